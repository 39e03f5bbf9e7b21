// ServiceFigures: how long a service takes in each queue, from what the hall has seen — the
// services finished today, and the mean of past days for the morning, when today has seen few.
//
// A plain value: built by its owner, read by WaitEstimator; no locking of its own.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qms::eta {

class ServiceFigures {
 public:
  // Today's services count fully from this many on; below it, the past days' mean (or, without
  // one, the queue's configured time) fills the missing ones.
  static constexpr int kTrustedToday = 20;

  // A service finished today: from the call to the leaving, in seconds.
  void AddToday(std::string_view queue_id, double seconds);
  // The mean of a queue's services over past days, and how many services it covers.
  void SetPast(std::string_view queue_id, double mean_seconds, int count);
  // The queue's configured service time (queue_second_doing), the last resort.
  void SetConfigured(std::string_view queue_id, double seconds);

  // The expected length of one service in the queue, in seconds; 0 when nothing at all is known.
  double ExpectedSeconds(std::string_view queue_id) const;
  // The mean of every service finished today, over all queues; 0 before the first.
  double TodayMeanSeconds() const;
  int TodayCount(std::string_view queue_id) const;

 private:
  struct Queue {
    int today_count = 0;
    double today_sum = 0.0;
    double past_mean = 0.0;
    int past_count = 0;
    double configured = 0.0;
  };
  std::map<std::string, Queue, std::less<>> queues_;
  int today_count_ = 0;
  double today_sum_ = 0.0;
};

}  // namespace qms::eta
