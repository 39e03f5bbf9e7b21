/*
 * Checks the splitting of text into words and the three results of reading a file: missing, found
 * and unreadable. The first test needs no disk; the second works in a temporary program directory.
 */
#include "common/base/conf_file.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "common/testing/temp_dir.h"

namespace {

using Words = std::vector<std::string>;

TEST(ConfFile, SplitsLinesIntoWordsWithoutCommentsOrBlankLines) {
  const std::vector<ConfLine> lines = ParseConfText(
      "# who may connect\n"
      "\n"
      "port_eye   samehost\r\n"
      "\tport_eye 192.168.10.0/24   # the staff network\n"
      "   # only a comment\n"
      "staff_network 10.1.0.0/16 10.2.0.0/16\n"
      "last_line_without_end");
  ASSERT_EQ(lines.size(), 4u);
  // The comment and the blank line before it were counted, though neither gave an entry.
  EXPECT_EQ(lines[0].number, 3);
  EXPECT_EQ(lines[0].words, (Words{"port_eye", "samehost"}));
  EXPECT_EQ(lines[1].number, 4);
  EXPECT_EQ(lines[1].words, (Words{"port_eye", "192.168.10.0/24"}));
  EXPECT_EQ(lines[2].number, 6);
  EXPECT_EQ(lines[2].words, (Words{"staff_network", "10.1.0.0/16", "10.2.0.0/16"}));
  EXPECT_EQ(lines[3].number, 7);
  EXPECT_EQ(lines[3].words, (Words{"last_line_without_end"}));
  EXPECT_TRUE(ParseConfText("").empty());
  // Lines that hold nothing leave no entry with empty words behind.
  EXPECT_TRUE(ParseConfText("\n\n#\n").empty());
}

TEST(ConfFile, TellsAMissingFileFromAnUnreadableOne) {
  qms::testing::ProgramEnv env;
  const qms::testing::TempDir& dir = env.dir();
  const qms::Result<ConfFile> missing = ReadConfFile("Lib\\hall.conf");
  ASSERT_TRUE(missing.ok()) << missing.reason();
  EXPECT_FALSE(missing.value().found);

  dir.WriteFile("prog/Lib/hall.conf", "port_eye samehost\n");
  // Written as prog/Lib/hall.conf and asked for in other letter case: the file must still be
  // found.
  const qms::Result<ConfFile> found = ReadConfFile("lib\\HALL.conf");
  ASSERT_TRUE(found.ok()) << found.reason();
  EXPECT_TRUE(found.value().found);
  ASSERT_EQ(found.value().lines.size(), 1u);
  EXPECT_EQ(found.value().lines[0].words, (Words{"port_eye", "samehost"}));

  std::filesystem::create_directories(env.program_dir() + "Lib/folder.conf");
  // Something of that name exists, so this is a failure and not a success with `found` false.
  EXPECT_FALSE(ReadConfFile("Lib\\folder.conf").ok());
}

}  // namespace
