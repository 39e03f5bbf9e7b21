// eta_bench: replays simulated days of a hall through the real WaitEstimator and compares its
// estimates, given to each visitor at ticket time, with the waits that followed, next to the naive
// estimate "people ahead × the day's mean service time ÷ counters open".
//
// The simulated hall: five queues with skewed (log-normal) service times, a morning peak of
// arrivals, seven counters that join late, take breaks and leave early, sharing queues with
// different priorities, and visitors routed on from registration to a clinic and from a clinic to
// the laboratory. Its counters call the way the server does: among their attached queues the
// highest priority first, then the earliest entered, then the first in the list. The estimator
// sees only what the server would know at that moment.
//
// Usage: eta_bench [--days N] [--seed S]. The last line holds the figures as key=value pairs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/eta/service_figures.h"
#include "common/eta/wait_estimator.h"

namespace {

using qms::eta::ServiceFigures;
using qms::eta::WaitEstimator;

constexpr int kHour = 3600;
constexpr int kDayStart = 7 * kHour + 30 * 60;  // doors open
constexpr int kLastTicket = 16 * kHour + 30 * 60;
constexpr int kDayEnd = 18 * kHour;
constexpr double kConfiguredSeconds = 300;  // what the setup says of every queue
constexpr int kInflowWindow = 3600;         // entries counted for the rate of clients to come

struct QueueSpec {
  const char* id;
  double mean_minutes;
  double sigma;  // of the log-normal: the spread
  double share;  // of the arrivals
};
const QueueSpec kQueues[] = {
    {"A", 2.5, 0.6, 0.45},  // registration
    {"B", 4.5, 0.8, 0.20},  // internal medicine
    {"C", 4.0, 0.5, 0.10},  // laboratory
    {"D", 5.0, 0.9, 0.17},  // surgery
    {"E", 5.0, 0.6, 0.08},  // priority visitors, called first where served
};

struct CounterSpec {
  const char* id;
  std::vector<qms::eta::AttachedQueue> queues;
  int join;   // seconds after kDayStart, before the randomised part
  int leave;  // time of day
};
const std::vector<CounterSpec> kCounters = {
    {"W1", {{"E", 3}, {"A", 2}}, 30 * 60, 17 * kHour},
    {"W2", {{"A", 1}}, 15 * 60, 12 * kHour + 30 * 60},
    {"W3", {{"B", 1}, {"E", 2}}, 30 * 60, 17 * kHour},
    {"W4", {{"B", 1}}, 60 * 60, 16 * kHour},
    {"W5", {{"C", 1}, {"A", 0}}, 20 * 60, 17 * kHour},
    {"W6", {{"D", 1}, {"B", 0}}, 40 * 60, 17 * kHour},
    {"W7", {{"D", 1}}, 90 * 60, 15 * kHour},
};

struct Client {
  int id = 0;
  int queue = 0;
  int enter = 0;  // entered the current queue
  double key = 0;
  bool measured = false;  // got a ticket-time estimate
  int ticket = 0;
  double eta = 0, naive = 0;
  bool known = false;
  int route = -1;  // the queue it goes on to, -1: none
};

struct Counter {
  const CounterSpec* spec = nullptr;
  bool logged_in = false;
  int serving = -1;  // client index
  int since = 0, until = 0;
  std::vector<std::pair<int, int>> away;  // [from, to): not logged in
  int join = 0;
};

struct Errors {
  std::vector<double> eta, naive;
  int unknown = 0, uncalled = 0;
};

int QueueIndex(const std::string& id) {
  for (int i = 0; i < static_cast<int>(std::size(kQueues)); ++i) {
    if (id == kQueues[i].id) return i;
  }
  return -1;
}

class Day {
 public:
  Day(std::mt19937_64& rng, const ServiceFigures& past) : rng_(rng), figures_(past) {}

  // Runs the day; adds each queue's services (in seconds) to *services.
  void Run(Errors* errors, std::vector<std::vector<double>>* services) {
    MakeCounters();
    MakeArrivals();
    std::size_t next_arrival = 0;
    for (int t = kDayStart; t < kDayEnd; ++t) {
      for (Counter& c : counters_) Finish(c, t, services);
      for (Counter& c : counters_) c.logged_in = LoggedIn(c, t);
      while (next_arrival < arrivals_.size() && arrivals_[next_arrival].first <= t) {
        Arrive(arrivals_[next_arrival].second, t);
        ++next_arrival;
      }
      for (Counter& c : counters_) {
        if (c.logged_in && c.serving < 0) CallNext(c, t);
      }
    }
    for (const Client& c : clients_) {
      if (!c.measured) continue;
      if (!called_[c.id]) {
        ++errors->uncalled;
      } else if (!c.known) {
        ++errors->unknown;
      } else {
        const double wait = call_time_[c.id] - c.ticket;
        errors->eta.push_back(std::abs(c.eta - wait) / 60.0);
        errors->naive.push_back(std::abs(c.naive - wait) / 60.0);
      }
    }
  }

