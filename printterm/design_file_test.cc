/*
 * Tests the path rules, loading and saving of the design file against real files in a temporary
 * program directory. The last test covers the font record conversion. Nothing here needs a window.
 */
#include "printterm/design_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/base/text_codec.h"
#include "common/testing/temp_dir.h"
#include "printterm/font_convert.h"

namespace {

using qms::testing::ProgramEnv;

TEST(DesignFile, PathFromTheArguments) {
  ProgramEnv env;
  const std::string prog = env.program_dir();
  struct Case {
    const char* arguments;
    std::string want;
  };
  // One row for each branch: no arguments, an absolute path with a blank in it, a backslash path
  // mapped below the program directory, and a plain relative name returned unchanged.
  const Case cases[] = {
      {"", prog + "print.txt"},
      {"/tmp/a b/aaa.print", "/tmp/a b/aaa.print"},
      {"Lib\\aaa.print", prog + "Lib/aaa.print"},
      {"aaa.print", "aaa.print"},
  };
  for (const Case& c : cases) EXPECT_EQ(DesignFilePath(c.arguments), c.want) << c.arguments;
}

TEST(DesignFile, ReadsOnlyTheFirstLineInEitherEncoding) {
  ProgramEnv env;
  CPrintContent layout;
  CPrintItem item;
  item.text = "%ClientNumber% 内科";
  layout.items.push_back(item);
  std::string xml;
  ASSERT_TRUE(layout.ToXml(xml, nullptr));
  // The first file is UTF-8 with a CRLF line end, the second GBK with a bare LF. The text after
  // the line end would break the parse if it were read too.
  for (const std::string& bytes : {xml + "\r\nsecond line", qms::Utf8ToGbk(xml) + "\n<junk"}) {
    const std::string path = env.dir().WriteFile("layout.txt", bytes);
    CPrintContent read;
    ASSERT_TRUE(LoadDesignFile(path, read));
    EXPECT_EQ(read, layout);
  }
}

TEST(DesignFile, MissingOrBadFilesGiveAnEmptyDesign) {
  ProgramEnv env;
  // An empty file opens normally but yields an empty line, so it fails in the parser and not at
  // the open.
  for (const char* bytes : {"", "not xml at all", "<PrintContent><tag>unclosed"}) {
    const std::string path = env.dir().WriteFile("bad.txt", bytes);
    CPrintContent read;
    EXPECT_FALSE(LoadDesignFile(path, read)) << bytes;
    EXPECT_TRUE(read.items.empty());
  }
  CPrintContent read;
  EXPECT_FALSE(LoadDesignFile(env.dir().path() + "missing.txt", read));
}

TEST(DesignFile, SaveWritesGbkOnOneLineAndDeleteRemovesIt) {
  ProgramEnv env;
  CPrintContent layout;
  CPrintItem item;
  item.text = "外科";
  layout.items.push_back(item);
  const std::string path = env.dir().path() + "out.txt";
  const qms::Outcome saved = SaveDesignFile(path, layout);
  ASSERT_TRUE(saved.ok()) << saved.reason();
  const std::string bytes = env.dir().ReadFile("out.txt");
  // The search uses the GBK bytes, so a file left in UTF-8 would fail here.
  EXPECT_NE(bytes.find(qms::Utf8ToGbk("外科")), std::string::npos);
  EXPECT_EQ(bytes.find('\n'), std::string::npos);
  DeleteDesignFile(path);
  EXPECT_FALSE(std::filesystem::exists(path));
  DeleteDesignFile(path);  // already gone: fine

  // The directory "none" does not exist, so the open fails; the reason must name the path.
  const qms::Outcome refused = SaveDesignFile(env.dir().path() + "none/out.txt", layout);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.reason().find("none/out.txt"), std::string::npos) << refused.reason();
}

TEST(FontConvert, KeepsHeightWeightStylesAndFace) {
  // Both heights are negative and both widths 0 because the way back always produces that form; a
  // height of 16 would return as -16. The fields 134,3,2,1,2 survive through the base record.
  const char* texts[] = {"-16,0,0,0,700,0,0,0,134,3,2,1,2,宋体",
                         "-32,0,0,0,400,1,1,1,134,3,2,1,2,黑体"};
  for (const char* text : texts) {
    CFontRecord record;
    ASSERT_TRUE(ParseFontText(text, record));
    EXPECT_EQ(FormatFontText(RecordFromFont(FontFromRecord(record), record)), text);
  }
}

}  // namespace
