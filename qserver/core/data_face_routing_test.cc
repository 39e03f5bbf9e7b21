/*
 * Exercises the choice of a counter's next client and of a route's next queue, together with
 * transfers, finished visits, refills, locks and tips, against a real database. The fixture's
 * helpers seed the queue, counter and client tables with plain SQL. Each test then calls the core
 * and checks its return value or reads the rows back. Since state lives in the rows, a test can
 * change one column between two calls and see which rule takes over.
 */
#include "common/db/ado_recordset.h"
#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;

// Entries keep the order given, and ids are inserted unescaped, so they must hold no XML special
// characters.
std::string Attach(std::initializer_list<std::pair<const char*, int>> entries) {
  std::string xml = "<CategoryAttach>";
  for (const auto& [id, priority] : entries) {
    xml += std::string("<Category><id>") + id + "</id><priority>" + std::to_string(priority) +
           "</priority></Category>";
  }
  return xml + "</CategoryAttach>";
}

class CallRouteTest : public CoreTest {
 protected:
  // The staffer id goes into both rows: window_cur_work must match a work_id for the counter to be
  // found with somebody working at it.
  void Counter(const char* id, const std::string& attach, const char* staffer) {
    Exec(
        "insert into counter_msg (window_id, window_attach_queues, window_cur_work) values "
        "(?,?,?)",
        {std::string(id), attach, std::string(staffer)});
    Exec("insert into staffer_msg (work_id, work_name) values (?, ?)",
         {std::string(staffer), std::string("员工") + staffer});
  }
  // Order key and enter time are set apart, so a test can make the two disagree about who came
  // first.
  int Enter(const std::string& queue, double key, std::time_t enter) {
    const int id = AddClient(queue, key);
    Exec("update client_pool set c_time_enter=? where c_id=?", {CDbTime(enter), id});
    return id;
  }
  // Only picks: the client is neither called nor moved, so repeated calls see the same queue. The
  // counter is looked up again each time.
  int Choose(const char* counter) {
    std::unique_ptr<CStaffer> s;
    std::unique_ptr<CCounter> c;
    core_.config().GetWndMsg(counter, s, c);
    return core_.next_client().ChooseNextClient(s.get(), c.get());
  }
  // AddQueue must create the row first, as the update would otherwise match nothing. A max of 0
  // sets no limit: queue Y below still wins with ten clients.
  void Queue(const std::string& id, int priority, int max, int min, int seconds,
             const std::string& area = "") {
    AddQueue(id);
    Exec(
        "update category_msg set queue_priority=?, queue_max_client=?, queue_min_client=?, "
        "queue_second_doing=?, queue_area=? where queue_id=?",
        {priority, max, min, seconds, area, id});
  }
  // Builds up expected work of count times seconds: Doing("B", 2, 300) gives B 600 s.
  void Doing(const std::string& queue, int count, int seconds) {
    for (int i = 0; i < count; ++i) {
      const int id = AddClient(queue, 1000 + i);
      Exec("update client_pool set c_time_doing=? where c_id=?", {seconds, id});
    }
  }
  // The client must exist, because the loaded pointer is dereferenced unchecked.
  std::string Queue(int client) { return core_.clients().Load(client)->queue_id; }
};

TEST_P(CallRouteTest, PriorityIsAbsoluteThenArrival) {
  const std::time_t t = std::time(nullptr);
  AddQueue("A");
  AddQueue("B");
  AddQueue("C");
  Counter("W1", Attach({{"A", 1}, {"B", 2}}), "1");
  Enter("A", 500, t - 600);
  const int b = Enter("B", 2000, t);
  EXPECT_EQ(Choose("W1"), b);  // B's priority beats A's earlier client

  // A's client from ten minutes ago is still waiting, so it competes here with C's from fifteen
  // minutes ago.
  Counter("W2", Attach({{"A", 1}, {"C", 1}}), "2");
  const int c = Enter("C", 1, t - 900);  // earlier arrival wins between equal priorities,
  EXPECT_EQ(Choose("W2"), c);            // whatever the keys
}

TEST_P(CallRouteTest, LockedAndReservedClients) {
  AddQueue("A");
  Counter("W5", Attach({{"A", 1}}), "5");
  Counter("W6", Attach({{"A", 1}}), "6");
  const int locked = AddClient("A", 1000);
  const int reserved = AddClient("A", 1001);
  const int plain = AddClient("A", 1002);
  Exec("update client_pool set c_time_lock=? where c_id=?",
       {CDbTime(std::time(nullptr) + 600), locked});
  // The reservation names the staffer's id, 5, and not the counter's, W5.
  Exec("update client_pool set c_queue_next='5' where c_id=?", {reserved});
  EXPECT_EQ(Choose("W5"), reserved);
  // For staffer 6 the locked client and the one reserved for staffer 5 are both passed over,
  // though they stand ahead.
  EXPECT_EQ(Choose("W6"), plain);
  EXPECT_EQ(core_.next_client().GetFirstWaiting("A"),
            plain);  // reservations are never taken by queue
  // Locked and reserved clients cannot be picked by queue, yet they still count as waiting.
  EXPECT_EQ(core_.order().GetWaitingCount("A"), 3);
  // W9 has no row, so nobody can be chosen for it.
  EXPECT_EQ(Choose("W9"), -1);
}

