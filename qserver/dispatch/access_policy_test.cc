// Who may run which command: each row a connection (its kind and what it logged in as), a command
// and whether it runs; refusals answer with the command's own error.
#include "qserver/dispatch/access_policy.h"

#include <gtest/gtest.h>

#include "common/db/password.h"
#include "qserver/dispatch/dispatch.h"

namespace {

// What the connection has logged in as before the command arrives. StandingFor turns each value
// into standing fields, session state or both; kKeypadW1 touches the session only, so its standing
// keeps an empty counter.
enum class Login { kNone, kStaffAtW1, kController, kKeypadW1 };

// One connection, one envelope and the expected verdict. The three parameters go into P1 to P3,
// while cmd_data and P4 stay unset, so a rule that read those could not be tested by these rows.
// The first field also becomes the test's name with everything but letters and digits removed, so
// two rows must still differ after that: "call at its counter" becomes "callatitscounter".
struct Case {
  const char* what;
  PeerKind kind;
  Login login;
  const char* name;
  const char* p1;
  const char* p2;
  const char* p3;
  bool runs;
  // Looked at only when the command is refused. Rows expecting a "cmd_failed" must use
  // kNotLoggedIn itself, because the test compares the pointer and not the text; rows expecting
  // the command's own reply write out a piece of it.
  const char* reply;  // a piece of the refusal's answer; "" for none
};

// Does two jobs: it is the text searched for in the refusal, and its address marks the rows whose
// command has no error reply of its own.
constexpr const char* kNotLoggedIn = "<err msg=\"未登录，或者其他的设备变动\">7001</err>";

// The rows mix letter case on purpose of the lookup ("CALL", "Get_Category_msg" and
// "get_category_msg"), since names are matched without regard to case. A row for a new command
// belongs under each kind of peer whose verdict differs.
const Case kCases[] = {
    // A caller terminal before its login: the login and the queue list only.
    {"login", PeerKind::kCaller, Login::kNone, "staffer_login", "pw", "W1", "", true, ""},
    {"queue list", PeerKind::kCaller, Login::kNone, "get_category_msg", "", "", "", true, ""},
    {"call before login", PeerKind::kCaller, Login::kNone, "Call", "", "W1", "", false,
     "content=\"CurClient\"><err msg=\"未登录，或者其他的设备变动\">7001"},
    {"transfer before login", PeerKind::kCaller, Login::kNone, "Transfer", "B", "-1", "", false,
     kNotLoggedIn},
    {"client info before login", PeerKind::kCaller, Login::kNone, "Get_ClientInfo", "", "", "",
     false, kNotLoggedIn},
    {"counters before login", PeerKind::kCaller, Login::kNone, "Get_Counter_list", "", "", "",
     false, kNotLoggedIn},
    {"logoff before login", PeerKind::kCaller, Login::kNone, "Staffer_logoff", "", "W1", "", false,
     kNotLoggedIn},
    {"chat before login", PeerKind::kCaller, Login::kNone, "Chat_Text", "1002", "x", "1001", false,
     kNotLoggedIn},
    {"controller login at a terminal", PeerKind::kCaller, Login::kNone, "Controller_login", "", "",
     "", false, "content=\"Login\"><err msg=\"未登录，或者其他的设备变动\">7001"},
    // Logged in at W1: its own counter, and clients by id.
    {"call at its counter", PeerKind::kCaller, Login::kStaffAtW1, "CALL", "", "W1", "", true, ""},
    {"call elsewhere", PeerKind::kCaller, Login::kStaffAtW1, "Call", "", "W2", "", false,
     "content=\"CurClient\"><err msg=\"未登录，或者其他的设备变动\">7001"},
    {"recall elsewhere", PeerKind::kCaller, Login::kStaffAtW1, "ReCall", "", "W2", "", false,
     kNotLoggedIn},
    {"logoff elsewhere", PeerKind::kCaller, Login::kStaffAtW1, "Staffer_logoff", "", "W2", "",
     false, kNotLoggedIn},
    {"logoff of its counter", PeerKind::kCaller, Login::kStaffAtW1, "Staffer_logoff", "", "W1", "",
     true, ""},
    {"pause elsewhere", PeerKind::kCaller, Login::kStaffAtW1, "Staffer_pause", "W2", "x", "", false,
     kNotLoggedIn},
    {"pause of its counter", PeerKind::kCaller, Login::kStaffAtW1, "Staffer_pause", "W1", "x", "",
     true, ""},
    {"done at another counter", PeerKind::kCaller, Login::kStaffAtW1, "Done", "W2", "", "", false,
     kNotLoggedIn},
    {"done at its counter", PeerKind::kCaller, Login::kStaffAtW1, "Done", "W1", "", "", true, ""},
    {"done by client id", PeerKind::kCaller, Login::kStaffAtW1, "Done", "", "7", "", true, ""},
    {"transfer by id", PeerKind::kCaller, Login::kStaffAtW1, "Transfer", "B", "-1", "", true, ""},
    {"set client", PeerKind::kCaller, Login::kStaffAtW1, "Set_client", "A1", "x", "", true, ""},
    {"chat as itself", PeerKind::kCaller, Login::kStaffAtW1, "Chat_Text", "1002", "x", "1001", true,
     ""},
    {"chat as another", PeerKind::kCaller, Login::kStaffAtW1, "Chat_Text", "1002", "x", "1003",
     false, kNotLoggedIn},
    // A console: the login and the queue list, then management, but no counter's commands.
    {"console login", PeerKind::kConsole, Login::kNone, "Controller_login", "", "", "", true, ""},
    {"console queue list", PeerKind::kConsole, Login::kNone, "Get_Category_msg", "", "", "", true,
     ""},
    {"console transfer before login", PeerKind::kConsole, Login::kNone, "Transfer", "B", "-1", "",
     false, kNotLoggedIn},
    {"console client info before login", PeerKind::kConsole, Login::kNone, "Get_ClientInfo", "", "",
     "", false, kNotLoggedIn},
    {"console staff login", PeerKind::kConsole, Login::kNone, "staffer_login", "", "W1", "", false,
     "content=\"Login\"><err msg=\"未登录，或者其他的设备变动\">7001"},
    {"controller transfer", PeerKind::kConsole, Login::kController, "Transfer", "B", "-1", "", true,
     ""},
    {"controller lists", PeerKind::kConsole, Login::kController, "Get_client_list", "", "", "",
     true, ""},
    {"controller call", PeerKind::kConsole, Login::kController, "Call", "", "W1", "", false,
     "content=\"CurClient\"><err msg=\"未登录，或者其他的设备变动\">7001"},
    {"controller logs a counter off", PeerKind::kConsole, Login::kController, "Staffer_logoff", "",
     "W1", "", false, kNotLoggedIn},
    {"controller done by id", PeerKind::kConsole, Login::kController, "Done", "", "7", "", true,
     ""},
    {"controller chat as itself", PeerKind::kConsole, Login::kController, "Chat_Text", "1001",
     "管理员", "admin", true, ""},
    {"controller chat as staff", PeerKind::kConsole, Login::kController, "Chat_Text", "1002", "x",
     "1001", false, kNotLoggedIn},
    // Outside programs and hardware clients keep their commands on clients; counters only for
    // the keypads logged in on the connection.
    {"outside ticket", PeerKind::kOutside, Login::kNone, "Add_client", "", "", "", true, ""},
    {"outside call", PeerKind::kOutside, Login::kNone, "Call", "", "W1", "", false,
     "content=\"CurClient\"><err msg=\"未登录，或者其他的设备变动\">7001"},
    {"outside call for its keypad", PeerKind::kOutside, Login::kKeypadW1, "Call", "", "W1", "",
     true, ""},
    {"outside staff login", PeerKind::kOutside, Login::kNone, "staffer_login", "", "W1", "", false,
     "content=\"Login\"><err msg=\"未登录，或者其他的设备变动\">7001"},
    {"outside chat", PeerKind::kOutside, Login::kNone, "Chat_Text", "1001", "x", "1002", false,
     kNotLoggedIn},
    {"hardware position", PeerKind::kHardware, Login::kNone, "Get_ClientPosition", "", "", "", true,
     ""},
    {"hardware hard number", PeerKind::kHardware, Login::kNone, "Set_Hard_No", "", "", "", true,
     ""},
    {"hardware logoff", PeerKind::kHardware, Login::kNone, "Staffer_logoff", "", "W1", "", false,
     kNotLoggedIn},
    {"no such command", PeerKind::kCaller, Login::kNone, "Drop_table", "", "", "", true, ""},
};

// Each row runs as a test of its own, so a failure names the row and does not stop the others.
class AccessPolicyTest : public ::testing::TestWithParam<Case> {};

// Builds what CommandDispatcher::StandingOf would read from a live connection. The standing keeps
// a pointer to the session, so the caller's session must outlive it.
PeerStanding StandingFor(const Case& c, PeerSession& session) {
  PeerStanding s;
  s.kind = c.kind;
  s.session = &session;
  // These two values decide the staff rows: a chat with P3 "1001" runs and one with "1003" is
  // refused, and a call at "W1" runs while one at "W2" does not.
  if (c.login == Login::kStaffAtW1) {
    s.staffer = "1001";
    s.counter = "W1";
  } else if (c.login == Login::kController) {
    // A console's login is set in both places, the controller id in the standing and the login
    // mark in the session, so the rows hold whichever of them the policy consults.
    s.controller = "admin";
    session.ControllerLoggedIn();
  } else if (c.login == Login::kKeypadW1) {
    // The counter is noted in the session alone, which is why the outside call for "W1" runs
    // although the standing names no counter.
    session.LoggedInAt("W1");
  }
  return s;
}

// Takes the rule from the real command table, so a row checks the table's entry and the policy's
// reading of it together. Changing a command's rule in the table can therefore fail rows here with
// the policy untouched.
TEST_P(AccessPolicyTest, RunsOrIsRefusedWithItsOwnError) {
  const Case& c = GetParam();
  PeerSession session;
  const PeerStanding standing = StandingFor(c, session);
  CWlCmdMsg m;
  m.cmd_name = c.name;
  m.P1 = c.p1;
  m.P2 = c.p2;
  m.P3 = c.p3;
  // Default settings carry no controller key, so the "console login" row passes with an empty P1.
  // The keyed case has its own test below.
  const AccessPolicy policy{{}};
  // For "Drop_table" the rule is null and no refusal is expected: the policy lets an unknown name
  // through, and XmlDispatch then ignores it without a reply.
  const auto refusal = policy.CheckEnvelope(standing, m, XmlAccessRule(m.cmd_name), nullptr);
  EXPECT_EQ(!refusal.has_value(), c.runs);
  if (refusal) {
    EXPECT_FALSE(refusal->why.empty());
    // The command's own reply where it has one, otherwise a "cmd_failed" naming it.
    const bool own = c.reply != kNotLoggedIn;
    // A "cmd_failed" must start its attributes right after "<DataContent ", which is 13 characters
    // long, so find has to give 13; for a command with its own reply it has to give npos. The name
    // is compared as the row wrote it, so the reply must echo the sender's spelling.
    EXPECT_EQ(
        refusal->reply.find("content=\"cmd_failed\" cmd_name=\"" + std::string(c.name) + "\""),
        own ? std::string::npos : 0u + std::string("<DataContent ").size())
        << refusal->reply;
    if (*c.reply == 0) {
      EXPECT_EQ(refusal->reply, "");
    } else {
      EXPECT_NE(refusal->reply.find(c.reply), std::string::npos) << refusal->reply;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessPolicyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // The test library accepts only letters, digits and underscores in
                           // these names, so the spaces of the description are dropped.
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p) {
                             // The cast matters because isalnum is undefined for a negative char,
                             // which a byte of non-ASCII text can be.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// With a controller key, a console's login carries it in P1; the gateway's secret passes too.
TEST(AccessPolicyKey, ControllerLoginNeedsTheKeyOrTheGatewaySecret) {
  // Only the hash of the key goes into the settings, while the gateway's secret is held as plain
  // text. Both are accepted in the same field, P1.
  qms::access::AccessSettings settings;
  settings.controller_key_hash = qms::db::HashExactPassword("Key-1");
  settings.gateway_secret = "gateway-secret";
  const AccessPolicy keyed{settings};
  // The same logins against a hall without a key, to show that the key check applies only when one
  // is set.
  const AccessPolicy open{{}};
  PeerSession session;
  PeerStanding console;
  console.kind = PeerKind::kConsole;
  console.session = &session;
  // The second field is the verdict of the keyed policy, the third whether P1 counts as the
  // gateway's secret. "Key-1" is admitted without being the secret; "key-1" and "gateway-secreT"
  // show that letter case counts for both.
  struct Row {
    const char* p1;
    bool with_key;
    bool gateway;
  } const rows[] = {{"Key-1", true, false},
                    {"key-1", false, false},
                    {"", false, false},
                    {"gateway-secret", true, true},
                    {"gateway-secreT", false, false}};
  for (const Row& r : rows) {
    CWlCmdMsg m;
    m.cmd_name = "Controller_login";
    m.P1 = r.p1;
    const auto refusal = keyed.CheckEnvelope(console, m, XmlAccessRule(m.cmd_name), nullptr);
    EXPECT_EQ(!refusal.has_value(), r.with_key) << r.p1;
    if (refusal) {
      // A wrong key is answered with 7007, not the 7001 that the other refusals of this test file
      // expect, so a console can tell the two apart.
      EXPECT_NE(refusal->reply.find(">7007</err>"), std::string::npos);
    }
    // Asked for refused logins too, since the answer depends on P1 alone and not on the verdict.
    EXPECT_EQ(keyed.PresentsGatewaySecret(m), r.gateway) << r.p1;
    EXPECT_FALSE(open.CheckEnvelope(console, m, XmlAccessRule(m.cmd_name), nullptr)) << r.p1;
  }
}

// A keypad's slash commands act only for the counters whose keypads logged in on the connection.
TEST(AccessPolicySlash, KeypadCommandsOnlyForItsOwnCounters) {
  PeerSession session;
  session.LoggedInAt("W1");
  PeerStanding outside;
  outside.kind = PeerKind::kOutside;
  outside.session = &session;
  const AccessPolicy policy{{}};
  // The last field says whether a refusal carries the 7001 error. Of the refused rows only "Call"
  // does; "CallAgain" and "LogOff" must come back without it.
  struct Row {
    const char* cmd;
    const char* ca;
    bool runs;
    bool call_error;
  } const rows[] = {
      {"Login", "W2", true, false},      {"Refurbish", "W2", true, false},
      {"Call", "W1", true, false},       {"Call", "W2", false, true},
      {"CallAgain", "W2", false, false}, {"LogOff", "W2", false, false},
      {"LogOff", "W1", true, false},     {"Call", "", true, false},  // by "/Wnd"
      {"AddClient", "", true, false},
  };
  // Only "W1" is logged in, yet "Login" and "Refurbish" run for "W2": a keypad has to be able to
  // log in first, and a refresh only sends its display.
  for (const Row& r : rows) {
    const auto refusal = policy.CheckSlash(outside, r.cmd, r.ca, nullptr);
    EXPECT_EQ(!refusal.has_value(), r.runs) << r.cmd << " " << r.ca;
    if (refusal) {
      EXPECT_EQ(refusal->reply.find(">7001</err>") != std::string::npos, r.call_error);
    }
  }
}

}  // namespace
