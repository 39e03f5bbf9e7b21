// The browser administration's accounts: who may ask for what (each role against each guarded
// route, over HTTP against a gateway with a real database), the account rules with their audit
// rows, and the dashboard password taken over as the first administrator.
#include <gtest/gtest.h>
#include <sodium.h>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <string>
#include <vector>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/password.h"
#include "common/db/sql_text.h"
#include "common/db/test_database.h"
#include "common/stores/account_store.h"
#include "common/stores/audit_store.h"
#include "common/stores/config_store.h"
#include "webhall/app/gateway.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/accounts.h"
#include "webhall/pages/config_admin.h"
#include "webhall/pages/dashboard_password.h"
#include "webhall/pages/media_form.h"
#include "webhall/testing/test_gateway.h"

namespace webhall {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using qms::stores::Account;
using qms::stores::AccountRole;
using qms::stores::AccountStore;
using qms::stores::AuditEntry;
using qms::stores::AuditStore;

// Calls the access rule directly, with no database or server. The table covers both needs for
// nobody, a supervisor and an administrator. A missing login gives 401 whatever is needed, so 403
// is left for a known login whose role is too low.
TEST(AccessRule, EachRoleAgainstEachNeed) {
  const WebLogin admin{"a", AccountRole::kAdministrator}, chief{"c", AccountRole::kSupervisor};
  struct Case {
    std::optional<WebLogin> login;
    Need need;
    Status expected;
  } cases[] = {
      {std::nullopt, Need::kLogin, Status::unauthorized},
      {std::nullopt, Need::kAdministrator, Status::unauthorized},
      {chief, Need::kLogin, Status::ok},
      {chief, Need::kAdministrator, Status::forbidden},
      {admin, Need::kLogin, Status::ok},
      {admin, Need::kAdministrator, Status::ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AccessStatus(c.login, c.need), c.expected)
        << (c.login ? c.login->account : "nobody") << " " << static_cast<int>(c.need);
  }
  // The same sentence reaches browsers as the msg of a refused API request; the HTTP test at the
  // end of the file compares it there as JSON, so a new wording has to change in both places.
  EXPECT_EQ(AccessReason(Status::forbidden), "主管只能查看，不能修改（需要管理员账户）");
}

// Gives each test its own SQLite database with one open connection, which the functions under test
// and the checks share. The tests call the change functions directly, passing an Actor in place of
// a login, so no role is checked here; the derived HTTP fixture covers that.
class AccountsTest : public ::testing::Test {
 protected:
  // sodium_init returns 0 the first time, 1 when the library is already initialised and -1 on
  // failure. SetUp runs once per test in the same process, so 1 has to count as success too.
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
    ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
  }
  // Reads the whole trail, newest first. The upper bound lies a day ahead so that rows written in
  // this very second fall inside the range. At most 100 rows come back, so a test that writes more
  // could no longer count them by size.
  std::vector<AuditEntry> Audit() {
    std::vector<AuditEntry> rows;
    EXPECT_TRUE(AuditStore(&db_).List(0, std::time(nullptr) + 86400, 100, &rows));
    return rows;
  }
  // The actor is merely recorded, not looked up: "boss" can add the account boss while no such
  // account exists yet. Its address differs from the one a real request has in the HTTP tests,
  // which shows that the trail takes the address from the Actor.
  bool Change(const AccountChange& change, std::string* reason) {
    return ChangeAccount(db_, Actor{"boss", "127.0.0.9"}, change, reason);
  }

  // Declared before the connection, and the connection before the store that points to it. Members
  // are destroyed in reverse order, so the store goes first, then the connection, and the database
  // last.
  qms::db::testing::TestDatabase test_db_{CADODatabase::Engine::kSqlite};
  CADODatabase db_;
  // Takes the address of the connection before SetUp has opened it. That works because the tests
  // use the store after SetUp has succeeded.
  AccountStore accounts_{&db_};
};

// Runs all refusals against a database holding one administrator, then a chain of changes whose
// order matters, and finally compares the whole trail row by row.
TEST_F(AccountsTest, RefusalsLeaveNoTraceAndChangesLeaveOneAuditRowEach) {
  std::string reason;
  // This add must come first: the cases below need boss as an existing name and as the last
  // administrator. It also writes the one audit row that the refusals must leave as it is.
  ASSERT_TRUE(Change({"add", "boss", "first-pass", "管理员"}, &reason)) << reason;
  // The length cases sit just past the limits: 33 bytes where 32 are allowed, and "short" with 5
  // characters where 6 are needed. Fields that an operation does not use stay empty, such as the
  // password for "role" or the role for "reset".
  struct Refused {
    AccountChange change;
    std::string reason;
  } refused[] = {
      {{"add", "", "secret-1", "主管"}, "账户名不能为空，最多 32 字节，且不能含控制字符"},
      {{"add", std::string(33, 'x'), "secret-1", "主管"},
       "账户名不能为空，最多 32 字节，且不能含控制字符"},
      {{"add", "new\x01", "secret-1", "主管"}, "账户名不能为空，最多 32 字节，且不能含控制字符"},
      {{"add", "new", "short", "主管"}, "密码至少 6 个字符，最多 128 字节"},
      {{"add", "new", "secret-1", "root"}, "角色应为 管理员 或 主管"},
      {{"add", "boss", "secret-1", "主管"}, "账户 boss 已存在"},
      {{"reset", "nobody", "secret-1", ""}, "没有账户 nobody"},
      {{"role", "nobody", "", "主管"}, "没有账户 nobody"},
      {{"remove", "nobody", "", ""}, "没有账户 nobody"},
      {{"remove", "boss", "", ""}, "不能删除最后一个管理员"},
      {{"role", "boss", "", "主管"}, "不能取消最后一个管理员"},
      {{"drop", "boss", "", ""}, "未知的操作"},
  };
  for (const Refused& r : refused) {
    // Cleared before each case, so that the text of the case before cannot pass for this one's
    // reason.
    reason.clear();
    EXPECT_FALSE(Change(r.change, &reason)) << r.change.op << " " << r.change.name;
    EXPECT_EQ(reason, r.reason) << r.change.op << " " << r.change.name;
  }
  EXPECT_EQ(Audit().size(), 1u);  // the first add only

  ASSERT_TRUE(Change({"add", "李主管", "look-only", "主管"}, &reason)) << reason;
  ASSERT_TRUE(Change({"reset", "李主管", "new-pass-2", ""}, &reason)) << reason;
  // The promotion has to precede the removal of boss. Without a second administrator that removal
  // would be refused, as it was in the table above.
  ASSERT_TRUE(Change({"role", "李主管", "", "管理员"}, &reason)) << reason;
  // Two administrators now: either may go.
  ASSERT_TRUE(Change({"remove", "boss", "", ""}, &reason)) << reason;
  // The rule counts the administrators that are left and is not tied to one name: with boss gone,
  // 李主管 is the last one and is now protected in the same way.
  EXPECT_FALSE(Change({"remove", "李主管", "", ""}, &reason));
  EXPECT_EQ(reason, "不能删除最后一个管理员");

  // The reset replaced the password instead of adding a second one, and the later role change,
  // sent with an empty password, left it alone. A removed account fails even with the password
  // that used to be right.
  EXPECT_TRUE(accounts_.Verify("李主管", "new-pass-2"));
  EXPECT_FALSE(accounts_.Verify("李主管", "look-only"));
  EXPECT_FALSE(accounts_.Verify("boss", "first-pass"));

  const auto rows = Audit();  // newest first
  // Five changes succeeded: two adds, a reset, a role change and a removal. This has to be an
  // ASSERT, since the loop below indexes the five expected rows by the position in the trail.
  ASSERT_EQ(rows.size(), 5u);
  // Listed from the last change back to the first. An add has an empty before and a removal an
  // empty after. A reset shows the role on both sides and adds just the remark that the password
  // was set again.
  struct Row {
    std::string what, before, after;
  } expected[] = {
      {"账户 boss", "角色 管理员", ""},
      {"账户 李主管", "角色 主管", "角色 管理员"},
      {"账户 李主管", "角色 主管", "角色 主管，密码已重设"},
      {"账户 李主管", "", "角色 主管"},
      {"账户 boss", "", "角色 管理员"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].account, "boss") << i;
    EXPECT_EQ(rows[i].address, "127.0.0.9") << i;
    EXPECT_EQ(rows[i].what, expected[i].what) << i;
    EXPECT_EQ(rows[i].before, expected[i].before) << i;
    EXPECT_EQ(rows[i].after, expected[i].after) << i;
    // Searches both texts of each row for each password used in this test, so a password written
    // into the wrong row or field is found as well.
    for (const char* secret : {"first-pass", "look-only", "new-pass-2"}) {
      EXPECT_EQ(rows[i].before.find(secret), std::string::npos);
      EXPECT_EQ(rows[i].after.find(secret), std::string::npos);
    }
  }
}

