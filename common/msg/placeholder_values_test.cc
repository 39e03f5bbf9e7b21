/*
 * Checks the filling on plain strings in a table, then through the media and print overloads; both
 * tests take their values from one helper.
 */
#include "common/msg/placeholder_values.h"

#include <gtest/gtest.h>

namespace {

// The client name's value is itself a key that has a value, so a second pass over the output would
// show up as 李四 in either test.
PlaceholderValues HallValues() {
  PlaceholderValues v;
  v.Set("%ClientNumber%", "A012");
  v.Set("%ClientName%", "%NextClientName[0]%");  // a visitor named like a placeholder
  v.Set("%NextClientName[0]%", "李四");
  v.Set("%CounterCallName%", "3号窗口");
  v.Set("%Year%", "2027");
  return v;
}

TEST(PlaceholderValues, OnePassOverTheTemplate) {
  struct Case {
    const char* text;
    const char* filled;
  } const cases[] = {
      {"请%ClientNumber%号到%CounterCallName%", "请A012号到3号窗口"},
      // The inserted name is not read for placeholders; the template's own one is filled.
      {"%ClientName%,下一位%NextClientName[0]%", "%NextClientName[0]%,下一位李四"},
      {"%StafferName%叫%ClientNumber%", "%StafferName%叫A012"},  // no value: left as it is
      {"100%%Year%", "100%2027"},                                // a lone mark before one
      {"%ClientNumber%%ClientNumber%", "A012A012"},
      {"%Year", "%Year"},
      {"", ""},
      {"%", "%"},
  };
  const PlaceholderValues v = HallValues();
  // The template is printed on failure, since the cases carry no names.
  for (const Case& c : cases) EXPECT_EQ(v.Fill(c.text), c.filled) << c.text;
}

TEST(PlaceholderValues, FillsEverySliceAndItem) {
  CMediaContent media;
  media.sounds.resize(1);
  media.sounds[0].address = "%CounterCallName%";
  media.sounds[0].items.push_back({"请%ClientName%"});
  media.shows.resize(1);
  media.shows[0].items.push_back({"%ClientNumber%"});
  CPrintContent print;
  // Two items, with the second checked as well, show that the loop goes past the first.
  print.items.resize(2);
  print.items[0].text = "%Year%年";
  print.items[1].text = "%ClientName%";
  // One const object serves both calls: filling edits the arguments and leaves the values as they
  // were.
  const PlaceholderValues v = HallValues();
  v.FillIn(media);
  v.FillIn(print);
  EXPECT_EQ(media.sounds[0].address, "3号窗口");
  EXPECT_EQ(media.sounds[0].items[0].text, "请%NextClientName[0]%");
  EXPECT_EQ(media.shows[0].items[0].text, "A012");
  EXPECT_EQ(print.items[0].text, "2027年");
  EXPECT_EQ(print.items[1].text, "%NextClientName[0]%");
}

}  // namespace
