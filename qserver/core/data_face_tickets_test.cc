#include <stdexcept>

#include "common/db/ado_recordset.h"
#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;

class TicketTest : public CoreTest {
 protected:
  static CQClient Client(const std::string& card = "", int flags = 0,
                         const std::string& number = "") {
    CQClient client;
    client.number = number;
    client.card = card;
    client.state = flags;
    return client;
  }
  // A client added to a queue; its id as AddClient gives it, or -1 for a failure.
  int Add(const std::string& queue, const std::string& card = "", int flags = 0,
          const std::string& number = "") {
    CQClient client = Client(card, flags, number);
    const qms::Result<int> added = core_.AddClient(queue, client);
    return added ? added.value() : -1;
  }
  int Rows(const std::string& where) {
    CADORecordset rs(&core_.db());
    int32_t n = -1;
    if (rs.Open("select count(*) as n from client_pool where " + where)) rs.GetFieldValue("n", n);
    return n;
  }
};

TEST_P(TicketTest, QueueCounterWrapsAtItsExclusiveBound) {
  AddQueue("A");
  Exec(
      "update category_msg set queue_first_client_id=1, queue_last_client_id=4, "
      "queue_next_client_id=1 where queue_id='A'");
  std::vector<std::string> numbers;
  for (int i = 0; i < 5; ++i) numbers.push_back(core_.numbering().GetNextClientNumber("A", true));
  // The last id is a bound that is not itself issued: with first 1 and last 4 the counter gives 1,
  // 2, 3 and starts again at 1. After five draws it stands at 3, which the two peeks below both
  // see.
  EXPECT_EQ(numbers, (std::vector<std::string>{"0001", "0002", "0003", "0001", "0002"}));
  EXPECT_EQ(core_.numbering().GetNextClientNumber("A", false), "0003");  // peeking does not advance
  EXPECT_EQ(core_.numbering().GetNextClientNumber("A", false), "0003");

  // A last id of 0 means no upper bound, so 5 is issued. The prefix counts towards the padded
  // width: "A" plus 5 becomes the four characters "A005".
  Exec(
      "update category_msg set queue_pre_fix_id='A', queue_next_client_id=5, "
      "queue_last_client_id=0 where queue_id='A'");
  EXPECT_EQ(core_.numbering().GetNextClientNumber("A", true), "A005");
  core_.global().number_length = 2;
  Exec("update category_msg set queue_pre_fix_id='', queue_next_client_id=123 where queue_id='A'");
  EXPECT_EQ(core_.numbering().GetNextClientNumber("A", true), "123");  // nothing is cut
  EXPECT_EQ(core_.numbering().GetNextClientNumber("nope", true), "");
}

// A number whose counter cannot move on is not handed out, so that no two visitors get it.
TEST_P(TicketTest, NumberIsNotHandedOutWhenItsCounterCannotAdvance) {
  if (GetParam() != CADODatabase::Engine::kSqlite) {
    GTEST_SKIP() << "the refusing trigger is written for SQLite";
  }
  AddQueue("A");
  const std::string first = core_.numbering().GetNextClientNumber("A", true);
  ASSERT_FALSE(first.empty());
  Exec(
      "create trigger refuse_advance before update of queue_next_client_id on category_msg "
      "begin select raise(abort, 'counter locked'); end");
  // The trigger refuses the update of the counter, so the draw comes back empty instead of giving
  // a number that the next visitor would get too.
  EXPECT_EQ(core_.numbering().GetNextClientNumber("A", true), "");
  EXPECT_EQ(core_.numbering().GetNextClientNumber("A", true), "");
  EXPECT_NE(LogText().find("counter locked"), std::string::npos);
  Exec("drop trigger refuse_advance");
  const std::string next = core_.numbering().GetNextClientNumber("A", true);
  EXPECT_FALSE(next.empty());
  EXPECT_NE(next, first);
}

TEST_P(TicketTest, QueueWithoutCounterUsesTheGlobalOne) {
  AddQueue("A");
  Exec("update category_msg set queue_first_client_id=0 where queue_id='A'");
  Exec("update z_global set g_pre_fix_client_id='G', g_first_client_id=10, g_next_client_id=3");
  const int id = Add("A");
  ASSERT_GT(id, 0);
  EXPECT_EQ(core_.clients().Load(id)->number, "G010");  // next below first: the first is issued
  EXPECT_EQ(core_.numbering().GetNextClientNumber("", false), "G011");
}

TEST_P(TicketTest, ExistingCardAddsNothing) {
  AddQueue("A");
  const int first = Add("A", "C'1");
  ASSERT_GT(first, 0);
  EXPECT_EQ(Add("A", "C'1"), first);
  EXPECT_EQ(Rows("1=1"), 1);
  CQClient nobody;
  const qms::Result<int> refused = core_.AddClient("nope", nobody);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.reason(), "找不到对应队列");
  EXPECT_NE(LogText().find("[2]=> 在加入客户的过程中，没找到对应的队列，队列代码：nope"),
            std::string::npos);
}

// "@Done" holds the finished visits: nobody takes a ticket to wait there.
TEST_P(TicketTest, DoneIsNoQueueForATicket) {
  AddQueue("A");
  EXPECT_FALSE(core_.IssueTicket("@Done", Client("", 0, ""), nullptr));
  EXPECT_EQ(Rows("1=1"), 0);
  EXPECT_GT(core_.IssueTicket("A", Client("", 0, ""), nullptr).value(), 0);
}

