// Hostile peers against a real server, on both engines: each case does what a hostile device on
// the hall's network would and checks what it must cause (a refusal, a disconnection, an error
// reply, a line in the log); afterwards the server still runs, a second peer is answered, and,
// unless the case is about commands that store, nothing was stored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/base/slash_writer.h"
#include "common/db/ado_recordset.h"
#include "common/db/password.h"
#include "common/db/test_database.h"
#include "common/msg/print_content.h"
#include "common/testing/tcp_peer.h"
#include "common/xml/dom_xml.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::NextMessage;
using qms::testing::NextOfKind;
using qms::testing::SendCommand;
using qms::testing::TestConnection;
using qms::testing::TestServer;
using namespace std::chrono_literals;

// The server of one case, on its own database, with the hall's settings file when given.
class HostileHall {
 public:
  HostileHall(CADODatabase::Engine engine, std::string_view conf)
      : database_(engine),
        server_(engine == CADODatabase::Engine::kSqlite ? std::string() : database_.connection()) {
    server_.Seed();
    if (!conf.empty()) {
      std::filesystem::create_directories(server_.program_dir() + "Lib");
      std::ofstream(server_.program_dir() + "Lib/hall.conf") << conf;
    }
  }
  bool Start() { return database_.error().empty() && server_.Start(); }
  const std::string& error() const { return database_.error(); }
  TestServer& server() { return server_; }
  uint16_t port(std::string_view key) const { return static_cast<uint16_t>(server_.port(key)); }

  int Rows(const char* table) {
    CADORecordset rs(&server_.db());
    int n = -1;
    if (rs.Open(std::string("select count(*) as n from ") + table) && !rs.IsEOF()) {
      rs.GetFieldValue("n", n);
    }
    return n;
  }
  bool Logged(std::string_view needle) { return server_.WaitForLog(needle); }

 private:
  qms::db::testing::TestDatabase database_;
  TestServer server_;
};

std::string ContentOf(const std::string& message) {
  DomXml::CXmlDocument doc;
  return doc.LoadXml(message) ? doc.GetRoot().GetAttr("content") : std::string();
}

int ErrOf(const std::string& message) {
  DomXml::CXmlDocument doc;
  return doc.LoadXml(message) ? doc.GetRoot().GetChild("err").GetTextInt(-1) : -1;
}

// A console that has logged in as a controller, as a real one does first.
std::unique_ptr<CNetSock> Controller(HostileHall& h) {
  std::unique_ptr<CNetSock> console = h.server().Connect("port_eye");
  if (console == nullptr || !SendCommand(*console, "Controller_login", "admin", "", "", "6000") ||
      NextOfKind(*console, "category_msg").empty()) {
    return nullptr;
  }
  return console;
}

