/*
 * Pins down the parameter text rules with tables of inputs and expected results, one row per rule
 * or edge case. Lookups, number conversion and splitting are checked separately, and the escaping
 * test joins writing and reading by passing values through both. Failure messages in the loops
 * print the input, which identifies the row.
 */
#include "common/base/param_string.h"

#include <gtest/gtest.h>

namespace {

struct TextCase {
  const char* source;
  const char* key;
  const char* expected;
};

TEST(GetParamText, Table) {
  const TextCase cases[] = {
      {"/Data Log/Grade 3", "/Data", "Log"},
      {"/Data Log/Grade 3", "/Grade", "3"},
      {"/Data Log/Grade 3", "/Grad", ""},         // the appended blank stops a prefix match
      {"/Data Log/Grade 3", "/Grade ", "3"},      // a key that already ends in a blank
      {"/Name a//b/Next x", "/Name", "a/b"},      // "//" is one slash
      {"/Name #(20)Li /Next x", "/Name", " Li"},  // encoded blank survives stripping
      {"/Name Li#(20)/Next x", "/Name", "Li "},
      {"/Path c:\\a/", "/Path", "c:\\a"},  // a final single slash ends the value
      {"/Path //x//", "/Path", "/x/"},     // escaped slashes at both ends
      {"/A  \t spaced \r\n", "/A", "spaced"},
      {"", "/Data", ""},
      {"/Data Log", "/Missing", ""},
      {"/Data Log/Data Other", "/Data", "Log"},  // first occurrence wins
      {"/Cmd Call/CA 12/Str 请A012号", "/Str", "请A012号"},
      {"/Data", "/Data", ""},  // key without blank never occurs
      {"/Data ", "/Data", ""},
  };
  // Source and key are both printed because several rows share a source and differ only in the
  // key.
  for (const TextCase& c : cases) {
    EXPECT_EQ(GetParamText(c.source, c.key), c.expected) << c.source << " | " << c.key;
  }
}

// Absent and unreadable values must stay apart: a missing key gives -1, while "abc" or no value at
// all gives 0.
TEST(GetParamNumber, Table) {
  struct Case {
    const char* source;
    const char* key;
    int32_t expected;
  } const cases[] = {
      {"/Data Log/Grade 3", "/Grade", 3},
      {"/Data Log/Grade  42  /X 1", "/Grade", 42},
      {"/Data Log/Grade abc", "/Grade", 0},
      {"/Data Log/Grade -7x", "/Grade", -7},
      {"/Data Log", "/Grade", -1},
      {"", "/Grade", -1},
      {"/GradeMax 9/Grade 1", "/Grade", 0},  // key matched as passed: reads "Max 9" -> 0
      {"/N 99999999999", "/N", 2147483647},  // saturates like a 32-bit atol
      {"/N -99999999999", "/N", -2147483647 - 1},
      {"/N", "/N", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetParamNumber(c.source, c.key), c.expected) << c.source << " | " << c.key;
  }
}

// Where AtolLike would saturate, the upper bits are dropped instead: 4294967296 is 2^32, so its
// low 32 bits are 0, and 4294967295 has all 32 bits set, which reads as -1.
TEST(AtoiLow32, KeepsTheLow32Bits) {
  struct Case {
    const char* text;
    int32_t expected;
  } const cases[] = {
      {"4294967295", -1}, {"-1", -1}, {"16777215", 16777215},          {"abc", 0}, {" 12x", 12},
      {"4294967296", 0},  {"", 0},    {"-2147483648", -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(qms::AtoiLow32(c.text), c.expected) << c.text;
}

TEST(EscapeParamValue, RoundTripsThroughGetParamText) {
  for (const char* value : {"a/b", "/", "//x//", "c:\\a/", "Provider=x;Data Source=/tmp/a.db"}) {
    // A value ending in a slash is the hard case. "c:\a/" is written as "c:\a//" and meets the
    // slash of the next key, giving "///DbType"; the reader takes the first two as a pair and the
    // third as the end of the value.
    const std::string line = "/Data Datasource/String " + EscapeParamValue(value) + "/DbType SQL";
    EXPECT_EQ(GetParamText(line, "/String"), value);
    // The field behind the value must still be found, which shows that escaping did not swallow
    // its slash.
    EXPECT_EQ(GetParamText(line, "/DbType"), "SQL");
  }
  EXPECT_EQ(EscapeParamValue("a/b//c"), "a//b////c");
}

TEST(SplitText, Table) {
  struct Case {
    const char* source;
    const char* sep;
    bool keep;
    std::vector<std::string> expected;
  } const cases[] = {
      {",,a, b,,", ",", false, {"a", "b"}},
      {",,a, b,,", ",", true, {"a", " b"}},
      {"", ",", false, {}},
      {"  ", ",", false, {}},
      {"one", ",", false, {"one"}},
      {"a<>b<><>c", "<>", false, {"a", "b", "c"}},
      {"a,b", "", false, {"a,b"}},  // an empty separator never loops
  };
  for (const Case& c : cases) {
    // Old content that must be gone afterwards, even for sources that give no pieces.
    std::vector<std::string> pieces = {"stale"};
    SplitText(c.source, c.sep, c.keep, pieces);
    EXPECT_EQ(pieces, c.expected) << c.source;
  }
}

TEST(SplitNumbers, DropsPiecesWithoutDigits) {
  std::vector<uint32_t> n = {77};
  // "abc" and the empty piece vanish, "12x" stops at the letter, and "x0" counts as 0 because it
  // contains that digit.
  SplitNumbers(" 1, 0 ,abc,,12x, x0 ,-1", ",", n);
  EXPECT_EQ(n, (std::vector<uint32_t>{1, 0, 12, 0, 4294967295u}));
}

}  // namespace
