// Parameter files: text files of parameter strings, one record per line, below the program
// directory unless the name starts with a drive. Files are read as UTF-8 when they are valid
// UTF-8, else as GBK; the programs write them in GBK.
//
// The readers of "lib\qlog.ini", "Lib\db.ini" and "Lib\tjsj.ini" live here, all on one routine.
// Functions are thread-safe.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// Calls on_record(type, line) for every line, in file order, with the line's "/Data" value as
// `type`. Returns false (calling nothing) when the file cannot be opened or read (a folder
// of that name, an I/O error).
bool ReadParamFile(
    std::string_view file_name,
    const std::function<void(const std::string& type, const std::string& line)>& on_record);

// Writes `text` to the file in GBK, replacing it. Returns false when it cannot be written.
bool WriteParamFile(std::string_view file_name, std::string_view text);

// The log grade of "lib\qlog.ini" (or another file of the same form): 3 when there is no
// "/Data Log" line, 2 when the last one's "/Grade" is missing or outside 0 to 5.
int ReadLogGrade(std::string_view file_name = "lib\\qlog.ini");

// How many days a program's daily logs are kept: the "/KeepDays" of the "/Data Log" record of
// "lib\qlog.ini", 30 when it is missing or below 1.
inline constexpr int kDefaultLogKeepDays = 30;
int ReadLogKeepDays(std::string_view file_name = "lib\\qlog.ini");

struct CDataSource {
  std::string connection;  // with every "%CurPath%" replaced by the program directory
  bool is_server = false;  // "/DbType SQL"
};

// The "/Data Datasource" record of "Lib\db.ini" (or "Lib\tjsj.ini"); the connection text is empty
// when the file or the record is missing.
CDataSource ReadDataSource(std::string_view file_name = "Lib\\db.ini");
