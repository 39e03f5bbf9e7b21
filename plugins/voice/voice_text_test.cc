/*
 * Checks decoding and GBK lengths against fixed values and against the project's own converters in
 * text_codec.h, so the two implementations cannot drift apart unnoticed.
 */
#include "plugins/voice/voice_text.h"

#include <gtest/gtest.h>

#include "common/base/text_codec.h"

namespace {

TEST(VoiceText, DecodesUtf8AndGbk) {
  EXPECT_EQ(qms::voice::DecodeFileText("请A012号"), "请A012号");
  EXPECT_EQ(qms::voice::DecodeFileText(qms::Utf8ToGbk("请A012号到窗口")), "请A012号到窗口");
  // A byte that is not GBK becomes U+FFFD; the rest survives.
  EXPECT_EQ(qms::voice::DecodeFileText(qms::Utf8ToGbk("请") + "\xFF" + qms::Utf8ToGbk("号")),
            "请\xEF\xBF\xBD号");
  EXPECT_EQ(qms::voice::DecodeFileText(""), "");
}

TEST(VoiceText, GbkLength) {
  // "a😀b" gives 3: one byte for each letter and one for the character GBK lacks. "请A012号" gives 2
  // + 4 + 2 = 8.
  const std::pair<const char*, size_t> cases[] = {
      {"", 0}, {"A", 1}, {"号", 2}, {"请A012号", 8}, {"到三号窗口", 10}, {"😀", 1}, {"a😀b", 3}};
  for (const auto& [text, bytes] : cases) {
    EXPECT_EQ(qms::voice::GbkLength(text), bytes) << text;
    EXPECT_EQ(qms::voice::GbkLength(text), qms::GbkLength(text)) << text;
  }
}

}  // namespace
