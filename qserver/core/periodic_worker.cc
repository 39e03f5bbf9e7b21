/*
 * Runs a job on its own thread against fixed deadlines and joins that thread on Stop or
 * destruction.
 */
#include "qserver/core/periodic_worker.h"

PeriodicWorker::~PeriodicWorker() {
  Stop();
}

void PeriodicWorker::Start(std::chrono::milliseconds period, std::function<void()> job) {
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread([this, period, job = std::move(job)] {
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      job();
      // Counted from the previous deadline, not from the job's end, so the job's run time adds no
      // drift; after an overrun the wait ends at once.
      next += period;
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_until(lock, next, [this] { return stop_.load(); })) return;
    }
  });
}

void PeriodicWorker::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}
