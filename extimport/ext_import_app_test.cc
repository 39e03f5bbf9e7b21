// The import service's daily restart, on an injected clock: relaunch is looked for beside the
// running program, not in the program directory that NIMBUS_PROGRAM_DIR names; without it the
// service goes on and says why once.
#include "extimport/ext_import_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/base/program_paths.h"
#include "common/testing/temp_dir.h"

namespace {

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ExtImportDailyRestart, WithoutRelaunchBesideTheProgramItGoesOnAndSaysWhyOnce) {
  qms::testing::ProgramEnv env;
  // A relaunch in the program directory would start (it ends at once): it must not be the one.
  std::filesystem::copy_file("/bin/true", env.program_dir() + "relaunch");
  const std::string exe = qms::RunningProgramPath();
  const std::string beside = exe.substr(0, exe.rfind('/') + 1) + "relaunch";
  ASSERT_FALSE(std::filesystem::exists(beside)) << beside;

  qms::extimport::CExtImportApp app;
  std::string missing;
  app.Init(&missing);
  const std::time_t start = app.start_time();
  EXPECT_FALSE(app.DailyRestartDue(true, start));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(app.DailyRestartDue(true, start + 86400));
  EXPECT_FALSE(app.DailyRestartDue(true, start + 86460));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string said =
      "每日重启未能进行，继续运行：无法启动 " + beside + "：No such file or directory";
  EXPECT_EQ(Occurrences(err, "extimport: " + said), 1u) << err;
  std::ifstream in(app.log().path(), std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Occurrences(log, said), 1u) << log;
}

}  // namespace
