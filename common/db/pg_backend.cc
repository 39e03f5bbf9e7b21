#include "common/db/pg_backend.h"

#include <libpq-fe.h>

#include <charconv>
#include <cstdlib>
#include <optional>

#include "common/base/program_paths.h"
#include "common/base/time_text.h"
#include "common/db/data_lock.h"

namespace qms::db {
namespace {

// Type oids of the built-in types (server header catalog/pg_type_d.h).
constexpr Oid kBoolOid = 16;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// A SQLSTATE packed into an int the way the server packs its error codes (6 bits per char).
int PackSqlState(const char* state) {
  // Errors raised by libpq itself, such as a lost connection, carry no SQLSTATE and get -1.
  if (state == nullptr) return -1;
  int code = 0;
  // The first character lands in the lowest six bits. "42P04" gives the digits 4, 2, 32, 0, 4, so
  // the code is 4 + 2*64 + 32*4096 + 4*16777216 = 67240068.
  for (int i = 0; i < 5 && state[i] != '\0'; ++i) code |= ((state[i] - '0') & 0x3F) << (6 * i);
  return code;
}

// libpq's message without its trailing line feed, and never holding the password.
std::string CleanMessage(const char* message, const std::string& password) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (!password.empty()) text = ReplaceAll(std::move(text), password, "***");
  return text;
}

// The password to hide in messages: the last "password" parameter, or else the one inside the URI,
// which is the value of the first parameter when pg_uri is set. Empty when neither names one.
std::string PasswordOf(const ConnectionSpec& target) {
  std::string password;
  for (const auto& [k, v] : target.pg_params) {
    if (k == "password") password = v;
  }
  if (target.pg_uri && !target.pg_params.empty()) {
    // A password written into the URI itself.
    if (PQconninfoOption* options = PQconninfoParse(target.pg_params[0].second.c_str(), nullptr)) {
      for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        if (std::string_view(o->keyword) == "password" && o->val != nullptr && password.empty()) {
          password = o->val;
        }
      }
      PQconninfoFree(options);
    }
  }
  return password;
}

// Connects with the connection's parameters, the database name replaced when `dbname` is
// given.
PGconn* Connect(const ConnectionSpec& target, const char* dbname, bool start_only = false) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& [k, v] : target.pg_params) {
    keys.push_back(k.c_str());
    values.push_back(v.c_str());
  }
  if (dbname != nullptr) {
    // libpq keeps the last value of a repeated keyword, so this entry, added after the
    // connection's own parameters, wins. With expansion on, only the first dbname is read as a
    // URI, so the host and user in it still count.
    keys.push_back("dbname");
    values.push_back(dbname);
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  const int expand = target.pg_uri ? 1 : 0;
  // PQconnectStartParams returns without waiting for the server, which is enough to read the
  // resolved settings. The caller must pass either result to PQfinish, even after a failed
  // connection.
  return start_only ? PQconnectStartParams(keys.data(), values.data(), expand)
                    : PQconnectdbParams(keys.data(), values.data(), expand);
}

class PgBackend final : public Backend {
 public:
  PgBackend(PGconn* conn, std::string password) : conn_(conn), password_(std::move(password)) {}
  ~PgBackend() override {
    // Given back before the session ends, so that whoever waits for the lock finds it free as soon
    // as this connection is closed (the server would free it only once it notices the end).
    if (lock_held_ && PQstatus(conn_) == CONNECTION_OK) {
      PQclear(PQexec(conn_, "SELECT pg_advisory_unlock_all()"));
    }
    PQfinish(conn_);
  }

  Dialect dialect() const override { return Dialect::kPostgres; }
  const CADOException& error() const override { return error_; }
  // ctid is the physical place of a row version. An UPDATE moves the row to a new one, so a value
  // read earlier no longer finds it.
  std::string_view RowLocator() const override { return "ctid"; }

  // Connects again first when the connection was lost (outside a transaction), and takes the
  // data lock again when it is wanted and not held.
  bool Run(const std::string& sql, const std::vector<CDbValue>& params, Rows* rows,
           int* affected) override;

  void SetError(CADOException error) override { error_ = std::move(error); }

  bool HoldDataLock(CADODatabase::DataLock mode) override {
    lock_mode_ = mode;
    return TakeDataLock();
  }

  // Session settings every statement relies on. Server notices ("table does not exist,
  // skipping") are not written to stderr.
  bool Prepare() {
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    return PQsetClientEncoding(conn_, "UTF8") == 0 &&
           RunOnce("SET datestyle = 'ISO, YMD'", {}, nullptr, nullptr) &&
           RunOnce("SET standard_conforming_strings = on", {}, nullptr, nullptr);
  }

