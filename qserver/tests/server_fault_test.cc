// Commands whose writes fail: a trigger aborts one write of each kind of command (or a read fails,
// where the command writes nothing), the database file is read-only, or PostgreSQL goes away and
// comes back. Each time nothing of the command is stored, no peer hears of it, its sender gets
// only the failure reply, no ticket number is used up, the failure reaches stderr, and the next
// command works.
#include <gtest/gtest.h>

#include <asio.hpp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "common/base/param_string.h"
#include "common/base/slash_writer.h"
#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/msg/media_content.h"
#include "common/msg/print_content.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_dir.h"
#include "common/xml/dom_xml.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::NextMessage;
using qms::testing::NextOfKind;
using qms::testing::SendCommand;
using qms::testing::TestServer;
using std::chrono::seconds;

std::string ContentOf(const std::string& message) {
  DomXml::CXmlDocument doc;
  return doc.LoadXml(message) ? doc.GetRoot().GetAttr("content") : std::string();
}

int ErrOf(const std::string& message) {
  DomXml::CXmlDocument doc;
  if (!doc.LoadXml(message)) return -1;
  return doc.GetRoot().GetChild("err").GetTextInt(-1);
}

int ClientIdOf(const std::string& message) {
  DomXml::CXmlDocument doc;
  if (!doc.LoadXml(message)) return -1;
  return doc.GetRoot().GetChild("client").GetAttrInt("id", -1);
}

