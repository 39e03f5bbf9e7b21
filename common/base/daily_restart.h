// The daily restart of the programs that run all day (the queue server, the import service): in
// the first minute of a new day each starts relaunch with its own command line and ends, and
// relaunch starts it again ten seconds later.
#pragma once

#include <ctime>
#include <string>

#include "common/base/outcome.h"

namespace qms {

// Starts relaunch, found beside `program` (the running program's path, RunningProgramPath(): not
// the program directory, which NIMBUS_PROGRAM_DIR may put elsewhere), with the command line
// `"<program>" /RT NoLoadData`, and " --headless" for a headless program. Ok once relaunch runs;
// otherwise why not, with relaunch's path and the system's words.
Outcome StartRelaunch(const std::string& program, bool headless);

}  // namespace qms
