#include "plugins/caller/event_queue.h"

#include <utility>

namespace qms::devcaller {

bool CKeypadEventQueue::Push(CKeypadEvent event, int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  event.time = now;
  // A dropped event leaves last_ unchanged, so equal events at 100, 101 and 102 keep the first and
  // third.
  if (last_.has_value() && last_->SameAs(event) && event.time - last_->time < 2) return false;
  last_ = event;
  events_.push_back(std::move(event));
  return true;
}

std::optional<CKeypadEvent> CKeypadEventQueue::Pop() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (events_.empty()) return std::nullopt;
  CKeypadEvent e = std::move(events_.front());
  events_.pop_front();
  return e;
}

size_t CKeypadEventQueue::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_.size();
}

void CKeypadEventQueue::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
  last_.reset();
}

}  // namespace qms::devcaller
