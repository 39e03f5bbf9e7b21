/*
 * Finds the "/String" value inside a parameter line, reads it and swaps it in place. The rule
 * behind all of it: "//" inside a value stands for one "/", and a single "/" ends the value.
 * Writing loads the whole file, rebuilds its text through RewriteConnection and hands the result
 * to WriteParamFile.
 */
#include "setup/globsetup/db_ini_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/text_codec.h"

namespace qms::setup {

namespace {

// Where the value of `key` ("/String ") in a parameter line ends: at the next single "/".
std::size_t ValueEnd(std::string_view line, std::size_t from) {
  // In "a//b/DbType SQL" the pair at index 1 is skipped whole, the search goes on at 3, and the
  // single slash at index 4 is the end.
  std::size_t search = from;
  while (search < line.size()) {
    const std::size_t slash = line.find('/', search);
    if (slash == std::string_view::npos) break;
    if (slash + 1 < line.size() && line[slash + 1] == '/') {
      search = slash + 2;
      continue;
    }
    return slash;
  }
  return line.size();
}

// Where the value that begins at `from` ends when only a slash before a key of the Datasource
// line ends it.
std::size_t WrittenValueEnd(std::string_view line, std::size_t from) {
  for (std::size_t end = ValueEnd(line, from); end < line.size(); end = ValueEnd(line, end + 1)) {
    const std::string_view rest = line.substr(end + 1);
    // The blank after each key is part of the match, so a path part such as "/Database" does not
    // end the value.
    for (std::string_view key : {"DbType ", "Data ", "String "}) {
      if (rest.starts_with(key)) return end;
    }
  }
  return line.size();
}

}  // namespace

std::string ReadWrittenConnection(std::string_view file_name) {
  std::string connection;
  ReadParamFile(file_name, [&](const std::string& type, const std::string& line) {
    if (type != "Datasource") return;
    const std::size_t key = line.find("/String ");
    if (key == std::string::npos) return;
    const std::size_t begin = key + 8;
    connection = UnescapeParamValue(
        StripBlanks(std::string_view(line).substr(begin, WrittenValueEnd(line, begin) - begin)));
  });
  return connection;
}

std::string ReadRawConnection(std::string_view file_name) {
  std::string connection;
  ReadParamFile(file_name, [&](const std::string& type, const std::string& line) {
    if (type == "Datasource") connection = GetParamText(line, "/String");
  });
  return connection;
}

std::string RewriteConnection(std::string_view file_text, std::string_view connection) {
  const std::string escaped = EscapeParamValue(connection);
  std::vector<std::string> lines;
  std::istringstream in{std::string(file_text)};
  for (std::string line; std::getline(in, line);) {
    // Lines may end in LF or CR LF; dropping the CR here keeps the CR LF added below from doubling
    // it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  bool found = false;
  for (std::string& line : lines) {
    if (GetParamText(line, "/Data") != "Datasource") continue;
    found = true;
    const std::size_t key = line.find("/String ");
    if (key == std::string::npos) {
      line += "/String " + escaped;
      continue;
    }
    const std::size_t begin = key + 8;
    const std::size_t end = ValueEnd(line, begin);
    // Blanks before the next key belong to the old value: "old /DbType SQL" becomes "new/DbType
    // SQL".
    line.replace(begin, end - begin, escaped);
  }
  if (!found) lines.push_back("/Data Datasource/String " + escaped);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

bool WriteConnection(std::string_view connection, std::string_view file_name) {
  const std::string path = MapPath(file_name);
  // Stays empty when the file does not exist yet, and RewriteConnection then yields a file of one
  // line.
  std::string current;
  if (std::ifstream in(path, std::ios::binary); in) {
    current = DecodeFileText(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  std::error_code ignored;
  // A failure here is not reported by itself; it shows when WriteParamFile cannot write.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  return WriteParamFile(file_name, RewriteConnection(current, connection));
}

}  // namespace qms::setup
