// CADODatabase: one connection to the system's database, an embedded SQLite file, a PostgreSQL
// server or an ODBC data source, chosen by the connection string:
//   "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=PATH;..." or "Provider=SQLite;Data Source=PATH"
//       the SQLite file PATH (created with the full schema when missing or empty);
//   "Provider=PostgreSQL;host=...;port=...;dbname=...;user=...;password=..." or "postgresql://..."
//       a PostgreSQL database;
//   "Driver=...;..." or "DSN=..." any database an installed ODBC driver reaches
//       (connection_string.h).
// Statements are written as the system has always written them ("select top N", "#y-m-d#" date
// literals, "like '%x%'") and translated for the engine. Values from outside are passed as bound
// parameters ("?" placeholders) through the forms that take a parameter list.
//
// Nothing the engine throws leaves this class: operations give false (Execute a failed status)
// and keep the error in last_error().
//
// Transactions (BeginTrans ... CommitTrans or RollbackTrans, or the scope of transaction.h) are
// all-or-nothing on every engine: once a statement inside has failed, CommitTrans rolls back and
// fails with that statement's error (PostgreSQL could not commit such a transaction anyway).
// Transactions do not nest. A transaction belongs to the connection, not to a thread: whoever
// opens one must be the connection's only user until it ends. One connection may be shared by
// several threads: every statement, and the fetch of its whole result, runs under the connection's
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/db/db_value.h"

class CADOException {
 public:
  CADOException() = default;
  CADOException(int code, std::string description)
      : code_(code), description_(std::move(description)) {}
  int code() const { return code_; }
  const std::string& description() const { return description_; }

 private:
  int code_ = 0;
  std::string description_;
};

// The outcome of one database call: success, or the engine's code and message. The type is
// [[nodiscard]]: a caller handles the outcome, or discards it on purpose with `(void)` and a
// comment saying why that is safe. A plain value.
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
class Backend;
}

class CADODatabase {
 public:
  enum class Engine { kNone, kSqlite, kPostgres };

  CADODatabase();
  ~CADODatabase();
  CADODatabase(const CADODatabase&) = delete;
  CADODatabase& operator=(const CADODatabase&) = delete;

  // Closes an open connection first; true when the new connection is open.
  bool Open(std::string_view connection, std::string_view user = {},
            std::string_view password = {});
  // Opens somebody else's database (the examination database) as it is, without creating the
  // queue tables in it.
  bool OpenExisting(std::string_view connection, std::string_view user = {},
                    std::string_view password = {});
  bool IsOpen() const;
  void Close();
  Engine engine() const;
  // True when the connection goes through an ODBC driver (engine() then names the SQL dialect).
  bool IsOdbc() const;

  // Runs a statement that returns no rows; remembers the affected row count. The status carries
  // the engine's error, which last_error() also keeps.
  CDbStatus Execute(std::string_view statement);
  // The same with "?" placeholders bound to params, in order.
  CDbStatus Execute(std::string_view statement, const std::vector<CDbValue>& params);
  int GetAffectedRows() const;

  // Transactions (see above). Each fails, with the error in last_error(), when the engine refuses,
  // when BeginTrans finds one open or the others find none. After CommitTrans or RollbackTrans,
  // whatever their result, no transaction is open.
  [[nodiscard]] bool BeginTrans();
  [[nodiscard]] bool CommitTrans();
  [[nodiscard]] bool RollbackTrans();
  bool InTransaction() const;
  // The first failure of a statement since BeginTrans; success when none failed or no transaction
  // is open.
  CDbStatus TransactionStatus() const;

  // The statements run on this connection since it opened (Execute and recordsets; not the
  // transactions' own BEGIN and COMMIT).
  std::uint64_t statements_run() const;

  // The error of the last failed operation on this connection (engine code and description).
  CADOException last_error() const;

  // The lock on the data (data_lock.h): kServe for a server that serves the database (shared),
  // kReplace for a tool that replaces it (exclusive). Held until the connection closes; without
  // waiting, a failure when it is held in the other mode or cannot be made.
  enum class DataLock { kServe, kReplace };
  CDbStatus HoldDataLock(DataLock mode);

  // For the access layer's own use (CADORecordset).
  qms::db::Backend* backend() const { return backend_.get(); }
  std::recursive_mutex& mutex() const { return mutex_; }

 private:
  friend class CADORecordset;
  bool OpenLocked(std::string_view connection, std::string_view user, std::string_view password,
                  bool with_schema);
  // Called under the lock.
  bool Fail(CADOException error) {
    error_ = std::move(error);
    return false;
  }

  mutable std::recursive_mutex mutex_;
  std::unique_ptr<qms::db::Backend> backend_;
  int affected_ = 0;
  CADOException error_;
};
