// CommandQueue: one worker thread that runs posted jobs one at a time. The server runs every
// received command on it, so commands never overlap, while the network threads only read and
// write sockets.
//
// Jobs are posted to lanes, one per connection (and one for the server's own jobs): each lane's
// jobs run in the order they were posted, and the lanes that have jobs waiting take turns, one
// job each, so that a peer that sends thousands of commands at once makes another wait for one
// of them, not for all. Drop forgets the jobs of a lane that have not begun (its connection has
// gone).
//
// Post and Drop may be called from any thread. Stop (also run by the destructor) finishes the job
// in hand, drops the rest and joins the thread.
#pragma once

#if defined(QMS_LAYER_CORE)
#error "the queue core knows its ports (qserver/core), not the network service"
#endif

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/base/thread_annotations.h"

class CommandQueue {
 public:
  // Tells one lane from another; kServerLane for jobs that come from no connection.
  using Lane = const void*;
  static constexpr Lane kServerLane = nullptr;

  CommandQueue();
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  void Post(std::function<void()> job, Lane lane = kServerLane);
  // Forgets the jobs of the lane that wait (how many); a job of it in hand still ends.
  std::size_t Drop(Lane lane);
  void Stop();
  // Number of jobs waiting in all lanes (not counting the one in hand).
  std::size_t Pending() const;

 private:
  void Run();

  // Stays: Post is called from the I/O thread and the workers while the worker thread takes jobs.
  mutable qms::Mutex mutex_;
  std::condition_variable_any wake_;
  std::unordered_map<Lane, std::deque<std::function<void()>>> lanes_ QMS_GUARDED_BY(mutex_);
  // The lanes with jobs waiting, each once, in the order of their turns.
  std::deque<Lane> turns_ QMS_GUARDED_BY(mutex_);
  std::size_t pending_ QMS_GUARDED_BY(mutex_) = 0;
  bool stopping_ QMS_GUARDED_BY(mutex_) = false;
  std::thread worker_;
};
