/*
 * Turns a settings file into numbered lines of words: ReadConfFile loads and decodes the bytes,
 * ParseConfText splits the text, and HallConfProblem words a message from a line's number. Dropped
 * lines still count, so the numbers agree with what an editor shows.
 */
#include "common/base/conf_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "common/base/text_codec.h"

std::vector<ConfLine> ParseConfText(std::string_view text) {
  std::vector<ConfLine> lines;
  int number = 0;
  while (!text.empty() || number == 0) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = line.substr(0, line.find('#'));
    ConfLine parsed{number, {}};
    std::size_t i = 0;
    // IsBlank also takes the "\r" of a CR LF ending, so it does not stick to the last word.
    while (i < line.size()) {
      while (i < line.size() && qms::IsBlank(line[i])) ++i;
      const std::size_t start = i;
      while (i < line.size() && !qms::IsBlank(line[i])) ++i;
      if (i > start) parsed.words.emplace_back(line.substr(start, i - start));
    }
    if (!parsed.words.empty()) lines.push_back(std::move(parsed));
    if (text.empty()) break;
  }
  return lines;
}

qms::Result<ConfFile> ReadConfFile(std::string_view file_name) {
  const std::string path = qms::MapPath(file_name);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return ConfFile{};
    return qms::Outcome::Fail("无法读取 " + path + "：" + std::strerror(errno));
  }
  std::string raw;
  // The last, short read fails though it delivered bytes; gcount() keeps them. 20000 bytes arrive
  // as 16384 and 3616, and a third read with none ends the loop.
  char chunk[16384];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) raw.append(chunk, in.gcount());
  // End of file does not set badbit, so this catches a read that broke off, which would otherwise
  // pass for a shorter file.
  if (in.bad()) return qms::Outcome::Fail("无法读取 " + path);
  return ConfFile{true, ParseConfText(qms::DecodeFileText(raw))};
}

std::string HallConfProblem(const ConfLine& line, std::string_view why) {
  return std::string(kHallConfFile) + " 第 " + std::to_string(line.number) + " 行：" +
         std::string(why);
}
