// Staff and controller logins over the network, logoff, and what players and consoles are told.
#include <gtest/gtest.h>

#include <thread>

#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/xml/dom_xml.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::NextMessage;
using qms::testing::NextOfKind;
using qms::testing::SendCommand;
using qms::testing::TestServer;

// The parts of a "Login" message that the tests compare. The defaults describe a message that
// could not be read: err 0 with neither element present, so err 0 alone does not prove a login and
// the has_ flags settle it.
struct Reply {
  uint32_t err = 0;
  std::string msg;
  bool has_staffer = false;
  bool has_counter = false;
};

// Looks for err, Staffer and Counter directly below the root. Text that does not parse, such as
// the empty string left by a wait without an answer, comes back as the default Reply.
Reply ReadLogin(const std::string& text) {
  DomXml::CXmlDocument doc;
  Reply r;
  if (!doc.LoadXml(text)) return r;
  DomXml::CXmlNode root = doc.GetRoot();
  r.err = static_cast<uint32_t>(root.GetChild("err").GetTextInt(0));
  r.msg = root.GetChild("err").GetAttr("msg");
  // Presence is enough here: a refused login carries neither element, an accepted one carries
  // both.
  r.has_staffer = !root.GetChild("Staffer").IsNull();
  r.has_counter = !root.GetChild("Counter").IsNull();
  return r;
}

class ServerLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The rows go in before the process starts, because the tests log in with these accounts and
    // counters at once.
    server_.Seed();
    ASSERT_TRUE(server_.Start());
  }

  // Sends the login and waits for its answer on the same connection. It uses EXPECT because
  // gtest's ASSERT macros work only in functions returning void.
  Reply Login(CNetSock& peer, const char* staff, const char* password, const char* counter) {
    EXPECT_TRUE(SendCommand(peer, "staffer_login", staff, password, counter, "5000"));
    // Messages of other kinds are skipped, which matters because the queues (category_msg) arrive
    // ahead of the login reply.
    return ReadLogin(NextOfKind(peer, "Login"));
  }

  // Reads the counter's row straight from the database instead of asking the server. A failed
  // query or an absent row gives the same empty string as a counter without a worker.
  std::string CurrentWorker(const char* counter) {
    CADORecordset rs(&server_.db());
    std::string who;
    if (rs.Open("select window_cur_work from counter_msg where window_id=?",
                {std::string(counter)})) {
      rs.GetFieldValue("window_cur_work", who);
    }
    return who;
  }

  // The worker once the server has stored it (a broadcast may come before the row is written).
  std::string WorkerBecomes(const char* counter, const std::string& expected) {
    // Polls every 20 ms for up to 10 s. The steady clock keeps the limit right even if the system
    // time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string who = CurrentWorker(counter);
    while (who != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      who = CurrentWorker(counter);
    }
    // On timeout this is the last value read, so the caller's EXPECT_EQ shows what the row really
    // held.
    return who;
  }

  TestServer server_;
};

// The five attempts share one connection, so a refusal must leave it usable for the next. The W9
// row carries the right password, so the counter is what fails there; it is also the row that
// sends "Secret", which gives the log check at the end something to find.
TEST_F(ServerLogin, ErrorsOfTheLogin) {
  auto caller = server_.Connect("port_viropr");
  ASSERT_NE(caller, nullptr);
  struct Case {
    const char* staff;
    const char* password;
    const char* counter;
    uint32_t err;
    const char* msg;
  } const cases[] = {
      {"9999", "x", "W1", 7003, "没有此账号 9999"},
      {"1001", "Secret", "W9", 7004, "找不到对应窗口 (窗口号码：W9)"},
      {"1001", "wrong", "W1", 7007, "密码错误"},
      {"1001", "", "W1", 7007, "密码错误"},
      {"1004", "other", "W1", 7007, "密码错误"},
  };
  for (const Case& c : cases) {
    const Reply r = Login(*caller, c.staff, c.password, c.counter);
    EXPECT_EQ(r.err, c.err) << c.staff;
    EXPECT_EQ(r.msg, c.msg);
    EXPECT_FALSE(r.has_staffer);
    EXPECT_FALSE(r.has_counter);
  }
  // Checked once after the loop: none of the refusals may have put a worker on W1.
  EXPECT_EQ(CurrentWorker("W1"), "");
  // A password never reaches the log.
  EXPECT_EQ(server_.LogText().find("Secret"), std::string::npos);
}

