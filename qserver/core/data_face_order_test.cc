/*
 * Checks that a client's numeric key alone decides the place in a queue. GetFloat proposes a key
 * for a wanted index, a client stored with that key must be found at that index by GetClientIndex,
 * and the waiting list and the counts are read from the same client_pool rows. The OrderTest cases
 * need a database and run on both engines; the last test exercises CQClient in memory only.
 * Loading, inserting and visit history are covered too, since the ordering depends on rows
 * surviving a round trip.
 */
#include <limits>

#include "common/db/ado_recordset.h"
#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;

using OrderTest = CoreTest;

// An empty queue gives 1000 for any index tried. Otherwise index 0 gives half the first key (1000
// / 2 = 500), an inner index the midpoint of its neighbours (1000 and 1001 give 1000.5), and -1 or
// an index past the end the last key plus one (1002 + 1 = 1003).
TEST_P(OrderTest, KeysForEveryPlaceOfAQueue) {
  for (int index : {-1, 0, 1, 5}) EXPECT_FLOAT_EQ(core_.order().GetFloat("A", index), 1000.0f);
  AddClient("A", 1000);
  AddClient("A", 1001);
  AddClient("A", 1002);
  // The key 10 in another queue must not count: if it did, index 0 of A would give 5 and not 500.
  AddClient("B", 10);
  struct Case {
    int index;
    float key;
  } const cases[] = {{-1, 1003.0f},
                     {0, 500.0f},
                     {1, 1000.5f},
                     {2, 1001.5f},
                     {3, 1003.0f},
                     {7, 1003.0f},
                     {std::numeric_limits<int>::max(), 1003.0f}};
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(core_.order().GetFloat("A", c.index), c.key) << c.index;
  // An empty queue id or an index below -1 names no place and gives 0.
  EXPECT_FLOAT_EQ(core_.order().GetFloat("", 0), 0.0f);
  EXPECT_FLOAT_EQ(core_.order().GetFloat("A", -2), 0.0f);
}

// The clients are added out of key order, so an index taken from the order of insertion would fail
// here. B's key 1 is smaller than all of A's and still shifts nobody; an unknown id gives -1.
TEST_P(OrderTest, IndexCountsSmallerKeysOfTheSameQueue) {
  const int first = AddClient("A", 1000);
  const int third = AddClient("A", 1002);
  AddClient("A", 1001);
  AddClient("B", 1);
  EXPECT_EQ(core_.order().GetClientIndex(first), 0);
  EXPECT_EQ(core_.order().GetClientIndex(third), 2);
  EXPECT_EQ(core_.order().GetClientIndex(99999), -1);
}

TEST_P(OrderTest, LoadsByIdCardAndHardwareNumber) {
  const int quoted = AddClient("A", 1000, "C'1");
  const int plain = AddClient("A", 1001, "C1");
  Exec("update client_pool set c_hard_no='H7' where c_id=?", {plain});
  ASSERT_NE(core_.clients().LoadByCard("C'1"), nullptr);
  EXPECT_EQ(core_.clients().LoadByCard("C'1")->id, quoted);
  // The card is compared as plain data, quotes included; spliced into the statement, this text
  // would match other rows.
  EXPECT_EQ(core_.clients().LoadByCard("C' or '1'='1"), nullptr);
  EXPECT_EQ(core_.clients().LoadByHardNo("H7")->id, plain);
  std::unique_ptr<CQClient> c = core_.clients().Load(quoted);
  ASSERT_NE(c, nullptr);
  // Load leaves the position at -1; GetWaitingClients is what numbers the clients it returns.
  EXPECT_EQ(c->position, -1);
  EXPECT_FALSE(CQClient::IsSet(c->time_lock));  // null lock time
  EXPECT_EQ(c->tip_index, 0);                   // null tip index
  EXPECT_FALSE(c->IsLocked());
  EXPECT_FLOAT_EQ(c->key, 1000.0f);
}

