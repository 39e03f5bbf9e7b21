// A working hall over TCP: tickets, calls, announcements, tickets on paper, and many terminals at
// once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "common/db/ado_recordset.h"
#include "common/msg/media_content.h"
#include "common/msg/print_content.h"
#include "common/xml/dom_xml.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::NextMessage;
using qms::testing::NextOfKind;
using qms::testing::SendCommand;
using qms::testing::TestServer;

// Builds the text stored as a counter's announcement template: one sound slice and one show slice,
// both at address "1". The placeholders stay as they are, since the server fills them in when it
// announces.
std::string MediaText(const std::string& sound, const std::string& show) {
  CMediaContent m;
  CSoundContent s;
  s.address = "1";
  s.state = 1;
  s.items.push_back({sound, 0, 0});
  m.sounds.push_back(s);
  CTextContent t;
  t.address = "1";
  t.items.push_back({show, 255});
  m.shows.push_back(t);
  return m.ToText(nullptr);
}

// Builds a ticket template of one line, in the XML form that is stored in queue_print_msg.
std::string TicketText(const std::string& line) {
  CPrintContent p;
  CPrintItem item;
  item.text = line;
  p.items.push_back(item);
  std::string text;
  p.ToXml(text, nullptr);
  return text;
}

// The first sound and show texts of a "media" message.
std::pair<std::string, std::string> Spoken(const std::string& message) {
  DomXml::CXmlDocument doc;
  // Unreadable text gives two empty strings, so the caller's comparison fails with a readable
  // message.
  if (!doc.LoadXml(message)) return {};
  CMediaContent m;
  m.FromNode(doc.GetRoot().GetChild("media_msg"), nullptr);
  // Guards the [0] accesses below. A message without sound, such as the one for a pause, ends
  // here.
  if (m.sounds.empty() || m.shows.empty()) return {};
  return {m.sounds[0].JoinedText(), m.shows[0].JoinedText()};
}

// Whether a message of that kind holding `needle` arrives (others of the kind are skipped).
bool Until(CNetSock& peer, std::string_view content, std::string_view needle) {
  // The loop ends when NextOfKind returns an empty string, that is, when no more messages of the
  // kind arrive. The waiting time starts afresh with every skipped message.
  for (std::string m = NextOfKind(peer, content); !m.empty(); m = NextOfKind(peer, content)) {
    if (m.find(needle) != std::string::npos) return true;
  }
  return false;
}

// A hall with one calling terminal, one player and one printer. Templates, first number and alarm
// limit are stored before the start, then staff 1002 logs in at W1, so the tests begin at a
// counter ready to call.
class ServerQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Seed();
    CADODatabase& db = server_.db();
    // Gives W1 the spoken name and the template that TicketCallAndAnnouncement expands: the sound
    // "请%ClientNumber%号到%CounterCallName%" becomes "请A012号到3号窗口" for ticket A012.
    EXPECT_TRUE(db.Execute(
        "update counter_msg set window_name_call='3号窗口', window_media_content=? where "
        "window_id='W1'",
        {MediaText("请%ClientNumber%号到%CounterCallName%",
                   "%ClientName%|%NextClientName[0]%|%NextClientName[1]%|"
                   "%NextClientList[,]%|%StafferName%")}));
    // Numbering in queue A starts at 12, so its first ticket is A012. Queue B keeps its own start
    // and its first ticket is B001.
    EXPECT_TRUE(
        db.Execute("update category_msg set queue_first_client_id=12, queue_print_msg=? where "
                   "queue_id='A'",
                   {TicketText("%ClientNumber% %CategoryShowName% 前面%WaitCount%人 %Year%")}));
    EXPECT_TRUE(
        db.Execute("update g_param set p_value='3' where p_name='count_alarm'"));  // read at start
    ASSERT_TRUE(server_.Start());
    caller_ = server_.Connect("port_viropr");
    player_ = server_.Connect("port_play");
    printer_ = server_.Connect("port_print");
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may use the three
    // peers without checking them.
    ASSERT_TRUE(caller_ && player_ && printer_);
    // Account 1002 has no stored password, so the empty field is accepted.
    ASSERT_TRUE(SendCommand(*caller_, "staffer_login", "1002", "", "W1", "5000"));
    ASSERT_NE(NextOfKind(*caller_, "Login"), "");
  }

  // Issues a ticket from the calling terminal and returns the client's id, or -1 if the answer
  // cannot be read. It consumes caller_'s messages up to "client_add", so a test cannot look for
  // earlier ones on that connection afterwards.
  int AddClient(const std::string& queue, const std::string& name) {
    EXPECT_TRUE(SendCommand(*caller_, "Add_client", queue, "", name));
    const std::string added = NextOfKind(*caller_, "client_add");
    DomXml::CXmlDocument doc;
    if (!doc.LoadXml(added)) return -1;
    return doc.GetRoot().GetChild("client").GetAttrInt("id", -1);
  }

  TestServer server_;
  // Declared after server_ and so destroyed first: the connections close while the server is still
  // there.
  std::unique_ptr<CNetSock> caller_, player_, printer_;
};

