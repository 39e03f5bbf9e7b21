/*
 * Fetches a visitor's examination items by choosing the call text that suits the connection,
 * binding both card parts to it and copying the result rows in order.
 */
#include "common/stores/exam_store.h"

#include "common/db/ado_recordset.h"

namespace qms::stores {

CDbStatus ExamStore::LoadItems(const std::string& card_head, const std::string& card_rest,
                               std::vector<ExamItem>& items) const {
  items.clear();
  const char* statement = nullptr;
  if (db_->IsOdbc()) {
    statement = "{call proc_dcits_tjjl(?, ?)}";
  } else if (db_->engine() == CADODatabase::Engine::kPostgres) {
    statement = "select * from proc_dcits_tjjl(?, ?)";
  } else {
    // Success with an empty list, since the items were cleared before the choice.
    return {};
  }
  CADORecordset rs(db_);
  if (!rs.Open(statement, {card_head, card_rest})) return CDbStatus(rs.last_error());
  for (; !rs.IsEOF(); rs.MoveNext()) {
    ExamItem item;
    rs.GetFieldValue("mc", item.name);
    rs.GetFieldValue("isover", item.over);
    items.push_back(std::move(item));
  }
  return {};
}

}  // namespace qms::stores
