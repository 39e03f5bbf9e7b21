#include "common/base/text_codec.h"

#include <gtest/gtest.h>

namespace {

TEST(TextCodec, RoundTripsChineseAndAscii) {
  const std::string utf8 = "请A012号到3号窗口";
  const std::string gbk = qms::Utf8ToGbk(utf8);
  EXPECT_EQ(gbk,
            "\xC7\xEB"
            "A012\xBA\xC5\xB5\xBD"
            "3\xBA\xC5\xB4\xB0\xBF\xDA");
  EXPECT_EQ(qms::GbkToUtf8(gbk), utf8);
  EXPECT_EQ(qms::GbkLength(utf8), 17u);
  EXPECT_EQ(qms::Utf8ToGbk("plain"), "plain");
}

TEST(TextCodec, BadBytesAndUnencodableCharacters) {
  // A lead byte without its trail, a stray 0x80 and 0xFF: each bad byte becomes U+FFFD.
  EXPECT_EQ(qms::GbkToUtf8("a\xC7"), "a\xEF\xBF\xBD");
  EXPECT_EQ(qms::GbkToUtf8("\xFF"
                           "b"),
            "\xEF\xBF\xBD"
            "b");
  // Characters outside GBK and bytes that are not UTF-8 leave as "?".
  EXPECT_EQ(qms::Utf8ToGbk("x\xF0\x9F\x98\x80y"), "x?y");  // emoji
  EXPECT_EQ(qms::Utf8ToGbk("x\xC3(y"), "x?(y");            // broken UTF-8
  EXPECT_EQ(qms::Utf8ToGbk("\xE4\xB8"), "?");              // truncated at the end
  EXPECT_EQ(qms::GbkLength("\xF0\x9F\x98\x80"), 1u);
}

TEST(TextCodec, BinaryInputNeverFails) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  const std::string utf8 = qms::GbkToUtf8(all + all);
  EXPECT_TRUE(qms::IsValidUtf8(utf8));
  EXPECT_FALSE(qms::Utf8ToGbk(all).empty());
}

TEST(TextCodec, FileTextIsUtf8WhenValidElseGbk) {
  EXPECT_EQ(qms::DecodeFileText("黑体"), "黑体");
  EXPECT_EQ(qms::DecodeFileText("\xBA\xDA\xCC\xE5"), "黑体");
  EXPECT_FALSE(qms::IsValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(qms::IsValidUtf8("\xED\xA0\x80"));  // surrogate
}

TEST(TextCodec, TruncateKeepsWholeCharacters) {
  EXPECT_EQ(qms::TruncateToGbkBytes("a宋体", 2), "a");
  EXPECT_EQ(qms::TruncateToGbkBytes("a宋体", 3), "a宋");
  EXPECT_EQ(qms::TruncateToGbkBytes("abc", 10), "abc");
}

}  // namespace
