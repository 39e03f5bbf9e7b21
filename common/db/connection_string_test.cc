#include "common/db/connection_string.h"

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

namespace {

using qms::db::ConnectionSpec;
using qms::db::Dialect;
using qms::db::ParseConnectionString;

// Joins the pairs in stored order and without quoting, so a comparison also checks their order,
// and the value a;b appears as "password=a;b;".
std::string Params(const ConnectionSpec& target) {
  std::string out;
  for (const auto& [k, v] : target.pg_params) out += k + "=" + v + ";";
  return out;
}

TEST(ConnectionString, SqliteForms) {
  qms::testing::ProgramEnv env;
  struct Case {
    const char* text;
    std::string path;  // below the program directory unless absolute
    bool read_only;
    int busy_ms;
  } const cases[] = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=true;Data "
       "Source=/data/q.mdb;Jet OLEDB:Database Password=",
       "/data/q.mdb", false, 5000},
      {"Provider=SQLite;Data Source=/data/q.db", "/data/q.db", false, 5000},
      {"provider = sqlite ; data source = \"/da;ta/q.db\" ; Mode=Read; Busy Timeout=250",
       "/da;ta/q.db", true, 250},
      {"Provider=SQLite;Data Source=/q.db;Mode=ReadWrite", "/q.db", false, 5000},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=.\\wlsoft_data.mdb", "./wlsoft_data.mdb",
       false, 5000},
  };
  for (const Case& c : cases) {
    const qms::Result<ConnectionSpec> parsed = ParseConnectionString(c.text, "", "");
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.reason();
    const ConnectionSpec& target = parsed.value();
    EXPECT_EQ(target.dialect, Dialect::kSqlite) << c.text;
    EXPECT_EQ(target.path, c.path[0] == '/' ? c.path : env.program_dir() + c.path) << c.text;
    EXPECT_EQ(target.read_only, c.read_only) << c.text;
    EXPECT_EQ(target.busy_timeout_ms, c.busy_ms) << c.text;
  }
}

TEST(ConnectionString, PostgresForms) {
  struct Case {
    const char* text;
    const char* user;
    const char* password;
    const char* params;
    bool uri;
  } const cases[] = {
      {"Provider=PostgreSQL;host=db1;port=5433;dbname=queue;user=q;password=s3;x=1", "", "",
       "host=db1;port=5433;dbname=queue;user=q;password=s3;", false},
      {"Provider=PostgreSQL;Server=db1;Initial Catalog=queue;User ID=q;PWD='a;b'", "", "",
       "host=db1;dbname=queue;user=q;password=a;b;", false},
      {"Provider=PostgreSQL;host=db1;user=q;password=old", "u2", "new",
       "host=db1;user=u2;password=new;", false},
      {"postgresql://q@db1:5433/queue", "", "", "dbname=postgresql://q@db1:5433/queue;", true},
      {"postgres://db1/queue", "u", "p", "dbname=postgres://db1/queue;user=u;password=p;", true},
  };
  for (const Case& c : cases) {
    const qms::Result<ConnectionSpec> parsed = ParseConnectionString(c.text, c.user, c.password);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.reason();
    const ConnectionSpec& target = parsed.value();
    EXPECT_EQ(target.dialect, Dialect::kPostgres) << c.text;
    EXPECT_EQ(Params(target), c.params) << c.text;
    EXPECT_EQ(target.pg_uri, c.uri) << c.text;
  }
}

TEST(ConnectionString, RejectedWithoutPassword) {
  const char* const cases[] = {
      "Data Source=/q.db;password=Secr3t",
      "Provider=Oracle;password=Secr3t",
      "Provider=SQLite;password=Secr3t",
      "",
  };
  for (const char* text : cases) {
    const qms::Result<ConnectionSpec> parsed = ParseConnectionString(text, "", "");
    EXPECT_FALSE(parsed.ok()) << text;
    EXPECT_FALSE(parsed.reason().empty()) << text;
    EXPECT_EQ(parsed.reason().find("Secr3t"), std::string::npos) << parsed.reason();
  }
}

// Quotes count as part of the value and vanish with it, while the spaces around it stay. An empty
// password stays empty instead of turning into ***, and a URI is masked both before the @ and in
// its query.
TEST(ConnectionString, RedactsPasswords) {
  struct Case {
    const char* text;
    const char* redacted;
  } const cases[] = {
      {"Provider=PostgreSQL;host=h;password=Secr3t;user=u",
       "Provider=PostgreSQL;host=h;password=***;user=u"},
      {"Provider=PostgreSQL;PWD = \"Se;cr3t\" ;user=u", "Provider=PostgreSQL;PWD = *** ;user=u"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=Secr3t",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=***"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password=",
       "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=a.mdb;Jet OLEDB:Database Password="},
      {"postgresql://u:Secr3t@h:5/db?sslmode=off&password=Secr3t",
       "postgresql://u:***@h:5/db?sslmode=off&password=***"},
      {"postgresql://u@h/db", "postgresql://u@h/db"},
  };
  for (const Case& c : cases) EXPECT_EQ(qms::db::RedactConnectionString(c.text), c.redacted);
}

}  // namespace

namespace {

TEST(ConnectionString, OdbcForms) {
  struct Case {
    const char* text;
    const char* user;
    const char* password;
    const char* odbc;  // what the driver manager gets
    const char* secret;
  } const cases[] = {
      {"Driver={PostgreSQL Unicode};Server=db1;Port=5432;Database=his;UID=q;PWD=pw", "", "",
       "Driver={PostgreSQL Unicode};Server=db1;Port=5432;Database=his;UID=q;PWD=pw;", "pw"},
      {"DSN=clinic", "reader", "s3", "DSN=clinic;UID=reader;PWD=s3;", "s3"},
      {"Provider=MSDASQL;Driver=/usr/lib/odbc/libsqlite3odbc.so;Database=/tmp/a.db", "", "",
       "Driver=/usr/lib/odbc/libsqlite3odbc.so;Database=/tmp/a.db;", ""},
      {"dsn = his ; pwd = x", "", "", "dsn = his ;pwd = x;", "x"},
  };
  for (const Case& c : cases) {
    const qms::Result<ConnectionSpec> parsed = ParseConnectionString(c.text, c.user, c.password);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.reason();
    const ConnectionSpec& target = parsed.value();
    EXPECT_TRUE(target.odbc) << c.text;
    EXPECT_EQ(target.odbc_connection, c.odbc) << c.text;
    EXPECT_EQ(target.odbc_password, c.secret) << c.text;
  }
  // A named OLE DB provider other than the ODBC one keeps its own meaning.
  const qms::Result<ConnectionSpec> sqlite =
      ParseConnectionString("Provider=SQLite;Data Source=/q.db;Driver=x", "", "");
  ASSERT_TRUE(sqlite.ok()) << sqlite.reason();
  EXPECT_FALSE(sqlite.value().odbc);
  EXPECT_EQ(sqlite.value().path, "/q.db");
}

}  // namespace
