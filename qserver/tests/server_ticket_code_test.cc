// The visitor's phone on the server's side: every ticket's code (its token) from each kind of
// peer, the page's address on the printed ticket, and the ratings an outside program stores.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <functional>
#include <set>

#include "common/base/slash_writer.h"
#include "common/db/ado_recordset.h"
#include "common/msg/print_content.h"
#include "common/xml/dom_xml.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::NextMessage;
using qms::testing::NextOfKind;
using qms::testing::SendCommand;
using qms::testing::TestServer;

// Stored as hall_address before the start and expected again in the address printed on the ticket.
constexpr const char* kHall = "192.168.1.10:8080";

// These characters need no escaping in a URL path, where the token ends up.
bool IsTokenForm(const std::string& t) {
  if (t.size() != 22) return false;
  for (char ch : t) {
    // The cast matters: isalnum() is undefined for a negative char, which a byte of UTF-8 text can
    // be.
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_') return false;
  }
  return true;
}

// A column of the client_pool row of that name ("" when there is none).
std::string ClientColumn(CADODatabase& db, const std::string& name, const char* column) {
  CADORecordset rs(&db);
  std::string value;
  // A placeholder can bind a value but not a column name, so the column is pasted in and must be a
  // literal of the test. A failed query also gives "".
  if (rs.Open(std::string("select ") + column + " from client_pool where c_name=?", {name}) &&
      !rs.IsEOF()) {
    rs.GetFieldValue(column, value);
  }
  return value;
}

// The next outside-program text starting with `prefix`, skipping the others; "" when none comes.
std::string NextStartingWith(CNetSock& peer, std::string_view prefix) {
  // Each message gets the full default timeout anew, so steady other traffic can lengthen the
  // search, unlike in NextOfKind(). The skipped texts are lost to later calls.
  for (std::string m = NextMessage(peer); !m.empty(); m = NextMessage(peer)) {
    if (m.rfind(prefix, 0) == 0) return m;
  }
  return {};
}

// Starts a server whose queue A prints a number and a QR code, and connects one peer of each kind
// to it. Tests add tickets, read their tokens from the gateway console and send ratings as the
// outside program. The peers keep unread messages in order, so the helpers have to be called in
// the order in which the events happen.
class ServerTicketCode : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Seed();
    CADODatabase& db = server_.db();
    CPrintContent ticket;
    CPrintItem number;
    number.text = "%ClientNumber%";
    ticket.items.push_back(number);
    CPrintItem code;
    code.text = "%TicketUrl%";
    // The item's text becomes the page address of the ticket; the flag asks for it to be printed
    // as a QR code.
    code.flag = CPrintItem::kQrCodeFlag;
    ticket.items.push_back(code);
    std::string layout;
    ticket.ToXml(layout, nullptr);
    EXPECT_TRUE(
        db.Execute("update category_msg set queue_print_msg=? where queue_id='A'", {layout}));
    // Removed first so that the name has one row only.
    EXPECT_TRUE(db.Execute("delete from g_param where p_name='hall_address'"));
    EXPECT_TRUE(db.Execute("insert into g_param (p_name, p_value) values ('hall_address', ?)",
                           {std::string(kHall)}));
    // The layout and the hall address are written before this, so the server finds them when it
    // comes up.
    ASSERT_TRUE(server_.Start());
    caller_ = server_.Connect("port_viropr");
    // The hall's own gateway, which alone is told the tokens, and a console of the staff.
    console_ = server_.ConnectConsole("webhall", server_.GatewaySecret());
    staff_console_ = server_.ConnectConsole("admin");
    hardware_ = server_.Connect("port_hard");
    printer_ = server_.Connect("port_print");
    outside_ = server_.Connect("port_3pary");
    // A fatal failure in SetUp() keeps the test body from running, so tests may use the pointers
    // unchecked.
    ASSERT_TRUE(caller_ && console_ && staff_console_ && hardware_ && printer_ && outside_);
    // Seed() gives 1002 no password, hence the empty P1; W1 is the counter that takes queue A.
    ASSERT_TRUE(SendCommand(*caller_, "staffer_login", "1002", "", "W1", "5000"));
    ASSERT_NE(NextOfKind(*caller_, "Login"), "");
    // A reply to each proves its connection was taken in before the first ticket.
    for (auto* peer : {hardware_.get()}) {
      // A completed connect only shows that the system accepted the connection; the answer shows
      // that the server itself knows this peer and will include it in the broadcasts.
      ASSERT_TRUE(SendCommand(*peer, "Get_Counter_list"));
      ASSERT_NE(NextOfKind(*peer, "counter_list"), "");
    }
  }

  // The token attribute of the console's "client_add" of the client of that name ("" without
  // one, "?" when no such message came).
  std::string ConsoleToken(const std::string& name) {
    // Announcements of other clients are dropped on the way, so names have to be asked for in the
    // order in which they were added.
    for (std::string m = NextOfKind(*console_, "client_add"); !m.empty();
         m = NextOfKind(*console_, "client_add")) {
      DomXml::CXmlDocument doc;
      if (!doc.LoadXml(m)) continue;
      DomXml::CXmlNode client = doc.GetRoot().GetChild("client");
      if (client.GetAttr("name") == name) return client.GetAttr("token");
    }
    // Kept apart from "" so that a failure tells silence from a missing token; neither has the
    // form of a token.
    return "?";
  }

  // Adds a client by the caller terminal; its token as the console was told.
  std::string AddAtCounter(const std::string& name) {
    EXPECT_TRUE(SendCommand(*caller_, "Add_client", "A", "", name));
    return ConsoleToken(name);
  }

  // Returns the whole reply for comparison with Reply(), passing over whatever else the outside
  // program was sent in between.
  std::string Rate(const std::string& token, const std::string& score,
                   const std::string& remark = "") {
    EXPECT_TRUE(outside_->Send(qms::SlashWriter("/Cmd", "Rate")
                                   .Field("/Token", token)
                                   .Field("/Score", score)
                                   .Field("/Remark", remark)
                                   .Take()));
    return NextStartingWith(*outside_, "/Cmd RateReply");
  }

  // Built with the same writer as the request, so a token such as "../x" is escaped alike on both
  // sides.
  static std::string Reply(const std::string& token, const char* result) {
    return qms::SlashWriter("/Cmd", "RateReply")
        .Field("/Token", token)
        .Field("/Result", result)
        .Take();
  }

  // Each call finishes the client being served at W1 and takes the next. The assertions only leave
  // this helper, so a test goes on after a failure here.
  void CallAtW1() {
    ASSERT_TRUE(SendCommand(*caller_, "Call", "", "", "W1"));
    ASSERT_NE(NextOfKind(*caller_, "CurClient"), "");
  }

  // Declared before the peers and so destroyed after them: the sockets close first, then the
  // server is stopped.
  TestServer server_;
  std::unique_ptr<CNetSock> caller_, console_, staff_console_, hardware_, printer_, outside_;
};

