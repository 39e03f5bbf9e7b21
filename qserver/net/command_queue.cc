/*
 * Hands jobs from posting threads to one worker through a deque guarded by mutex_, with wake_
 * signalling new work or the stop.
 */
#include "qserver/net/command_queue.h"

CommandQueue::CommandQueue() : worker_([this] { Run(); }) {}

CommandQueue::~CommandQueue() {
  Stop();
}

void CommandQueue::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void CommandQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  // A job may itself call Stop on the worker thread; joining there would make the thread wait for
  // itself.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

std::size_t CommandQueue::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return jobs_.size();
}

void CommandQueue::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the mutex released, so a job can call Post.
    job();
  }
}
