/*
 * Starts programs with posix_spawn and collects their exit codes by polling waitpid. The
 * constructor builds the argument and environment arrays and the stream redirections, then keeps
 * the child's pid. Wait stores the code in status_ once the child is reaped; later waits and the
 * destructor look there first, because a reaped pid may be given to another process.
 */
#include "common/testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qms::testing {
namespace {

// Exit code 3 stays 3; a child ended by SIGKILL (9) gives 128 + 9 = 137.
int CodeOf(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    // Comparing up to and including "=" keeps longer names: changing PATH leaves PATHEXT alone.
    std::erase_if(
        env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) env.push_back(change);
  }
  return env;
}

// The pointers lead into `texts`, which must outlive them unchanged; the closing null marks the
// end for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& t : texts) pointers.push_back(t.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Polls waitpid(pid, WNOHANG) until it reports or the time is up.
std::optional<int> Poll(pid_t pid, std::chrono::milliseconds timeout, pid_t* pid_out) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done > 0) {
      if (pid_out != nullptr) *pid_out = done;
      return CodeOf(status);
    }
    // Checked after waitpid, so a zero timeout still gets one look; an error, such as no children,
    // ends the wait at once.
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergedEnvironment(options.env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.stdin_file.c_str(), O_RDONLY, 0);
  if (!options.stdout_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, options.stdout_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!options.stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, options.stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // posix_spawn returns the error number itself, hence strerror(rc) and not errno.
  const int rc = posix_spawn(&pid_, args.at(0).c_str(), &actions, nullptr, Pointers(args).data(),
                             Pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL alone would leave a zombie; this blocking wait reaps it.
    waitpid(pid_, &status, 0);
  }
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (!status_) status_ = Poll(pid_, timeout, nullptr);
  return status_;
}

std::optional<int> WaitAnyChild(std::chrono::milliseconds timeout, pid_t* pid_out) {
  return Poll(-1, timeout, pid_out);
}

}  // namespace qms::testing