// Covers the three outcomes of AdoptDashboardPassword: no hash to take over, a hash taken over
// into an empty account table, and a hash ignored because an account exists.
TEST_F(AccountsTest, TheDashboardPasswordBecomesTheFirstAdministratorOnlyOnce) {
  std::string error;
  // An empty hash creates nothing. The next adoption proves it: it succeeds, which it would not do
  // if this call had left an account behind.
  EXPECT_FALSE(AdoptDashboardPassword(db_, "", &error));
  const std::string hash = HashDashboardPassword("hall-secret");
  ASSERT_TRUE(AdoptDashboardPassword(db_, hash, &error)) << error;
  const auto admin = accounts_.Verify("admin", "hall-secret");
  ASSERT_TRUE(admin);
  EXPECT_EQ(admin->role, AccountRole::kAdministrator);
  // With an account there, a later start leaves the accounts alone.
  ASSERT_TRUE(accounts_.Set("admin", "changed-1", AccountRole::kAdministrator));
  EXPECT_FALSE(AdoptDashboardPassword(db_, hash, &error));
  // False with an empty error means there was nothing to do, as opposed to a failure, which a
  // caller can tell by the text.
  EXPECT_TRUE(error.empty()) << error;
  EXPECT_TRUE(accounts_.Verify("admin", "changed-1"));
}

