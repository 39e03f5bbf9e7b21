/*
 * Builds the command line to run again and hands it to relaunch as one single argument, so the
 * program's path has to be quoted inside it.
 */
#include "common/base/daily_restart.h"

#include <cerrno>
#include <cstring>

#include "common/base/process_launch.h"

namespace qms {

Outcome StartRelaunch(const std::string& program, bool headless) {
  const std::string relaunch = program.substr(0, program.rfind('/') + 1) + "relaunch";
  std::string command = QuoteCommandWord(program) + " /RT NoLoadData";
  if (headless) command += " --headless";
  if (LaunchDetached({relaunch, command}) < 0) {
    // Saved first, since building the message may change errno.
    const int error = errno;
    return Outcome::Fail("无法启动 " + relaunch + "：" + std::strerror(error));
  }
  return Outcome::Ok();
}

}  // namespace qms
