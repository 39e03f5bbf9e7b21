/*
 * Feeds literal server messages through HallState and compares the updates, the kept state and the
 * exact JSON. Most tests start from the fixture's small hall: queue A with two waiting clients,
 * queue B with no list, and counters W1 and W2 with nobody logged in. Later messages build on
 * earlier ones, so their order within a test matters. The last tests also take in what stands on
 * that state or beside it: ticket texts, day-bound tokens, the QR drawing and the hub's delivery
 * to pages.
 */
#include "webhall/hall/hall_state.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webhall/hall/hall_hub.h"
#include "webhall/hall/ticket_view.h"

namespace webhall {
namespace {

// Messages as the queue server sends them to a console and a player (shortened to what matters:
// the records carry more attributes and their media templates).
const char kCategories[] =
    R"(<DataContent content="category_msg"><err msg="">0</err>)"
    R"(<Category name_show="已完成" max_count="0"><Id>@Done</Id></Category>)"
    R"(<Category name_show="内科" max_count="50"><Id>A</Id></Category>)"
    R"(<Category name_show="外科" max_count="2"><Id>B</Id></Category></DataContent>)";
// W1's shown name and calling name differ, so a test can tell which one was used or matched; W2
// uses the same for both. W1 serves A and W2 serves B.
const char kCounters[] =
    R"(<DataContent content="counter_list"><err msg="">0</err>)"
    R"(<Counter id="W1" name_show="1号诊室" name_call="一号诊室" cur_staffer=""><CategoryAttach>)"
    R"(<Category><id>A</id><priority>1</priority></Category></CategoryAttach></Counter>)"
    R"(<Counter id="W2" name_show="2号诊室" name_call="2号诊室" cur_staffer=""><CategoryAttach>)"
    R"(<Category><id>B</id><priority>1</priority></Category></CategoryAttach></Counter>)"
    R"(</DataContent>)";
// Client 1 has a name and client 2 has none; neither has a staffer, so both count as waiting.
const char kListA[] =
    R"(<DataContent content="client_list_msg"><err msg="">0</err><category_id name="内科" counter="">A</category_id>)"
    R"(<client id="1" number="A001" categoryid="A" state="0" hard_no="" time_enter="2026-12-14 09:00:00" name="张三"><pos float="1000.0">0</pos></client>)"
    R"(<client id="2" number="A002" categoryid="A" state="0" hard_no="" time_enter="2026-12-14 09:01:00"><pos float="2000.0">1</pos></client>)"
    R"(</DataContent>)";
// The staffer brings queue B to a counter whose own queue is A. The counter's cur_staffer is still
// empty here, so the login has to be read from the Staffer record.
const char kLogin[] =
    R"(<DataContent content="Login"><err msg="">0</err><Staffer id="1001" name="张医生"><CategoryAttach>)"
    R"(<Category><id>B</id><priority>1</priority></Category></CategoryAttach></Staffer>)"
    R"(<Counter id="W1" name_show="1号诊室" cur_staffer=""><CategoryAttach><Category><id>A</id>)"
    R"(<priority>1</priority></Category></CategoryAttach></Counter></DataContent>)";
const char kWrongPassword[] =
    R"(<DataContent content="Login"><err msg="密码错误">7007</err></DataContent>)";
// The staffer attribute is the only link to a counter: the message itself names none.
const char kCurClient[] =
    R"(<DataContent content="CurClient"><err msg="">0</err><client id="1" number="A001" categoryid="A" )"
    R"(state="0" hard_no="" time_enter="2026-12-14 09:00:00" staffer="1001" name="张三"><pos float="1000.0">-1</pos></client></DataContent>)";
// The speech uses W1's calling name and the display its shown name. The run of blanks after the
// client's name is what Squeeze has to shorten.
const char kMedia[] =
    R"(<DataContent content="media"><err msg="">0</err><media_msg media_id="0"><sound_slice address="1" state="1">)"
    R"(<tag compose="0" lang="0">请A001号张三    到一号诊室</tag></sound_slice><show_slice address="1" state="1" align="0">)"
    R"(<tag color="255">A001 1号诊室</tag></show_slice></media_msg></DataContent>)";
// The client's record has no staffer any more, which is what releases the counter that served it.
const char kTransferDone[] =
    R"(<DataContent content="client_transfer"><err msg="">0</err><transfer source_queue_id="A" pos="0">@Done</transfer>)"
    R"(<client id="1" number="A001" categoryid="@Done" state="0" hard_no="" time_enter="2026-12-14 09:05:00" passed="A;"><pos float="1000.0">-1</pos></client></DataContent>)";
const char kLogout[] =
    R"(<DataContent content="Logout" staffer_id="1001" counter_id="W1"><err msg="">0</err></DataContent>)";

class HallStateTest : public ::testing::Test {
 protected:
  // Returns only what this one message caused, while the state carries on from one call to the
  // next. The fixed time is the stamp expected on calls.
  std::vector<PageUpdate> Apply(const char* xml) {
    std::vector<PageUpdate> updates;
    state.Apply(xml, "09:10:00", updates);
    return updates;
  }
  // The queues must come before the list of A, which would be dropped while A is unknown.
  void Hall() {
    Apply(kCategories);
    Apply(kCounters);
    Apply(kListA);
  }
  HallState state;
};

TEST_F(HallStateTest, QueuesAndListsLeaveOutTheFinishedAndShowNamesOnlyToStaff) {
  // The first list differs from the empty state and therefore counts as a change.
  EXPECT_EQ(Apply(kCategories).front().json, R"({"t":"reload"})");
  ASSERT_EQ(state.queue_order(), (std::vector<std::string>{"A", "B"}));
  Apply(kCounters);
  const auto updates = Apply(kListA);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].kind, PageUpdate::Kind::kQueue);
  EXPECT_EQ(updates[0].id, "A");
  // The whole text is compared, so the order of the keys is checked along with the values.
  EXPECT_EQ(updates[0].json,
            R"({"t":"queue","queue":{"id":"A","name":"内科","waiting":2,"max":50,"clients":[)"
            R"({"id":1,"number":"A001","since":"2026-12-14 09:00:00"},)"
            R"({"id":2,"number":"A002","since":"2026-12-14 09:01:00"}]}})");
  EXPECT_NE(updates[0].staff_json.find(R"("name":"张三")"), std::string::npos);
  EXPECT_EQ(updates[0].json.find("张三"), std::string::npos);
  // A list of a queue nobody knows changes nothing.
  EXPECT_TRUE(Apply(R"(<DataContent content="client_list_msg"><err msg="">0</err>)"
                    R"(<category_id name="x" counter="">Q</category_id></DataContent>)")
                  .empty());
}

