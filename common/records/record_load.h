// Reading a record from the current row of a recordset: a new record is filled by `fill`; an
// exception on the way is logged — the record's own failure line, then what it was — and gives
// null. The one shape every record class's CreateFromDb shares; and the XML columns the
// configuration records share.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "common/base/wl_log.h"
#include "common/msg/media_content.h"
#include "common/records/category_attach.h"

class CADORecordset;

namespace qms::records {

template <typename Record, typename Fill>
std::unique_ptr<Record> ReadGuarded(CWlLog* log, std::string_view failure, Fill&& fill) {
  try {
    auto record = std::make_unique<Record>();
    fill(record.get());
    return record;
  } catch (const std::exception& e) {
    LogTo(log, std::string(failure), 1);
    LogTo(log, std::string("  ") + e.what(), 1);
    return nullptr;
  }
}

// The media template and the attached queues of a configuration record, from their XML columns;
// an empty or missing media column leaves the template as it is.
void ReadMediaAndQueues(const CADORecordset& rs, std::string_view media_column,
                        std::string_view queues_column, CMediaContent& media,
                        CCategoryAttach& queues, CWlLog* log);

}  // namespace qms::records
