/*
 * Turns a run of digits into the recordings that speak it. ReadNumber strips leading zeros and
 * then takes the first reading that fits: digit by digit, one recording for a small value, or one
 * recording per decimal place. The prefix functions supply the language part of each key, and the
 * library turns keys into fragments.
 */
#include "plugins/voice/number_reader.h"

#include <algorithm>

#include "common/base/wl_log.h"
#include "plugins/voice/wave_library.h"

namespace {

constexpr std::string_view kNumberWord = "号";

}  // namespace

std::string WholeNumberPrefix(int lang) {
  switch (lang) {
    case 1:
      return "e";
    case 2:
      return "m";
    case 3:
      return "w";
    case 4:
      return "n";
    default:
      return "";
  }
}

std::string SingleDigitPrefix(int lang) {
  const std::string p = WholeNumberPrefix(lang);
  return p.empty() ? "s" : p;
}

std::vector<CWaveFragment*> ReadNumber(std::string_view digits, int lang, int compose,
                                       bool number_word, CWaveLibrary& library, CWlLog* log) {
  std::vector<CWaveFragment*> out;
  if (digits.empty()) return out;
  // For an all-zero run the search gives npos, and the minimum keeps the last digit: "000" becomes
  // "0", "012" becomes "12".
  const size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
  digits.remove_prefix(first);

  if (compose == 1 || lang == 1) {
    LogTo(log, "发1，2，3这种声音", 5);
    const std::string prefix = SingleDigitPrefix(lang);
    for (char d : digits) {
      CWaveFragment* f = library.FindFragment(prefix + d);
      if (f == nullptr) break;
      out.push_back(f);
    }
    if (number_word) {
      if (CWaveFragment* f = library.FindFragment(kNumberWord)) out.push_back(f);
    }
    return out;
  }

  const std::string prefix = WholeNumberPrefix(lang);
  // The length is tested first, so stoi sees at most two digits and cannot overflow.
  if (digits.size() <= 2 && std::stoi(std::string(digits)) <= 20) {
    std::string key = prefix + std::string(digits);
    if (number_word) key += kNumberWord;
    if (CWaveFragment* f = library.FindFragment(key)) out.push_back(f);
    return out;
  }

  // Places above the ten-thousands have no recordings.
  if (digits.size() > 5) return out;
  const size_t n = digits.size();
  const size_t lowest = digits.find_last_not_of('0');  // never npos: the value is over 20
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; ++i) {
    const char d = digits[i];
    // Looking back at i - 1 is in range because the first digit is not zero here.
    if (d == '0') {
      // One "0" per run of zeros between non-zero digits; trailing zeros are silent.
      if (i < lowest && digits[i - 1] != '0') keys.emplace_back("0");
      continue;
    }
    // Each digit carries the zeros of its place: "10203" gives "10000", "0", "200", "0", "3".
    std::string key = prefix + d + std::string(n - 1 - i, '0');
    if (number_word && i == lowest) key += kNumberWord;
    keys.push_back(std::move(key));
  }
  for (const std::string& key : keys) {
    CWaveFragment* f = library.FindFragment(key);
    if (f == nullptr) {
      LogTo(log, "数字语音缺少片段: " + key, 4);
      // Fragments already found are dropped too, so a number is never spoken with a place left
      // out.
      return {};
    }
    out.push_back(f);
  }
  return out;
}
