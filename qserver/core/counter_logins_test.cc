// Logins at counters and consoles, logoffs and pauses, through the core's operations.
#include <memory>
#include <stdexcept>
#include <string>

#include "common/db/password.h"
#include "qserver/core/core_test_fixture.h"

namespace {

using qms::testing::CoreTest;
using qms::testing::TestPeer;

class CounterLoginsTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    AddQueue("A");
    AddCounter("W1", AttachXml({{"A", 1}}));
    AddStaffer("1001", qms::db::HashPassword("mima"));
  }
  static CounterLogins::Login At(const std::string& counter, const std::string& staffer,
                                 const std::string& password) {
    return {.staffer_id = staffer, .password = password, .counter_id = counter, .chat_port = "9"};
  }
};

// A login is refused for what it names wrongly, with the refusal's code to the sender, and
// changes nothing; an accepted one is stored, told to everyone, and held by the terminal.
TEST_P(CounterLoginsTest, LoginIsStoredOnlyWhenCounterAccountAndPasswordMatch) {
  struct Case {
    const char* what;
    CounterLogins::Login login;
    bool accepted;
    const char* reply;
  };
  const Case cases[] = {
      {"no such counter", At("W9", "1001", "mima"), false, ">7004</err>"},
      {"no such account", At("W1", "9999", "mima"), false, ">7003</err>"},
      {"wrong password", At("W1", "1001", "amim"), false, ">7007</err>"},
      {"right", At("W1", "1001", "mima"), true, ">0</err>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    outbox_.sent.clear();
    const auto peer = std::make_shared<TestPeer>();
    EXPECT_EQ(core_.StafferLogin(c.login, peer), c.accepted);
    EXPECT_TRUE(outbox_.Sent("peer", c.reply));
    EXPECT_TRUE(outbox_.Sent("player", c.reply));
    EXPECT_TRUE(outbox_.Sent("console", c.reply));
    EXPECT_EQ(CounterStaffer("W1"), c.accepted ? "1001" : "");
    EXPECT_EQ(peer->login_text.find("/Staffer 1001") != std::string::npos, c.accepted)
        << peer->login_text;
    // The queue list answers an accepted login only.
    EXPECT_EQ(outbox_.Sent("peer", "content=\"category_msg\""), c.accepted);
  }
}

TEST_P(CounterLoginsTest, LogoffCompletesTheServedVisitAndFreesTheCounter) {
  const auto peer = std::make_shared<TestPeer>();
  ASSERT_TRUE(core_.StafferLogin(At("W1", "1001", "mima"), peer));
  const int served = AddClient("A", 1000, "", "1001");
  EXPECT_TRUE(core_.StafferLogoff("W1", peer));
  EXPECT_EQ(CounterStaffer("W1"), "");
  EXPECT_EQ(core_.clients().Load(served)->queue_id, "@Done");
  EXPECT_EQ(peer->login_text, "");
  EXPECT_TRUE(outbox_.Sent("console", "staffer_id=\"1001\""));
  // Nobody is logged in there any more.
  EXPECT_FALSE(core_.StafferLogoff("W1", peer));
}

// A logoff whose step throws says so in the log with its own line and the exception's text
// (outside a command the terminal's login is cleared at once, inside the guarded step).
TEST_P(CounterLoginsTest, FailedLogoffLogsItsOwnLine) {
  class RefusingPeer : public TestPeer {
   public:
    void SetLoginText(std::string text) override {
      if (text.empty()) throw std::runtime_error("终端已断开");
      TestPeer::SetLoginText(std::move(text));
    }
  };
  const auto peer = std::make_shared<RefusingPeer>();
  ASSERT_TRUE(core_.StafferLogin(At("W1", "1001", "mima"), peer));
  EXPECT_NO_THROW((void)core_.StafferLogoff("W1", peer));
  const std::string log = LogText();
  EXPECT_NE(log.find("[1]=> CDataFace::p_staffer_logoff 发生异常"), std::string::npos) << log;
  EXPECT_NE(log.find("[1]=>   终端已断开"), std::string::npos) << log;
}

TEST_P(CounterLoginsTest, ControllerLoginIsHeldByItsConsole) {
  const auto console = std::make_shared<TestPeer>();
  core_.ControllerLogin("boss", "7", console);
  EXPECT_NE(console->login_text.find("/Controller boss"), std::string::npos);
  EXPECT_NE(console->login_text.find("/ChatPort 7"), std::string::npos);
  EXPECT_TRUE(outbox_.Sent("peer", "content=\"category_msg\""));
}

TEST_P(CounterLoginsTest, PauseIsShownOnTheCountersPlayersOnly) {
  EXPECT_FALSE(core_.Pause("W9", "稍候"));
  EXPECT_EQ(outbox_.Count("player"), 0);
  EXPECT_TRUE(core_.Pause("W1", "稍候"));
  EXPECT_EQ(outbox_.Count("player"), 1);
}

QMS_CORE_TEST_ON_BOTH_ENGINES(CounterLoginsTest);

}  // namespace