TEST_F(ServerTicketCode, EveryKindOfTicketGetsItsTokenInTheDatabaseAndForTheConsoles) {
  struct Case {
    const char* name;
    std::function<bool()> add;
  };
  // Six ways in: three kinds of terminal, two commands of the outside program, and a row in the
  // import table.
  const std::vector<Case> cases = {
      {"终端票", [&] { return SendCommand(*caller_, "Add_client", "A", "", "终端票"); }},
      {"控制台票", [&] { return SendCommand(*console_, "Add_client", "A", "", "控制台票"); }},
      {"硬件票", [&] { return SendCommand(*hardware_, "Add_client", "A", "", "硬件票"); }},
      {"外部票", [&] { return outside_->Send("/Cmd AddClient/Queue A/Name 外部票"); }},
      {"登记票",
       [&] { return outside_->Send("/Cmd RegClient/Id R7/Name 登记票/Sex 男/Subject A/Wnd W1"); }},
      {"导入票",
       [&] {
         // No peer sends anything here. The server has to find the row by itself, and
         // ConsoleToken() allows time for that.
         return server_.db()
             .Execute(
                 "insert into client_pool_ext_add (c_queue_id, c_name, c_cur_staffer, "
                 "c_time_enter) "
                 "values ('A', '导入票', 's', ?)",
                 {CDbTime(std::time(nullptr))})
             .ok();
       }},
  };
  std::set<std::string> tokens;
  for (const Case& c : cases) {
    ASSERT_TRUE(c.add()) << c.name;
    // Waiting for the announcement also makes sure the server has handled the ticket before its
    // row is read.
    const std::string told = ConsoleToken(c.name);
    EXPECT_TRUE(IsTokenForm(told)) << c.name << ": " << told;
    EXPECT_EQ(ClientColumn(server_.db(), c.name, "c_ticket_token"), told) << c.name;
    EXPECT_NE(ClientColumn(server_.db(), c.name, "c_ticket_time"), "") << c.name;
    tokens.insert(told);
  }
  // Two tickets sharing a token would leave five entries in the set instead of six.
  EXPECT_EQ(tokens.size(), cases.size());
  // Caller terminals, the hardware host and the staff's console get the new client without its
  // code.
  for (CNetSock* peer : {caller_.get(), hardware_.get(), staff_console_.get()}) {
    // Takes the oldest unread announcement of each peer, and that one is enough to show whether
    // the attribute is sent to it.
    const std::string added = NextOfKind(*peer, "client_add");
    ASSERT_NE(added, "");
    EXPECT_EQ(added.find("token="), std::string::npos) << added;
  }
  // The outside program's ticket data carries its code.
  const std::string outside_token = ClientColumn(server_.db(), "外部票", "c_ticket_token");
  // The first such text has to belong to 外部票, whose token was just read from the database.
  EXPECT_NE(NextStartingWith(*outside_, "/Cmd Print").find("/Phone /Token " + outside_token),
            std::string::npos);
}

