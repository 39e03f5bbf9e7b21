#include "common/base/text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace qms {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is not well-formed.
std::size_t Utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t len;
  char32_t cp;
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return len;
}

// Bytes to skip at an ill-formed UTF-8 sequence: a valid lead byte with the continuation bytes
// that follow it (a truncated character is one bad character), else one byte.
std::size_t BadUtf8Span(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  const std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC2 ? 2 : 1;
  if (b0 > 0xF4) return 1;
  std::size_t n = 1;
  while (n < len && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
  return n;
}

// One iconv descriptor per direction and thread; iconv_open is too slow to call per text.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts in, calling on_bad(rest, out) whenever iconv stops at a byte sequence it cannot
  // take; on_bad appends its substitute and returns how many input bytes to skip (at least 1).
  template <typename OnBad>
  std::string Run(std::string_view in, OnBad on_bad) {
    std::string out;
    out.reserve(in.size() * 3 / 2 + 8);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[1024];
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      std::size_t src_left = in.size();
      char* dst = buf;
      std::size_t dst_left = sizeof buf;
      const std::size_t rc = iconv(cd_, &src, &src_left, &dst, &dst_left);
      const int err = errno;
      out.append(buf, static_cast<std::size_t>(dst - buf));
      in.remove_prefix(in.size() - src_left);
      if (rc != static_cast<std::size_t>(-1)) break;
      if (err == E2BIG) continue;
      // EILSEQ (bad or unmappable input) or EINVAL (truncated sequence at the end).
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      std::size_t skip = on_bad(in, out);
      in.remove_prefix(skip < in.size() ? skip : in.size());
    }
    return out;
  }

 private:
  iconv_t cd_;
};

Converter& ToGbk() {
  thread_local Converter c("GBK", "UTF-8");
  return c;
}

Converter& ToUtf8() {
  thread_local Converter c("UTF-8", "GBK");
  return c;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = Utf8SequenceLength(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  Converter& c = ToGbk();
  if (!c.ok()) return std::string(utf8);
  const auto on_bad = [](std::string_view rest, std::string& out) {
    out.push_back('?');
    const std::size_t n = Utf8SequenceLength(rest);
    return n == 0 ? BadUtf8Span(rest) : n;
  };
  // ASCII is the same in both encodings, and UTF-8 sequences hold no ASCII byte: only the runs of
  // other bytes go through the converter (texts on the wire are mostly XML markup).
  std::string out;
  out.reserve(utf8.size() + 8);
  while (!utf8.empty()) {
    std::size_t n = 0;
    while (n < utf8.size() && static_cast<unsigned char>(utf8[n]) < 0x80) ++n;
    out.append(utf8.substr(0, n));
    utf8.remove_prefix(n);
    n = 0;
    while (n < utf8.size() && static_cast<unsigned char>(utf8[n]) >= 0x80) ++n;
    if (n > 0) out += c.Run(utf8.substr(0, n), on_bad);
    utf8.remove_prefix(n);
  }
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  Converter& c = ToUtf8();
  if (!c.ok()) return std::string(gbk);
  return c.Run(gbk, [](std::string_view, std::string& out) {
    out.append(kReplacement);
    return std::size_t{1};
  });
}

std::size_t GbkLength(std::string_view utf8) {
  if (IsAscii(utf8)) return utf8.size();
  return Utf8ToGbk(utf8).size();
}

std::string TruncateToGbkBytes(std::string_view utf8, std::size_t max_bytes) {
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t n = Utf8SequenceLength(utf8.substr(pos));
    if (n == 0) n = 1;  // a stray byte leaves as one "?"
    const std::size_t width = GbkLength(utf8.substr(pos, n));
    if (used + width > max_bytes) break;
    used += width;
    pos += n;
  }
  return std::string(utf8.substr(0, pos));
}

std::string DecodeFileText(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return GbkToUtf8(bytes);
}

}  // namespace qms
