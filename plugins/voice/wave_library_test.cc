/*
 * Tests the key table, the line splitter and CWaveLibrary against real files in a temporary
 * directory. The fixture's environment maps "c:\sound" to drives/c/sound below that directory, so
 * the tests write through the host path and load through the Windows path. Tones from WriteTone
 * stand as recordings, which gives known frame counts.
 */
#include "plugins/voice/wave_library.h"

#include <gtest/gtest.h>

#include "common/base/text_codec.h"
#include "common/testing/temp_dir.h"
#include "plugins/voice/voice_test_sounds.h"

namespace {

// UTF-16LE with the FF FE mark, for texts of ASCII and BMP characters.
std::string Utf16Le(const std::string& utf8) {
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = utf8[i];
    uint32_t cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if (c < 0xE0) {
      // Two bytes carry 5 + 6 bits, three bytes 4 + 6 + 6. Four-byte characters would be decoded
      // wrongly here, so the texts must stay within the BMP.
      cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
      i += 2;
    } else {
      cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
      i += 3;
    }
    // Low byte first, as the FF FE mark announces.
    out += char(cp & 0xFF);
    out += char(cp >> 8);
  }
  return out;
}

TEST(FragmentKey, PlaceholderRecordingsHaveFixedKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {"%[s]ClientId_C%", "[sing ID]"},
      {"%[c]ClientId_C%", "[comb ID]"},
      {"%[c]ClientId_E%", "[ID]English"},
      {"%[s]ClientId_N%", "[ID]MenGuYu"},
      {"%[c]AimWnd_N%", "[AimWnd]MengGuYu"},
      {"%[s]AimWnd_C%", "[single AimWnd]"},
      {"%ClientName%", "[Name]"},
      {"%ParentQueue%", "[Queue]"},
      {"请", "请"},
      {"%Other%", "%Other%"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(FragmentKey(text), key) << text;
}

TEST(ReadLibraryLines, EncodingsAndLineEnds) {
  // One text with all three line ends: CR LF, a lone CR and a lone LF. The same three lines must
  // come out of UTF-8, GBK and UTF-16.
  const std::string text = "/Data Wave/String 请\r\n/Data Wave/String 号\r/Data Wave/String A\n";
  const std::vector<std::string> want = {"/Data Wave/String 请", "/Data Wave/String 号",
                                         "/Data Wave/String A"};
  EXPECT_EQ(ReadLibraryLines(text), want);
  EXPECT_EQ(ReadLibraryLines(qms::Utf8ToGbk(text)), want);
  EXPECT_EQ(ReadLibraryLines(Utf16Le(text)), want);
  // No line end at all: the last line must still be returned.
  EXPECT_EQ(ReadLibraryLines(Utf16Le("/Data Wave/String 窗口")),
            std::vector<std::string>{"/Data Wave/String 窗口"});
}

class WaveLibrary : public ::testing::Test {
 protected:
  qms::testing::ProgramEnv env_;
  std::string Sound(const std::string& name, int ms) {
    // The directory has to exist before WriteTone opens the file, since libsndfile does not create
    // directories.
    env_.dir().MakeDir("drives/c/sound");
    qms::voice::testing::WriteTone(env_.dir().path() + "drives/c/sound/" + name, ms);
    return "c:\\sound\\" + name;
  }
};

TEST_F(WaveLibrary, LoadsUtf16FileAndFindsByKey) {
  // Covers a setting, a digit text, two fragments with one key, a path without a file, a fragment
  // without a path and an unknown /Data type.
  const std::string lines =
      "/Data Setting/MachineTimeSpace 7000\r\n"
      "/Data Wave/Path " +
      Sound("one.wav", 100) + "/Time 500/String 1\r\n" + "/Data Wave/Path " +
      Sound("qing.wav", 100) + "/String 请\r\n" + "/Data Wave/Path " + Sound("qing2.wav", 50) +
      "/String 请\r\n" +
      "/Data Wave/Path c:\\sound\\a.wav/String a\r\n"
      "/Data Wave/String %ClientName%\r\n"
      "/Data Other/String x\r\n";
  env_.dir().WriteFile("drives/c/sound/sound.ini", Utf16Le(lines));
  CWaveLibrary lib;
  ASSERT_TRUE(lib.Load("c:\\sound\\sound.ini"));
  // Five wave lines count, including the duplicate and the one without a path; the Setting and
  // Other lines make no fragment.
  ASSERT_EQ(lib.size(), 5u);
  EXPECT_EQ(lib.machine_time_space(), 7000);

  // Texts that begin with a digit are loaded at once, the others when first used.
  EXPECT_EQ(lib.at(0).time, 500);
  EXPECT_TRUE(lib.at(0).loaded());
  EXPECT_EQ(lib.at(1).time, -1);
  EXPECT_FALSE(lib.at(1).loaded());

  // The first of two fragments with one key wins; case is ignored.
  CWaveFragment* qing = lib.FindFragment("请");
  ASSERT_NE(qing, nullptr);
  EXPECT_EQ(qing->path, "c:\\sound\\qing.wav");
  ASSERT_TRUE(lib.LoadSound(*qing));
  // 100 ms at WriteTone's default 22050 Hz is 2205 frames; the 50 ms duplicate would give about
  // half.
  EXPECT_EQ(qing->pcm.frames(), 2205);
  EXPECT_EQ(lib.FindFragment("A"), lib.FindFragment("a"));
  EXPECT_NE(lib.FindFragment("[name]"), nullptr);
  // The raw placeholder is not a key; its recording is filed under "[Name]".
  EXPECT_EQ(lib.FindFragment("%ClientName%"), nullptr);
  EXPECT_EQ(lib.FindFragment("x"), nullptr);

  // No file or no path: no sound.
  EXPECT_FALSE(lib.LoadSound(*lib.FindFragment("a")));
  EXPECT_FALSE(lib.LoadSound(*lib.FindFragment("[Name]")));
  EXPECT_FALSE(lib.FindFragment("[Name]")->loaded());
}

TEST_F(WaveLibrary, GbkFileAndMissingFile) {
  env_.dir().WriteFile("drives/c/sound/sound.ini",
                       qms::Utf8ToGbk("/Data Wave/Path c:\\sound\\x.wav/String 号\n"));
  CWaveLibrary lib;
  ASSERT_TRUE(lib.Load("c:\\sound\\sound.ini"));
  EXPECT_NE(lib.FindFragment("号"), nullptr);
  // No Setting line in this file, so the default remains.
  EXPECT_EQ(lib.machine_time_space(), 10000);

  // The same object is used again to show that a failed load also removes the fragments of the
  // earlier one.
  EXPECT_FALSE(lib.Load("c:\\sound\\none.ini"));
  EXPECT_EQ(lib.size(), 0u);
  EXPECT_EQ(lib.FindFragment("号"), nullptr);
}

}  // namespace
