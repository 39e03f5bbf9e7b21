/*
 * Keeps counts and sums per queue and over all queues, and works out an expected service length
 * from them at each query. The setters create a queue's record on first use, in any order; the
 * lookups never create one.
 */
#include "common/eta/service_figures.h"

#include <algorithm>

namespace qms::eta {

void ServiceFigures::AddToday(std::string_view queue_id, double seconds) {
  // A negative length is dropped before a record is made, so neither the queue's mean nor the
  // overall one moves; zero still counts.
  if (seconds < 0.0) return;
  auto it = queues_.try_emplace(std::string(queue_id)).first;
  ++it->second.today_count;
  it->second.today_sum += seconds;
  ++today_count_;
  today_sum_ += seconds;
}

void ServiceFigures::SetPast(std::string_view queue_id, double mean_seconds, int count) {
  Queue& q = queues_.try_emplace(std::string(queue_id)).first->second;
  // A count of zero or less also clears an earlier mean, so the configured time applies again.
  q.past_mean = count > 0 ? mean_seconds : 0.0;
  q.past_count = std::max(count, 0);
}

void ServiceFigures::SetConfigured(std::string_view queue_id, double seconds) {
  queues_.try_emplace(std::string(queue_id)).first->second.configured = std::max(seconds, 0.0);
}

double ServiceFigures::ExpectedSeconds(std::string_view queue_id) const {
  auto it = queues_.find(queue_id);
  if (it == queues_.end()) return TodayMeanSeconds();
  const Queue& q = it->second;
  if (q.today_count >= kTrustedToday) return q.today_sum / q.today_count;
  // Early in the day the few services seen today count with their weight, and the rest of the
  // trusted number is made up from what is known beyond today.
  double prior = q.past_count > 0 ? q.past_mean : q.configured;
  // Without a prior, even one service today outranks the mean over all queues.
  if (prior <= 0.0) {
    if (q.today_count > 0) return q.today_sum / q.today_count;
    return TodayMeanSeconds();
  }
  // Two services of 120 s with a prior of 600 give (240 + 600 * 18) / 20 = 552.
  return (q.today_sum + prior * (kTrustedToday - q.today_count)) / kTrustedToday;
}

double ServiceFigures::TodayMeanSeconds() const {
  return today_count_ > 0 ? today_sum_ / today_count_ : 0.0;
}

int ServiceFigures::TodayCount(std::string_view queue_id) const {
  auto it = queues_.find(queue_id);
  return it == queues_.end() ? 0 : it->second.today_count;
}

}  // namespace qms::eta
