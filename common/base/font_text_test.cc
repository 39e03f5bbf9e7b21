/*
 * Checks font text in both directions: a full description survives a round trip, a wrong field
 * count changes nothing, and an overlong face name is shortened by its GBK size.
 */
#include "common/base/font_text.h"

#include <gtest/gtest.h>

#include "common/base/text_codec.h"

namespace {

TEST(FontText, ParsesFourteenFieldsAndFormatsBack) {
  CFontRecord f;
  ASSERT_TRUE(ParseFontText("-14,0,0,0,700,0,0,0,134,3,2,1,2,黑体", f));
  EXPECT_EQ(f.height, -14);
  EXPECT_EQ(f.weight, 700);
  EXPECT_EQ(f.char_set, 134);
  EXPECT_EQ(f.pitch_and_family, 2);
  EXPECT_EQ(f.face_name, "黑体");
  EXPECT_EQ(FormatFontText(f), "-14,0,0,0,700,0,0,0,134,3,2,1,2,黑体");

  CFontRecord again;
  ASSERT_TRUE(ParseFontText(FormatFontText(f), again));
  EXPECT_EQ(again, f);
}

TEST(FontText, WrongFieldCountLeavesFontUntouched) {
  CFontRecord f;
  // Non-default values, so that a parser resetting the record before refusing would be noticed.
  f.face_name = "keep";
  f.height = 5;
  const CFontRecord before = f;
  // The last three give 0, 0 and 1 fields, as empty pieces are not counted.
  for (const char* text : {"-14,0,0,0,700,0,0,0,134,3,2,1,宋体",      // 13
                           "-14,0,0,0,700,0,0,0,134,3,2,1,2,2,宋体",  // 15
                           "", ",,,,", "garbage"}) {
    EXPECT_FALSE(ParseFontText(text, f)) << text;
    EXPECT_EQ(f, before);
  }
}

TEST(FontText, LongFaceNameIsCutAtCharacterBoundary) {
  // 20 Chinese characters are 40 GBK bytes: 15 of them (30 bytes) fit, the 16th would not.
  std::string face;
  for (int i = 0; i < 20; ++i) face += "宋";
  CFontRecord f;
  // The "a" takes one byte, so 1 + 15 * 2 fills the 31 bytes exactly.
  ASSERT_TRUE(ParseFontText("1,2,3,4,5,6,7,8,9,10,11,12,13,a" + face, f));
  EXPECT_EQ(qms::GbkLength(f.face_name), 31u);
  EXPECT_EQ(f.face_name.substr(0, 1), "a");
  EXPECT_TRUE(qms::IsValidUtf8(f.face_name));
}

}  // namespace
