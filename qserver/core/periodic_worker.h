// PeriodicWorker: a thread that runs a job at once and then once per period until it is stopped.
// Stop wakes the thread at once; the job in hand is let finish (the job itself should return soon
// once stopping() is true). Start and Stop are called from one owning thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class PeriodicWorker {
 public:
  PeriodicWorker() = default;
  ~PeriodicWorker();
  PeriodicWorker(const PeriodicWorker&) = delete;
  PeriodicWorker& operator=(const PeriodicWorker&) = delete;

  void Start(std::chrono::milliseconds period, std::function<void()> job);
  void Stop();
  bool running() const { return thread_.joinable(); }
  bool stopping() const { return stop_; }

 private:
  // Stays, guarding nothing but the wait: Stop sets stop_ and notifies under it, so that the
  // worker cannot miss the wake-up between testing stop_ and starting to wait.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
