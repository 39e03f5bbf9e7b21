// The access layer's statement translation for both engines, and the helpers that read date
// literals and recordset sources, on any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/db/sql_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  qms::db::TranslateStatement(text, qms::db::Dialect::kSqlite);
  qms::db::TranslateStatement(text, qms::db::Dialect::kPostgres);
  qms::db::ParseAccessDate(text);
  qms::db::IsSelectSource(text);
  qms::db::SourceTable(text);
  qms::db::QuoteIdentifier(text);
  return 0;
}
