#include "qserver/core/in_process_ports.h"

// Nothing else runs on this thread, so nothing can be waited behind.
void InProcessPorts::PostCommandAt(std::chrono::steady_clock::time_point,
                                   std::function<void()> job) {
  job();
}

bool InProcessPorts::RunAsCommand(const std::function<void()>& job, const std::function<bool()>&) {
  job();
  return true;
}
