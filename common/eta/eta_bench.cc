// eta_bench: replays simulated days of a hall through the real wait estimate (HallHistory and
// WaitEstimator) and compares the estimate each visitor gets at ticket time with the wait that
// followed, next to the naive estimate "people ahead × the day's mean service time ÷ counters
// open".
//
// The simulated hall: five queues with skewed (log-normal) service times, arrivals through the day
// with a morning peak, seven counters that join at varying times, take a short break in the
// morning and a longer one after noon, and leave at varying times, sharing queues at different
// priorities; half of registration's visitors are routed on to a clinic when served there, and a
// third of internal medicine's on to the laboratory. Its counters call the way the server does:
// among their attached queues the highest priority first, then the earliest entered, then the
// first in the list; within a queue in order of arrival.
//
// The estimator sees only what the server would know at that moment: the waiting clients, who is
// logged in and whom they serve, and the visit history of today so far and of the past days.
// Both estimates are compared where both have one, i.e. once a counter of the visitor's queue is
// open; the estimator's error for visitors who came before (the naive estimate has none then) is
// reported apart (early_*).
//
// Usage: eta_bench [--days N] [--seed S]. The last line holds the figures as key=value pairs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "common/base/time_text.h"
#include "common/eta/hall_history.h"
#include "common/eta/wait_estimator.h"

namespace {

using qms::eta::HallHistory;
using qms::eta::ObservedVisit;
using qms::eta::WaitEstimator;

constexpr int kHour = 3600;
constexpr int kDayStart = 7 * kHour + 30 * 60;  // doors open
constexpr int kLastTicket = 16 * kHour + 30 * 60;
constexpr int kDayEnd = 18 * kHour;
constexpr double kConfiguredSeconds = 300;  // what the setup says of every queue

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
constexpr int kQueueCount = static_cast<int>(std::size(kQueues));

struct CounterPlan {
  const char* id;
  std::vector<qms::eta::AttachedQueue> queues;
  int join;   // seconds after kDayStart, before the randomised part
  int leave;  // time of day, before the randomised part
};
const std::vector<CounterPlan> kCounters = {
    {"W1", {{"E", 3}, {"A", 2}}, 30 * 60, 17 * kHour},
    {"W2", {{"A", 1}}, 15 * 60, 12 * kHour + 30 * 60},
    {"W3", {{"B", 1}, {"E", 2}}, 30 * 60, 17 * kHour},
    {"W4", {{"B", 1}}, 60 * 60, 16 * kHour},
    {"W5", {{"C", 1}, {"A", 0}}, 20 * 60, 17 * kHour},
    {"W6", {{"D", 1}, {"B", 0}}, 40 * 60, 17 * kHour},
    {"W7", {{"D", 1}}, 90 * 60, 15 * kHour},
};

int QueueIndex(const std::string& id) {
  for (int i = 0; i < kQueueCount; ++i) {
    if (id == kQueues[i].id) return i;
  }
  return -1;
}

struct Client {
  int queue = 0;
  int enter = 0;  // entered the current queue
  double key = 0;
  int route = -1;  // the queue it goes on to when served; -1: none
  // At ticket time: the two estimates, in seconds, and whether each had one.
  int ticket = 0;
  double eta = 0, naive = 0;
  bool eta_known = false, naive_known = false;
  int first_call = -1;  // the call in the ticket's queue
};

struct Counter {
  const CounterPlan* plan = nullptr;
  bool logged_in = false;
  int serving = -1;  // client index
  int since = 0, until = 0;
  int join = 0;
  std::vector<std::pair<int, int>> away;  // [from, to): logged out
  int last_leave = 0;                     // end of its last service today; 0: none yet
};

// Absolute errors in minutes: of both estimates where both have one, and of the estimator's alone
// for visitors who came before any counter of their queue opened.
struct Errors {
  std::vector<double> eta, naive, early;
  int unknown = 0, uncalled = 0;
};

class Day {
 public:
  // `midnight` starts the day; `past` is the visit history of the days before, which the day
  // extends with its own services.
  Day(std::mt19937_64& rng, std::time_t midnight, std::vector<ObservedVisit>* history)
      : rng_(rng), midnight_(midnight), log_(history), hall_(midnight + kDayStart) {
    double sum = 0;
    for (const ObservedVisit& v : *history) {
      hall_.Add(v);
      sum += static_cast<double>(v.leave - v.call);
    }
    past_mean_ = history->empty() ? kConfiguredSeconds : sum / static_cast<double>(history->size());
    for (const QueueSpec& q : kQueues) hall_.SetConfigured(q.id, kConfiguredSeconds);
  }

