/*
 * Checks reading, writing and placeholder handling of media content against one sample with both
 * kinds of slice. A null log is passed throughout, so the tests need no log object.
 */
#include "common/msg/media_content.h"

#include <gtest/gtest.h>

namespace {

// ToText is compared with this text character by character, so the attribute order and the lack of
// white space between elements matter. The show slice has a placeholder in its address as well,
// which the replacement test relies on.
const char* const kSample =
    "<media_msg media_id=\"3\">"
    "<sound_slice address=\"1\" state=\"1\"><tag compose=\"0\" lang=\"0\">请%ClientNumber%号</tag>"
    "<tag compose=\"2\" lang=\"1\">到%CounterName%</tag><tag compose=\"0\" lang=\"0\">办理</tag>"
    "</sound_slice>"
    "<show_slice address=\"%ClientNumber%\" state=\"1\" align=\"2\"><tag color=\"255\">"
    "%ClientNumber%</tag><tag color=\"0\">%NextClient:3%</tag></show_slice>"
    "</media_msg>";

TEST(MediaContent, ReadsAndWritesTheSameText) {
  CMediaContent m;
  ASSERT_TRUE(m.Load(kSample, nullptr));
  EXPECT_EQ(m.media_id, 3);
  ASSERT_EQ(m.sounds.size(), 1u);
  ASSERT_EQ(m.shows.size(), 1u);
  EXPECT_EQ(m.sounds[0].items[1].compose, 2);
  EXPECT_EQ(m.sounds[0].items[1].lang, 1);
  EXPECT_EQ(m.shows[0].align, 2);
  EXPECT_EQ(m.shows[0].items[0].color, 255);
  EXPECT_EQ(m.ToText(nullptr), kSample);

  // Reading again replaces, never doubles.
  ASSERT_TRUE(m.Load(kSample, nullptr));
  EXPECT_EQ(m.sounds.size(), 1u);
  EXPECT_EQ(m.sounds[0].items.size(), 3u);
}

TEST(MediaContent, EmptyContentAndBadText) {
  CMediaContent m;
  ASSERT_TRUE(m.Load("<media_msg media_id=\"0\"/>", nullptr));
  EXPECT_TRUE(m.Empty());
  EXPECT_EQ(m.ToText(nullptr), "<media_msg media_id=\"0\"/>");

  // Filled first, so that the failed load below shows that old slices are discarded.
  ASSERT_TRUE(m.Load(kSample, nullptr));
  EXPECT_FALSE(m.Load("<media_msg><sound_slice>", nullptr));
  EXPECT_TRUE(m.Empty());

  // Missing attributes take their defaults; wrong types read as 0.
  ASSERT_TRUE(m.Load("<x><sound_slice state=\"abc\"><tag>t</tag></sound_slice></x>", nullptr));
  // "abc" is present but not a number, while address, lang and compose are absent.
  EXPECT_EQ(m.sounds[0].state, 0);
  EXPECT_EQ(m.sounds[0].address, "");
  EXPECT_EQ(m.sounds[0].items[0], (CSoundItem{"t", 0, 0}));
}

TEST(MediaContent, TextOperations) {
  CMediaContent m;
  ASSERT_TRUE(m.Load(kSample, nullptr));
  // Three items give two separators; the show slice's two texts are joined without one.
  EXPECT_EQ(m.sounds[0].JoinedText(), "请%ClientNumber%号`|`到%CounterName%`|`办理");
  EXPECT_EQ(m.shows[0].JoinedText(), "%ClientNumber%%NextClient:3%");
  EXPECT_TRUE(m.Contains("%CounterName%"));
  EXPECT_FALSE(m.Contains("%ClientName%"));

  // A key found only in a show slice is cut from that slice's text to the next "%".
  EXPECT_EQ(m.GetPlaceholderText("%NextClient:"), "%NextClient:3");
  // Here no slice holds the key, whereas the next key is found but has nothing to end it.
  EXPECT_EQ(m.GetPlaceholderText("%Missing"), "");
  EXPECT_EQ(m.GetPlaceholderText("办理"), "");  // no "%" after the key

  CMediaContent copy = m;
  // The two counted hits are the first sound item and the first show item.
  EXPECT_EQ(m.ReplaceText("%ClientNumber%", "A012"), 2);  // addresses change but do not count
  EXPECT_EQ(m.sounds[0].items[0].text, "请A012号");
  EXPECT_EQ(m.shows[0].address, "A012");
  EXPECT_EQ(m.shows[0].items[0].text, "A012");
  EXPECT_EQ(copy.shows[0].address, "%ClientNumber%");  // the copy is deep
  // An empty key is refused before any search.
  EXPECT_EQ(m.ReplaceText("", "x"), 0);
}

}  // namespace