// The queue changes of /admin: each refusal names the field or says why, and writes nothing; each
// change is in the setup tools' table with one audit row.
TEST_F(AccountsTest, QueueChangesAreCheckedLikeTheSetupToolsAndAudited) {
  const Actor actor{"boss", "127.0.0.9"};
  std::string reason;
  // Empties the reason before each call, so a message left by an earlier refusal is not mistaken
  // for a new one.
  auto change = [&](Form form) {
    reason.clear();
    return ChangeQueue(db_, actor, form, &reason);
  };
  // An empty id asks for a new queue called new_id; a filled id edits that queue, and a different
  // new_id then renames it. The last number 0 means no upper limit, which is why 1 to 0 is
  // accepted as a range.
  const Form queue_a{
      {"op", "save"},        {"id", ""},      {"new_id", "A"},   {"name_show", "内科"},
      {"name_call", "内科"}, {"prefix", "A"}, {"first_id", "1"}, {"last_id", "0"},
      {"max_count", "0"}};
  ASSERT_TRUE(change(queue_a)) << reason;
  // Puts a visitor into queue A directly in the table. Without this row the refusals to rename or
  // delete a busy queue would not occur, and the count of 1 in their texts would be wrong.
  ASSERT_TRUE(qms::db::Exec(db_, "insert into client_pool (c_queue_id, c_number) values (?, ?)",
                            {std::string("A"), std::string("A001")}));
  // Later checks compare with this count and not with a fixed number, so the changes made while
  // preparing the test do not matter to them.
  const size_t audited = Audit().size();
  // Copies the valid form and overwrites or adds the given fields, so a case shows just what
  // differs. Assigning through [] matters: insert would leave a field that is already there
  // unchanged.
  auto with = [&queue_a](std::initializer_list<std::pair<const std::string, std::string>> over) {
    Form form = queue_a;
    for (const auto& [k, v] : over) form[k] = v;
    return form;
  };
  // Cases that test another field use the free id B, or the duplicate A could be the reason
  // instead; with({}) is exactly that duplicate. For id Z the new_id is still A, yet the answer is
  // that Z does not exist: the edited queue is looked for before the new id is checked for use.
  // The limits are tried one past the end, such as 256 bytes or 100 copies.
  struct Refused {
    Form form;
    std::string reason;
  } refused[] = {
      {with({{"new_id", ""}}), "“业务 ID”不能为空。"},
      {with({{"new_id", "B 1"}}), "“业务 ID”只能包含非空白字符（不能有空格）。"},
      {with({{"name_show", std::string(256, 'x')}}),
       "“业务名称”太长：数据库最多存 255 字节（一个汉字占 3 字节），现在是 256 字节。"},
      {with({{"new_id", "B"}, {"first_id", "x"}}), "“开始数字”：请输入一个整数。"},
      {with({{"new_id", "B"}, {"max_count", "-1"}}),
       "“数量上限”：请输入 0 到 2147483647 之间的整数。"},
      {with({{"new_id", "B"}, {"first_id", "10"}, {"last_id", "5"}}),
       "“结束数字”要大于“开始数字”（或为 0，表示不限）。"},
      {with({}), "“业务 ID”：已有队列使用 A，请换一个。"},
      {with({{"id", "A"}, {"new_id", "A2"}}),
       "队列“A”里还有 1 位客户，改了 ID 他们就找不到队列了。请在他们都办完后再改。"},
      {with({{"id", "@Done"}, {"new_id", "Done"}}),
       "“@Done”是已完成客户所在的系统队列，ID 不能修改。"},
      {with({{"id", "Z"}}), "没有队列 Z"},
      {{{"op", "delete"}, {"id", "A"}},
       "队列“A”里还有 1 位客户在排队或办理，不能删除。请在他们都办完后再删除。"},
      {{{"op", "delete"}, {"id", "@Done"}}, "“@Done”是已完成客户所在的系统队列，不能删除。"},
      {{{"op", "drop"}, {"id", "A"}}, "未知的操作"},
      {with({{"new_id", "B"}, {"attach", "Q:1"}}), "“附属队列”：没有队列 Q。"},
      {with({{"new_id", "B"}, {"priority", "-1"}}), "“级别”：请输入 0 到 2147483647 之间的整数。"},
      {with({{"new_id", "B"}, {"second_doing", "x"}}), "“用时”：请输入一个整数。"},
      {with({{"new_id", "B"}, {"print_count", "100"}}), "“打印张数”：请输入 0 到 99 之间的整数。"},
      {with({{"new_id", "B"}, {"tip_minutes", "10000000"}}),
       "“提示间隔（分钟）”：请输入 0 到 9999999 之间的整数。"},
      {with({{"new_id", "B"}, {"area", std::string(256, 'x')}}),
       "“区域”太长：数据库最多存 255 字节（一个汉字占 3 字节），现在是 256 字节。"},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(change(r.form)) << FormValue(r.form, "op") << " " << FormValue(r.form, "new_id");
    EXPECT_EQ(reason, r.reason) << FormValue(r.form, "new_id");
  }
  // The count is unchanged after all the refusals, those of delete and rename included, so a
  // refused change leaves no audit row.
  EXPECT_EQ(Audit().size(), audited);

  // An edit of the busy queue that keeps its id, a new queue renamed, then deleted.
  ASSERT_TRUE(change(with({{"id", "A"}, {"name_show", "内科门诊"}, {"max_count", "50"}})))
      << reason;
  // An attached queue is written as id and level, so A:2 names queue A at level 2. Queue A has to
  // exist, as the refused case with Q shows.
  ASSERT_TRUE(change(with({{"new_id", "B"}, {"prefix", "B"}, {"attach", "A:2"}}))) << reason;
  // Renames B to C, which is allowed because B has no visitors. This form has no attach field, and
  // that empties the attachment, unlike the routing fields tested below, which stay as they are
  // when absent.
  ASSERT_TRUE(change(with({{"id", "B"}, {"new_id", "C"}, {"prefix", "C"}}))) << reason;
  std::vector<QueueRow> rows;
  ASSERT_TRUE(ListQueues(db_, &rows));
  std::vector<std::string> ids;
  // Joins id and visitor count so that one comparison checks the ids, the counts and the order.
  // @Done is there without having been added. The lines below rely on this order when they take
  // rows[1] for queue A.
  for (const QueueRow& r : rows) ids.push_back(r.queue->id + "/" + std::to_string(r.visitors));
  EXPECT_EQ(ids, (std::vector<std::string>{"@Done/0", "A/1", "C/0"}));
  EXPECT_EQ(rows[1].queue->name_show, "内科门诊");
  EXPECT_EQ(rows[1].queue->max_count, 50);
  {  // The routing and the tip as catsetup edits them; a later form without them keeps them.
    ASSERT_TRUE(change(with({{"id", "A"},
                             {"name_show", "内科门诊"},
                             {"max_count", "50"},
                             {"area", "二楼"},
                             {"priority", "3"},
                             {"second_doing", "90"},
                             {"min_count", "2"},
                             {"same_kind", "C"},
                             {"print_count", "2"},
                             {"tip_minutes", "15"},
                             {"tip_content", "请回诊室复诊"}})))
        << reason;
    // Sends the form again without the routing fields. Nothing differs from what is stored, but
    // the change still succeeds and writes its own audit row, which counts among the seven at the
    // end.
    ASSERT_TRUE(change(with({{"id", "A"}, {"name_show", "内科门诊"}, {"max_count", "50"}})))
        << reason;
    auto a = qms::stores::ConfigStore(&db_, nullptr).LoadQueue("A");
    ASSERT_TRUE(a.record);
    // One comparison covers eight fields. The tip interval is entered in minutes and stored in
    // seconds: 15 becomes 900. The highest accepted value, 9999999 minutes, gives 599999940
    // seconds, which fits a 32-bit int.
    EXPECT_EQ(std::tie(a.record->area, a.record->priority, a.record->second_doing,
                       a.record->min_count, a.record->same_kind, a.record->print_count,
                       a.record->tip_time, a.record->tip_content),
              std::make_tuple(std::string("二楼"), 3, 90, 2, std::string("C"), 2, 900,
                              std::string("请回诊室复诊")));
    const auto last = Audit();
    // Index 1 is the save that set the routing; index 0 is the one after it that left the fields
    // out.
    EXPECT_EQ(last[1].after.substr(last[1].after.find("，区域")),
              "，区域 二楼，级别 3，用时 90 秒，下限 2，同等队列 C，打印张数 2，提示 15 分钟 "
              "请回诊室复诊");
    // Back as before, so that the trail below reads as it did.
    ASSERT_TRUE(change(with({{"id", "A"},
                             {"name_show", "内科门诊"},
                             {"max_count", "50"},
                             {"area", ""},
                             {"priority", "0"},
                             {"second_doing", "10"},
                             {"min_count", "0"},
                             {"same_kind", ""},
                             {"print_count", "1"},
                             {"tip_minutes", "0"},
                             {"tip_content", ""}})))
        << reason;
  }
  // C may be deleted because nobody waits in it. That leaves @Done and A.
  ASSERT_TRUE(change({{"op", "delete"}, {"id", "C"}})) << reason;
  ASSERT_TRUE(ListQueues(db_, &rows));
  EXPECT_EQ(rows.size(), 2u);

  const auto trail = Audit();  // newest first
  // The seven are, from oldest to newest: the edit of A, the new queue B, its renaming to C, the
  // three saves in the routing block and the deletion of C. Index 6 is therefore the edit of A and
  // index 4 the renaming.
  ASSERT_EQ(trail.size(), audited + 7);
  // The routing part as it reads for a queue whose form never sent these fields, so it also pins
  // the defaults: level 0, 10 seconds, 1 copy and no tip.
  const std::string routing =
      "，区域 ，级别 0，用时 10 秒，下限 0，同等队列 ，打印张数 1，提示 0 分钟 ";
  EXPECT_EQ(trail[0].what, "队列 C");
  EXPECT_EQ(trail[0].before,
            "ID C，名称 内科，呼叫名称 内科，前缀 C，号码 1 到 0，数量上限 0，附属队列 " + routing);
  EXPECT_EQ(trail[0].after, "");
  EXPECT_EQ(
      trail[4].before,
      "ID B，名称 内科，呼叫名称 内科，前缀 B，号码 1 到 0，数量上限 0，附属队列 A:2" + routing);
  // The renaming dropped A:2 because its form had no attach field. The trail shows this loss next
  // to the new id and prefix.
  EXPECT_EQ(trail[4].after,
            "ID C，名称 内科，呼叫名称 内科，前缀 C，号码 1 到 0，数量上限 0，附属队列 " + routing);
  EXPECT_EQ(
      trail[6].after,
      "ID A，名称 内科门诊，呼叫名称 内科，前缀 A，号码 1 到 0，数量上限 50，附属队列 " + routing);
  EXPECT_EQ(trail[6].account, "boss");
  EXPECT_EQ(trail[6].address, "127.0.0.9");
}

