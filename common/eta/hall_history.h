// HallHistory: what the visit history (node_msg) says that the wait estimate needs — the service
// times of today and of past days per queue (ServiceFigures), how many clients entered each queue
// in the last hour, and the counters' habits of past days: when each usually makes its first call
// of the day, when its last, and how long a break usually lasts.
//
// Fed with the visit records of the days kept, in any order; a plain value, one thread at a time.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/eta/service_figures.h"
#include "common/eta/wait_estimator.h"

namespace qms::eta {

// One node_msg row: 0 for a time not set.
struct ObservedVisit {
  std::string queue_id;
  std::string counter_id;  // node_wnd_id
  std::time_t enter = 0;
  std::time_t call = 0;
  std::time_t leave = 0;
};

class HallHistory {
 public:
  // The span of the last hour's entries that sets the rate of clients to come.
  static constexpr int kInflowWindow = 3600;
  // A pause between two services of a counter of this length counts as a break; longer ones are
  // quiet hours or a shift's end.
  static constexpr int kBreakGap = 5 * 60;
  static constexpr int kLongestBreak = 90 * 60;

  // `now` is the moment the estimates are for; its local day is "today".
  explicit HallHistory(std::time_t now);

  // A visit record: its entry, and its service when it was called and left.
  void Add(const ObservedVisit& visit);
  void AddEntry(std::string_view queue_id, std::time_t enter);
  void AddService(std::string_view queue_id, std::string_view counter_id, std::time_t call,
                  std::time_t leave);

  // The queue's configured service time, for a queue the history knows nothing of.
  void SetConfigured(std::string_view queue_id, double seconds);

  // Moves the moment on (within the same day): services and entries added since count from now.
  void SetNow(std::time_t now) { now_ = now; }

  // The service figures: today's services, and the means of past days.
  const ServiceFigures& Figures();
  // Entries per hour of each queue over the last kInflowWindow seconds.
  std::vector<QueueInflow> Inflows() const;
  // When a counter nobody is logged in at will probably call: at its usual first call when it
  // has not worked today, after a usual break when it has (its last service ended at
  // `last_leave_today`) and its usual last call is still ahead; 0 when it is not expected (no
  // habit known, or its usual time is more than an hour past).
  std::time_t ExpectedOpening(std::string_view counter_id, std::time_t last_leave_today);

 private:
  // A counter's services of past days, by the local midnight of their day.
  using Services = std::map<std::time_t, std::vector<std::pair<std::time_t, std::time_t>>>;
  struct Habit {
    int first_call = -1;  // seconds after midnight; -1: not known
    int last_leave = -1;
  };
  // Derives the past days' figures and habits again after past visits were added.
  void Settle();

  std::time_t now_;
  std::time_t today_;
  ServiceFigures figures_;
  bool settled_ = true;
  std::map<std::string, std::pair<double, int>, std::less<>> past_;       // queue: sum, count
  std::map<std::string, std::vector<std::time_t>, std::less<>> entries_;  // today's, per queue
  std::map<std::string, Services, std::less<>> past_services_;            // per counter
  std::map<std::string, Habit, std::less<>> habits_;
  double usual_break_ = 0;
};

}  // namespace qms::eta
