// CTransaction: one transaction on a CADODatabase for the life of a scope. It begins when made
// (ok() tells whether it did); Commit() commits; a transaction neither committed nor rolled back
// is rolled back when the scope ends, an exception's unwinding included.
//
// Used on one thread, by the connection's only user while it lasts (see CADODatabase).
#pragma once

#include "common/db/ado_database.h"

class CTransaction {
 public:
  explicit CTransaction(CADODatabase& db) : db_(db), open_(db.BeginTrans()) {}
  ~CTransaction() {
    if (open_) (void)db_.RollbackTrans();
  }
  CTransaction(const CTransaction&) = delete;
  CTransaction& operator=(const CTransaction&) = delete;

  // Whether the transaction began (and has not ended yet); the reason in db.last_error().
  bool ok() const { return open_; }
  // The first failure of a statement inside; success while none has failed.
  CDbStatus status() const { return db_.TransactionStatus(); }

  // Commits; false (changes undone, error in db.last_error()) when the engine refuses, a statement
  // inside failed or the transaction never began.
  [[nodiscard]] bool Commit() {
    if (!open_) return false;
    open_ = false;
    return db_.CommitTrans();
  }
  // Undoes the changes; false when the engine refuses or the transaction never began.
  bool Rollback() {
    if (!open_) return false;
    open_ = false;
    return db_.RollbackTrans();
  }

 private:
  CADODatabase& db_;
  bool open_;
};