// The keypads' device word: checked, stored where the server reads it, never shown nor audited.
TEST_F(AccountsTest, TheDeviceWordIsCheckedStoredAndNeverShownNorAudited) {
  const Actor actor{"boss", "127.0.0.9"};
  std::string reason;
  // Loads into a fresh object on each call, so that a missing row shows as the default and not as
  // a value left from an earlier load.
  auto word = [this] {
    CGlobalData data;
    EXPECT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
    return data.device_word;
  };
  EXPECT_EQ(word(), "qoz");  // no row: the default
  const size_t audited = Audit().size();
  const std::string refusal = "“设备口令”须为 1 到 32 个可见的英文字母、数字或符号，不含空格。";
  // A space, 33 characters, Chinese text and a tab: each breaks one part of the rule. The hold_day
  // sent along is valid, so the refusal comes from the word alone.
  for (const std::string& bad :
       std::vector<std::string>{"a b", std::string(33, 'k'), "口令", "tab\there"}) {
    reason.clear();
    EXPECT_FALSE(
        ChangeHallSettings(db_, actor, {{"device_word", bad}, {"hold_day", "30"}}, &reason))
        << bad;
    EXPECT_EQ(reason, refusal) << bad;
  }
  EXPECT_EQ(Audit().size(), audited);
  EXPECT_EQ(word(), "qoz");

  // The upper edges of what is allowed: 32 characters, each a tilde, the last printable ASCII
  // character. The form holds no other setting, so the fields left out do not cause a refusal.
  ASSERT_TRUE(ChangeHallSettings(db_, actor, {{"device_word", std::string(32, '~')}}, &reason))
      << reason;
  EXPECT_EQ(word(), std::string(32, '~'));
  ASSERT_TRUE(ChangeHallSettings(db_, actor, {{"device_word", "K3y!"}}, &reason)) << reason;
  EXPECT_EQ(word(), "K3y!");
  // Left empty, the word stays; saving the other settings keeps its row.
  ASSERT_TRUE(ChangeHallSettings(db_, actor, {{"device_word", ""}, {"hold_day", "9"}}, &reason))
      << reason;
  EXPECT_EQ(word(), "K3y!");
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select p_value from g_param where p_name='device_word'"));
  // The word has been stored twice by now, and a save with an empty word followed. One row means
  // that the second word replaced the first and did not add a row beside it.
  EXPECT_EQ(rs.GetRecordCount(), 1);

  const auto trail = Audit();  // newest first
  ASSERT_EQ(trail.size(), audited + 3);
  // Index 1 is the save that stored the second word. The trail says that the word was changed, not
  // what it became. Index 0 is the save with the empty field, which must not mention the word at
  // all.
  EXPECT_EQ(trail[1].after.find("K3y!"), std::string::npos);
  EXPECT_NE(trail[1].after.find("device_word 已修改"), std::string::npos);
  EXPECT_EQ(trail[0].after.find("device_word"), std::string::npos);
  CGlobalData data;
  data.device_word = "K3y!";
  // Looks for the key and for the value separately, since the word could also slip out under
  // another key.
  for (const auto& [key, value] : HallSettingsFields(data)) {
    EXPECT_NE(key, "device_word");
    EXPECT_NE(value, "K3y!");
  }
}

