/*
 * Pins down the configuration checks by their exact messages as well as by success or failure, so
 * a change of wording fails here too. The table-driven tests run each value through CheckText or
 * CheckWholeNumber, and the others read outcomes through Said. Output parameters start from
 * sentinel values, which shows whether a check wrote to them.
 */
#include "common/records/config_checks.h"

#include <gtest/gtest.h>

namespace qms::records {
namespace {

TEST(ConfigChecksTest, TextRulesNameTheFieldAndWhatItTakes) {
  struct Case {
    std::string value;
    TextRule rule;
    std::string problem;
  };
  const std::string long_text(256, 'x');
  // The string holds 86 characters of three bytes, 258 bytes in all and three over the limit; 85
  // characters would be exactly 255 and pass.
  const std::string han_85 = [] {
    std::string s;
    for (int i = 0; i < 86; ++i) s += "汉";
    return s;
  }();
  const std::vector<Case> cases{
      {"A01", CounterIdRule(), ""},
      {"a_@.-9", CounterIdRule(), ""},
      {"", CounterIdRule(), "“ID”不能为空。"},
      {"  ", RecordIdRule(), "“ID”不能为空。"},
      {"ABCDEFG", CounterIdRule(), "“ID”最多 6 个字符，现在是 7 个。"},
      {"A 1", CounterIdRule(), "“ID”只能包含字母、数字和 _ - @ .。"},
      {"诊室", CounterIdRule(), "“ID”只能包含字母、数字和 _ - @ .。"},
      {"内科 1", RecordIdRule(), "“ID”只能包含非空白字符（不能有空格）。"},
      {"内科", RecordIdRule(), ""},
      {"", TextRule{}, ""},
      {std::string(255, 'x'), TextRule{}, ""},
      {long_text, TextRule{},
       "“ID”太长：数据库最多存 255 字节（一个汉字占 3 字节），现在是 256 字节。"},
      {han_85, TextRule{},
       "“ID”太长：数据库最多存 255 字节（一个汉字占 3 字节），现在是 258 字节。"},
  };
  for (const Case& c : cases) {
    const Outcome checked = CheckText("ID", c.value, c.rule);
    EXPECT_EQ(checked.ok(), c.problem.empty()) << c.value;
    // On success the reason must be empty, so an empty problem serves as the expected text as
    // well.
    EXPECT_EQ(checked.reason(), c.problem) << c.value;
  }
}

TEST(ConfigChecksTest, WholeNumbersAreReadOnlyWhenWholeAndInRange) {
  struct Case {
    std::string text;
    int32_t min, max;
    std::string problem;
    int32_t value;
  };
  // The failing rows expect -1, the value set before the call, which proves that a refused text
  // leaves the output alone. The twenty-digit row exceeds 64 bits and so expects the whole-number
  // message, while 65536 is readable and expects the range message.
  const std::vector<Case> cases{
      {" 42 ", 0, 100, "", 42},
      {"+7", 0, 100, "", 7},
      {"-3", -5, 5, "", -3},
      {"", 0, 100, "“级别”：请输入一个整数。", -1},
      {"4.5", 0, 100, "“级别”：请输入一个整数。", -1},
      {"12abc", 0, 100, "“级别”：请输入一个整数。", -1},
      {"-1", 0, 100, "“级别”：请输入 0 到 100 之间的整数。", -1},
      {"65536", 1, 65535, "“级别”：请输入 1 到 65535 之间的整数。", -1},
      {"99999999999999999999", 0, 100, "“级别”：请输入一个整数。", -1},
  };
  for (const Case& c : cases) {
    int32_t value = -1;
    const Outcome read = CheckWholeNumber("级别", c.text, value, c.min, c.max);
    EXPECT_EQ(read.ok(), c.problem.empty()) << c.text;
    EXPECT_EQ(read.reason(), c.problem) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// A check's outcome as the user would read it: "" when it passed.
std::string Said(const Outcome& checked) {
  // Also holds each outcome to the rule that a reason is present exactly when the check failed;
  // otherwise a failure without text would look like a pass.
  EXPECT_EQ(checked.ok(), checked.reason().empty()) << checked.reason();
  return checked.reason();
}

TEST(ConfigChecksTest, NumberingPortsAndIds) {
  EXPECT_EQ(Said(CheckLastNumber(1, 0)), "");
  EXPECT_EQ(Said(CheckLastNumber(1, 2)), "");
  EXPECT_EQ(Said(CheckLastNumber(5, 5)), "“结束数字”要大于“开始数字”（或为 0，表示不限）。");
  EXPECT_EQ(Said(CheckLastNumber(5, 3)), "“结束数字”要大于“开始数字”（或为 0，表示不限）。");

  size_t clash = 99;
  EXPECT_EQ(Said(CheckPortClash({{"播放器端口", 1}, {"呼叫器端口", 2}}, &clash)), "");
  // No pair clashes, so the sentinel must still be there.
  EXPECT_EQ(clash, 99u);
  EXPECT_EQ(Said(CheckPortClash({{"播放器端口", 1}, {"呼叫器端口", 2}, {"打印端口", 1}}, &clash)),
            "“打印端口”与“播放器端口”都是 1，每种端口要用不同的号。");
  // Ports 0 and 2 share the number 1, and the index of the later one is returned.
  EXPECT_EQ(clash, 2u);

  EXPECT_EQ(DuplicateIdMessage("业务 ID", "队列", "A"), "“业务 ID”：已有队列使用 A，请换一个。");
}

TEST(ConfigChecksTest, QueuesThatMayNotBeDeletedOrRenamed) {
  EXPECT_EQ(Said(CheckQueueDelete("A", 0)), "");
  EXPECT_EQ(Said(CheckQueueRename("A", 0)), "");
  // Zero visitors shows that the refusal comes from the id and not from the count.
  EXPECT_EQ(Said(CheckQueueDelete("@Done", 0)), "“@Done”是已完成客户所在的系统队列，不能删除。");
  EXPECT_EQ(Said(CheckQueueRename("@Done", 0)), "“@Done”是已完成客户所在的系统队列，ID 不能修改。");
  EXPECT_EQ(Said(CheckQueueDelete("A", 3)),
            "队列“A”里还有 3 位客户在排队或办理，不能删除。请在他们都办完后再删除。");
  EXPECT_EQ(Said(CheckQueueRename("A", 1)),
            "队列“A”里还有 1 位客户，改了 ID 他们就找不到队列了。请在他们都办完后再改。");
}

}  // namespace
}  // namespace qms::records