// The queue and counter lists come again every second: the pages are sent a new snapshot only
// when what they show changed.
TEST_F(HallStateTest, ListsAskedForAgainReloadThePagesOnlyWhenChanged) {
  Hall();
  const std::string queues = kCategories;
  const std::string counters = kCounters;
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    // Changes the first occurrence only. A pattern that is not found makes std::string::replace
    // throw, so a mistyped case cannot pass as an unchanged list.
    return text.replace(text.find(from), from.size(), to);
  };
  const struct Case {
    const char* name;
    std::string message;
    bool reload;
  } cases[] = {
      {"the same queues", queues, false},
      {"the same counters", counters, false},
      {"a queue renamed", replace(queues, "外科", "骨科"), true},
      {"a queue's maximum", replace(queues, "max_count=\"2\"", "max_count=\"9\""), true},
      {"a new queue",
       replace(queues, "</DataContent>",
               R"(<Category name_show="新科" max_count="0"><Id>D</Id></Category></DataContent>)"),
       true},
      {"a counter renamed", replace(counters, "2号诊室\" name_call", "3号诊室\" name_call"), true},
      {"a counter's queues", replace(counters, "<id>B</id>", "<id>A</id>"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto updates = Apply(c.message.c_str());
    EXPECT_EQ(!updates.empty(), c.reload);
    // For a changed list this is already the second time, so the third one below must be quiet as
    // well.
    Apply(c.message.c_str());
    EXPECT_TRUE(Apply(c.message.c_str()).empty());  // the same again: nothing
    // Back to the starting lists, so that each case is compared with the same hall.
    Apply(kCategories);
    Apply(kCounters);
  }
  // A queue's waiting list stays through the repeated lists.
  EXPECT_NE(state.FindQueue("A"), nullptr);
  // Each queue list sent above still contains A, so its two clients were carried over every time.
  EXPECT_EQ(state.FindQueue("A")->clients.size(), 2u);
}

TEST_F(HallStateTest, LoginCallAnnouncementFinishAndLogoutFollowTheCounter) {
  Hall();
  // The error is set and there are no records, so W1 stays without a staffer.
  EXPECT_TRUE(Apply(kWrongPassword).empty());
  auto updates = Apply(kLogin);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].kind, PageUpdate::Kind::kCounter);
  // A is the counter's own queue and B comes with the staffer.
  EXPECT_EQ(state.QueuesOfCounter("W1"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(state.FindCounter("W1")->staffer_name, "张医生");

  updates = Apply(kCurClient);
  ASSERT_EQ(updates.size(), 1u);
  // The client's staffer 1001 leads to W1, where that person has just logged in.
  EXPECT_NE(updates[0].json.find(R"("client":"A001")"), std::string::npos);
  EXPECT_EQ(updates[0].json.find("张三"), std::string::npos);
  EXPECT_NE(updates[0].staff_json.find(R"("client_name":"张三")"), std::string::npos);

  updates = Apply(kMedia);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].kind, PageUpdate::Kind::kCall);
  // W1 is serving A001, and the announcement names that number, so the counter is found without
  // looking at names.
  EXPECT_EQ(updates[0].id, "W1");
  const HallState::Call& call = state.calls().front();
  EXPECT_EQ(call.number, "A001");
  EXPECT_EQ(call.counter_name, "1号诊室");
  EXPECT_EQ(call.text, "A001 1号诊室");
  EXPECT_EQ(call.speech, "请A001号张三 到一号诊室");  // the padding squeezed for the voice
  EXPECT_EQ(call.time, "09:10:00");

  updates = Apply(kTransferDone);
  ASSERT_EQ(updates.size(), 1u);
  // The moved client has W1's client id but no longer its staffer, so the counter is emptied.
  EXPECT_EQ(state.FindCounter("W1")->client_number, "");

  Apply(kLogout);
  EXPECT_EQ(state.FindCounter("W1")->staffer, "");
  // The staffer's queue B goes with the logout, and the counter's own A stays.
  EXPECT_TRUE(state.QueuesOfCounter("W1") == std::vector<std::string>{"A"});
}

