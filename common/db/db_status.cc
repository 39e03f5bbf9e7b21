#include "common/db/db_status.h"

namespace qms::db {

CDbStatus Exec(CADODatabase& db, std::string_view statement, const std::vector<CDbValue>& params) {
  // The connection's lock is recursive: the statement and the read of its error are one step, so
  // another thread's failure cannot stand in for this one's.
  std::lock_guard lock(db.mutex());
  if (db.Execute(statement, params)) return CDbStatus();
  return CDbStatus(db.last_error());
}

}  // namespace qms::db