TEST_P(TicketTest, PriorityClientsQueueBehindWaitingPriorityClients) {
  AddQueue("A");
  const int served = Add("A");
  Exec("update client_pool set c_cur_staffer='1001' where c_id=?", {served});
  Add("A");
  // The head is being served: a priority client goes in front of the whole queue.
  const int p1 = Add("A", "", CQClient::kPriority);
  EXPECT_EQ(core_.order().GetClientIndex(p1), 0);
  Exec("update client_pool set c_cur_staffer='' where c_id=?", {served});
  Exec("delete from client_pool");
  Add("A");
  const int a = Add("A", "", CQClient::kPriority);
  const int b = Add("A", "", CQClient::kPriority);
  const int c = Add("A", "", CQClient::kPriority | CQClient::kMale);
  EXPECT_EQ(core_.order().GetClientIndex(a), 0);
  EXPECT_EQ(core_.order().GetClientIndex(b), 1);
  EXPECT_EQ(core_.order().GetClientIndex(c), 2);  // third, ahead of the ordinary client
}

TEST_P(TicketTest, IntakeSlotsOwnNumbersAndSkipsRowsWithoutQueue) {
  AddQueue("A");
  for (const char* n : {"3", "5", "9"}) {
    Add("A", "", 0, n);
  }
  const CDbTime now(std::time(nullptr));
  Exec(
      "insert into client_pool_ext_add (c_number, c_queue_id, c_name, c_time_enter, "
      "c_cur_staffer) values ('7','A','七',?,'s'), ('','A','生成',?,'s'), ('1','','无队列',?,'s'), "
      "('2','A','昨天',?,'s')",
      {now, now, now, CDbTime(std::time(nullptr) - 3 * 86400)});
  core_.IntakeCycle(std::time(nullptr));
  std::vector<std::unique_ptr<CQClient>> order;
  ASSERT_TRUE(core_.order().GetWaitingClients("A", order));
  std::vector<std::string> numbers;
  for (const auto& c : order) numbers.push_back(c->number);
  ASSERT_EQ(numbers.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(numbers.begin(), numbers.begin() + 4),
            (std::vector<std::string>{"3", "5", "7", "9"}));
  EXPECT_EQ(order[4]->name, "生成");  // a generated number goes to the end
  CADORecordset left(&core_.db());
  ASSERT_TRUE(
      left.Open("select c_name from client_pool_ext_add where c_cur_staffer='s' order by "
                "c_name"));
  EXPECT_EQ(left.GetRecordCount(), 2);  // the row without queue and yesterday's row stay
  // A second pass takes nothing twice.
  core_.IntakeCycle(std::time(nullptr));
  EXPECT_EQ(Rows("c_queue_id='A'"), 5);
}

// A ticket is one command: when its client cannot be stored, the number it drew is not used up
// either, and the failure is logged with the command's name.
TEST_P(TicketTest, TicketWhoseClientCannotBeStoredLeavesTheCounterAsItWas) {
  AddQueue("A");
  const auto next_number = [&] {
    CADORecordset rs(&core_.db());
    int32_t n = -1;
    if (rs.Open("select queue_next_client_id from category_msg where queue_id='A'")) {
      rs.GetFieldValue("queue_next_client_id", n);
    }
    return n;
  };
  if (GetParam() == CADODatabase::Engine::kSqlite) {
    Exec(
        "create trigger refuse_card before insert on client_pool when new.c_card='refused' "
        "begin select raise(abort, 'card refused'); end");
  } else {
    Exec("alter table client_pool add constraint card_refused check (c_card <> 'refused')");
  }
  const int before = next_number();
  ASSERT_GT(before, 0);
  core_.RunCommand("Add_client", [&] { core_.PrintTicket(Add("A", "refused"), nullptr); });
  EXPECT_EQ(next_number(), before);
  EXPECT_EQ(Rows("1=1"), 0);
  EXPECT_FALSE(core_.db().InTransaction());
  const std::string log = LogText();
  EXPECT_NE(log.find("命令 Add_client 的数据库语句失败，整条命令已回滚"), std::string::npos) << log;

  // The same command with a client that can be stored keeps both writes.
  core_.RunCommand("Add_client", [&] { core_.PrintTicket(Add("A", "fine"), nullptr); });
  EXPECT_EQ(next_number(), before + 1);
  EXPECT_EQ(Rows("c_card='fine'"), 1);
  EXPECT_FALSE(core_.db().InTransaction());
}

// A command that throws leaves nothing of what it wrote, and the exception goes on to the caller.
TEST_P(TicketTest, CommandThatThrowsIsUndone) {
  AddQueue("A");
  EXPECT_THROW(core_.RunCommand("Add_client",
                                [&] {
                                  core_.PrintTicket(Add("A", "thrown"), nullptr);
                                  throw std::runtime_error("broken");
                                }),
               std::runtime_error);
  EXPECT_EQ(Rows("1=1"), 0);
  EXPECT_FALSE(core_.db().InTransaction());
  EXPECT_EQ(core_.numbering().GetNextClientNumber("A", false), "0001");
  EXPECT_NE(LogText().find("命令 Add_client 发生异常，整条命令已回滚：broken"), std::string::npos);
}

QMS_CORE_TEST_ON_BOTH_ENGINES(TicketTest);

}  // namespace
