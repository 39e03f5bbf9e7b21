// qbench: the load driver of the queue server. Starts a qserver on a fresh database with a
// generated hall, connects real TCP peers (ticket clients, logged-in caller terminals, consoles,
// players, outside programs) and prints figures for throughput, fan-out to players, the size of
// the client pool, the in-process floors and the server's peak memory. The last line holds every
// headline figure as key=value pairs. See docs/dev/performance.md.
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <future>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "bench/bench_attackers.h"
#include "bench/bench_hall.h"
#include "bench/bench_peer.h"
#include "bench/bench_server.h"
#include "bench/bench_stats.h"
#include "common/base/time_text.h"
#include "common/db/ado_recordset.h"
#include "common/db/connection_string.h"
#include "common/db/sql_translate.h"
#include "qserver/core/data_face.h"
#include "qserver/core/in_process_ports.h"

namespace qms::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

struct Options {
  bool postgres = false;
  std::set<std::string> scenarios = {"throughput", "fanout", "scale", "floor"};
  int tickets = 2000;      // throughput: tickets issued, then called
  int ticket_clients = 4;  // throughput: concurrent ticket clients
  int callers = 20;        // throughput: concurrent caller terminals
  int fanout_calls = 300;  // fan-out: calls per player count
  std::vector<int> pool_sizes = {1000, 10000, 100000};
  int scale_ops = 300;     // scale: tickets per pool size (and 80 % as many calls)
  int pool_waiting = 500;  // scale: how many of the preloaded clients still wait
  int log_grade = 3;
  int hostile_seconds = 20;  // hostile: how long the terminals work in each run
};