// Positions are numbered over the returned list: with 1001 being served, the client with key 1002
// gets position 1, not 2.
TEST_P(OrderTest, WaitingListSkipsServedClientsAndKeepsOrder) {
  AddClient("A", 1002);
  AddClient("A", 1000);
  AddClient("A", 1001, "", "1001");  // being served
  std::vector<std::unique_ptr<CQClient>> list;
  ASSERT_TRUE(core_.order().GetWaitingClients("A", list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_FLOAT_EQ(list[0]->key, 1000.0f);
  EXPECT_EQ(list[0]->position, 0);
  EXPECT_EQ(list[1]->position, 1);
}

TEST_P(OrderTest, InsertStoresTheColumnsAndHistoryLoads) {
  auto c = std::make_unique<CQClient>();
  c->queue_id = "A";
  c->card = "C1";
  c->number = "A'9";
  c->name = "王五";
  c->state = CQClient::kPriority;
  c->time_lock = std::time(nullptr) + 600;
  c->tip_content = "请去B";
  c->tip_index = 4;
  // 1500.25 has an exact binary form, so storing it loses nothing.
  c->key = 1500.25f;
  c->AddPassed("A");
  std::unique_ptr<CQClient> stored = core_.clients().Insert(*c, 0);
  ASSERT_NE(stored, nullptr);
  const int id = stored->id;
  std::unique_ptr<CQClient> back = core_.clients().Load(id);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->number, "A'9");
  EXPECT_EQ(back->name, "王五");
  EXPECT_TRUE(back->IsPriority());
  EXPECT_TRUE(back->IsLocked());
  EXPECT_EQ(back->tip_index, 4);
  EXPECT_FLOAT_EQ(back->key, 1500.25f);
  EXPECT_EQ(back->passed, "A;");

  // The no-time marker is stored as null, so "is not null" keeps meaning "set".
  c->time_lock = CQClient::NoTime();
  c->card = "C2";
  ASSERT_NE(core_.clients().Insert(*c, 0), nullptr);
  CADORecordset rs(&core_.db());
  ASSERT_TRUE(rs.Open("select * from client_pool where c_card='C2' and c_time_lock is not null"));
  EXPECT_TRUE(rs.IsEOF());

  // The later visit to B is inserted first, so the history must be sorted by time of entry to
  // begin with A. B's null leave time has to load as not set.
  const std::time_t t0 = std::time(nullptr) - 100;
  Exec(
      "insert into node_msg (node_queue_id, node_client_id, node_time_enter, node_time_leave, "
      "node_wnd_id) values ('B',?,?,null,'W2'), ('A',?,?,?,'W1')",
      {id, CDbTime(t0 + 50), id, CDbTime(t0), CDbTime(t0 + 40)});
  ASSERT_TRUE(qms::stores::NodeStore(&core_.db()).LoadHistory(*back).ok());
  ASSERT_EQ(back->history.size(), 2u);
  EXPECT_EQ(back->history[0].queue_id, "A");
  EXPECT_EQ(back->history[0].leave, t0 + 40);
  EXPECT_FALSE(CQClient::IsSet(back->history[1].leave));
}

TEST_P(OrderTest, CountsOfQueuesAndOfUnfinishedVisits) {
  AddClient("A", 1000);
  AddClient("A", 1001, "", "1001");  // being served
  AddClient("B", 1000);
  AddClient("@Done", 1000);
  const int second = AddClient("@Done", 1002);
  const int third = AddClient("@Done", 1001.5);
  AddClient("", 1000);  // moving between queues
  // A null queue is not the same as an empty one: this row appears in no count, while the client
  // with queue "" counts as unfinished. That makes 4 unfinished: two in A, one in B and one
  // moving.
  const int lost = AddClient("A", 1002);
  Exec("update client_pool set c_queue_id=null where c_id=?", {lost});
  // The client being served is included here, unlike in the waiting list.
  EXPECT_EQ(core_.order().CountInQueue("A"), 2);
  EXPECT_EQ(core_.order().CountInQueue("B"), 1);
  EXPECT_EQ(core_.order().CountInQueue("C"), 0);
  EXPECT_EQ(core_.order().CountInQueue("@Done"), 3);
  EXPECT_EQ(core_.order().CountUnfinished(), 4);
  std::map<std::string, int, std::less<>> counts;
  ASSERT_TRUE(core_.order().CountEveryQueue(counts));
  EXPECT_EQ(counts,
            (std::map<std::string, int, std::less<>>{{"", 1}, {"A", 2}, {"B", 1}, {"@Done", 3}}));
  // Positions in "@Done" are counted from its end.
  EXPECT_EQ(core_.order().GetClientIndex(third), 1);
  // The keys are 1000, 1001.5 and 1002, so two are smaller than this client's, although it was
  // added before the one with 1001.5.
  EXPECT_EQ(core_.order().GetClientIndex(second), 2);
  // A client without a key gets index 0 and shifts nobody, yet still counts as a member of the
  // queue.
  const int unkeyed = AddClient("@Done", 1003);
  Exec("update client_pool set c_float=null where c_id=?", {unkeyed});
  EXPECT_EQ(core_.order().GetClientIndex(second), 2);
  EXPECT_EQ(core_.order().GetClientIndex(unkeyed), 0);
  EXPECT_EQ(core_.order().CountInQueue("@Done"), 4);
}

// Clients put at one place again and again: each new one lands exactly there, and the order of
// everybody stays as it was, however small the gap between two neighbours has become.
TEST_P(OrderTest, ManyInsertionsAtOnePlaceKeepTheOrder) {
  // The insertion counts exceed what halving alone can deliver. Doubles near 1000 are 2^-43 apart,
  // so a gap of 1 is used up after about 43 halvings, and 1000 halved 1200 times falls below the
  // smallest double to zero. Passing therefore needs stored keys to be spread out again on the
  // way.
  struct Case {
    const char* queue;
    int index;
    int insertions;
  } const cases[] = {
      {"A", 1, 200},   // between the first two: the gap halves each time
      {"B", 2, 200},   // deeper inside the queue
      {"C", 0, 1200},  // at the head: the first key halves each time towards zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queue);
    // Three clients to begin with; the inserted ones all go to the same index.
    std::vector<int> order = {AddClient(c.queue, 1000), AddClient(c.queue, 1001),
                              AddClient(c.queue, 1002)};
    for (int n = 0; n < c.insertions; ++n) {
      // The key stays a double up to the insert; as a float, with steps of 2^-14 near 1000, the
      // gap would close after about 14 halvings.
      const double key = core_.order().GetFloat(c.queue, c.index);
      // The vector mirrors the expected queue by id, not by key, so it stays valid when stored
      // keys change. Each newcomer pushes the previous one back a place.
      order.insert(order.begin() + c.index, AddClient(c.queue, key));
    }
    // Starting from minus infinity lets the first client have any finite key; after that, equal
    // keys fail as well as reversed ones.
    double previous = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < order.size(); ++i) {
      std::unique_ptr<CQClient> client = core_.clients().Load(order[i]);
      ASSERT_NE(client, nullptr);
      ASSERT_GT(client->key, previous) << "place " << i << " of " << order.size();
      ASSERT_EQ(core_.order().GetClientIndex(order[i]), static_cast<int>(i));
      previous = client->key;
    }
  }
}

QMS_CORE_TEST_ON_BOTH_ENGINES(OrderTest);

// Each passed queue is stored once with a closing semicolon, and repeated or empty ids are
// ignored. A lock holds only while its time lies ahead, so an expired one reads as unlocked even
// before the timer pass clears it.
TEST(QClient, AddPassedAndLock) {
  CQClient c;
  c.AddPassed("A");
  c.AddPassed("B");
  EXPECT_EQ(c.passed, "A;B;");
  c.AddPassed("A");
  c.AddPassed("");
  EXPECT_EQ(c.passed, "A;B;");
  c.time_lock = std::time(nullptr) + 600;
  EXPECT_TRUE(c.IsLocked());
  c.time_lock = std::time(nullptr) - 1;
  EXPECT_FALSE(c.IsLocked());
  c.time_lock = CQClient::NoTime();
  EXPECT_FALSE(c.IsLocked());
}

}  // namespace