// A peer on the caller-terminal port is answered the queue list.
::testing::AssertionResult Answered(CNetSock& peer) {
  if (!SendCommand(peer, "Get_Category_msg")) return ::testing::AssertionFailure() << "not sent";
  if (NextOfKind(peer, "category_msg", 30s).empty()) {
    return ::testing::AssertionFailure() << "no queue list";
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SecondPeerAnswered(HostileHall& h) {
  std::unique_ptr<CNetSock> peer = h.server().Connect("port_viropr");
  if (peer == nullptr) return ::testing::AssertionFailure() << "cannot connect";
  return Answered(*peer);
}

std::string Frame(std::string_view text) {
  std::string framed(text);
  framed.push_back('\0');
  return framed;
}

std::string Envelope(std::string_view name, std::string_view data = {}) {
  return "<cmd version=\"100\"><cmd_name>" + std::string(name) + "</cmd_name><cmd_data>" +
         std::string(data) + "</cmd_data></cmd>";
}

// A command name buried under 150,000 nested elements: about 1 MB, within one message's bound.
void DeepEnvelope(HostileHall& h, std::string_view port) {
  std::string deep = "<cmd><cmd_name>";
  for (int i = 0; i < 150000; ++i) deep += "<a>";
  deep += "Call";
  for (int i = 0; i < 150000; ++i) deep += "</a>";
  deep += "</cmd_name></cmd>";
  TestConnection peer = TestConnection::Connect(h.port(port));
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(peer.Write(Frame(deep)));
  // Refused as malformed: nothing comes back and the connection stays.
  ASSERT_TRUE(peer.Write(Frame(Envelope("Get_Category_msg"))));
  if (port == "port_viropr" || port == "port_eye") {
    const std::string reply = peer.ReadFrames(1, 30s);
    EXPECT_NE(reply.find("category_msg"), std::string::npos) << reply.substr(0, 200);
  }
  EXPECT_TRUE(h.Logged("CWlCmdMsg::Init: xml 解释发生错误：<cmd><cmd_name><a><a>"));
}

struct HostileCase {
  const char* name;
  const char* conf;  // Lib/hall.conf; empty: none
  std::function<void(HostileHall&)> attack;
  bool stores = false;  // the case's commands store clients
};

std::vector<HostileCase> Cases() {
  return {
      {"DeepXmlOnConsolePort", "", [](HostileHall& h) { DeepEnvelope(h, "port_eye"); }},
      {"DeepXmlOnCallerPort", "", [](HostileHall& h) { DeepEnvelope(h, "port_viropr"); }},
      {"DeepXmlOnOutsidePort", "", [](HostileHall& h) { DeepEnvelope(h, "port_3pary"); }},
      {"DeepXmlOnHardwarePort", "", [](HostileHall& h) { DeepEnvelope(h, "port_hard"); }},
      {"ClientListNamingOneQueue100000Times", "",
       [](HostileHall& h) {
         std::unique_ptr<CNetSock> console = Controller(h);
         ASSERT_NE(console, nullptr);
         std::string ids;
         for (int i = 0; i < 100000; ++i) ids += "A;";
         ASSERT_TRUE(SendCommand(*console, "Get_client_list", ids));
         ASSERT_TRUE(SendCommand(*console, "Get_client_list", "B"));
         // A's list once, then B's.
         const std::string a = NextOfKind(*console, "client_list_msg", 30s);
         EXPECT_NE(a.find(">A</category_id>"), std::string::npos) << a;
         const std::string b = NextOfKind(*console, "client_list_msg", 30s);
         EXPECT_NE(b.find(">B</category_id>"), std::string::npos) << b;
       }},
      {"ClientListOfTooManyQueues", "",
       [](HostileHall& h) {
         std::unique_ptr<CNetSock> console = Controller(h);
         ASSERT_NE(console, nullptr);
         std::string ids;
         for (int i = 0; i < 100000; ++i) ids += "Q" + std::to_string(i) + ";";
         ASSERT_TRUE(SendCommand(*console, "Get_client_list", ids));
         const std::string reply = NextOfKind(*console, "client_list_msg", 30s);
         EXPECT_EQ(ErrOf(reply), 7009) << reply;
         EXPECT_TRUE(h.Logged("超过 1000 个，未执行"));
       }},
      {"MessageLongerThanTheBound", "",
       [](HostileHall& h) {
         TestConnection peer = TestConnection::Connect(h.port("port_viropr"));
         ASSERT_TRUE(peer.valid());
         EXPECT_TRUE(peer.Write(std::string(2 * 1024 * 1024 + 16, 'x')));
         EXPECT_TRUE(peer.WaitForClose(30s));
         EXPECT_TRUE(h.Logged("超过 2MB 的数据没有结束符"));
       }},
      {"MessageNeverFinished", "message_timeout 1\n",
       [](HostileHall& h) {
         TestConnection peer = TestConnection::Connect(h.port("port_3pary"));
         ASSERT_TRUE(peer.valid());
         ASSERT_TRUE(peer.Write("<cmd><cmd_name>Ca"));
         EXPECT_TRUE(peer.WaitForClose(30s));
         EXPECT_TRUE(
             h.Logged("1 秒内没有收完（Lib\\hall.conf 的 message_timeout），断开连接：port_3pary"));
       }},
      {"AddressNotAllowedOnItsPort",
       "port_eye 127.0.0.2\nport_viropr all\nport_play all\nport_print all\nport_3pary all\n"
       "port_hard all\n",
       [](HostileHall& h) {
         TestConnection refused = TestConnection::Connect(h.port("port_eye"), "127.0.0.1");
         ASSERT_TRUE(refused.valid());
         EXPECT_TRUE(refused.WaitForClose(30s));
         EXPECT_TRUE(h.Logged("拒绝 127.0.0.1 连接 port_eye（端口 " +
                              std::to_string(h.port("port_eye")) + "）：Lib\\hall.conf"));
         TestConnection allowed = TestConnection::Connect(h.port("port_eye"), "127.0.0.2");
         ASSERT_TRUE(allowed.valid());
         ASSERT_TRUE(allowed.Write(Frame(Envelope("Controller_login", "admin"))));
         EXPECT_NE(allowed.ReadFrames(1, 30s).find("category_msg"), std::string::npos);
         const std::string out = h.server().StdoutText();
         EXPECT_NE(out.find("port_eye accepts consoles from 127.0.0.2\n"), std::string::npos)
             << out;
         EXPECT_NE(out.find("port_viropr accepts caller terminals from any address\n"),
                   std::string::npos)
             << out;
       }},
      {"ConnectionsOfOneAddressBeyondItsShare", "connections_per_address 3\n",
       [](HostileHall& h) {
         std::vector<TestConnection> held;
         for (int i = 0; i < 3; ++i) {
           held.push_back(TestConnection::Connect(h.port("port_viropr"), "127.0.0.3"));
         }
         TestConnection fourth = TestConnection::Connect(h.port("port_viropr"), "127.0.0.3");
         ASSERT_TRUE(fourth.valid());
         EXPECT_TRUE(fourth.WaitForClose(30s));
         EXPECT_TRUE(h.Logged("拒绝 127.0.0.3 连接 port_viropr"));
         for (TestConnection& c : held) {
           ASSERT_TRUE(c.Write(Frame(Envelope("Get_Category_msg"))));
           EXPECT_NE(c.ReadFrames(1, 30s).find("category_msg"), std::string::npos);
         }
         TestConnection other = TestConnection::Connect(h.port("port_viropr"), "127.0.0.4");
         ASSERT_TRUE(other.Write(Frame(Envelope("Get_Category_msg"))));
         EXPECT_NE(other.ReadFrames(1, 30s).find("category_msg"), std::string::npos);
       }},
      {"PipelinedCommandsTakeTurnsWithOthers", "",
       [](HostileHall& h) {
         constexpr int kCommands = 5000;
         std::unique_ptr<CNetSock> pipeliner = h.server().Connect("port_viropr");
         ASSERT_NE(pipeliner, nullptr);
         std::atomic<int> answered{0};
         std::thread reader([&] {
           std::string text;
           while (answered < kCommands &&
                  pipeliner->Receive(text, 60s) == CNetSock::RecvResult::kMessage) {
             if (ContentOf(text) == "category_msg") ++answered;
           }
         });
         std::thread sender([&] {
           for (int i = 0; i < kCommands; ++i) (void)pipeliner->Send(Envelope("Get_Category_msg"));
         });
         // Sent once the server is busy with the pipeliner: answered in its turn, not behind
         // the thousands of commands that wait.
         while (answered < 10) std::this_thread::yield();
         std::unique_ptr<CNetSock> other = h.server().Connect("port_viropr");
         ASSERT_NE(other, nullptr);
         EXPECT_TRUE(Answered(*other));
         EXPECT_LT(answered.load(), kCommands * 9 / 10);
         sender.join();
         reader.join();
         EXPECT_EQ(answered.load(), kCommands);  // and every pipelined command was served
       }},
      {"CommandsOfAPeerCutOffAreDropped", "",
       [](HostileHall& h) {
         constexpr int kCommands = 5000;
         TestConnection peer = TestConnection::Connect(h.port("port_3pary"));
         ASSERT_TRUE(peer.valid());
         // As many tickets as the connection takes without waiting.
         const std::string one = Frame("/Cmd AddClient/Queue A/Name x");
         int sent = 0;
         std::string_view rest;
         std::string burst;
         for (int i = 0; i < kCommands; ++i) burst += one;
         for (rest = burst; !rest.empty();) {
           const ssize_t n =
               ::send(peer.fd(), rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
           if (n <= 0) break;
           rest.remove_prefix(static_cast<std::size_t>(n));
         }
         sent = static_cast<int>((burst.size() - rest.size()) / one.size());
         ASSERT_GT(sent, 200);
         // Some are issued; then the peer resets its connection with replies unread.
         EXPECT_NE(peer.ReadFrames(20, 30s).find("/Cmd Print"), std::string::npos);
         const linger abort{1, 0};
         ASSERT_EQ(setsockopt(peer.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
         peer.Close();
         EXPECT_TRUE(h.Logged("条未执行的命令不再执行：port_3pary"));
         // The one that was running then has ended once another peer's command is answered.
         EXPECT_TRUE(SecondPeerAnswered(h));
         const int stored = h.Rows("client_pool");
         EXPECT_LT(stored, sent);
         EXPECT_GT(stored, 0);
         // Nothing more of it runs later.
         EXPECT_TRUE(SecondPeerAnswered(h));
         EXPECT_EQ(h.Rows("client_pool"), stored);
       },
       true},
  };
}

// --- what a connection may do: its kind and its login ---

// A caller terminal logged in at `counter`; null when the login was not answered with err 0.
std::unique_ptr<CNetSock> Terminal(HostileHall& h, const char* staff, const char* password,
                                   const char* counter) {
  std::unique_ptr<CNetSock> t = h.server().Connect("port_viropr");
  if (t == nullptr || !SendCommand(*t, "staffer_login", staff, password, counter, "5000") ||
      ErrOf(NextOfKind(*t, "Login")) != 0) {
    return nullptr;
  }
  return t;
}

// The column "v" of the first row of a statement ("" without one).
std::string Value(HostileHall& h, const std::string& statement) {
  CADORecordset rs(&h.server().db());
  std::string v;
  if (rs.Open(statement) && !rs.IsEOF()) rs.GetFieldValue("v", v);
  return v;
}

// Everything a peer was sent before the answer to a question asked now: the server has handled
// all that came before it.
std::vector<std::string> SentBefore(CNetSock& peer) {
  std::vector<std::string> got;
  if (!SendCommand(peer, "Get_Category_msg")) return {"(not sent)"};
  for (std::string m = NextMessage(peer, 30s); ContentOf(m) != "category_msg";
       m = NextMessage(peer, 30s)) {
    if (m.empty()) return {"(timed out)"};
    got.push_back(m);
  }
  return got;
}

// The id of the client of a "client_add" a peer receives for the name.
int AddedId(CNetSock& peer, const std::string& name) {
  for (std::string m = NextOfKind(peer, "client_add", 30s); !m.empty();
       m = NextOfKind(peer, "client_add", 30s)) {
    DomXml::CXmlDocument doc;
    if (!doc.LoadXml(m)) continue;
    DomXml::CXmlNode client = doc.GetRoot().GetChild("client");
    if (client.GetAttr("name") == name) return client.GetAttrInt("id", -1);
  }
  return -1;
}

// The refusal of an envelope whose own reply cannot carry one.
bool RefusedAsNotLoggedIn(CNetSock& peer, const char* command) {
  const std::string m = NextOfKind(peer, "cmd_failed", 30s);
  return ErrOf(m) == 7001 &&
         m.find("cmd_name=\"" + std::string(command) + "\"") != std::string::npos;
}

std::vector<HostileCase> AccessCases() {
  return {
      // A connection that never logged in acts for nobody and reads nobody's details.
      {"CallerWithoutLoginActsForNobody", "",
       [](HostileHall& h) {
         auto real = Terminal(h, "1001", "Secret", "W1");
         ASSERT_NE(real, nullptr);
         ASSERT_TRUE(SendCommand(*real, "Add_client", "A", "", "张三", "110101199001011234"));
         const int id = AddedId(*real, "张三");
         ASSERT_GT(id, 0);
         const std::string client = std::to_string(id);
         auto intruder = h.server().Connect("port_viropr");
         ASSERT_NE(intruder, nullptr);
         ASSERT_TRUE(SendCommand(*intruder, "Call", "", "", "W1"));
         EXPECT_EQ(ErrOf(NextOfKind(*intruder, "CurClient", 30s)), 7001);
         struct Command {
           const char* name;
           std::string data, p1, p2, p3;
         };
         const Command commands[] = {{"Get_ClientInfo", client, "", "", ""},
                                     {"Transfer", client, "B", "-1", ""},
                                     {"Set_client", client, "A999", "假名", ""},
                                     {"Staffer_logoff", "", "", "W1", ""},
                                     {"Done", "", "", client, ""},
                                     {"Chat_Text", "你好", "1001", "张医生", "1001"}};
         for (const Command& c : commands) {
           ASSERT_TRUE(SendCommand(*intruder, c.name, c.data, c.p1, c.p2, c.p3));
           EXPECT_TRUE(RefusedAsNotLoggedIn(*intruder, c.name)) << c.name;
         }
         // Nothing changed: the client waits in A under its name, W1 is still 1001's, and the
         // real terminal calls it.
         const std::string where = " from client_pool where c_id=" + client;
         EXPECT_EQ(Value(h, "select c_queue_id as v" + where), "A");
         EXPECT_EQ(Value(h, "select c_name as v" + where), "张三");
         EXPECT_EQ(Value(h, "select c_cur_staffer as v" + where), "");
         EXPECT_EQ(Value(h, "select window_cur_work as v from counter_msg where window_id='W1'"),
                   "1001");
         // Not one of the client's details reached the intruder.
         for (const std::string& m : SentBefore(*intruder)) {
           EXPECT_EQ(m.find("110101199001011234"), std::string::npos) << m;
         }
         ASSERT_TRUE(SendCommand(*real, "Call", "", "", "W1"));
         const std::string cur = NextOfKind(*real, "CurClient", 30s);
         EXPECT_EQ(ErrOf(cur), 0) << cur;
         EXPECT_NE(cur.find("name=\"张三\""), std::string::npos) << cur;
         EXPECT_TRUE(h.Logged("拒绝命令 Call（caller 127.0.0.1）：呼叫器尚未登录"));
       },
       true},
      // A terminal logged in at W2 cannot call, recall, pause, finish or log off at W1, nor chat
      // in another's name.
      {"TerminalActsOnlyForItsOwnCounter", "",
       [](HostileHall& h) {
         auto w1 = Terminal(h, "1001", "Secret", "W1");
         auto w2 = Terminal(h, "1002", "", "W2");
         ASSERT_TRUE(w1 && w2);
         ASSERT_TRUE(SendCommand(*w1, "Add_client", "A", "", "李四"));
         ASSERT_GT(AddedId(*w1, "李四"), 0);
         ASSERT_TRUE(SendCommand(*w2, "Call", "", "", "W1"));
         EXPECT_EQ(ErrOf(NextOfKind(*w2, "CurClient", 30s)), 7001);
         for (const auto& [name, p1, p2] :
              std::vector<std::array<const char*, 3>>{{"ReCall", "", "W1"},
                                                      {"Staffer_pause", "W1", "暂停"},
                                                      {"Done", "W1", ""},
                                                      {"Staffer_logoff", "", "W1"}}) {
           ASSERT_TRUE(SendCommand(*w2, name, "", p1, p2));
           EXPECT_TRUE(RefusedAsNotLoggedIn(*w2, name)) << name;
         }
         ASSERT_TRUE(SendCommand(*w2, "Chat_Text", "我是1001", "1001", "张医生", "1001"));
         EXPECT_TRUE(RefusedAsNotLoggedIn(*w2, "Chat_Text"));
         // W1's own terminal heard nothing of it, still holds W1 and calls its client.
         for (const std::string& m : SentBefore(*w1)) {
           EXPECT_NE(ContentOf(m), "chat") << m;
           EXPECT_NE(ContentOf(m), "CurClient") << m;
         }
         EXPECT_EQ(Value(h, "select window_cur_work as v from counter_msg where window_id='W1'"),
                   "1001");
         ASSERT_TRUE(SendCommand(*w1, "Call", "", "", "W1"));
         EXPECT_NE(NextOfKind(*w1, "CurClient", 30s).find("name=\"李四\""), std::string::npos);
       },
       true},
      // Consoles and hardware clients never act at a counter; an outside program's keypad only
      // at a counter whose keypad logged in on that connection.
      {"OnlyACountersOwnTerminalActsThere", "",
       [](HostileHall& h) {
         auto w1 = Terminal(h, "1001", "Secret", "W1");
         auto console = Controller(h);
         auto hardware = h.server().Connect("port_hard");
         auto outside = h.server().Connect("port_3pary");
         ASSERT_TRUE(w1 && console && hardware && outside);
         ASSERT_TRUE(SendCommand(*console, "Call", "", "", "W1"));
         EXPECT_EQ(ErrOf(NextOfKind(*console, "CurClient", 30s)), 7001);
         ASSERT_TRUE(SendCommand(*console, "Staffer_logoff", "", "", "W1"));
         EXPECT_TRUE(RefusedAsNotLoggedIn(*console, "Staffer_logoff"));
         ASSERT_TRUE(SendCommand(*hardware, "Staffer_logoff", "", "", "W1"));
         EXPECT_TRUE(RefusedAsNotLoggedIn(*hardware, "Staffer_logoff"));
         // A keypad of W1 that never logged in: the call's own error and the keypad's display.
         ASSERT_TRUE(outside->Send("/Cmd LogOff/CA W1"));
         EXPECT_EQ(NextMessage(*outside, 30s).rfind("/MSG PhyMsg/CA W1/", 0), 0u);
         ASSERT_TRUE(outside->Send("/Cmd Call/CA W1"));
         EXPECT_EQ(ErrOf(NextOfKind(*outside, "CurClient", 30s)), 7001);
         EXPECT_EQ(Value(h, "select window_cur_work as v from counter_msg where window_id='W1'"),
                   "1001");
         // Logged in at W2 through the keypad, the same connection acts there.
         ASSERT_TRUE(outside->Send("/Cmd Login/CA W2/UserId 1002"));
         EXPECT_EQ(ErrOf(NextOfKind(*outside, "Login", 30s)), 0);
         ASSERT_TRUE(outside->Send("/Cmd Call/CA W2"));
         EXPECT_EQ(ErrOf(NextOfKind(*outside, "CurClient", 30s)), 7005);  // nobody waits in B
         EXPECT_TRUE(Answered(*w1));
       }},
      // A console that never logged in hears nothing of the visitors; a logged-in one hears them
      // without the tickets' tokens, which only the hall's own gateway is told.
      {"VisitorsDetailsOnlyToThoseAllowed", "",
       [](HostileHall& h) {
         auto silent = h.server().Connect("port_eye");
         auto staff = Controller(h);
         auto gateway = h.server().Connect("port_eye");
         ASSERT_TRUE(silent && staff && gateway);
         ASSERT_TRUE(SendCommand(*gateway, "Controller_login", "webhall",
                                 h.server().GatewaySecret(), "", "0"));
         ASSERT_NE(NextOfKind(*gateway, "category_msg", 30s), "");
         auto outside = h.server().Connect("port_3pary");
         ASSERT_NE(outside, nullptr);
         ASSERT_TRUE(outside->Send("/Cmd AddClient/Queue A/Name 王五/Card 110101199001017777"));
         const std::string told = NextOfKind(*staff, "client_add", 30s);
         EXPECT_NE(told.find("name=\"王五\""), std::string::npos) << told;
         EXPECT_EQ(told.find("token="), std::string::npos) << told;
         const std::string token = Value(h, "select c_ticket_token as v from client_pool");
         ASSERT_EQ(token.size(), 22u);
         EXPECT_NE(NextOfKind(*gateway, "client_add", 30s).find("token=\"" + token + "\""),
                   std::string::npos);
         for (const std::string& m : SentBefore(*silent)) {
           EXPECT_EQ(m.find("王五"), std::string::npos) << m;
           EXPECT_EQ(m.find(token), std::string::npos) << m;
         }
         // The key of the gateway is never written to the log.
         EXPECT_EQ(h.server().LogText().find(h.server().GatewaySecret()), std::string::npos);
       },
       true},
      // With a controller key, a console logs in only with it; without, it hears nothing.
      {"ControllerKeyGuardsTheConsoles", "",
       [](HostileHall& h) {
         ASSERT_TRUE(h.server().Stop().has_value());
         std::ofstream(h.server().program_dir() + "Lib/access.ini", std::ios::app)
             << qms::SlashWriter("/Data", "Controller")
                    .Field("/Key", qms::db::HashExactPassword("Hall-Key-9"))
                    .Take()
             << "\r\n";
         ASSERT_TRUE(h.server().Start());
         auto keyless = h.server().Connect("port_eye");
         auto keyed = h.server().Connect("port_eye");
         ASSERT_TRUE(keyless && keyed);
         ASSERT_TRUE(SendCommand(*keyless, "Controller_login", "admin", "hall-key-9", "", "0"));
         EXPECT_EQ(ErrOf(NextOfKind(*keyless, "Login", 30s)), 7007);
         ASSERT_TRUE(SendCommand(*keyed, "Controller_login", "admin", "Hall-Key-9", "", "0"));
         EXPECT_NE(NextOfKind(*keyed, "category_msg", 30s), "");
         auto w1 = Terminal(h, "1001", "Secret", "W1");
         ASSERT_NE(w1, nullptr);
         // The keyed console hears the login; the refused one hears nothing.
         EXPECT_NE(NextOfKind(*keyed, "Login", 30s), "");
         for (const std::string& m : SentBefore(*keyless)) EXPECT_NE(ContentOf(m), "Login") << m;
         EXPECT_EQ(h.server().LogText().find("Hall-Key-9"), std::string::npos);
         EXPECT_TRUE(h.Logged("管理端登录需要管理员口令"));
       }},
      // A card that already holds a ticket gets neither the other visitor's details nor token.
      {"ACardAlreadyHeldGivesNothingAway", "",
       [](HostileHall& h) {
         auto outside = h.server().Connect("port_3pary");
         auto w1 = Terminal(h, "1001", "Secret", "W1");
         auto printer = h.server().Connect("port_print");
         ASSERT_TRUE(outside && w1 && printer);
         ASSERT_TRUE(outside->Send("/Cmd AddClient/Queue A/Name 赵六/Card C-77/Phone 139"));
         std::string first;
         while ((first = NextMessage(*outside, 30s)).rfind("/Cmd Print", 0) != 0) {
           ASSERT_FALSE(first.empty());
         }
         ASSERT_NE(first.find("/Token "), std::string::npos);
         ASSERT_TRUE(outside->Send("/Cmd AddClient/Queue B/Name 冒名/Card C-77"));
         std::string again;
         while ((again = NextMessage(*outside, 30s)).rfind("/Cmd Print", 0) != 0) {
           ASSERT_FALSE(again.empty());
         }
         EXPECT_EQ(
             again,
             "/Cmd Print/QueueId B/WaitCount 1/`Client`/Data QClient/Id A001/CardNo C-77/Name "
             "/State 0/Phone /Token ");
         // The terminal's ticket for that card prints nothing; the next one prints its own.
         ASSERT_TRUE(SendCommand(*w1, "Add_client", "A", "", "冒名", "C-77"));
         ASSERT_TRUE(SendCommand(*w1, "Add_client", "A", "", "下一位"));
         const std::string printed = NextOfKind(*printer, "print_content", 30s);
         EXPECT_EQ(printed.find("赵六"), std::string::npos) << printed;
         EXPECT_EQ(Value(h, "select c_name as v from client_pool where c_card='C-77'"), "赵六");
         EXPECT_EQ(h.Rows("client_pool"), 2);
       },
       true},
      // "@Done" is no queue to take a ticket for.
      {"TicketForDoneIsRefused", "",
       [](HostileHall& h) {
         auto w1 = Terminal(h, "1001", "Secret", "W1");
         auto outside = h.server().Connect("port_3pary");
         ASSERT_TRUE(w1 && outside);
         ASSERT_TRUE(SendCommand(*w1, "Add_client", "@Done", "", "已完成"));
         EXPECT_EQ(ErrOf(NextOfKind(*w1, "cmd_failed", 30s)), 7005);
         ASSERT_TRUE(outside->Send("/Cmd AddClient/Queue @Done/Name 已完成"));
         EXPECT_EQ(NextMessage(*outside, 30s).rfind("/Cmd CmdFailed/CmdName AddClient/Err 7005", 0),
                   0u);
       }},
      // A ticket (its visitor's name and page) goes to the print terminal beside the one who
      // asked for it and to no other; one asked for on this machine to those on this machine.
      {"TicketsOnlyToThePrinterBesideTheirKiosk", "",
       [](HostileHall& h) {
         CPrintContent layout;
         layout.items.emplace_back();
         layout.items.back().text = "%ClientNumber%";
         std::string xml;
         layout.ToXml(xml, nullptr);
         ASSERT_TRUE(h.server().db().Execute(
             "update category_msg set queue_print_msg=? where queue_id='A'", {xml}));
         std::vector<TestConnection> printers;
         for (const char* from : {"127.0.0.5", "127.0.0.6", "127.0.0.1"}) {
           printers.push_back(TestConnection::Connect(h.port("port_print"), from));
           ASSERT_TRUE(printers.back().valid());
           ASSERT_TRUE(h.Logged(std::string("外部打印机程序成功连接，IP：") + from));
         }
         // The msg of each ticket a printer is sent names the address it is for.
         auto first_for = [](TestConnection& printer) {
           const std::string m = printer.ReadFrames(1, 30s);
           const std::size_t at = m.find("<err msg=\"");
           return at == std::string::npos ? m : m.substr(at + 10, m.find('"', at + 10) - at - 10);
         };
         for (const char* kiosk : {"127.0.0.5", "127.0.0.6", "127.0.0.1"}) {
           TestConnection k = TestConnection::Connect(h.port("port_3pary"), kiosk);
           ASSERT_TRUE(k.valid());
           ASSERT_TRUE(k.Write(Frame(Envelope("Add_client", "A"))));
           // The queues' wait counts, then its own ticket.
           ASSERT_NE(k.ReadFrames(2, 30s).find("print_content"), std::string::npos) << kiosk;
         }
         // Each printer's first ticket is the one from its own machine.
         EXPECT_EQ(first_for(printers[0]), "127.0.0.5");
         EXPECT_EQ(first_for(printers[1]), "127.0.0.6");
         const std::string local = first_for(printers[2]);
         EXPECT_NE(local, "127.0.0.5");
         EXPECT_NE(local, "127.0.0.6");
       },
       true},
      // Positions beyond any queue, either way: the client goes after the last one.
      {"TransferToPositionsBeyondAnyQueue", "",
       [](HostileHall& h) {
         auto w1 = Terminal(h, "1001", "Secret", "W1");
         ASSERT_NE(w1, nullptr);
         std::vector<int> b;
         for (const char* name : {"一", "二", "三"}) {
           ASSERT_TRUE(SendCommand(*w1, "Add_client", "B", "", name));
           b.push_back(AddedId(*w1, name));
         }
         ASSERT_TRUE(SendCommand(*w1, "Add_client", "A", "", "甲"));
         const int a = AddedId(*w1, "甲");
         ASSERT_GT(a, 0);
         ASSERT_TRUE(SendCommand(*w1, "Transfer", std::to_string(a), "B", "2147483648"));
         ASSERT_NE(NextOfKind(*w1, "client_transfer", 30s), "");
         ASSERT_TRUE(SendCommand(*w1, "Transfer", std::to_string(b[0]), "B", "-2147483649"));
         ASSERT_NE(NextOfKind(*w1, "client_transfer", 30s), "");
         CADORecordset rs(&h.server().db());
         ASSERT_TRUE(rs.Open("select c_id from client_pool where c_queue_id='B' order by c_float"));
         std::vector<int> order;
         for (; !rs.IsEOF(); rs.MoveNext()) {
           int32_t id = 0;
           rs.GetFieldValue("c_id", id);
           order.push_back(id);
         }
         EXPECT_EQ(order, (std::vector<int>{b[1], b[2], a, b[0]}));
         EXPECT_EQ(h.server().LogText().find("index值错误"), std::string::npos);
         EXPECT_EQ(h.server().StderrText().find("语句"), std::string::npos)
             << h.server().StderrText();
       },
       true},
  };
}

struct Param {
  HostileCase hostile;
  CADODatabase::Engine engine;
};

void PrintTo(const Param& p, std::ostream* os) {
  *os << p.hostile.name;
}

class Hostile : public ::testing::TestWithParam<Param> {};

TEST_P(Hostile, ServerHoldsAndAnswersOthers) {
  const Param& p = GetParam();
  HostileHall h(p.engine, p.hostile.conf);
  ASSERT_TRUE(h.error().empty()) << h.error();
  ASSERT_TRUE(h.Start()) << h.server().StderrText();
  const int clients = h.Rows("client_pool");
  ASSERT_GE(clients, 0);

  p.hostile.attack(h);

  ASSERT_GT(h.server().pid(), 0);
  EXPECT_EQ(kill(h.server().pid(), 0), 0) << "the server has ended";
  EXPECT_TRUE(SecondPeerAnswered(h));
  if (!p.hostile.stores) {
    EXPECT_EQ(h.Rows("client_pool"), clients);
  }
}

std::vector<Param> Params() {
  std::vector<Param> params;
  std::vector<HostileCase> cases = Cases();
  for (HostileCase& c : AccessCases()) cases.push_back(std::move(c));
  for (const HostileCase& c : cases) {
    params.push_back({c, CADODatabase::Engine::kSqlite});
    params.push_back({c, CADODatabase::Engine::kPostgres});
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hostile, ::testing::ValuesIn(Params()), [](const ::testing::TestParamInfo<Param>& info) {
      return std::string(info.param.hostile.name) +
             (info.param.engine == CADODatabase::Engine::kSqlite ? "_Sqlite" : "_Postgres");
    });

}  // namespace
