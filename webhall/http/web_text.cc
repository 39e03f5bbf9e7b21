/*
 * Decodes form text and checks values taken from it. ParseForm splits the raw text first and
 * decodes each part afterwards, and FormValue reads the result. The checks are separate: decoding
 * itself lets any byte through, so callers apply the check that fits each value.
 */
#include "webhall/http/web_text.h"

#include <cstdio>
#include <ctime>

#include "common/base/text_codec.h"

namespace webhall {

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      // Both digits must exist and be hexadecimal: "%26" becomes 2 * 16 + 6 = 38, "&". The "%4" at
      // the end of a text stays as it is.
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}
}  // namespace

std::map<std::string, std::string> ParseForm(std::string_view body) {
  std::map<std::string, std::string> form;
  while (!body.empty()) {
    const std::size_t amp = body.find('&');
    const std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" separates, so "a=1=2" gives "a" the value "1=2". Encoded "%26" and "%3D"
    // are still undecoded here and cannot split anything.
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      form[Decode(pair)] = "";
    } else {
      form[Decode(pair.substr(0, eq))] = Decode(pair.substr(eq + 1));
    }
  }
  return form;
}

std::string FormValue(const std::map<std::string, std::string>& form, std::string_view key) {
  auto it = form.find(std::string(key));
  // An absent key and an empty value look the same to the caller.
  return it == form.end() ? std::string() : it->second;
}

bool IsSafeId(std::string_view id) {
  if (id.empty() || id.size() > 32) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '@' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool IsSafeText(std::string_view text, std::size_t max_bytes) {
  if (text.size() > max_bytes || !qms::IsValidUtf8(text)) return false;
  for (char c : text) {
    // Without the cast, a signed char would make the bytes of Chinese text negative and have them
    // refused.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool IsDateText(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  // The digit check above keeps stoi from throwing, and the month's range is checked before it
  // indexes kDays.
  const int y = std::stoi(std::string(t.substr(0, 4)));
  const int m = std::stoi(std::string(t.substr(5, 2)));
  const int d = std::stoi(std::string(t.substr(8, 2)));
  if (y < 1970 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string LocalTimeText(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The expanded format must fit in 31 characters and the terminator.
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

}  // namespace webhall