  void Run(Errors* errors) {
    MakeCounters();
    MakeArrivals();
    std::size_t next_arrival = 0;
    for (int t = kDayStart; t < kDayEnd; ++t) {
      for (Counter& c : counters_) Finish(c, t);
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
      if (c.first_call < 0) {
        ++errors->uncalled;
        continue;
      }
      const double wait = c.first_call - c.ticket;
      if (c.eta_known && c.naive_known) {
        errors->eta.push_back(std::abs(c.eta - wait) / 60.0);
        errors->naive.push_back(std::abs(c.naive - wait) / 60.0);
      } else if (c.eta_known) {
        errors->early.push_back(std::abs(c.eta - wait) / 60.0);
      } else {
        ++errors->unknown;
      }
    }
  }

 private:
  double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  std::time_t At(int t) const { return midnight_ + t; }

  void MakeCounters() {
    for (const CounterPlan& plan : kCounters) {
      Counter c;
      c.plan = &plan;
      c.join = kDayStart + plan.join + static_cast<int>(Uniform(-600, 900));
      const int b1 = static_cast<int>(Uniform(9.5 * kHour, 11 * kHour));
      c.away.push_back({b1, b1 + static_cast<int>(Uniform(300, 900))});
      const int b2 = static_cast<int>(Uniform(12 * kHour, 14 * kHour));
      c.away.push_back({b2, b2 + static_cast<int>(Uniform(1200, 2400))});
      c.away.push_back({plan.leave + static_cast<int>(Uniform(-1200, 1200)), kDayEnd + 1});
      counters_.push_back(c);
    }
  }

  // A break or the end of the shift begins once the current service is over.
  static bool LoggedIn(const Counter& c, int t) {
    if (t < c.join) return false;
    for (const auto& [from, to] : c.away) {
      if (t >= from && t < to) return c.serving >= 0;
    }
    return true;
  }