TEST_F(HallStateTest, AnAnnouncementBeforeTheConsoleHearsOfTheCallStillFindsNumberAndCounter) {
  Hall();
  Apply(kLogin);
  // No counter has a client yet, so the number comes from A's list. Of the counters' names only
  // W1's occur in the texts: the calling name in the speech and the shown one on the display.
  const auto updates = Apply(kMedia);  // no CurClient yet
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].id, "W1");                   // by the counter's calling name in the speech
  EXPECT_EQ(state.calls().front().number, "A001");  // from the waiting list
}

TEST_F(HallStateTest, RecentCallsAreBoundedNewestFirstAndRecallsListedOnce) {
  Hall();
  // Announcements without a ticket number (a counter's notice) are each kept, up to the bound.
  std::string notice(kMedia);
  // Ends because the replacement does not contain the searched text. Both places are changed, the
  // speech and the display, so no ticket number is left to find.
  for (std::size_t at; (at = notice.find("A001")) != std::string::npos;)
    notice.replace(at, 4, "暂停");
  // Twelve notices get the numbers 1 to 12; with room for eight, 5 to 12 remain.
  for (int i = 0; i < 12; ++i) Apply(notice.c_str());
  ASSERT_EQ(state.calls().size(), HallState::kRecentCalls);
  EXPECT_EQ(state.calls().front().number, "");
  EXPECT_GT(state.calls().front().seq, state.calls().back().seq);
  // A001 called and recalled twice: listed once, at the front, as its latest call.
  for (int i = 0; i < 3; ++i) Apply(kMedia);
  // The first A001 pushes out the oldest notice. Each recall removes the earlier A001 before
  // adding itself, so seven notices stay behind it.
  ASSERT_EQ(state.calls().size(), HallState::kRecentCalls);
  EXPECT_EQ(state.calls().front().number, "A001");
  EXPECT_EQ(state.calls()[1].number, "");
  int listed = 0;
  for (const auto& call : state.calls()) listed += call.number == "A001";
  EXPECT_EQ(listed, 1);
  // Twelve notices and three calls: a recall takes a new number although it is listed once.
  EXPECT_EQ(state.calls().front().seq, 15);
}