bool Until(CNetSock& peer, std::string_view content, std::string_view needle) {
  for (std::string m = NextOfKind(peer, content); !m.empty(); m = NextOfKind(peer, content)) {
    if (m.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string TicketText() {
  CPrintContent p;
  CPrintItem item;
  item.text = "%ClientNumber% %ClientName%";
  p.items.push_back(item);
  std::string text;
  p.ToXml(text, nullptr);
  return text;
}

// Every row of the tables a command may change, as one text, so that "nothing stored" and "no
// number used up" are one comparison.
std::string Snapshot(CADODatabase& db) {
  struct Table {
    const char* name;
    std::vector<const char*> columns;
  };
  const Table tables[] = {
      {"client_pool",
       {"c_id", "c_number", "c_name", "c_card", "c_state", "c_hard_no", "c_queue_id",
        "c_cur_staffer", "c_float", "c_tip_content", "c_tip_time", "c_queues_passed",
        "c_queues_will_pass"}},
      {"client_pool_ext_add", {"c_id", "c_cur_staffer"}},
      {"node_msg",
       {"node_queue_id", "node_client_id", "node_time_enter", "node_time_call", "node_operator",
        "node_time_leave"}},
      {"counter_msg", {"window_id", "window_cur_work"}},
      {"category_msg", {"queue_id", "queue_next_client_id"}},
      {"z_global", {"g_next_client_id"}},
  };
  std::string out;
  for (const Table& t : tables) {
    std::string row;
    for (const char* column : t.columns) {
      if (!row.empty()) row += " || '|' || ";
      row += std::string("coalesce(cast(") + column + " as text), '~')";
    }
    CADORecordset rs(&db);
    if (!rs.Open("select " + row + " as r from " + t.name + " order by 1")) {
      return std::string("cannot read ") + t.name + ": " + rs.last_error().description();
    }
    out += std::string(t.name) + ":\n";
    for (; !rs.IsEOF(); rs.MoveNext()) {
      std::string r;
      rs.GetFieldValue("r", r);
      out += "  " + r + "\n";
    }
  }
  return out;
}

// Waits until stderr holds `count` lines of a rolled-back or refused command; false on timeout.
bool FailuresReported(TestServer& server, int count) {
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  for (;;) {
    const std::string err = server.StderrText();
    int n = 0;
    for (std::size_t at = err.find("qserver: 命令 "); at != std::string::npos;
         at = err.find("qserver: 命令 ", at + 1)) {
      ++n;
    }
    if (n >= count) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A hall with one peer of every kind: the caller terminal logged in at W1 serving 甲 (queue A),
// 乙 waiting in A, a second caller terminal not logged in.
class FaultHall {
 public:
  explicit FaultHall(std::string connection = "") : server_(std::move(connection)) {}

  // Seeds the hall's configuration; `before_start` may add rows or triggers before the start.
  bool Start(const std::function<void(CADODatabase&)>& before_start = {}) {
    server_.Seed();
    CADODatabase& db = server_.db();
    if (!db.Execute("update category_msg set queue_print_msg=?", {TicketText()})) return false;
    // The counter's show carries the client's name, so that a pause shows its notice there.
    CMediaContent media;
    CTextContent show;
    show.address = "1";
    show.items.push_back({"%ClientName%", 255});
    media.shows.push_back(show);
    if (!db.Execute("update counter_msg set window_media_content=? where window_id='W1'",
                    {media.ToText(nullptr)})) {
      return false;
    }
    if (before_start) before_start(db);
    if (!server_.Start()) return false;
    caller = server_.Connect("port_viropr");
    caller2 = server_.Connect("port_viropr");
    console = server_.ConnectConsole();
    player = server_.Connect("port_play");
    outside = server_.Connect("port_3pary");
    printer = server_.Connect("port_print");
    hardware = server_.Connect("port_hard");
    if (!caller || !caller2 || !console || !player || !outside || !printer || !hardware) {
      return false;
    }
    return true;
  }

  // Logs the caller in at W1, adds 甲 and 乙 to A and calls 甲.
  bool Populate() {
    if (!SendCommand(*caller, "staffer_login", "1002", "", "W1", "5000")) return false;
    if (ErrOf(NextOfKind(*caller, "Login")) != 0) return false;
    first = AddFrom(*console, "A", "甲");
    second = AddFrom(*console, "A", "乙");
    if (first < 0 || second < 0) return false;
    if (!SendCommand(*caller, "Call", "", "", "W1")) return false;
    return ClientIdOf(NextOfKind(*caller, "CurClient")) == first;
  }

  // Adds a client through the console; its id once the caller terminal hears of it.
  int AddFrom(CNetSock& sender, const std::string& queue, const std::string& name) {
    if (!SendCommand(sender, "Add_client", queue, "", name)) return -1;
    for (std::string m = NextOfKind(*caller, "client_add"); !m.empty();
         m = NextOfKind(*caller, "client_add")) {
      if (m.find("name=\"" + name + "\"") != std::string::npos) return ClientIdOf(m);
    }
    return -1;
  }

  // What each peer was sent up to now. The peers that send commands are asked for something
  // only they are answered, and read up to that answer; then a marker ticket is issued, and the
  // players and print terminals are read up to it; at last everyone is read past the marker.
  // Messages reach a peer in the order they were sent, behind those of earlier commands.
  std::map<std::string, std::vector<std::string>> Received() {
    std::map<std::string, std::vector<std::string>> got;
    SyncSenders(&got);
    const std::string marker = "标记" + std::to_string(++markers_);
    EXPECT_TRUE(SendCommand(*console, "Add_client", "B", "", marker));
    for (auto [who, peer] :
         {std::pair<const char*, CNetSock*>{"player", player.get()}, {"printer", printer.get()}}) {
      std::vector<std::string>& list = got[who];
      for (std::string m = NextMessage(*peer); m.find(marker) == std::string::npos;
           m = NextMessage(*peer)) {
        if (m.empty()) {
          list.push_back("(timed out)");
          break;
        }
        list.push_back(m);
      }
    }
    SyncSenders(nullptr);
    return got;
  }

  // Reads each peer that sends commands up to the answer to a question of its own; what came
  // before it into *got (when given).
  void SyncSenders(std::map<std::string, std::vector<std::string>>* got) {
    auto until = [&](const char* who, CNetSock& peer,
                     const std::function<bool(const std::string&)>& last) {
      for (std::string m = NextMessage(peer); !last(m); m = NextMessage(peer)) {
        if (m.empty()) m = "(timed out)";
        if (got != nullptr) (*got)[who].push_back(m);
        if (m == "(timed out)") return;
      }
      if (got != nullptr) (*got)[who];
    };
    for (auto [who, peer] : {std::pair<const char*, CNetSock*>{"caller", caller.get()},
                             {"caller2", caller2.get()},
                             {"console", console.get()},
                             {"hardware", hardware.get()}}) {
      EXPECT_TRUE(SendCommand(*peer, "Get_Category_msg"));
      until(who, *peer, [](const std::string& m) { return ContentOf(m) == "category_msg"; });
    }
    EXPECT_TRUE(outside->Send("/Cmd Refurbish/CA W2"));
    until("outside", *outside, [](const std::string& m) { return m.rfind("/MSG PhyMsg", 0) == 0; });
  }

  TestServer& server() { return server_; }
  CADODatabase& db() { return server_.db(); }

  std::unique_ptr<CNetSock> caller, caller2, console, player, outside, printer, hardware;
  int first = -1;
  int second = -1;

 private:
  TestServer server_;
  int markers_ = 0;
};

// Players may be sent a queue's waiting list at any time (it is the queue's whole state, as
// stored); nothing else may reach anyone but the sender, who gets exactly `replies`.
void ExpectNobodyTold(const std::map<std::string, std::vector<std::string>>& got,
                      const std::string& sender, const std::vector<std::string>& replies,
                      const std::string& failed_name) {
  for (const auto& [who, messages] : got) {
    std::vector<std::string> left;
    for (const std::string& m : messages) {
      EXPECT_EQ(m.find(failed_name), std::string::npos) << who << " was told: " << m;
      if (who == "player" && ContentOf(m) == "client_list_msg") continue;
      left.push_back(m);
    }
    EXPECT_EQ(left, who == sender ? replies : std::vector<std::string>{}) << who;
  }
}

// The failure answers as they go out (here decoded from GBK).
constexpr const char* kNotStored = "数据库写入失败，请稍后再试";

std::string CmdFailed(const std::string& name, int err = 7008,
                      const std::string& msg = kNotStored) {
  return "<DataContent content=\"cmd_failed\" cmd_name=\"" + name + "\"><err msg=\"" + msg + "\">" +
         std::to_string(err) + "</err></DataContent>";
}

std::string NoClientCalled(const std::string& msg = kNotStored) {
  return "<DataContent content=\"CurClient\"><err msg=\"" + msg + "\">7005</err></DataContent>";
}

std::string SlashFailed(const std::string& cmd, int err = 7008,
                        const std::string& msg = kNotStored) {
  return "/Cmd CmdFailed/CmdName " + cmd + "/Err " + std::to_string(err) + "/Msg " + msg;
}

struct FaultCase {
  const char* name;
  // The trigger (or schema change) that makes one write, or a read, of the command fail, and
  // what undoes it.
  const char* fault;
  const char* undo;
  // Which peer sends the command, and the command.
  const char* sender;
  std::function<bool(FaultHall&)> send;
  // What the sender receives in place of everything else, as sent.
  std::vector<std::string> reply;
  // The same command once the fault is gone: true when it did what it does.
  std::function<bool(FaultHall&)> works_again;
  // What the sender does before, as a real peer would (a keypad logs in at its counter).
  std::function<bool(FaultHall&)> prepare = {};
};

CNetSock& PeerOf(FaultHall& h, const std::string& who) {
  if (who == "caller") return *h.caller;
  if (who == "caller2") return *h.caller2;
  if (who == "console") return *h.console;
  if (who == "outside") return *h.outside;
  return *h.hardware;
}

// The client row of a ticket named 坏票 cannot be written.
constexpr const char* kTicketInsertFails =
    "create trigger fault before insert on client_pool when new.c_name='坏票' begin select "
    "raise(abort, 'refused'); end";

// The code of a new ticket (its token) cannot be stored once its row is added.
constexpr const char* kTicketTokenFails =
    "create trigger fault before update of c_ticket_token on client_pool when old.c_name='坏票' "
    "begin select raise(abort, 'refused'); end";

// A ticket from one kind of peer; after the fault it is issued, with the queue's next number.
FaultCase Ticket(const char* name, const char* sender, const char* fault = kTicketInsertFails) {
  return {name,
          fault,
          "drop trigger fault",
          sender,
          [sender](FaultHall& h) {
            return SendCommand(PeerOf(h, sender), "Add_client", "A", "", "坏票");
          },
          {CmdFailed("Add_client")},
          [](FaultHall& h) {
            if (!SendCommand(*h.console, "Add_client", "A", "", "坏票")) return false;
            return Until(*h.caller, "client_add", "number=\"A003\"");
          }};
}

// A failed write of the client's row as a call, completion or transfer changes it.
constexpr const char* kQueueWriteFails =
    "create trigger fault before update of c_queue_id on client_pool begin select raise(abort, "
    "'refused'); end";
constexpr const char* kServeWriteFails =
    "create trigger fault before update of c_cur_staffer on client_pool when "
    "new.c_cur_staffer='1002' begin select raise(abort, 'refused'); end";

// A call at W1 from one kind of peer; after the fault it calls the waiting client.
FaultCase CallFrom(const char* name, const char* sender) {
  return {name,
          kServeWriteFails,
          "drop trigger fault",
          sender,
          [sender](FaultHall& h) { return SendCommand(PeerOf(h, sender), "Call", "", "", "W1"); },
          {NoClientCalled()},
          [sender](FaultHall& h) {
            if (!SendCommand(PeerOf(h, sender), "Call", "", "", "W1")) return false;
            return ClientIdOf(NextOfKind(PeerOf(h, sender), "CurClient")) == h.second;
          }};
}

std::vector<FaultCase> Cases() {
  std::vector<FaultCase> cases = {
      Ticket("TicketFromACallerTerminal", "caller"),
      Ticket("TicketFromAConsole", "console"),
      Ticket("TicketFromAHardwareClient", "hardware"),
      // A kiosk sends its envelope on the outside programs' port.
      Ticket("TicketFromAnOutsideProgramAsAnEnvelope", "outside"),
      Ticket("TicketWhoseCodeCannotBeStored", "caller", kTicketTokenFails),
      {"TicketFromAnOutsideProgram",
       kTicketInsertFails,
       "drop trigger fault",
       "outside",
       [](FaultHall& h) { return h.outside->Send("/Cmd AddClient/Queue A/Name 坏票"); },
       {SlashFailed("AddClient")},
       [](FaultHall& h) {
         if (!h.outside->Send("/Cmd AddClient/Queue A/Name 坏票")) return false;
         for (std::string m = NextMessage(*h.outside); !m.empty(); m = NextMessage(*h.outside)) {
           if (m.rfind("/Cmd Print", 0) == 0) return GetParamText(m, "/Id") == "A003";
         }
         return false;
       }},
      {"RegistrationFromAnOutsideProgram",
       kTicketInsertFails,
       "drop trigger fault",
       "outside",
       [](FaultHall& h) {
         return h.outside->Send("/Cmd RegClient/Id R7/Name 坏票/Sex 男/Subject A/Wnd W1");
       },
       {SlashFailed("RegClient")},
       [](FaultHall& h) {
         if (!h.outside->Send("/Cmd RegClient/Id R7/Name 坏票/Sex 男/Subject A/Wnd W1")) {
           return false;
         }
         for (std::string m = NextMessage(*h.outside); !m.empty(); m = NextMessage(*h.outside)) {
           if (m.rfind("/Data Added_msg", 0) == 0) return GetParamText(m, "/Number") == "A003";
         }
         return false;
       }},
      // Only a counter's own terminal calls there (a console or a hardware client is refused
      // before anything runs).
      CallFrom("Call", "caller"),
      {"CallFromAKeypad",
       "create trigger fault before update of c_cur_staffer on client_pool when "
       "new.c_cur_staffer='1003' begin select raise(abort, 'refused'); end",
       "drop trigger fault",
       "outside",
       [](FaultHall& h) { return h.outside->Send("/Cmd Call/CA W2"); },
       {NoClientCalled()},
       [](FaultHall& h) {
         if (!h.outside->Send("/Cmd Call/CA W2")) return false;
         const std::string cur = NextOfKind(*h.outside, "CurClient");
         return ErrOf(cur) == 0 && ClientIdOf(cur) > 0;
       },
       // The keypad of W2 logs in first (1003's password is the device word); W2 serves B.
       [](FaultHall& h) {
         if (!h.outside->Send("/Cmd Login/CA W2/UserId 1003") ||
             ErrOf(NextOfKind(*h.outside, "Login")) != 0) {
           return false;
         }
         // The login's device notice comes after its reply.
         for (std::string m = NextMessage(*h.outside); m.rfind("/MSG PhyMsg", 0) != 0;
              m = NextMessage(*h.outside)) {
           if (m.empty()) return false;
         }
         return SendCommand(*h.console, "Add_client", "B", "", "键盘客");
       }},
      {"Recall",
       "create trigger fault before update of node_time_call on node_msg begin select "
       "raise(abort, 'refused'); end",
       "drop trigger fault",
       "caller",
       [](FaultHall& h) { return SendCommand(*h.caller, "ReCall", "", "", "W1"); },
       {CmdFailed("ReCall")},
       [](FaultHall& h) {
         if (!SendCommand(*h.caller, "ReCall", "", "", "W1")) return false;
         return NextOfKind(*h.player, "media").find("甲") != std::string::npos;
       }},
      {"Transfer",
       kQueueWriteFails,
       "drop trigger fault",
       "console",
       [](FaultHall& h) {
         return SendCommand(*h.console, "Transfer", std::to_string(h.second), "B", "-1");
       },
       {CmdFailed("Transfer")},
       [](FaultHall& h) {
         if (!SendCommand(*h.console, "Transfer", std::to_string(h.second), "B", "-1")) {
           return false;
         }
         return Until(*h.console, "client_transfer", "categoryid=\"B\"");
       }},
      {"Done",
       kQueueWriteFails,
       "drop trigger fault",
       "caller",
       [](FaultHall& h) { return SendCommand(*h.caller, "Done", "", "W1"); },
       {CmdFailed("Done")},
       [](FaultHall& h) {
         if (!SendCommand(*h.caller, "Done", "", "W1")) return false;
         return Until(*h.console, "client_transfer", "categoryid=\"@Done\"");
       }},
      {"Login",
       "create trigger fault before update of window_cur_work on counter_msg when "
       "new.window_cur_work='1001' begin select raise(abort, 'refused'); end",
       "drop trigger fault",
       "caller2",
       [](FaultHall& h) {
         return SendCommand(*h.caller2, "staffer_login", "1001", "Secret", "W2", "5001");
       },
       {"<DataContent content=\"Login\"><err "
        "msg=\"数据库操作失败，登录未完成\">7008</err></DataContent>"},
       [](FaultHall& h) {
         if (!SendCommand(*h.caller2, "staffer_login", "1001", "Secret", "W2", "5001")) {
           return false;
         }
         return ErrOf(NextOfKind(*h.caller2, "Login")) == 0;
       }},
      {"Logoff",
       "create trigger fault before update of window_cur_work on counter_msg when "
       "coalesce(new.window_cur_work,'')='' begin select raise(abort, 'refused'); end",
       "drop trigger fault",
       "caller",
       [](FaultHall& h) { return SendCommand(*h.caller, "Staffer_logoff", "", "", "W1"); },
       {CmdFailed("Staffer_logoff")},
       [](FaultHall& h) {
         // Still logged in: the terminal's counter is taken.
         if (!SendCommand(*h.caller2, "staffer_login", "1001", "Secret", "W1", "5001")) {
           return false;
         }
         if (ErrOf(NextOfKind(*h.caller2, "Login")) != 7006) return false;
         if (!SendCommand(*h.caller, "Staffer_logoff", "", "", "W1")) return false;
         return !NextOfKind(*h.console, "Logout").empty();
       }},
      {"Pause",
       "alter table staffer_msg rename to staffer_gone",
       "alter table staffer_gone rename to staffer_msg",
       "caller",
       [](FaultHall& h) { return SendCommand(*h.caller, "Staffer_pause", "", "W1", "暂停服务"); },
       {CmdFailed("Staffer_pause")},
       [](FaultHall& h) {
         if (!SendCommand(*h.caller, "Staffer_pause", "", "W1", "暂停服务")) return false;
         return NextOfKind(*h.player, "media").find("暂停服务") != std::string::npos;
       }},
      {"ClientChange",
       "create trigger fault before update of c_name on client_pool begin select raise(abort, "
       "'refused'); end",
       "drop trigger fault",
       "console",
       [](FaultHall& h) {
         return SendCommand(*h.console, "Set_client", std::to_string(h.second), "A002", "坏票", "",
                            "0");
       },
       {CmdFailed("Set_client")},
       [](FaultHall& h) {
         if (!SendCommand(*h.console, "Set_client", std::to_string(h.second), "A002", "坏票", "",
                          "0")) {
           return false;
         }
         return Until(*h.console, "client_update", "name=\"坏票\"");
       }},
  };
  return cases;
}

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class CommandFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CommandFault, NothingStoredNobodyToldOnlyTheFailureReply) {
  const FaultCase& c = GetParam();
  FaultHall hall;
  ASSERT_TRUE(hall.Start());
  ASSERT_TRUE(hall.Populate());
  if (c.prepare) {
    ASSERT_TRUE(c.prepare(hall));
  }
  hall.Received();  // what the set-up sent is read
  ASSERT_TRUE(hall.db().Execute(c.fault)) << hall.db().last_error().description();
  const std::string before = Snapshot(hall.db());

  ASSERT_TRUE(c.send(hall));
  ASSERT_TRUE(FailuresReported(hall.server(), 1)) << hall.server().StderrText();
  // The command has ended (its failure is reported after the rollback).
  EXPECT_EQ(Snapshot(hall.db()), before);
  const auto got = hall.Received();
  ExpectNobodyTold(got, c.sender, c.reply, "坏票");
  // The log has the same line as stderr.
  EXPECT_NE(hall.server().LogText().find("整条命令已回滚"), std::string::npos);

  ASSERT_TRUE(hall.db().Execute(c.undo)) << hall.db().last_error().description();
  EXPECT_TRUE(c.works_again(hall));
  EXPECT_NE(Snapshot(hall.db()), before + "?");  // the database still reads
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandFault, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// A ticket for a queue that does not exist is refused at once, with the reason, to the sender of
// each kind, and nothing is stored.
TEST(CommandRefusal, ATicketForNoQueueIsAnsweredWithTheReason) {
  FaultHall hall;
  ASSERT_TRUE(hall.Start());
  // A terminal issues tickets once logged in, as a real one does.
  ASSERT_TRUE(SendCommand(*hall.caller, "staffer_login", "1002", "", "W1", "5000"));
  ASSERT_EQ(ErrOf(NextOfKind(*hall.caller, "Login")), 0);
  struct Case {
    const char* sender;
    bool slash;
    const char* queue;
    std::string reply;
  } const cases[] = {
      {"caller", false, "Q9", CmdFailed("Add_client", 7005, "找不到对应队列")},
      {"console", false, "Q9", CmdFailed("Add_client", 7005, "找不到对应队列")},
      {"hardware", false, "Q9", CmdFailed("Add_client", 7005, "找不到对应队列")},
      {"outside", false, "Q9", CmdFailed("Add_client", 7005, "找不到对应队列")},
      {"outside", true, "Q9", SlashFailed("AddClient", 7005, "找不到对应队列")},
      // "@Done" holds the finished visits: no queue to take a ticket for.
      {"caller", false, "@Done", CmdFailed("Add_client", 7005, "找不到对应队列")},
      {"outside", true, "@Done", SlashFailed("AddClient", 7005, "找不到对应队列")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sender) + (c.slash ? " (slash) " : " ") + c.queue);
    CNetSock& peer = PeerOf(hall, c.sender);
    ASSERT_TRUE(c.slash ? peer.Send("/Cmd AddClient/Queue " + std::string(c.queue) + "/Name 无队列")
                        : SendCommand(peer, "Add_client", c.queue, "", "无队列"));
    EXPECT_EQ(NextOfKind(peer, c.slash ? "" : ContentOf(c.reply)), c.reply);
  }
  CADORecordset rs(&hall.db());
  ASSERT_TRUE(rs.Open("select count(*) as n from client_pool"));
  int32_t n = -1;
  rs.GetFieldValue("n", n);
  EXPECT_EQ(n, 0);
}

// The intake of an outside row: the client is added and the row marked taken together or not
// at all; the row is taken on a later pass once the fault is gone.
TEST(WorkerFault, IntakeOfAnOutsideRow) {
  FaultHall hall;
  ASSERT_TRUE(hall.Start());
  ASSERT_TRUE(hall.Populate());
  hall.Received();
  ASSERT_TRUE(hall.db().Execute(
      "create trigger fault before update of c_cur_staffer on client_pool_ext_add begin select "
      "raise(abort, 'refused'); end"));
  const std::string before_row = Snapshot(hall.db());
  ASSERT_TRUE(hall.db().Execute(
      "insert into client_pool_ext_add (c_queue_id, c_name, c_cur_staffer, c_time_enter) values "
      "('A', '坏票', 's', ?)",
      {CDbTime(std::time(nullptr))}));
  const std::string before = Snapshot(hall.db());
  ASSERT_NE(before, before_row);
  ASSERT_TRUE(FailuresReported(hall.server(), 1)) << hall.server().StderrText();
  EXPECT_NE(hall.server().StderrText().find("命令 IntakeCycle 的数据库语句失败"),
            std::string::npos);
  EXPECT_EQ(Snapshot(hall.db()), before);
  ExpectNobodyTold(hall.Received(), "", {}, "坏票");
  ASSERT_TRUE(hall.db().Execute("drop trigger fault"));
  EXPECT_TRUE(Until(*hall.caller, "client_add", "number=\"A003\""));
}

// The day's clean-up at start-up is undone as a whole when one of its writes fails; the server
// starts all the same and serves.
TEST(WorkerFault, StartUpCleanUp) {
  FaultHall hall;
  std::string before;
  ASSERT_TRUE(hall.Start([&](CADODatabase& db) {
    EXPECT_TRUE(db.Execute(
        "insert into client_pool (c_number, c_queue_id, c_cur_staffer, c_time_enter) values "
        "('A001', 'A', '1002', ?), ('A002', 'A', '', ?)",
        {CDbTime(std::time(nullptr) - 3 * 86400), CDbTime(std::time(nullptr))}));
    EXPECT_TRUE(db.Execute("update counter_msg set window_cur_work='1002' where window_id='W2'"));
    EXPECT_TRUE(db.Execute(
        "create trigger fault before update of window_cur_work on counter_msg begin select "
        "raise(abort, 'refused'); end"));
    before = Snapshot(db);
  }));
  ASSERT_TRUE(FailuresReported(hall.server(), 1)) << hall.server().StderrText();
  EXPECT_NE(hall.server().StderrText().find("命令 CleanUpDay 的数据库语句失败"), std::string::npos);
  EXPECT_EQ(Snapshot(hall.db()), before);  // yesterday's client and the login are still there
  ASSERT_TRUE(hall.db().Execute("drop trigger fault"));
  EXPECT_EQ(hall.AddFrom(*hall.console, "B", "新客") > 0, true);
}

// A database file the server can only read is a failed start: the day's clean-up does not run
// and the hall's state stays as the last server left it.
TEST(DatabaseFault, ReadOnlyFile) {
  FaultHall hall;
  ASSERT_TRUE(hall.Start([&](CADODatabase&) {}));
  ASSERT_TRUE(hall.Populate());
  ASSERT_TRUE(hall.server().Stop().has_value());
  const std::string before = Snapshot(hall.db());
  // The same file, opened read-only by the server.
  std::string path = hall.server().program_dir() + "queue.db";
  hall.server().SetServerConnection("Provider=SQLite;Data Source=" + path + ";Mode=Read");
  ASSERT_FALSE(hall.server().Start()) << hall.server().StdoutText();
  EXPECT_EQ(hall.server().exit_code(), 2);
  EXPECT_NE(hall.server().StderrText().find("数据库不能写入，服务器未启动："), std::string::npos)
      << hall.server().StderrText();
  EXPECT_EQ(Snapshot(hall.db()), before);
}

// A start that cannot serve ends with status 2 and says why, on stderr and in the log, in the
// system's or the driver's own words with the path or the port; every port is tried, and only
// those that listen are reported as listening.
struct StartFault {
  const char* name;
  // Breaks the next start. What `keep` holds (a port taken) stays until the server has ended.
  struct Broken {
    std::shared_ptr<void> keep;
    std::vector<std::string> said;       // on stderr and in the log
    std::vector<std::string> not_said;   // on neither
    std::vector<std::string> listening;  // "port <key>" lines on stdout
  };
  std::function<Broken(TestServer&)> breaks;
};

void PrintTo(const StartFault& c, std::ostream* os) {
  *os << c.name;
}

// A port held by this test: listening (a port in use) or only bound (nothing answers there).
std::shared_ptr<asio::ip::tcp::acceptor> HeldPort(bool listening, int* port) {
  static asio::io_context io;
  auto held = std::make_shared<asio::ip::tcp::acceptor>(io);
  held->open(asio::ip::tcp::v4());
  held->bind({asio::ip::address_v4::loopback(), 0});
  if (listening) held->listen();
  *port = held->local_endpoint().port();
  return held;
}

std::vector<StartFault> StartFaults() {
  using Broken = StartFault::Broken;
  return {
      {"NoDbIni",
       [](TestServer& s) {
         std::remove((s.program_dir() + "Lib/db.ini").c_str());
         return Broken{nullptr, {"无法检测到连接字符串", s.program_dir() + "Lib/db.ini"}, {}, {}};
       }},
      {"SqliteFolderMissing",
       [](TestServer& s) {
         const std::string path = s.program_dir() + "no-such-folder/queue.db";
         s.SetServerConnection("Provider=SQLite;Data Source=" + path);
         return Broken{
             nullptr,
             {"数据打开失败, 请检查数据库文件是否存在连接串：Provider=SQLite;Data Source=" + path +
              "：unable to open database file"},
             {},
             {}};
       }},
      {"SqliteReadOnly",
       [](TestServer& s) {
         const std::string connection =
             "Provider=SQLite;Data Source=" + s.program_dir() + "queue.db;Mode=Read";
         s.SetServerConnection(connection);
         return Broken{nullptr,
                       {"数据库不能写入，服务器未启动：client_pool: attempt to write a readonly "
                        "database（连接串：" +
                        connection + "）"},
                       {},
                       {}};
       }},
      {"PostgresDown",
       [](TestServer& s) {
         int port = 0;
         auto held = HeldPort(false, &port);
         s.SetServerConnection("Provider=PostgreSQL;host=127.0.0.1;port=" + std::to_string(port) +
                               ";dbname=hall;user=hall");
         return Broken{
             held,
             {"数据库连接失败：", "port " + std::to_string(port) + " failed", "Connection refused"},
             {"请检查数据库文件是否存在"},
             {}};
       }},
      {"PostgresReadOnly",
       [](TestServer& s) {
         auto pg =
             std::make_shared<qms::db::testing::TestDatabase>(CADODatabase::Engine::kPostgres);
         EXPECT_EQ(pg->error(), "");
         CADODatabase schema;  // the tables made, as a writable program would have made them
         EXPECT_TRUE(schema.Open(pg->connection())) << schema.last_error().description();
         s.SetServerConnection(pg->connection() + ";options=-c default_transaction_read_only=on");
         return Broken{pg,
                       {"数据库不能写入，服务器未启动：client_pool: ",
                        "cannot execute UPDATE in a read-only transaction"},
                       {},
                       {}};
       }},
      {"DatabaseBeingReplaced",
       [](TestServer& s) {
         // What qdbinit --force holds while it replaces the database.
         auto tool = std::make_shared<CADODatabase>();
         EXPECT_TRUE(tool->Open("Provider=SQLite;Data Source=" + s.program_dir() + "queue.db"));
         EXPECT_TRUE(tool->HoldDataLock(CADODatabase::DataLock::kReplace));
         return Broken{tool,
                       {"数据库锁无法取得，服务器未启动：the database is being replaced (" +
                        s.program_dir() + "queue.db.lock is held)"},
                       {},
                       {}};
       }},
      {"PortsInUse",
       [](TestServer& s) {
         int first = 0;
         int last = 0;
         auto console = HeldPort(true, &first);
         auto hardware = HeldPort(true, &last);
         EXPECT_TRUE(s.db().Execute("update g_param set p_value=? where p_name='port_eye'",
                                    {std::to_string(first)}));
         EXPECT_TRUE(s.db().Execute("update g_param set p_value=? where p_name='port_hard'",
                                    {std::to_string(last)}));
         return Broken{
             std::make_shared<std::pair<decltype(console), decltype(hardware)>>(console, hardware),
             {"端口无法监听：port_eye " + std::to_string(first) + "：Address already in use",
              "端口无法监听：port_hard " + std::to_string(last) + "：Address already in use"},
             {},
             {"port port_viropr ", "port port_play ", "port port_3pary ", "port port_print "}};
       }},
  };
}

class ServerStartFault : public ::testing::TestWithParam<StartFault> {};

TEST_P(ServerStartFault, EndsWithStatus2AndSaysWhy) {
  TestServer server;
  const StartFault::Broken broken = GetParam().breaks(server);
  ASSERT_FALSE(server.Start()) << server.StdoutText();
  ASSERT_TRUE(server.exit_code().has_value());
  EXPECT_EQ(*server.exit_code(), 2);
  const std::string err = server.StderrText();
  const std::string log = server.LogText();
  for (const std::string& text : broken.said) {
    EXPECT_NE(err.find(text), std::string::npos) << text << "\n" << err;
    EXPECT_NE(log.find(text), std::string::npos) << text;
  }
  for (const std::string& text : broken.not_said) {
    EXPECT_EQ(err.find(text), std::string::npos) << err;
    EXPECT_EQ(log.find(text), std::string::npos);
  }
  std::vector<std::string> printed;
  std::istringstream out(server.StdoutText());
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("port ", 0) == 0) printed.push_back(line.substr(0, line.find(' ', 5) + 1));
  }
  EXPECT_EQ(printed, broken.listening) << server.StdoutText();
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerStartFault, ::testing::ValuesIn(StartFaults()),
                         [](const ::testing::TestParamInfo<StartFault>& info) {
                           return std::string(info.param.name);
                         });

// Slash values holding "/" come back whole from every slash text the server writes.
TEST(SlashTexts, ValuesWithSlashesRoundTrip) {
  FaultHall hall;
  ASSERT_TRUE(hall.Start([](CADODatabase& db) {
    EXPECT_TRUE(
        db.Execute("insert into category_msg (queue_id, queue_name_show, queue_first_client_id, "
                   "queue_next_client_id) values ('C/1', '儿/科', 1, 1)"));
    EXPECT_TRUE(
        db.Execute("insert into counter_msg (window_id, window_name_show, window_attach_queues) "
                   "values ('W/3', '3/号', '<CategoryAttach><Category><id>C/1</id><priority>1"
                   "</priority></Category></CategoryAttach>')"));
  }));
  ASSERT_TRUE(hall.outside->Send(qms::SlashWriter("/Cmd", "AddClient")
                                     .Field("/Queue", "C/1")
                                     .Field("/Name", "王/二")
                                     .Field("/Card", "K/9")
                                     .Take()));
  std::string counts, reply;
  for (std::string m = NextMessage(*hall.outside); !m.empty(); m = NextMessage(*hall.outside)) {
    if (m.rfind("/Cmd QueueWaitCount", 0) == 0) counts = m;
    if (m.rfind("/Cmd Print", 0) == 0) {
      reply = m;
      break;
    }
  }
  EXPECT_EQ(reply.substr(0, reply.rfind("/Token ")),
            "/Cmd Print/QueueId C//1/WaitCount 1/`Client`/Data QClient/Id 0001/CardNo K//9/Name "
            "王//二/State 0/Phone ");
  EXPECT_EQ(GetParamText(reply, "/Token").size(), 22u) << reply;
  EXPECT_EQ(GetParamText(reply, "/QueueId"), "C/1");
  EXPECT_EQ(GetParamText(reply, "/CardNo"), "K/9");
  EXPECT_EQ(GetParamText(reply, "/Name"), "王/二");
  EXPECT_EQ(GetParamText(reply, "/State"), "0");
  // The wait counts: one record per queue between "`c`" marks.
  std::vector<std::string> records;
  SplitText(counts.substr(counts.find("`|`") + 3), "`c`", false, records);
  std::map<std::string, std::string> waiting;
  for (const std::string& r : records) waiting[GetParamText(r, "/Id")] = GetParamText(r, "/Wait");
  EXPECT_EQ(waiting["C/1"], "1") << counts;
  EXPECT_EQ(waiting["A"], "0") << counts;

  // The keypad notice names its counter and counts the queue it serves.
  ASSERT_TRUE(hall.outside->Send(qms::SlashWriter("/Cmd", "Refurbish").Field("/CA", "W/3").Take()));
  std::string notice;
  for (std::string m = NextMessage(*hall.outside); !m.empty(); m = NextMessage(*hall.outside)) {
    if (m.rfind("/MSG PhyMsg", 0) == 0) {
      notice = m;
      break;
    }
  }
  EXPECT_EQ(GetParamText(notice, "/CA"), "W/3") << notice;
  EXPECT_EQ(GetParamText(notice, "/WaitCount"), "1") << notice;
}

}  // namespace

namespace {

// Runs the test cluster script with an action; true when it ended with 0.
bool ClusterScript(const std::string& action, const std::string& dir) {
  qms::testing::ChildProcess::Options options;
  options.stdout_file = dir + ".log";
  options.stderr_file = dir + ".log";
  options.env = {"QMS_RESERVE_PORTS=" QMS_RESERVE_PORTS};
  qms::testing::ChildProcess script({QMS_PG_CLUSTER_SCRIPT, action, dir}, options);
  const std::optional<int> code = script.Wait(std::chrono::seconds(120));
  return code.has_value() && *code == 0;
}

// A PostgreSQL cluster of this test's own, so that stopping it disturbs no other test.
class PrivateCluster {
 public:
  PrivateCluster() : dir_(temp_.path() + "pg") {
    started_ = ClusterScript("start", dir_);
    const char* shared = std::getenv("QMS_PG_INFO");
    if (shared != nullptr) shared_info_ = shared;
    setenv("QMS_PG_INFO", (dir_ + "/info").c_str(), 1);
  }
  ~PrivateCluster() {
    if (shared_info_.empty()) {
      unsetenv("QMS_PG_INFO");
    } else {
      setenv("QMS_PG_INFO", shared_info_.c_str(), 1);
    }
    ClusterScript("stop", dir_);
  }
  bool started() const { return started_; }
  bool Halt() { return ClusterScript("halt", dir_); }
  bool Resume() { return ClusterScript("resume", dir_); }

 private:
  qms::testing::TempDir temp_;
  std::string dir_;
  std::string shared_info_;
  bool started_ = false;
};

// PostgreSQL goes away under a running server and comes back: the commands in between fail
// (their senders are told so, nothing is stored), and the server serves again without a restart.
TEST(DatabaseFault, PostgresGoesAwayAndComesBack) {
  PrivateCluster cluster;
  ASSERT_TRUE(cluster.started());
  qms::db::testing::TestDatabase pg(CADODatabase::Engine::kPostgres);
  ASSERT_EQ(pg.error(), "");
  FaultHall hall(pg.connection());
  ASSERT_TRUE(hall.Start()) << hall.server().StderrText();
  ASSERT_TRUE(hall.Populate());
  hall.Received();

  ASSERT_TRUE(cluster.Halt());
  int failures = 0;
  ASSERT_TRUE(SendCommand(*hall.caller2, "staffer_login", "1001", "Secret", "W2", "5001"));
  EXPECT_EQ(ErrOf(NextOfKind(*hall.caller2, "Login")), 7008);
  ASSERT_TRUE(FailuresReported(hall.server(), ++failures));
  ASSERT_TRUE(SendCommand(*hall.caller, "Call", "", "", "W1"));
  EXPECT_EQ(NextOfKind(*hall.caller, "CurClient"), NoClientCalled());
  ASSERT_TRUE(FailuresReported(hall.server(), ++failures));
  ASSERT_TRUE(SendCommand(*hall.console, "Add_client", "A", "", "坏票"));
  EXPECT_EQ(NextOfKind(*hall.console, "cmd_failed"), CmdFailed("Add_client"));
  ASSERT_TRUE(FailuresReported(hall.server(), ++failures));
  ASSERT_TRUE(hall.outside->Send("/Cmd AddClient/Queue A/Name 坏票"));
  std::string refused;
  for (std::string m = NextMessage(*hall.outside); !m.empty(); m = NextMessage(*hall.outside)) {
    if (m.rfind("/Cmd CmdFailed", 0) == 0) {
      refused = m;
      break;
    }
  }
  EXPECT_EQ(refused, SlashFailed("AddClient"));
  ASSERT_TRUE(FailuresReported(hall.server(), ++failures));

  ASSERT_TRUE(cluster.Resume());
  // Nothing of the failed commands was stored, and the next ones work: the ticket takes the
  // number after the last one issued, the call takes the waiting client.
  CADORecordset rs(&hall.db());
  // The harness's own connection was lost with the server: its first statement fails.
  if (!rs.Open("select count(*) as n from client_pool where c_name='坏票'")) {
    ASSERT_TRUE(rs.Open("select count(*) as n from client_pool where c_name='坏票'"))
        << rs.last_error().description();
  }
  int32_t n = -1;
  rs.GetFieldValue("n", n);
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(SendCommand(*hall.caller2, "staffer_login", "1001", "Secret", "W2", "5001"));
  EXPECT_EQ(ErrOf(NextOfKind(*hall.caller2, "Login")), 0);
  ASSERT_TRUE(SendCommand(*hall.console, "Add_client", "A", "", "新客"));
  EXPECT_TRUE(Until(*hall.caller, "client_add", "number=\"A003\""));
  ASSERT_TRUE(SendCommand(*hall.caller, "Call", "", "", "W1"));
  EXPECT_EQ(ClientIdOf(NextOfKind(*hall.caller, "CurClient")), hall.second);
  const std::string err = hall.server().StderrText();
  EXPECT_NE(err.find("命令 staffer_login 无法开始事务"), std::string::npos) << err;
}

}  // namespace