// Follows one client from ticket to finished visit, reading at each step from the terminal that
// has to hear of it.
TEST_F(ServerQueue, TicketCallAndAnnouncement) {
  const int id = AddClient("A", "张三");
  ASSERT_GT(id, 0);
  // Players get the queue's waiting list under the queue's name.
  const std::string list = NextOfKind(*player_, "client_list_msg");
  EXPECT_NE(list.find("<category_id name=\"内科\""), std::string::npos) << list;
  EXPECT_NE(list.find("number=\"A012\""), std::string::npos) << list;
  // The ticket is addressed to the sender's print terminal, with every placeholder filled in.
  const std::string ticket = NextOfKind(*printer_, "print_content");
  EXPECT_NE(ticket.find(">A012 内科 前面0人 20"), std::string::npos) << ticket;
  // Two more clients wait behind A012, so that the placeholders for the next clients have
  // something to show.
  AddClient("A", "李四");
  AddClient("A", "");  // no name: announced by its number, A014

  // Empty client and queue fields mean the next in line. The counter is the fourth argument's
  // value here, while "Done" below takes it one field earlier.
  ASSERT_TRUE(SendCommand(*caller_, "Call", "", "", "W1"));
  const std::string cur = NextOfKind(*caller_, "CurClient");
  EXPECT_NE(cur.find("number=\"A012\""), std::string::npos) << cur;
  EXPECT_NE(cur.find("staffer=\"1002\""), std::string::npos);
  const auto [sound, show] = Spoken(NextOfKind(*player_, "media"));
  EXPECT_EQ(sound, "请A012号到3号窗口");
  // In template order: the called client with four trailing blanks, the next two waiting, both
  // joined by the comma given in the brackets, and the staff name. The last 李四 is the worker 1002
  // and not the waiting client of the same name.
  EXPECT_EQ(show, "张三    |李四|A014|李四,A014|李四");

  // A recall repeats it; a transfer and a finished visit follow.
  ASSERT_TRUE(SendCommand(*caller_, "ReCall", "", "", "W1"));
  // The sound still names A012: a recall does not move on to the next client.
  EXPECT_EQ(Spoken(NextOfKind(*player_, "media")).first, "请A012号到3号窗口");
  ASSERT_TRUE(SendCommand(*caller_, "Done", "", "W1"));
  ASSERT_TRUE(SendCommand(*caller_, "Get_ClientInfo", std::to_string(id)));
  // A finished client is not deleted but moved to the queue id "@Done", so its data can still be
  // asked for by id.
  EXPECT_NE(NextOfKind(*caller_, "client_update").find("categoryid=\"@Done\""), std::string::npos);
}

// A name that reads like a placeholder is announced as written: values are put into the
// template in one pass, so the name does not pull the next visitor into the announcement.
TEST_F(ServerQueue, ANameIsNeverReadForPlaceholders) {
  ASSERT_GT(AddClient("A", "%NextClientName[1]%"), 0);
  ASSERT_GT(AddClient("A", "李四"), 0);
  ASSERT_TRUE(SendCommand(*caller_, "Call", "", "", "W1"));
  const auto [sound, show] = Spoken(NextOfKind(*player_, "media"));
  EXPECT_EQ(sound, "请A012号到3号窗口");
  EXPECT_EQ(show.substr(0, show.rfind('|')), "%NextClientName[1]%|李四||李四");
}