TEST_P(CallRouteTest, RouteChoice) {
  // Equal priorities, minimums 0: B holds 600 s of work, C is empty (300 s service: weighs 3).
  Queue("A", 0, 0, 0, 100);
  Queue("B", 0, 0, 0, 300);
  Queue("C", 0, 0, 0, 300);
  Doing("B", 2, 300);
  EXPECT_EQ(core_.routing().NextQueueOnRoute(nullptr, "A;B;C", "A;", ""), "C");
  // An empty answer means the route is used up; completing a visit turns it into "@Done".
  EXPECT_EQ(core_.routing().NextQueueOnRoute(nullptr, "A;B;C;", "A;B;C;", ""), "");
  EXPECT_EQ(core_.routing().NextQueueOnRoute(nullptr, "B;B;C", "B;", ""),
            "C");                                                            // both B's are gone
  EXPECT_EQ(core_.routing().NextQueueOnRoute(nullptr, "X;;Y", "", ""), "");  // unknown queues

  // A queue below its minimum wins whatever the loads.
  Exec("update category_msg set queue_min_client=5 where queue_id='B'");
  // B has two clients against a minimum of 5, which outweighs its 600 s of work.
  EXPECT_EQ(core_.routing().NextQueueOnRoute(nullptr, "A;B;C", "A;", ""), "B");
  // Priority first, even when full.
  Exec(
      "update category_msg set queue_min_client=0, queue_priority=2, queue_max_client=2 where "
      "queue_id='B'");
  // Two clients against a maximum of 2 make B full, but priority 2 against 0 is compared before
  // fullness.
  EXPECT_EQ(core_.routing().NextQueueOnRoute(nullptr, "A;B;C", "A;", ""), "B");
}

// Y carries 10 x 300 = 3000 s and Z nothing, so Y can win only through its area. Without an area
// the load decides for Z, and once Y is full its area no longer helps.
TEST_P(CallRouteTest, AreaThenFullness) {
  Queue("Y", 0, 0, 0, 300, "N");
  Queue("Z", 0, 0, 0, 300, "S");
  Doing("Y", 10, 300);
  EXPECT_EQ(core_.routing().NextQueueOnRoute(nullptr, "Y;Z", "", "N"), "Y");
  EXPECT_EQ(core_.routing().NextQueueOnRoute(nullptr, "Y;Z", "", ""), "Z");
  Exec("update category_msg set queue_max_client=10 where queue_id='Y'");
  EXPECT_EQ(core_.routing().NextQueueOnRoute(nullptr, "Y;Z", "", "N"), "Z");
}

TEST_P(CallRouteTest, CompletionFollowsTheRouteAndSameKind) {
  Queue("A", 0, 0, 0, 100);
  Queue("B", 0, 0, 0, 100);
  Queue("D", 0, 0, 0, 100);
  Exec("update category_msg set queue_same_kind='D' where queue_id='A'");
  const int id = AddClient("A", 1000);
  // D stands between A and B, so a same-kind queue that was not skipped would show up as the next
  // stop.
  Exec("update client_pool set c_queues_will_pass='A;D;B', c_state=256 where c_id=?", {id});
  // A finished visit of the client itself completes it at the queue it is in.
  EXPECT_TRUE(core_.FinishVisit(id, nullptr));
  std::unique_ptr<CQClient> c = core_.clients().Load(id);
  EXPECT_EQ(c->queue_id, "B");  // D counts as passed with A
  EXPECT_EQ(c->passed, "A;D;");
  // Finishing at B leaves no queue of the route unvisited, so the client goes to "@Done".
  EXPECT_TRUE(core_.FinishVisit(id, nullptr));
  EXPECT_EQ(Queue(id), "@Done");
}

