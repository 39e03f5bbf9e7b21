/*
 * Collects changed queues with Mark, tells through Due and DueWhenIdle when they may be sent, and
 * hands them over with Take, which also starts the next interval.
 */
#include "qserver/core/stale_lists.h"

#include <algorithm>

void StaleLists::Mark(std::string_view queue_id, Clock::time_point now) {
  if (std::find(queues_.begin(), queues_.end(), queue_id) != queues_.end()) return;
  if (queues_.empty()) first_mark_ = now;
  queues_.emplace_back(queue_id);
}

bool StaleLists::Due(std::size_t commands_waiting, Clock::time_point now) const {
  return !queues_.empty() && ((commands_waiting == 0 && now - last_taken_ >= kMinInterval) ||
                              now - first_mark_ >= kMaxDelay);
}

// Has meaning only while a queue is marked, as first_mark_ keeps its old value after Take.
StaleLists::Clock::time_point StaleLists::DueWhenIdle() const {
  return std::min(last_taken_ + kMinInterval, first_mark_ + kMaxDelay);
}

std::vector<std::string> StaleLists::Take(Clock::time_point now) {
  last_taken_ = now;
  std::vector<std::string> taken;
  taken.swap(queues_);
  return taken;
}
