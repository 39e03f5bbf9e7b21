// InstanceGuard: makes sure only one process of a program runs per program directory, with an
// exclusive lock on a lock file there ("<name>.lock"). The lock dies with the process, so a
// crashed instance never blocks the next start. Not copyable; use from one thread.
#pragma once

#include <string>
#include <string_view>

class InstanceGuard {
 public:
  explicit InstanceGuard(std::string_view name);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // False when another process holds the lock (or the lock file cannot be made).
  bool Acquired() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};
