/*
 * Converts between GBK and UTF-8 with an iconv descriptor that lives for one call, so nothing
 * stays behind in the calling thread. Both public functions drive Iconv::Convert, which consumes
 * its input view as it goes; the position where it stops tells DecodeFileText which byte to
 * replace.
 */
#include "plugins/voice/voice_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "common/base/text_codec.h"

namespace qms::voice {

namespace {

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts as much as it can; false at an input it cannot convert (in is left there).
  bool Convert(std::string_view& in, std::string& out) {
    char buf[512];
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      size_t src_left = in.size();
      char* dst = buf;
      size_t dst_left = sizeof buf;
      const size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      out.append(buf, size_t(dst - buf));
      // Runs before the error check, so that on failure the view starts exactly at the offending
      // byte.
      in.remove_prefix(in.size() - src_left);
      // E2BIG means that buf is full; the next pass continues with an empty one.
      if (r == size_t(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  return 2;
}

}  // namespace

std::string DecodeFileText(std::string_view bytes) {
  if (qms::IsValidUtf8(bytes)) return std::string(bytes);
  Iconv cd("UTF-8", "GBK");
  if (!cd.ok()) return std::string(bytes);
  std::string out;
  while (!cd.Convert(bytes, out)) {
    out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is not GBK
    // Dropping one byte guarantees progress, so the loop ends.
    bytes.remove_prefix(1);
  }
  return out;
}

size_t GbkLength(std::string_view utf8) {
  Iconv cd("GBK", "UTF-8");
  size_t length = 0;
  while (!utf8.empty()) {
    // Clamped for a text cut off inside a character; the incomplete rest then fails to convert and
    // counts as 1.
    const size_t n = std::min(Utf8Length(static_cast<unsigned char>(utf8[0])), utf8.size());
    std::string_view one = utf8.substr(0, n);
    utf8.remove_prefix(n);
    if (n == 1) {
      ++length;
      continue;
    }
    std::string gbk;
    length += cd.ok() && cd.Convert(one, gbk) ? gbk.size() : 1;
  }
  return length;
}

}  // namespace qms::voice