// The headline figures, in the order they are printed on the last line.
class Headline {
 public:
  // The first Set of a key fixes its place on the line; a later one replaces just the value. The
  // separate order list is needed because the map alone would sort the keys by name.
  void Set(const std::string& key, double value, int decimals = 2) {
    if (!values_.contains(key)) order_.push_back(key);
    values_[key] = Fixed(value, decimals);
  }
  void Set(const std::string& key, const std::string& value) {
    if (!values_.contains(key)) order_.push_back(key);
    values_[key] = value;
  }
  std::string Line() const {
    std::string line;
    for (const std::string& key : order_) {
      if (!line.empty()) line += " ";
      line += key + "=" + values_.at(key);
    }
    return line;
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::string> values_;
};

// std::endl flushes, so progress shows during a long run even when the output goes to a pipe.
void Say(const std::string& line) {
  std::cout << line << std::endl;
}

// Ends the run: main reports it, after the servers and the cluster have been stopped on the way.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// To be called on the main thread only: an exception that leaves a std::thread ends the whole
// program, which is why the worker threads below count failures instead.
[[noreturn]] void Fail(const std::string& why) {
  throw Failure(why);
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Tickets are told apart by their visitor's name; a ticket is done when a console receives the
// "client_add" of its client.
class TicketBoard {
 public:
  // Call this before the ticket is sent, since Observe drops a name nobody expects. Names must
  // differ among waiting tickets: a second get_future on the same promise throws.
  std::future<Clock::time_point> Expect(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_[name].get_future();
  }
  void Observe(const std::string& message) {
    if (ContentOf(message) != "client_add") return;
    // Taken before the lock, so that waiting for other threads at the mutex does not count as
    // server latency.
    const Clock::time_point now = Clock::now();
    const std::string name(AttrOf(message, "client", "name"));
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = waiting_.find(name);
    // Each console reports the same client. The first report settles the ticket and removes it,
    // and the second console's copy ends here.
    if (it == waiting_.end()) return;
    // The future shares the promise's state, so the time can still be read after the entry is
    // erased.
    it->second.set_value(now);
    waiting_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::promise<Clock::time_point>> waiting_;
};

// The peers of one server.
struct Hallway {
  std::vector<std::unique_ptr<Peer>> ticket_clients;
  std::vector<std::unique_ptr<CallerTerminal>> callers;
  std::vector<std::unique_ptr<Peer>> consoles;
  std::vector<std::unique_ptr<Peer>> players;
  std::vector<std::unique_ptr<Peer>> others;  // outside programs, hardware clients
  TicketBoard board;

  std::size_t size() const {
    return ticket_clients.size() + callers.size() + consoles.size() + players.size() +
           others.size();
  }
};

// These peers keep no messages and have no observer: a ticket is confirmed through the consoles,
// not through a reply to its sender.
void AddTicketClients(BenchServer& s, Hallway& h, int n) {
  for (int i = 0; i < n; ++i) {
    h.ticket_clients.push_back(std::make_unique<Peer>(s.port("port_3pary")));
    if (!h.ticket_clients.back()->connected()) Fail("a ticket client cannot connect");
  }
}

void AddConsoles(BenchServer& s, Hallway& h, int n) {
  for (int i = 0; i < n; ++i) {
    // The observer holds a reference to h, so the Hallway must stay where it is while its consoles
    // live. It runs on each console's reader thread, which is why the board has its own lock.
    auto console = std::make_unique<Peer>(s.port("port_eye"),
                                          std::set<std::string, std::less<>>{"category_msg"},
                                          [&h](const std::string& m) { h.board.Observe(m); });
    if (!console->connected()) Fail("a console cannot connect");
    console->Command("Controller_login", "admin" + std::to_string(h.consoles.size()), "", "",
                     "5001");
    // The queue list shows that the server has taken the console in. Without this wait, the first
    // tickets could be issued before there is a console to report them.
    if (console->Await("category_msg", seconds(30)).empty()) Fail("a console got no queue list");
    h.consoles.push_back(std::move(console));
  }
}

// Caller terminals logged in at the hall's counters first..first+n-1.
void AddCallers(BenchServer& s, Hallway& h, int first, int n) {
  // The hall must have at least first + n counters, as staff and counters are indexed by i without
  // a check.
  for (int i = first; i < first + n; ++i) {
    h.callers.push_back(std::make_unique<CallerTerminal>(s.port("port_viropr"), s.hall().staff[i],
                                                         s.hall().counters[i]));
    if (!h.callers.back()->logged_in())
      Fail("staff member " + s.hall().staff[i] + " cannot log in");
  }
}

// Players, each brought up to date (one "Login" per logged-in counter) before it counts.
void AddPlayers(BenchServer& s, Hallway& h, int n) {
  const std::size_t first = h.players.size();
  for (int i = 0; i < n; ++i) {
    h.players.push_back(std::make_unique<Peer>(s.port("port_play")));
    if (!h.players.back()->connected()) Fail("a player cannot connect");
  }
  // One deadline serves all the new players together. When it passes, the run goes on without an
  // error, with a player that may still be catching up.
  const auto deadline = Clock::now() + seconds(60);
  for (std::size_t i = first; i < h.players.size(); ++i) {
    while (h.players[i]->received() < h.callers.size() && Clock::now() < deadline) {
      std::this_thread::sleep_for(milliseconds(10));
    }
  }
}

void AddOthers(BenchServer& s, Hallway& h, std::string_view key, int n) {
  for (int i = 0; i < n; ++i) {
    h.others.push_back(std::make_unique<Peer>(s.port(key)));
    if (!h.others.back()->connected()) Fail("a peer cannot connect to " + std::string(key));
  }
}

struct Batch {
  Latencies latency;
  int done = 0;
  int failed = 0;
  double seconds = 0;
  double server_cpu = 0;  // seconds of processor time the server used meanwhile

  // The rate is taken over wall time and counts finished operations only. Both quotients give 0
  // instead of dividing by zero when nothing was done.
  double rate() const { return seconds > 0 ? done / seconds : 0; }
  double cpu_per_op_ms() const { return done > 0 ? server_cpu * 1000.0 / done : 0; }
};

// The wall time of a batch and the processor time the server used meanwhile, from its start.
class BatchClock {
 public:
  explicit BatchClock(BenchServer& s)
      : server_(s), cpu0_(CpuSeconds(s.server().pid())), t0_(Clock::now()) {}
  void Stop(Batch& b) const {
    b.seconds = Seconds(Clock::now() - t0_);
    b.server_cpu = CpuSeconds(server_.server().pid()) - cpu0_;
  }

 private:
  BenchServer& server_;
  const double cpu0_;
  const Clock::time_point t0_;
};

// Runs work(peer, batch, done, failed) on a thread of its own for every peer, all at once; the
// batch counts what the threads counted.
template <typename Peers, typename Work>
Batch AllAtOnce(BenchServer& s, Peers& peers, const Work& work) {
  Batch b;
  std::atomic<int> done{0}, failed{0};
  const BatchClock clock(s);
  std::vector<std::thread> threads;
  for (auto& peer : peers) {
    threads.emplace_back([&, p = peer.get()] { work(*p, b, done, failed); });
  }
  for (auto& t : threads) t.join();
  clock.Stop(b);
  b.done = done;
  b.failed = failed;
  return b;
}

// Issues `count` tickets from the ticket clients at once, each client one ticket at a time,
// round the served queues.
Batch IssueTickets(BenchServer& s, Hallway& h, int count, const std::string& tag) {
  std::atomic<int> next{0};
  return AllAtOnce(s, h.ticket_clients,
                   [&](Peer& client, Batch& b, std::atomic<int>& done, std::atomic<int>& failed) {
                     for (int k; (k = next++) < count;) {
                       const std::string name = tag + std::to_string(k);
                       const std::string& queue = s.hall().queues[k % s.hall().queues.size()];
                       std::future<Clock::time_point> seen = h.board.Expect(name);
                       const Clock::time_point sent = Clock::now();
                       if (!client.Command("Add_client", queue, "", name) ||
                           seen.wait_for(seconds(30)) != std::future_status::ready) {
                         ++failed;
                         continue;
                       }
                       b.latency.Add(seen.get() - sent);
                       ++done;
                     }
                   });
}

// Every caller calls, one call at a time, until it finds nobody left (or `limit` calls were
// answered in all); all callers at once.
Batch CallAll(BenchServer& s, Hallway& h, int limit) {
  return AllAtOnce(
      s, h.callers,
      [limit](CallerTerminal& c, Batch& b, std::atomic<int>& answered, std::atomic<int>& failed) {
        while (answered < limit) {
          const Clock::time_point sent = Clock::now();
          const int id = c.Call();
          if (id < 0) ++failed;
          if (id <= 0) break;
          b.latency.Add(Clock::now() - sent);
          ++answered;
        }
      });
}

// `count` calls one after the other, round the callers.
Batch CallInTurn(BenchServer& s, Hallway& h, int count) {
  Batch b;
  const BatchClock clock(s);
  for (int k = 0; k < count; ++k) {
    CallerTerminal& c = *h.callers[static_cast<std::size_t>(k) % h.callers.size()];
    const Clock::time_point sent = Clock::now();
    const int id = c.Call();
    if (id <= 0) {
      ++b.failed;
      continue;
    }
    b.latency.Add(Clock::now() - sent);
    ++b.done;
  }
  clock.Stop(b);
  return b;
}

std::string Describe(const Batch& b, const char* what) {
  // The line starts with two blanks. Callers that put a label in front cut one of them off with
  // substr(1).
  std::string line = "  " + std::to_string(b.done) + " " + what + " in " + Fixed(b.seconds, 2) +
                     " s: " + Fixed(b.rate(), 1) + "/s, " + b.latency.Summary() + ", server cpu " +
                     Fixed(b.cpu_per_op_ms(), 3) + " ms/op";
  if (b.failed > 0) line += ", " + std::to_string(b.failed) + " failed";
  return line;
}

void StartOrFail(BenchServer& s) {
  if (!s.error().empty()) Fail(s.error());
  // Start can fail because of an earlier error or of the launch itself; in both cases error()
  // holds the text.
  if (!s.Start()) Fail(s.error());
}

double PeakMb(BenchServer& s) {
  // The kernel keeps the peak for the whole life of the process, so the figure covers everything
  // since its start, not just the last batch.
  return static_cast<double>(PeakResidentKb(s.server().pid())) / 1024.0;
}

// --- scenarios ---

struct ServerRates {
  double tickets_per_s = 0;
  double calls_per_s = 0;
  double ticket_cpu_ms = 0;
  double call_cpu_ms = 0;
};

ServerRates Throughput(const Options& o, Headline& headline) {
  Say("== throughput: " + std::to_string(o.tickets) + " tickets from " +
      std::to_string(o.ticket_clients) + " ticket clients, then called by " +
      std::to_string(o.callers) + " caller terminals; 2 consoles, 10 players, 1 outside program");
  HallSpec plan;
  // One counter, and so one staff member, per caller terminal, as AddCallers indexes both lists up
  // to this number.
  plan.counters = o.callers;
  BenchServer s(o.postgres, plan, o.log_grade);
  StartOrFail(s);
  Hallway h;
  // Consoles must be there before tickets are issued, since they confirm them. Callers come before
  // players because AddPlayers waits for one message per logged-in caller.
  AddConsoles(s, h, 2);
  AddCallers(s, h, 0, o.callers);
  AddPlayers(s, h, 10);
  AddOthers(s, h, "port_3pary", 1);
  AddTicketClients(s, h, o.ticket_clients);

  const Batch tickets = IssueTickets(s, h, o.tickets, "T");
  Say(Describe(tickets, "tickets"));
  // The calls start when all tickets are out, so the two rates do not disturb each other. The
  // limit equals the number of tickets asked for.
  const Batch calls = CallAll(s, h, o.tickets);
  Say(Describe(calls, "calls"));
  Say("  server peak memory " + Fixed(PeakMb(s), 1) + " MB with " + std::to_string(h.size()) +
      " peers");
  headline.Set("tickets_per_s", tickets.rate(), 1);
  headline.Set("ticket_p50_ms", tickets.latency.Percentile(50));
  headline.Set("ticket_p99_ms", tickets.latency.Percentile(99));
  headline.Set("ticket_max_ms", tickets.latency.Max());
  headline.Set("calls_per_s", calls.rate(), 1);
  headline.Set("call_p50_ms", calls.latency.Percentile(50));
  headline.Set("call_p99_ms", calls.latency.Percentile(99));
  headline.Set("call_max_ms", calls.latency.Max());
  // The key appears on the last line only when something failed.
  if (tickets.failed + calls.failed > 0) headline.Set("failed", tickets.failed + calls.failed, 0);
  return {tickets.rate(), calls.rate(), tickets.cpu_per_op_ms(), calls.cpu_per_op_ms()};
}

void FanOut(const Options& o, Headline& headline) {
  constexpr int kCallers = 100;
  constexpr int kPeers = 200;
  Say("== fan-out: " + std::to_string(o.fanout_calls) + " calls one after the other with " +
      std::to_string(kCallers) + " logged-in caller terminals and 0, 10, 50 players; then " +
      std::to_string(kPeers) + " peers for the memory figure");
  HallSpec plan;
  plan.counters = kCallers;
  BenchServer s(o.postgres, plan, o.log_grade);
  StartOrFail(s);
  Hallway h;
  AddConsoles(s, h, 2);
  AddCallers(s, h, 0, kCallers);
  AddOthers(s, h, "port_3pary", 1);
  AddTicketClients(s, h, 2);
  const int memory_calls = 100;
  // Three rounds of 300 calls and 100 memory calls need 1000 clients, and this issues 1100. The
  // surplus matters because a counter serves only two queues and could find both empty while
  // others still have clients.
  const Batch prefill = IssueTickets(s, h, o.fanout_calls * 3 + memory_calls * 2, "F");
  Say("  prefill:" + Describe(prefill, "tickets").substr(1));

  double p99_none = 0;
  for (int players : {0, 10, 50}) {
    // The players are added to those already there: 0, then 10, then 40 more. All three steps run
    // on the same server, so its pool of finished clients grows from one to the next.
    AddPlayers(s, h, players - static_cast<int>(h.players.size()));
    const Batch calls = CallInTurn(s, h, o.fanout_calls);
    Say("  " + std::to_string(players) + " players:" + Describe(calls, "calls").substr(1));
    const std::string key = "fanout" + std::to_string(players);
    headline.Set(key + "_p50_ms", calls.latency.Percentile(50));
    headline.Set(key + "_p99_ms", calls.latency.Percentile(99));
    if (players == 0) p99_none = calls.latency.Percentile(99);
    // The ratio compares 50 players with none. The first pass of the loop stored the divisor, and
    // the test on it avoids a division by zero.
    if (players == 50 && p99_none > 0) {
      headline.Set("fanout_p99_ratio", calls.latency.Percentile(99) / p99_none);
    }
  }

  // Memory: the hall grows to its full number of peers (hardware clients fill it up), then
  // works on.
  AddOthers(s, h, "port_hard", kPeers - static_cast<int>(h.size()));
  const Batch more = IssueTickets(s, h, memory_calls, "M");
  const Batch calls = CallInTurn(s, h, memory_calls);
  Say("  " + std::to_string(h.size()) + " peers:" + Describe(more, "tickets").substr(1));
  Say("  " + std::to_string(h.size()) + " peers:" + Describe(calls, "calls").substr(1));
  const double mb = PeakMb(s);
  Say("  server peak memory " + Fixed(mb, 1) + " MB with " + std::to_string(h.size()) + " peers");
  headline.Set("peak_rss_mb", mb, 1);
  headline.Set("peers", static_cast<double>(h.size()), 0);
}

void Scale(const Options& o, Headline& headline) {
  const int calls = o.scale_ops * 4 / 5;
  Say("== scale: " + std::to_string(o.scale_ops) + " tickets and " + std::to_string(calls) +
      " calls one after the other with clients already in the pool: " +
      std::to_string(o.pool_waiting) +
      " of them waiting in 8 queues nobody serves here, the others finished");
  std::map<int, std::pair<double, double>> costs;  // pool size: ticket ms, call ms
  for (int size : o.pool_sizes) {
    HallSpec plan;
    plan.background_queues = 8;
    BenchServer s(o.postgres, plan, o.log_grade);
    if (!s.error().empty()) Fail(s.error());
    const Clock::time_point t0 = Clock::now();
    const double finished = 1.0 - std::min(1.0, static_cast<double>(o.pool_waiting) / size);
    if (qms::Outcome preloaded =
            PreloadClients(s.server().db(), s.hall(), s.hall().background, size, finished);
        !preloaded) {
      Fail("preloading the pool: " + preloaded.reason());
    }
    const double preload = Seconds(Clock::now() - t0);
    StartOrFail(s);
    Hallway h;
    AddConsoles(s, h, 1);
    AddCallers(s, h, 0, plan.counters);
    AddPlayers(s, h, 2);
    AddOthers(s, h, "port_3pary", 1);
    AddTicketClients(s, h, 1);
    const Batch tickets = IssueTickets(s, h, o.scale_ops, "S");
    const Batch called = CallInTurn(s, h, calls);
    Say("  " + std::to_string(size) + " clients (preloaded in " + Fixed(preload, 1) +
        " s):" + Describe(tickets, "tickets").substr(1));
    Say("  " + std::to_string(size) + " clients:" + Describe(called, "calls").substr(1));
    costs[size] = {tickets.latency.Mean(), called.latency.Mean()};
    const std::string key = "scale" + std::to_string(size);
    headline.Set(key + "_ticket_ms", tickets.latency.Mean(), 3);
    headline.Set(key + "_call_ms", called.latency.Mean(), 3);
  }
  if (costs.size() >= 2) {
    const auto& [small, large] = std::pair(costs.begin()->second, costs.rbegin()->second);
    headline.Set("scale_ticket_ratio", large.first / small.first);
    headline.Set("scale_call_ratio", large.second / small.second);
    Say("  cost at " + std::to_string(costs.rbegin()->first) + " over cost at " +
        std::to_string(costs.begin()->first) + ": tickets " + Fixed(large.first / small.first, 2) +
        "x, calls " + Fixed(large.second / small.second, 2) + "x");
  }
}

struct FloorRates {
  double tickets_per_s = 0;
  double calls_per_s = 0;
  // Statements run through the access layer per ticket and per call (queue core only).
  double statements_per_ticket = 0;
  double statements_per_call = 0;
};

// The same tickets and calls as the throughput scenario, run in-process on the queue core: no
// network, no XML envelopes, no peers; each one a command, in a transaction, as in the server.
FloorRates CoreFloor(const Options& o) {
  BenchDatabase database(o.postgres);
  if (!database.error().empty()) Fail(database.error());
  InProcessPorts ports;
  CDataFace core(nullptr, {ports, ports, ports});
  if (!core.db().Open(database.StandaloneConnection())) {
    Fail("cannot open the database: " + core.db().last_error().description());
  }
  qms::stores::ConfigStore(&core.db(), nullptr).LoadGlobalData(core.global());
  HallSpec plan;
  plan.counters = o.callers;
  Hall hall;
  if (qms::Outcome created = CreateHall(core.db(), plan, &hall); !created) Fail(created.reason());
  for (std::size_t i = 0; i < hall.counters.size(); ++i) {
    if (!core.StafferLogin({.staffer_id = hall.staff[i],
                            .password = "",
                            .counter_id = hall.counters[i],
                            .chat_port = ""},
                           nullptr)) {
      Fail("cannot log in at " + hall.counters[i]);
    }
  }
  Latencies tickets;
  const std::uint64_t statements_before_tickets = core.db().statements_run();
  const Clock::time_point t0 = Clock::now();
  for (int k = 0; k < o.tickets; ++k) {
    const std::string& queue = hall.queues[static_cast<std::size_t>(k) % hall.queues.size()];
    CQClient client;
    client.name = "T" + std::to_string(k);
    core.RunCommand("Add_client", [&] {
      if (const qms::Result<int> added = core.AddClient(queue, client)) {
        core.PrintTicket(added.value(), nullptr);
      }
    });
  }
  const double ticket_seconds = Seconds(Clock::now() - t0);
  const std::uint64_t ticket_statements = core.db().statements_run() - statements_before_tickets;

  // Round the counters, each until it finds nobody left.
  std::vector<std::size_t> active(hall.counters.size());
  for (std::size_t i = 0; i < active.size(); ++i) active[i] = i;
  int answered = 0;
  int calls = 0;
  std::uint64_t call_statements = 0;
  Clock::duration call_time{};
  while (!active.empty() && answered < o.tickets) {
    std::vector<std::size_t> still;
    for (std::size_t i : active) {
      const std::uint64_t statements_before = core.db().statements_run();
      const Clock::time_point sent = Clock::now();
      core.RunCommand("Call", [&] { (void)core.Call(hall.counters[i], "", 0, nullptr); });
      call_time += Clock::now() - sent;
      call_statements += core.db().statements_run() - statements_before;
      ++calls;
      CStaffer staffer;
      staffer.id = hall.staff[i];
      if (core.next_client().GetStafferMsg(staffer) != nullptr) {
        ++answered;
        still.push_back(i);
      }
    }
    active = std::move(still);
  }
  return {o.tickets / ticket_seconds, answered / Seconds(call_time),
          static_cast<double>(ticket_statements) / o.tickets,
          calls > 0 ? static_cast<double>(call_statements) / calls : 0};
}

// The fewest statements that issue a ticket (advance the queue's counter; insert the client
// behind the last one) and make a call (finish the counter's client; take the first waiting one
// of its queues; read who it is). Each ticket and each call is one transaction.
constexpr std::string_view kAdvanceCounter =
    "update category_msg set queue_next_client_id=queue_next_client_id+1 where queue_id=?";
// Must run after kAdvanceCounter in the same transaction, as it takes the number just passed, next
// minus 1. The order key is the queue's highest plus 1, or 1000 when nobody is in it. The
// parameters are name, time, queue and the queue again.
constexpr std::string_view kInsertClient =
    "insert into client_pool (c_number, c_name, c_queue_id, c_cur_staffer, c_state, "
    "c_time_enter, c_float, c_time_doing) select queue_pre_fix_id || "
    "(queue_next_client_id-1), ?, queue_id, '', 0, ?, coalesce((select max(c_float) from "
    "client_pool where c_queue_id=?), 999) + 1, queue_second_doing from category_msg where "
    "queue_id=?";
// Clients are tied to the staff member's id, not to the counter. When that person has no client,
// the update touches no row, which is not an error.
constexpr std::string_view kFinishClient =
    "update client_pool set c_queue_id='@Done', c_cur_staffer='' where c_cur_staffer=?";
// The parameters are staff member, first queue, second queue. coalesce turns to the second queue
// only if the first has no waiting client. If both are empty, c_id is compared with null, no row
// matches and nobody is taken.
constexpr std::string_view kTakeNext =
    "update client_pool set c_cur_staffer=? where c_id=coalesce((select c_id from "
    "client_pool where c_queue_id=? and c_cur_staffer='' order by c_float limit 1), "
    "(select c_id from client_pool where c_queue_id=? and c_cur_staffer='' order by c_float "
    "limit 1))";
// The column order matters: DirectSqlite::Step reads the first as an integer and the second as
// text.
constexpr std::string_view kReadCalled =
    "select c_id, c_number from client_pool where c_cur_staffer=?";

// A fresh database with the throughput scenario's hall, for the bare-statement floors.
struct FloorDatabase {
  // Declared before db, so that it is destroyed after it: the connection is gone before the
  // database it points to.
  BenchDatabase database;
  CADODatabase db;
  Hall hall;

  explicit FloorDatabase(const Options& o) : database(o.postgres) {
    if (!database.error().empty()) Fail(database.error());
    if (!db.Open(database.StandaloneConnection())) {
      Fail("cannot open the database: " + db.last_error().description());
    }
    HallSpec plan;
    plan.counters = o.callers;
    if (qms::Outcome created = CreateHall(db, plan, &hall); !created) Fail(created.reason());
  }
};

// Runs the calls of the floors: round the counters, each until it finds nobody left (or all
// tickets were called). call(i) makes one call at counter i and tells whether somebody came.
template <typename CallAt>
int CallRound(std::size_t counters, int limit, CallAt call) {
  std::vector<std::size_t> active(counters);
  for (std::size_t i = 0; i < active.size(); ++i) active[i] = i;
  int answered = 0;
  // The limit is tested between rounds only, so a round that has begun is finished. With 20
  // counters a round answers at most 20 calls.
  while (!active.empty() && answered < limit) {
    std::vector<std::size_t> still;
    for (std::size_t i : active) {
      // A counter stays in the round as long as its calls bring somebody. After its first empty
      // call it is not asked again.
      if (call(i)) {
        ++answered;
        still.push_back(i);
      }
    }
    active = std::move(still);
  }
  return answered;
}

// The bare statements through the access layer.
FloorRates SqlFloor(const Options& o) {
  FloorDatabase f(o);
  CADODatabase& db = f.db;
  const Hall& hall = f.hall;
  // Any failing statement ends the run, since a floor with skipped work would look too fast.
  auto run = [&db](std::string_view statement, const std::vector<CDbValue>& params) {
    if (!db.Execute(statement, params))
      Fail(std::string(statement) + ": " + db.last_error().description());
  };
  const Clock::time_point t0 = Clock::now();
  for (int k = 0; k < o.tickets; ++k) {
    const std::string& queue = hall.queues[static_cast<std::size_t>(k) % hall.queues.size()];
    // Each ticket has its own transaction, so the figure includes the cost of a commit, as it does
    // on the queue core.
    run("begin", {});
    run(kAdvanceCounter, {queue});
    run(kInsertClient, {"T" + std::to_string(k), CDbTime(std::time(nullptr)), queue, queue});
    run("commit", {});
  }
  const double ticket_seconds = Seconds(Clock::now() - t0);

  const std::size_t queues = hall.queues.size();
  const Clock::time_point t1 = Clock::now();
  const int answered = CallRound(hall.counters.size(), o.tickets, [&](std::size_t i) {
    const std::string& staffer = hall.staff[i];
    run("begin", {});
    run(kFinishClient, {staffer});
    // The two queues match what CreateHall gave counter i: its main queue first, then the next
    // one. With 8 queues, counter 7 takes from H and then from A.
    run(kTakeNext, {staffer, hall.queues[i % queues], hall.queues[(i + 1) % queues]});
    CADORecordset rs(&db);
    if (!rs.Open(kReadCalled, {staffer})) Fail("select: " + rs.last_error().description());
    // Read before the commit, while the recordset still stands in the transaction that took the
    // client.
    const bool called = !rs.IsEOF();
    run("commit", {});
    return called;
  });
  // The two statement counts are left at 0, as they are measured on the queue core only.
  return {o.tickets / ticket_seconds, answered / Seconds(Clock::now() - t1)};
}

// The same statements and transactions on the SQLite library itself, each prepared once: what
// the engine costs without the access layer.
class DirectSqlite {
 public:
  explicit DirectSqlite(const std::string& connection) {
    const qms::Result<qms::db::ConnectionSpec> parsed =
        qms::db::ParseConnectionString(connection, {}, {});
    if (!parsed) Fail(parsed.reason());
    const qms::db::ConnectionSpec& target = parsed.value();
    if (sqlite3_open_v2(target.path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      Fail("cannot open " + target.path);
    }
    // As the access layer sets it (the file is in WAL mode already).
    Exec("PRAGMA synchronous=NORMAL");
  }
  ~DirectSqlite() {
    for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
  }
  DirectSqlite(const DirectSqlite&) = delete;
  DirectSqlite& operator=(const DirectSqlite&) = delete;

  sqlite3_stmt* Prepare(std::string_view statement) {
    // The shared SQL texts go through TranslateStatement for SQLite before they are prepared.
    const std::string sql = qms::db::TranslateStatement(statement, qms::db::Dialect::kSqlite);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
        SQLITE_OK) {
      Fail(sql + ": " + sqlite3_errmsg(db_));
    }
    // The object owns the statement from here on; callers keep the pointer but must not finalize
    // it.
    statements_.push_back(st);
    return st;
  }
  void Bind(sqlite3_stmt* st, int index, const std::string& text) {
    // Indexes count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may
    // be passed.
    if (sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail(std::string("bind: ") + sqlite3_errmsg(db_));
    }
  }
  // Steps a statement to its end; true when it gave a row. The statement is reset.
  bool Step(sqlite3_stmt* st) {
    bool row = false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      row = true;
      // The values are read as a program would read them.
      const unsigned char* number = sqlite3_column_text(st, 1);
      // Adding the values to a member gives the reads a use. The number may be null, hence the
      // test before its first byte is taken.
      read_ += sqlite3_column_int64(st, 0) + (number != nullptr ? number[0] : 0);
    }
    if (rc != SQLITE_DONE) Fail(std::string("step: ") + sqlite3_errmsg(db_));
    // A statement must be reset before it can be bound or run again. The bindings are cleared too,
    // so every parameter has to be bound anew before each Step.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return row;
  }

 private:
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      Fail(std::string(sql) + ": " + sqlite3_errmsg(db_));
    }
  }

  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
  sqlite3_int64 read_ = 0;
};

