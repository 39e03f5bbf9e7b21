// CommandQueue: one worker thread that runs posted jobs one at a time, in the order they were
// posted. The server runs every received command on it, so commands never overlap and keep their
// arrival order, while the network threads only read and write sockets.
//
// Post may be called from any thread. Stop (also run by the destructor) finishes the job in hand,
// drops the rest and joins the thread.
#pragma once

#if defined(QMS_LAYER_CORE)
#error "the queue core knows its ports (qserver/core), not the network service"
#endif

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/base/thread_annotations.h"

class CommandQueue {
 public:
  CommandQueue();
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  void Post(std::function<void()> job);
  void Stop();
  // Number of jobs waiting (not counting the one in hand).
  std::size_t Pending() const;

 private:
  void Run();

  // Stays: Post is called from the I/O thread and the workers while the worker thread takes jobs.
  mutable qms::Mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> jobs_ QMS_GUARDED_BY(mutex_);
  bool stopping_ QMS_GUARDED_BY(mutex_) = false;
  std::thread worker_;
};
