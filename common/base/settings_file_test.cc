#include "common/base/settings_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/base/param_string.h"
#include "common/testing/temp_dir.h"

namespace {

TEST(SettingsFile, LogGrade) {
  struct Case {
    const char* content;  // nullptr: no file
    int grade;
  } const cases[] = {
      {nullptr, 3},
      {"", 3},
      {"/Data Other/Grade 5\r\n", 3},
      {"/Data Log/Grade 9\r\n", 2},
      {"/Data Log/Grade -1\r\n", 2},
      {"/Data Log\r\n", 2},
      {"/Data Log/Grade 1\r\n/Data Log/Grade 4\r\n", 4},
      {"/Data Log/Grade 0", 0},
      {"/Data Log/Grade 5\n", 5},
  };
  for (const Case& c : cases) {
    // A new environment for each case keeps a file written by one case from being seen by the
    // next; the case without a file depends on it.
    qms::testing::ProgramEnv env;
    if (c.content != nullptr) env.dir().WriteFile("prog/lib/qlog.ini", c.content);
    EXPECT_EQ(ReadLogGrade(), c.grade) << (c.content ? c.content : "(no file)");
  }
}

TEST(SettingsFile, DataSourceReplacesCurPathAndReadsServerFlag) {
  qms::testing::ProgramEnv env;
  // Asked before db.ini exists: a missing file gives an empty connection text, not an error.
  EXPECT_EQ(ReadDataSource().connection, "");
  env.dir().WriteFile("prog/Lib/db.ini",
                      "/Data Other/String x\r\n"
                      "/Data Datasource/String Provider=SQLite;Data Source=%CurPath%q.db\r\n");
  CDataSource ds = ReadDataSource();
  EXPECT_EQ(ds.connection, "Provider=SQLite;Data Source=" + env.program_dir() + "q.db");
  EXPECT_FALSE(ds.is_server);

  // The same file is replaced. A doubled slash within a value stands for one slash, because a
  // single one starts the next parameter, so "a//b" reads as "a/b" and /DbType is still found.
  env.dir().WriteFile("prog/Lib/db.ini", "/Data Datasource/String host=a//b/DbType SQL\r\n");
  ds = ReadDataSource();
  EXPECT_EQ(ds.connection, "host=a/b");
  EXPECT_TRUE(ds.is_server);
}

TEST(SettingsFile, GbkFilesAreReadAndWrittenAsGbk) {
  qms::testing::ProgramEnv env;
  // These bytes are not valid UTF-8, which is what sends the reader down the GBK path.
  env.dir().WriteFile("prog/Lib/x.ini", "/Data Name/Text \xBA\xDA\xCC\xE5\r\n");
  std::string text;
  ReadParamFile("Lib\\x.ini", [&](const std::string& type, const std::string& line) {
    if (type == "Name") text = GetParamText(line, "/Text");
  });
  EXPECT_EQ(text, "黑体");
  ASSERT_TRUE(WriteParamFile("lib\\y.ini", "/Data Name/Text 黑体\r\n"));
  // Compared as raw bytes, so the encoding itself is checked. The name was given as "lib" but the
  // file is found in the existing "Lib".
  EXPECT_EQ(env.dir().ReadFile("prog/Lib/y.ini"), "/Data Name/Text \xBA\xDA\xCC\xE5\r\n");
}

TEST(SettingsFile, AFolderInPlaceOfTheFileReadsAsNoFile) {
  qms::testing::ProgramEnv env;
  std::filesystem::create_directories(env.program_dir() + "Lib/db.ini");
  bool called = false;
  EXPECT_FALSE(
      ReadParamFile("Lib\\db.ini", [&](const std::string&, const std::string&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(ReadDataSource().connection, "");
}

}  // namespace
