// CWindowHandoff: runs work on the window's thread on behalf of another thread and waits until it
// has been done there, as the print terminal does with every print job. Stop wakes every waiting
// thread and makes later hand-overs fail at once, so that a window that is closing never waits for
// a receiving thread that waits for it.
//
// Run may be called from any thread but the window's; Stop from the window's thread. The post
// function must run what it is given on the window's thread, and never after the handoff is
// destroyed (a Qt post whose context object owns the handoff does that).
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

class CWindowHandoff {
 public:
  using Post = std::function<void(std::function<void()>)>;

  explicit CWindowHandoff(Post post) : post_(std::move(post)) {}

  // Runs `work` on the window's thread; true once it has run there, false when stopped first.
  bool Run(std::function<void()> work);
  void Stop();

 private:
  Post post_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool stopped_ = false;
};
