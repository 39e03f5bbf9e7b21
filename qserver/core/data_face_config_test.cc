/*
 * Checks how database rows become queues, counters, staff and global settings, and what a reader
 * gets when a row is missing or its contents are broken. The tests write rows with AddQueue and
 * Exec, read them back mostly through core_.config(), and compare fields, null results and log
 * text. The last test reads inside RunCommand and counts the statements run, which shows when a
 * row is reused and when the database is asked again.
 */
#include "common/db/ado_recordset.h"
#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;

using ConfigTest = CoreTest;

TEST_P(ConfigTest, LoadsQueueWithItsContents) {
  const std::string attach =
      "<CategoryAttach><Category><id>B</id><priority>3</priority></Category>"
      "<Category><id>C</id></Category></CategoryAttach>";
  AddQueue("A", attach);
  // The two placeholders are filled in order, the media text first and the print text second.
  Exec(
      "update category_msg set queue_pre_fix_id='A', queue_last_client_id=500, queue_media=?, "
      "queue_print_msg=? where queue_id='A'",
      {std::string("<media_msg media_id=\"2\"><sound_slice address=\"1\" state=\"1\">"
                   "<tag compose=\"0\" lang=\"0\">请%ClientNumber%号</tag></sound_slice>"
                   "</media_msg>"),
       std::string("<PrintContent driver_type=\"\"><tag pos_x=\"5\">%ClientNumber%</tag>"
                   "</PrintContent>")});
  std::unique_ptr<CCategory> q = core_.config().GetCategory("A");
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->prefix, "A");
  EXPECT_EQ(q->name_show, "队列A");
  EXPECT_EQ(q->last_id, 500);
  EXPECT_EQ(q->flag, 3);  // the column's default
  ASSERT_EQ(q->attach.entries.size(), 2u);
  EXPECT_EQ(q->attach.entries[0].priority, 3);
  EXPECT_EQ(q->attach.entries[1].priority, 0);  // a missing priority reads 0
  EXPECT_EQ(q->media.media_id, 2);
  ASSERT_EQ(q->print_content.items.size(), 1u);
  EXPECT_EQ(q->print_content.items[0].pos_x, 5);

  EXPECT_EQ(core_.config().GetCategory("nope"), nullptr);
  // The quote must stay part of the id. Pasted into the statement as it is, the text would turn
  // into a condition true for every row, and queue A would come back instead of null.
  EXPECT_EQ(core_.config().GetCategory("A' or '1'='1"), nullptr);
  EXPECT_NE(LogText().find("装载业务资料失败,找不到业务队列：nope"), std::string::npos);
}

// Both stored texts are cut off in the middle of an element. The queue must still load, with the
// broken parts empty and a log line for each, so one bad column does not take the queue out of
// use.
TEST_P(ConfigTest, BrokenContentsGiveEmptySubRecords) {
  AddQueue("A", "<CategoryAttach><Category>");
  Exec("update category_msg set queue_print_msg='<PrintContent><tag>' where queue_id='A'");
  std::unique_ptr<CCategory> q = core_.config().GetCategory("A");
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(q->attach.entries.empty());
  EXPECT_TRUE(q->print_content.items.empty());
  const std::string log = LogText();
  EXPECT_NE(log.find("CCategory::CreatefromDb 打印内容装载出现错误！queue_id=A"),
            std::string::npos);
  EXPECT_NE(log.find("CAttachCategory::load 出错，xml: <CategoryAttach><Category>"),
            std::string::npos);
}

