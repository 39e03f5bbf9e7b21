// List requests, chat, the framing of the wire, and hostile input.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/testing/tcp_peer.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::NextMessage;
using qms::testing::NextOfKind;
using qms::testing::SendCommand;
using qms::testing::TestServer;

// The silence that counts as no answer. Each check for nothing costs this long, and an answer
// slower than this would be taken for none.
constexpr auto kQuiet = std::chrono::milliseconds(700);

// A plain TCP connection to the server, for writing bytes that are not framed.
int RawConnect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Closed here on failure, since the caller gets only -1 and no longer has the descriptor.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class ServerLists : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Seed();
    EXPECT_TRUE(server_.db().Execute(
        "insert into client_pool (c_number, c_queue_id, c_float, c_time_enter) values "
        "('A001','A',1000,?), ('B001','B',1000,?), ('B002','B',1001,?)",
        {CDbTime(std::time(nullptr)), CDbTime(std::time(nullptr)), CDbTime(std::time(nullptr))}));
    ASSERT_TRUE(server_.Start());
    console_ = server_.ConnectConsole("admin");
    ASSERT_NE(console_, nullptr);
  }

  TestServer server_;
  // Declared after server_ and so destroyed before it: the console disconnects while the server
  // object still exists.
  std::unique_ptr<CNetSock> console_;
};

TEST_F(ServerLists, CountersQueuesAndControllerLogin) {
  auto console = server_.Connect("port_eye");
  ASSERT_NE(console, nullptr);
  // Before its login a console reads the queues and nothing else.
  ASSERT_TRUE(SendCommand(*console, "get_category_msg"));
  const std::string queues = NextMessage(*console);
  EXPECT_NE(queues.find("content=\"category_msg\""), std::string::npos);
  EXPECT_NE(queues.find("<Id>A</Id>"), std::string::npos);
  EXPECT_NE(queues.find("<Id>@Done</Id>"), std::string::npos);
  ASSERT_TRUE(SendCommand(*console, "Get_Counter_list"));
  EXPECT_NE(NextMessage(*console).find("<err msg=\"未登录，或者其他的设备变动\">7001</err>"),
            std::string::npos);

  ASSERT_TRUE(SendCommand(*console, "Controller_login", "chief", "", "", "6000"));
  EXPECT_NE(NextMessage(*console).find("content=\"category_msg\""), std::string::npos);
  ASSERT_TRUE(SendCommand(*console, "Get_Counter_list"));
  const std::string counters = NextMessage(*console);
  EXPECT_EQ(counters.rfind("<DataContent content=\"counter_list\"><err msg=\"\">0</err>"
                           "<Counter id=\"W1\"",
                           0),
            0u)
      << counters;
  EXPECT_NE(counters.find("<Counter id=\"W2\""), std::string::npos);
  ASSERT_TRUE(SendCommand(*console, "Get_UserList_talk"));
  const std::string users = NextMessage(*console);
  EXPECT_NE(users.find("<LoginUser id=\"chief\" name=\"\" type=\"Controller\" "
                       "ip=\"127.0.0.1:6000\"/>"),
            std::string::npos)
      << users;
}

// With nobody logged in, the user list is not sent at all.
TEST(ServerUserList, NobodyLoggedInNoList) {
  TestServer server;
  server.Seed();
  ASSERT_TRUE(server.Start());
  auto outside = server.Connect("port_3pary");
  ASSERT_NE(outside, nullptr);
  ASSERT_TRUE(SendCommand(*outside, "Get_UserList_talk"));
  ASSERT_TRUE(SendCommand(*outside, "Get_Category_msg"));
  // The queue list answers the second command: the first one sent nothing before it.
  EXPECT_NE(NextMessage(*outside).find("content=\"category_msg\""), std::string::npos);
}

