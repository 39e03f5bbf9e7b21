// The daily restart starts the relaunch beside the running program, whatever the program
// directory is, and says why when there is none.
#include "common/base/daily_restart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "common/base/process_launch.h"
#include "common/testing/child_process.h"
#include "common/testing/recorded_run.h"
#include "common/testing/temp_dir.h"

namespace {

TEST(DailyRestart, RelaunchIsTheOneBesideTheProgram) {
  qms::testing::TempDir tmp;
  // The program lives in one folder, its program directory (settings, database) in another that
  // holds a relaunch of its own, which must not be the one started.
  const std::string bin = tmp.path() + "my programs/";
  const std::string settings = tmp.path() + "hall/";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(settings);
  std::filesystem::copy_file(QMS_RECORD_ARGS, settings + "relaunch");
  setenv("NIMBUS_PROGRAM_DIR", settings.c_str(), 1);
  const std::string record = tmp.path() + "run";
  setenv(qms::testing::kRecordArgsEnv, record.c_str(), 1);

  struct Case {
    const char* name;
    bool beside;  // a relaunch lies beside the program
    bool headless;
    std::string failure;  // empty: started
  } const cases[] = {
      {"headless", true, true, ""},
      {"with a window", true, false, ""},
      {"none beside the program", false, true,
       "无法启动 " + bin + "relaunch：No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(bin + "relaunch");
    std::filesystem::remove(record);
    if (c.beside) std::filesystem::copy_file(QMS_RECORD_ARGS, bin + "relaunch");
    const qms::Outcome started = qms::StartRelaunch(bin + "qserver", c.headless);
    EXPECT_EQ(started.reason(), c.failure);
    if (!c.beside) continue;
    const auto run = qms::testing::WaitForRecordedRun(record, std::chrono::seconds(20));
    ASSERT_TRUE(run);
    const std::string command = qms::QuoteCommandWord(bin + "qserver") + " /RT NoLoadData" +
                                (c.headless ? " --headless" : "");
    EXPECT_EQ(run->args, (std::vector<std::string>{bin + "relaunch", command}));
    EXPECT_TRUE(qms::testing::WaitAnyChild(std::chrono::seconds(20)).has_value());
  }
  unsetenv(qms::testing::kRecordArgsEnv);
  unsetenv("NIMBUS_PROGRAM_DIR");
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // nothing left running or unreaped
}

}  // namespace