 protected:
  // A server that went away and came back leaves a connection that looks fine until its first
  // statement fails: a BEGIN that finds the connection lost connects again and begins once more
  // (nothing ran on the lost connection, so nothing runs twice).
  bool BeginTransaction() override {
    if (Run("BEGIN", {}, nullptr, nullptr)) return true;
    if (PQstatus(conn_) == CONNECTION_OK) return false;
    return Run("BEGIN", {}, nullptr, nullptr);
  }

  // The server answers COMMIT of a transaction in which a statement failed with ROLLBACK, not
  // with an error: that is a failed commit here. A connection lost during the transaction has
  // lost the transaction with it.
  bool EndTransaction(bool commit) override {
    if (PQstatus(conn_) != CONNECTION_OK) return FailConnection();
    PGresult* res = PQexec(conn_, commit ? "COMMIT" : "ROLLBACK");
    if (res == nullptr) return FailConnection();
    const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
    // The command tag belongs to the result, so it is compared before PQclear frees it.
    const bool rolled_back = std::string_view(PQcmdStatus(res)) == "ROLLBACK";
    if (!ok) {
      error_ = CADOException(PackSqlState(PQresultErrorField(res, PG_DIAG_SQLSTATE)),
                             CleanMessage(PQresultErrorMessage(res), password_));
    }
    PQclear(res);
    if (!ok) {
      // A COMMIT that fails on a deferred constraint has already ended the transaction and leaves
      // the session idle. In any other state a ROLLBACK is sent, so that the next statement does
      // not start inside the old transaction. PQclear accepts the null that PQexec may return.
      if (PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
      return false;
    }
    if (commit && rolled_back) {
      error_ = CADOException(-1, "the transaction was rolled back: a statement in it failed");
      return false;
    }
    return true;
  }

 private:
  bool FailConnection() {
    error_ = CADOException(-1, CleanMessage(PQerrorMessage(conn_), password_));
    return false;
  }
  // One statement on the connection as it is.
  bool RunOnce(const std::string& sql, const std::vector<CDbValue>& params, Rows* rows,
               int* affected);
  // The advisory lock of the mode wanted, without waiting; a session that comes back after its
  // connection was lost has lost it and takes it again before its next statement.
  bool TakeDataLock() {
    const bool serve = *lock_mode_ == CADODatabase::DataLock::kServe;
    Rows rows;
    const std::string sql = std::string("SELECT ") +
                            (serve ? "pg_try_advisory_lock_shared(" : "pg_try_advisory_lock(") +
                            std::to_string(kDataLockKey) + ") AS locked";
    if (!RunOnce(sql, {}, &rows, nullptr)) return false;
    lock_held_ = !rows.values.empty() && rows.values[0][0] == CDbValue(int64_t{1});
    if (!lock_held_) {
      error_ = CADOException(
          -1, serve ? "the database is being replaced (another session holds its advisory lock " +
                          std::to_string(kDataLockKey) + ")"
                    : "a queue server serves the database (it holds the advisory lock " +
                          std::to_string(kDataLockKey) + ")");
    }
    return lock_held_;
  }

  PGconn* conn_;
  std::string password_;
  CADOException error_;
  std::optional<CADODatabase::DataLock> lock_mode_;
  bool lock_held_ = false;
};

// Sets *is_null for an empty variant and for a time without a value. An empty string is not NULL:
// it returns the same empty text with *is_null false.
std::string ParamText(const CDbValue& value, bool* is_null) {
  struct Texter {
    bool* is_null;
    std::string operator()(std::monostate) const {
      *is_null = true;
      return {};
    }
    std::string operator()(int32_t v) const { return std::to_string(v); }
    std::string operator()(int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const {
      char buf[64];
      // to_chars writes the shortest text that reads back as the same double, at most 24
      // characters. std::to_string would keep six decimals and turn 1e-7 into "0.000000".
      const auto r = std::to_chars(buf, buf + sizeof buf, v);
      return std::string(buf, r.ptr);
    }
    std::string operator()(const std::string& v) const { return v; }
    std::string operator()(const CDbTime& v) const {
      if (!v) *is_null = true;
      return v ? FormatTimeText(*v) : std::string();
    }
  };
  *is_null = false;
  return std::visit(Texter{is_null}, value);
}

// Chooses the C++ type by the column's type oid: integers of any width and booleans become
// int64_t, floating and numeric columns become double. The rest, dates included, stays text as the
// server wrote it.
CDbValue FieldValue(const PGresult* res, int row, int col) {
  if (PQgetisnull(res, row, col)) return std::monostate();
  const char* text = PQgetvalue(res, row, col);
  const std::size_t size = static_cast<std::size_t>(PQgetlength(res, row, col));
  switch (PQftype(res, col)) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid:
      return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid:
      return std::strtod(text, nullptr);
    case kBoolOid:
      return static_cast<int64_t>(text[0] == 't' ? 1 : 0);
    default:
      return std::string(text, size);
  }
}

bool PgBackend::Run(const std::string& sql, const std::vector<CDbValue>& params, Rows* rows,
                    int* affected) {
  if (PQstatus(conn_) != CONNECTION_OK) {
    // Reconnecting in the middle of a transaction would run the rest of it outside one.
    if (in_transaction()) return FailConnection();
    PQreset(conn_);
    lock_held_ = false;
    if (PQstatus(conn_) != CONNECTION_OK || !Prepare()) return FailConnection();
  }
  if (lock_mode_ && !lock_held_ && !TakeDataLock()) return false;
  return RunOnce(sql, params, rows, affected);
}

bool PgBackend::RunOnce(const std::string& sql, const std::vector<CDbValue>& params, Rows* rows,
                        int* affected) {
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    bool is_null = false;
    texts[i] = ParamText(params[i], &is_null);
    values[i] = is_null ? nullptr : texts[i].c_str();
  }
  PGresult* res = PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                               values.data(), nullptr, nullptr, 0);
  if (res == nullptr) return FailConnection();
  struct Clear {
    PGresult* res;
    ~Clear() { PQclear(res); }
  } clear{res};
  const ExecStatusType status = PQresultStatus(res);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    error_ = CADOException(PackSqlState(PQresultErrorField(res, PG_DIAG_SQLSTATE)),
                           CleanMessage(PQresultErrorMessage(res), password_));
    return false;
  }
  if (rows != nullptr) {
    *rows = Rows();
    const int columns = PQnfields(res);
    const int count = PQntuples(res);
    for (int c = 0; c < columns; ++c) rows->columns.emplace_back(PQfname(res, c));
    rows->values.resize(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      auto& row = rows->values[static_cast<std::size_t>(r)];
      row.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) row.push_back(FieldValue(res, r, c));
    }
  }
  if (affected != nullptr) *affected = std::atoi(PQcmdTuples(res));
  return true;
}

