// CDbStatus (declared with CADODatabase, whose Execute gives one): the outcome of one database
// call, [[nodiscard]].
//
// Exec runs a statement that returns no rows through CADODatabase::Execute and gives its status;
// it may be called from any thread that may use the connection.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/db/ado_database.h"
#include "common/db/db_value.h"

namespace qms::db {

CDbStatus Exec(CADODatabase& db, std::string_view statement,
               const std::vector<CDbValue>& params = {});

}  // namespace qms::db
