/*
 * Checks hashing and verification through the public functions, with one table of typed passwords
 * against a hash and one of plain stored values. The hash cases cover case folding, near misses
 * and the empty password. The last test makes sure that a damaged or malformed hash is rejected
 * rather than compared as plain text.
 */
#include "common/db/password.h"

#include <gtest/gtest.h>

namespace {

using qms::db::HashPassword;
using qms::db::IsPasswordHash;
using qms::db::VerifyPassword;

TEST(Password, HashIsSaltedArgon2idOfTheFoldedPassword) {
  const std::string a = HashPassword("Abc123");
  const std::string b = HashPassword("Abc123");
  ASSERT_TRUE(a.starts_with("$argon2id$")) << a;
  EXPECT_TRUE(IsPasswordHash(a));
  EXPECT_NE(a, b);  // a new salt each time
  EXPECT_EQ(a.find("Abc123"), std::string::npos);
  EXPECT_EQ(a.find("abc123"), std::string::npos);

  struct Case {
    const char* typed;
    bool ok;
  } const cases[] = {
      {"Abc123", true}, {"abc123", true}, {"ABC123", true},  {"Abc1234", false},
      {"Abc12", false}, {"", false},      {"Àbc123", false},
  };
  // Only ASCII letters are folded, so the accented first letter in the last case stays different
  // from "a".
  for (const Case& c : cases) EXPECT_EQ(VerifyPassword(a, c.typed), c.ok) << c.typed;
  EXPECT_TRUE(VerifyPassword(a, "ABC123", true));  // exact case applies to plain values only
  EXPECT_TRUE(VerifyPassword(HashPassword(""), ""));
}

TEST(Password, PlainValuesFromBefore) {
  struct Case {
    const char* stored;
    const char* typed;
    bool exact_case;
    bool ok;
  } const cases[] = {
      {"Secret", "secret", false, true},
      {"Secret", "SECRET", false, true},
      {"Secret", "Secret", true, true},
      {"Secret", "secret", true, false},
      {"Secret", "Secre", false, false},
      {"Secret", "Secret ", false, false},
      {"", "", false, true},
      {"", "x", false, false},
      {"qoz", "qoz", true, true},
      {"密码", "密码", false, true},
      {"$argon", "$argon", false, true},  // not the hash prefix: a plain value
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(IsPasswordHash(c.stored)) << c.stored;
    EXPECT_EQ(VerifyPassword(c.stored, c.typed, c.exact_case), c.ok)
        << c.stored << " / " << c.typed;
  }
}

TEST(Password, BrokenHashNeverMatches) {
  std::string h = HashPassword("x");
  // The last character becomes 'B' if it was 'A' and 'A' otherwise, so the text surely changes.
  h.back() = h.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(VerifyPassword(h, "x"));
  // Equal texts do not match here: the prefix sends the value to the verifier, unlike the plain
  // "$argon" above.
  EXPECT_FALSE(VerifyPassword("$argon2id$garbage", "$argon2id$garbage"));
}

}  // namespace
