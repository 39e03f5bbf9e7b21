#include "common/base/settings_file.h"

#include <fstream>
#include <sstream>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "common/base/text_codec.h"

bool ReadParamFile(std::string_view file_name,
                   const std::function<void(const std::string&, const std::string&)>& on_record) {
  std::ifstream in(qms::MapPath(file_name), std::ios::binary);
  if (!in) return false;
  // Read through the stream's own calls: they turn a failed read (a folder opened as a file,
  // an I/O error) into badbit, where reading the buffer directly throws.
  std::string raw;
  char chunk[16384];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) raw.append(chunk, in.gcount());
  if (in.bad()) return false;
  std::istringstream lines(qms::DecodeFileText(raw));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    on_record(GetParamText(line, "/Data"), line);
  }
  return true;
}

bool WriteParamFile(std::string_view file_name, std::string_view text) {
  std::ofstream out(qms::MapPath(file_name), std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out << qms::Utf8ToGbk(text);
  // Flushing first lets a failed write show in the stream state that is returned.
  return static_cast<bool>(out.flush());
}

int ReadLogGrade(std::string_view file_name) {
  int grade = 3;
  ReadParamFile(file_name, [&](const std::string& type, const std::string& line) {
    if (type != "Log") return;
    const int32_t g = GetParamNumber(line, "/Grade");
    // A grade of 9 gives 2, not the starting 3, which stands for "no Log line at all".
    grade = (g < 0 || g > 5) ? 2 : g;
  });
  return grade;
}

int ReadLogKeepDays(std::string_view file_name) {
  int days = kDefaultLogKeepDays;
  ReadParamFile(file_name, [&](const std::string& type, const std::string& line) {
    if (type != "Log") return;
    const int32_t d = GetParamNumber(line, "/KeepDays");
    days = d >= 1 ? d : kDefaultLogKeepDays;
  });
  return days;
}

CDataSource ReadDataSource(std::string_view file_name) {
  CDataSource ds;
  ReadParamFile(file_name, [&](const std::string& type, const std::string& line) {
    if (type != "Datasource") return;
    // Both fields are set for each record, so a later one replaces an earlier one whole.
    ds.connection = GetParamText(line, "/String");
    ds.is_server = GetParamText(line, "/DbType") == "SQL";
  });
  ds.connection = qms::ReplaceAll(std::move(ds.connection), "%CurPath%", GetProgramDir());
  return ds;
}
