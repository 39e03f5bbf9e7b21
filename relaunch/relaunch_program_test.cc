// Runs the real relaunch program. Each case waits the program's ten seconds, so the cases of one
// test run side by side.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "common/base/process_launch.h"
#include "common/testing/child_process.h"
#include "common/testing/recorded_run.h"
#include "common/testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qms::testing::ChildProcess;

// Programs that relaunch starts outlive it; as their subreaper this test sees and reaps them.
void AdoptOrphans() {
  // Linux only: a process whose parent has ended is handed to this one, so waitpid here can
  // collect it. The setting lasts as long as the test process, and setting it again does no harm.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

TEST(RelaunchProgram, RunsTheCommandTenSecondsLaterAndEnds) {
  AdoptOrphans();
  qms::testing::TempDir tmp;
  // Both the directory and the file name hold a blank, so the command runs only if the quoting
  // survives the joining and splitting.
  const std::string program = tmp.path() + "nimbus queue/record args";
  std::filesystem::create_directories(tmp.path() + "nimbus queue");
  std::filesystem::copy_file(QMS_RECORD_ARGS, program);
  const std::string quoted = qms::QuoteCommandWord(program);

  const std::vector<std::string> no_display = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
  } cases[] = {
      {"as the server starts it", {"--headless", quoted, "/RT", "NoLoadData"}, {}},
      {"whole command in one argument", {"--headless", quoted + " /RT NoLoadData"}, {}},
      {"with its window, drawn off screen",
       {quoted, "/RT", "NoLoadData"},
       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen"}},
  };

  // Taken before the first launch, so for each case the measured delay includes the full wait of
  // its relaunch.
  const Clock::time_point start = Clock::now();
  std::vector<std::unique_ptr<ChildProcess>> relaunches;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    ChildProcess::Options options;
    options.env = cases[i].env;
    // Each case records into its own file, run0 to run2, because all three run at the same time.
    options.env.push_back(std::string(qms::testing::kRecordArgsEnv) + "=" + tmp.path() + "run" +
                          std::to_string(i));
    std::vector<std::string> argv = {QMS_RELAUNCH};
    argv.insert(argv.end(), cases[i].args.begin(), cases[i].args.end());
    relaunches.push_back(std::make_unique<ChildProcess>(argv, options));
  }

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Wait gives an optional status, so a relaunch still running after 30 seconds compares unequal
    // to 0 and fails here.
    EXPECT_EQ(relaunches[i]->Wait(30s), 0);
    const Clock::time_point ended = Clock::now();
    const auto run = qms::testing::WaitForRecordedRun(tmp.path() + "run" + std::to_string(i), 10s);
    // Must stop the test on failure, since the lines below read through `run`.
    ASSERT_TRUE(run);
    EXPECT_EQ(run->args, (std::vector<std::string>{program, "/RT", "NoLoadData"}));
    // One second less than the program's ten, as a margin for the clocks and the recording.
    EXPECT_GE(Seconds(run->started - start), 9.0);
    // `ended` is read after this case's wait returns, so for a relaunch that ended earlier it is
    // later than the true end. The limit therefore has to leave room.
    EXPECT_LT(Seconds(ended - run->started), 10.0) << "relaunch went on after starting the command";
  }
  // Exactly one program per case was started, and each has ended.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The relaunch processes were already collected by Wait above, so what is left to reap are the
    // three recorded programs.
    EXPECT_TRUE(qms::testing::WaitAnyChild(10s));
  }
  // -1 with ECHILD means there are no children at all; a program still running would give 0
  // instead.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// With no arguments the command text is empty, yet the full wait still takes place and the exit
// code is 0. The ECHILD check relies on earlier tests having reaped their own children.
TEST(RelaunchProgram, WithoutACommandItEndsAfterTenSecondsHavingStartedNothing) {
  AdoptOrphans();
  const Clock::time_point start = Clock::now();
  ChildProcess::Options options;
  options.env = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};  // no display: no window
  ChildProcess relaunch({QMS_RELAUNCH}, options);
  EXPECT_EQ(relaunch.Wait(30s), 0);
  EXPECT_GE(Seconds(Clock::now() - start), 9.0);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// These cases run one after another because each returns from main before the ten-second wait
// begins. They can share the two output files, as each process has ended before they are read.
TEST(RelaunchProgram, HelpVersionAndBadOptions) {
  qms::testing::TempDir tmp;
  const struct {
    std::vector<std::string> args;
    int code;
    const char* out_has;
    const char* err_has;
  } cases[] = {
      {{"--help"}, 0, "Usage: relaunch [--headless] [--] COMMAND...", ""},
      {{"--version"}, 0, "relaunch " QMS_VERSION, ""},
      {{"--bogus", "x"}, 2, "", "relaunch: unknown option --bogus"},
  };
  for (const auto& c : cases) {
    ChildProcess::Options options;
    options.stdout_file = tmp.path() + "out";
    options.stderr_file = tmp.path() + "err";
    std::vector<std::string> argv = {QMS_RELAUNCH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess relaunch(argv, options);
    EXPECT_EQ(relaunch.Wait(10s), c.code) << c.args[0];
    // Searching for "" succeeds at position 0, so an empty expectation places no demand on that
    // stream.
    EXPECT_NE(tmp.ReadFile("out").find(c.out_has), std::string::npos) << c.args[0];
    EXPECT_NE(tmp.ReadFile("err").find(c.err_has), std::string::npos) << c.args[0];
  }
}

}  // namespace
