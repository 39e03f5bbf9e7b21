// record_args: a helper program for tests of starting programs. Records how it was started (see
// recorded_run.h) in the file named by QMS_RECORD_ARGS_TO and ends with exit code 0.
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "common/testing/recorded_run.h"

int main(int argc, char** argv) {
  qms::testing::RecordedRun run;
  run.started = std::chrono::steady_clock::now();
  run.args.assign(argv, argv + argc);
  run.session_leader = getsid(0) == getpid();
  struct sigaction action {};
  sigaction(SIGPIPE, nullptr, &action);
  run.sigpipe_default = action.sa_handler == SIG_DFL;

  DIR* dir = opendir("/proc/self/fd");
  if (dir != nullptr) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = std::atoi(entry->d_name);
      if (fd != dirfd(dir)) run.open_fds.push_back(fd);
    }
    closedir(dir);
  }

  const char* to = std::getenv(qms::testing::kRecordArgsEnv);
  if (to == nullptr) {
    std::fprintf(stderr, "record_args: %s is not set\n", qms::testing::kRecordArgsEnv);
    return 1;
  }
  const std::string side = std::string(to) + ".part";
  std::ofstream(side, std::ios::binary) << qms::testing::EncodeRecordedRun(run);
  return std::rename(side.c_str(), to) == 0 ? 0 : 1;
}
