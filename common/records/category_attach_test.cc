/*
 * Checks that an attached-queue list survives writing and reading, that empty or broken text
 * leaves it empty, and that missing parts get defaults.
 */
#include "common/records/category_attach.h"

#include <gtest/gtest.h>

namespace {

TEST(CategoryAttach, RoundTripAndBadText) {
  CCategoryAttach a;
  a.entries.emplace_back("A", 2);
  // These characters must be escaped in the XML and restored on reading.
  a.entries.emplace_back("内科'<&>", -1);
  const std::string text = a.ToText(nullptr);
  EXPECT_EQ(text.rfind("<CategoryAttach><Category><id>A</id><priority>2</priority></Category>", 0),
            0u);
  CCategoryAttach back;
  ASSERT_TRUE(back.Load(text, nullptr));
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[1].id, "内科'<&>");
  EXPECT_EQ(back.entries[1].priority, -1);
  EXPECT_EQ(back.ToText(nullptr), text);
  EXPECT_TRUE(back.Contains("A"));
  EXPECT_FALSE(back.Contains("B"));

  EXPECT_TRUE(back.Load("", nullptr));  // an empty column is an empty list
  EXPECT_TRUE(back.entries.empty());
  // Filled again first, so the empty list below shows that the failed Load cleared it.
  ASSERT_TRUE(back.Load(text, nullptr));
  EXPECT_FALSE(back.Load("<CategoryAttach><Category>", nullptr));
  EXPECT_TRUE(back.entries.empty());
  // The root's name is not checked, so x is accepted.
  ASSERT_TRUE(back.Load("<x><Category><priority>abc</priority></Category></x>", nullptr));
  EXPECT_EQ(back.entries[0].id, "");
  EXPECT_EQ(back.entries[0].priority, 0);
}

}  // namespace