 private:
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }

  void MakeCounters() {
    for (const CounterSpec& spec : kCounters) {
      Counter c;
      c.spec = &spec;
      c.join = kDayStart + spec.join + static_cast<int>(Uniform(-600, 900));
      // A break in the morning and one after lunch, of random length.
      const int b1 = static_cast<int>(Uniform(9.5 * kHour, 11 * kHour));
      c.away.push_back({b1, b1 + static_cast<int>(Uniform(300, 900))});
      const int b2 = static_cast<int>(Uniform(12 * kHour, 14 * kHour));
      c.away.push_back({b2, b2 + static_cast<int>(Uniform(1200, 2400))});
      c.away.push_back({spec.leave + static_cast<int>(Uniform(-1200, 1200)), kDayEnd + 1});
      counters_.push_back(c);
    }
  }

  // A visitor leaves the counter's care only when its service ends: a break or the end of the
  // shift begins once the current service is over.
  static bool LoggedIn(const Counter& c, int t) {
    if (t < c.join) return false;
    for (const auto& [from, to] : c.away) {
      if (t >= from && t < to) return c.serving >= 0;
    }
    return true;
  }

  void MakeArrivals() {
    // A morning peak near 9:00 on an even flow through the day.
    for (int t = kDayStart; t < kLastTicket; t += 60) {
      const double h = t / 3600.0;
      const double per_minute = 0.3 + 1.2 * std::exp(-0.5 * std::pow((h - 9.0) / 0.8, 2)) +
                                0.4 * std::exp(-0.5 * std::pow((h - 14.0) / 0.7, 2));
      const int n = std::poisson_distribution<int>(per_minute)(rng_);
      for (int i = 0; i < n; ++i) {
        const double r = Uniform(0, 1);
        double sum = 0;
        int q = 0;
        for (; q < static_cast<int>(std::size(kQueues)) - 1; ++q) {
          sum += kQueues[q].share;
          if (r < sum) break;
        }
        arrivals_.push_back({t + static_cast<int>(Uniform(0, 60)), q});
      }
    }
    std::sort(arrivals_.begin(), arrivals_.end());
  }

  int ServiceSeconds(int queue) {
    const QueueSpec& q = kQueues[queue];
    const double mu = std::log(q.mean_minutes * 60) - q.sigma * q.sigma / 2;
    return std::max(20, static_cast<int>(std::lognormal_distribution<double>(mu, q.sigma)(rng_)));
  }

  void Enter(int client, int queue, int t) {
    Client& c = clients_[client];
    c.queue = queue;
    c.enter = t;
    c.key = ++last_key_[queue];
    entries_[queue].push_back(t);
    waiting_[queue].push_back(client);
  }

  void Arrive(int queue, int t) {
    const int id = static_cast<int>(clients_.size());
    clients_.push_back({});
    called_.push_back(false);
    call_time_.push_back(0);
    Client& c = clients_.back();
    c.id = id;
    // Registration sends most on to a clinic; a clinic sends some on to the laboratory.
    if (queue == 0 && Uniform(0, 1) < 0.5) c.route = Uniform(0, 1) < 0.6 ? 1 : 3;
    Enter(id, queue, t);
    Estimate(clients_[id], t);
  }

  // What the server knows now, given to the estimator; and the naive figure beside it.
  void Estimate(Client& c, int t) {
    qms::eta::HallNow hall;
    hall.now = t;
    int open_for_queue = 0;
    for (const Counter& k : counters_) {
      if (!k.logged_in) continue;
      qms::eta::OpenCounter o{k.spec->id, std::string("S") + k.spec->id, k.spec->queues, {}, 0};
      if (k.serving >= 0) {
        o.serving_queue = kQueues[clients_[k.serving].queue].id;
        o.serving_since = k.since;
      }
      for (const auto& a : k.spec->queues) {
        if (QueueIndex(a.queue_id) == c.queue) ++open_for_queue;
      }
      hall.counters.push_back(std::move(o));
    }
    std::size_t self = 0;
    for (int q = 0; q < static_cast<int>(std::size(kQueues)); ++q) {
      for (int id : waiting_[q]) {
        if (id == c.id) self = hall.waiting.size();
        const Client& w = clients_[id];
        hall.waiting.push_back({id, kQueues[q].id, w.enter, w.key, 0, {}});
      }
    }
    for (int q = 0; q < static_cast<int>(std::size(kQueues)); ++q) {
      std::deque<int>& seen = entries_[q];
      while (!seen.empty() && seen.front() <= t - kInflowWindow) seen.pop_front();
      if (!seen.empty()) {
        hall.inflows.push_back({kQueues[q].id, seen.size() * 3600.0 / kInflowWindow});
      }
    }
    const std::vector<qms::eta::WaitEstimate> all = WaitEstimator(figures_).Estimate(hall);
    c.measured = true;
    c.ticket = t;
    c.known = all[self].known;
    c.eta = all[self].seconds;
    double mean = figures_.TodayMeanSeconds();
    if (mean <= 0) mean = past_mean_ > 0 ? past_mean_ : kConfiguredSeconds;
    const double ahead = static_cast<double>(waiting_[c.queue].size() - 1);
    c.naive = open_for_queue > 0 ? ahead * mean / open_for_queue : 0;
    if (open_for_queue == 0) c.known = false;
  }

