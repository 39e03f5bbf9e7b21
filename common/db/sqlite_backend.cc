#include "common/db/sqlite_backend.h"

#include <sqlite3.h>

#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

#include "common/base/time_text.h"
#include "common/db/data_lock.h"

namespace qms::db {
namespace {

class SqliteBackend final : public Backend {
 public:
  SqliteBackend(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteBackend() override {
    for (auto& [sql, st] : prepared_) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
  }

  Dialect dialect() const override { return Dialect::kSqlite; }
  const CADOException& error() const override { return error_; }
  std::string_view RowLocator() const override { return "rowid"; }

  bool Run(const std::string& sql, const std::vector<CDbValue>& params, Rows* rows,
           int* affected) override;

  void SetError(CADOException error) override { error_ = std::move(error); }

  bool HoldDataLock(CADODatabase::DataLock mode) override {
    const CDbStatus taken = DataFileLock::Take(path_, mode, &data_lock_);
    if (!taken) error_ = CADOException(taken.code(), taken.message());
    return taken.ok();
  }

  // Sets WAL journaling and the busy timeout, and reads the schema once so that a file that is
  // no database fails here.
  bool Prepare(const ConnectionSpec& target);

 protected:
  // A writer's transaction takes the write lock at once (waiting for it up to the busy timeout),
  // so that a read followed by a write in the same transaction never meets a newer snapshot
  // written by another program, which SQLite would refuse without waiting.
  bool BeginTransaction() override {
    return Run(sqlite3_db_readonly(db_, "main") == 1 ? "BEGIN" : "BEGIN IMMEDIATE", {}, nullptr,
               nullptr);
  }
  // Some errors (a full disk, an I/O error) end the transaction by themselves: there is then
  // nothing left to roll back, and nothing to commit. A COMMIT that fails leaves the transaction
  // open: it is rolled back.
  bool EndTransaction(bool commit) override {
    if (sqlite3_get_autocommit(db_) != 0) {
      if (!commit) return true;
      return Fail(SQLITE_ERROR, "the transaction was rolled back by the engine");
    }
    if (Run(commit ? "COMMIT" : "ROLLBACK", {}, nullptr, nullptr)) return true;
    if (sqlite3_get_autocommit(db_) == 0) {
      const CADOException first = error_;
      Run("ROLLBACK", {}, nullptr, nullptr);
      error_ = first;
    }
    return false;
  }

 private:
  bool Fail(int code) {
    error_ = CADOException(code, sqlite3_errmsg(db_));
    return false;
  }
  bool Fail(int code, std::string description) {
    error_ = CADOException(code, std::move(description));
    return false;
  }
  int Bind(sqlite3_stmt* st, int index, const CDbValue& value);
  // The prepared form of one statement, kept for the next run of the same text: preparing costs
  // more than running most of the programs' statements. Null (error set) when it cannot be
  // prepared or holds more than one statement.
  sqlite3_stmt* Prepared(const std::string& sql);

  // The most recently used statements, newest first, at most kMaxPrepared of them.
  static constexpr std::size_t kMaxPrepared = 128;
  using PreparedList = std::list<std::pair<std::string, sqlite3_stmt*>>;

  sqlite3* db_;
  const std::string path_;
  // Released after the file is closed (members end after the destructor's body).
  std::unique_ptr<DataFileLock> data_lock_;
  CADOException error_;
  PreparedList prepared_;
  std::unordered_map<std::string_view, PreparedList::iterator> by_text_;
};

sqlite3_stmt* SqliteBackend::Prepared(const std::string& sql) {
  if (auto it = by_text_.find(sql); it != by_text_.end()) {
    prepared_.splice(prepared_.begin(), prepared_, it->second);
    return it->second->second;
  }
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()) + 1, &st, &tail);
  if (rc != SQLITE_OK) {
    Fail(rc);
    return nullptr;
  }
  if (st == nullptr) {
    Fail(SQLITE_MISUSE, "empty statement");
    return nullptr;
  }
  for (const char* p = tail; p != nullptr && *p != '\0'; ++p) {
    if (std::strchr(" \t\r\n;", *p) == nullptr) {
      sqlite3_finalize(st);
      Fail(SQLITE_MISUSE, "only one statement may be run at a time");
      return nullptr;
    }
  }
  if (prepared_.size() >= kMaxPrepared) {
    by_text_.erase(prepared_.back().first);
    sqlite3_finalize(prepared_.back().second);
    prepared_.pop_back();
  }
  prepared_.emplace_front(sql, st);
  by_text_.emplace(prepared_.front().first, prepared_.begin());
  return st;
}

int SqliteBackend::Bind(sqlite3_stmt* st, int index, const CDbValue& value) {
  struct Binder {
    sqlite3_stmt* st;
    int i;
    int operator()(std::monostate) const { return sqlite3_bind_null(st, i); }
    int operator()(int32_t v) const { return sqlite3_bind_int(st, i, v); }
    int operator()(int64_t v) const { return sqlite3_bind_int64(st, i, v); }
    int operator()(double v) const { return sqlite3_bind_double(st, i, v); }
    int operator()(const std::string& v) const {
      return sqlite3_bind_text64(st, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    int operator()(const CDbTime& v) const {
      if (!v) return sqlite3_bind_null(st, i);
      const std::string text = FormatTimeText(*v);
      return sqlite3_bind_text64(st, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  };
  return std::visit(Binder{st, index}, value);
}

bool SqliteBackend::Run(const std::string& sql, const std::vector<CDbValue>& params, Rows* rows,
                        int* affected) {
  sqlite3_stmt* st = Prepared(sql);
  if (st == nullptr) return false;
  // A statement goes back to its first step and loses its values after every run, so that it
  // holds no lock and no transaction open between runs.
  struct Resetter {
    sqlite3_stmt* st;
    ~Resetter() {
      sqlite3_reset(st);
      sqlite3_clear_bindings(st);
    }
  } resetter{st};
  int rc = SQLITE_OK;
  if (sqlite3_bind_parameter_count(st) != static_cast<int>(params.size())) {
    return Fail(SQLITE_RANGE,
                "the statement has " + std::to_string(sqlite3_bind_parameter_count(st)) +
                    " placeholders but " + std::to_string(params.size()) + " values were given");
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    rc = Bind(st, static_cast<int>(i) + 1, params[i]);
    if (rc != SQLITE_OK) return Fail(rc);
  }
  const int columns = sqlite3_column_count(st);
  if (rows != nullptr) {
    *rows = Rows();
    for (int c = 0; c < columns; ++c) rows->columns.emplace_back(sqlite3_column_name(st, c));
  }
  const sqlite3_int64 changes_before = sqlite3_total_changes64(db_);
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    if (rows == nullptr) continue;
    std::vector<CDbValue>& row = rows->values.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      // The value itself, read under the connection's lock like everything here: cheaper than
      // the sqlite3_column_* calls, which look the column up again each.
      sqlite3_value* value = sqlite3_column_value(st, c);
      switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
          row.emplace_back(static_cast<int64_t>(sqlite3_value_int64(value)));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(sqlite3_value_double(value));
          break;
        case SQLITE_NULL:
          row.emplace_back(std::monostate());
          break;
        default: {
          const void* data = sqlite3_value_blob(value);
          const int size = sqlite3_value_bytes(value);
          row.emplace_back(std::in_place_type<std::string>, static_cast<const char*>(data),
                           static_cast<std::size_t>(size));
        }
      }
    }
  }
  if (rc != SQLITE_DONE) return Fail(sqlite3_extended_errcode(db_));
  if (affected != nullptr) {
    // The statement's own rows: sqlite3_changes64 leaves out what triggers changed, and the total
    // tells a statement that changed nothing (a select) from the last one that did.
    *affected = sqlite3_total_changes64(db_) == changes_before
                    ? 0
                    : static_cast<int>(sqlite3_changes64(db_));
  }
  return true;
}

bool SqliteBackend::Prepare(const ConnectionSpec& target) {
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, target.busy_timeout_ms);
  Rows rows;
  if (!Run("select count(*) from sqlite_master", {}, &rows, nullptr)) return false;
  if (sqlite3_db_readonly(db_, "main") == 1) return true;
  return Run("PRAGMA journal_mode=WAL", {}, &rows, nullptr) &&
         Run("PRAGMA synchronous=NORMAL", {}, nullptr, nullptr);
}

}  // namespace

CDbStatus OpenSqlite(const ConnectionSpec& target, std::unique_ptr<Backend>* out) {
  // SQLite counts the memory it holds under a lock of its own at every allocation, for statistics
  // the programs never ask for; without that count a statement takes two locks fewer per
  // allocation. Possible only before SQLite's first use in the process (else it keeps counting).
  static std::once_flag no_memory_statistics;
  std::call_once(no_memory_statistics, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  sqlite3* db = nullptr;
  // CADODatabase runs every statement under its own lock, so SQLite's lock would be a second one.
  const int flags =
      (target.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
      SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(target.path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    const CDbStatus refused(CADOException(
        rc,
        std::string(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) + ": " + target.path));
    sqlite3_close_v2(db);
    return refused;
  }
  auto backend = std::make_unique<SqliteBackend>(db, target.path);
  if (!backend->Prepare(target)) {
    return CDbStatus(CADOException(backend->error().code(),
                                   backend->error().description() + ": " + target.path));
  }
  *out = std::move(backend);
  return CDbStatus();
}

}  // namespace qms::db