TEST_P(ConfigTest, CounterAndTheStaffLoggedInAtIt) {
  Exec("insert into staffer_msg (work_id, work_name, work_password) values ('1001','张三','pw')");
  Exec(
      "insert into counter_msg (window_id, window_name_show, window_cur_work) values "
      "('W1','1号窗口','1001'), ('W2','2号窗口','ghost'), ('W3','3号窗口',null)");
  std::unique_ptr<CStaffer> staffer;
  std::unique_ptr<CCounter> counter;
  core_.config().GetWndMsg("W1", staffer, counter);
  ASSERT_NE(counter, nullptr);
  ASSERT_NE(staffer, nullptr);
  EXPECT_EQ(staffer->name, "张三");
  EXPECT_EQ(staffer->password, "pw");

  // The same two pointers are passed again, so a null staffer here also shows that the member
  // found for W1 was cleared. The counter itself is still returned although its member is unknown.
  core_.config().GetWndMsg("W2", staffer, counter);
  EXPECT_NE(counter, nullptr);
  EXPECT_EQ(staffer, nullptr);
  EXPECT_NE(LogText().find("[2]=> 找不到员工：ghost"), std::string::npos);

  core_.config().GetWndMsg("W9", staffer, counter);
  EXPECT_EQ(counter, nullptr);
  EXPECT_NE(LogText().find("[2]=> 找不到窗口：W9"), std::string::npos);

  EXPECT_NE(core_.config().GetCounter("W3"), nullptr);
  // A null column reads as an empty string, the same as nobody logged in.
  EXPECT_EQ(core_.config().GetCounter("W3")->cur_staffer, "");
  EXPECT_EQ(core_.config().GetStaffer("none"), nullptr);
}

// An attached id is matched as a substring: "1" is found in "1", "11" and "21" but not in "5" or
// "a%b", hence 3.
TEST_P(ConfigTest, AttachingQueuesArePlainContains) {
  auto attach = [](const char* id) {
    return std::string("<CategoryAttach><Category><id>") + id +
           "</id><priority>2</priority></Category></CategoryAttach>";
  };
  AddQueue("Q1", attach("1"));
  AddQueue("Q11", attach("11"));
  AddQueue("Q21", attach("21"));
  AddQueue("Q5", attach("5"));
  AddQueue("Q%", attach("a%b"));
  std::vector<std::unique_ptr<CCategory>> found;
  EXPECT_EQ(core_.config().GetAttachingCategories("1", found), 3);
  EXPECT_EQ(core_.config().GetAttachingCategories("%", found),
            1);  // a percent sign matches itself only
  // Q% was not among the three queues of the first search, so finding it at the front shows that
  // each search replaces the vector's contents.
  EXPECT_EQ(found[0]->id, "Q%");
  EXPECT_EQ(core_.config().GetAttachingCategories("x'y", found), 0);

  std::vector<std::string> ids;
  ASSERT_TRUE(core_.config().GetAllCategoryId(ids));
  EXPECT_EQ(ids.size(), 6u);  // with "@Done"
}

TEST_P(ConfigTest, GlobalDataFromBothTables) {
  Exec("update z_global set g_number_length=3, g_pre_fix_client_id='G', g_first_client_id=100");
  Exec("delete from g_param");
  // The order of the rows matters: hold_day appears twice with different values, and PORT_PLAY
  // stands before port_play so that the two names can be told apart.
  Exec(
      "insert into g_param (p_name, p_value) values ('count_alarm','abc'), ('PORT_PLAY','1'), "
      "('port_play','4000'), ('hold_day','3'), ('hold_day','9'), ('hard_show_2','二'), "
      "('device_word','xyz')");
  CGlobalData g;
  ASSERT_TRUE(qms::stores::ConfigStore(&core_.db(), nullptr).LoadGlobalData(g));
  EXPECT_EQ(g.number_length, 3);
  EXPECT_EQ(g.prefix, "G");
  EXPECT_EQ(g.first_id, 100);
  EXPECT_EQ(g.count_alarm, 0);   // "abc" reads as 0: no alarm
  EXPECT_EQ(g.port_play, 4000);  // the differently cased name is ignored
  EXPECT_EQ(g.hold_day, 9);      // the later row wins
  // No row sets this one, and g_param was emptied above, so the built-in value shows.
  EXPECT_EQ(g.port_eye, 12011);
  // hard_show_2 replaces the second entry only; the other three keep their defaults.
  EXPECT_EQ(g.hard_show, (std::vector<std::string>{"1", "二", "3", "4"}));
  EXPECT_EQ(g.device_word, "xyz");

  Exec("delete from z_global");
  CGlobalData defaults;
  // An empty z_global still counts as a successful load with defaults and a log line. Only a read
  // that fails, as on the closed database below, returns false.
  ASSERT_TRUE(qms::stores::ConfigStore(&core_.db(), &log_).LoadGlobalData(defaults));
  EXPECT_EQ(defaults.number_length, 4);
  EXPECT_EQ(defaults.first_id, 1);
  EXPECT_NE(LogText().find("CGlobalData::FromDb 没有数据"), std::string::npos);

  CADODatabase closed;
  CGlobalData unread;
  EXPECT_FALSE(qms::stores::ConfigStore(&closed, nullptr).LoadGlobalData(unread));
}

