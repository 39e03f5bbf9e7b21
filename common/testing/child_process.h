// Test support: a program started by a test, with standard input read from a file and standard
// output and error written to files. A child still running at the end is killed and reaped, so
// tests leave no processes behind. One thread at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qms::testing {

class ChildProcess {
 public:
  struct Options {
    // "NAME=value" sets a variable, "NAME" removes it; the rest of this process's environment is
    // passed on.
    std::vector<std::string> env;
    std::string stdin_file = "/dev/null";
    std::string stdout_file;  // empty: inherited
    std::string stderr_file;  // empty: inherited
  };

  // Starts argv[0] (a path) with the arguments argv[1..]; throws std::runtime_error on failure.
  explicit ChildProcess(const std::vector<std::string>& argv, const Options& options);
  explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options()) {}
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Waits up to `timeout` for the child to end: its exit code, 128 + the signal that ended it, or
  // nullopt while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Waits up to `timeout` for any child of this process to end (pid_out receives its id); nullopt on
// timeout or when there are no children. Same code form as ChildProcess::Wait.
std::optional<int> WaitAnyChild(std::chrono::milliseconds timeout, pid_t* pid_out = nullptr);

}  // namespace qms::testing