// Calls that cannot succeed still get an answer with a code, and the connection goes on working.
// The hall is empty throughout.
TEST_F(ServerQueue, NoClientAndNotLoggedIn) {
  ASSERT_TRUE(SendCommand(*caller_, "Call", "", "", "W1"));
  EXPECT_NE(NextOfKind(*caller_, "CurClient").find("<err msg=\"无客户\">7005</err>"),
            std::string::npos);
  // Nobody is logged in at W2. The login this terminal holds at W1 does not count for another
  // counter, so the code is 7001 and not 7005.
  ASSERT_TRUE(SendCommand(*caller_, "Call", "", "", "W2"));
  EXPECT_NE(
      NextOfKind(*caller_, "CurClient").find("<err msg=\"未登录，或者其他的设备变动\">7001</err>"),
      std::string::npos);
  // An unknown target queue is answered with a "tip" and not with "CurClient".
  ASSERT_TRUE(SendCommand(*caller_, "Transfer", "1", "nope", "-1"));
  EXPECT_NE(NextOfKind(*caller_, "tip").find("<err msg=\"找不到对应队列\">7005</err>"),
            std::string::npos);
  // Client ids that name nobody: not a number, negative, too large for 32 bits (the limit is
  // 2147483647) and empty. As the unknown queue offers no client either, each ends in 7005.
  for (const char* bad : {"abc", "-5", "99999999999", ""}) {
    ASSERT_TRUE(SendCommand(*caller_, "Call", bad, "nope", "W1"));
    EXPECT_NE(NextOfKind(*caller_, "CurClient").find("7005"), std::string::npos) << bad;
  }
}

TEST_F(ServerQueue, OutsideProgramAddsAndGetsTheTicketData) {
  auto outside = server_.Connect("port_3pary");
  ASSERT_NE(outside, nullptr);
  ASSERT_TRUE(server_.db().Execute(
      "insert into client_pool (c_number, c_queue_id) values ('A900', '@Done')"));
  AddClient("B", "先来");
  ASSERT_TRUE(outside->Send("/Cmd AddClient/Queue B/Name 王五/Card C123/Phone 138"));
  std::string reply, counts;
  for (std::string m = NextMessage(*outside); !m.empty(); m = NextMessage(*outside)) {
    // Every ticket also tells outside programs how many wait in each queue, before the reply.
    if (m.rfind("/Cmd QueueWaitCount", 0) == 0) counts = m;
    if (m.rfind("/Cmd Print", 0) == 0) {
      reply = m;
      break;
    }
  }
  // The ticket's code comes last.
  const std::size_t token = reply.rfind("/Token ");
  ASSERT_NE(token, std::string::npos) << reply;
  EXPECT_EQ(reply.substr(0, token),
            "/Cmd Print/QueueId B/WaitCount 2/`Client`/Data QClient/Id B002/CardNo C123/Name "
            "王五/State 0/Phone ");
  EXPECT_EQ(reply.size() - token, std::string("/Token ").size() + 22) << reply;
  EXPECT_EQ(counts, "/Cmd QueueWaitCount/`|`/Id @Done/Wait 1`c`/Id A/Wait 0`c`/Id B/Wait 2`c`");
  ASSERT_TRUE(outside->Send("/Cmd AddClient/Queue nope/Name x"));
  // The same card again: the card's ticket number, none of the visitor's details or token.
  ASSERT_TRUE(outside->Send("/Cmd AddClient/Queue B/Name 李四/Card C123"));
  std::string again;
  for (std::string m = NextMessage(*outside); !m.empty(); m = NextMessage(*outside)) {
    if (m.rfind("/Cmd Print", 0) == 0) {
      again = m;
      break;
    }
  }
  EXPECT_EQ(again,
            "/Cmd Print/QueueId B/WaitCount 2/`Client`/Data QClient/Id B002/CardNo C123/Name "
            "/State 0/Phone /Token ");
}

