// Who may connect to which port, and the other network settings of the hall's settings file.
#include "qserver/net/peer_access.h"

#include <gtest/gtest.h>

#include "qserver/net/net_settings.h"

namespace {

// Goes through the real line parser, so the tests cover the text as it would stand in the file.
// Tests that do not look at the problems leave the pointer null, which FromConf accepts.
PeerAccess FromText(std::string_view text, std::vector<std::string>* problems = nullptr) {
  return PeerAccess::FromConf(ParseConfText(text), problems);
}

// A hall with a rule for every port except port_print. That gap is deliberate: the tests below use
// it to show that a port without a rule is closed once others have one. The last line must neither
// count as a rule nor be reported.
constexpr std::string_view kStaffHall =
    "staff_network 192.168.10.0/24 10.1.0.0/16\n"
    "port_eye    samehost\n"
    "port_eye    staffnet\n"
    "port_3pary  samehost\n"
    "port_3pary  staffnet\n"
    "port_hard   samehost\n"
    "port_hard   192.168.20.7\n"
    "port_viropr all\n"
    "port_play   all\n"
    "controller_key not-a-rule\n";  // another program's setting

// Each row is a settings text, a port, a peer address and the expected answer. A row with no port
// rule, such as the one with just connections_per_address, must leave all ports open.
TEST(PeerAccess, EachPortAcceptsWhatItsRulesName) {
  struct Case {
    std::string_view conf;
    PeerKind kind;
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      // No rules at all: every port, every address.
      {"", PeerKind::kConsole, "203.0.113.9", true},
      {"connections_per_address 10\n", PeerKind::kHardware, "203.0.113.9", true},
      {kStaffHall, PeerKind::kConsole, "127.0.0.1", true},
      {kStaffHall, PeerKind::kConsole, "127.8.9.10", true},  // all of loopback is this machine
      {kStaffHall, PeerKind::kConsole, "::1", true},
      {kStaffHall, PeerKind::kConsole, "192.168.10.44", true},
      {kStaffHall, PeerKind::kConsole, "10.1.200.3", true},
      {kStaffHall, PeerKind::kConsole, "192.168.11.44", false},  // the visitors' network
      {kStaffHall, PeerKind::kConsole, "::ffff:192.168.10.44", true},
      {kStaffHall, PeerKind::kOutside, "192.168.10.44", true},
      {kStaffHall, PeerKind::kOutside, "172.16.0.1", false},
      {kStaffHall, PeerKind::kHardware, "192.168.20.7", true},
      {kStaffHall, PeerKind::kHardware, "192.168.10.44", false},  // not staffnet for this port
      {kStaffHall, PeerKind::kCaller, "172.16.0.1", true},
      {kStaffHall, PeerKind::kPlayer, "172.16.0.1", true},
      {kStaffHall, PeerKind::kPrinter, "127.0.0.1", false},  // no rule: nobody
      {kStaffHall, PeerKind::kConsole, "garbage", false},
      // "all" as the port names every port.
      {"all 10.0.0.0/8\n", PeerKind::kPrinter, "10.2.3.4", true},
      {"all 10.0.0.0/8\n", PeerKind::kConsole, "11.2.3.4", false},
      // staffnet without a staff_network line names nobody.
      {"port_eye staffnet\n", PeerKind::kConsole, "192.168.10.44", false},
      // A rule that cannot be read lets nobody in, and the port stays restricted.
      {"port_eye 192.168.10.0/33\n", PeerKind::kConsole, "192.168.10.1", false},
      {"port_eye\n", PeerKind::kConsole, "192.168.10.1", false},
  };
  for (const Case& c : cases) {
    const PeerAccess access = FromText(c.conf);
    // The message carries the port, address and settings, since all rows share this one line.
    EXPECT_EQ(access.Allows(c.kind, c.address), c.allowed)
        << InfoOf(c.kind).port_key << " " << c.address << " with:\n"
        << c.conf;
  }
}

TEST(PeerAccess, SaysWhatEachPortAccepts) {
  // A default value has no rules for any port, yet is unrestricted, so each line must end in "any
  // address" and not "no address".
  const PeerAccess open;
  EXPECT_EQ(open.Describe(PeerKind::kConsole), "port_eye accepts consoles from any address");
  EXPECT_EQ(open.Describe(PeerKind::kCaller),
            "port_viropr accepts caller terminals from any address");
  EXPECT_EQ(open.Describe(PeerKind::kPlayer), "port_play accepts players from any address");
  EXPECT_EQ(open.Describe(PeerKind::kPrinter),
            "port_print accepts print terminals from any address");
  EXPECT_EQ(open.Describe(PeerKind::kOutside),
            "port_3pary accepts outside programs from any address");
  EXPECT_EQ(open.Describe(PeerKind::kHardware),
            "port_hard accepts hardware clients from any address");

  const PeerAccess hall = FromText(kStaffHall);
  // Rules appear in the order of their lines, joined by a comma, while the networks of staffnet
  // are joined by a space inside the brackets.
  EXPECT_EQ(hall.Describe(PeerKind::kConsole),
            "port_eye accepts consoles from samehost, staffnet (192.168.10.0/24 10.1.0.0/16)");
  // port_hard has no staffnet rule, so the staff networks must not show up here although the same
  // settings define them.
  EXPECT_EQ(hall.Describe(PeerKind::kHardware),
            "port_hard accepts hardware clients from samehost, 192.168.20.7");
  EXPECT_EQ(hall.Describe(PeerKind::kCaller),
            "port_viropr accepts caller terminals from any address");
  // The opposite of the default value above: the rule list is just as empty, but rules for other
  // ports have made the settings restricted.
  EXPECT_EQ(hall.Describe(PeerKind::kPrinter),
            "port_print accepts print terminals from no address");
  // The rule is kept and shown although it admits nobody, so the line differs from "no address".
  EXPECT_EQ(FromText("port_eye staffnet\n").Describe(PeerKind::kConsole),
            "port_eye accepts consoles from staffnet (not set)");
}

TEST(PeerAccess, LinesThatCannotBeReadAreSaidWithTheirNumber) {
  std::vector<std::string> problems;
  (void)FromText(
      "port_eye samehost\n"
      "port_eye hall.local\n"
      "staff_network 10.0.0.0/8 10.0.0.1/8\n"
      "port_play 1.2.3.4 5.6.7.8\n",
      &problems);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("Lib\\hall.conf 第 2 行"), std::string::npos) << problems[0];
  EXPECT_NE(problems[0].find("hall.local"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("第 3 行"), std::string::npos) << problems[1];
  EXPECT_NE(problems[1].find("10.0.0.1/8"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("第 4 行"), std::string::npos) << problems[2];
}

// A value that is zero, negative, no number, too large or followed by a second one gives one
// problem and leaves the default. 86401 is one second above the longest timeout, a day. The last
// row repeats a key: the later value, 2, holds, and the repeat is no problem.
TEST(NetSettings, LimitsFromTheFileOrTheirDefaults) {
  struct Case {
    std::string_view conf;
    int per_address;
    int timeout_s;
    std::size_t problems;
  };
  const Case cases[] = {
      {"", NetSettings::kDefaultPerAddress, 30, 0},
      {"connections_per_address 8\nmessage_timeout 5\n", 8, 5, 0},
      {"connections_per_address 0\n", NetSettings::kDefaultPerAddress, 30, 1},
      {"connections_per_address -3\n", NetSettings::kDefaultPerAddress, 30, 1},
      {"connections_per_address many\n", NetSettings::kDefaultPerAddress, 30, 1},
      {"connections_per_address 8 9\n", NetSettings::kDefaultPerAddress, 30, 1},
      {"message_timeout 86401\n", NetSettings::kDefaultPerAddress, 30, 1},
      {"message_timeout 1\nmessage_timeout 2\n", NetSettings::kDefaultPerAddress, 2, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> problems;
    // FromConf looks at the lines alone, so the true in front of them has no effect on these
    // results.
    const NetSettings s = NetSettings::FromConf(ConfFile{true, ParseConfText(c.conf)}, &problems);
    EXPECT_EQ(s.connections_per_address, c.per_address) << c.conf;
    // message_timeout is in milliseconds; chrono converts before comparing, so 5 seconds equals
    // 5000 ms.
    EXPECT_EQ(s.message_timeout, std::chrono::seconds(c.timeout_s)) << c.conf;
    EXPECT_EQ(problems.size(), c.problems) << c.conf;
    // None of these keys names a port, so limits by themselves must not close any.
    EXPECT_FALSE(s.access.restricted()) << c.conf;
  }
}

TEST(NetSettings, ListenAddressFromTheFileOrEveryIpv4Address) {
  const struct {
    std::string_view conf;
    std::string address;
    std::size_t problems;
  } cases[] = {
      {"", "0.0.0.0", 0},
      {"listen_address 127.0.0.1\n", "127.0.0.1", 0},
      {"listen_address 192.168.10.2\n", "192.168.10.2", 0},
      {"listen_address ::1\n", "::1", 0},
      {"listen_address ::\n", "::", 0},
      {"listen_address hall.local\n", "0.0.0.0", 1},
      {"listen_address 192.168.10.0/24\n", "0.0.0.0", 1},
      {"listen_address\n", "0.0.0.0", 1},
      {"listen_address 127.0.0.1 ::1\n", "0.0.0.0", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> problems;
    const NetSettings s = NetSettings::FromConf(ConfFile{true, ParseConfText(c.conf)}, &problems);
    // Compared as text, so the address must also come back in its usual written form, "::1" for
    // example.
    EXPECT_EQ(s.listen_address.to_string(), c.address) << c.conf;
    // Has to stop the test on a mismatch, since problems[0] is read next.
    ASSERT_EQ(problems.size(), c.problems) << c.conf;
    if (c.problems != 0) {
      EXPECT_NE(problems[0].find("listen_address"), std::string::npos) << problems[0];
    }
  }
}

}  // namespace
