// CDbStatus: the outcome of one database call: success, or the engine's code and message. The
// type is [[nodiscard]]: a caller handles the outcome, or discards it on purpose with `(void)` and
// a comment saying why that is safe.
//
// Exec runs a statement that returns no rows, like CADODatabase::Execute, and gives its status.
// A plain value; Exec may be called from any thread that may use the connection.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/db/ado_database.h"
#include "common/db/db_value.h"

class [[nodiscard]] CDbStatus {
 public:
  // Success.
  CDbStatus() = default;
  // A failure with the engine's error.
  explicit CDbStatus(CADOException error) : ok_(false), error_(std::move(error)) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  int code() const { return error_.code(); }
  // The engine's message; empty on success.
  const std::string& message() const { return error_.description(); }

 private:
  bool ok_ = true;
  CADOException error_;
};

namespace qms::db {

CDbStatus Exec(CADODatabase& db, std::string_view statement,
               const std::vector<CDbValue>& params = {});

}  // namespace qms::db
