/*
 * Reads the library file into fragments and finds them by key. Load takes the bytes through
 * ReadLibraryLines, which settles the encoding and splits the lines, and passes the wave lines to
 * Add, which stores the fragment and indexes it under its lower-cased FragmentKey. LoadSound fills
 * in the audio separately, during Load for texts that start with a digit and otherwise when a
 * caller asks. The vector owns the fragments while the index and the callers hold plain pointers,
 * so a second Load on the same object leaves earlier pointers dangling.
 */
#include "plugins/voice/wave_library.h"

#include <fstream>
#include <iterator>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "common/base/wl_log.h"
#include "plugins/voice/voice_text.h"

namespace {

struct KeyRule {
  std::string_view text;
  std::string_view key;
};

// Outside the _C rows, the [s] and [c] forms share a key, so if a library has both, the one
// earlier in the file is found. Lookups must use the exact spelling of the key, which differs
// between the two _N groups: MenGuYu for ClientId, MengGuYu for AimWnd.
constexpr KeyRule kKeyRules[] = {
    {"%[s]ClientId_C%", "[sing ID]"},
    {"%[c]ClientId_C%", "[comb ID]"},
    {"%[s]ClientId_E%", "[ID]English"},
    {"%[c]ClientId_E%", "[ID]English"},
    {"%[s]ClientId_M%", "[ID]MinNanYu"},
    {"%[c]ClientId_M%", "[ID]MinNanYu"},
    {"%[s]ClientId_W%", "[ID]WeiYu"},
    {"%[c]ClientId_W%", "[ID]WeiYu"},
    {"%[s]ClientId_N%", "[ID]MenGuYu"},
    {"%[c]ClientId_N%", "[ID]MenGuYu"},
    {"%[s]ClientId_G%", "[ID]YueYu"},
    {"%[c]ClientId_G%", "[ID]YueYu"},
    {"%[s]AimWnd_C%", "[single AimWnd]"},
    {"%[c]AimWnd_C%", "[comb AimWnd]"},
    {"%[s]AimWnd_E%", "[AimWnd]English"},
    {"%[c]AimWnd_E%", "[AimWnd]English"},
    {"%[s]AimWnd_M%", "[AimWnd]MinNanYu"},
    {"%[c]AimWnd_M%", "[AimWnd]MinNanYu"},
    {"%[s]AimWnd_W%", "[AimWnd]WeiYu"},
    {"%[c]AimWnd_W%", "[AimWnd]WeiYu"},
    {"%[s]AimWnd_N%", "[AimWnd]MengGuYu"},
    {"%[c]AimWnd_N%", "[AimWnd]MengGuYu"},
    {"%ClientName%", "[Name]"},
    {"%ParentQueue%", "[Queue]"},
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Touches ASCII letters alone, so the bytes of multi-byte UTF-8 characters pass through
    // whatever the locale is.
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// UTF-16LE (after the FF FE mark) to UTF-8; lone surrogates become U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) {
    return uint32_t(uint8_t(bytes[i])) | (uint32_t(uint8_t(bytes[i + 1])) << 8);
  };
  // Reads two bytes at a time; an odd last byte is dropped.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // A pair carries 10 bits in each half above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = U+1F600. The extra step of i then skips the low half.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    AppendUtf8(out, u);
  }
  return out;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

std::string FragmentKey(std::string_view text) {
  for (const KeyRule& r : kKeyRules) {
    if (r.text == text) return std::string(r.key);
  }
  return std::string(text);
}

std::vector<std::string> ReadLibraryLines(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
    text = Utf16LeToUtf8(bytes.substr(2));
  } else {
    text = qms::voice::DecodeFileText(bytes);
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Takes CR LF as one line end; otherwise each pair would add an empty line. Two separate line
    // ends in a row do give an empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Keeps a last line without a line end; a text that ends with one adds nothing here.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

bool CWaveLibrary::Load(std::string_view file_name) {
  LogTo(log_, "开始初始化 声音合成模块 :  " + std::string(file_name), 3);
  // Cleared before the file is read, so a failed load leaves an empty library and not the old
  // fragments.
  fragments_.clear();
  by_key_.clear();
  std::string bytes;
  if (!ReadWholeFile(qms::MapPath(file_name), bytes)) {
    LogTo(log_, "语音库文件无法打开: " + qms::MapPath(file_name), 1);
    return false;
  }
  for (const std::string& line : ReadLibraryLines(bytes)) {
    const std::string type = GetParamText(line, "/Data");
    if (type == "Setting") {
      const std::string space = GetParamText(line, "/MachineTimeSpace");
      if (!space.empty()) machine_time_space_ = qms::AtolLike(space);
      continue;
    }
    if (type != "Wave") continue;
    const std::string time = GetParamText(line, "/Time");
    CWaveFragment* f = Add(GetParamText(line, "/Path"), time.empty() ? -1 : qms::AtolLike(time),
                           GetParamText(line, "/String"));
    // The result is not used: a recording that fails to load is logged and its fragment stays in
    // the library without sound.
    if (!f->text.empty() && f->text[0] >= '0' && f->text[0] <= '9') LoadSound(*f);
  }
  LogTo(log_, "装载语音库成功，语音片段个数 :  " + std::to_string(fragments_.size()), 2);
  return true;
}

CWaveFragment* CWaveLibrary::Add(std::string path, int32_t time, std::string text) {
  auto f = std::make_unique<CWaveFragment>();
  f->path = std::move(path);
  f->time = time;
  f->text = std::move(text);
  CWaveFragment* raw = f.get();
  // try_emplace keeps an existing entry, which makes the first fragment with a key win. The
  // pointer stays valid as fragments_ grows, because the vector moves the unique_ptrs and not the
  // fragments. The key is taken here once, so a later change of text would not be indexed.
  by_key_.try_emplace(Lower(FragmentKey(raw->text)), raw);
  fragments_.push_back(std::move(f));
  return raw;
}

bool CWaveLibrary::LoadSound(CWaveFragment& fragment) {
  // Dropped first, so that every failure below leaves loaded() false, even for a fragment that had
  // sound before.
  fragment.sound.clear();
  fragment.pcm = CPcm();
  if (fragment.path.empty()) {
    LogTo(log_, "语音片段没有文件: " + fragment.text, 1);
    return false;
  }
  const std::string file = qms::MapPath(fragment.path);
  std::string bytes;
  if (!ReadWholeFile(file, bytes) || bytes.empty()) {
    LogTo(log_, "语音文件无法读取: " + file, 1);
    return false;
  }
  qms::Result<CPcm> pcm = DecodeSound(bytes);
  if (!pcm) {
    LogTo(log_, "语音文件无法解码: " + file + " (" + pcm.reason() + ")", 1);
    return false;
  }
  fragment.sound = std::move(bytes);
  fragment.pcm = std::move(pcm.value());
  return true;
}

CWaveFragment* CWaveLibrary::FindFragment(std::string_view key) {
  // The argument is lower-cased but not passed through FragmentKey: "[name]" finds the
  // "%ClientName%" recording, while "%ClientName%" itself does not.
  const auto it = by_key_.find(Lower(key));
  return it == by_key_.end() ? nullptr : it->second;
}
