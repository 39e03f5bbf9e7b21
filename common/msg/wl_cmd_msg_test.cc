/*
 * Checks the command envelope by writing it, reading it and passing one through both directions.
 * Written texts are compared in full, so a change in element order or in the handling of empty
 * fields shows up. The last test opens a real log file, because Init reports unreadable text there
 * as well as through its result.
 */
#include "common/msg/wl_cmd_msg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/base/wl_log.h"
#include "common/testing/temp_dir.h"

namespace {

TEST(WlCmdMsg, WritesOnlyNonEmptyExtras) {
  CWlCmdMsg m;
  m.cmd_name = "staffer_login";
  m.cmd_data = "1001";
  m.P2 = "W3";
  std::string text;
  ASSERT_TRUE(m.to_str(text));
  EXPECT_EQ(text,
            "<cmd version=\"100\"><cmd_name>staffer_login</cmd_name><cmd_data>1001</cmd_data>"
            "<P2>W3</P2></cmd>");
  CWlCmdMsg empty;
  ASSERT_TRUE(empty.to_str(text));
  EXPECT_EQ(text, "<cmd version=\"100\"><cmd_name/><cmd_data/></cmd>");
}

TEST(WlCmdMsg, ReadsAnyRootAndDefaultsVersion) {
  // The first row has no version and keeps 100; the third has one that is not a number, which
  // reads as 0 and not as the fallback.
  struct Case {
    const char* text;
    int32_t version;
    const char* name;
    const char* p4;
  } const cases[] = {
      {"<cmd><cmd_name>Call</cmd_name><x>1</x></cmd>", 100, "Call", ""},
      {"<cmd version=\"7\"><cmd_name>Call</cmd_name><P4>4</P4></cmd>", 7, "Call", "4"},
      {"<request version=\"abc\"><cmd_name>Done</cmd_name></request>", 0, "Done", ""},
  };
  for (const Case& c : cases) {
    CWlCmdMsg m;
    ASSERT_TRUE(m.Init(c.text)) << c.text;
    EXPECT_TRUE(m.valid);
    EXPECT_EQ(m.version, c.version) << c.text;
    EXPECT_EQ(m.cmd_name, c.name);
    EXPECT_EQ(m.cmd_data, "");
    EXPECT_EQ(m.P4, c.p4);
  }
}

// The payload is itself markup, so it has to be escaped as text on writing and come back
// unchanged.
TEST(WlCmdMsg, RoundTripsMarkupInArguments) {
  CWlCmdMsg m;
  m.cmd_name = "chat";
  m.cmd_data = "<DataContent content=\"x\">&amp; 中文 'q'</DataContent>";
  m.P1 = "a&b";
  m.P3 = "<";
  std::string text;
  ASSERT_TRUE(m.to_str(text));
  CWlCmdMsg back;
  ASSERT_TRUE(back.Init(text));
  EXPECT_EQ(back.cmd_data, m.cmd_data);
  EXPECT_EQ(back.P1, m.P1);
  EXPECT_EQ(back.P3, m.P3);
  EXPECT_EQ(back.P2, "");
}

TEST(WlCmdMsg, UnreadableEnvelopeIsLoggedAtLevelThree) {
  qms::testing::ProgramEnv env;
  CWlLog log;
  // Init logs at level 3, the same number that the expected line shows in brackets.
  log.grade = 3;
  ASSERT_EQ(log.Open("qlog"), 0);
  CWlCmdMsg m(&log);
  for (const char* bad : {"", "<cmd>", "garbage\x01\xFF", "<cmd><cmd_name>x</cmd_name></cmd2>"}) {
    EXPECT_FALSE(m.Init(bad));
    EXPECT_FALSE(m.valid);
  }
  std::ifstream in(log.path());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[3]=> CWlCmdMsg::Init: xml 解释发生错误：<cmd>\r\n"), std::string::npos);
}

}  // namespace