TEST_F(ServerLogin, PasswordsAndTheDeviceWord) {
  struct Case {
    const char* staff;
    const char* password;
    uint32_t err;
  } const cases[] = {
      {"1001", "SECRET", 0},    // a hash compares without regard to case
      {"1002", "anything", 0},  // no stored password
      {"1003", "anything", 0},  // the device word as password lets any password in
      {"1004", "pLAIN", 0},     // an older plain password, case ignored
  };
  for (const Case& c : cases) {
    auto caller = server_.Connect("port_viropr");
    ASSERT_NE(caller, nullptr);
    const Reply r = Login(*caller, c.staff, c.password, "W1");
    EXPECT_EQ(r.err, c.err) << c.staff;
    EXPECT_TRUE(r.has_staffer && r.has_counter) << c.staff;
    EXPECT_EQ(CurrentWorker("W1"), c.staff);
    ASSERT_TRUE(SendCommand(*caller, "Staffer_logoff", "", "", "W1"));
    // The logoff clears the counter; wait for it through a later reply on the same connection
    // (the queue list, which a terminal logged off may still read).
    ASSERT_TRUE(SendCommand(*caller, "Get_Category_msg"));
    ASSERT_NE(NextOfKind(*caller, "category_msg"), "");
    EXPECT_EQ(CurrentWorker("W1"), "");
  }
}

// The slash text has no field for a password. Account 1001 has a stored one and is refused with
// 7007, while 1002 (none stored) and 1003 (the device word) get in.
TEST_F(ServerLogin, DeviceLoginOverSlashText) {
  auto outside = server_.Connect("port_3pary");
  ASSERT_NE(outside, nullptr);
  struct Case {
    const char* user;
    uint32_t err;
  } const cases[] = {{"1001", 7007}, {"1002", 0}, {"1003", 0}};
  for (const Case& c : cases) {
    ASSERT_TRUE(outside->Send(std::string("/Cmd Login/CA W2/UserId ") + c.user));
    // The command is slash text but the answer is the same XML "Login" message, so ReadLogin
    // serves here too.
    EXPECT_EQ(ReadLogin(NextOfKind(*outside, "Login")).err, c.err) << c.user;
    // A PhyMsg follows the answer in all three rows, the refused one included. It must be read
    // here or it would be taken for a later message; rfind(prefix, 0) == 0 is a "starts with"
    // test.
    const std::string phy = NextMessage(*outside);
    EXPECT_EQ(phy.rfind("/MSG PhyMsg/CA W2/Str ", 0), 0u) << phy;
    ASSERT_TRUE(outside->Send("/Cmd LogOff/CA W2"));
    // This prefix stops at "Str" without the blank, so it also matches when no text follows.
    EXPECT_EQ(NextMessage(*outside).rfind("/MSG PhyMsg/CA W2/Str", 0), 0u);
  }
  // Names are exact: a lower-case command does nothing.
  ASSERT_TRUE(outside->Send("/Cmd login/CA W2/UserId 1002"));
  // An empty result means that nothing came within 700 ms.
  EXPECT_EQ(NextMessage(*outside, std::chrono::milliseconds(700)), "");
}

TEST_F(ServerLogin, SecondTerminalOnACounterGetsTheFirstOnesAddress) {
  auto first = server_.Connect("port_viropr");
  auto second = server_.Connect("port_viropr");
  ASSERT_TRUE(first && second);
  ASSERT_EQ(Login(*first, "1001", "Secret", "W1").err, 0u);
  const Reply r = Login(*second, "1002", "", "W1");
  EXPECT_EQ(r.err, 7006u);
  EXPECT_EQ(r.msg, "此柜台已登录了, IP地址：127.0.0.1");
  // The refused login must not have replaced the first worker.
  EXPECT_EQ(CurrentWorker("W1"), "1001");
}

TEST_F(ServerLogin, CapitalisedNameWorksAndConsolesAndPlayersHear) {
  auto console = server_.ConnectConsole();
  auto player = server_.Connect("port_play");
  auto caller = server_.Connect("port_viropr");
  ASSERT_TRUE(console && player && caller);
  // The player is listed once its catch-up ran; a list request on the console orders us after it.
  ASSERT_TRUE(SendCommand(*console, "Get_Counter_list"));
  ASSERT_NE(NextOfKind(*console, "counter_list"), "");
  ASSERT_TRUE(SendCommand(*caller, "STAFFER_LOGIN", "1001", "Secret", "W1", "5000"));
  // The queues come first, then the login reply.
  EXPECT_NE(NextMessage(*caller).find("content=\"category_msg\""), std::string::npos);
  EXPECT_EQ(ReadLogin(NextMessage(*caller)).err, 0u);
  EXPECT_TRUE(ReadLogin(NextOfKind(*console, "Login")).has_staffer);
  EXPECT_TRUE(ReadLogin(NextOfKind(*player, "Login")).has_counter);

  // The terminal goes away: its counter is logged off and everybody is told.
  caller.reset();
  const std::string logout = NextOfKind(*console, "Logout");
  EXPECT_NE(logout.find("staffer_id=\"1001\" counter_id=\"W1\""), std::string::npos) << logout;
  EXPECT_NE(NextOfKind(*player, "Logout"), "");
  EXPECT_EQ(WorkerBecomes("W1", ""), "");
}

