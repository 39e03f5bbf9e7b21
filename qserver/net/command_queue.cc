/*
 * Jobs wait in a deque per lane while turns_ holds the order in which Run visits the lanes. Post,
 * Drop and Run change both under mutex_, so a lane is in turns_ exactly while its deque has jobs,
 * and pending_ is the sum of the deques.
 */
#include "qserver/net/command_queue.h"

#include <algorithm>

// worker_ is declared last, so the mutex and containers exist before Run starts.
CommandQueue::CommandQueue() : worker_([this] { Run(); }) {}

CommandQueue::~CommandQueue() {
  Stop();
}

void CommandQueue::Post(std::function<void()> job, Lane lane) {
  {
    qms::MutexLock lock(mutex_);
    if (stopping_) return;
    std::deque<std::function<void()>>& jobs = lanes_[lane];
    if (jobs.empty()) turns_.push_back(lane);
    jobs.push_back(std::move(job));
    ++pending_;
  }
  wake_.notify_one();
}

std::size_t CommandQueue::Drop(Lane lane) {
  std::deque<std::function<void()>> dropped;  // destroyed outside the lock
  qms::MutexLock lock(mutex_);
  auto it = lanes_.find(lane);
  if (it == lanes_.end()) return 0;
  pending_ -= it->second.size();
  dropped.swap(it->second);
  lanes_.erase(it);
  // The find cannot miss: a lane in lanes_ has its one entry in turns_.
  turns_.erase(std::find(turns_.begin(), turns_.end(), lane));
  return dropped.size();
}

void CommandQueue::Stop() {
  {
    qms::MutexLock lock(mutex_);
    stopping_ = true;
    lanes_.clear();
    turns_.clear();
    pending_ = 0;
  }
  wake_.notify_one();
  // A job that calls Stop is on the worker, which cannot join itself.
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

std::size_t CommandQueue::Pending() const {
  qms::MutexLock lock(mutex_);
  return pending_;
}

void CommandQueue::Run() {
  for (;;) {
    std::function<void()> job;
    {
      qms::MutexLock lock(mutex_);
      while (!stopping_ && turns_.empty()) wake_.wait(mutex_);
      if (stopping_) return;
      const Lane lane = turns_.front();
      turns_.pop_front();
      auto it = lanes_.find(lane);
      job = std::move(it->second.front());
      it->second.pop_front();
      --pending_;
      if (it->second.empty()) {
        lanes_.erase(it);
      } else {
        // Back of the line: a1, a2, b1 run as a1, b1, a2.
        turns_.push_back(lane);
      }
    }
    // Runs unlocked, so the job itself may call Post or Drop.
    job();
  }
}