TEST_F(ServerLists, ClientListsSkipUnknownQueues) {
  // Two lists must come in the order asked, B before A; the silence at the end shows that the
  // unknown name between them produced nothing.
  ASSERT_TRUE(SendCommand(*console_, "Get_client_list", "B;nope;A"));
  const std::string b = NextMessage(*console_);
  const std::string a = NextMessage(*console_);
  EXPECT_NE(b.find("<category_id name=\"外科\" counter=\"\">B</category_id>"), std::string::npos)
      << b;
  EXPECT_NE(b.find("number=\"B001\""), std::string::npos);
  EXPECT_LT(b.find("number=\"B001\""), b.find("number=\"B002\""));
  EXPECT_NE(a.find(">A</category_id>"), std::string::npos);
  EXPECT_EQ(NextMessage(*console_, kQuiet), "");
}

TEST_F(ServerLists, ChatReachesAddresseesAndEchoes) {
  auto caller = server_.Connect("port_viropr");
  ASSERT_TRUE(SendCommand(*caller, "staffer_login", "1002", "", "W2", "5000"));
  // The login has to be complete before the chat is sent, as the text is addressed to the id 1002
  // given there.
  ASSERT_NE(NextOfKind(*caller, "Login"), "");
  ASSERT_TRUE(SendCommand(*console_, "Chat_Text", "你好 & <bye>", "1002;ghost", "管理员", "admin"));
  const std::string echo = NextOfKind(*console_, "chat");
  // The ampersand and the opening bracket are escaped, while the closing bracket stays as it is.
  // The aim still names ghost, who is not logged in and does not hold up the delivery to 1002.
  EXPECT_NE(echo.find("text=\"你好 &amp; &lt;bye>\" aim=\"1002;ghost\" source=\"admin\" "
                      "source_name=\"管理员\" type=\"\""),
            std::string::npos)
      << echo;
  // The addressee gets exactly the text that the sender gets back.
  EXPECT_EQ(NextOfKind(*caller, "chat"), echo);
}

// The steps build on each other: Set_client gives client 2 the card C'9, Set_Hard_No finds it by
// that card and adds H42, and Get_ClientInfo finds it by H42. The apostrophe is there because it
// would end a plain SQL string literal early.
TEST_F(ServerLists, ClientCommands) {
  ASSERT_TRUE(SendCommand(*console_, "Get_ClientInfo", "", "", "", "", ""));
  EXPECT_EQ(NextMessage(*console_, kQuiet), "");  // names no client
  ASSERT_TRUE(SendCommand(*console_, "Set_client", "2", "B9", "新名", "C'9", "256"));
  const std::string update = NextOfKind(*console_, "client_update");
  EXPECT_NE(update.find("number=\"B9\""), std::string::npos) << update;
  EXPECT_NE(update.find("card=\"C'9\""), std::string::npos);
  ASSERT_TRUE(SendCommand(*console_, "Set_Hard_No", "", "C'9", "", "", "H42"));
  // Once as a console and once as the requester.
  EXPECT_NE(NextOfKind(*console_, "client_update").find("hard_no=\"H42\""), std::string::npos);
  // Both copies have to be read, or the second would be taken for the answer to the next request.
  EXPECT_NE(NextOfKind(*console_, "client_update").find("hard_no=\"H42\""), std::string::npos);
  ASSERT_TRUE(SendCommand(*console_, "Get_ClientInfo", "", "", "H42"));
  const std::string info = NextOfKind(*console_, "client_update");
  EXPECT_NE(info.find("cmd_name=\"Get_ClientInfo\""), std::string::npos);
  EXPECT_NE(info.find("state=\"256\""), std::string::npos);
  ASSERT_TRUE(SendCommand(*console_, "Get_Client_Node", "2"));
  EXPECT_NE(NextOfKind(*console_, "client_node_msg").find("id=\"2\""), std::string::npos);
}