FloorRates DirectFloor(const Options& o) {
  FloorDatabase f(o);
  // The access layer has created the hall and is closed before the direct connection opens, so the
  // two do not compete for the file. The hall's ids live in f and stay usable.
  f.db.Close();
  const Hall& hall = f.hall;
  DirectSqlite d(f.database.StandaloneConnection());
  // Everything is prepared before the clock starts, so parsing the SQL is not part of the measured
  // cost.
  sqlite3_stmt* begin = d.Prepare("begin");
  sqlite3_stmt* commit = d.Prepare("commit");
  sqlite3_stmt* advance = d.Prepare(kAdvanceCounter);
  sqlite3_stmt* insert = d.Prepare(kInsertClient);
  sqlite3_stmt* finish = d.Prepare(kFinishClient);
  sqlite3_stmt* take = d.Prepare(kTakeNext);
  sqlite3_stmt* read = d.Prepare(kReadCalled);

  const Clock::time_point t0 = Clock::now();
  for (int k = 0; k < o.tickets; ++k) {
    const std::string& queue = hall.queues[static_cast<std::size_t>(k) % hall.queues.size()];
    d.Step(begin);
    d.Bind(advance, 1, queue);
    d.Step(advance);
    d.Bind(insert, 1, "T" + std::to_string(k));
    // The bare API has no date type, so the time is bound as text made by FormatTimeText.
    d.Bind(insert, 2, FormatTimeText(std::time(nullptr)));
    d.Bind(insert, 3, queue);
    d.Bind(insert, 4, queue);
    d.Step(insert);
    d.Step(commit);
  }
  const double ticket_seconds = Seconds(Clock::now() - t0);

  const std::size_t queues = hall.queues.size();
  const Clock::time_point t1 = Clock::now();
  const int answered = CallRound(hall.counters.size(), o.tickets, [&](std::size_t i) {
    const std::string& staffer = hall.staff[i];
    d.Step(begin);
    d.Bind(finish, 1, staffer);
    d.Step(finish);
    d.Bind(take, 1, staffer);
    d.Bind(take, 2, hall.queues[i % queues]);
    d.Bind(take, 3, hall.queues[(i + 1) % queues]);
    d.Step(take);
    d.Bind(read, 1, staffer);
    // Step returns true when the select gave a row, that is, when the staff member now has a
    // client.
    const bool called = d.Step(read);
    d.Step(commit);
    return called;
  });
  return {o.tickets / ticket_seconds, answered / Seconds(Clock::now() - t1)};
}