TEST_F(ServerTicketCode, ThePrintedTicketCarriesThePageOfItsCode) {
  const std::string token = AddAtCounter("纸票");
  ASSERT_TRUE(IsTokenForm(token)) << token;
  const std::string printed = NextOfKind(*printer_, "print_content");
  DomXml::CXmlDocument doc;
  ASSERT_TRUE(doc.LoadXml(printed)) << printed;
  CPrintContent content;
  ASSERT_TRUE(content.FromXml(doc.GetRoot().GetChild(CPrintContent::kElementName), nullptr))
      << printed;
  // Two items as laid out in SetUp(); index 1 below is the one that held %TicketUrl%.
  ASSERT_EQ(content.items.size(), 2u) << printed;
  EXPECT_EQ(content.items[1].text, std::string("http://") + kHall + "/t/" + token);
  // Masked, so other bits in the flag don't matter.
  EXPECT_EQ(content.items[1].flag & CPrintItem::kQrCodeFlag, CPrintItem::kQrCodeFlag);
}

TEST_F(ServerTicketCode, AFinishedVisitIsRatedOnce) {
  const std::string rated = AddAtCounter("评价者");
  // A second client is needed, since it is the next call that finishes the first visit.
  const std::string waiting = AddAtCounter("等候者");
  CallAtW1();  // 评价者 called
  CallAtW1();  // 评价者 finished, 等候者 called
  ASSERT_EQ(ClientColumn(server_.db(), "评价者", "c_queue_id"), "@Done");

  // Ratings run from 1 to 5. 0 and 6 lie just outside, and "45" begins with a valid digit, so the
  // whole text has to be judged.
  for (const char* bad : {"0", "6", "x", "", "45"}) {
    EXPECT_EQ(Rate(rated, bad), Reply(rated, "bad_value")) << bad;
  }
  // The score is valid here, so it is the remark of 400 characters that is refused.
  EXPECT_EQ(Rate(rated, "4", std::string(400, 'a')), Reply(rated, "bad_value"));
  EXPECT_EQ(Rate(waiting, "5"), Reply(waiting, "not_finished"));
  // Has the form of a token but was never issued; it gets the same answer as "../x", which doesn't
  // even have the form.
  const std::string made_up = "AAAAAAAAAAAAAAAAAAAAAA";
  EXPECT_EQ(Rate(made_up, "5"), Reply(made_up, "unknown"));
  EXPECT_EQ(Rate("../x", "5"), Reply("../x", "unknown"));
  // None of the refused attempts may have left a score behind.
  EXPECT_EQ(ClientColumn(server_.db(), "评价者", "c_score_value"), "");

  EXPECT_EQ(Rate(rated, "4", "很好/谢谢"), Reply(rated, "ok"));
  EXPECT_EQ(ClientColumn(server_.db(), "评价者", "c_score_value"), "4");
  // The slash would open a new field if it weren't escaped; the remark has to arrive whole.
  EXPECT_EQ(ClientColumn(server_.db(), "评价者", "c_score_remark"), "很好/谢谢");
  // The request names neither counter nor staff, so the server must have taken both from the
  // visit.
  EXPECT_EQ(ClientColumn(server_.db(), "评价者", "c_score_counter"), "W1");
  EXPECT_EQ(ClientColumn(server_.db(), "评价者", "c_score_staffer"), "1002");
  EXPECT_EQ(Rate(rated, "1"), Reply(rated, "already_rated"));
  // The refused second rating must not overwrite the 4.
  EXPECT_EQ(ClientColumn(server_.db(), "评价者", "c_score_value"), "4");
}

TEST_F(ServerTicketCode, ARatingWhoseWriteFailsIsUndoneAndAnsweredError) {
  const std::string token = AddAtCounter("坏评价");
  AddAtCounter("下一位");
  CallAtW1();
  CallAtW1();
  // A trigger belongs to the database, not to the connection that made it, so the running server's
  // own update now fails. raise(abort) is SQLite's, the engine this fixture uses.
  ASSERT_TRUE(server_.db().Execute(
      "create trigger fault before update of node_eva_value on node_msg begin select "
      "raise(abort, 'refused'); end"));
  EXPECT_EQ(Rate(token, "2"), Reply(token, "error"));
  // The client's score columns were written before the refused write: they are undone with it.
  EXPECT_EQ(ClientColumn(server_.db(), "坏评价", "c_score_value"), "");
  EXPECT_NE(server_.StderrText().find("命令 Rate 的数据库语句失败"), std::string::npos)
      << server_.StderrText();
  ASSERT_TRUE(server_.db().Execute("drop trigger fault"));
  // Answers "ok" and not "already_rated": the failed attempt left no trace and the visitor can try
  // again.
  EXPECT_EQ(Rate(token, "2"), Reply(token, "ok"));
  EXPECT_EQ(ClientColumn(server_.db(), "坏评价", "c_score_value"), "2");
}

}  // namespace
