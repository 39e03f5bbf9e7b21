/*
 * Splits a command line into leading options and the command text, and judges from display
 * settings whether a window can be shown.
 */
#include "relaunch/relaunch_args.h"

#include <string_view>

namespace {

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

}  // namespace

qms::Result<CRelaunchArgs> ParseRelaunchArgs(const std::vector<std::string>& args) {
  CRelaunchArgs parsed;
  std::size_t i = 0;
  // A word starting with "-" before the command is an option: a misspelt one is refused.
  for (; i < args.size() && args[i].starts_with("-"); ++i) {
    const std::string& option = args[i];
    // Lets a command itself begin with "-".
    if (option == "--") {
      ++i;
      break;
    }
    if (option == "--help") {
      parsed.help = true;
    } else if (option == "--version") {
      parsed.version = true;
    } else if (option == "--headless") {
      parsed.headless = true;
    } else {
      return qms::Outcome::Fail("unknown option " + option);
    }
  }
  // Words are joined by single spaces without quoting: {"a b", "c"} becomes "a b c".
  for (const std::size_t first = i; i < args.size(); ++i) {
    if (i > first) parsed.command.push_back(' ');
    parsed.command += args[i];
  }
  return parsed;
}

// An empty variable counts as unset.
bool CanShowWindow(const char* display, const char* wayland_display, const char* qpa_platform) {
  return IsSet(display) || IsSet(wayland_display) ||
         (qpa_platform != nullptr && std::string_view(qpa_platform).starts_with("offscreen"));
}