// server holds the rates of the throughput scenario, or is null when that did not run; then the
// comparison with the server is left out.
void Floor(const Options& o, const ServerRates* server, Headline& headline) {
  Say("== floor: the throughput scenario's " + std::to_string(o.tickets) +
      " tickets and their calls in-process on the queue core, and as bare statements (one "
      "transaction per ticket and per call) through the access layer" +
      std::string(o.postgres ? "" : " and on SQLite directly"));
  const FloorRates core = CoreFloor(o);
  Say("  queue core: " + Fixed(core.tickets_per_s, 1) + " tickets/s, " +
      Fixed(core.calls_per_s, 1) + " calls/s; " + Fixed(core.statements_per_ticket, 1) +
      " statements a ticket, " + Fixed(core.statements_per_call, 1) + " a call");
  const FloorRates sql = SqlFloor(o);
  Say("  bare SQL through the access layer (2 statements a ticket, 3 a call): " +
      Fixed(sql.tickets_per_s, 1) + " tickets/s, " + Fixed(sql.calls_per_s, 1) + " calls/s");
  headline.Set("core_tickets_per_s", core.tickets_per_s, 1);
  headline.Set("core_calls_per_s", core.calls_per_s, 1);
  headline.Set("core_statements_per_ticket", core.statements_per_ticket, 1);
  headline.Set("core_statements_per_call", core.statements_per_call, 1);
  headline.Set("sql_tickets_per_s", sql.tickets_per_s, 1);
  headline.Set("sql_calls_per_s", sql.calls_per_s, 1);
  // DirectFloor opens an SQLite file, so with PostgreSQL there is nothing for it to measure.
  if (o.postgres) {
    Say("  SQLite directly: skipped with --pg");
  } else {
    const FloorRates direct = DirectFloor(o);
    Say("  the same on SQLite directly (each statement prepared once): " +
        Fixed(direct.tickets_per_s, 1) + " tickets/s, " + Fixed(direct.calls_per_s, 1) +
        " calls/s");
    Say("  side by side, tickets/s | calls/s: queue core " + Fixed(core.tickets_per_s, 1) + " | " +
        Fixed(core.calls_per_s, 1) + ", access layer " + Fixed(sql.tickets_per_s, 1) + " | " +
        Fixed(sql.calls_per_s, 1) + ", SQLite directly " + Fixed(direct.tickets_per_s, 1) + " | " +
        Fixed(direct.calls_per_s, 1));
    Say("  the access layer is " + Fixed(direct.tickets_per_s / sql.tickets_per_s, 2) +
        "x (tickets) and " + Fixed(direct.calls_per_s / sql.calls_per_s, 2) +
        "x (calls) below SQLite directly; the queue core " +
        Fixed(sql.tickets_per_s / core.tickets_per_s, 2) + "x and " +
        Fixed(sql.calls_per_s / core.calls_per_s, 2) + "x below the access layer");
    headline.Set("direct_tickets_per_s", direct.tickets_per_s, 1);
    headline.Set("direct_calls_per_s", direct.calls_per_s, 1);
    // These ratios are the lower layer's rate over the upper one's, so they tell how many times
    // slower the upper is: 20000 tickets/s directly against 10000 through the access layer give 2.
    headline.Set("sql_over_direct_tickets", direct.tickets_per_s / sql.tickets_per_s);
    headline.Set("sql_over_direct_calls", direct.calls_per_s / sql.calls_per_s);
    headline.Set("core_over_sql_tickets", sql.tickets_per_s / core.tickets_per_s);
    headline.Set("core_over_sql_calls", sql.calls_per_s / core.calls_per_s);
  }
  // Without positive server rates the divisions below have no meaning, so the function ends with
  // the in-process figures.
  if (server == nullptr || server->tickets_per_s <= 0 || server->calls_per_s <= 0) return;
  Say("  the server is " + Fixed(core.tickets_per_s / server->tickets_per_s, 2) +
      "x (tickets) and " + Fixed(core.calls_per_s / server->calls_per_s, 2) +
      "x (calls) below the queue core, " + Fixed(sql.tickets_per_s / server->tickets_per_s, 2) +
      "x and " + Fixed(sql.calls_per_s / server->calls_per_s, 2) + "x below bare SQL");
  // The queue core's figure is wall time derived from its rate: 2000 tickets/s give 0.5 ms. It is
  // set beside processor time of the server, so time the core spends waiting for the disk is in
  // one and not in the other.
  Say("  server processor time per operation: " + Fixed(server->ticket_cpu_ms, 3) +
      " ms a ticket (queue core " + Fixed(1000.0 / core.tickets_per_s, 3) + " ms), " +
      Fixed(server->call_cpu_ms, 3) + " ms a call (queue core " +
      Fixed(1000.0 / core.calls_per_s, 3) + " ms)");
  headline.Set("core_ratio_tickets", core.tickets_per_s / server->tickets_per_s);
  headline.Set("core_ratio_calls", core.calls_per_s / server->calls_per_s);
  headline.Set("sql_ratio_tickets", sql.tickets_per_s / server->tickets_per_s);
  headline.Set("sql_ratio_calls", sql.calls_per_s / server->calls_per_s);
}

