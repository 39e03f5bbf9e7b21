#include "common/db/odbc_backend.h"

#include <sql.h>
#include <sqlext.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/base/program_paths.h"
#include "common/base/time_text.h"

namespace qms::db {
namespace {

// Diagnostic records of a handle as one line, never holding the password.
CADOException Diagnose(SQLSMALLINT type, SQLHANDLE handle, const std::string& password,
                       const char* what) {
  std::string text;
  // Stays -1 when the handle has no diagnostic record; the text is then the caller's own wording.
  int code = -1;
  SQLCHAR state[6] = {};
  SQLCHAR message[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  // Records are numbered from 1, and at most five are joined. The first one supplies the native
  // error code.
  for (SQLSMALLINT i = 1; handle != SQL_NULL_HANDLE && i <= 5; ++i) {
    if (!SQL_SUCCEEDED(
            SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length))) {
      break;
    }
    if (i == 1) code = static_cast<int>(native);
    if (!text.empty()) text += "; ";
    text += std::string(reinterpret_cast<const char*>(state)) + " " +
            reinterpret_cast<const char*>(message);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = what;
  // Masking comes last so that it covers the whole joined text. An empty password is skipped, as
  // there is nothing to hide.
  if (!password.empty()) text = ReplaceAll(std::move(text), password, "***");
  return CADOException(code, text);
}

// "YYYY-MM-DD HH:MM:SS" of a timestamp structure.
std::string TimestampText(const SQL_TIMESTAMP_STRUCT& t) {
  // Numbers are padded with zeros, so 5 March 2024, 7:08:09 gives 2024-03-05 07:08:09. Fractions
  // of a second are dropped.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", static_cast<int>(t.year), t.month,
                t.day, t.hour, t.minute, t.second);
  return buf;
}

template <typename T>
void Push(std::vector<CDbValue>& row, SQLLEN indicator, T value) {
  // With a null indicator the driver leaves the value buffer unset, so the value is ignored and
  // SQL null stored.
  if (indicator == SQL_NULL_DATA) {
    row.emplace_back(std::monostate());
  } else {
    row.emplace_back(std::move(value));
  }
}

class OdbcBackend final : public Backend {
 public:
  explicit OdbcBackend(std::string password) : password_(std::move(password)) {}
  // The order is fixed by ODBC: disconnect, free the connection, then free the environment it was
  // allocated from.
  ~OdbcBackend() override {
    if (dbc_ != SQL_NULL_HDBC) {
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_ != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  bool Connect(const std::string& connection) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
      error_ = CADOException(-1, "the ODBC driver manager cannot be started");
      return false;
    }
    // The version must be declared before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
      error_ = Diagnose(SQL_HANDLE_ENV, env_, password_, "cannot allocate an ODBC connection");
      return false;
    }
    // Asks for a limit of ten seconds on logging in; it has to be set before connecting.
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
    // SQLDriverConnect takes a pointer to non-const characters, so it gets a writable copy ending
    // in zero.
    std::vector<SQLCHAR> text(connection.begin(), connection.end());
    text.push_back(0);
    const SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr,
                                          SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
      error_ = Diagnose(SQL_HANDLE_DBC, dbc_, password_, "the ODBC connection failed");
      // The handle was never connected, so it is freed here and reset; otherwise the destructor
      // would try to disconnect it. The environment is left to the destructor.
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
      dbc_ = SQL_NULL_HDBC;
      return false;
    }
    SQLCHAR name[128] = {};
    SQLSMALLINT length = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(dbc_, SQL_DBMS_NAME, name, sizeof name, &length))) {
      dbms_ = reinterpret_cast<const char*>(name);
    }
    // The dialect follows the database's own name, not the driver's. Every other name, or none,
    // keeps the default SQLite dialect.
    if (dbms_.find("PostgreSQL") != std::string::npos) dialect_ = Dialect::kPostgres;
    return true;
  }

  const std::string& dbms() const { return dbms_; }
  Dialect dialect() const override { return dialect_; }
  bool odbc() const override { return true; }
  const CADOException& error() const override { return error_; }
  std::string_view RowLocator() const override {
    return dialect_ == Dialect::kPostgres ? "ctid" : "rowid";
  }
  // Placeholders stay question marks even for PostgreSQL, because ODBC binds parameters by their
  // position.
  std::string Translate(std::string_view statement) const override {
    return TranslateStatement(statement, dialect_, Placeholders::kQuestionMarks);
  }
  bool Run(const std::string& sql, const std::vector<CDbValue>& params, Rows* rows,
           int* affected) override;
  void SetError(CADOException error) override { error_ = std::move(error); }

 protected:
  // Through the driver manager: autocommit off, then SQLEndTran, then autocommit on again.
  bool BeginTransaction() override {
    if (SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
      return true;
    }
    error_ = Diagnose(SQL_HANDLE_DBC, dbc_, password_, "cannot begin a transaction");
    return false;
  }
  bool EndTransaction(bool commit) override {
    bool ok = SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK));
    if (!ok) {
      error_ = Diagnose(SQL_HANDLE_DBC, dbc_, password_,
                        commit ? "cannot commit the transaction" : "cannot roll back");
      // The error was recorded before this rollback, whose own diagnostics would replace those of
      // the failed commit.
      if (commit) SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK);
    }
    // Autocommit is restored even after a failure, or later statements would silently join a new
    // transaction. An earlier error is kept in preference to one from this step.
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0))) {
      if (ok) error_ = Diagnose(SQL_HANDLE_DBC, dbc_, password_, "cannot end the transaction");
      ok = false;
    }
    return ok;
  }

 private:
  // Returns false so that callers can record the error and leave in one statement. The handle must
  // still be allocated.
  bool Fail(SQLHSTMT stmt, const char* what) {
    error_ = Diagnose(SQL_HANDLE_STMT, stmt, password_, what);
    return false;
  }
  bool ReadRows(SQLHSTMT stmt, SQLSMALLINT columns, Rows* rows);

  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  std::string password_;
  std::string dbms_;
  Dialect dialect_ = Dialect::kSqlite;
  CADOException error_;
};

