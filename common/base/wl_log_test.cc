/*
 * Runs CWlLog on real files inside a ProgramEnv and judges it by its return values, by the bytes
 * ReadAll finds and by which files exist afterwards. DatedLog works out file names separately from
 * the log's own code, so a change of the naming shows up here. The last two tests cover the file
 * lock between two logs and the mutex between threads.
 */
#include "common/base/wl_log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "common/base/time_text.h"
#include "common/testing/temp_dir.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts matches that do not overlap. The searched text must not be empty, or p would never
// advance.
int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

TEST(WlLog, WritesLinesUpToItsGrade) {
  qms::testing::ProgramEnv env;
  CWlLog log;
  log.grade = 3;
  ASSERT_EQ(log.Open("qlog"), 0);
  EXPECT_TRUE(log.Write("三级", 3));
  EXPECT_TRUE(log.Write("skipped", 4));
  log.grade = 2;
  // The grade is read at every Write, so lowering it takes effect without reopening.
  EXPECT_TRUE(log.Write("skipped too", 3));
  const std::string text = ReadAll(log.path());
  const std::string banner_re =
      R"(-{11}qlog \( \d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2} \)-{14}\r\n)";
  // regex_match must cover the whole file, so this also proves that neither skipped line was
  // written.
  EXPECT_TRUE(std::regex_match(text, std::regex(banner_re + R"(\d\d:\d\d:\d\d \[3\]=> 三级\r\n)")))
      << text;
  EXPECT_TRUE(std::regex_search(log.path(), std::regex(R"(/c/nimbuslog/qlog-\d{8}\.log$)")));
}

TEST(WlLog, GradeZeroWritesOnlyTheBannerAndReopeningAppends) {
  qms::testing::ProgramEnv env;
  CWlLog log;
  log.grade = 0;
  ASSERT_EQ(log.Open("qlog"), 0);
  log.Write("nothing", 1);
  // Works only because Open closes first: a second descriptor on the file would be refused by the
  // flock the first still holds, even within one object.
  ASSERT_EQ(log.Open("qlog"), 0);  // closes, then opens the same day's file again
  const std::string text = ReadAll(log.path());
  EXPECT_EQ(CountOf(text, "-----------qlog ("), 2);
  EXPECT_EQ(CountOf(text, "http"), 0);
  EXPECT_EQ(CountOf(text, "=>"), 0);
}