// Every caller calls once every `every` until `duration` has passed (as staff at a counter do,
// not as fast as the server answers), all callers at once.
Batch PacedCalls(BenchServer& s, Hallway& h, Clock::duration duration, milliseconds every) {
  Batch b;
  std::atomic<int> answered{0}, failed{0};
  const double cpu0 = CpuSeconds(s.server().pid());
  const Clock::time_point t0 = Clock::now();
  const Clock::time_point end = t0 + duration;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < h.callers.size(); ++i) {
    threads.emplace_back([&, c = h.callers[i].get(), i] {
      // The terminals' beats spread over the interval.
      Clock::time_point next =
          t0 + every * static_cast<int>(i) / static_cast<int>(h.callers.size());
      for (; next < end; next += every) {
        std::this_thread::sleep_until(next);
        const Clock::time_point sent = Clock::now();
        const int id = c->Call();
        if (id <= 0) {
          ++failed;
          continue;
        }
        b.latency.Add(Clock::now() - sent);
        ++answered;
      }
    });
  }
  for (auto& t : threads) t.join();
  b.seconds = Seconds(Clock::now() - t0);
  b.server_cpu = CpuSeconds(s.server().pid()) - cpu0;
  b.done = answered;
  b.failed = failed;
  return b;
}

struct HostileRun {
  Batch calls;
  double peak_mb = 0;
};