// One parameter's value in the form handed to the driver; lives until the statement ran.
struct Param {
  SQLSMALLINT c_type = SQL_C_CHAR;
  SQLSMALLINT sql_type = SQL_VARCHAR;
  SQLULEN size = 1;
  SQLSMALLINT digits = 0;
  int64_t integer = 0;
  double real = 0;
  std::string text;
  // Length of the text in bytes, or SQL_NULL_DATA for null. The driver reads it through its
  // address when the statement executes.
  SQLLEN indicator = 0;
  // Gives an address inside this object or its text, so a Param must be neither moved nor changed
  // between binding and execution.
  SQLPOINTER data() {
    if (c_type == SQL_C_SBIGINT) return &integer;
    if (c_type == SQL_C_DOUBLE) return &real;
    return text.data();
  }
};

Param MakeParam(const CDbValue& value) {
  Param p;
  struct Maker {
    Param& p;
    // Null keeps the default character type and size 1; the indicator alone makes it null.
    void operator()(std::monostate) const { p.indicator = SQL_NULL_DATA; }
    void operator()(int32_t v) const { Integer(v); }
    void operator()(int64_t v) const { Integer(v); }
    void Integer(int64_t v) const {
      // Both integer widths travel as 64 bits, whose largest value has 19 digits.
      p.c_type = SQL_C_SBIGINT;
      p.sql_type = SQL_BIGINT;
      p.size = 19;
      p.integer = v;
      p.indicator = 0;
    }
    void operator()(double v) const {
      p.c_type = SQL_C_DOUBLE;
      p.sql_type = SQL_DOUBLE;
      p.size = 15;
      p.real = v;
      p.indicator = 0;
    }
    void operator()(const std::string& v) const { Text(v, SQL_VARCHAR); }
    void operator()(const CDbTime& v) const {
      if (!v) {
        // A null date-time still carries the timestamp type, unlike plain null, which is sent as a
        // character type.
        p.sql_type = SQL_TYPE_TIMESTAMP;
        p.size = 19;
        p.indicator = SQL_NULL_DATA;
        return;
      }
      Text(FormatTimeText(*v), SQL_TYPE_TIMESTAMP);
      p.size = 19;
    }
    void Text(const std::string& v, SQLSMALLINT sql_type) const {
      p.c_type = SQL_C_CHAR;
      p.sql_type = sql_type;
      p.text = v;
      // The size is never zero, since drivers may refuse a zero column size: an empty text has
      // size 1 and indicator 0, while "abc" has 3 and 3.
      p.size = std::max<SQLULEN>(1, v.size());
      p.indicator = static_cast<SQLLEN>(v.size());
    }
  };
  std::visit(Maker{p}, value);
  return p;
}