std::string DatedLog(const char* name, std::time_t when) {
  const std::tm tm = qms::LocalTime(when);
  char file[64];
  std::snprintf(file, sizeof file, "%s-%04d%02d%02d.log", name, tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  return file;
}

// Opening a log removes its own files older than the days kept (the setting, 30 by default), and
// nothing else of the folder.
TEST(WlLog, OpeningRemovesItsOwnFilesOlderThanTheDaysKept) {
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t kDay = 24 * 3600;
  const struct {
    const char* qlog_ini;  // empty: no settings file
    // KeepDays 0 is expected to give the default of 30, not to remove everything.
    int kept_days;
  } cases[] = {{"", 30}, {"/Data Log/Grade 3/KeepDays 7\r\n", 7}, {"/Data Log/KeepDays 0\r\n", 30}};
  for (const auto& c : cases) {
    qms::testing::ProgramEnv env;
    if (*c.qlog_ini != '\0') env.dir().WriteFile("prog/lib/qlog.ini", c.qlog_ini);
    const std::string folder = env.log_dir();
    // One day on either side of the limit: with 7 days kept, a file 6 days old stays and one 8
    // days old goes. The limit day itself is not tested.
    const std::string kept = DatedLog("qlog", now - (c.kept_days - 1) * kDay);
    const std::string old = DatedLog("qlog", now - (c.kept_days + 1) * kDay);
    const std::string other = DatedLog("olv", now - 400 * kDay);
    // "qlog-0000abcd.log" has the right length, prefix and ending and sorts before any real date,
    // so only the digit check saves it.
    for (const std::string& f : {kept, old, other, std::string("qlog-0000abcd.log")}) {
      env.dir().WriteFile("drives/c/nimbuslog/" + f, "x");
    }
    CWlLog log;
    ASSERT_EQ(log.Open("qlog"), 0);
    EXPECT_TRUE(std::filesystem::exists(folder + kept)) << c.qlog_ini;
    EXPECT_FALSE(std::filesystem::exists(folder + old)) << c.qlog_ini;
    EXPECT_TRUE(std::filesystem::exists(folder + other)) << c.qlog_ini;
    EXPECT_TRUE(std::filesystem::exists(folder + "qlog-0000abcd.log")) << c.qlog_ini;
  }
}

TEST(WlLog, AnInstalledSystemsLogFolderHoldsTheFilesDirectly) {
  qms::testing::ProgramEnv env;
  env.dir().MakeDir("var-log");
  setenv("NIMBUS_LOG_DIR", (env.dir().path() + "var-log").c_str(), 1);
  CWlLog log;
  const int opened = log.Open("webhall");
  // Unset before the assertion, because a failing ASSERT leaves the test at once and the variable
  // would reach the tests that follow.
  unsetenv("NIMBUS_LOG_DIR");
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(log.path(), env.dir().path() + "var-log/" + DatedLog("webhall", std::time(nullptr)));
}

TEST(WlLog, MissingFolderMeansNoFileAndNoFailure) {
  qms::testing::ProgramEnv env(/*with_log_dir=*/false);
  CWlLog log;
  log.grade = 5;
  EXPECT_EQ(log.Open("qlog"), -1);
  // A null name is refused before anything is closed or opened.
  EXPECT_EQ(log.Open(nullptr), -1);
  EXPECT_TRUE(log.Write("x", 1));
  EXPECT_TRUE(log.path().empty());
  EXPECT_FALSE(std::filesystem::exists(env.dir().path() + "drives/c/nimbuslog"));
}

TEST(WlLog, RemembersTheLastFailureEvenWithoutAFile) {
  qms::testing::ProgramEnv env(/*with_log_dir=*/false);
  CWlLog log;
  log.grade = 0;
  EXPECT_EQ(log.LastFailure(), "");
  EXPECT_EQ(log.LastFailureTime(), 0);
  const std::time_t before = std::time(nullptr);
  log.Write("数据打开失败", 1);
  EXPECT_GE(log.LastFailureTime(), before);
  EXPECT_LE(log.LastFailureTime(), std::time(nullptr));
  // Level 2 is not a failure and must leave the remembered text alone.
  log.Write("a notable event", 2);
  EXPECT_EQ(log.LastFailure(), "数据打开失败");
  log.Write("second failure", 1);
  EXPECT_EQ(log.LastFailure(), "second failure");
}

// flock belongs to the opened file, not to the process, so two logs in one process exclude each
// other just as two programs would. Closing the first frees the file for the second.
TEST(WlLog, OnlyTheFirstWriterOfAFileWrites) {
  qms::testing::ProgramEnv env;
  CWlLog first, second;
  ASSERT_EQ(first.Open("qlog"), 0);
  EXPECT_EQ(second.Open("qlog"), -1);
  first.Close();
  EXPECT_EQ(second.Open("qlog"), 0);
}

TEST(WlLog, ConcurrentLinesNeverInterleave) {
  qms::testing::ProgramEnv env;
  CWlLog log;
  // Set before the threads start, since grade is not guarded by the mutex.
  log.grade = 5;
  ASSERT_EQ(log.Open("qlog"), 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      const std::string text(200, static_cast<char>('a' + t));
      for (int i = 0; i < 500; ++i) log.Write(text, 5);
    });
  }
  for (auto& th : threads) th.join();
  const std::string text = ReadAll(log.path());
  // The back reference demands 200 equal letters between head and line end, so a line mixed from
  // two threads does not match and the count falls below 4 * 500 = 2000.
  const std::regex line(R"(\d\d:\d\d:\d\d \[5\]=> ([a-d])\1{199}\r\n)");
  std::size_t lines = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
       ++it) {
    ++lines;
  }
  EXPECT_EQ(lines, 2000u);
}

}  // namespace