// The player connects after both logins, so what it hears is a catch-up and not the broadcasts.
// Reading with NextMessage requires the two logins to be its very first messages, W1 before W2.
TEST_F(ServerLogin, NewPlayerLearnsEveryLoginFirst) {
  auto c1 = server_.Connect("port_viropr");
  auto c2 = server_.Connect("port_viropr");
  ASSERT_EQ(Login(*c1, "1001", "Secret", "W1").err, 0u);
  ASSERT_EQ(Login(*c2, "1002", "", "W2").err, 0u);
  auto player = server_.Connect("port_play");
  ASSERT_NE(player, nullptr);
  const std::string first = NextMessage(*player);
  const std::string second = NextMessage(*player);
  EXPECT_NE(first.find("content=\"Login\""), std::string::npos);
  EXPECT_NE(first.find("<Counter id=\"W1\""), std::string::npos);
  EXPECT_NE(second.find("<Counter id=\"W2\""), std::string::npos);
}

TEST_F(ServerLogin, ClosingATerminalThatNeverLoggedInLogsNobodyOff) {
  auto console = server_.ConnectConsole();
  auto c1 = server_.Connect("port_viropr");
  ASSERT_EQ(Login(*c1, "1001", "Secret", "W1").err, 0u);
  auto idle = server_.Connect("port_viropr");
  idle.reset();
  ASSERT_TRUE(SendCommand(*console, "Get_Counter_list"));
  ASSERT_NE(NextOfKind(*console, "counter_list"), "");
  EXPECT_EQ(CurrentWorker("W1"), "1001");
}

// The gateway's terminal asks for a hold; once its connection goes the login stays, and only the
// gateway (its secret) may take it up again, for the same staff member at that counter.
TEST_F(ServerLogin, AHeldLoginWaitsForTheGatewayAlone) {
  const std::string secret = server_.GatewaySecret();
  ASSERT_FALSE(secret.empty());
  auto console = server_.ConnectConsole();
  auto held = server_.Connect("port_viropr");
  ASSERT_TRUE(console && held);
  ASSERT_EQ(Login(*held, "1001", "Secret", "W1").err, 0u);
  // A hold without the secret is refused and holds nothing.
  ASSERT_TRUE(SendCommand(*held, "Staffer_hold", "60", "not-the-secret", "W1"));
  EXPECT_NE(NextOfKind(*held, "cmd_failed"), "");
  ASSERT_TRUE(SendCommand(*held, "Staffer_hold", "60", secret, "W1"));
  // A visitor is being served when the terminal goes.
  ASSERT_TRUE(SendCommand(*held, "Add_client", "A", "", "张三"));
  ASSERT_NE(NextOfKind(*held, "client_add"), "");
  ASSERT_TRUE(SendCommand(*held, "Call", "", "", "W1"));
  ASSERT_NE(NextOfKind(*held, "CurClient").find("number=\"A001\""), std::string::npos);

  auto resume = [&](std::string_view port, const char* staff, std::string_view key,
                    const char* counter) {
    auto peer = server_.Connect(port);
    EXPECT_NE(peer, nullptr);
    if (!peer || !SendCommand(*peer, "Staffer_resume", staff, key, counter, "0")) return Reply{};
    return ReadLogin(NextOfKind(*peer, "Login"));
  };
  // While its terminal is there the counter is in use.
  EXPECT_EQ(resume("port_viropr", "1001", secret, "W1").err, 7006u);
  held.reset();
  // The close has been seen once the server says it holds the login.
  ASSERT_TRUE(server_.WaitForLog("网关保留柜台登录 60 秒：W1", std::chrono::seconds(10)));
  EXPECT_EQ(CurrentWorker("W1"), "1001");

  struct Case {
    const char* what;
    const char* port;
    const char* staff;
    bool with_secret;
    const char* counter;
    uint32_t err;
    const char* msg;
  } const refused[] = {
      {"no secret", "port_viropr", "1001", false, "W1", 7001, "未登录，或者其他的设备变动"},
      {"other staff", "port_viropr", "1002", true, "W1", 7001, "窗口 W1 没有保留 1002 的登录"},
      {"counter not held", "port_viropr", "1001", true, "W2", 7001, "窗口 W2 没有保留 1001 的登录"},
      {"unknown counter", "port_viropr", "1001", true, "W9", 7004, "找不到对应窗口 (窗口号码：W9)"},
      {"not a caller port", "port_3pary", "1001", true, "W1", 7001, "未登录，或者其他的设备变动"},
  };
  for (const Case& c : refused) {
    const Reply r = resume(c.port, c.staff, c.with_secret ? secret : "wrong", c.counter);
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.msg, c.msg) << c.what;
    EXPECT_FALSE(r.has_staffer) << c.what;
  }
  EXPECT_EQ(CurrentWorker("W1"), "1001");
  EXPECT_EQ(CurrentWorker("W2"), "");
  // The log never shows the secret.
  EXPECT_EQ(server_.LogText().find(secret), std::string::npos);

  // The gateway takes it up again: the same login, no logoff in between.
  auto back = server_.Connect("port_viropr");
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(SendCommand(*back, "Staffer_resume", "1001", secret, "W1", "0"));
  const Reply r = ReadLogin(NextOfKind(*back, "Login"));
  EXPECT_EQ(r.err, 0u);
  EXPECT_TRUE(r.has_staffer && r.has_counter);
  // It learns the visitor it serves, who is still being served.
  EXPECT_NE(NextOfKind(*back, "CurClient").find("number=\"A001\""), std::string::npos);
  // It acts at its counter (a refusal would be 7001).
  ASSERT_TRUE(SendCommand(*back, "Call", "", "", "W1"));
  EXPECT_NE(ReadLogin(NextOfKind(*back, "CurClient")).err, 7001u);
  EXPECT_EQ(CurrentWorker("W1"), "1001");
}

