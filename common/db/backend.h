// The engine behind CADODatabase: one connection of SQLite, PostgreSQL or ODBC that runs one
// statement at a time and hands back its whole result. Implementations: sqlite_backend.h,
// pg_backend.h, odbc_backend.h.
//
// Not thread-safe: CADODatabase serialises every use under its connection lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/db/ado_database.h"
#include "common/db/connection_string.h"
#include "common/db/db_value.h"
#include "common/db/sql_translate.h"

namespace qms::db {

// The result of a statement, fetched in full. Each row has one value per column: null
// (std::monostate), int64_t, double or std::string (date-times as "YYYY-MM-DD HH:MM:SS").
struct Rows {
  std::vector<std::string> columns;
  std::vector<std::vector<CDbValue>> values;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Dialect dialect() const = 0;
  // True for a database reached through an ODBC driver manager.
  virtual bool odbc() const { return false; }
  // Runs one statement written for this engine with its placeholders bound to params. Fills rows
  // (when given) and the number of rows the statement changed (when given).
  virtual bool Run(const std::string& sql, const std::vector<CDbValue>& params, Rows* rows,
                   int* affected) = 0;
  // The error of the last failed Run.
  virtual const CADOException& error() const = 0;
  // The expression that names a row's physical place, for changing exactly one row.
  virtual std::string_view RowLocator() const = 0;
  // Holds the lock on the data (data_lock.h) until the connection closes; false with the reason
  // in error(). A source that has no such lock holds nothing and gives true.
  virtual bool HoldDataLock(CADODatabase::DataLock) { return true; }

  // A statement written as the programs write it (sql_translate.h) in this engine's SQL.
  virtual std::string Translate(std::string_view statement) const {
    return TranslateStatement(statement, dialect());
  }
  // Translates a statement and runs it. Counts it, and remembers the first failure inside a
  // transaction.
  bool Execute(std::string_view statement, const std::vector<CDbValue>& params = {},
               Rows* rows = nullptr, int* affected = nullptr) {
    ++statements_;
    if (Run(Translated(statement), params, rows, affected)) return true;
    if (in_transaction_ && !transaction_failed_) {
      transaction_failed_ = true;
      transaction_error_ = error();
    }
    return false;
  }

  // Transactions, one at a time (no nesting). Begin fails when one is open; Commit and Rollback
  // fail when none is. After Commit or Rollback, whether they succeeded or not, the connection
  // is back in autocommit. A failed Commit has undone the transaction's changes.
  bool Begin();
  bool Commit();
  bool Rollback();
  bool in_transaction() const { return in_transaction_; }
  // Whether a statement failed since Begin, and its error.
  bool transaction_failed() const { return transaction_failed_; }
  const CADOException& transaction_error() const { return transaction_error_; }
  // Statements run through Execute since the connection opened.
  std::uint64_t statements() const { return statements_; }

 protected:
  // The engine's own forms of the three; the error in error() on failure. EndTransaction must
  // leave the connection in autocommit whatever happens.
  virtual bool BeginTransaction() { return Run("BEGIN", {}, nullptr, nullptr); }
  virtual bool EndTransaction(bool commit) {
    return Run(commit ? "COMMIT" : "ROLLBACK", {}, nullptr, nullptr);
  }
  // Sets the error a base-class refusal reports.
  virtual void SetError(CADOException error) = 0;

 private:
  // The translation of a statement, kept for the next run of the same text: the programs run a
  // few hundred distinct texts over and over, and translating one costs about as much as running
  // a simple statement. At most kMaxTranslations are kept (all are dropped when that is reached,
  // so texts built with their values in them cannot make the cache grow).
  const std::string& Translated(std::string_view statement);

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  static constexpr std::size_t kMaxTranslations = 512;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> translations_;

  bool in_transaction_ = false;
  bool transaction_failed_ = false;
  CADOException transaction_error_;
  std::uint64_t statements_ = 0;
};

inline bool Backend::Begin() {
  if (in_transaction_) {
    SetError(CADOException(-1, "a transaction is already open"));
    return false;
  }
  if (!BeginTransaction()) return false;
  in_transaction_ = true;
  transaction_failed_ = false;
  transaction_error_ = CADOException();
  return true;
}

inline bool Backend::Commit() {
  if (!in_transaction_) {
    SetError(CADOException(-1, "no transaction is open"));
    return false;
  }
  in_transaction_ = false;
  return EndTransaction(true);
}

inline bool Backend::Rollback() {
  if (!in_transaction_) {
    SetError(CADOException(-1, "no transaction is open"));
    return false;
  }
  in_transaction_ = false;
  return EndTransaction(false);
}

// Opens the engine the connection names into *out; the engine's reason on failure.
CDbStatus OpenBackend(const ConnectionSpec& target, std::unique_ptr<Backend>* out);

}  // namespace qms::db