  void MakeArrivals() {
    for (int t = kDayStart; t < kLastTicket; t += 60) {
      const double h = t / 3600.0;
      const double per_minute = 0.3 + 1.2 * std::exp(-0.5 * std::pow((h - 9.0) / 0.8, 2)) +
                                0.4 * std::exp(-0.5 * std::pow((h - 14.0) / 0.7, 2));
      const int n = std::poisson_distribution<int>(per_minute)(rng_);
      for (int i = 0; i < n; ++i) {
        const double r = Uniform(0, 1);
        double sum = 0;
        int q = 0;
        for (; q < kQueueCount - 1; ++q) {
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
    Client& c = clients_[static_cast<std::size_t>(client)];
    c.queue = queue;
    c.enter = t;
    c.key = ++last_key_[queue];
    waiting_[queue].push_back(client);
    hall_.AddEntry(kQueues[queue].id, At(t));
  }

  void Arrive(int queue, int t) {
    const int id = static_cast<int>(clients_.size());
    clients_.push_back({});
    if (queue == 0 && Uniform(0, 1) < 0.5) clients_.back().route = Uniform(0, 1) < 0.6 ? 1 : 3;
    Enter(id, queue, t);
    Estimate(id, t);
  }

  // What the server knows now, given to the estimator; and the naive figure beside it.
  void Estimate(int id, int t) {
    Client& c = clients_[static_cast<std::size_t>(id)];
    hall_.SetNow(At(t));
    qms::eta::HallNow hall;
    hall.now = At(t);
    int open_for_queue = 0;
    for (const Counter& k : counters_) {
      qms::eta::OpenCounter o{k.plan->id, std::string("S") + k.plan->id, k.plan->queues, {}, 0, 0};
      if (k.logged_in) {
        for (const auto& a : k.plan->queues) open_for_queue += QueueIndex(a.queue_id) == c.queue;
      } else {
        o.opens = hall_.ExpectedOpening(k.plan->id, k.last_leave > 0 ? At(k.last_leave) : 0);
        if (o.opens == 0) continue;
      }
      if (k.serving >= 0) {
        o.serving_queue = kQueues[clients_[static_cast<std::size_t>(k.serving)].queue].id;
        o.serving_since = At(k.since);
      }
      hall.counters.push_back(std::move(o));
    }
    std::size_t self = 0;
    for (int q = 0; q < kQueueCount; ++q) {
      for (int w : waiting_[q]) {
        if (w == id) self = hall.waiting.size();
        const Client& wc = clients_[static_cast<std::size_t>(w)];
        hall.waiting.push_back({w, kQueues[q].id, At(wc.enter), wc.key, 0, {}});
      }
    }
    hall.inflows = hall_.Inflows();
    const qms::eta::WaitEstimate e = WaitEstimator(hall_.Figures()).Estimate(hall)[self];
    c.ticket = t;
    c.eta_known = e.known;
    c.eta = e.seconds;
    double mean = hall_.Figures().TodayMeanSeconds();
    if (mean <= 0) mean = past_mean_;
    c.naive_known = open_for_queue > 0;
    if (c.naive_known) {
      c.naive = static_cast<double>(waiting_[c.queue].size() - 1) * mean / open_for_queue;
    }
  }

  void CallNext(Counter& k, int t) {
    // Among the counter's queues, the highest priority, then the earliest entered, then the first
    // in the list; within a queue, the lowest key.
    int best_queue = -1, best_priority = 0, best_enter = 0;
    for (const auto& a : k.plan->queues) {
      const int q = QueueIndex(a.queue_id);
      if (waiting_[q].empty()) continue;
      const Client& head = clients_[static_cast<std::size_t>(waiting_[q].front())];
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
    Client& c = clients_[static_cast<std::size_t>(id)];
    if (c.first_call < 0) c.first_call = t;  // the wait measured is the one of the ticket's queue
    k.serving = id;
    k.since = t;
    k.until = t + ServiceSeconds(best_queue);
  }

  void Finish(Counter& k, int t) {
    if (k.serving < 0 || t < k.until) return;
    Client& c = clients_[static_cast<std::size_t>(k.serving)];
    const ObservedVisit visit{kQueues[c.queue].id, k.plan->id, At(c.enter), At(k.since), At(t)};
    hall_.AddService(visit.queue_id, visit.counter_id, visit.call, visit.leave);
    log_->push_back(visit);
    k.serving = -1;
    k.last_leave = t;
    if (c.route >= 0) {
      const int next = c.route;
      c.route = next == 1 && Uniform(0, 1) < 0.3 ? 2 : -1;
      Enter(static_cast<int>(&c - clients_.data()), next, t);
    }
  }

  std::mt19937_64& rng_;
  const std::time_t midnight_;
  std::vector<ObservedVisit>* log_;
  HallHistory hall_;
  double past_mean_ = 0;  // of every past service: the naive figure before today's first
  std::vector<Counter> counters_;
  std::vector<std::pair<int, int>> arrivals_;  // time, queue
  std::vector<Client> clients_;
  std::deque<int> waiting_[kQueueCount];
  double last_key_[kQueueCount] = {};
};

double Mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / static_cast<double>(v.size());
}

double P90(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(std::ceil(0.9 * static_cast<double>(v.size()))) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  int days = 30;
  unsigned long long seed = 27;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 < argc && std::strcmp(argv[i], "--days") == 0) {
      days = std::max(1, std::atoi(argv[i + 1]));
    } else if (i + 1 < argc && std::strcmp(argv[i], "--seed") == 0) {
      seed = std::strtoull(argv[i + 1], nullptr, 10);
    } else {
      std::fprintf(stderr, "usage: eta_bench [--days N] [--seed S]\n");
      return 2;
    }
  }
  std::mt19937_64 rng(seed);
  std::vector<ObservedVisit> history;
  Errors total;
  for (int d = 0; d < days; ++d) {
    Day day(rng, qms::MakeLocalTime(2027, 3, 1 + d), &history);
    Errors e;
    day.Run(&e);
    std::printf(
        "day %2d: clients=%zu eta_mae_min=%.2f naive_mae_min=%.2f early=%zu unknown=%d "
        "uncalled=%d\n",
        d + 1, e.eta.size(), Mean(e.eta), Mean(e.naive), e.early.size(), e.unknown, e.uncalled);
    total.eta.insert(total.eta.end(), e.eta.begin(), e.eta.end());
    total.naive.insert(total.naive.end(), e.naive.begin(), e.naive.end());
    total.early.insert(total.early.end(), e.early.begin(), e.early.end());
    total.unknown += e.unknown;
    total.uncalled += e.uncalled;
  }
  std::printf(
      "days=%d clients=%zu early_clients=%zu early_eta_mae_min=%.2f unknown=%d uncalled=%d "
      "eta_mae_min=%.2f eta_p90_min=%.2f naive_mae_min=%.2f naive_p90_min=%.2f\n",
      days, total.eta.size(), total.early.size(), Mean(total.early), total.unknown, total.uncalled,
      Mean(total.eta), P90(total.eta), Mean(total.naive), P90(total.naive));
  return 0;
}