// A hold that runs out logs the counter off as a terminal's close does.
TEST_F(ServerLogin, AHoldThatRunsOutLogsTheCounterOff) {
  auto console = server_.ConnectConsole();
  auto held = server_.Connect("port_viropr");
  ASSERT_TRUE(console && held);
  ASSERT_EQ(Login(*held, "1001", "Secret", "W1").err, 0u);
  ASSERT_TRUE(SendCommand(*held, "Staffer_hold", "1", server_.GatewaySecret(), "W1"));
  ASSERT_TRUE(SendCommand(*held, "Get_Category_msg"));
  ASSERT_NE(NextOfKind(*held, "category_msg"), "");
  held.reset();
  const std::string logout = NextOfKind(*console, "Logout");
  EXPECT_NE(logout.find("staffer_id=\"1001\" counter_id=\"W1\""), std::string::npos) << logout;
  EXPECT_EQ(WorkerBecomes("W1", ""), "");
  EXPECT_NE(server_.LogText().find("网关保留柜台登录 1 秒：W1"), std::string::npos);
}

}  // namespace

namespace {

// The same server on a PostgreSQL database: a login and the lists.
TEST(ServerOnPostgres, LoginAndLists) {
  // Declared before the server, so it is destroyed after it and the database outlives the process
  // that uses it.
  qms::db::testing::TestDatabase pg(CADODatabase::Engine::kPostgres);
  ASSERT_EQ(pg.error(), "");
  // The extra password in the connection string is a marker, searched for in the log at the end of
  // the test.
  TestServer server(pg.connection() + ";password=secret-not-logged");
  server.Seed();
  ASSERT_TRUE(server.Start()) << server.LogText();
  auto caller = server.Connect("port_viropr");
  ASSERT_NE(caller, nullptr);
  ASSERT_TRUE(SendCommand(*caller, "staffer_login", "1001", "secret", "W1", "5000"));
  EXPECT_NE(NextOfKind(*caller, "Login").find("<Staffer id=\"1001\""), std::string::npos);
  ASSERT_TRUE(SendCommand(*caller, "Add_client", "A", "", "张三"));
  ASSERT_NE(NextOfKind(*caller, "client_add"), "");
  // Asks for two queues and gets one client_list_msg per queue in the order asked: first A with
  // the new ticket A001, then B.
  ASSERT_TRUE(SendCommand(*caller, "Get_client_list", "A;B"));
  EXPECT_NE(NextOfKind(*caller, "client_list_msg").find("number=\"A001\""), std::string::npos);
  EXPECT_NE(NextOfKind(*caller, "client_list_msg").find(">B</category_id>"), std::string::npos);
  // With the client and queue fields empty, the call takes the next waiting client, here A001.
  ASSERT_TRUE(SendCommand(*caller, "Call", "", "", "W1"));
  EXPECT_NE(NextOfKind(*caller, "CurClient").find("number=\"A001\""), std::string::npos);
  EXPECT_EQ(server.LogText().find("secret-not-logged"), std::string::npos);
}

}  // namespace
