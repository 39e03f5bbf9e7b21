/*
 * Passes a failure through two layers, from a Result<int> to an Outcome, and checks that the
 * reason arrives unchanged and that a success yields the value.
 */
#include "common/base/outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace qms {
namespace {

Result<int> Parse(const std::string& text) {
  if (text.empty()) return Outcome::Fail("空的数字");
  return std::stoi(text);
}

Outcome Doubled(const std::string& text, int* out) {
  Result<int> parsed = Parse(text);
  // The caller returns no int, so the failure goes up as a plain Outcome with its reason.
  if (!parsed) return parsed.outcome();
  *out = parsed.value() * 2;
  return Outcome::Ok();
}

TEST(Outcome, CarriesTheReasonUpAndTheValueOnSuccess) {
  int out = 0;
  Outcome good = Doubled("21", &out);
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.reason(), "");
  EXPECT_EQ(out, 42);

  Outcome bad = Doubled("", &out);
  EXPECT_FALSE(bad);
  EXPECT_EQ(bad.reason(), "空的数字");

  Result<int> failed = Parse("");
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.reason(), "空的数字");
  // outcome() on a success gives Ok, not a failure with an empty reason.
  EXPECT_TRUE(Parse("7").outcome().ok());
}

}  // namespace
}  // namespace qms
