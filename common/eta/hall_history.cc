/*
 * Sorts visits into today's and past ones by local midnight and turns the past ones into means and
 * habits only when asked. Today's services go straight into the figures, while past ones pile up
 * and clear settled_; Figures() and ExpectedOpening() call Settle() first, so visits may be added
 * between queries.
 */
#include "common/eta/hall_history.h"

#include <algorithm>

#include "common/base/time_text.h"

namespace qms::eta {
namespace {

// Needs a non-empty vector; with an even count it gives the upper middle value, so 300 and 600
// yield 600.
template <typename T>
T Median(std::vector<T> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

}  // namespace

HallHistory::HallHistory(std::time_t now) : now_(now), today_(qms::StartOfDay(now)) {}

void HallHistory::Add(const ObservedVisit& visit) {
  if (visit.enter > 0) AddEntry(visit.queue_id, visit.enter);
  if (visit.call > 0 && visit.leave >= visit.call) {
    AddService(visit.queue_id, visit.counter_id, visit.call, visit.leave);
  }
}

void HallHistory::AddEntry(std::string_view queue_id, std::time_t enter) {
  if (enter >= today_) entries_[std::string(queue_id)].push_back(enter);
}

void HallHistory::AddService(std::string_view queue_id, std::string_view counter_id,
                             std::time_t call, std::time_t leave) {
  const double seconds = static_cast<double>(leave - call);
  // The call decides the day: a service called before midnight and ended after it counts as past.
  if (call >= today_) {
    figures_.AddToday(queue_id, seconds);
    return;
  }
  auto& [sum, count] = past_[std::string(queue_id)];
  sum += seconds;
  ++count;
  if (!counter_id.empty()) {
    past_services_[std::string(counter_id)][qms::StartOfDay(call)].push_back({call, leave});
  }
  settled_ = false;
}

void HallHistory::SetConfigured(std::string_view queue_id, double seconds) {
  figures_.SetConfigured(queue_id, seconds);
}

void HallHistory::Settle() {
  if (settled_) return;
  settled_ = true;
  for (const auto& [queue, sum_count] : past_) {
    figures_.SetPast(queue, sum_count.first / sum_count.second, sum_count.second);
  }
  std::vector<double> breaks;
  habits_.clear();
  for (auto& [counter, days] : past_services_) {
    std::vector<int> firsts, lasts;
    for (auto& [day, services] : days) {
      std::sort(services.begin(), services.end());
      // Starting from the first service's own end makes the first gap zero or negative, so it is
      // never a break. An end at 10:00 and a call at 10:20 give 1200 seconds, which counts; a
      // two-hour gap does not.
      std::time_t last = services.front().second;
      for (const auto& [call, leave] : services) {
        const std::time_t gap = call - last;
        if (gap > kBreakGap && gap <= kLongestBreak) breaks.push_back(static_cast<double>(gap));
        // Services may overlap, so the latest end so far is kept.
        last = std::max(last, leave);
      }
      firsts.push_back(static_cast<int>(services.front().first - day));
      lasts.push_back(static_cast<int>(last - day));
    }
    habits_[counter] = {Median(firsts), Median(lasts)};
  }
  usual_break_ = breaks.empty() ? 0 : Median(breaks);
}

const ServiceFigures& HallHistory::Figures() {
  Settle();
  return figures_;
}

std::vector<QueueInflow> HallHistory::Inflows() const {
  std::vector<QueueInflow> out;
  for (const auto& [queue, times] : entries_) {
    const auto n = std::count_if(times.begin(), times.end(), [&](std::time_t t) {
      return t > now_ - kInflowWindow && t <= now_;
    });
    if (n > 0) out.push_back({queue, static_cast<double>(n) * 3600.0 / kInflowWindow});
  }
  return out;
}

std::time_t HallHistory::ExpectedOpening(std::string_view counter_id,
                                         std::time_t last_leave_today) {
  Settle();
  auto it = habits_.find(counter_id);
  if (it == habits_.end()) return 0;
  const Habit& h = it->second;
  if (last_leave_today <= 0) {  // not worked today: at its usual first call
    const std::time_t usual = today_ + h.first_call;
    // With a usual first call at 08:00, asking at 08:30 gives 08:31, and asking at 09:01 gives 0.
    if (now_ > usual + 3600) return 0;
    return std::max(now_ + 60, usual);
  }
  if (usual_break_ <= 0 || now_ >= today_ + h.last_leave) return 0;
  // A break that has outlasted the usual length is expected to end a minute from now, never in the
  // past.
  return std::max(now_ + 60, last_leave_today + static_cast<std::time_t>(usual_break_));
}

}  // namespace qms::eta