TEST_P(CallRouteTest, TransfersAndRefusals) {
  AddQueue("A");
  AddQueue("B");
  const std::time_t t = std::time(nullptr) - 500;
  Enter("A", 1000, t);
  const int second = Enter("A", 1001, t);
  const qms::Result<int> moved = core_.Transfer(second, "A", 0, nullptr, "");
  ASSERT_TRUE(moved) << moved.reason();
  ASSERT_EQ(moved.value(), second);
  EXPECT_EQ(core_.order().GetClientIndex(second), 0);      // to the front of its own queue
  EXPECT_EQ(core_.clients().Load(second)->time_enter, t);  // keeping its enter time
  // A refused transfer must leave the client where it was, which the next line checks.
  EXPECT_FALSE(core_.Transfer(second, "nope", 0, nullptr, ""));
  EXPECT_EQ(Queue(second), "A");
  EXPECT_FALSE(core_.Transfer(99999, "B", 0, nullptr, ""));
  // Without an "@Done" row a visit cannot finish: the client stays.
  Exec("delete from category_msg where queue_id='@Done'");
  EXPECT_FALSE(core_.Transfer(second, "@Done", 0, nullptr, ""));
  EXPECT_EQ(Queue(second), "A");
}

TEST_P(CallRouteTest, RefillDrawsFromFeedersInTurn) {
  // A member logging in at a counter of Q lets Q draw from its feeders.
  Counter("W1", Attach({{"Q", 1}}), "1");
  const CounterLogins::Login login{
      .staffer_id = "1", .password = "", .counter_id = "W1", .chat_port = ""};
  for (int min : {4, 2}) {
    Exec("delete from category_msg where queue_id<>'@Done'");
    Exec("delete from client_pool");
    Queue("Q", 0, 0, min, 100);
    Queue("S1", 0, 0, 0, 100);
    Queue("S2", 0, 0, 0, 100);
    Exec("update category_msg set queue_attach_queues=? where queue_id='Q'",
         {Attach({{"S1", 1}, {"S2", 1}})});
    AddClient("Q", 1000);
    for (int i = 0; i < 5; ++i) AddClient("S1", 1000 + i);
    AddClient("S2", 1000);
    EXPECT_TRUE(core_.StafferLogin(login, nullptr));
    // Each round takes one client from every feeder able to give, and the minimum is tested only
    // between rounds. Q starts with 1 and has 3 after the first round. With a minimum of 4, a
    // second round adds one more from S1, S2 being empty; with a minimum of 2 it stops at 3, one
    // above the minimum.
    EXPECT_EQ(core_.order().GetWaitingCount("Q"), min == 4 ? 4 : 3) << min;
    EXPECT_EQ(core_.order().GetWaitingCount("S2"), 0);
  }
}

TEST_P(CallRouteTest, LocksAndTips) {
  AddQueue("A");
  const int id = AddClient("A", 1000);
  // These values are accepted and return the id, but set no lock.
  for (int noop : {0, 1, -5}) {
    EXPECT_EQ(core_.SetTimeLock(id, noop).value(), id);
    EXPECT_FALSE(core_.clients().Load(id)->IsLocked()) << noop;
  }
  EXPECT_EQ(core_.SetTimeLock(id, 600).value(), id);
  EXPECT_TRUE(core_.clients().Load(id)->IsLocked());
  EXPECT_EQ(core_.next_client().GetFirstWaiting("A"), -1);
  EXPECT_EQ(core_.SetTimeLock(id, -1).value(), id);
  EXPECT_FALSE(core_.clients().Load(id)->IsLocked());
  EXPECT_EQ(core_.SetTimeLock(id + 1000, 600).reason(), CDataFace::kNoSuchClient);

  // An expired lock and a due tip are handled by one timer pass.
  Exec("update client_pool set c_time_lock=? where c_id=?", {CDbTime(std::time(nullptr) - 5), id});
  CDataFace::Tip tip;
  tip.text = "请回来";
  tip.delay_s = 300;
  EXPECT_TRUE(core_.SetTip(id, tip));
  EXPECT_EQ(core_.clients().Load(id)->tip_content, "请回来");
  // Moves the due time into the past, so the timer pass finds the tip due without waiting 300 s.
  Exec("update client_pool set c_tip_time=? where c_id=?", {CDbTime(std::time(nullptr) - 1), id});
  core_.TimerCycle();
  CADORecordset rs(&core_.db());
  ASSERT_TRUE(
      rs.Open("select * from client_pool where c_tip_time is not null or c_time_lock is "
              "not null"));
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_EQ(core_.clients().Load(id)->tip_content, "请回来");  // the text stays with the client

  tip.text = "显示";
  tip.index = 3;
  EXPECT_TRUE(core_.SetTip(id, tip));
  EXPECT_EQ(core_.clients().Load(id)->tip_index, 3);
  // An empty tip clears the stored text.
  EXPECT_TRUE(core_.SetTip(id, {}));
  EXPECT_EQ(core_.clients().Load(id)->tip_content, "");
}

QMS_CORE_TEST_ON_BOTH_ENGINES(CallRouteTest);

}  // namespace
