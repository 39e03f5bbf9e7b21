/*
 * Hands work to another thread through post_ and blocks the caller on done_cv_ until that work has
 * finished or Stop is called.
 */
#include "printterm/window_handoff.h"

#include <memory>

bool CWindowHandoff::Run(std::function<void()> work) {
  // Shared, because after Stop the caller can return while the posted function is still queued.
  auto done = std::make_shared<bool>(false);  // guarded by mutex_
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
  }
  post_([this, done, work = std::move(work)] {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
    }
    work();
    std::lock_guard lock(mutex_);
    *done = true;
    done_cv_.notify_all();
  });
  std::unique_lock lock(mutex_);
  done_cv_.wait(lock, [&] { return stopped_ || *done; });
  return *done;
}

void CWindowHandoff::Stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  done_cv_.notify_all();
}
