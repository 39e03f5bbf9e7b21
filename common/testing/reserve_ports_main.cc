// qms_reserve_ports: ReservedPort for tests that are scripts, so that every test takes its ports
// the one way.
//   qms_reserve_ports COUNT              prints COUNT port numbers, one a line, and keeps them
//                                        until its standard input ends (the test closes it, or
//                                        the test has gone)
//   qms_reserve_ports COUNT --while FILE creates FILE, prints the numbers and returns; a process
//                                        of its own (its id written into FILE) keeps them until
//                                        FILE is removed
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/testing/reserved_port.h"

namespace {

// Until the file is removed or renamed away.
void HoldWhileExists(const std::string& file) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, file.c_str(), IN_DELETE_SELF | IN_MOVE_SELF) < 0) return;
  alignas(inotify_event) char events[4096];
  while (access(file.c_str(), F_OK) == 0 && read(fd, events, sizeof events) < 0) {
  }
}

void HoldUntilInputEnds() {
  char ignored[256];
  while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc >= 2 ? std::atoi(argv[1]) : 0;
  const bool detached = argc == 4 && std::string(argv[2]) == "--while";
  if (count < 1 || count > 100 || (argc != 2 && !detached)) {
    std::cerr << "usage: qms_reserve_ports COUNT [--while FILE]\n";
    return 2;
  }
  std::vector<std::unique_ptr<qms::testing::ReservedPort>> ports;
  for (int i = 0; i < count; ++i) ports.push_back(std::make_unique<qms::testing::ReservedPort>());
  if (detached) {
    const std::string file = argv[3];
    if (!std::ofstream(file)) {
      std::cerr << "cannot create " << file << "\n";
      return 1;
    }
    const pid_t holder = fork();
    if (holder < 0) return 1;
    if (holder == 0) {
      setsid();
      std::freopen("/dev/null", "r", stdin);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      HoldWhileExists(file);
      return 0;
    }
    if (!(std::ofstream(file) << holder << "\n")) return 1;
  }
  for (const auto& p : ports) std::cout << p->port() << "\n";
  std::cout.flush();
  if (!detached) HoldUntilInputEnds();
  return 0;
}
