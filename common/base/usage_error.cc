/*
 * Prints the refusal of an unknown option and steps over the restart mark in an argument list.
 */
#include "common/base/usage_error.h"

#include <cstring>
#include <iostream>

namespace qms {

int RefuseArgument(std::string_view program, std::string_view arg, std::string_view usage) {
  std::cerr << program << ": unknown option " << arg << "\n" << usage;
  if (!usage.empty() && usage.back() != '\n') std::cerr << "\n";
  std::cerr << "(" << program << " --help shows every option)\n";
  return kUsageStatus;
}

bool SkipRestartMark(int argc, char** argv, int& i) {
  if (std::strcmp(argv[i], "/RT") != 0) return false;
  // i ends on the last word consumed, not after it: from 3 it moves to 4.
  if (i + 1 < argc && std::strcmp(argv[i + 1], "NoLoadData") == 0) ++i;
  return true;
}

}  // namespace qms
