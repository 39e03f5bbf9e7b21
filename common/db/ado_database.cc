/*
 * Puts one lock and one way of reporting errors around whichever backend the connection string
 * selects. Open and OpenExisting parse the string, let OpenBackend choose the engine and install
 * the result in backend_; the other operations take mutex_, check backend_ and pass the call on.
 * Failures, including exceptions from a backend, go through Fail into error_, which last_error()
 * returns. The mutex is recursive, so code that already holds it through mutex() can call these
 * methods.
 */
#include "common/db/ado_database.h"

#include "common/db/backend.h"
#include "common/db/connection_string.h"
#include "common/db/odbc_backend.h"
#include "common/db/pg_backend.h"
#include "common/db/schema.h"
#include "common/db/sqlite_backend.h"

namespace qms::db {

// Returns a reference into the cache. Use it before the next call, which may empty the cache and
// leave it dangling.
const std::string& Backend::Translated(std::string_view statement) {
  if (auto it = translations_.find(statement); it != translations_.end()) return it->second;
  // A full cache is dropped whole, which bounds its memory when statement texts keep varying;
  // statements still in use are simply translated again.
  if (translations_.size() >= kMaxTranslations) translations_.clear();
  return translations_.emplace(std::string(statement), Translate(statement)).first->second;
}

CDbStatus OpenBackend(const ConnectionSpec& target, std::unique_ptr<Backend>* out) {
  // Tested first because an ODBC target has a dialect too, which names its SQL and not the engine
  // to open.
  if (target.odbc) return OpenOdbc(target, out);
  return target.dialect == Dialect::kSqlite ? OpenSqlite(target, out) : OpenPostgres(target, out);
}

}  // namespace qms::db

namespace {
const CADOException kNotOpen(-1, "the database is not open");
}

CADODatabase::CADODatabase() = default;

// Defined here, where Backend is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
CADODatabase::~CADODatabase() = default;

bool CADODatabase::Open(std::string_view connection, std::string_view user,
                        std::string_view password) {
  std::lock_guard lock(mutex_);
  // The old connection goes before the new string is even parsed, so a failed Open leaves the
  // object closed.
  backend_.reset();
  try {
    return OpenLocked(connection, user, password, true);
  } catch (const std::exception& e) {  // out of memory, nothing else throws here
    backend_.reset();
    return Fail(CADOException(-1, e.what()));
  }
}

bool CADODatabase::OpenExisting(std::string_view connection, std::string_view user,
                                std::string_view password) {
  std::lock_guard lock(mutex_);
  backend_.reset();
  try {
    return OpenLocked(connection, user, password, false);
  } catch (const std::exception& e) {
    backend_.reset();
    return Fail(CADOException(-1, e.what()));
  }
}

// The caller holds mutex_ and has reset backend_. The backend stays in a local until the schema
// step has passed too, so an error on the way destroys it and never leaves a half-prepared
// connection in backend_.
bool CADODatabase::OpenLocked(std::string_view connection, std::string_view user,
                              std::string_view password, bool with_schema) {
  const qms::Result<qms::db::ConnectionSpec> parsed =
      qms::db::ParseConnectionString(connection, user, password);
  if (!parsed) return Fail(CADOException(-1, parsed.reason()));
  const qms::db::ConnectionSpec& target = parsed.value();
  std::unique_ptr<qms::db::Backend> backend;
  CDbStatus opened = qms::db::OpenBackend(target, &backend);
  if (opened && with_schema) opened = qms::db::EnsureSchema(*backend);
  if (!opened) return Fail(CADOException(opened.code(), opened.message()));
  backend_ = std::move(backend);
  return true;
}

bool CADODatabase::IsOpen() const {
  std::lock_guard lock(mutex_);
  return backend_ != nullptr;
}

void CADODatabase::Close() {
  std::lock_guard lock(mutex_);
  backend_.reset();
}

CADODatabase::Engine CADODatabase::engine() const {
  std::lock_guard lock(mutex_);
  if (backend_ == nullptr) return Engine::kNone;
  return backend_->dialect() == qms::db::Dialect::kSqlite ? Engine::kSqlite : Engine::kPostgres;
}

