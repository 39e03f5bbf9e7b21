// Hostile peers against a real server, on both engines: each case does what a hostile device on
// the hall's network would and checks what it must cause (a refusal, a disconnection, an error
// reply, a line in the log); afterwards the server still runs, a second peer is answered, and,
// unless the case is about commands that store, nothing was stored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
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
  // Waits until the server's log holds `needle`.
  bool Logged(std::string_view needle) {
    for (auto until = std::chrono::steady_clock::now() + 30s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
      if (server_.LogText().find(needle) != std::string::npos) return true;
    }
    return false;
  }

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
  for (const HostileCase& c : Cases()) {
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
