// The command line shared by the database tools (qdbinit, qdbbackup): "--help" and "--version",
// the tool's own flags, and either a connection string or "--db-ini" followed by the tool's other
// positional arguments. Plain functions; no state.
#pragma once

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/outcome.h"

namespace qms::db {

struct ToolCommandLine {
  std::set<std::string, std::less<>> flags;  // the tool's flags that were given
  std::vector<std::string> positional;       // the other arguments, in order

  bool Has(std::string_view flag) const { return flags.contains(flag); }
};

// Parses argv. Gives the exit status when the program ends here: 0 after "--help" (usage on
// stdout) or "--version", 2 after an option that is not in flags (usage on stderr).
std::optional<int> ParseToolCommandLine(int argc, char** argv, const char* program,
                                        const char* usage,
                                        std::initializer_list<std::string_view> flags,
                                        ToolCommandLine* line);

// True when the positional arguments are a connection string (none with "--db-ini") followed by
// `others` more.
bool HasToolArguments(const ToolCommandLine& line, std::size_t others);

// The connection string of a tool whose arguments passed HasToolArguments: the one Lib\db.ini
// names with "--db-ini", else the first positional argument, taken off the list. Fails when
// Lib\db.ini names none.
Result<std::string> TakeToolConnection(ToolCommandLine& line);

}  // namespace qms::db
