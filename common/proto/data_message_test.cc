// The protocol client's messages against the server's own writers: every body a peer reads is
// written by the CWl*Msg kinds and records, parsed here, and its fields come back; a parsed
// message writes the bytes it was parsed from; envelopes read back through CWlCmdMsg.
#include <gtest/gtest.h>

#include <memory>

#include "common/msg/wl_cmd_msg.h"
#include "common/msg/wl_data_msg.h"
#include "common/proto/data_items.h"
#include "common/proto/envelope.h"
#include "common/records/category.h"
#include "common/records/counter.h"
#include "common/records/qclient.h"
#include "common/records/staffer.h"

namespace qms::proto {
namespace {

// A failed write is reported but does not end the test; the caller gets whatever to_xml left in
// text.
std::string Written(const CWlDataMsg& m) {
  std::string text;
  EXPECT_TRUE(m.to_xml(text, nullptr));
  return text;
}

// Parses a text the server wrote and checks that writing it again gives the same bytes.
DataMessage Reparsed(const std::string& text) {
  std::optional<DataMessage> parsed = DataMessage::Parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  // A function that returns a value cannot use ASSERT, so a failed parse yields a message of
  // another kind, and the caller's field checks go on without touching an empty optional.
  if (!parsed) return DataMessage("unparsed");
  EXPECT_EQ(parsed->Write(), text);
  // DataMessage cannot be copied, so it is moved out of the optional.
  return std::move(*parsed);
}

CQClient Client(int32_t id, std::string number, std::string queue, std::string staffer = {}) {
  CQClient c;
  c.id = id;
  c.number = std::move(number);
  c.queue_id = std::move(queue);
  c.cur_staffer = std::move(staffer);
  // Holds XML's special characters and Chinese text, so escaping is tested on the way out and
  // back.
  c.name = "王/二 <&\">";
  c.card = "K/9";
  c.state = CQClient::kPriority;
  return c;
}

// ASSERT leaves only this helper, not the test that calls it. A plain ClientItem, as from a list,
// converts to the optional.
void ExpectClient(const std::optional<ClientItem>& item, const CQClient& c) {
  ASSERT_TRUE(item.has_value());
  EXPECT_EQ(item->id, c.id);
  EXPECT_EQ(item->number, c.number);
  EXPECT_EQ(item->queue_id, c.queue_id);
  EXPECT_EQ(item->staffer, c.cur_staffer);
  EXPECT_EQ(item->name, c.name);
  EXPECT_EQ(item->card, c.card);
  EXPECT_EQ(item->state, c.state);
  // Client sets no entry time, so only its presence can be checked.
  EXPECT_FALSE(item->time_enter.empty());
}

TEST(DataMessageTest, BaseFieldsRoundTripAndWriteLikeTheServer) {
  CWlDataMsg server("Login");
  server.err = kErrWrongPassword;
  server.msg = "密码错误";
  const std::string text = Written(server);
  DataMessage m = Reparsed(text);
  EXPECT_EQ(m.content(), "Login");
  EXPECT_EQ(m.err(), kErrWrongPassword);
  EXPECT_EQ(m.msg(), "密码错误");

  // The same fields set through DataMessage must give the server's text byte for byte.
  DataMessage built("Login");
  built.set_err(kErrWrongPassword);
  built.set_msg("密码错误");
  EXPECT_EQ(built.Write(), text);
  // The default kind must agree on both sides as well.
  EXPECT_EQ(DataMessage().Write(), Written(CWlDataMsg()));
}

TEST(DataMessageTest, ParseRefusesWhatIsNotADataMessage) {
  // Empty, not XML, unclosed, another root, and a root that differs only in case.
  for (const char* text : {"", "/Cmd Call/CA 1", "<DataContent content=\"x\">", "<cmd/>",
                           "<dataContent content=\"tip\"/>"}) {
    EXPECT_FALSE(DataMessage::Parse(text).has_value()) << text;
  }
  // The root's name alone decides: without a kind or an err child the message still parses, with
  // an empty kind and error 0.
  std::optional<DataMessage> bare = DataMessage::Parse("<DataContent/>");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->content(), "");
  EXPECT_EQ(bare->err(), 0u);
}

TEST(DataMessageTest, ContentOfReadsTheKindFromTheStartTag) {
  // Some cases come close but must give an empty kind: "content" on the err child and not on the
  // root, a root of another name, and a value whose quote never closes.
  const struct {
    const char* text;
    const char* content;
  } cases[] = {
      {R"(<DataContent content="CurClient"><err msg="">0</err></DataContent>)", "CurClient"},
      {R"(<DataContent content="Logout" staffer_id="1"><err msg="">0</err></DataContent>)",
       "Logout"},
      {R"(<DataContent content="tip"/>)", "tip"},
      {R"(<DataContent><err msg="" content="x">0</err></DataContent>)", ""},
      {R"(<cmd content="x"/>)", ""},
      {R"(<DataContent content="unclosed)", ""},
      {"/MSG PhyMsg/CA 1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentOf(c.text), c.content) << c.text;
}

TEST(DataItemsTest, ClientBodiesReadBackWhatTheServerWrote) {
  const CQClient called = Client(42, "A042", "A", "1001");
  ExpectClient(ReadClientOf(Reparsed(Written(CWlCurClientMsg(&called)))), called);
  ExpectClient(ReadClientOf(Reparsed(Written(CWlClientAddMsg(&called)))), called);
  // The client is found by its element, so the kind given here makes no difference to the reader.
  ExpectClient(ReadClientOf(Reparsed(Written(CWlClientUpdateMsg("Set_Hard_No", &called)))), called);

  // With no client to write, the error number must still come through.
  CWlCurClientMsg nobody;
  nobody.err = kErrNoClient;
  nobody.msg = "无客户";
  DataMessage none = Reparsed(Written(nobody));
  EXPECT_FALSE(ReadClientOf(none).has_value());
  EXPECT_EQ(none.err(), kErrNoClient);

  // The transfer's own arguments must not show up in the client, whose queue is still compared
  // with A.
  ExpectClient(ReadClientOf(Reparsed(Written(CWlClientTransferMsg(&called, "B", "A", 3)))), called);

  CWlClientListMsg list("A");
  list.name = "内科";
  list.counter = "W1";
  list.clients.push_back(std::make_unique<CQClient>(Client(1, "A001", "A")));
  // One client waits and one has a staff member, so both an empty and a filled staffer are read.
  list.clients.push_back(std::make_unique<CQClient>(Client(2, "A002", "A", "1001")));
  const ClientListItem l = ReadClientList(Reparsed(Written(list)));
  EXPECT_EQ(l.queue_id, "A");
  EXPECT_EQ(l.name, "内科");
  EXPECT_EQ(l.counter, "W1");
  // ASSERT, because the lines below index the list.
  ASSERT_EQ(l.clients.size(), 2u);
  ExpectClient(l.clients[0], *list.clients[0]);
  ExpectClient(l.clients[1], *list.clients[1]);
}

TEST(DataItemsTest, ConfigurationBodiesReadBackWhatTheServerWrote) {
  CStaffer staffer;
  staffer.id = "1001";
  staffer.name = "张医生";
  // The staff member and the counter get different lists, so reading one in place of the other
  // would show.
  staffer.attach.entries.emplace_back("B", 1);
  CCounter counter;
  counter.id = "W1";
  counter.name_show = "一号窗口";
  counter.name_call = "一号";
  counter.cur_staffer = "1001";
  // Only the ids are read back, in list order and not by the number beside them: A with 2 stays
  // ahead of B with 1.
  counter.attach.entries.emplace_back("A", 2);
  counter.attach.entries.emplace_back("B", 1);

  const LoginItem login = ReadLogin(Reparsed(Written(CWlLoginDataMsg(&staffer, &counter))));
  ASSERT_TRUE(login.staffer && login.counter);
  EXPECT_EQ(login.staffer->id, "1001");
  EXPECT_EQ(login.staffer->name, "张医生");
  EXPECT_EQ(login.staffer->queues, std::vector<std::string>{"B"});
  EXPECT_EQ(login.counter->id, "W1");
  EXPECT_EQ(login.counter->name_show, "一号窗口");
  EXPECT_EQ(login.counter->name_call, "一号");
  EXPECT_EQ(login.counter->cur_staffer, "1001");
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(login.counter->queues, (std::vector<std::string>{"A", "B"}));
  // A login message built without records leaves both optionals empty.
  const LoginItem refused = ReadLogin(Reparsed(Written(CWlLoginDataMsg())));
  EXPECT_FALSE(refused.staffer || refused.counter);

  CWlCounterListMsg counters;
  counters.counters.push_back(std::make_unique<CCounter>(counter));
  const std::vector<CounterItem> read_counters = ReadCounters(Reparsed(Written(counters)));
  ASSERT_EQ(read_counters.size(), 1u);
  EXPECT_EQ(read_counters[0].queues, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(ReadCounters(Reparsed(Written(CWlCounterListMsg()))).empty());

  CWlCategoryMsg queues;
  // The second id begins with '@' and must come back unchanged, like the plain one.
  for (const char* id : {"A", "@Done"}) {
    auto q = std::make_unique<CCategory>();
    q->id = id;
    q->name_show = std::string("队列") + id;
    q->name_call = "内科";
    q->max_count = 30;
    queues.categories.push_back(std::move(q));
  }
  const std::vector<QueueItem> read_queues = ReadQueues(Reparsed(Written(queues)));
  ASSERT_EQ(read_queues.size(), 2u);
  EXPECT_EQ(read_queues[0].id, "A");
  EXPECT_EQ(read_queues[0].name_show, "队列A");
  EXPECT_EQ(read_queues[0].name_call, "内科");
  EXPECT_EQ(read_queues[0].max_count, 30);
  EXPECT_EQ(read_queues[1].id, "@Done");
}

TEST(DataItemsTest, NoticeLogoutMediaAndPrintBodiesReadBack) {
  const LogoutItem logout = ReadLogout(Reparsed(Written(CWlLogoutDataMsg("1001", "W1"))));
  EXPECT_EQ(logout.staffer_id, "1001");
  EXPECT_EQ(logout.counter_id, "W1");

  CWlMsgDataMsg notice;
  notice.type = "2";
  notice.client_id = 7;
  notice.staffer = "1001";
  notice.counter = "W1";
  notice.category = "A";
  notice.str = "W1[张医生]: 暂停服务";
  const NoticeItem n = ReadNotice(Reparsed(Written(notice)));
  EXPECT_EQ(n.type, "2");
  EXPECT_EQ(n.client_id, 7);
  EXPECT_EQ(n.staffer, "1001");
  EXPECT_EQ(n.counter, "W1");
  EXPECT_EQ(n.category, "A");
  EXPECT_EQ(n.str, notice.str);

  CMediaContent media;
  CTextContent show;
  show.address = "1";
  media.shows.push_back(show);
  // The element is read back with CMediaContent's own loader and not compared as a string, so the
  // test does not depend on how the XML is laid out.
  const std::string media_xml = MediaXml(Reparsed(Written(CWlMediaDataMsg(&media))));
  CMediaContent read_media;
  ASSERT_TRUE(read_media.Load(media_xml, nullptr)) << media_xml;
  ASSERT_EQ(read_media.shows.size(), 1u);
  EXPECT_EQ(read_media.shows[0].address, "1");
  // A message of another kind has no media element and gives an empty text.
  EXPECT_EQ(MediaXml(Reparsed(Written(CWlDataMsg("Logout")))), "");

  CPrintContent ticket;
  ticket.items.resize(2);
  ticket.items[0].text = "A001";
  ticket.items[1].text = "请稍候";
  CWlPrintContentDataMsg print(&ticket);
  print.msg = "192.168.1.20";
  DataMessage printed = Reparsed(Written(print));
  EXPECT_EQ(printed.msg(), "192.168.1.20");
  CPrintContent read_ticket;
  ASSERT_TRUE(ReadPrintContent(printed, read_ticket));
  EXPECT_EQ(read_ticket, ticket);
  CPrintContent untouched;
  // The kind alone is not enough: without a PrintContent element the reader returns false.
  EXPECT_FALSE(ReadPrintContent(Reparsed(Written(CWlDataMsg("print_content"))), untouched));
}

TEST(EnvelopeTest, WritesTheEnvelopeCWlCmdMsgReads) {
  // Empty data is still written, as an empty cmd_data element, while the empty P2 to P4 are left
  // out.
  EXPECT_EQ(Envelope("Done", "", "W1"),
            "<cmd version=\"100\"><cmd_name>Done</cmd_name><cmd_data/><P1>W1</P1></cmd>");
  // P1 and P3 are empty between filled ones, so values must be found by name: 5000 belongs to P4
  // though it is only the second P written.
  const std::string text = Envelope("staffer_login", "1001", "", "W<1>&", "", "5000");
  CWlCmdMsg read;
  ASSERT_TRUE(read.Init(text));
  EXPECT_EQ(read.version, CWlCmdMsg::kVersion);
  EXPECT_EQ(read.cmd_name, "staffer_login");
  EXPECT_EQ(read.cmd_data, "1001");
  EXPECT_EQ(read.P1, "");
  EXPECT_EQ(read.P2, "W<1>&");
  EXPECT_EQ(read.P3, "");
  EXPECT_EQ(read.P4, "5000");
  // Read back, a left-out element and an empty one look the same, so the text itself is searched.
  EXPECT_EQ(text.find("<P1>"), std::string::npos);
  EXPECT_EQ(text.find("<P3>"), std::string::npos);
}

}  // namespace
}  // namespace qms::proto
