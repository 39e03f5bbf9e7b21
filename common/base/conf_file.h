// Settings files in the manner of PostgreSQL's pg_hba.conf: one setting a line, its words
// separated by blanks, "#" and what follows it on the line a comment, blank lines skipped. Read as
// UTF-8 when the file is valid UTF-8, else as GBK (as every settings file of the system).
//
// "Lib\hall.conf" is the hall's network settings file: who may connect to which of the queue
// server's ports, how many connections an address may hold, and what else the hall's own programs
// share about the network. Each program takes the lines it knows and leaves the others.
// Thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/base/outcome.h"

inline constexpr std::string_view kHallConfFile = "Lib\\hall.conf";

struct ConfLine {
  int number = 0;  // from 1, for the messages about it
  std::vector<std::string> words;
};

struct ConfFile {
  bool found = false;  // false: there is no such file (its lines are then empty)
  std::vector<ConfLine> lines;
};

// The file below the program directory (see program_paths.h); fails when it exists but cannot be
// read (a folder of that name, an I/O error).
qms::Result<ConfFile> ReadConfFile(std::string_view file_name);
// The lines of a text, as they would be read from a file.
std::vector<ConfLine> ParseConfText(std::string_view text);
// What is said about a line of Lib\hall.conf that cannot be taken: "Lib\hall.conf 第 N 行：why".
std::string HallConfProblem(const ConfLine& line, std::string_view why);
