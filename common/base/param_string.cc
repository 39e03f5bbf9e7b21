/*
 * Picks fields out of parameter lines such as "/Data Gateway/Secret abc" and turns text into
 * numbers and lists. A slash ends a value, so one inside a value is written twice:
 * EscapeParamValue doubles it, and GetParamText steps over the pair and undoes it through
 * UnescapeParamValue. AtolLike and AtoiLow32 report no errors: they stop at the first character
 * that is not a digit and give 0 when there was no digit.
 */
#include "common/base/param_string.h"

#include <limits>

#include "common/base/program_paths.h"

namespace qms {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view StripBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

int32_t AtolLike(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // One above the int32_t maximum, so that -2147483648 still comes out exactly; a positive value
  // is cut to 2147483647 at the end.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;  // saturate; further digits change nothing
  }
  if (negative) return static_cast<int32_t>(-value);
  return value > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                     : static_cast<int32_t>(value);
}

// Keeps the low 32 bits where AtolLike saturates: "4294967297" gives 1 here and 2147483647 there.
int32_t AtoiLow32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  constexpr uint64_t kLimit = uint64_t{1} << 63;  // saturate like a 64-bit strtoll
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) {
    value = ~value + 1;
  } else if (value == kLimit) {
    value = kLimit - 1;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

}  // namespace qms

std::string GetParamText(std::string_view source, std::string_view key_in) {
  if (source.empty()) return {};
  std::string key(key_in);
  // The blank ends the key's name, so "/Key" does not match "/Keys x".
  if (key.empty() || key.back() != ' ') key.push_back(' ');
  const std::size_t start = source.find(key);
  if (start == std::string_view::npos) return {};
  const std::size_t value_begin = start + key.size();

  std::size_t end = source.size();
  // Starts behind the key's own leading slash, which would otherwise end the value at once.
  std::size_t search = start + 1;
  while (search < source.size()) {
    const std::size_t slash = source.find('/', search);
    if (slash == std::string_view::npos) break;
    if (slash + 1 < source.size() && source[slash + 1] == '/') {
      search = slash + 2;  // "//" is an escaped slash inside the value
      continue;
    }
    end = slash;
    break;
  }
  if (end <= value_begin) return {};

  // Blanks are stripped before unescaping, so one written as #(20) at either end survives: "/Key
  // #(20)a " gives " a".
  return UnescapeParamValue(qms::StripBlanks(source.substr(value_begin, end - value_begin)));
}

std::string UnescapeParamValue(std::string_view written) {
  return qms::ReplaceAll(qms::ReplaceAll(std::string(written), "#(20)", " "), "//", "/");
}

// Gives -1 when the key is not there and 0 when its value is empty or no number. Unlike
// GetParamText it adds no blank to the key and ends the value at the next slash, doubled or not.
int32_t GetParamNumber(std::string_view source, std::string_view key) {
  if (key.empty()) return -1;
  const std::size_t start = source.find(key);
  if (start == std::string_view::npos) return -1;
  const std::size_t value_begin = start + key.size();
  std::size_t end = source.find('/', start + 1);
  if (end == std::string_view::npos) end = source.size();
  if (end <= value_begin) return 0;
  return qms::AtolLike(qms::StripBlanks(source.substr(value_begin, end - value_begin)));
}

std::string EscapeParamValue(std::string_view value) {
  return qms::ReplaceAll(std::string(value), "/", "//");
}

void SplitText(std::string_view source, std::string_view separator, bool keep_blanks,
               std::vector<std::string>& pieces) {
  // `source` must not view a string held in `pieces`, since clearing destroys it.
  pieces.clear();
  std::string_view rest = source;
  while (!rest.empty()) {
    const std::size_t pos = separator.empty() ? std::string_view::npos : rest.find(separator);
    std::string_view piece = rest.substr(0, pos);
    if (!keep_blanks) piece = qms::StripBlanks(piece);
    // Empty pieces are dropped: "a,,b" gives two pieces, so an index does not tell the position in
    // the source.
    if (!piece.empty()) pieces.emplace_back(piece);
    rest = pos == std::string_view::npos ? std::string_view{} : rest.substr(pos + separator.size());
    if (!keep_blanks) rest = qms::StripBlanks(rest);
  }
}

void SplitNumbers(std::string_view source, std::string_view separator,
                  std::vector<uint32_t>& numbers) {
  std::vector<std::string> pieces;
  SplitText(source, separator, false, pieces);
  numbers.clear();
  for (const std::string& piece : pieces) {
    const int32_t n = qms::AtolLike(piece);
    // AtolLike gives 0 for words too; looking for a "0" keeps a written zero and drops "abc". A
    // negative number wraps: "-1" is stored as 4294967295.
    if (n != 0 || piece.find('0') != std::string::npos) numbers.push_back(static_cast<uint32_t>(n));
  }
}
