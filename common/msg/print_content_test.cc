/*
 * Pins down the stored form of a ticket layout, its reading defaults and the limits of moving an
 * item. Where text is compared as a whole, a change in attribute order or number format fails the
 * test.
 */
#include "common/msg/print_content.h"

#include <gtest/gtest.h>

namespace {

const char* const kOneItem =
    "<PrintContent driver_type=\"\"><tag font=\"-16,0,0,0,700,0,0,0,134,3,2,1,2,宋体\" color=\"0\" "
    "bcolor=\"16777215\" pos_x=\"20\" pos_y=\"10\" range=\"0\" stretch=\"1\" index=\"-1\" "
    "flag=\"0\">%ClientNumber%</tag></PrintContent>";

TEST(PrintContent, WritesTheNineAttributesInOrder) {
  CPrintContent c;
  CPrintItem item;
  item.text = "%ClientNumber%";
  // A new item starts at 0,0, so this move gives the pos_x 20 and pos_y 10 of the expected text.
  item.Move(20, 10);
  c.items.push_back(item);
  std::string text;
  ASSERT_TRUE(c.ToXml(text, nullptr));
  EXPECT_EQ(text, kOneItem);

  CPrintContent back;
  ASSERT_TRUE(back.FromXml(text, nullptr));
  EXPECT_EQ(back, c);
}

TEST(PrintContent, MovingStopsAtTheEndsOfThePositionRange) {
  CPrintItem item;
  item.pos_x = 2147483647;
  // One above the lowest value, so moving by -4 passes the end and stops there.
  item.pos_y = -2147483647;
  item.Move(5, -4);
  EXPECT_EQ(item.pos_x, 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int before the minus applies.
  EXPECT_EQ(item.pos_y, -2147483647 - 1);
  // Moves count from the clamped position: -2147483648 + 9 = -2147483639.
  item.Move(-7, 9);
  EXPECT_EQ(item.pos_x, 2147483640);
  EXPECT_EQ(item.pos_y, -2147483639);
}

TEST(PrintContent, ReadingDefaultsAndThirtyTwoBitNumbers) {
  CPrintContent c;
  ASSERT_TRUE(
      c.FromXml("<PrintContent driver_type=\"d\"><tag/><tag bcolor=\"4294967295\" "
                "flag=\"3\" color=\"4294967295\"/><tag bcolor=\"-1\" flag=\"2\" "
                "pos_x=\"abc\"/></PrintContent>",
                nullptr));
  ASSERT_EQ(c.items.size(), 3u);
  EXPECT_EQ(c.driver_type, "d");
  const CPrintItem& bare = c.items[0];
  EXPECT_EQ(bare.font, "");
  EXPECT_EQ(bare.bcolor, CPrintItem::kWhite);
  EXPECT_EQ(bare.stretch, 0);  // absent on reading: 0, unlike a new item's 1
  EXPECT_EQ(bare.index, -1);
  EXPECT_FALSE(bare.IsImage());
  EXPECT_EQ(c.items[1].bcolor, CPrintItem::kTransparent);
  EXPECT_EQ(c.items[1].color, 4294967295u);
  // Flag 3 has bit 0 set; flag 2 has only bit 1, so that item is no image.
  EXPECT_TRUE(c.items[1].IsImage());
  EXPECT_EQ(c.items[2].bcolor, CPrintItem::kTransparent);
  EXPECT_FALSE(c.items[2].IsImage());
  EXPECT_EQ(c.items[2].pos_x, 0);

  std::string text;
  ASSERT_TRUE(c.ToXml(text, nullptr));
  // The transparent background is written in unsigned form, whichever way it was read.
  EXPECT_NE(text.find("bcolor=\"4294967295\""), std::string::npos);
}

TEST(PrintContent, ReadingAppendsBehindHeldItems) {
  CPrintContent c;
  c.items.resize(2);
  ASSERT_TRUE(
      c.FromXml("<PrintContent><tag>1</tag><tag>2</tag><tag>3</tag></PrintContent>", nullptr));
  ASSERT_EQ(c.items.size(), 5u);
  // Still a new item's stretch, so the held item was not read over.
  EXPECT_EQ(c.items[0].stretch, 1);
  EXPECT_EQ(c.items[4].text, "3");
  c.Clear();
  std::string text;
  ASSERT_TRUE(c.ToXml(text, nullptr));
  EXPECT_EQ(text, "<PrintContent driver_type=\"\"/>");
}

TEST(PrintContent, BadTextLeavesContentUnchanged) {
  CPrintContent c;
  c.items.resize(1);
  // Both failures return before the items are touched.
  EXPECT_FALSE(c.FromXml("", nullptr));
  EXPECT_FALSE(c.FromXml("<PrintContent><tag>", nullptr));
  EXPECT_EQ(c.items.size(), 1u);
}

}  // namespace