  void CallNext(Counter& k, int t) {
    // Among the counter's queues, the highest priority, then the earliest entered, then the first
    // in the list; within a queue, the lowest key.
    int best_queue = -1, best_priority = 0, best_enter = 0;
    for (const auto& a : k.spec->queues) {
      const int q = QueueIndex(a.queue_id);
      if (waiting_[q].empty()) continue;
      const Client& head = clients_[waiting_[q].front()];
      if (best_queue < 0 || a.priority > best_priority ||
          (a.priority == best_priority && head.enter < best_enter)) {
        best_queue = q;
        best_priority = a.priority;
        best_enter = head.enter;
      }
    }
    if (best_queue < 0) return;
    const int id = waiting_[best_queue].front();
    waiting_[best_queue].pop_front();
    if (!called_[id]) call_time_[id] = t;  // the wait measured is the one of the ticket's queue
    called_[id] = true;
    k.serving = id;
    k.since = t;
    k.until = t + ServiceSeconds(best_queue);
  }

  void Finish(Counter& k, int t, std::vector<std::vector<double>>* services) {
    if (k.serving < 0 || t < k.until) return;
    Client& c = clients_[k.serving];
    figures_.AddToday(kQueues[c.queue].id, t - k.since);
    (*services)[c.queue].push_back(t - k.since);
    if (c.route >= 0) {
      const int next = c.route;
      c.route = next == 1 && Uniform(0, 1) < 0.3 ? 2 : -1;
      Enter(c.id, next, t);
    }
    k.serving = -1;
  }

 public:
  double past_mean_ = 0;

 private:
  std::mt19937_64& rng_;
  ServiceFigures figures_;
  std::vector<Counter> counters_;
  std::vector<std::pair<int, int>> arrivals_;  // time, queue
  std::vector<Client> clients_;
  std::vector<bool> called_;
  std::vector<int> call_time_;
  std::deque<int> waiting_[std::size(kQueues)];
  std::deque<int> entries_[std::size(kQueues)];  // times of the entries of the last window
  double last_key_[std::size(kQueues)] = {};
};

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

double P90(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i =
      static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(v.size()))) - 1;
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  int days = 30;
  unsigned long long seed = 27;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--days") == 0) {
      days = std::max(1, std::atoi(argv[i + 1]));
    } else if (std::strcmp(argv[i], "--seed") == 0) {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: eta_bench [--days N] [--seed S]\n");
      return 2;
    }
  }
  std::mt19937_64 rng(seed);
  std::vector<std::vector<double>> history(std::size(kQueues));  // every past day's services
  Errors total;
  for (int d = 0; d < days; ++d) {
    ServiceFigures past;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t q = 0; q < std::size(kQueues); ++q) {
      past.SetConfigured(kQueues[q].id, kConfiguredSeconds);
      if (!history[q].empty()) {
        past.SetPast(kQueues[q].id, Mean(history[q]), static_cast<int>(history[q].size()));
      }
      for (double s : history[q]) sum += s;
      count += history[q].size();
    }
    Day day(rng, past);
    day.past_mean_ = count > 0 ? sum / static_cast<double>(count) : 0;
    Errors e;
    std::vector<std::vector<double>> services(std::size(kQueues));
    day.Run(&e, &services);
    std::printf("day %2d: clients=%zu eta_mae_min=%.2f naive_mae_min=%.2f unknown=%d uncalled=%d\n",
                d + 1, e.eta.size(), Mean(e.eta), Mean(e.naive), e.unknown, e.uncalled);
    for (std::size_t q = 0; q < std::size(kQueues); ++q) {
      history[q].insert(history[q].end(), services[q].begin(), services[q].end());
    }
    total.eta.insert(total.eta.end(), e.eta.begin(), e.eta.end());
    total.naive.insert(total.naive.end(), e.naive.begin(), e.naive.end());
    total.unknown += e.unknown;
    total.uncalled += e.uncalled;
  }
  std::printf(
      "days=%d clients=%zu unknown=%d uncalled=%d eta_mae_min=%.2f eta_p90_min=%.2f "
      "naive_mae_min=%.2f naive_p90_min=%.2f\n",
      days, total.eta.size(), total.unknown, total.uncalled, Mean(total.eta), P90(total.eta),
      Mean(total.naive), P90(total.naive));
  return 0;
}
