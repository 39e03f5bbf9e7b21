/*
 * Maps the program's arguments to a path, then loads, saves or deletes the layout stored there.
 * Text is decoded on the way in and converted to GBK on the way out.
 */
#include "printterm/design_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/base/program_paths.h"
#include "common/base/text_codec.h"

std::string DesignFilePath(std::string_view arguments) {
  if (arguments.empty()) return GetProgramDir() + "print.txt";
  // Tested before the backslash rule, so an absolute path containing a backslash stays as given.
  if (arguments.front() == '/') return std::string(arguments);
  const bool windows_form = arguments.find('\\') != std::string_view::npos ||
                            (arguments.size() > 1 && arguments[1] == ':');
  return windows_form ? qms::MapPath(arguments) : std::string(arguments);
}

bool LoadDesignFile(const std::string& path, CPrintContent& design) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Parsed into a separate object so that a bad line leaves the caller's design untouched.
  CPrintContent read;
  if (!read.FromXml(qms::DecodeFileText(line), nullptr)) return false;
  design.items.insert(design.items.end(), read.items.begin(), read.items.end());
  design.driver_type = read.driver_type;
  return true;
}

qms::Outcome SaveDesignFile(const std::string& path, const CPrintContent& design) {
  // The XML is built before the truncating open, so a layout that cannot be converted leaves the
  // old file intact.
  std::string xml;
  if (!design.ToXml(xml, nullptr)) return qms::Outcome::Fail("无法生成打印内容");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return qms::Outcome::Fail("无法写入文件 " + path + "：" + std::strerror(errno));
  out << qms::Utf8ToGbk(xml);
  // Buffered bytes may fail only here, for instance on a full disk.
  if (!out.flush()) return qms::Outcome::Fail("无法写入文件 " + path);
  return qms::Outcome::Ok();
}

void DeleteDesignFile(const std::string& path) {
  std::remove(path.c_str());
}
