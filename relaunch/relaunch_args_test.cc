#include "relaunch/relaunch_args.h"

#include <gtest/gtest.h>

#include "common/base/process_launch.h"

namespace {

using Words = std::vector<std::string>;

TEST(ParseRelaunchArgs, CommandIsTheRestOfTheLineAsReceived) {
  const struct {
    Words args;
    std::string command;
    Words words;  // what runs
    bool headless;
  } cases[] = {
      {{}, "", {}, false},
      {{R"("/opt/nimbus queue/qserver" /RT NoLoadData)"},
       R"("/opt/nimbus queue/qserver" /RT NoLoadData)",
       {"/opt/nimbus queue/qserver", "/RT", "NoLoadData"},
       false},
      {{"--headless", R"("/opt/nimbus queue/qserver")", "/RT", "NoLoadData"},
       R"("/opt/nimbus queue/qserver" /RT NoLoadData)",
       {"/opt/nimbus queue/qserver", "/RT", "NoLoadData"},
       true},
      {{"prog", "--help", "--headless"},
       "prog --help --headless",
       {"prog", "--help", "--headless"},
       false},
      {{"--", "--odd-name", "x"}, "--odd-name x", {"--odd-name", "x"}, false},
      {{"--headless", "--"}, "", {}, true},
  };
  for (const auto& c : cases) {
    const qms::Result<CRelaunchArgs> read = ParseRelaunchArgs(c.args);
    ASSERT_TRUE(read.ok()) << read.reason();
    const CRelaunchArgs& parsed = read.value();
    EXPECT_FALSE(parsed.help || parsed.version);
    EXPECT_EQ(parsed.headless, c.headless) << c.command;
    EXPECT_EQ(parsed.command, c.command);
    Words words;
    EXPECT_TRUE(qms::SplitCommandLine(parsed.command, words));
    EXPECT_EQ(words, c.words) << c.command;
  }
}

TEST(ParseRelaunchArgs, OwnOptions) {
  EXPECT_TRUE(ParseRelaunchArgs({"--help"}).value().help);
  EXPECT_TRUE(ParseRelaunchArgs({"--headless", "--version"}).value().version);
  const qms::Result<CRelaunchArgs> bad = ParseRelaunchArgs({"--headles", "prog"});
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.reason(), "unknown option --headles");
}

TEST(CanShowWindow, NeedsADisplayOrOffscreenDrawing) {
  EXPECT_FALSE(CanShowWindow(nullptr, nullptr, nullptr));
  // "xcb" draws on a real display, so naming it does not replace one.
  EXPECT_FALSE(CanShowWindow("", "", "xcb"));
  EXPECT_TRUE(CanShowWindow(":0", nullptr, nullptr));
  EXPECT_TRUE(CanShowWindow(nullptr, "wayland-0", nullptr));
  EXPECT_TRUE(CanShowWindow(nullptr, nullptr, "offscreen"));
}

}  // namespace