TEST_F(ServerQueue, AlarmsPositionsAndRegistrations) {
  EXPECT_TRUE(
      server_.db().Execute("update category_msg set queue_max_client=2 where queue_id='B'"));
  auto console = server_.ConnectConsole();
  auto hardware = server_.Connect("port_hard");
  auto outside = server_.Connect("port_3pary");
  ASSERT_TRUE(console && hardware && outside);
  // Wait until the three are listed: a reply to each proves its connection was taken in.
  for (auto* peer : {console.get(), hardware.get()}) {
    ASSERT_TRUE(SendCommand(*peer, "Get_Counter_list"));
    ASSERT_NE(NextOfKind(*peer, "counter_list"), "");
  }
  AddClient("B", "一");
  const int second = AddClient("B", "二");
  // The queue's alarm at its maximum of 2.
  EXPECT_NE(NextOfKind(*console, "tip")
                .find("msg=\" 外科[B]队列人数警报，超出规定人数 (未办理人数：2)\""),
            std::string::npos);
  // Entering a queue tells the hardware where the client stands.
  EXPECT_NE(NextOfKind(*hardware, "client_position").find("position=\"0\""), std::string::npos);
  EXPECT_NE(NextOfKind(*hardware, "client_position")
                .find("categoryid=\"B\" counterid=\"\" position=\"1\""),
            std::string::npos);
  AddClient("A", "三");  // the third client of the hall: the crowd alarm
  EXPECT_TRUE(Until(*console, "tip", "msg=\"人数警报，超出规定人数 (未办理人数：3)\""));

  ASSERT_TRUE(SendCommand(*caller_, "Get_ClientPosition", std::to_string(second)));
  EXPECT_TRUE(Until(*hardware, "client_position",
                    "categoryid=\"B\" counterid=\"\" position=\"1\" client_card=\"\" "
                    "client_name=\"二\""));

  ASSERT_TRUE(outside->Send("/Cmd RegClient/Id R1/Name 孙八/Sex 男/Subject B/Wnd 诊室5"));
  std::string notice;
  for (std::string m = NextMessage(*outside); !m.empty(); m = NextMessage(*outside)) {
    if (m.rfind("/Data Added_msg", 0) == 0) {
      notice = m;
      break;
    }
  }
  EXPECT_EQ(notice, "/Data Added_msg/ClientId R1/ClientName 孙八/Wnd 诊室5/AimQueue B/Number B003");
}

// First a pause at the counter, then a client with a planned route, whose "Done" leads to the next
// queue and not to "@Done".
TEST_F(ServerQueue, PauseRouteStateAndDone) {
  ASSERT_TRUE(SendCommand(*caller_, "Staffer_pause", "", "W1", "稍候片刻"));
  const std::string pause = NextOfKind(*player_, "media");
  // The show slice with the client's name becomes the pause text; no sound slice is sent.
  EXPECT_NE(pause.find("<show_slice address=\"1\" state=\"0\" align=\"0\"><tag color=\"0\">"
                       "稍候片刻</tag></show_slice>"),
            std::string::npos)
      << pause;
  // The template in SetUp does have a sound slice, so its absence shows that it was left out for
  // the pause.
  EXPECT_EQ(pause.find("sound_slice"), std::string::npos);

  const int id = AddClient("A", "周九");
  // Plans the route A then B for a client who already waits in A. The change is confirmed with
  // "client_update".
  ASSERT_TRUE(SendCommand(*caller_, "Set_will_pass_queue", std::to_string(id), "A;B", ""));
  ASSERT_NE(NextOfKind(*caller_, "client_update"), "");
  ASSERT_TRUE(SendCommand(*caller_, "Get_pass_category", std::to_string(id)));
  // Nothing is passed yet, and current_pos 0 is the index of A in "A;B".
  EXPECT_NE(NextOfKind(*caller_, "client_pass_category")
                .find("passed=\"\" all=\"A;B\" current=\"A\" current_pos=\"0\""),
            std::string::npos);
  // The client has to be at the counter first, since "Done" names the counter and not the client.
  ASSERT_TRUE(SendCommand(*caller_, "Call", "", "", "W1"));
  ASSERT_NE(NextOfKind(*caller_, "CurClient"), "");
  // "Done" at the counter sends the client on along its route.
  ASSERT_TRUE(SendCommand(*caller_, "Done", "", "W1"));
  // From index 0 (A) the route leads to B. Without a route, as in TicketCallAndAnnouncement, the
  // same command ends the visit.
  const std::string moved = NextOfKind(*caller_, "client_transfer");
  EXPECT_NE(moved.find("<transfer source_queue_id=\"A\" pos=\"0\">B</transfer>"), std::string::npos)
      << moved;
  EXPECT_NE(moved.find("passed=\"A;\""), std::string::npos);
}

