#include "common/eta/wait_estimator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace qms::eta {
namespace {

// A queue's waiting clients in call order, then those still to come, with those already given to
// a counter marked.
struct QueueLine {
  std::vector<const WaitingClient*> clients;  // by c_float, then c_time_enter
  std::vector<std::size_t> index;             // position in hall.waiting; none for those to come
  std::vector<bool> taken;
  std::size_t first_open = 0;  // clients before it are all taken
};

struct Pick {
  QueueLine* line = nullptr;
  std::size_t at = 0;
  int priority = 0;
  std::time_t enter = 0;
};

bool Callable(const WaitingClient& c, double t, const std::string& staffer) {
  return static_cast<double>(c.locked_until) <= t &&
         (c.reserved_for.empty() || c.reserved_for == staffer);
}

// The client the counter calls at time t, as the server's call chooses it; *next_unlock, the
// earliest time a locked client of its queues becomes callable (infinity when none).
Pick Choose(const OpenCounter& counter, std::map<std::string, QueueLine, std::less<>>& lines,
            double t, double* next_unlock) {
  Pick best;
  *next_unlock = INFINITY;
  for (const AttachedQueue& entry : counter.queues) {
    auto it = lines.find(entry.queue_id);
    if (it == lines.end()) continue;
    QueueLine& line = it->second;
    for (std::size_t i = line.first_open; i < line.clients.size(); ++i) {
      if (line.taken[i]) continue;
      const WaitingClient& c = *line.clients[i];
      if (static_cast<double>(c.enter) > t) {  // still to come, and so are those behind
        *next_unlock = std::min(*next_unlock, static_cast<double>(c.enter));
        break;
      }
      if (!Callable(c, t, counter.staffer_id)) {
        if (c.reserved_for.empty() || c.reserved_for == counter.staffer_id) {
          *next_unlock = std::min(*next_unlock, static_cast<double>(c.locked_until));
        }
        continue;
      }
      const bool better = best.line == nullptr || entry.priority > best.priority ||
                          (entry.priority == best.priority && c.enter < best.enter);
      if (better) best = {&line, i, entry.priority, c.enter};
      break;
    }
  }
  return best;
}

}  // namespace

std::vector<WaitEstimate> WaitEstimator::Estimate(const HallNow& hall) const {
  std::vector<WaitEstimate> out(hall.waiting.size());
  std::map<std::string, QueueLine, std::less<>> lines;
  for (std::size_t i = 0; i < hall.waiting.size(); ++i) {
    out[i].client_id = hall.waiting[i].client_id;
    QueueLine& line = lines[hall.waiting[i].queue_id];
    line.index.push_back(i);
  }
  for (auto& [queue, line] : lines) {
    std::sort(line.index.begin(), line.index.end(), [&](std::size_t a, std::size_t b) {
      const WaitingClient& x = hall.waiting[a];
      const WaitingClient& y = hall.waiting[b];
      return std::tie(x.key, x.enter, x.client_id) < std::tie(y.key, y.enter, y.client_id);
    });
    for (std::size_t i : line.index) line.clients.push_back(&hall.waiting[i]);
  }
  std::vector<WaitingClient> to_come;
  for (const QueueInflow& in : hall.inflows) {
    if (in.per_hour <= 0) continue;
    const double gap = 3600.0 / in.per_hour;
    for (double t = gap / 2; t < kInflowHorizon; t += gap) {
      to_come.push_back({-1, in.queue_id, hall.now + static_cast<std::time_t>(t), 0, 0, {}});
    }
  }
  for (const WaitingClient& c : to_come) lines[c.queue_id].clients.push_back(&c);
  for (auto& [queue, line] : lines) line.taken.assign(line.clients.size(), false);

  // When each counter is free next; a counter with nothing left to call drops out.
  const double now = static_cast<double>(hall.now);
  std::vector<double> free_at(hall.counters.size(), now);
  for (std::size_t k = 0; k < hall.counters.size(); ++k) {
    const OpenCounter& c = hall.counters[k];
    free_at[k] = std::max(now, static_cast<double>(c.opens));
    if (c.serving_queue.empty()) continue;
    const double expected = figures_.ExpectedSeconds(c.serving_queue);
    const double elapsed = std::max(0.0, now - static_cast<double>(c.serving_since));
    free_at[k] = now + std::max(expected - elapsed, expected * kOverrunShare);
  }
  std::size_t left = hall.waiting.size();
  while (left > 0) {
    std::size_t k = free_at.size();
    for (std::size_t j = 0; j < free_at.size(); ++j) {
      if (std::isfinite(free_at[j]) && (k == free_at.size() || free_at[j] < free_at[k])) k = j;
    }
    if (k == free_at.size()) break;
    double next_unlock = INFINITY;
    const Pick pick = Choose(hall.counters[k], lines, free_at[k], &next_unlock);
    if (pick.line == nullptr) {
      free_at[k] = next_unlock;  // waits for a lock to run out, or drops out
      continue;
    }
    QueueLine& line = *pick.line;
    line.taken[pick.at] = true;
    while (line.first_open < line.taken.size() && line.taken[line.first_open]) ++line.first_open;
    const double called = free_at[k];
    free_at[k] += figures_.ExpectedSeconds(line.clients[pick.at]->queue_id);
    if (pick.at >= line.index.size()) continue;  // one still to come
    WaitEstimate& e = out[line.index[pick.at]];
    e.known = true;
    e.seconds = called - now;
    --left;
  }
  return out;
}

std::string EtaText(const WaitEstimate& estimate) {
  if (!estimate.known) return "暂无法估计等候时间";
  const double minutes = estimate.seconds / 60.0;
  auto round_to = [](double m, int step) {
    return std::max(step, static_cast<int>(std::lround(m / step)) * step);
  };
  if (minutes < 1.0) return "预计等候不到 1 分钟";
  if (minutes < 10.0) return "预计等候约 " + std::to_string(round_to(minutes, 1)) + " 分钟";
  if (minutes < 60.0) return "预计等候约 " + std::to_string(round_to(minutes, 5)) + " 分钟";
  if (minutes >= 180.0) return "预计等候 3 小时以上";
  // Long waits are the least certain: a range of a fifth either way, in tens of minutes.
  const int low = round_to(minutes * 0.8, 10);
  const int high = std::max(low + 10, round_to(minutes * 1.2, 10));
  return "预计等候 " + std::to_string(low) + "～" + std::to_string(high) + " 分钟";
}

}  // namespace qms::eta