// Within one command a queue, counter or staff row is read once; the command's own writes show in
// its later reads, and the next command reads the database again.
TEST_P(ConfigTest, ACommandReadsEachConfigurationRowOnce) {
  AddQueue("A");
  Exec("insert into staffer_msg (work_id, work_name) values ('1001','张三')");
  Exec("insert into counter_msg (window_id, window_name_show) values ('W1','1号窗口')");
  CADODatabase& db = core_.db();
  // A failing ASSERT inside this body leaves the lambda only, not the test, so the command then
  // ends normally and the checks after it still run.
  core_.RunCommand("test", [&] {
    const std::uint64_t before = db.statements_run();
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(core_.config().GetCategory("A"), nullptr);
      ASSERT_NE(core_.config().GetCounter("W1"), nullptr);
      ASSERT_NE(core_.config().GetStaffer("1001"), nullptr);
      EXPECT_EQ(core_.config().GetStaffer("none"), nullptr);  // a missing row is read once as well
    }
    // Twelve reads cost four statements: one each for A, W1, 1001 and the missing "none".
    EXPECT_EQ(db.statements_run() - before, 4u);
    // A copy is the caller's own: changing it changes nothing for the next reader.
    core_.config().GetCategory("A")->name_show = "changed";
    EXPECT_EQ(core_.config().GetCategory("A")->name_show, "队列A");

    // The queue's number counter comes from the queue already read, and follows its advance.
    const std::uint64_t before_numbers = db.statements_run();
    EXPECT_EQ(core_.numbering().GetNextClientNumber("A", true), "0001");
    EXPECT_EQ(core_.numbering().GetNextClientNumber("A", true), "0002");
    // With false the number is only looked at: 0003 is shown but not taken, so next_id stays 3 and
    // no statement runs.
    EXPECT_EQ(core_.numbering().GetNextClientNumber("A", false), "0003");
    EXPECT_EQ(core_.config().GetCategory("A")->next_id, 3);
    EXPECT_EQ(db.statements_run() - before_numbers, 2u);  // the two advances

    // A login writes the counter's member: the counter is read again.
    EXPECT_TRUE(core_.StafferLogin(
        {.staffer_id = "1001", .password = "", .counter_id = "W1", .chat_port = ""}, nullptr));
    EXPECT_EQ(core_.config().GetCounter("W1")->cur_staffer, "1001");
  });
  // Committed, and the next command sees what others changed meanwhile.
  Exec("update category_msg set queue_name_show='新名' where queue_id='A'");
  core_.RunCommand("test", [&] {
    EXPECT_EQ(core_.config().GetCategory("A")->name_show, "新名");
    // The two advances were committed with the first command, so a fresh read still gives 3.
    EXPECT_EQ(core_.config().GetCategory("A")->next_id, 3);
    EXPECT_EQ(core_.config().GetCounter("W1")->cur_staffer, "1001");
  });
  // Outside a command every read goes to the database.
  const std::uint64_t before = db.statements_run();
  ASSERT_NE(core_.config().GetCategory("A"), nullptr);
  ASSERT_NE(core_.config().GetCategory("A"), nullptr);
  EXPECT_EQ(db.statements_run() - before, 2u);
}

// TEST_P cases run only once their suite is instantiated, so this line has to name the fixture
// used above.
QMS_CORE_TEST_ON_BOTH_ENGINES(ConfigTest);

}  // namespace