// Media contents: the rows of the form become the slices the desktop media dialog would store, a
// piece that stays keeping what the form does not show.
TEST_F(AccountsTest, MediaContentsAreStoredAsTheDesktopDialogStoresThem) {
  const Actor actor{"boss", "127.0.0.9"};
  std::string reason;
  ASSERT_TRUE(ChangeQueue(
      db_, actor,
      {{"op", "save"}, {"new_id", "A"}, {"first_id", "1"}, {"last_id", "0"}, {"max_count", "0"}},
      &reason))
      << reason;
  ASSERT_TRUE(ChangeCounter(db_, actor, {{"op", "save"}, {"new_id", "R1"}}, &reason)) << reason;
  const qms::stores::ConfigStore store(&db_, nullptr);
  {  // What the desktop tool stored before: a sound piece in another language.
    // Written through the store, because the form has no fields for media_id or for the two
    // numbers beside each sound piece. These are the values that a later save has to carry over.
    auto queue = store.LoadQueue("A");
    ASSERT_TRUE(queue.record);
    queue.record->media.media_id = 7;
    queue.record->media.sounds.push_back({"1", 1, {{"请", 2, 1}, {"旧", 0, 0}}});
    ASSERT_TRUE(store.SaveQueue(*queue.record));
  }
  // The number at the end of a name ties the fields of one row together. In sound text the pieces
  // are split at a bar between two backquotes, in shown text at a bare bar. The sound text here
  // therefore gives three pieces, and the shown text two.
  const Form form{{"kind", "queue"},
                  {"id", "A"},
                  {"sound_address_0", "1"},
                  {"sound_state_0", "1"},
                  {"sound_text_0", "请`|`%ClientNumber%`|`号到%CounterCallName%"},
                  {"show_address_0", "3"},
                  {"show_state_0", "2"},
                  {"show_align_0", "1"},
                  {"show_color_0", "#FF8000"},
                  {"show_text_0", "%ClientNumber%|%CounterShowName%"}};
  const size_t audited = Audit().size();
  auto with = [&form](std::initializer_list<std::pair<const std::string, std::string>> over) {
    Form f = form;
    for (const auto& [k, v] : over) f[k] = v;
    return f;
  };
  // Row 0 of the form is called 1 in the messages, as a user would count. An empty number is
  // refused and does not become 0. "#12345G" has the right length, so it fails on its last digit.
  struct Refused {
    Form form;
    std::string reason;
  } refused[] = {
      {with({{"sound_state_0", "x"}}), "“声音 1 的状态”：请输入一个整数。"},
      {with({{"show_align_0", ""}}), "“显示 1 的对齐”：请输入一个整数。"},
      {with({{"show_color_0", "red"}}), "“显示 1 的颜色”要写成 #RRGGBB（如 #FF0000）。"},
      {with({{"show_color_0", "#12345G"}}), "“显示 1 的颜色”要写成 #RRGGBB（如 #FF0000）。"},
      {with({{"id", "Z"}}), "没有队列 Z"},
      {with({{"kind", "staff"}}), "未知的种类"},
  };
  for (const Refused& r : refused) {
    reason.clear();
    EXPECT_FALSE(ChangeMedia(db_, actor, r.form, &reason)) << r.reason;
    EXPECT_EQ(reason, r.reason);
  }
  EXPECT_EQ(Audit().size(), audited);

  ASSERT_TRUE(ChangeMedia(db_, actor, form, &reason)) << reason;
  // The id 7 and the numbers 2 and 1 of 请 survive because that piece stayed, while new pieces get
  // zeros and 旧 is gone. Colours are stored with red in the lowest byte: #FF8000, that is red FF,
  // green 80 and blue 00, becomes 0x0080FF.
  CMediaContent expected;
  expected.media_id = 7;
  expected.sounds.push_back(
      {"1", 1, {{"请", 2, 1}, {"%ClientNumber%", 0, 0}, {"号到%CounterCallName%", 0, 0}}});
  expected.shows.push_back(
      {"3", 2, 1, {{"%ClientNumber%", 0x0080FF}, {"%CounterShowName%", 0x0080FF}}});
  auto queue = store.LoadQueue("A");
  ASSERT_TRUE(queue.record);
  EXPECT_EQ(queue.record->media, expected);
  // Two slices of each, then none: rows come and go.
  Form two = form;
  // insert is enough here because the names ending in _1 are new to the form; it would not replace
  // an existing field.
  two.insert({{"sound_address_1", "2"},
              {"sound_state_1", "0"},
              {"sound_text_1", "第二"},
              {"show_address_1", "4"},
              {"show_state_1", "0"},
              {"show_align_1", "0"},
              {"show_color_1", "#00ff00"},
              {"show_text_1", ""}});
  ASSERT_TRUE(ChangeMedia(db_, actor, two, &reason)) << reason;
  queue = store.LoadQueue("A");
  ASSERT_EQ(queue.record->media.sounds.size(), 2u);
  ASSERT_EQ(queue.record->media.shows.size(), 2u);
  EXPECT_EQ(queue.record->media.sounds[1].JoinedText(), "第二");
  // An empty text still makes a slice, one without items, as the count of two above confirms. The
  // address decides nothing here; the row is kept for its own sake.
  EXPECT_TRUE(queue.record->media.shows[1].items.empty());
  // The form sent this colour in lower case; as text it comes back in upper case. Green is the
  // middle byte, so it reads the same in both byte orders.
  EXPECT_EQ(ColorText(0x00FF00), "#00FF00");
  ASSERT_TRUE(ChangeMedia(db_, actor,
                          {{"kind", "counter"},
                           {"id", "R1"},
                           {"show_address_0", "9"},
                           {"show_state_0", "1"},
                           {"show_align_0", "0"},
                           {"show_color_0", "#0000FF"},
                           {"show_text_0", "%ClientNumber%"}},
                          &reason))
      << reason;
  auto counter = store.LoadCounter("R1");
  ASSERT_TRUE(counter.record);
  ASSERT_EQ(counter.record->media.shows.size(), 1u);
  // Blue shows the byte order clearly: #0000FF is stored as 0xFF0000.
  EXPECT_EQ(counter.record->media.shows[0].items,
            (std::vector<CTextItem>{{"%ClientNumber%", 0xFF0000}}));

  const auto trail = Audit();  // newest first
  ASSERT_EQ(trail.size(), audited + 3);
  EXPECT_EQ(trail[0].what, "媒体内容 诊室 R1");
  EXPECT_EQ(trail[2].what, "媒体内容 队列 A");
  // The trail holds the text form of the same content that was stored, so the expected object
  // serves for both comparisons. Index 2 is the first of the three saves.
  EXPECT_EQ(trail[2].after, expected.ToText(nullptr));
  EXPECT_NE(trail[2].before.find("旧"), std::string::npos);
  EXPECT_EQ(MediaPlaceholders().front(), "%ClientNumber%");
}

