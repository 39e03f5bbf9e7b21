/*
 * Checks the JSON written to and read from pages, form decoding, and the input checks, with
 * accepted and refused examples side by side.
 */
#include "webhall/http/web_text.h"

#include "webhall/http/page_json.h"

#include <gtest/gtest.h>

namespace webhall {
namespace {

TEST(PageJson, WritesWhatThePageReadsBack) {
  EXPECT_EQ(Wire(json::object{{"t", "notice"}, {"text", Text("A001 内科")}}),
            R"({"t":"notice","text":"A001 内科"})");
  EXPECT_EQ(Wire(Text("a\"b\\c\nd\te\x01")), R"("a\"b\\c\nd\te\u0001")");
  EXPECT_EQ(Failure("没有这个队列"), R"({"ok":false,"msg":"没有这个队列"})");
  // Bytes that are not UTF-8 never reach the page as they are (the channel would close).
  const std::string bad = Wire(Text("x\xff\xfey"));
  // Only the disappearance of the bad byte and the survival of the good text are fixed here, not
  // what stands in for the bad bytes.
  EXPECT_EQ(bad.find('\xff'), std::string::npos);
  EXPECT_NE(bad.find('x'), std::string::npos);
}

TEST(PageJson, ReadsAPagesMessageAsItsTextMembers) {
  const auto m = ReadPageMessage(R"({"op":"login","staff":"1001","password":"a&b=c d","n":5})");
  ASSERT_TRUE(m);
  EXPECT_EQ(FormValue(*m, "op"), "login");
  EXPECT_EQ(FormValue(*m, "password"), "a&b=c d");
  EXPECT_EQ(FormValue(*m, "n"), "");  // not a text
  // In turn: no JSON, an array, a bare string, a truncated object and nothing at all. Only a
  // complete object counts as a message.
  for (const char* bad : {"op=call", "[1,2]", "\"op\"", "{\"op\":", ""}) {
    EXPECT_FALSE(ReadPageMessage(bad)) << bad;
  }
}

TEST(ParseForm, DecodesPairsEscapesAndBlanks) {
  const auto form = ParseForm("op=login&staff=1001&password=a%26b%3Dc+d&empty=&flag&op=call");
  EXPECT_EQ(FormValue(form, "op"), "call");  // a later key wins
  EXPECT_EQ(FormValue(form, "staff"), "1001");
  EXPECT_EQ(FormValue(form, "password"), "a&b=c d");
  EXPECT_EQ(FormValue(form, "empty"), "");
  EXPECT_EQ(form.count("flag"), 1u);
  EXPECT_EQ(FormValue(form, "missing"), "");
  // Three escapes form the one UTF-8 character, while "%zz" has no hexadecimal digits and "%4" is
  // cut short, so both stay.
  EXPECT_EQ(FormValue(ParseForm("q=%E5%86%85%zz%4"), "q"), "内%zz%4");
}

TEST(InputChecks, IdsTextsAndDates) {
  struct IdCase {
    const char* id;
    bool ok;
  };
  // The last id has 33 characters, one more than allowed.
  for (const IdCase& c : {IdCase{"A", true},
                          {"W1", true},
                          {"@Done", true},
                          {"queue_2-b.x", true},
                          {"", false},
                          {"A'; drop table x;--", false},
                          {"A B", false},
                          {"内科", false},
                          {"a/b", false},
                          {"<x>", false},
                          {"123456789012345678901234567890123", false}}) {
    EXPECT_EQ(IsSafeId(c.id), c.ok) << c.id;
  }
  EXPECT_TRUE(IsSafeText("暂停服务", 60));
  EXPECT_TRUE(IsSafeText("", 10));
  EXPECT_FALSE(IsSafeText("line\nbreak", 60));
  EXPECT_FALSE(IsSafeText("\xff", 60));
  EXPECT_FALSE(IsSafeText(std::string(61, 'x'), 60));
  for (const char* good : {"2026-12-14", "2024-02-29", "2000-01-31"}) EXPECT_TRUE(IsDateText(good));
  // 2026 is no leap year, so February ends at 28. 1900-01-01 is a real date but lies before 1970,
  // the first year accepted.
  for (const char* bad : {"2026-02-29", "2026-13-01", "2026-1-1", "20261214", "2026-12-14x",
                          "1900-01-01", "abcd-ef-gh", ""}) {
    EXPECT_FALSE(IsDateText(bad)) << bad;
  }
}

}  // namespace
}  // namespace webhall
