// Calls and recalls at a counter, through the core's operations.
#include <memory>
#include <string>

#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;
using qms::testing::TestPeer;

class CallingTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    AddQueue("A");
    AddQueue("B");
    AddCounter("W1", AttachXml({{"A", 1}, {"B", 1}}), "1001");
  }
  std::string ServedBy(int client) { return core_.clients().Load(client)->cur_staffer; }
};

// Which client a call chooses: the one named, else the first of the queue given, else the
// counter's choice; and when none is called, the sender and the consoles are told why.
TEST_P(CallingTest, ChoosesTheNamedClientElseTheQueueGivenElseTheCountersChoice) {
  const int a1 = AddClient("A", 1000);
  const int a2 = AddClient("A", 1001);
  const int b1 = AddClient("B", 900);
  const int others = AddClient("B", 950, "", "2002");
  struct Case {
    const char* what;
    const char* counter;
    const char* queue;
    int named;
    int called;  // -1: none
    const char* reply;
  };
  const Case cases[] = {
      {"named", "W1", "", a2, a2, ">0</err>"},
      {"served by another member", "W1", "", others, -1, nullptr},
      {"first of the queue given", "W1", "A", 0, a1, ">0</err>"},
      {"the counter's choice", "W1", "", 0, b1, ">0</err>"},
      {"nobody is logged in", "W9", "", 0, -1, ">7001</err>"},
      {"no such client named", "W1", "", 99999, -1, ">7005</err>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outbox_.sent.clear();
    const auto peer = std::make_shared<TestPeer>();
    const qms::Result<int> called = core_.Call(c.counter, c.queue, c.named, peer);
    EXPECT_EQ(called ? called.value() : -1, c.called) << called.reason();
    if (c.called > 0) {
      EXPECT_EQ(ServedBy(c.called), "1001");
    }
    if (c.reply != nullptr) {
      EXPECT_TRUE(outbox_.Sent("peer", c.reply));
      EXPECT_TRUE(outbox_.Sent("console", c.reply));
    } else {
      EXPECT_EQ(outbox_.Count("peer"), 0);
    }
  }
  EXPECT_EQ(ServedBy(others), "2002");  // left with its member
}

// A call first completes the visit the member was serving: the client leaves for "@Done".
TEST_P(CallingTest, CallCompletesTheVisitBeingServed) {
  const int first = AddClient("A", 1000);
  const int second = AddClient("A", 1001);
  ASSERT_EQ(core_.Call("W1", "", 0, nullptr).value(), first);
  ASSERT_EQ(core_.Call("W1", "", 0, nullptr).value(), second);
  EXPECT_EQ(core_.clients().Load(first)->queue_id, "@Done");
  EXPECT_EQ(core_.Call("W1", "", 0, nullptr).reason(), "无客户");  // nobody waits
  EXPECT_EQ(core_.clients().Load(second)->queue_id, "@Done");
}

TEST_P(CallingTest, RecallAnnouncesTheClientBeingServedAgain) {
  EXPECT_FALSE(core_.Recall("W9"));  // nobody logged in there
  EXPECT_FALSE(core_.Recall("W1"));  // nobody served
  const int client = AddClient("A", 1000);
  ASSERT_EQ(core_.Call("W1", "", 0, nullptr).value(), client);
  const int players = outbox_.Count("player");
  EXPECT_TRUE(core_.Recall("W1"));
  EXPECT_GT(outbox_.Count("player"), players);  // the call's waiting list and announcement
  EXPECT_EQ(ServedBy(client), "1001");
}

QMS_CORE_TEST_ON_BOTH_ENGINES(CallingTest);

}  // namespace