// Counters and staff: the setup tools' id rules, attached queues that exist, the password hashed as
// the server checks it and never in the trail.
TEST_F(AccountsTest, CountersAndStaffAreCheckedHashedAndAudited) {
  const Actor actor{"boss", "127.0.0.9"};
  std::string reason;
  // The attachments below name queue A, and an attachment to a queue that does not exist is
  // refused.
  ASSERT_TRUE(ChangeQueue(
      db_, actor,
      {{"op", "save"}, {"new_id", "A"}, {"first_id", "1"}, {"last_id", "0"}, {"max_count", "0"}},
      &reason))
      << reason;
  using Change = bool (*)(CADODatabase&, const Actor&, const Form&, std::string*);
  // The two kinds have different id rules: a counter takes at most 6 characters from a small ASCII
  // set, while the staff case fails because of its space. An attachment needs a level and may name
  // a queue once. "remove" belongs to the accounts; here the operation is "delete".
  struct Refused {
    Change change;
    Form form;
    std::string reason;
  } refused[] = {
      {ChangeCounter, {{"op", "save"}, {"new_id", "A1234567"}}, "“ID”最多 6 个字符，现在是 8 个。"},
      {ChangeCounter, {{"op", "save"}, {"new_id", "诊1"}}, "“ID”只能包含字母、数字和 _ - @ .。"},
      {ChangeCounter, {{"op", "save"}, {"new_id", ""}}, "“ID”不能为空。"},
      {ChangeCounter,
       {{"op", "save"}, {"new_id", "W1"}, {"attach", "Z:1"}},
       "“附属队列”：没有队列 Z。"},
      {ChangeCounter,
       {{"op", "save"}, {"new_id", "W1"}, {"attach", "A"}},
       "“附属队列”：每项写成“队列ID:级别”（级别是 0 或更大的整数），用逗号隔开。"},
      {ChangeCounter,
       {{"op", "save"}, {"new_id", "W1"}, {"attach", "A:1,A:2"}},
       "“附属队列”：队列 A 出现了两次。"},
      {ChangeCounter, {{"op", "delete"}, {"id", "W9"}}, "没有诊室 W9"},
      {ChangeStaffer,
       {{"op", "save"}, {"new_id", "张 三"}},
       "“ID”只能包含非空白字符（不能有空格）。"},
      {ChangeStaffer,
       {{"op", "save"}, {"new_id", "s1"}, {"dept", std::string(300, 'd')}},
       "“部门”太长：数据库最多存 255 字节（一个汉字占 3 字节），现在是 300 字节。"},
      {ChangeStaffer, {{"op", "remove"}, {"id", "s1"}}, "未知的操作"},
  };
  const size_t audited = Audit().size();
  for (const Refused& r : refused) {
    reason.clear();
    EXPECT_FALSE(r.change(db_, actor, r.form, &reason)) << FormValue(r.form, "new_id");
    EXPECT_EQ(reason, r.reason) << FormValue(r.form, "new_id");
  }
  EXPECT_EQ(Audit().size(), audited);

  ASSERT_TRUE(ChangeCounter(db_, actor,
                            {{"op", "save"},
                             {"new_id", "W1"},
                             {"name_show", "一诊室"},
                             {"name_call", "一诊室"},
                             {"attach", "A:2"}},
                            &reason))
      << reason;
  Form staffer{{"op", "save"},   {"new_id", "s1"},  {"name", "张医生"},
               {"dept", "内科"}, {"attach", "A:1"}, {"password", "pw-7788"}};
  ASSERT_TRUE(ChangeStaffer(db_, actor, staffer, &reason)) << reason;
  // The same form again has no id, so it asks for a new member of staff and is refused, and does
  // not overwrite the one just stored.
  EXPECT_FALSE(ChangeStaffer(db_, actor, staffer, &reason));
  EXPECT_EQ(reason, "“ID”：已有员工使用 s1，请换一个。");
  // An edit with an empty password keeps the stored one.
  ASSERT_TRUE(ChangeStaffer(db_, actor,
                            {{"op", "save"},
                             {"id", "s1"},
                             {"new_id", "s1"},
                             {"name", "张医生"},
                             {"dept", "外科"},
                             {"attach", "A:1"}},
                            &reason))
      << reason;
  // A counter renamed.
  ASSERT_TRUE(ChangeCounter(
      db_, actor,
      {{"op", "save"}, {"id", "W1"}, {"new_id", "W2"}, {"name_show", "二诊室"}, {"attach", "A:3"}},
      &reason))
      << reason;

  const qms::stores::ConfigStore store(&db_, nullptr);
  std::vector<std::unique_ptr<CCounter>> counters;
  std::vector<std::unique_ptr<CStaffer>> staff;
  ASSERT_TRUE(store.LoadCounters(counters));
  ASSERT_TRUE(store.LoadStaffers(staff));
  // One counter, not two: the renaming moved the record and left nothing under the old id.
  ASSERT_EQ(counters.size(), 1u);
  EXPECT_EQ(counters[0]->id, "W2");
  EXPECT_EQ(AttachText(counters[0]->attach), "A:3");
  ASSERT_EQ(staff.size(), 1u);
  EXPECT_EQ(staff[0]->dept, "外科");
  EXPECT_EQ(AttachText(staff[0]->attach), "A:1");
  // The password sent in the form is stored as a hash that VerifyPassword accepts. The edit in
  // between sent no password, so this also proves that it kept the hash. The near miss shows that
  // the check really compares.
  EXPECT_TRUE(qms::db::IsPasswordHash(staff[0]->password)) << staff[0]->password;
  EXPECT_TRUE(qms::db::VerifyPassword(staff[0]->password, "pw-7788"));
  EXPECT_FALSE(qms::db::VerifyPassword(staff[0]->password, "pw-7789"));

  ASSERT_TRUE(ChangeStaffer(db_, actor, {{"op", "delete"}, {"id", "s1"}}, &reason)) << reason;
  // The vector still holds s1 from the load above, so its being empty afterwards also shows that
  // LoadStaffers replaces the contents and does not append.
  ASSERT_TRUE(store.LoadStaffers(staff));
  EXPECT_TRUE(staff.empty());

  const auto trail = Audit();  // newest first
  // Two adds, the edit of s1, the renaming of W1 and the deletion. The refused second add is not
  // among them.
  ASSERT_EQ(trail.size(), audited + 5);
  EXPECT_EQ(trail[0].what, "员工 s1");
  // The department is the edited one, and the password appears just as being present.
  EXPECT_EQ(trail[0].before, "ID s1，姓名 张医生，部门 外科，附属队列 A:1，有密码");
  EXPECT_EQ(trail[1].before, "ID W1，显示名称 一诊室，呼叫名称 一诊室，附属队列 A:2");
  // The renaming form had no name_call, so the stored call name was emptied, as it would be by an
  // empty field.
  EXPECT_EQ(trail[1].after, "ID W2，显示名称 二诊室，呼叫名称 ，附属队列 A:3");
  for (const AuditEntry& e : trail) {
    EXPECT_EQ(e.before.find("pw-7788"), std::string::npos);
    EXPECT_EQ(e.after.find("pw-7788"), std::string::npos);
    // The stored hash must stay out of the trail just as the plain password must; "$argon" is how
    // such a hash begins.
    EXPECT_EQ(e.after.find("$argon"), std::string::npos) << e.after;
  }
}

