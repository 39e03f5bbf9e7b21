// The answer of every program to a command line it does not understand: the word it did not
// know and the usage on stderr, exit status 2, before anything starts. A misspelt option must not
// start the program in another mode than the one asked for.
#pragma once

#include <string_view>

namespace qms {

inline constexpr int kUsageStatus = 2;

// Writes "<program>: unknown option <arg>", the usage and a pointer to --help to stderr; returns
// kUsageStatus.
int RefuseArgument(std::string_view program, std::string_view arg, std::string_view usage);

// True for the "/RT NoLoadData" a daily restart adds to a program's command line (see
// daily_restart.h), which changes nothing: `i` is moved past it.
bool SkipRestartMark(int argc, char** argv, int& i);

}  // namespace qms