// A queue's follow-up tip reaches the counter after "Done" with the queue's text, and the client's
// row keeps that text after the visit has ended.
TEST_F(ServerQueue, FollowUpTipKeepsItsTextAfterDone) {
  // Set while the server is running and before the ticket is issued, so that the client called
  // below falls under the tip.
  ASSERT_TRUE(server_.db().Execute(
      "update category_msg set queue_tip_time=1, queue_tip_content=? where queue_id='A'",
      {std::string("请到二楼取报告")}));
  const int id = AddClient("A", "吴十");
  ASSERT_GT(id, 0);
  ASSERT_TRUE(SendCommand(*caller_, "Call", "", "", "W1"));
  ASSERT_NE(NextOfKind(*caller_, "CurClient"), "");
  ASSERT_TRUE(SendCommand(*caller_, "Done", "", "W1"));

  // The timer delivers due tips every few seconds.
  const std::string tip = NextOfKind(*caller_, "message", std::chrono::seconds(20));
  // The tip begins with ticket number and name. It is A012 because SetUp lets queue A start at 12.
  EXPECT_NE(tip.find("A012[吴十]: 请到二楼取报告"), std::string::npos) << tip;

  // Looks at the stored row itself, since the tip received above does not show what remains after
  // the visit.
  CADORecordset rs(&server_.db());
  ASSERT_TRUE(rs.Open("select c_tip_content, c_queue_id from client_pool where c_id=?", {id}));
  ASSERT_FALSE(rs.IsEOF());
  std::string text, queue;
  rs.GetFieldValue("c_tip_content", text);
  rs.GetFieldValue("c_queue_id", queue);
  EXPECT_EQ(text, "请到二楼取报告");
  EXPECT_EQ(queue, "@Done");
}

// Many terminals issue and call at once: no ticket number twice in a queue, no client called by
// two counters.
TEST(ServerConcurrency, ManyTerminalsNeverDuplicateOrShareAClient) {
  TestServer server;
  server.Seed();
  CADODatabase& db = server.db();
  for (int i = 3; i <= 8; ++i) {
    EXPECT_TRUE(
        db.Execute("insert into counter_msg (window_id, window_attach_queues) values (?, ?)",
                   {"W" + std::to_string(i),
                    std::string("<CategoryAttach><Category><id>A</id><priority>1</priority>"
                                "</Category><Category><id>B</id><priority>1</priority></Category>"
                                "</CategoryAttach>")}));
    EXPECT_TRUE(
        db.Execute("insert into staffer_msg (work_id, work_name, work_password) values (?, ?, '')",
                   {"2" + std::to_string(i), "员工" + std::to_string(i)}));
  }
  ASSERT_TRUE(server.Start());

  constexpr int kIssuers = 3, kTickets = 25, kCallers = 6, kCalls = 20;
  std::mutex seen_mutex;
  std::map<int, std::string> called_by;  // client id -> counter
  int doubles = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kIssuers; ++t) {
    threads.emplace_back([&, t] {
      auto peer = server.ConnectConsole("admin" + std::to_string(t));
      for (int i = 0; i < kTickets && peer; ++i) {
        SendCommand(*peer, "Add_client", i % 2 ? "A" : "B", "", "客户" + std::to_string(t));
      }
      if (peer) {
        SendCommand(*peer, "Get_Counter_list");
        NextOfKind(*peer, "counter_list", std::chrono::seconds(60));
      }
    });
  }
  for (int c = 0; c < kCallers; ++c) {
    threads.emplace_back([&, c] {
      const std::string counter = "W" + std::to_string(c + 3);
      auto peer = server.Connect("port_viropr");
      if (!peer ||
          !SendCommand(*peer, "staffer_login", "2" + std::to_string(c + 3), "", counter, "5000") ||
          NextOfKind(*peer, "Login").empty()) {
        return;
      }
      for (int i = 0; i < kCalls; ++i) {
        SendCommand(*peer, "Call", "", "", counter);
        DomXml::CXmlDocument doc;
        if (!doc.LoadXml(NextOfKind(*peer, "CurClient", std::chrono::seconds(60)))) break;
        const int id = doc.GetRoot().GetChild("client").GetAttrInt("id", -1);
        if (id < 0) continue;
        std::lock_guard<std::mutex> lock(seen_mutex);
        if (!called_by.emplace(id, counter).second) ++doubles;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(doubles, 0);
  EXPECT_GT(called_by.size(), 0u);

  CADORecordset rs(&db);
  ASSERT_TRUE(rs.Open("select c_number, c_queue_id from client_pool"));
  std::set<std::string> numbers;
  int rows = 0;
  for (; !rs.IsEOF(); rs.MoveNext(), ++rows) {
    std::string number;
    rs.GetFieldValue("c_number", number);
    EXPECT_TRUE(numbers.insert(number).second) << "ticket issued twice: " << number;
  }
  EXPECT_EQ(rows, kIssuers * kTickets);
}

}  // namespace
