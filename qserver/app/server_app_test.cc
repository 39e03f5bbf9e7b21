// The server's daily restart, on an injected clock: relaunch is looked for beside the running
// program, not in the program directory that NIMBUS_PROGRAM_DIR names.
#include "qserver/app/server_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/base/program_paths.h"
#include "common/testing/temp_dir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ServerDailyRestart, WithoutRelaunchBesideTheServerItServesOnAndSaysWhyOnce) {
  qms::testing::ProgramEnv env;
  // A relaunch in the program directory would start (it ends at once): it must not be the one.
  std::filesystem::copy_file("/bin/true", env.program_dir() + "relaunch");
  const std::string exe = qms::RunningProgramPath();
  const std::string beside = exe.substr(0, exe.rfind('/') + 1) + "relaunch";
  ASSERT_FALSE(std::filesystem::exists(beside)) << beside;

  CServerApp server;
  ASSERT_TRUE(server.Init());
  const std::time_t start = server.start_time();
  EXPECT_FALSE(server.DailyRestartDue(true, start));  // the same day: nothing to do
  const std::string said =
      "每日重启未能进行，服务器继续运行：无法启动 " + beside + "：No such file or directory";
  EXPECT_EQ(ReadAll(server.log().path()).find(said), std::string::npos);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(server.DailyRestartDue(true, start + 86400));
  EXPECT_FALSE(server.DailyRestartDue(true, start + 86460));  // the next tick tries again
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(err, "qserver: " + said), 1u) << err;
  EXPECT_EQ(Occurrences(ReadAll(server.log().path()), said), 1u);
}

}  // namespace