TEST_F(HallStateTest, SnapshotsAndUpdatesFollowAPagesFilter) {
  Hall();
  Apply(kLogin);
  PageFilter board;
  // The board follows the queue and counter that the login below W1 does not belong to, so
  // everything about A and W1 must be missing.
  board.queues = {"B"};
  board.counters = {"W2"};
  const std::string snap = Wire(state.Snapshot(board, false));
  // Searches for the key with its value, because a bare "A" could also stand in a counter's list
  // of queues.
  EXPECT_EQ(snap.find(R"("id":"A")"), std::string::npos);
  EXPECT_NE(snap.find(R"("id":"B")"), std::string::npos);
  EXPECT_EQ(snap.find(R"("id":"W1")"), std::string::npos);
  EXPECT_NE(snap.find(R"("id":"W2")"), std::string::npos);

  const PageUpdate queue_a{PageUpdate::Kind::kQueue, "A", "", ""};
  const PageUpdate call_w2{PageUpdate::Kind::kCall, "W2", "", ""};
  const PageUpdate call_w1{PageUpdate::Kind::kCall, "W1", "", ""};
  const PageUpdate all{PageUpdate::Kind::kAll, "", "", ""};
  EXPECT_FALSE(board.Wants(queue_a));
  EXPECT_TRUE(board.Wants(call_w2));
  EXPECT_FALSE(board.Wants(call_w1));
  // The update's id is in neither set; its kind alone lets it through.
  EXPECT_TRUE(board.Wants(all));
  EXPECT_TRUE(PageFilter{}.Wants(queue_a));
}

TEST_F(HallStateTest, UnreadableOrForeignTextsChangeNothing) {
  Hall();
  // Covers an empty text, one that is not XML, XML of another shape, a plain command line, a login
  // that reports no error but has no records, and a call that reports one.
  for (const char* text :
       {"", "not xml", "<cmd><cmd_name>Call</cmd_name></cmd>",
        "/Cmd QueueWaitCount/`|`/Id A/Wait 1",
        R"(<DataContent content="Login"><err msg="">0</err></DataContent>)",
        R"(<DataContent content="CurClient"><err msg="无客户">7005</err></DataContent>)"}) {
    EXPECT_TRUE(Apply(text).empty()) << text;
  }
  EXPECT_EQ(state.FindQueue("A")->clients.size(), 2u);
}