bool CADODatabase::IsOdbc() const {
  std::lock_guard lock(mutex_);
  return backend_ != nullptr && backend_->odbc();
}

CDbStatus CADODatabase::Execute(std::string_view statement) {
  return Execute(statement, {});
}

CDbStatus CADODatabase::Execute(std::string_view statement, const std::vector<CDbValue>& params) {
  std::lock_guard lock(mutex_);
  // Cleared first so that a failed statement does not leave the count of the one before it.
  affected_ = 0;
  CADOException error;
  if (backend_ == nullptr) {
    error = kNotOpen;
  } else {
    try {
      if (backend_->Execute(statement, params, nullptr, &affected_)) return CDbStatus();
      error = backend_->error();
    } catch (const std::exception& e) {
      error = CADOException(-1, e.what());
    }
  }
  // Passes a copy, because error itself is moved into the returned status next.
  Fail(error);  // kept for last_error() too
  return CDbStatus(std::move(error));
}

// Belongs to the last Execute on the connection, whichever thread ran it.
int CADODatabase::GetAffectedRows() const {
  std::lock_guard lock(mutex_);
  return affected_;
}

CADOException CADODatabase::last_error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

bool CADODatabase::BeginTrans() {
  std::lock_guard lock(mutex_);
  if (backend_ == nullptr) return Fail(kNotOpen);
  try {
    if (!backend_->Begin()) return Fail(backend_->error());
  } catch (const std::exception& e) {
    return Fail(CADOException(-1, e.what()));
  }
  return true;
}

bool CADODatabase::CommitTrans() {
  std::lock_guard lock(mutex_);
  if (backend_ == nullptr) return Fail(kNotOpen);
  try {
    // A failed statement turns the commit into a rollback. Without an open transaction this is
    // passed over and the backend's Commit gives the answer.
    if (backend_->in_transaction() && backend_->transaction_failed()) {
      // Taken before the rollback ends the transaction it belongs to. The rollback's own result is
      // dropped, since the caller needs the statement's error, the cause.
      const CADOException failed = backend_->transaction_error();
      (void)backend_->Rollback();
      return Fail(failed);
    }
    if (!backend_->Commit()) return Fail(backend_->error());
  } catch (const std::exception& e) {
    return Fail(CADOException(-1, e.what()));
  }
  return true;
}

bool CADODatabase::RollbackTrans() {
  std::lock_guard lock(mutex_);
  if (backend_ == nullptr) return Fail(kNotOpen);
  try {
    if (!backend_->Rollback()) return Fail(backend_->error());
  } catch (const std::exception& e) {
    return Fail(CADOException(-1, e.what()));
  }
  return true;
}

bool CADODatabase::InTransaction() const {
  std::lock_guard lock(mutex_);
  return backend_ != nullptr && backend_->in_transaction();
}

// Lets a caller look for a failure before committing; it neither ends the transaction nor changes
// last_error().
CDbStatus CADODatabase::TransactionStatus() const {
  std::lock_guard lock(mutex_);
  if (backend_ == nullptr || !backend_->in_transaction() || !backend_->transaction_failed()) {
    return CDbStatus();
  }
  return CDbStatus(backend_->transaction_error());
}

CDbStatus CADODatabase::HoldDataLock(DataLock mode) {
  std::lock_guard lock(mutex_);
  if (backend_ == nullptr) return CDbStatus(kNotOpen);
  try {
    if (backend_->HoldDataLock(mode)) return CDbStatus();
    Fail(backend_->error());
  } catch (const std::exception& e) {
    Fail(CADOException(-1, e.what()));
  }
  // Both failure paths above have just stored their error here, still under the same lock.
  return CDbStatus(error_);
}

// The count lives in the backend, so it is 0 while closed and does not carry over to a new
// connection.
std::uint64_t CADODatabase::statements_run() const {
  std::lock_guard lock(mutex_);
  return backend_ != nullptr ? backend_->statements() : 0;
}
