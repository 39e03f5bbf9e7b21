// CommandThread: the one thread the queue core's operations run on, one at a time (see
// CDataFace's thread rule). The network service's command thread in the server; in-process, the
// caller's own thread (InProcessPorts).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

class CommandThread {
 public:
  virtual ~CommandThread() = default;

  // Whether commands arrive from peers: a job posted now runs later on the thread.
  virtual bool Serving() const = 0;
  // How many commands and jobs wait (not counting the one running).
  virtual std::size_t CommandsWaiting() const = 0;
  // Queues a job without waiting: behind the commands received so far, or behind those received
  // by `when` when that is later than now.
  virtual void PostCommandAt(std::chrono::steady_clock::time_point when,
                             std::function<void()> job) = 0;
  // Runs a job in turn with the received commands and waits for it; false when it did not run
  // (the thread is stopping). `give_up` is polled while waiting.
  virtual bool RunAsCommand(const std::function<void()>& job,
                            const std::function<bool()>& give_up) = 0;
  // No command runs after it returns.
  virtual void Stop() = 0;
};
