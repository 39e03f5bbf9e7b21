// The printer plug-in's daily text logs: "D:\log\<name>_<MMDD>.log" (below the drive root, see
// common/base/program_paths.h), one file per log name and day of the year. A file last written in
// an earlier year is emptied before its first new line, so each file holds one day of one year.
// Lines are UTF-8. A file that cannot be opened is skipped silently. Thread-safe (each call opens,
// appends and closes; lines are written with one call).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

// Line formats: 4 "日期:Y年M月D日 时间:hh:mm:ss  text", 0 "Command:text ", 3 the text alone;
// 1 and 2 a date line followed by "\tSend = text" or "\tReceive = text"; others "No Used".
void WriteDevLog(std::string_view name, std::string_view text, int kind = 4);

// The same at a given local time (tests).
void WriteDevLogAt(std::string_view name, std::string_view text, int kind, const std::tm& now);

// The file name of a log on a given day.
std::string DevLogPath(std::string_view name, const std::tm& now);