// A visitor's ticket as its phone sees it, through a day: waiting, near, called, moved, done.
TEST_F(HallStateTest, TicketFollowsItsClientWithoutNames) {
  Hall();
  // Reads the state anew at each call, so the same id gives a different text as the messages go
  // on.
  auto ticket = [&](int64_t id, int near) { return Wire(TicketJson(state, id, near)); };
  // One client ahead is near when the limit is 3 and not near when it is 0; nobody ahead is near
  // even with a limit of 0.
  EXPECT_EQ(ticket(2, 3), R"({"t":"ticket","state":"waiting","number":"A002","queue":"内科",)"
                          R"("ahead":1,"near":true})");
  EXPECT_EQ(ticket(2, 0), R"({"t":"ticket","state":"waiting","number":"A002","queue":"内科",)"
                          R"("ahead":1,"near":false})");
  EXPECT_EQ(ticket(1, 0), R"({"t":"ticket","state":"waiting","number":"A001","queue":"内科",)"
                          R"("ahead":0,"near":true})");
  // Called at W1: the counter's call name; the one behind has nobody ahead any more.
  Apply(kLogin);
  // Needs the login just before it, since the call finds its counter through staffer 1001.
  Apply(kCurClient);
  Apply(
      R"(<DataContent content="client_list_msg"><err msg="">0</err><category_id name="内科" counter="">A</category_id>)"
      R"(<client id="1" number="A001" categoryid="A" state="0" hard_no="" time_enter="2026-12-14 09:00:00" staffer="1001" name="张三"><pos float="1000.0">0</pos></client>)"
      R"(<client id="2" number="A002" categoryid="A" state="0" hard_no="" time_enter="2026-12-14 09:01:00"><pos float="2000.0">1</pos></client>)"
      R"(</DataContent>)");
  // The page is given the calling name, not the shown name "1号诊室".
  EXPECT_EQ(ticket(1, 3), R"({"t":"ticket","state":"called","number":"A001","queue":"内科",)"
                          R"("counter":"一号诊室"})");
  // Client 1 is still in A's list but has a staffer, so it no longer counts as ahead of client 2.
  EXPECT_NE(ticket(2, 3).find(R"("ahead":0,)"), std::string::npos);
  // Moved on to another queue, then finished; an unknown client is simply not there.
  Apply(
      R"(<DataContent content="client_transfer"><err msg="">0</err><transfer source_queue_id="A" pos="0">B</transfer>)"
      R"(<client id="2" number="A002" categoryid="B" state="0" hard_no="" time_enter="2026-12-14 09:01:00" name="李四"><pos float="1000.0">0</pos></client></DataContent>)");
  // The transfer message changes no waiting list. Client 2 leaves A with this list and appears in
  // B with the next one.
  Apply(
      R"(<DataContent content="client_list_msg"><err msg="">0</err><category_id name="内科" counter="">A</category_id>)"
      R"(<client id="1" number="A001" categoryid="A" state="0" hard_no="" time_enter="2026-12-14 09:00:00" staffer="1001" name="张三"><pos float="1000.0">0</pos></client>)"
      R"(</DataContent>)");
  Apply(
      R"(<DataContent content="client_list_msg"><err msg="">0</err><category_id name="外科" counter="">B</category_id>)"
      R"(<client id="2" number="A002" categoryid="B" state="0" hard_no="" time_enter="2026-12-14 09:01:00" name="李四"><pos float="1000.0">0</pos></client>)"
      R"(</DataContent>)");
  EXPECT_EQ(ticket(2, 3), R"({"t":"ticket","state":"waiting","number":"A002","queue":"外科",)"
                          R"("ahead":0,"near":true})");
  // Frees W1, and the empty list after it takes client 1 out of A, so no record of that client is
  // left.
  Apply(kTransferDone);
  Apply(
      R"(<DataContent content="client_list_msg"><err msg="">0</err><category_id name="内科" counter="">A</category_id></DataContent>)");
  EXPECT_EQ(ticket(1, 3), R"({"t":"ticket","state":"done"})");
  // An id that was never there reads the same as a finished one.
  EXPECT_EQ(ticket(99, 3), R"({"t":"ticket","state":"done"})");
  // Both names have passed through the state by now, so their absence from the tickets is
  // meaningful.
  for (int64_t id : {1, 2}) {
    const std::string text = ticket(id, 3);
    EXPECT_EQ(text.find("张三"), std::string::npos);
    EXPECT_EQ(text.find("李四"), std::string::npos);
  }
}

TEST(TicketTokensTest, KnownForTheirDayOnly) {
  TicketTokens tokens(2);
  tokens.Remember("tokA", 1, "2027-01-02");
  tokens.Remember("tokB", 2, "2027-01-02");
  EXPECT_EQ(tokens.Find("tokA", "2027-01-02"), 1);
  EXPECT_EQ(tokens.Find("tokB", "2027-01-02"), 2);
  EXPECT_EQ(tokens.Find("tokC", "2027-01-02"), std::nullopt);
  // Asking with a later day already finds nothing, before any token of that day has been
  // remembered.
  EXPECT_EQ(tokens.Find("tokA", "2027-01-03"), std::nullopt);
  tokens.Remember("tokC", 3, "2027-01-03");  // a new day forgets yesterday's
  EXPECT_EQ(tokens.Find("tokA", "2027-01-03"), std::nullopt);
  EXPECT_EQ(tokens.Find("tokC", "2027-01-03"), 3);
}

