// The display a counter's keypad is answered with: its own counter's unfinished clients and the
// client its member serves, whatever the rest of the hall holds.
#include <memory>
#include <string>

#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;
using qms::testing::TestPeer;

class KeypadNoticeTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    for (const char* q : {"A", "B", "C", "D", "E"}) AddQueue(q);
    // W2's member is served first, so that the pool's first served row is not W1's.
    AddCounter("W2", AttachXml({{"C", 1}}), "1002");
    AddClient("C", 500, "", "1002");
    for (int key : {501, 502, 503, 504}) AddClient("C", key);
    // W1 calls from A and B, and its member also from E; A is attached to both.
    AddCounter("W1", AttachXml({{"A", 1}, {"B", 1}}), "1001");
    Exec("update staffer_msg set work_attach_queues=? where work_id='1001'",
         {AttachXml({{"E", 1}, {"A", 2}})});
    AddClient("A", 999, "", "1001");
    AddClient("A", 1000);
    AddClient("B", 1000);
    AddClient("E", 1000);
    Exec("update client_pool set c_queue_id='@Done' where c_number='E1000'");
    AddClient("E", 1001);
    // Nobody at W3.
    AddCounter("W3", AttachXml({{"D", 1}}));
    AddClient("D", 7);
  }
};

TEST_P(KeypadNoticeTest, CountsTheCountersQueuesAndShowsItsMembersClient) {
  struct Case {
    const char* keypad;
    const char* notice;
  } const cases[] = {
      // A 2 (one of them served), B 1, E 1 (one finished): 4 of the hall's 10 unfinished.
      {"W1", "/MSG PhyMsg/CA W1/Str  4A999/Beep 0/WaitCount 4"},
      {"W2", "/MSG PhyMsg/CA W2/Str  5C500/Beep 0/WaitCount 5"},
      // One waiting beeps; nobody logged in shows no number.
      {"W3", "/MSG PhyMsg/CA W3/Str  1    /Beep 1/WaitCount 1"},
      {"W9", "/MSG PhyMsg/CA W9/Str       /Beep 0/WaitCount 0"},
  };
  for (const Case& c : cases) {
    outbox_.sent.clear();
    core_.SendPhyMsg(c.keypad, std::make_shared<TestPeer>());
    ASSERT_EQ(outbox_.sent.size(), 1u) << c.keypad;
    EXPECT_EQ(outbox_.sent[0].to, "peer");
    EXPECT_EQ(outbox_.sent[0].text, c.notice);
  }
}

QMS_CORE_TEST_ON_BOTH_ENGINES(KeypadNoticeTest);

}  // namespace