// 20 terminals call every 100 ms for the run's time; with `attacked`, meanwhile one address
// opens 10,000 connections to the console port, 400 slow peers (on 200 addresses) trickle
// messages they never end to the caller-terminal port (8 kB every 100 ms each, up to 1.9 MB), and
// one peer pipelines 200,000 commands.
HostileRun RunHostile(const Options& o, bool attacked) {
  constexpr int kCallers = 20;
  constexpr milliseconds kEvery{100};
  HallSpec plan;
  plan.counters = kCallers;
  BenchServer s(o.postgres, plan, o.log_grade);
  StartOrFail(s);
  Hallway h;
  AddConsoles(s, h, 2);
  AddCallers(s, h, 0, kCallers);
  AddPlayers(s, h, 10);
  AddTicketClients(s, h, 4);
  const int calls = kCallers * o.hostile_seconds * 1000 / static_cast<int>(kEvery.count());
  const Batch prefill = IssueTickets(s, h, calls * 3 / 2, attacked ? "X" : "Q");
  Say("  prefill:" + Describe(prefill, "tickets").substr(1));

  std::unique_ptr<ConnectionFlood> flood;
  std::unique_ptr<SlowPeers> slow;
  std::unique_ptr<Pipeliner> pipe;
  if (attacked) {
    flood = std::make_unique<ConnectionFlood>(s.port("port_eye"), "127.0.0.2", 10000);
    slow = std::make_unique<SlowPeers>(s.port("port_viropr"), 400, 200, 8 * 1024, 100, 1900000);
    // Each command reads a visit's history from the database and has a short answer.
    pipe = std::make_unique<Pipeliner>(s.port("port_viropr"), "127.0.0.3", "Get_client_node", "1",
                                       200000);
    flood->Start();
    slow->Start();
    pipe->Start();
  }
  HostileRun run;
  run.calls = PacedCalls(s, h, seconds(o.hostile_seconds), kEvery);
  run.peak_mb = PeakMb(s);
  if (attacked) {
    const std::string log = s.server().LogText();
    auto count = [&](std::string_view needle) {
      int n = 0;
      for (std::size_t at = log.find(needle); at != std::string::npos;
           at = log.find(needle, at + 1)) {
        ++n;
      }
      return n;
    };
    Say("  the server's log: " + std::to_string(count("未收完的消息已占用")) +
        " lines of peers cut off for the budget of unfinished messages, " +
        std::to_string(count("秒内没有收完")) + " for the message timeout, " +
        std::to_string(count("该地址已有")) + " of refused connections (10 s apart per address)");
  }
  Say(std::string(attacked ? "  attacked:" : "  quiet:") + Describe(run.calls, "calls").substr(1) +
      ", server peak memory " + Fixed(run.peak_mb, 1) + " MB");
  if (attacked) {
    pipe->Stop();
    slow->Stop();
    flood->Stop();
    Say("  the flood opened " + std::to_string(flood->opened()) +
        " connections: " + std::to_string(flood->kept()) + " kept, " +
        std::to_string(flood->refused()) + " closed by the server");
    Say("  the slow peers sent " + Fixed(static_cast<double>(slow->sent()) / (1 << 20), 1) +
        " MB and were disconnected " + std::to_string(slow->cut_off()) + " times");
    Say("  the pipeliner sent " + std::to_string(pipe->sent()) + " commands, " +
        std::to_string(pipe->answered()) + " answered");
  }
  return run;
}

