// The browser administration's accounts and audit trail on both engines: passwords checked
// exactly as typed and never stored as typed, roles, resets, refusals, and audit rows read back
// newest first within their time range.
#include <gtest/gtest.h>

#include "common/db/ado_recordset.h"
#include "common/db/password.h"
#include "common/db/test_database.h"
#include "common/stores/account_store.h"
#include "common/stores/audit_store.h"

namespace {

using Engine = CADODatabase::Engine;
using qms::stores::Account;
using qms::stores::AccountRole;
using qms::stores::AccountStore;
using qms::stores::AuditEntry;
using qms::stores::AuditStore;

// Each test gets a fresh fixture, with both stores on one connection, as the stores are meant to
// share it.
class AccountStoreTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a database that cannot be
    // reached shows up here with its own message.
    ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
    ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
  }

  // Reads the column directly, because the store never hands out a hash. A failed statement and an
  // unknown name both give an empty text.
  std::string StoredPassword(const std::string& name) {
    CADORecordset rs(&db_);
    std::string value;
    if (rs.Open("select a_password from web_account where a_name=?", {name}) && !rs.IsEOF()) {
      rs.GetFieldValue("a_password", value);
    }
    return value;
  }

  // The order matters: members are destroyed in reverse, so the stores and the connection go
  // before the test database they depend on.
  qms::db::testing::TestDatabase test_db_{GetParam()};
  CADODatabase db_;
  AccountStore accounts_{&db_};
  AuditStore audit_{&db_};
};

TEST_P(AccountStoreTest, PasswordsAreCheckedExactlyAndStoredHashed) {
  ASSERT_TRUE(accounts_.Set("王主任", "Secret-1", AccountRole::kAdministrator));
  // The quote is part of the password and has to come through hashing and checking unchanged.
  ASSERT_TRUE(accounts_.Set("李主管", "look'only", AccountRole::kSupervisor));

  const std::string stored = StoredPassword("王主任");
  // The prefix shows the Argon2id form; the next check makes sure that the typed text is not
  // contained in what is stored.
  EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
  EXPECT_EQ(stored.find("Secret-1"), std::string::npos);

  std::optional<Account> admin = accounts_.Verify("王主任", "Secret-1");
  ASSERT_TRUE(admin.has_value());
  EXPECT_EQ(admin->role, AccountRole::kAdministrator);
  EXPECT_GT(admin->made, 0);
  std::optional<Account> supervisor = accounts_.Verify("李主管", "look'only");
  ASSERT_TRUE(supervisor.has_value());
  EXPECT_EQ(supervisor->role, AccountRole::kSupervisor);

  // Wrong passwords, another account's password, letter case, unknown names: all refused.
  const std::pair<const char*, const char*> refused[] = {
      {"王主任", "secret-1"},  {"王主任", "Secret-1 "}, {"王主任", ""},
      {"王主任", "look'only"}, {"赵某", "Secret-1"},    {"", ""},
  };
  // The trailing space in one pair shows that nothing is trimmed, and the empty password shows
  // that it does not match just any account.
  for (const auto& [name, password] : refused) {
    CDbStatus status;
    EXPECT_FALSE(accounts_.Verify(name, password, &status).has_value()) << name << "/" << password;
    // A refused login is not a database error, so the status stays ok and callers can tell the two
    // apart.
    EXPECT_TRUE(status.ok()) << status.message();
  }
}

