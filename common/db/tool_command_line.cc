/*
 * Sorts a tool's arguments into flags and positionals, then takes the connection from one of two
 * places. The calls build on each other: parse, check the count, then take the connection.
 */
#include "common/db/tool_command_line.h"

#include <cstdio>

#include "common/base/settings_file.h"
#include "common/base/usage_error.h"

namespace qms::db {

std::optional<int> ParseToolCommandLine(int argc, char** argv, const char* program,
                                        const char* usage,
                                        std::initializer_list<std::string_view> flags,
                                        ToolCommandLine* line) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Arguments are handled in order, so an unknown option before "--help" is refused first.
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", program, QMS_VERSION);
      return 0;
    }
    if (!arg.starts_with("-")) {
      line->positional.push_back(arg);
      continue;
    }
    bool known = false;
    // "--db-ini" gets no special treatment here: a tool must list it among its flags to accept it.
    for (std::string_view flag : flags) known = known || flag == arg;
    if (!known) return RefuseArgument(program, arg, usage);
    line->flags.insert(arg);
  }
  return std::nullopt;
}

bool HasToolArguments(const ToolCommandLine& line, std::size_t others) {
  // With others = 1, two positionals are needed, or one with "--db-ini".
  return line.positional.size() == others + (line.Has("--db-ini") ? 0 : 1);
}

Result<std::string> TakeToolConnection(ToolCommandLine& line) {
  if (!line.Has("--db-ini")) {
    // Needs a non-empty list, which HasToolArguments guarantees without "--db-ini".
    std::string connection = std::move(line.positional.front());
    line.positional.erase(line.positional.begin());
    return connection;
  }
  std::string connection = ReadDataSource().connection;
  if (connection.empty()) return Outcome::Fail("Lib\\db.ini names no connection string");
  return connection;
}

}  // namespace qms::db