// A connection to the maintenance database, for creating and dropping databases; the target
// database's name goes to *name.
PGconn* ConnectMaintenance(const ConnectionSpec& target, std::string* name, CADOException* error) {
  // The name libpq resolves (the user name when none is given), read before any connection is made.
  PGconn* probe = Connect(target, nullptr, true);
  // The name points into the probe connection, so it is copied before PQfinish.
  const char* db = PQdb(probe);
  *name = db != nullptr ? db : "";
  PQfinish(probe);
  if (name->empty()) {
    *error = CADOException(-1, "the connection string names no database");
    return nullptr;
  }
  // A database cannot be dropped by a session connected to it, and one still to be created cannot
  // be connected to, hence "postgres".
  PGconn* conn = Connect(target, "postgres");
  if (PQstatus(conn) != CONNECTION_OK) {
    *error = CADOException(-1, CleanMessage(PQerrorMessage(conn), PasswordOf(target)));
    PQfinish(conn);
    return nullptr;
  }
  return conn;
}

CDbStatus RunMaintenance(const ConnectionSpec& target, const std::string& statement_head,
                         const std::string& statement_tail, const char* ok_state) {
  std::string name;
  CADOException unreachable;
  PGconn* conn = ConnectMaintenance(target, &name, &unreachable);
  if (conn == nullptr) return CDbStatus(unreachable);
  PgBackend backend(conn, PasswordOf(target));
  const std::string sql = statement_head + QuoteIdentifier(name) + statement_tail;
  if (backend.Run(sql, {}, nullptr, nullptr)) return CDbStatus();
  if (backend.error().code() == PackSqlState(ok_state)) return CDbStatus();
  return CDbStatus(backend.error());
}

}  // namespace

CDbStatus OpenPostgres(const ConnectionSpec& target, std::unique_ptr<Backend>* out) {
  PGconn* conn = Connect(target, nullptr);
  if (conn == nullptr) return CDbStatus(CADOException(-1, "out of memory"));
  auto backend = std::make_unique<PgBackend>(conn, PasswordOf(target));
  if (PQstatus(conn) != CONNECTION_OK) {
    return CDbStatus(CADOException(-1, CleanMessage(PQerrorMessage(conn), PasswordOf(target))));
  }
  if (!backend->Prepare()) return CDbStatus(backend->error());
  *out = std::move(backend);
  return CDbStatus();
}

CDbStatus CreatePostgresDatabase(const ConnectionSpec& target) {
  // 42P04: duplicate_database.
  return RunMaintenance(target, "CREATE DATABASE ",
                        " ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C' TEMPLATE template0", "42P04");
}

CDbStatus DropPostgresDatabase(const ConnectionSpec& target) {
  return RunMaintenance(target, "DROP DATABASE IF EXISTS ", " WITH (FORCE)", "00000");
}

}  // namespace qms::db