// Over HTTP: a gateway on the test's database, an administrator and a supervisor logged in.
class RolesOverHttpTest : public AccountsTest {
 protected:
  // The base SetUp comes first because it opens the database. The two accounts go in through the
  // store, which writes no audit rows, so the trail later holds just what came over HTTP. The
  // gateway gets a read-only connection for its pages and a separate writable one for the changes.
  // The two page files have to exist for their routes to answer 200.
  void SetUp() override {
    AccountsTest::SetUp();
    ASSERT_TRUE(accounts_.Set("boss", "boss-pass", AccountRole::kAdministrator));
    ASSERT_TRUE(accounts_.Set("chief", "chief-pass", AccountRole::kSupervisor));
    dir_.WriteFile("www/accounts.html", "<title>accounts</title>");
    dir_.WriteFile("www/audit.html", "<title>audit</title>");
    gateway_ = std::make_unique<testing::TestGateway>(dir_.path() + "www", [&](GatewayOptions& o) {
      o.db_connection = test_db_.connection() + ";Mode=Read";
      o.admin_connection = test_db_.connection();
    });
    ASSERT_EQ(gateway_->Start(), "");
    // The client is made after the gateway has started, as it needs the port in use.
    http_ = std::make_unique<testing::HttpClient>(gateway_->port());
  }

  testing::HttpResponse Ask(http::verb verb, const std::string& target, const std::string& body,
                            const std::string& cookie) {
    // An empty cookie is sent as "-". The cases for nobody rely on this being answered as no
    // login: 303 for a page and 401 for the API.
    return http_->Request(verb, target, body, cookie.empty() ? "-" : cookie);
  }
  // The session cookie of a login (one address succeeding never waits).
  std::string LogIn(const std::string& name, const std::string& password) {
    const std::string cookie = http_->LogIn(name, password);
    EXPECT_FALSE(cookie.empty()) << name;
    return cookie;
  }

  // Destroyed in reverse order, and before the members of the base class: the client goes first,
  // then the gateway, then its files, and the database it works on last.
  qms::testing::TempDir dir_;
  std::unique_ptr<testing::TestGateway> gateway_;
  std::unique_ptr<testing::HttpClient> http_;
};

