// A step that throws is logged with its own line and the exception's, and fails the command.
#include "qserver/core/guarded_step.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "common/base/wl_log.h"
#include "common/testing/temp_dir.h"

namespace {

// Keeps the failure reasons in a list, so that a missing or repeated FailCommand call shows in the
// comparison.
class FailedCommands : public CommandScope {
 public:
  // Copies the text, because the view points into an exception that is gone once GuardedStep
  // returns.
  void FailCommand(std::string_view why) override { failures.emplace_back(why); }
  void AfterCommit(std::function<void()> action) override { action(); }
  std::vector<std::string> failures;
};

TEST(GuardedStep, AThrowingStepIsLoggedAndFailsTheCommand) {
  qms::testing::ProgramEnv env;
  CWlLog log;
  ASSERT_EQ(log.Open("qlog"), 0);
  struct Case {
    const char* what;
    bool throws;
  };
  const Case cases[] = {{"completes", false}, {"throws", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FailedCommands command;
    bool after_throw = false;
    const bool ran = GuardedStep(&log, command, std::string("步骤 ") + c.what, [&] {
      if (c.throws) throw std::runtime_error("磁盘已满");
      // Reached only when nothing was thrown: it shows that the throw cut the step short.
      after_throw = true;
    });
    EXPECT_EQ(ran, !c.throws);
    EXPECT_EQ(after_throw, !c.throws);
    EXPECT_EQ(command.failures,
              c.throws ? std::vector<std::string>{"磁盘已满"} : std::vector<std::string>{});
  }
  std::ifstream in(log.path(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("[1]=> 步骤 throws"), std::string::npos) << text;
  // Three spaces follow the arrow: the log's own one, as in the line above, and the two
  // FailGuardedStep puts before the text.
  EXPECT_NE(text.find("[1]=>   磁盘已满"), std::string::npos) << text;
  // Both cases share this log, so a line from the completed step would show here.
  EXPECT_EQ(text.find("步骤 completes"), std::string::npos) << text;
}

}  // namespace