TEST_F(ServerLists, FramingAndBadInput) {
  const std::string list = "<cmd><cmd_name>Get_Category_msg</cmd_name></cmd>";
  // Two commands in one write with empty messages around them, then one in three writes.
  qms::testing::TestConnection raw(RawConnect(server_.port("port_eye")));
  ASSERT_TRUE(raw.Write(std::string(1, '\0') + list + std::string(2, '\0') + list +
                        std::string(1, '\0') + list.substr(0, 10)));
  ASSERT_TRUE(raw.Write(list.substr(10, 10)));
  ASSERT_TRUE(raw.Write(list.substr(20) + std::string(1, '\0')));
  const std::string three = raw.ReadFrames(3, std::chrono::seconds(10));
  int lists = 0;
  for (std::size_t p = 0; (p = three.find("content=\"category_msg\"", p)) != std::string::npos;
       ++p) {
    ++lists;
  }
  EXPECT_EQ(lists, 3);

  // Malformed envelopes, unknown commands and slash texts on an XML port get no answer.
  for (const char* bad : {"<cmd><cmd_name>", "garbage", "/Cmd Call/CA W1",
                          "<cmd><cmd_name>NoSuchCommand</cmd_name></cmd>",
                          "<cmd><cmd_name>Set_next_queue</cmd_name></cmd>"}) {
    ASSERT_TRUE(console_->Send(bad));
  }
  EXPECT_EQ(NextMessage(*console_, kQuiet), "");
  ASSERT_TRUE(SendCommand(*console_, "Get_Counter_list"));
  EXPECT_NE(NextOfKind(*console_, "counter_list"), "");

  // 2 MB without a zero byte: that peer is cut off, the others go on.
  qms::testing::TestConnection flood(RawConnect(server_.port("port_viropr")));
  ASSERT_TRUE(flood.valid());
  const std::string chunk(64 * 1024, 'x');
  for (int i = 0; i < 40 && flood.Write(chunk); ++i) {
  }
  EXPECT_TRUE(flood.WaitForClose(std::chrono::seconds(10)));
  ASSERT_TRUE(SendCommand(*console_, "Get_Counter_list"));
  EXPECT_NE(NextOfKind(*console_, "counter_list"), "");
  EXPECT_NE(server_.LogText().find("超过 2MB 的数据没有结束符"), std::string::npos);

  // Many peers opening and closing leave the server serving.
  for (int i = 0; i < 100; ++i) server_.Connect(i % 2 ? "port_viropr" : "port_play");
  ASSERT_TRUE(SendCommand(*console_, "Get_Counter_list"));
  EXPECT_NE(NextOfKind(*console_, "counter_list"), "");
}

}  // namespace

// At a rush a queue's waiting list is not sent after every ticket, but the players always end up
// with the newest one: after a burst of tickets the last list holds every client, in order.
TEST(ServerWaitingLists, ABurstOfTicketsEndsWithTheWholeList) {
  TestServer server;
  server.Seed();
  ASSERT_TRUE(server.Start());
  auto player = server.Connect("port_play");
  auto outside = server.Connect("port_3pary");
  ASSERT_NE(player, nullptr);
  ASSERT_NE(outside, nullptr);
  constexpr int kTickets = 60;
  for (int i = 0; i < kTickets; ++i) {
    ASSERT_TRUE(outside->Send("/Cmd AddClient/Queue A/Name n" + std::to_string(i)));
  }
  std::string last;
  int lists = 0;
  const auto take = [&](const std::string& m) {
    if (m.find(">A</category_id>") == std::string::npos) return;
    last = m;
    ++lists;
  };
  // The lists until one holds the last ticket, however slowly they come; then any that follow.
  char final_number[32];
  std::snprintf(final_number, sizeof final_number, "number=\"A%03d\"", kTickets);
  for (std::string m = NextOfKind(*player, "client_list_msg"); !m.empty();
       m = NextOfKind(*player, "client_list_msg")) {
    take(m);
    if (last.find(final_number) != std::string::npos) break;
  }
  for (std::string m = NextOfKind(*player, "client_list_msg", kQuiet); !m.empty();
       m = NextOfKind(*player, "client_list_msg", kQuiet)) {
    take(m);
  }
  ASSERT_GT(lists, 0);
  std::size_t clients = 0, at = 0;
  for (int i = 1; i <= kTickets; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "A%03d", i);
    const std::size_t next = last.find("number=\"" + std::string(number) + "\"", at);
    ASSERT_NE(next, std::string::npos) << number << " missing or out of order in " << last;
    at = next;
  }
  for (std::size_t p = last.find("<client "); p != std::string::npos;
       p = last.find("<client ", p + 1)) {
    ++clients;
  }
  EXPECT_EQ(clients, static_cast<std::size_t>(kTickets));
}
