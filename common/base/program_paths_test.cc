/*
 * Checks path mapping against a temporary program directory and drive root, and the fallback to
 * the real executable's directory.
 */
#include "common/base/program_paths.h"

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

namespace {

TEST(ProgramPaths, RelativePathsMatchExistingFoldersWithoutRegardToCase) {
  qms::testing::ProgramEnv env;
  const std::string prog = env.program_dir();
  EXPECT_EQ(GetProgramDir(), prog);
  env.dir().MakeDir("prog/Lib");
  EXPECT_EQ(qms::MapPath("lib\\qlog.ini"), prog + "Lib/qlog.ini");
  EXPECT_EQ(qms::MapPath("Lib\\db.ini"), prog + "Lib/db.ini");
  // The existing folder lends its spelling "Lib", while the new file keeps the spelling asked for.
  EXPECT_EQ(qms::MapPath("LIB/new.ini"), prog + "Lib/new.ini");
  // BkBmp was not created, so both components stay as written.
  EXPECT_EQ(qms::MapPath("BkBmp\\qserver.bmp"), prog + "BkBmp/qserver.bmp");
  EXPECT_EQ(qms::MapPath("/abs/path"), "/abs/path");
}

TEST(ProgramPaths, DriveLettersLieBelowTheDriveRoot) {
  qms::testing::ProgramEnv env;
  const std::string root = env.dir().path() + "drives/";
  EXPECT_EQ(qms::DriveRoot(), root);
  EXPECT_EQ(qms::MapPath("c:\\nimbuslog\\"), root + "c/nimbuslog/");
  // Only the drive letter is lower-cased; the file name keeps its capitals.
  EXPECT_EQ(qms::MapPath("C:\\PrintConfig.ini"), root + "c/PrintConfig.ini");
  EXPECT_EQ(qms::MapPath("D:\\log\\"), root + "d/log/");
}

TEST(ProgramPaths, WithoutOverrideTheExecutableDirectoryIsUsed) {
  // With the override gone, the directory comes from /proc/self/exe.
  unsetenv("NIMBUS_PROGRAM_DIR");
  const std::string dir = GetProgramDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(dir.front(), '/');
}

TEST(ProgramPaths, ReplaceAll) {
  EXPECT_EQ(qms::ReplaceAll("%CurPath%a.db;%CurPath%", "%CurPath%", "/p/"), "/p/a.db;/p/");
  // Each of the three letters is replaced once, giving six; the inserted ones are not searched
  // again.
  EXPECT_EQ(qms::ReplaceAll("aaa", "a", "aa"), "aaaaaa");
}

}  // namespace