void Hostile(const Options& o, Headline& headline) {
  Say("== hostile: 20 caller terminals call every 100 ms for " + std::to_string(o.hostile_seconds) +
      " s, quiet and then while one address opens 10,000 connections, 400 slow peers trickle "
      "unfinished messages and one peer pipelines 200,000 commands");
  RaiseDescriptorLimit();
  const HostileRun quiet = RunHostile(o, false);
  const HostileRun attacked = RunHostile(o, true);
  const double q99 = quiet.calls.latency.Percentile(99);
  const double a99 = attacked.calls.latency.Percentile(99);
  Say("  call p99 " + Fixed(a99, 2) + " ms under attack against " + Fixed(q99, 2) +
      " ms quiet: " + Fixed(q99 > 0 ? a99 / q99 : 0, 2) + "x");
  headline.Set("quiet_call_p99_ms", q99);
  headline.Set("hostile_call_p99_ms", a99);
  headline.Set("hostile_p99_ratio", q99 > 0 ? a99 / q99 : 0);
  headline.Set("hostile_peak_rss_mb", attacked.peak_mb, 1);
  if (quiet.calls.failed + attacked.calls.failed > 0) {
    headline.Set("hostile_failed", quiet.calls.failed + attacked.calls.failed, 0);
  }
}