// One long scenario on a single gateway: the table of roles and routes, then the effects of the
// accepted changes, and last the changes of role and account that act on a login already given
// out.
TEST_F(RolesOverHttpTest, EachRoleGetsItsAnswerOnEachRoute) {
  const std::string boss = LogIn("boss", "boss-pass"), chief = LogIn("chief", "chief-pass");
  const std::string kNewQueue =
      "op=save&new_id=K&name_show=%E5%86%85%E7%A7%91&first_id=1&last_id=0&max_count=0";
  // The order matters. The new queue is sent by nobody and by the supervisor before the
  // administrator sends it, so had either been stored, the administrator's would fail as a
  // duplicate. The counter's attachment and the media request need K in turn. A refused account
  // change answers 422, a refused configuration change 400. The ticket of K is 404 here because
  // the queue has no print content yet.
  struct Case {
    const char* who;
    http::verb verb;
    std::string target, body;
    int expected;
  } cases[] = {
      {"nobody", http::verb::get, "/accounts", "", 303},
      {"nobody", http::verb::get, "/audit", "", 303},
      {"nobody", http::verb::get, "/api/me", "", 401},
      {"nobody", http::verb::get, "/api/accounts", "", 401},
      {"nobody", http::verb::post, "/api/accounts", "op=add&name=x&password=secret-1&role=主管",
       401},
      {"nobody", http::verb::get, "/api/audit", "", 401},
      {"chief", http::verb::get, "/accounts", "", 403},
      {"chief", http::verb::get, "/audit", "", 200},
      {"chief", http::verb::get, "/api/me", "", 200},
      {"chief", http::verb::get, "/api/accounts", "", 403},
      {"chief", http::verb::post, "/api/accounts", "op=add&name=x&password=secret-1&role=主管",
       403},
      {"chief", http::verb::post, "/api/accounts", "op=role&name=chief&role=管理员", 403},
      {"chief", http::verb::get, "/api/audit", "", 200},
      {"chief", http::verb::get, "/api/stats?date=2026-99-01", "", 400},
      {"boss", http::verb::get, "/accounts", "", 200},
      {"boss", http::verb::get, "/audit", "", 200},
      {"boss", http::verb::get, "/api/accounts", "", 200},
      {"boss", http::verb::post, "/api/accounts", "op=add&name=x&password=secret-1&role=主管", 200},
      {"boss", http::verb::post, "/api/accounts", "op=remove&name=boss", 422},
      {"boss", http::verb::get, "/api/audit?from=2026-13-01", "", 400},
      {"boss", http::verb::put, "/api/accounts", "", 405},
      {"nobody", http::verb::get, "/api/admin/queues", "", 401},
      {"nobody", http::verb::post, "/api/admin/queues", kNewQueue, 401},
      {"chief", http::verb::get, "/api/admin/queues", "", 200},
      {"chief", http::verb::post, "/api/admin/queues", kNewQueue, 403},
      {"chief", http::verb::post, "/api/admin/queues", "op=delete&id=%40Done", 403},
      {"boss", http::verb::post, "/api/admin/queues", "op=delete&id=%40Done", 400},
      {"boss", http::verb::post, "/api/admin/queues", kNewQueue, 200},
      {"boss", http::verb::get, "/api/admin/queues", "", 200},
      {"nobody", http::verb::get, "/api/admin/counters", "", 401},
      {"chief", http::verb::get, "/api/admin/counters", "", 200},
      {"chief", http::verb::post, "/api/admin/counters", "op=save&new_id=W1", 403},
      {"boss", http::verb::post, "/api/admin/counters", "op=save&new_id=W1234567", 400},
      {"boss", http::verb::post, "/api/admin/counters", "op=save&new_id=W1&attach=K%3A1", 200},
      {"nobody", http::verb::get, "/api/admin/staff", "", 401},
      {"chief", http::verb::get, "/api/admin/staff", "", 200},
      {"chief", http::verb::post, "/api/admin/staff", "op=save&new_id=s1&password=x", 403},
      {"boss", http::verb::post, "/api/admin/staff", "op=save&new_id=s1&password=pw-1", 200},
      {"nobody", http::verb::get, "/api/admin/ticket.png?queue=K", "", 401},
      {"chief", http::verb::get, "/api/admin/ticket.png?queue=Z", "", 404},
      {"boss", http::verb::get, "/api/admin/ticket.png?queue=K", "", 404},
      {"nobody", http::verb::get, "/api/admin/settings", "", 401},
      {"chief", http::verb::get, "/api/admin/settings", "", 200},
      {"chief", http::verb::post, "/api/admin/settings", "hold_day=30", 403},
      {"chief", http::verb::post, "/api/admin/settings", "device_word=abc", 403},
      {"chief", http::verb::post, "/api/admin/media", "kind=queue&id=K", 403},
      {"chief", http::verb::get, "/api/admin/media?kind=queue&id=Z", "", 404},
      {"chief", http::verb::get, "/api/admin/media?kind=queue&id=K", "", 200},
      {"boss", http::verb::post, "/api/admin/media", "kind=counter&id=R9&show_address_0=1", 400},
      {"boss", http::verb::post, "/api/admin/settings", "port_print=12012", 400},
      {"boss", http::verb::post, "/api/admin/settings", "hold_day=30&count_alarm=99", 200},
  };
  for (const Case& c : cases) {
    const std::string who = c.who;
    const std::string cookie = who == "boss" ? boss : who == "chief" ? chief : "";
    auto res = Ask(c.verb, c.target, c.body, cookie);
    EXPECT_EQ(static_cast<int>(res.result_int()), c.expected)
        << who << " " << c.target << " " << c.body << ": " << res.body();
    // Limited to the API, whose refusals are JSON; the accounts page is refused with 403 as well,
    // but its body is not compared.
    if (res.result() == http::status::forbidden && c.target.starts_with("/api/")) {
      EXPECT_EQ(res.body(), R"({"ok":false,"msg":"主管只能查看，不能修改（需要管理员账户）"})");
    }
    // Just one case in the table gives 400 on this route, the deletion of @Done, so a single text
    // can be expected.
    if (res.result() == http::status::bad_request && c.target == "/api/admin/queues") {
      EXPECT_EQ(res.body(),
                R"({"ok":false,"msg":"“@Done”是已完成客户所在的系统队列，不能删除。"})");
    }
  }
  // The changes made went into the trail with who and from where; the refusals did not.
  auto audit = Ask(http::verb::get, "/api/audit", "", chief);
  EXPECT_NE(audit.body().find(R"("account":"boss","address":"127.0.0.1","what":"账户 x")"),
            std::string::npos)
      << audit.body();
  EXPECT_NE(audit.body().find(R"("account":"boss","address":"127.0.0.1","what":"队列 K")"),
            std::string::npos)
      << audit.body();
  std::vector<AuditEntry> rows;
  ASSERT_TRUE(AuditStore(&db_).List(0, std::time(nullptr) + 86400, 100, &rows));
  // The account x, the queue K, the counter W1, the member of staff s1 and the settings. A new
  // case in the table that is accepted and changes something raises this number.
  EXPECT_EQ(rows.size(), 5u);
  // The ticket preview: the queue's print content drawn as a PNG as wide as the printer's line.
  {
    // Print content has no field in the queue form, so it is added through the store while the
    // gateway runs. The request that gave 404 in the table now succeeds without a restart.
    const qms::stores::ConfigStore store(&db_, nullptr);
    std::vector<std::unique_ptr<CCategory>> queues;
    ASSERT_TRUE(store.LoadQueues(queues));
    auto k = std::find_if(queues.begin(), queues.end(), [](const auto& q) { return q->id == "K"; });
    // Stops the test before the iterator is dereferenced if K is missing.
    ASSERT_NE(k, queues.end());
    CPrintItem line;
    line.text = "%CategoryShowName% %ClientNumber%";
    line.pos_x = 20;
    line.pos_y = 700;
    (*k)->print_content.items.push_back(line);
    ASSERT_TRUE(store.SaveQueue(**k));
  }
  for (const std::string& cookie : {chief, boss}) {
    auto png = Ask(http::verb::get, "/api/admin/ticket.png?queue=K", "", cookie);
    ASSERT_EQ(png.result(), http::status::ok) << png.body();
    EXPECT_EQ(png[http::field::content_type], "image/png");
    const std::string& b = png.body();
    // A PNG begins with 8 bytes of signature, then the 4-byte length and 4-byte type of its first
    // chunk, then width and height at offsets 16 and 20. The two reads below end at byte 23, so
    // the body has to be longer than that.
    ASSERT_GT(b.size(), 24u);
    EXPECT_EQ(b.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // PNG numbers are big-endian. Each byte goes through unsigned char first, because a plain char
    // may be signed and a byte from 0x80 up would then spread ones over the higher bits. The bytes
    // 00 00 02 40 give 2 * 256 + 64 = 576.
    const auto be32 = [&b](size_t at) {
      return (static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
             (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
             (static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
             static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3]));
    };
    EXPECT_EQ(be32(16), 576u);  // IHDR width
    EXPECT_GT(be32(20), 700u);  // the line at 700 dots down fits
  }
  // The settings as qserver reads them.
  CGlobalData data;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
  EXPECT_EQ(data.hold_day, 30);
  EXPECT_EQ(data.count_alarm, 99);
  // The refused save of this setting left the stored value alone, while the two values above come
  // from the save that was accepted.
  EXPECT_EQ(data.port_print, 12013);
  EXPECT_NE(Ask(http::verb::get, "/api/admin/staff", "", chief)
                .body()
                .find(R"({"id":"s1","name":"","dept":"","attach":"","has_password":true})"),
            std::string::npos);
  // The list says that a password exists, through has_password, and must not contain the password
  // itself.
  EXPECT_EQ(Ask(http::verb::get, "/api/admin/staff", "", chief).body().find("pw-1"),
            std::string::npos);
  // The queue is in the setup tools' table, and the list shows it.
  EXPECT_NE(
      Ask(http::verb::get, "/api/admin/queues", "", chief)
          .body()
          .find(R"({"id":"K","name_show":"内科","name_call":"","prefix":"",)"
                R"("first_id":1,"last_id":0,"max_count":0,"attach":"","area":"","priority":0,)"
                R"("second_doing":10,"min_count":0,"same_kind":"","print_count":1,)"
                R"("tip_minutes":0,"tip_content":"","visitors":0})"),
      std::string::npos);
  // A supervisor made administrator has the new rights at once, in the login already given.
  ASSERT_EQ(Ask(http::verb::post, "/api/accounts", "op=role&name=chief&role=管理员", boss).result(),
            http::status::ok);
  // The cookie dates from before the promotion, and the same request was refused with 403 in the
  // table. The role is therefore looked up at the time of the request and not fixed at login.
  EXPECT_EQ(Ask(http::verb::get, "/api/accounts", "", chief).result(), http::status::ok);
  // A removed account's login ends.
  ASSERT_EQ(Ask(http::verb::post, "/api/accounts", "op=remove&name=chief", boss).result(),
            http::status::ok);
  // The answer is 401 and not 403: once the account is gone the cookie counts as no login. The
  // removal itself was allowed because boss remained as an administrator.
  EXPECT_EQ(Ask(http::verb::get, "/api/me", "", chief).result(), http::status::unauthorized);
}

}  // namespace
}  // namespace webhall