TEST(QrSvgTest, DrawsTheCodeOfTheText) {
  const std::string svg = QrSvg("http://192.168.1.10:8080/t/AAAAAAAAAAAAAAAAAAAAAA");
  ASSERT_FALSE(svg.empty());
  // The box is 41 wide because the quiet zone is 4 modules on each side: 33 + 2 * 4.
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 41 41\""))
      << svg.substr(0, 80);  // version 4 (33 modules) and its quiet zone
  // The largest QR code holds 2953 bytes, so 5000 characters cannot be drawn and the result is
  // empty.
  EXPECT_TRUE(QrSvg(std::string(5000, 'x')).empty());
}

TEST_F(HallStateTest, QueueEtasNameEachQueuesLastWaitingClient) {
  Hall();
  const std::map<int64_t, std::string> texts = {{1, "预计等候不到 1 分钟"},
                                                {2, "预计等候约 12 分钟"}};
  // Both clients of A have a text and the later one's is taken. B has no clients and is left out.
  EXPECT_EQ(Wire(state.QueueEtas(texts)), R"({"A":{"number":"A002","text":"预计等候约 12 分钟"}})");
  // Its last client without a text yet: the queue is left out, not shown another's.
  EXPECT_EQ(Wire(state.QueueEtas({{1, "预计等候不到 1 分钟"}})), "{}");
  // The one being served does not count as waiting; an empty queue has none.
  Apply(
      R"(<DataContent content="client_list_msg"><err msg="">0</err><category_id name="内科" counter="">A</category_id>)"
      R"(<client id="1" number="A001" categoryid="A" state="0" hard_no="" time_enter="2026-12-14 09:00:00"><pos float="1000.0">0</pos></client>)"
      R"(<client id="2" number="A002" categoryid="A" state="0" hard_no="" time_enter="2026-12-14 09:01:00" staffer="1001"><pos float="2000.0">1</pos></client>)"
      R"(</DataContent>)");
  // Client 2 now has a staffer, so the search from the back passes over it and ends at client 1.
  EXPECT_EQ(Wire(state.QueueEtas(texts)),
            R"({"A":{"number":"A001","text":"预计等候不到 1 分钟"}})");
  Apply(
      R"(<DataContent content="client_list_msg"><err msg="">0</err><category_id name="内科" counter="">A</category_id></DataContent>)");
  EXPECT_EQ(Wire(state.QueueEtas(texts)), "{}");
}

// The hub hands each run's estimates to the boards and kiosks, and puts them in a new page's
// snapshot.
TEST_F(HallStateTest, HubSendsQueueEtasToBoardsAndInSnapshots) {
  // Stands in for a browser page and keeps a copy of each delivered text in order.
  struct Page : HallPage {
    std::vector<std::string> got;
    void Deliver(std::shared_ptr<const std::string> payload) override { got.push_back(*payload); }
    void Shut() override {}
  };
  HallHub hub;
  // Queues, counters and then the list, in the same order as the fixture's Hall.
  for (const char* xml : {kCategories, kCounters, kListA}) hub.Apply(xml);
  auto board = std::make_shared<Page>();
  hub.Join(board, Audience{});
  hub.SetEstimates({{1, "预计等候不到 1 分钟"}, {2, "预计等候约 12 分钟"}});
  ASSERT_FALSE(board->got.empty());
  // Looks at the last text, as joining has already delivered a snapshot to the board.
  EXPECT_EQ(board->got.back(),
            R"({"t":"eta","queues":{"A":{"number":"A002","text":"预计等候约 12 分钟"}}})");
  // Joins after the estimates were set, so its one message must already contain them.
  auto kiosk = std::make_shared<Page>();
  hub.Join(kiosk, Audience{});
  ASSERT_EQ(kiosk->got.size(), 1u);
  EXPECT_NE(kiosk->got[0].find(R"("eta":{"A":{"number":"A002","text":"预计等候约 12 分钟"}})"),
            std::string::npos)
      << kiosk->got[0];
  hub.Leave(board.get());
  hub.Leave(kiosk.get());
}

}  // namespace
}  // namespace webhall
