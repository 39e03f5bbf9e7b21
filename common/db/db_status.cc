/*
 * Forwards one statement to the connection's Execute and returns its status.
 */
#include "common/db/db_status.h"

namespace qms::db {

CDbStatus Exec(CADODatabase& db, std::string_view statement, const std::vector<CDbValue>& params) {
  return db.Execute(statement, params);
}

}  // namespace qms::db