void PrintHelp() {
  std::cout
      << "qbench - load driver of the queue server\n\n"
         "Usage: qbench [--pg] [--only LIST] [--quick] [--tickets N] [--pool-sizes LIST]\n"
         "              [--pool-waiting N] [--log-grade N] [--hostile [--hostile-seconds N]]\n\n"
         "  --pg              PostgreSQL instead of SQLite (a private cluster is started unless\n"
         "                    QMS_PG_INFO names a running one)\n"
         "  --only LIST       scenarios, comma-separated: throughput,fanout,scale,floor,hostile\n"
         "  --quick           smaller runs (500 tickets, 100 calls per fan-out step, pools of\n"
         "                    1000 and 10000)\n"
         "  --tickets N       tickets of the throughput scenario and the floors (2000)\n"
         "  --pool-sizes LIST clients already in the pool for the scale scenario\n"
         "                    (1000,10000,100000)\n"
         "  --pool-waiting N  how many of the preloaded clients wait (500); the others are\n"
         "                    finished visits\n"
         "  --log-grade N     the server's log grade (3, the default of an installation)\n"
         "  --hostile         only the hostile scenario: the terminals' calls quiet and under a\n"
         "                    flood of connections, slow peers and a pipelining peer\n"
         "  --hostile-seconds N  how long the terminals call in each of its runs (20)\n\n"
         "The last line holds every headline figure as key=value pairs. See "
         "docs/dev/performance.md.\n";
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) {
    // Empty items are dropped, so "1000,,10000," gives two.
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Fail(a + " needs a value");
      return argv[++i];
    };
    if (a == "--help") {
      PrintHelp();
      std::exit(0);
    } else if (a == "--pg") {
      o.postgres = true;
    } else if (a == "--only") {
      o.scenarios.clear();
      for (const std::string& s : SplitList(value())) o.scenarios.insert(s);
    } else if (a == "--quick") {
      o.tickets = 500;
      o.fanout_calls = 100;
      o.pool_sizes = {1000, 10000};
      o.scale_ops = 150;
    } else if (a == "--tickets") {
      o.tickets = std::max(1, std::atoi(value().c_str()));
    } else if (a == "--pool-sizes") {
      o.pool_sizes.clear();
      for (const std::string& s : SplitList(value())) o.pool_sizes.push_back(std::atoi(s.c_str()));
    } else if (a == "--pool-waiting") {
      o.pool_waiting = std::max(0, std::atoi(value().c_str()));
    } else if (a == "--log-grade") {
      o.log_grade = std::atoi(value().c_str());
    } else if (a == "--hostile") {
      o.scenarios = {"hostile"};
    } else if (a == "--hostile-seconds") {
      o.hostile_seconds = std::max(1, std::atoi(value().c_str()));
    } else {
      Fail("unknown argument " + a + " (see --help)");
    }
  }
  return o;
}

}  // namespace
}  // namespace qms::bench

int main(int argc, char** argv) {
  using namespace qms::bench;
  try {
    const Options o = ParseOptions(argc, argv);
    // As the server does, so that the in-process floors convert local times at the same cost.
    qms::PinLocalTimeZone();
    std::unique_ptr<PostgresCluster> cluster;
    if (o.postgres) {
      cluster = std::make_unique<PostgresCluster>();
      if (!cluster->error().empty()) Fail(cluster->error());
    }
    Headline headline;
    headline.Set("engine", o.postgres ? "postgresql" : "sqlite");
    std::optional<ServerRates> rates;
    if (o.scenarios.contains("throughput")) rates = Throughput(o, headline);
    if (o.scenarios.contains("fanout")) FanOut(o, headline);
    if (o.scenarios.contains("scale")) Scale(o, headline);
    if (o.scenarios.contains("floor")) Floor(o, rates ? &*rates : nullptr, headline);
    if (o.scenarios.contains("hostile")) Hostile(o, headline);
    Say(headline.Line());
    return 0;
  } catch (const Failure& f) {
    std::cerr << "qbench: " << f.what() << std::endl;
    return 1;
  }
}
