/*
 * Decides whether single settings, number ranges, port sets and queue changes are acceptable, and
 * builds the Chinese message when they are not. Text is held to a TextRule by CheckText; typed
 * numbers go through CheckWholeNumber, which leaves the limits to CheckRange. HallNumbers is one
 * table of labels, CGlobalData members and ranges, and HallPorts takes its first rows to supply
 * CheckPortClash. The checks store nothing themselves and keep no state beyond that constant
 * table.
 */
#include "common/records/config_checks.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include "common/records/qclient.h"

namespace qms::records {

namespace {
std::string Quoted(std::string_view text) {
  return "“" + std::string(text) + "”";
}

// Characters of UTF-8 text: every byte that does not continue a character.
int CharCount(std::string_view text) {
  int count = 0;
  for (const char c : text) {
    // Continuation bytes have the form 10xxxxxx. "汉" is E6 B1 89: B1 and 89 are skipped, so its
    // three bytes count as one character.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}
}  // namespace

TextRule RecordIdRule() {
  // The leading ^ negates the class once CheckText puts brackets around it: "[^\s]*" accepts
  // everything except whitespace.
  return {true, 255, 0, "^\\s", "非空白字符（不能有空格）"};
}

TextRule CounterIdRule() {
  return {true, 255, kCounterIdMaxChars, "A-Za-z0-9_@.\\-", "字母、数字和 _ - @ ."};
}

Outcome CheckText(std::string_view name, std::string_view value, const TextRule& rule) {
  const int chars = CharCount(value);
  // The order decides which message the user sees: blank first, then characters, bytes and the
  // allowed set. An empty counter id is therefore reported as empty, although it would pass the
  // remaining tests.
  if (rule.required && IsBlank(value)) return Outcome::Fail(Quoted(name) + "不能为空。");
  if (rule.max_chars > 0 && chars > rule.max_chars) {
    return Outcome::Fail(Quoted(name) + "最多 " + std::to_string(rule.max_chars) +
                         " 个字符，现在是 " + std::to_string(chars) + " 个。");
  }
  if (static_cast<int>(value.size()) > rule.max_bytes) {
    return Outcome::Fail(Quoted(name) + "太长：数据库最多存 " + std::to_string(rule.max_bytes) +
                         " 字节（一个汉字占 3 字节），现在是 " + std::to_string(value.size()) +
                         " 字节。");
  }
  // The whole value must match, so one foreign character anywhere fails it. The match runs over
  // bytes, which is why a Chinese character fails the ASCII class of CounterIdRule but passes the
  // negated class of RecordIdRule.
  if (!rule.allowed.empty() &&
      !std::regex_match(value.begin(), value.end(), std::regex("[" + rule.allowed + "]*"))) {
    return Outcome::Fail(Quoted(name) + "只能包含" + rule.allowed_words + "。");
  }
  return Outcome::Ok();
}

Outcome CheckRange(std::string_view name, int64_t number, int32_t min, int32_t max) {
  if (number >= min && number <= max) return Outcome::Ok();
  return Outcome::Fail(Quoted(name) + "：请输入 " + std::to_string(min) + " 到 " +
                       std::to_string(max) + " 之间的整数。");
}

Outcome CheckWholeNumber(std::string_view name, std::string_view text, int32_t& value, int32_t min,
                         int32_t max) {
  std::string_view digits = Trimmed(text);
  // from_chars takes a minus sign but no plus sign, so the plus is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // Parsing stops at the first unsuitable character, so the end must be compared too: "12abc"
  // reads 12 and stops before "abc". A number beyond 64 bits sets the error and gets this message,
  // not the range one.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return Outcome::Fail(Quoted(name) + "：" + std::string(kWholeNumberMessage));
  }
  if (Outcome in_range = CheckRange(name, number, min, max); !in_range) return in_range;
  // Written only after both checks, so a failure leaves the caller's value as it was. The cast
  // loses nothing because min and max are themselves 32-bit.
  value = static_cast<int32_t>(number);
  return Outcome::Ok();
}

Outcome CheckLastNumber(int32_t first_id, int32_t last_id) {
  // Equal numbers are refused: 5 to 5 fails and 5 to 6 passes. CCategory treats its last number as
  // exclusive, so equal ends would leave no number to give.
  if (last_id == 0 || last_id > first_id) return Outcome::Ok();
  return Outcome::Fail("“结束数字”要大于“开始数字”（或为 0，表示不限）。");
}

Outcome CheckDeviceWord(std::string_view word) {
  // Bytes of non-ASCII characters fail whether char is signed or not: they are either negative or
  // above 0x7f.
  const bool printable =
      std::all_of(word.begin(), word.end(), [](char c) { return c > ' ' && c < 0x7f; });
  if (!word.empty() && word.size() <= 32 && printable) return Outcome::Ok();
  return Outcome::Fail("“设备口令”须为 1 到 32 个可见的英文字母、数字或符号，不含空格。");
}

Outcome CheckPortClash(const std::vector<NamedPort>& ports, size_t* clash) {
  for (size_t i = 0; i < ports.size(); ++i) {
    for (size_t j = i + 1; j < ports.size(); ++j) {
      if (ports[i].port != ports[j].port) continue;
      // The later port is reported, and clash keeps its old value when all ports differ.
      if (clash != nullptr) *clash = j;
      return Outcome::Fail(Quoted(ports[j].name) + "与" + Quoted(ports[i].name) + "都是 " +
                           std::to_string(ports[j].port) + "，每种端口要用不同的号。");
    }
  }
  return Outcome::Ok();
}

const std::vector<HallNumber>& HallNumbers() {
  constexpr int32_t kPortMin = 1, kPortMax = 65535, kBig = INT32_MAX;
  // The six ports must stay at the front, because HallPorts selects them by position.
  static const std::vector<HallNumber> numbers{
      {"播放器端口", &CGlobalData::port_play, kPortMin, kPortMax},
      {"呼叫器端口", &CGlobalData::port_viropr, kPortMin, kPortMax},
      {"管理器端口", &CGlobalData::port_eye, kPortMin, kPortMax},
      {"第三方端口", &CGlobalData::port_3pary, kPortMin, kPortMax},
      {"导检器端口", &CGlobalData::port_hard, kPortMin, kPortMax},
      {"打印端口", &CGlobalData::port_print, kPortMin, kPortMax},
      {"号码长度", &CGlobalData::number_length, 1, 32},
      {"名字长度", &CGlobalData::name_length, 0, 255},
      {"警报数量", &CGlobalData::count_alarm, 0, kBig},
      {"数据保留天数", &CGlobalData::hold_day, 0, 36500},
      {"开始数字", &CGlobalData::first_id, 0, kBig},
      {"结束数字", &CGlobalData::last_id, 0, kBig}};
  return numbers;
}

std::vector<NamedPort> HallPorts(const CGlobalData& data) {
  std::vector<NamedPort> ports;
  for (size_t i = 0; i < 6; ++i) {
    const HallNumber& n = HallNumbers()[i];
    ports.push_back({std::string(n.name), data.*n.member});
  }
  return ports;
}

std::string DuplicateIdMessage(std::string_view field, std::string_view noun, std::string_view id) {
  return Quoted(field) + "：已有" + std::string(noun) + "使用 " + std::string(id) + "，请换一个。";
}

Outcome CheckQueueDelete(std::string_view id, int32_t visitors) {
  // Tested before the count, so the system queue is refused even when it is empty.
  if (id == CQClient::kDoneQueue)
    return Outcome::Fail("“@Done”是已完成客户所在的系统队列，不能删除。");
  if (visitors <= 0) return Outcome::Ok();
  return Outcome::Fail("队列" + Quoted(id) + "里还有 " + std::to_string(visitors) +
                       " 位客户在排队或办理，不能删除。请在他们都办完后再删除。");
}

Outcome CheckQueueRename(std::string_view id, int32_t visitors) {
  if (id == CQClient::kDoneQueue)
    return Outcome::Fail("“@Done”是已完成客户所在的系统队列，ID 不能修改。");
  if (visitors <= 0) return Outcome::Ok();
  return Outcome::Fail("队列" + Quoted(id) + "里还有 " + std::to_string(visitors) +
                       " 位客户，改了 ID 他们就找不到队列了。请在他们都办完后再改。");
}

}  // namespace qms::records
