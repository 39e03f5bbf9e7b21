// The checks a hall's configuration passes before it is stored, shared by the desktop setup tools
// and the browser's administration: each succeeds when the value may be stored, and otherwise
// fails with the message shown to the user, in Chinese, naming the field ("“ID”不能为空。").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/outcome.h"
#include "common/records/global_data.h"

namespace qms::records {

// The limits of a text field: a column holds up to 255 bytes; an id may also be required and be
// held to a set of characters and a length in characters.
struct TextRule {
  bool required = false;
  int max_bytes = 255;
  int max_chars = 0;          // 0: no limit beyond the bytes
  std::string allowed;        // a regular expression character class ("A-Za-z0-9"), empty: any
  std::string allowed_words;  // how the message names the allowed characters
};

// The id of a queue or a staff member: required, without blanks.
TextRule RecordIdRule();
// The id of a counter: 1 to kCounterIdMaxChars letters, digits and _ - @ .
inline constexpr int kCounterIdMaxChars = 6;
TextRule CounterIdRule();

Outcome CheckText(std::string_view name, std::string_view value, const TextRule& rule);

// What a whole-number field that holds anything else says, after the field's name.
inline constexpr std::string_view kWholeNumberMessage = "请输入一个整数。";

// Reads a whole number (blanks around it allowed) between min and max into `value`.
Outcome CheckWholeNumber(std::string_view name, std::string_view text, int32_t& value,
                         int32_t min = INT32_MIN, int32_t max = INT32_MAX);
// A number already read, held to min..max.
Outcome CheckRange(std::string_view name, int64_t number, int32_t min, int32_t max);

// The keypads' device word: 1 to 32 printable ASCII characters without blanks.
Outcome CheckDeviceWord(std::string_view word);

// 结束数字 is 0 (no end) or greater than 开始数字.
Outcome CheckLastNumber(int32_t first_id, int32_t last_id);

// The ports of the hall, each with its field's name; no two may be the same. `clash` (when not
// null) is set to the index of the later port of the first pair that clashes.
struct NamedPort {
  std::string name;
  int32_t port = 0;
};
Outcome CheckPortClash(const std::vector<NamedPort>& ports, size_t* clash = nullptr);

// The whole numbers of the hall's settings, each with its field's name and its range; the first
// six are the ports.
struct HallNumber {
  std::string_view name;
  int32_t CGlobalData::*member;
  int32_t min;
  int32_t max;
};
const std::vector<HallNumber>& HallNumbers();
std::vector<NamedPort> HallPorts(const CGlobalData& data);

// What to say when another record of the same kind (`noun`: "队列", "诊室", "员工") already has
// the id.
std::string DuplicateIdMessage(std::string_view field, std::string_view noun, std::string_view id);

// Whether a queue holding `visitors` waiting or served visitors may be deleted or renamed, and
// why not ("@Done", where finished visitors stay, never may).
Outcome CheckQueueDelete(std::string_view id, int32_t visitors);
Outcome CheckQueueRename(std::string_view id, int32_t visitors);

}  // namespace qms::records
