// Finished visits and transfers, through the core's operations.
#include <memory>
#include <string>

#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;
using qms::testing::TestPeer;

// Checks where a client's row ends up after a finished visit or a transfer, reading it back from
// the store after each operation. The tests share queues A and B, with member 1001 logged in at W1
// and nobody at W2.
class ClientMovesTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    AddQueue("A");
    AddQueue("B");
    AddCounter("W1", AttachXml({{"A", 1}}), "1001");
    AddCounter("W2", AttachXml({{"A", 1}}));
  }
  // Load's result is used unchecked, so pass only ids whose row exists.
  std::string QueueOf(int client) { return core_.clients().Load(client)->queue_id; }
};

TEST_P(ClientMovesTest, FinishingAtACounterCompletesWhatItsMemberServes) {
  // The last argument fills c_cur_staffer, so this client counts as served by 1001 without a call;
  // the next one has it empty and must stay in A.
  const int mine = AddClient("A", 1000, "", "1001");
  const int waiting = AddClient("A", 1001);
  EXPECT_FALSE(core_.FinishAtCounter("W2", nullptr));  // nobody logged in
  EXPECT_FALSE(core_.FinishAtCounter("W9", nullptr));  // no such counter
  EXPECT_EQ(QueueOf(mine), "A");
  EXPECT_TRUE(core_.FinishAtCounter("W1", nullptr));
  EXPECT_EQ(QueueOf(mine), "@Done");
  EXPECT_EQ(QueueOf(waiting), "A");
}

// A finished visit goes on along the client's route, and the sender is told where it went.
TEST_P(ClientMovesTest, FinishingAVisitTellsTheSenderWhereTheClientWent) {
  const int client = AddClient("A", 1000);
  // Finishing at A marks A as passed, which leaves B as the next stop of "A;B".
  Exec("update client_pool set c_queues_will_pass='A;B' where c_id=?", {client});
  const auto peer = std::make_shared<TestPeer>();
  EXPECT_TRUE(core_.FinishVisit(client, peer));
  EXPECT_EQ(QueueOf(client), "B");
  EXPECT_TRUE(outbox_.Sent("peer", "Transfer to B"));
  EXPECT_FALSE(core_.FinishVisit(client + 1000, peer));
}

TEST_P(ClientMovesTest, TransferMovesToTheQueueOrRefuses) {
  const int client = AddClient("A", 1000);
  struct Case {
    const char* what;
    int client;
    const char* queue;
    const char* refusal;  // null: moved
    const char* now_in;
  };
  // The cases share one client and build on each other: both refusals leave it in A, then it goes
  // to B, then from B to "@Done". Reordering them breaks now_in.
  const Case cases[] = {
      {"no such queue", client, "nope", "找不到对应队列", "A"},
      {"no such client", client + 1000, "B", "找不到客户", "A"},
      {"to another queue", client, "B", nullptr, "B"},
      {"to the end of the visit", client, "@Done", nullptr, "@Done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const qms::Result<int> moved = core_.Transfer(c.client, c.queue, -1, nullptr, "");
    if (c.refusal == nullptr) {
      ASSERT_TRUE(moved) << moved.reason();
      EXPECT_EQ(moved.value(), client);
    } else {
      EXPECT_FALSE(moved);
      EXPECT_EQ(moved.reason(), c.refusal);
    }
    // Checked after refusals too, always on the real client, to show that a refused transfer moved
    // nothing.
    EXPECT_EQ(QueueOf(client), c.now_in);
  }
  EXPECT_TRUE(outbox_.Sent("caller", "client_transfer"));
}

QMS_CORE_TEST_ON_BOTH_ENGINES(ClientMovesTest);

}  // namespace