TEST_P(AccountStoreTest, ResetsRolesAndRefusals) {
  ASSERT_TRUE(accounts_.Set("admin", "old", AccountRole::kAdministrator));
  // A reset: the new password works, the old one no longer does; still one account.
  ASSERT_TRUE(accounts_.Set("admin", "new", AccountRole::kAdministrator));
  EXPECT_FALSE(accounts_.Verify("admin", "old").has_value());
  EXPECT_TRUE(accounts_.Verify("admin", "new").has_value());

  ASSERT_TRUE(accounts_.Set("viewer", "pw", AccountRole::kSupervisor));
  int admins = 0, supervisors = 0;
  ASSERT_TRUE(accounts_.Count(AccountRole::kAdministrator, &admins));
  ASSERT_TRUE(accounts_.Count(AccountRole::kSupervisor, &supervisors));
  // Still 1 after two calls of Set for the same name: the second updated the row instead of adding
  // another.
  EXPECT_EQ(admins, 1);
  EXPECT_EQ(supervisors, 1);

  ASSERT_TRUE(accounts_.SetRole("viewer", AccountRole::kAdministrator));
  // Verify reads the row again, so the new role counts at once, and the password still matches
  // because SetRole leaves the hash alone.
  EXPECT_EQ(accounts_.Verify("viewer", "pw")->role, AccountRole::kAdministrator);
  // A role text written by hand that is neither role grants the lesser one.
  ASSERT_TRUE(db_.Execute("update web_account set a_role='root' where a_name='viewer'"));
  // The login itself still works; only the rights fall back, since RoleFromText knows no such
  // text.
  EXPECT_EQ(accounts_.Verify("viewer", "pw")->role, AccountRole::kSupervisor);

  std::vector<Account> all;
  ASSERT_TRUE(accounts_.List(&all));
  ASSERT_EQ(all.size(), 2u);
  // The list comes ordered by name, not by role or by time of creation.
  EXPECT_EQ(all[0].name, "admin");
  EXPECT_EQ(all[1].name, "viewer");

  EXPECT_FALSE(accounts_.Set("", "pw", AccountRole::kSupervisor));
  EXPECT_FALSE(accounts_.Set("x", "", AccountRole::kSupervisor));
  // An update or delete that finds no row is reported as a refusal, not as a success.
  EXPECT_FALSE(accounts_.SetRole("nobody", AccountRole::kSupervisor));
  EXPECT_FALSE(accounts_.Remove("nobody"));
  // A hash made elsewhere in the same form (the dashboard's password) becomes an account; a
  // plain text or a taken name does not.
  ASSERT_TRUE(accounts_.AddHashed("first", qms::db::HashExactPassword("Dash-Pw"),
                                  AccountRole::kAdministrator));
  EXPECT_TRUE(accounts_.Verify("first", "Dash-Pw").has_value());
  EXPECT_FALSE(accounts_.AddHashed("plain", "Dash-Pw", AccountRole::kAdministrator));
  EXPECT_FALSE(
      accounts_.AddHashed("admin", qms::db::HashExactPassword("x"), AccountRole::kAdministrator));
  // The refused call above must not have replaced the hash of the existing account.
  EXPECT_TRUE(accounts_.Verify("admin", "new").has_value());

  ASSERT_TRUE(accounts_.Remove("viewer"));
  EXPECT_FALSE(accounts_.Verify("viewer", "pw").has_value());
}

// Three entries at t0, t0+60 and t0+3600 test both ends of the time range, the order and the
// limit.
TEST_P(AccountStoreTest, AuditRowsAreKeptWithTheirChange) {
  const std::time_t t0 = 1717200000;  // 2024-06-01 around midnight UTC
  AuditEntry a{0, t0, "王主任", "127.0.0.1", "队列 A", "<queue name=\"内科\"/>", ""};
  AuditEntry b{0, t0 + 60, "王主任", "::1", "窗口 W1", "", "名称: 1号窗口"};
  AuditEntry c{0, t0 + 3600, "李主管", "127.0.0.2", "账户 赵某", "角色: 主管", "角色: 管理员"};
  // Append takes a pointer because it fills in the id, which the checks below use to recognise the
  // rows.
  for (AuditEntry* e : {&a, &b, &c}) ASSERT_TRUE(audit_.Append(e));
  EXPECT_GT(a.id, 0);
  EXPECT_NE(a.id, b.id);

  std::vector<AuditEntry> rows;
  ASSERT_TRUE(audit_.List(t0, t0 + 3600, 10, &rows));  // c lies at the end, outside
  ASSERT_EQ(rows.size(), 2u);
  // b is 60 seconds newer than a and so comes first.
  EXPECT_EQ(rows[0].id, b.id);
  EXPECT_EQ(rows[0].address, "::1");
  EXPECT_EQ(rows[0].after, "名称: 1号窗口");
  // An entry exactly at the start of the range is included.
  EXPECT_EQ(rows[1].when, t0);
  EXPECT_EQ(rows[1].account, "王主任");
  EXPECT_EQ(rows[1].what, "队列 A");
  EXPECT_EQ(rows[1].before, "<queue name=\"内科\"/>");

  ASSERT_TRUE(audit_.List(t0, t0 + 86400, 1, &rows));
  ASSERT_EQ(rows.size(), 1u);
  // All three entries lie within this day, so the limit of 1 must keep the newest, c. The vector
  // still held two rows, which List has to clear.
  EXPECT_EQ(rows[0].id, c.id);
  EXPECT_EQ(rows[0].before, "角色: 主管");
}

// Runs every TEST_P above once per engine. The generated names may hold only letters, digits and
// underscores, and must differ from each other.
INSTANTIATE_TEST_SUITE_P(Engines, AccountStoreTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const auto& info) {
                           return info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
