#include "qctl/qctl_options.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(ParseQctlLine, Table) {
  const struct {
    const char* line;
    CQctlLine::Kind kind;
    std::string text;
  } cases[] = {
      {"cmd staffer_login 1001 \"pass word\" W1 5000", CQctlLine::kSend,
       "<cmd version=\"100\"><cmd_name>staffer_login</cmd_name><cmd_data>1001</cmd_data>"
       "<P1>pass word</P1><P2>W1</P2><P3>5000</P3></cmd>"},
      {"cmd Call \"\" \"\" W1\r", CQctlLine::kSend,
       "<cmd version=\"100\"><cmd_name>Call</cmd_name><cmd_data/><P2>W1</P2></cmd>"},
      {"cmd Get_Category_msg", CQctlLine::kSend,
       "<cmd version=\"100\"><cmd_name>Get_Category_msg</cmd_name><cmd_data/></cmd>"},
      {"/Cmd Call/CA 1", CQctlLine::kSend, "/Cmd Call/CA 1"},
      {"raw cmd as text ", CQctlLine::kSend, "cmd as text "},
      {"<cmd version=\"100\"/>", CQctlLine::kSend, "<cmd version=\"100\"/>"},
      {"", CQctlLine::kSkip, ""},
      {"\r", CQctlLine::kSkip, ""},
      {"# a comment", CQctlLine::kSkip, ""},
      {"quit", CQctlLine::kQuit, ""},
      {"cmd", CQctlLine::kError, "cmd needs NAME [DATA [P1 [P2 [P3 [P4]]]]]"},
      {"cmd a b c d e f g", CQctlLine::kError, "cmd needs NAME [DATA [P1 [P2 [P3 [P4]]]]]"},
      {"cmd Call \"open", CQctlLine::kError, "a quote is left open"},
      {"sleep soon", CQctlLine::kError, "sleep needs seconds"},
      {"slash Cmd AddClient Queue 01 Name 王/二 /Card K/9", CQctlLine::kSend,
       "/Cmd AddClient/Queue 01/Name 王//二/Card K//9"},
      {"slash Cmd Call CA \"\" Wnd \"a b\"", CQctlLine::kSend, "/Cmd Call/CA /Wnd a b"},
      {"slash Cmd", CQctlLine::kError, "slash needs KEY VALUE [KEY VALUE ...]"},
      {"slash", CQctlLine::kError, "slash needs KEY VALUE [KEY VALUE ...]"},
      {"slash \"\" x", CQctlLine::kError, "a key is empty or holds a blank"},
      {"slash Cmd \"open", CQctlLine::kError, "a quote is left open"},
  };
  for (const auto& c : cases) {
    const CQctlLine parsed = ParseQctlLine(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.text, c.text) << c.line;
  }
  EXPECT_EQ(ParseQctlLine("sleep 0.25").pause, 250ms);
}

TEST(ParseQctlOptions, Table) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } bad[] = {
      {{}, "--port is missing"},
      {{"--port", "0"}, "--port needs a number from 1 to 65535, not \"0\""},
      {{"--port", "12010x"}, "--port needs a number from 1 to 65535, not \"12010x\""},
      {{"--port", "1", "--cmd", "a", "--raw", "b"}, "--cmd, --raw and --slash exclude each other"},
      {{"--port", "1", "--raw", "a", "--slash", "b c"},
       "--cmd, --raw and --slash exclude each other"},
      {{"--port", "1", "--slash", "Cmd"}, "--slash: slash needs KEY VALUE [KEY VALUE ...]"},
      {{"--port", "1", "--p2", "W1"}, "--data and --p1 to --p4 belong to --cmd"},
      {{"--port", "1", "--timeout", "-1"}, "--timeout needs seconds (0 or more), not \"-1\""},
      {{"--port", "1", "--count", "0"}, "--count needs a whole number of at least 1, not \"0\""},
      {{"--port", "1", "--p5", "x"}, "unknown option --p5"},
      {{"--port"}, "--port needs a value"},
  };
  for (const auto& c : bad) EXPECT_EQ(ParseQctlOptions(c.args).error, c.error) << c.error;

  const CQctlOptions o = ParseQctlOptions({"--host", "::1", "--port", "12010", "--cmd", "Call",
                                           "--p2", "W1", "--count", "2", "--timeout", "0.5"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.port, 12010);
  EXPECT_EQ(o.message,
            "<cmd version=\"100\"><cmd_name>Call</cmd_name><cmd_data/><P2>W1</P2></cmd>");
  EXPECT_EQ(o.count, 2);
  EXPECT_EQ(o.timeout, 500ms);
  EXPECT_EQ(ParseQctlOptions({"--port", "1777", "--raw", "/Cmd Call/CA 1"}).message,
            "/Cmd Call/CA 1");
  EXPECT_EQ(ParseQctlOptions({"--port", "1777", "--slash", "Cmd Login CA W/1 UserId 1001"}).message,
            "/Cmd Login/CA W//1/UserId 1001");
  EXPECT_FALSE(ParseQctlOptions({"--port", "12011"}).message);
}

}  // namespace
