// Every kind of data message, built from fixed records and compared byte for byte with the text a
// peer receives (GBK). The expected texts are written out by hand from the message formats.
#include <gtest/gtest.h>

#include "common/base/text_codec.h"
#include "common/base/time_text.h"
#include "common/msg/wl_data_msg.h"
#include "common/records/category.h"
#include "common/records/counter.h"
#include "common/records/qclient.h"
#include "common/records/staffer.h"

namespace {

// Fixes the date so that a test states only the time of day: At(9, 7, 3) appears in the expected
// texts as 2024-03-05 09:07:03.
std::time_t At(int h, int mi, int s) {
  return qms::MakeLocalTime(2024, 3, 5, h, mi, s);
}

// The wire form of a message: its text in GBK.
std::string Wire(const CWlDataMsg& m) {
  std::string text;
  // ASSERT_TRUE needs a function returning void, so a failed conversion is recorded here and the
  // caller's comparison still runs.
  EXPECT_TRUE(m.to_xml(text, nullptr));
  return qms::Utf8ToGbk(text);
}

void ExpectWire(const CWlDataMsg& m, const std::string& expected_utf8) {
  // The comparison is made on GBK bytes, while the failure output goes back to UTF-8 to be
  // readable. The streamed part, with its second conversion, runs only when the comparison fails.
  EXPECT_EQ(Wire(m), qms::Utf8ToGbk(expected_utf8)) << "got: " << qms::GbkToUtf8(Wire(m));
}

// Holds just the fields behind kBareClient, so the two must be changed together. The fuller
// clients further down start from this one and add to it.
CQClient BareClient() {
  CQClient c;
  c.id = 7;
  c.number = "A001";
  c.queue_id = "A";
  c.time_enter = At(9, 7, 3);
  c.position = 0;
  // The key becomes the float attribute of pos with six decimals, 1000.000000, and position
  // becomes the element's text.
  c.key = 1000.0f;
  return c;
}

// state and hard_no are expected even at their defaults, while staffer, name, card, tip, lock and
// score are absent until they are set.
const char* const kBareClient =
    "<client id=\"7\" number=\"A001\" categoryid=\"A\" state=\"0\" hard_no=\"\" "
    "time_enter=\"2024-03-05 09:07:03\"><pos float=\"1000.000000\">0</pos></client>";

CStaffer Staff() {
  CStaffer s;
  s.id = "1001";
  s.name = "张三";
  s.dept = "内科";
  // A password is set, yet the expected login text has an empty pw, so the test fails if the
  // record's password ever reaches the wire.
  s.password = "secret";
  // Expected as a Category element with id A and priority 2 inside CategoryAttach.
  s.attach.entries.emplace_back("A", 2);
  return s;
}

CCounter Counter() {
  CCounter c;
  c.id = "W1";
  c.led_addr = "1";
  c.name_show = "1号窗口";
  c.name_call = "1号";
  // Written under the shorter attribute name addr. The three addresses have different values, so
  // mixing them up changes the text.
  c.operator_addr = "2";
  c.score_addr = "3";
  c.cur_staffer = "1001";
  return c;
}

TEST(DataMsgConformance, LoginWrongPasswordHasNoRecords) {
  CWlLoginDataMsg m;
  m.err = kErrWrongPassword;
  m.msg = "密码错误";
  // The expected bytes are spelled out in GBK, two for each of the four characters of msg, so this
  // expectation does not pass through the codec that Wire uses.
  EXPECT_EQ(Wire(m),
            "<DataContent content=\"Login\"><err msg=\"\xC3\xDC\xC2\xEB\xB4\xED\xCE\xF3\">7007"
            "</err></DataContent>");
}

TEST(DataMsgConformance, LoginWithStaffAndCounter) {
  const CStaffer s = Staff();
  const CCounter c = Counter();
  // Staffer comes before Counter. The counter has no attached queues and still shows an empty
  // CategoryAttach, and both records show media_msg with id 0. The message only points to s and c,
  // which outlive it here.
  ExpectWire(CWlLoginDataMsg(&s, &c),
             "<DataContent content=\"Login\"><err msg=\"\">0</err>"
             "<Staffer id=\"1001\" name=\"张三\" dept=\"内科\" pw=\"\" next_queue=\"\" state=\"\" "
             "account=\"\"><CategoryAttach><Category><id>A</id><priority>2</priority></Category>"
             "</CategoryAttach><media_msg media_id=\"0\"/></Staffer>"
             "<Counter id=\"W1\" led_addr=\"1\" name_show=\"1号窗口\" name_call=\"1号\" addr=\"2\" "
             "score_addr=\"3\" cur_staffer=\"1001\"><CategoryAttach/><media_msg media_id=\"0\"/>"
             "</Counter></DataContent>");
}

TEST(DataMsgConformance, LogoutMessageChatAndUserList) {
  ExpectWire(CWlLogoutDataMsg("1001", "W1"),
             "<DataContent content=\"Logout\" staffer_id=\"1001\" counter_id=\"W1\">"
             "<err msg=\"\">0</err></DataContent>");

  CWlMsgDataMsg m;
  m.type = "2";
  m.client_id = 12;
  m.staffer = "1001";
  m.counter = "W1";
  m.category = "A";
  // Holds the characters that need escaping inside a double-quoted attribute: <, & and the double
  // quote each become an entity.
  m.str = "W1[张三]: <急&\"x\"";
  ExpectWire(m,
             "<DataContent content=\"message\"><err msg=\"\">0</err><message type=\"2\" "
             "ClientId=\"12\" Staffer=\"1001\" Counter=\"W1\" Category=\"A\" "
             "str=\"W1[张三]: &lt;急&amp;&quot;x&quot;\"/></DataContent>");

  CWlChatMsg chat;
  chat.text = "你好 & bye";
  chat.aim = "1001;1002";
  chat.source = "admin";
  chat.source_name = "管理员";
  // type was never set, and the attribute is still expected, with an empty value.
  ExpectWire(chat,
             "<DataContent content=\"chat\"><err msg=\"\">0</err><chat_msg text=\"你好 &amp; bye\" "
             "aim=\"1001;1002\" source=\"admin\" source_name=\"管理员\" type=\"\"/></DataContent>");

  CWlUserList users;
  // The LoginUser elements follow the order of this vector; nothing sorts them.
  users.users = {{"1001", "张三", "Staffer", "192.168.1.5:5000"},
                 {"admin", "管理员", "Controller", "192.168.1.9:5001"}};
  ExpectWire(users,
             "<DataContent content=\"user_list\"><err msg=\"\">0</err>"
             "<LoginUser id=\"1001\" name=\"张三\" type=\"Staffer\" ip=\"192.168.1.5:5000\"/>"
             "<LoginUser id=\"admin\" name=\"管理员\" type=\"Controller\" "
             "ip=\"192.168.1.9:5001\"/></DataContent>");
}

TEST(DataMsgConformance, MediaAndPrintContent) {
  // Without any sounds or shows, media_msg is still written with its media_id.
  CMediaContent empty;
  ExpectWire(CWlMediaDataMsg(&empty),
             "<DataContent content=\"media\"><err msg=\"\">0</err><media_msg media_id=\"0\"/>"
             "</DataContent>");

  CMediaContent media;
  CSoundContent sound;
  sound.address = "1";
  sound.state = 1;
  sound.items.push_back({"请A012号到3号窗口", 0, 0});
  // Each entry of sounds becomes one sound_slice and each of shows one show_slice, with a tag per
  // item inside. The sound slice comes first, although both have the address 1.
  media.sounds.push_back(sound);
  CTextContent show;
  show.address = "1";
  show.state = 1;
  show.items.push_back({"A012", 255});
  media.shows.push_back(show);
  ExpectWire(
      CWlMediaDataMsg(&media),
      "<DataContent content=\"media\"><err msg=\"\">0</err><media_msg media_id=\"0\">"
      "<sound_slice address=\"1\" state=\"1\"><tag compose=\"0\" lang=\"0\">请A012号到3号窗口"
      "</tag></sound_slice><show_slice address=\"1\" state=\"1\" align=\"0\">"
      "<tag color=\"255\">A012</tag></show_slice></media_msg></DataContent>");

  CPrintContent print;
  CPrintItem item;
  // Expected back unchanged: the text between the percent signs is carried as it stands and not
  // replaced during conversion.
  item.text = "%ClientNumber%";
  item.pos_x = 20;
  item.pos_y = 10;
  // Only text and position were set, so the font, colours, stretch, index and the rest in the
  // expected tag are the defaults of CPrintItem. Changing a default there means changing this
  // text.
  print.items.push_back(item);
  CWlPrintContentDataMsg p(&print);
  // Here msg carries an address and not an error text, so err stays 0.
  p.msg = "192.168.1.20";
  ExpectWire(p,
             "<DataContent content=\"print_content\"><err msg=\"192.168.1.20\">0</err>"
             "<PrintContent driver_type=\"\"><tag font=\"-16,0,0,0,700,0,0,0,134,3,2,1,2,宋体\" "
             "color=\"0\" bcolor=\"16777215\" pos_x=\"20\" pos_y=\"10\" range=\"0\" stretch=\"1\" "
             "index=\"-1\" flag=\"0\">%ClientNumber%</tag></PrintContent></DataContent>");
}

TEST(DataMsgConformance, SingleClientKinds) {
  const CQClient bare = BareClient();
  ExpectWire(CWlCurClientMsg(&bare),
             std::string("<DataContent content=\"CurClient\"><err msg=\"\">0"
                         "</err>") +
                 kBareClient + "</DataContent>");
  // With no client the body is empty, and err and msg tell the receiver why.
  CWlCurClientMsg none;
  none.err = kErrNoClient;
  none.msg = "无客户";
  ExpectWire(none,
             "<DataContent content=\"CurClient\"><err msg=\"无客户\">7005</err></DataContent>");

  ExpectWire(CWlClientAddMsg(&bare), std::string("<DataContent content=\"client_add\">"
                                                 "<err msg=\"\">0</err>") +
                                         kBareClient + "</DataContent>");
  // The constructor takes the target before the source: "B", "A" gives the source attribute A and
  // the element text B. The transfer element precedes the client.
  ExpectWire(CWlClientTransferMsg(&bare, "B", "A", 0),
             std::string("<DataContent content=\"client_transfer\"><err msg=\"\">0</err>"
                         "<transfer source_queue_id=\"A\" pos=\"0\">B</transfer>") +
                 kBareClient + "</DataContent>");

  CQClient full = BareClient();
  full.id = 8;
  full.number = "B002";
  full.queue_id = "B";
  // The two flags are combined into one number and written in decimal: 2304, which is 2048 + 256.
  full.state = CQClient::kPriority | CQClient::kMale;
  full.hard_no = "H9";
  full.cur_staffer = "1001";
  full.name = "李四";
  // The apostrophe stays as it is, because attribute values are in double quotes, but < is
  // escaped.
  full.card = "C'1<2";
  full.phone = "138";
  // Some fields have short names on the wire: queue_next is nq and will_pass is wp.
  full.queue_next = "1002";
  full.will_pass = "B;C";
  full.passed = "A;";
  full.position = 2;
  // 1500.5 can be held exactly in a float, so the six written decimals are exact.
  full.key = 1500.5f;
  full.tip_content = "请去B";
  full.tip_index = 3;
  full.time_lock = At(10, 0, 0);
  // No score time is set, and the expected one is 1977-07-07 07:07:07, the same text that NoTime
  // gives for a leave time below.
  full.score_value = "5";
  full.score_counter = "W1";
  full.score_staffer = "1001";
  ExpectWire(CWlClientUpdateMsg("Set_Hard_No", &full),
             "<DataContent content=\"client_update\" cmd_name=\"Set_Hard_No\"><err msg=\"\">0</err>"
             "<client id=\"8\" number=\"B002\" categoryid=\"B\" state=\"2304\" hard_no=\"H9\" "
             "time_enter=\"2024-03-05 09:07:03\" staffer=\"1001\" name=\"李四\" card=\"C'1&lt;2\" "
             "phone=\"138\" nq=\"1002\" wp=\"B;C\" passed=\"A;\"><pos float=\"1500.500000\">2</pos>"
             "<tip position=\"3\">请去B</tip><lock>2024-03-05 10:00:00</lock>"
             "<score time=\"1977-07-07 07:07:07\" wnd=\"W1\" staffer=\"1001\">5</score></client>"
             "</DataContent>");

  CQClient visited = BareClient();
  CNodeRecord a;
  a.queue_id = "A";
  a.enter = At(9, 7, 3);
  a.leave = At(9, 20, 0);
  // A begin or end equal to NoTime is left out of the node, so this visit shows only enter and
  // leave.
  a.begin = CQClient::NoTime();
  a.end = CQClient::NoTime();
  a.wnd = "W1";
  a.staffer = "1001";
  CNodeRecord b;
  b.queue_id = "B";
  b.enter = At(9, 20, 0);
  // Unlike begin and end, leave is written even at NoTime, as 1977-07-07 07:07:07. The unset wnd
  // and staffer of this visit are left out.
  b.leave = CQClient::NoTime();
  b.begin = At(9, 21, 0);
  b.end = CQClient::NoTime();
  // The nodes are expected in the order of history, after pos.
  visited.history = {a, b};
  ExpectWire(CWlClientNodeMsg(&visited),
             "<DataContent content=\"client_node_msg\"><err msg=\"\">0</err>"
             "<client id=\"7\" number=\"A001\" categoryid=\"A\" state=\"0\" hard_no=\"\" "
             "time_enter=\"2024-03-05 09:07:03\"><pos float=\"1000.000000\">0</pos>"
             "<node enter=\"2024-03-05 09:07:03\" leave=\"2024-03-05 09:20:00\" wnd=\"W1\" "
             "staffer=\"1001\">A</node><node enter=\"2024-03-05 09:20:00\" "
             "leave=\"1977-07-07 07:07:07\" begin=\"2024-03-05 09:21:00\">B</node></client>"
             "</DataContent>");
}

TEST(DataMsgConformance, PositionAndRouteProgress) {
  // Both kinds in this test put their data in attributes of the root, which leaves err as the only
  // child.
  CWlClientPositionMsg pos;
  pos.category_id = "A";
  pos.counter_id = "W1";
  pos.position = 3;
  pos.client_card = "C1";
  pos.client_name = "王五";
  ExpectWire(pos,
             "<DataContent content=\"client_position\" categoryid=\"A\" counterid=\"W1\" "
             "position=\"3\" client_card=\"C1\" client_name=\"王五\"><err msg=\"\">0</err>"
             "</DataContent>");

  CWlClientPassCategoryMsg pass;
  pass.passed = "A;";
  pass.all = "A;B;C";
  pass.current = "B";
  // B is at place 1 of "A;B;C" when counted from zero.
  pass.current_pos = 1;
  pass.client_card = "C1";
  pass.client_name = "王五";
  ExpectWire(pass,
             "<DataContent content=\"client_pass_category\" passed=\"A;\" all=\"A;B;C\" "
             "current=\"B\" current_pos=\"1\" client_card=\"C1\" client_name=\"王五\">"
             "<err msg=\"\">0</err></DataContent>");
}

TEST(DataMsgConformance, Lists) {
  // A list without items is still a complete message, with err as its only child.
  ExpectWire(CWlCounterListMsg(),
             "<DataContent content=\"counter_list\"><err msg=\"\">0</err></DataContent>");

  CWlCounterListMsg counters;
  // The list owns its records, so it gets a copy on the heap. Its element is the same text as the
  // counter in the login test.
  counters.counters.push_back(std::make_unique<CCounter>(Counter()));
  ExpectWire(counters,
             "<DataContent content=\"counter_list\"><err msg=\"\">0</err>"
             "<Counter id=\"W1\" led_addr=\"1\" name_show=\"1号窗口\" name_call=\"1号\" addr=\"2\" "
             "score_addr=\"3\" cur_staffer=\"1001\"><CategoryAttach/><media_msg media_id=\"0\"/>"
             "</Counter></DataContent>");

  CWlCategoryMsg queues;
  auto q = std::make_unique<CCategory>();
  // The queue's own id becomes a child element Id with a capital I, while the attached queue below
  // uses a lower-case id.
  q->id = "A";
  q->name_show = "内科";
  q->name_call = "内科";
  q->area = "一楼";
  q->priority = 2;
  q->second_doing = 120;
  q->last_id = 1000;
  q->next_id = 5;
  q->max_count = 50;
  q->min_count = 3;
  q->prefix = "A";  // not part of the XML
  q->attach.entries.emplace_back("B", 1);
  // print_count, first_id and flag were not set, so the 1, 1 and 3 expected for them are defaults
  // of CCategory. The move leaves q null.
  queues.categories.push_back(std::move(q));
  ExpectWire(queues,
             "<DataContent content=\"category_msg\"><err msg=\"\">0</err>"
             "<Category same_kind=\"\" name_show=\"内科\" name_call=\"内科\" print_count=\"1\" "
             "next_queue=\"\" area_id=\"一楼\" priority=\"2\" second_doing=\"120\" first_id=\"1\" "
             "last_id=\"1000\" next_id=\"5\" max_count=\"50\" min_count=\"3\" flag=\"3\" "
             "tip_time=\"0\" tip_content=\"\"><Id>A</Id><PrintContent driver_type=\"\"/>"
             "<CategoryAttach><Category><id>B</id><priority>1</priority></Category>"
             "</CategoryAttach><media_msg media_id=\"0\"/></Category></DataContent>");

  // The queue id becomes the text of category_id, with name and counter as its attributes. The
  // clients follow as its siblings, not inside it.
  CWlClientListMsg list("A");
  list.name = "内科";
  list.counter = "W1";
  list.clients.push_back(std::make_unique<CQClient>(BareClient()));
  ExpectWire(list, std::string("<DataContent content=\"client_list_msg\"><err msg=\"\">0</err>"
                               "<category_id name=\"内科\" counter=\"W1\">A</category_id>") +
                       kBareClient + "</DataContent>");
}

}  // namespace
