/*
 * Holds the lock through an open descriptor: the constructor stores it only once locked, and the
 * destructor closes it.
 */
#include "common/base/instance_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/base/program_paths.h"

InstanceGuard::InstanceGuard(std::string_view name) {
  const std::string path = GetProgramDir() + std::string(name) + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // Without LOCK_NB a second start would wait here instead of failing.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

InstanceGuard::~InstanceGuard() {
  if (fd_ >= 0) ::close(fd_);
}