// Describes all columns first, then fetches row by row and reads the columns from left to right,
// the order every driver supports for SQLGetData. After a failure, rows already read remain in
// *rows.
bool OdbcBackend::ReadRows(SQLHSTMT stmt, SQLSMALLINT columns, Rows* rows) {
  std::vector<SQLSMALLINT> types(static_cast<std::size_t>(columns));
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    SQLCHAR name[256] = {};
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(stmt, c, name, sizeof name, &name_length, &type, &size,
                                      &digits, &nullable))) {
      return Fail(stmt, "cannot describe a column of the result");
    }
    rows->columns.emplace_back(reinterpret_cast<const char*>(name));
    types[static_cast<std::size_t>(c - 1)] = type;
  }
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return Fail(stmt, "cannot fetch a row of the result");
    auto& row = rows->values.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      SQLLEN indicator = 0;
      // The column's declared type picks the reading. Here continue moves on to the next column,
      // while break leads to the text reading below.
      switch (types[static_cast<std::size_t>(c - 1)]) {
        case SQL_TINYINT:
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_BIGINT:
        case SQL_BIT: {
          int64_t v = 0;
          if (!SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_SBIGINT, &v, sizeof v, &indicator)))
            return Fail(stmt, "cannot read a number of the result");
          Push(row, indicator, v);
          continue;
        }
        case SQL_REAL:
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_NUMERIC:
        case SQL_DECIMAL: {
          double v = 0;
          if (!SQL_SUCCEEDED(SQLGetData(stmt, c, SQL_C_DOUBLE, &v, sizeof v, &indicator)))
            return Fail(stmt, "cannot read a number of the result");
          Push(row, indicator, v);
          continue;
        }
        case SQL_TYPE_TIMESTAMP:
        case SQL_TYPE_DATE: {
          SQL_TIMESTAMP_STRUCT v{};
          const SQLRETURN got = SQLGetData(stmt, c, SQL_C_TYPE_TIMESTAMP, &v, sizeof v, &indicator);
          if (SQL_SUCCEEDED(got)) {
            Push(row, indicator, TimestampText(v));
            continue;
          }
          break;  // a text that is no date-time: read as text below
        }
        default:
          break;
      }
      // Text, read in pieces of any length.
      std::string text;
      char buf[4096];
      bool null = false;
      for (;;) {
        const SQLRETURN got = SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &indicator);
        if (got == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(got)) return Fail(stmt, "cannot read a text of the result");
        if (indicator == SQL_NULL_DATA) {
          null = true;
          break;
        }
        // The indicator tells the length still to come, not what fits. A text of 5000 bytes first
        // reports 5000 and fills 4095 plus the closing zero, so strlen counts the piece; the
        // second call reports 905, which is taken as it is.
        const std::size_t piece =
            (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buf))
                ? std::strlen(buf)
                : static_cast<std::size_t>(indicator);
        text.append(buf, piece);
        // SQL_SUCCESS marks the last piece; a cut-off piece returns SQL_SUCCESS_WITH_INFO and the
        // loop goes on.
        if (got == SQL_SUCCESS) break;
      }
      if (null) {
        row.emplace_back(std::monostate());
      } else {
        row.emplace_back(std::move(text));
      }
    }
  }
  return true;
}

bool OdbcBackend::Run(const std::string& sql, const std::vector<CDbValue>& params, Rows* rows,
                      int* affected) {
  // Some drivers run each part of "a; b"; one call is one statement.
  if (!IsSingleStatement(sql)) {
    error_ = CADOException(-1, "more than one statement in one call");
    return false;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt))) {
    error_ = Diagnose(SQL_HANDLE_DBC, dbc_, password_, "cannot allocate an ODBC statement");
    return false;
  }
  // Frees the statement on every way out. Fail has already copied the diagnostics by then, as the
  // destructor runs after the return expression.
  struct Free {
    SQLHSTMT stmt;
    ~Free() { SQLFreeHandle(SQL_HANDLE_STMT, stmt); }
  } free_stmt{stmt};
  // All values are made before the first is bound: binding stores only addresses, and a growing
  // vector would move them. They stay alive past SQLExecute.
  std::vector<Param> values;
  values.reserve(params.size());
  for (const CDbValue& v : params) values.push_back(MakeParam(v));
  std::vector<SQLCHAR> text(sql.begin(), sql.end());
  text.push_back(0);
  if (!SQL_SUCCEEDED(SQLPrepare(stmt, text.data(), SQL_NTS))) {
    return Fail(stmt, "the statement cannot be prepared");
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    Param& p = values[i];
    const SQLLEN buffer = p.c_type == SQL_C_CHAR ? static_cast<SQLLEN>(p.text.size()) : 0;
    if (!SQL_SUCCEEDED(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT,
                                        p.c_type, p.sql_type, p.size, p.digits, p.data(), buffer,
                                        &p.indicator))) {
      return Fail(stmt, "a parameter cannot be bound");
    }
  }
  const SQLRETURN rc = SQLExecute(stmt);
  // SQL_NO_DATA is no failure: an update or delete that matched no row returns it, and the count
  // below is then 0.
  if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) return Fail(stmt, "the statement failed");
  // A driver that cannot tell the count reports -1, which also becomes 0.
  if (affected != nullptr) {
    SQLLEN count = 0;
    *affected = (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLRowCount(stmt, &count)) && count > 0)
                    ? static_cast<int>(count)
                    : 0;
  }
  if (rows != nullptr) {
    *rows = Rows();
    SQLSMALLINT columns = 0;
    // A statement without result columns, such as an insert, leaves *rows empty instead of
    // failing.
    if (rc != SQL_NO_DATA && SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns > 0) {
      if (!ReadRows(stmt, columns, rows)) return false;
    }
  }
  return true;
}

}  // namespace

CDbStatus OpenOdbc(const ConnectionSpec& target, std::unique_ptr<Backend>* out) {
  auto backend = std::make_unique<OdbcBackend>(target.odbc_password);
  if (!backend->Connect(target.odbc_connection)) return CDbStatus(backend->error());
  *out = std::move(backend);
  return CDbStatus();
}

}  // namespace qms::db
