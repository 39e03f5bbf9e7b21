// qsoak: a soak and crash test of the queue server. Many peers send a random mix of every command
// for a given time while the program checks, as it goes and at regular pauses, that
//   - no two clients in the pool share a ticket number (the hall's queues never wrap),
//   - no client is served by two staff members at once,
//   - every client a console saw added is still there, where the console was told it is,
//   - every waiting list is in the order of the clients' keys;
// with --faults the database refuses a share of the writes at random, and every check must
// hold all the same (a command that meets a refusal is undone whole and announced to nobody);
// with --kill it also kills the server with SIGKILL at random moments and starts it again, and
// after every kill checks the database's integrity and that no command was left half done (every
// number counter just past the highest number it issued in the pool, every client in a queue with
// its history row, every served client with its call recorded; also checked at every pause), and
// after every restart that every acknowledged client is still there, and that numbering goes on
// without duplicates. It prints the operations, restarts and violations; the exit code is 0 only
// when there was no violation. See docs/dev/testing.md.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "bench/bench_hall.h"
#include "bench/bench_peer.h"
#include "bench/bench_server.h"
#include "bench/bench_stats.h"
#include "common/base/param_string.h"
#include "common/base/slash_writer.h"
#include "common/db/ado_recordset.h"
#include "common/xml/dom_xml.h"

namespace qms::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A keypad's slash command for a counter: "/Cmd <name>/CA <counter>".
qms::SlashWriter KeypadCommand(std::string_view name, std::string_view counter) {
  return qms::SlashWriter("/Cmd", name).Field("/CA", counter);
}

struct Options {
  int seconds = 60;
  bool kill = false;
  int workers = 10;
  unsigned seed = 0;  // 0: from the clock
  int log_grade = 3;
  int check_every_ms = 4000;
  // With faults: the percentage of writes the database refuses at random (0: none).
  int faults = 0;
};

// Makes the database refuse writes of every table the server writes at random, `percent` in a
// hundred, through triggers, as a database that fails now and then would: every command that
// meets one is rolled back as a whole by the server.
qms::Outcome InstallFaults(CADODatabase& db, int percent) {
  const char* writes[][2] = {
      {"client_pool", "insert"},  {"client_pool", "update"}, {"client_pool", "delete"},
      {"node_msg", "insert"},     {"node_msg", "update"},    {"counter_msg", "update"},
      {"category_msg", "update"}, {"z_global", "update"},    {"client_pool_ext_add", "update"}};
  for (const auto& [table, event] : writes) {
    const std::string statement = std::string("create trigger soak_fault_") + table + "_" + event +
                                  " before " + event + " on " + table +
                                  " when abs(random() % 100) < " + std::to_string(percent) +
                                  " begin select raise(abort, 'soak fault'); end";
    if (!db.Execute(statement)) {
      return qms::Outcome::Fail(statement + ": " + db.last_error().description());
    }
  }
  return qms::Outcome::Ok();
}

// The commands a server's stderr says were rolled back or did not run.
int FailedCommands(const std::string& stderr_text) {
  int n = 0;
  for (std::size_t at = stderr_text.find("qserver: 命令 "); at != std::string::npos;
       at = stderr_text.find("qserver: 命令 ", at + 1)) {
    ++n;
  }
  return n;
}

// Hands out turns to the workers; the controller stops new turns and waits for running ones to
// end before it checks, kills or restarts.
class Gate {
 public:
  // False once the soak is over.
  bool Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !paused_ || stopping_; });
    if (stopping_) return false;
    ++active_;
    return true;
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    --active_;
    changed_.notify_all();
  }
  void Pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    paused_ = true;
    changed_.wait(lock, [this] { return active_ == 0; });
  }
  void Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    changed_.notify_all();
  }
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  bool stopping() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool stopping_ = false;
  int active_ = 0;
};

class Violations {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (list_.size() < 50) std::cerr << "VIOLATION: " << what << std::endl;
    list_.push_back(what);
  }
  std::size_t count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return list_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> list_;
};

// The most clients a list of one queue holds.
constexpr std::size_t kListLimit = 1000;

struct ClientState {
  std::string queue;
  std::string number;
  std::string staffer;
  bool operator==(const ClientState&) const = default;
};

std::string Describe(const ClientState& c) {
  return "queue " + c.queue + ", number " + c.number + ", staff '" + c.staffer + "'";
}

// The "client" elements of a data message.
std::vector<DomXml::CXmlNode> ClientNodes(DomXml::CXmlDocument& doc) {
  std::vector<DomXml::CXmlNode> nodes;
  const DomXml::CXmlNodeList list = doc.GetRoot().SelectNodes("client");
  for (std::size_t i = 0; i < list.Count(); ++i) nodes.push_back(list.Item(i));
  return nodes;
}

// SIGINT or SIGTERM: the soak ends early, its server stopped as at a normal end.
std::atomic<bool> g_interrupted{false};

void OnInterrupt(int) {
  g_interrupted = true;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A waiting list as a player or console receives it: keys never fall and positions count from 0.
void CheckListOrder(DomXml::CXmlDocument& doc, const std::string& who, Violations& violations) {
  double last = -1e300;
  int index = 0;
  for (DomXml::CXmlNode c : ClientNodes(doc)) {
    DomXml::CXmlNode pos = c.GetChild("pos");
    const int position = pos.GetTextInt(-1);
    const double key = std::atof(pos.GetAttr("float").c_str());
    if (position != index) {
      violations.Add(who + ": client " + c.GetAttr("id") + " listed at " + std::to_string(index) +
                     " says position " + std::to_string(position));
    }
    if (key < last) {
      violations.Add(who + ": the list of queue " +
                     doc.GetRoot().GetChild("category_id").GetText() + " puts key " +
                     Fixed(key, 6) + " after " + Fixed(last, 6));
    }
    last = key;
    ++index;
  }
}

// The management console that watches everything: every client it is told about, where it is and
// who serves it.
class Auditor {
 public:
  explicit Auditor(Violations& violations) : violations_(violations) {}

  void Connect(int port) {
    peer_ = std::make_unique<Peer>(
        port, std::set<std::string, std::less<>>{"category_msg", "counter_list", "client_list_msg"},
        [this](const std::string& m) { Observe(m); });
    if (peer_->connected()) {
      peer_->Command("Controller_login", "auditor", "", "", "5999");
      peer_->Await("category_msg", seconds(30));
    }
  }
  void Disconnect() { peer_.reset(); }

  // Waits until every message the server sent before now has arrived (replies and broadcasts to
  // one peer keep their order).
  bool Sync() {
    if (peer_ == nullptr || !peer_->Command("Get_Counter_list")) return false;
    return !peer_->Await("counter_list", seconds(60)).empty();
  }

  // The waiting lists of the queues, as the server answers "Get_client_list".
  std::map<std::string, std::vector<int>> Lists(const std::vector<std::string>& queues) {
    std::map<std::string, std::vector<int>> lists;
    std::string ids;
    for (const std::string& q : queues) ids += q + ";";
    peer_->ClearKept();
    if (!peer_->Command("Get_client_list", ids)) return lists;
    for (std::size_t i = 0; i < queues.size(); ++i) {
      const std::string text = peer_->Await("client_list_msg", seconds(30));
      DomXml::CXmlDocument doc;
      if (text.empty() || !doc.LoadXml(text)) {
        violations_.Add("no waiting list came for a queue of " + ids);
        break;
      }
      CheckListOrder(doc, "Get_client_list", violations_);
      std::vector<int>& list = lists[doc.GetRoot().GetChild("category_id").GetText()];
      for (DomXml::CXmlNode c : ClientNodes(doc)) list.push_back(c.GetAttrInt("id", -1));
    }
    return lists;
  }

  std::map<int, ClientState> clients() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return clients_;
  }
  std::set<int> acknowledged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return acknowledged_;
  }
  // After a restart the database is the truth: the visits the server finished before it died
  // without telling anyone, and the staff it let go of at start. Clients announced since the
  // pool was read keep what the console was told.
  void Reset(const std::map<int, ClientState>& pool) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, c] : pool) {
      auto [it, added] = clients_.insert_or_assign(id, c);
      if (added) ids_.push_back(id);
    }
  }
  int logouts(const std::string& counter) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = logouts_.find(counter);
    return it == logouts_.end() ? 0 : it->second;
  }
  // A known client, picked at random; -1 when none is known yet.
  int AnyClient(std::mt19937& rng) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ids_.empty()) return -1;
    return ids_[std::uniform_int_distribution<std::size_t>(0, ids_.size() - 1)(rng)];
  }
  std::string NumberOf(int id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = clients_.find(id);
    return it == clients_.end() ? std::string() : it->second.number;
  }

 private:
  void Observe(const std::string& text) {
    const std::string_view content = ContentOf(text);
    if (content == "Logout") {
      std::lock_guard<std::mutex> lock(mutex_);
      ++logouts_[std::string(AttrOf(text, "DataContent", "counter_id"))];
      return;
    }
    if (content != "client_add" && content != "CurClient" && content != "client_transfer" &&
        content != "client_update") {
      return;
    }
    DomXml::CXmlDocument doc;
    if (!doc.LoadXml(text)) {
      violations_.Add("a console received a message it cannot read: " + text.substr(0, 200));
      return;
    }
    DomXml::CXmlNode node = doc.GetRoot().GetChild("client");
    if (node.IsNull()) return;  // a call that found nobody
    const int id = node.GetAttrInt("id", -1);
    ClientState now{node.GetAttr("categoryid"), node.GetAttr("number"), node.GetAttr("staffer")};
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, added] = clients_.try_emplace(id, now);
    if (added) ids_.push_back(id);
    if (content == "CurClient" && !it->second.staffer.empty() &&
        it->second.staffer != now.staffer) {
      violations_.Add("client " + std::to_string(id) + " called by staff " + now.staffer +
                      " while staff " + it->second.staffer + " serves it");
    }
    if (content == "client_add") acknowledged_.insert(id);
    it->second = now;
  }

  Violations& violations_;
  mutable std::mutex mutex_;
  std::map<int, ClientState> clients_;
  std::vector<int> ids_;
  std::set<int> acknowledged_;
  std::map<std::string, int> logouts_;
  // Last, so that its reader thread (which runs Observe) ends before the members above go.
  std::unique_ptr<Peer> peer_;
};

class Soak {
 public:
  explicit Soak(const Options& o)
      : o_(o), server_(false, HallPlan(), o.log_grade), auditor_(violations_) {}

  int Run();

 private:
  static HallSpec HallPlan() {
    HallSpec plan;
    plan.queues = 6;
    plan.counters = 16;
    plan.global_queue = true;
    plan.feeders = true;
    return plan;
  }

  // Ports of the server as it runs now; the generation changes at every restart.
  struct Ports {
    int generation = 0;
    int caller = 0, console = 0, player = 0, outside = 0, hardware = 0;
  };
  Ports ports() const {
    std::lock_guard<std::mutex> lock(ports_mutex_);
    return ports_;
  }
  void TakePorts() {
    std::lock_guard<std::mutex> lock(ports_mutex_);
    ++ports_.generation;
    ports_.caller = server_.port("port_viropr");
    ports_.console = server_.port("port_eye");
    ports_.player = server_.port("port_play");
    ports_.outside = server_.port("port_3pary");
    ports_.hardware = server_.port("port_hard");
  }

  void ConnectWatchers();
  void Worker(int index, unsigned seed);
  // A terminal that went away without logging off; the worker waits for the server's logoff
  // before it uses the counter again.
  struct Departure {
    std::string counter;
    int logouts_before = 0;
    int generation = 0;
  };
  // Each turn is one operation; true when the server answered it.
  bool CallerTurn(std::unique_ptr<CallerTerminal>& t, int counter, const Ports& p,
                  std::optional<Departure>& departure, std::mt19937& rng);
  bool ConsoleTurn(Peer& p, std::mt19937& rng);
  bool TicketTurn(Peer& p, std::mt19937& rng);
  bool KeypadTurn(Peer& p, int counter, std::mt19937& rng);
  bool HardwareTurn(Peer& p, std::mt19937& rng);
  // Waits until the peer's earlier commands have run.
  bool Ping(Peer& p) {
    p.ClearKept();
    return p.Command("Get_Counter_list") && !p.Await("counter_list", seconds(30)).empty();
  }

  // The database's clients.
  std::map<int, ClientState> PoolClients();
  void CheckNumbers(const std::map<int, ClientState>& pool, const std::string& when);
  // That no command was left half done: every number counter stands just past the highest
  // number it issued that is in the pool, every client in a queue has its history row there,
  // every client being served has its call in that row, and client_pool's kept count of each
  // queue is its number of rows there.
  void CheckWholeCommands(const std::map<int, ClientState>& pool, const std::string& when);
  void Checkpoint();
  bool KillAndRestart();

  const Options o_;
  BenchServer server_;
  Violations violations_;
  Auditor auditor_;
  std::vector<std::unique_ptr<Peer>> players_;
  Gate gate_;
  mutable std::mutex ports_mutex_;
  Ports ports_;
  std::atomic<long> operations_{0};
  std::atomic<long> calls_answered_{0};
  int restarts_ = 0;
  int checkpoints_ = 0;
  // Commands the server rolled back (its stderr), over every run of it.
  int failed_commands_ = 0;
  std::atomic<int> card_seq_{0};
};

std::map<int, ClientState> Soak::PoolClients() {
  std::map<int, ClientState> pool;
  CADORecordset rs(&server_.server().db());
  if (!rs.Open("select c_id, c_queue_id, c_number, c_cur_staffer from client_pool")) {
    violations_.Add("cannot read client_pool: " + rs.last_error().description());
    return pool;
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    int32_t id = 0;
    ClientState c;
    rs.GetFieldValue("c_id", id);
    rs.GetFieldValue("c_queue_id", c.queue);
    rs.GetFieldValue("c_number", c.number);
    rs.GetFieldValue("c_cur_staffer", c.staffer);
    pool[id] = c;
  }
  return pool;
}

void Soak::CheckNumbers(const std::map<int, ClientState>& pool, const std::string& when) {
  std::map<std::string, int> holder;
  for (const auto& [id, c] : pool) {
    if (c.number.empty()) {
      violations_.Add(when + ": client " + std::to_string(id) + " has no number");
      continue;
    }
    auto [it, fresh] = holder.emplace(c.number, id);
    if (!fresh) {
      violations_.Add(when + ": clients " + std::to_string(it->second) + " and " +
                      std::to_string(id) + " share the number " + c.number);
    }
  }
}

void Soak::CheckWholeCommands(const std::map<int, ClientState>& pool, const std::string& when) {
  CADODatabase& db = server_.server().db();
  // The counters: prefix -> the next number it gives and its first.
  struct Counter {
    std::string name;
    int32_t first = 0;
    int32_t next = 0;
  };
  std::map<std::string, Counter> counters;
  {
    CADORecordset rs(&db);
    if (!rs.Open("select queue_id, queue_pre_fix_id, queue_first_client_id, queue_next_client_id "
                 "from category_msg")) {
      violations_.Add(when + ": cannot read the queues: " + rs.last_error().description());
      return;
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
      Counter c;
      std::string prefix;
      rs.GetFieldValue("queue_id", c.name);
      rs.GetFieldValue("queue_pre_fix_id", prefix);
      rs.GetFieldValue("queue_first_client_id", c.first);
      rs.GetFieldValue("queue_next_client_id", c.next);
      if (c.first > 0) counters[prefix] = c;
    }
    CADORecordset global(&db);
    if (!global.Open("select g_pre_fix_client_id, g_first_client_id, g_next_client_id "
                     "from z_global")) {
      violations_.Add(when + ": cannot read z_global: " + global.last_error().description());
      return;
    }
    if (!global.IsEOF()) {
      Counter c;
      std::string prefix;
      c.name = "the global counter";
      global.GetFieldValue("g_pre_fix_client_id", prefix);
      global.GetFieldValue("g_first_client_id", c.first);
      global.GetFieldValue("g_next_client_id", c.next);
      if (c.first > 0) counters[prefix] = c;
    }
  }
  // The highest number of each counter in the pool (a prefix followed by digits only).
  std::map<std::string, int32_t> highest;
  for (const auto& [id, c] : pool) {
    for (const auto& [prefix, counter] : counters) {
      if (c.number.size() <= prefix.size() || c.number.compare(0, prefix.size(), prefix) != 0) {
        continue;
      }
      const std::string digits = c.number.substr(prefix.size());
      if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(),
                                            [](char ch) { return ch >= '0' && ch <= '9'; })) {
        continue;
      }
      int32_t& h = highest[prefix];
      h = std::max(h, static_cast<int32_t>(std::stol(digits)));
    }
  }
  for (const auto& [prefix, counter] : counters) {
    const int32_t issued_last = std::max(counter.next, counter.first) - 1;
    auto it = highest.find(prefix);
    const int32_t in_pool = it == highest.end() ? counter.first - 1 : it->second;
    if (in_pool != issued_last) {
      violations_.Add(when + ": " + counter.name + " (prefix \"" + prefix + "\") stands at " +
                      std::to_string(counter.next) +
                      " but the highest of its numbers in the pool is " +
                      (it == highest.end() ? std::string("none") : std::to_string(in_pool)));
    }
  }

  // The history: (queue, client) -> called, left.
  struct Node {
    bool called = false;
  };
  std::map<std::pair<std::string, int>, Node> nodes;
  {
    CADORecordset rs(&db);
    if (!rs.Open("select node_queue_id, node_client_id, node_time_call, node_time_leave "
                 "from node_msg")) {
      violations_.Add(when + ": cannot read node_msg: " + rs.last_error().description());
      return;
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
      std::string queue;
      int32_t id = 0;
      rs.GetFieldValue("node_queue_id", queue);
      rs.GetFieldValue("node_client_id", id);
      Node& n = nodes[{queue, id}];
      n.called = n.called || !rs.IsFieldNull("node_time_call");
    }
  }
  // The rows per queue kept beside client_pool follow it exactly.
  {
    CADORecordset rs(&db);
    if (!rs.Open("select q, sum(kept) as kept, sum(n) as n from (select c_queue_id as q, n as "
                 "kept, 0 as n from client_pool_counts union all select c_queue_id as q, 0 as "
                 "kept, 1 as n from client_pool where c_queue_id is not null) as r group by q "
                 "having sum(kept) <> sum(n)")) {
      violations_.Add(
          when + ": cannot compare client_pool's kept counts: " + rs.last_error().description());
    }
    for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) {
      std::string queue;
      int32_t kept = 0;
      int32_t rows = 0;
      rs.GetFieldValue("q", queue);
      rs.GetFieldValue("kept", kept);
      rs.GetFieldValue("n", rows);
      violations_.Add(when + ": queue " + queue + " holds " + std::to_string(rows) +
                      " rows of client_pool but its kept count says " + std::to_string(kept));
    }
  }
  for (const auto& [id, c] : pool) {
    if (c.queue.empty() || c.queue == "@Done") continue;
    auto it = nodes.find({c.queue, id});
    if (it == nodes.end()) {
      violations_.Add(when + ": client " + std::to_string(id) + " (" + Describe(c) +
                      ") has no history row for its queue");
    } else if (!c.staffer.empty() && !it->second.called) {
      violations_.Add(when + ": client " + std::to_string(id) + " (" + Describe(c) +
                      ") is served but its history has no call");
    }
  }
}

void Soak::ConnectWatchers() {
  const Ports p = ports();
  auditor_.Connect(p.console);
  players_.clear();
  for (int i = 0; i < 2; ++i) {
    players_.push_back(std::make_unique<Peer>(p.player, std::set<std::string, std::less<>>{},
                                              [this](const std::string& m) {
                                                if (ContentOf(m) != "client_list_msg") return;
                                                DomXml::CXmlDocument doc;
                                                if (doc.LoadXml(m))
                                                  CheckListOrder(doc, "a player", violations_);
                                              }));
  }
}

void Soak::Checkpoint() {
  ++checkpoints_;
  // The server's intake takes imported visitors on its own every 2 s: let it take what is there,
  // so that it adds nobody while the pool and the console's picture are compared. With refused
  // writes a row may take several passes (a pass stops at a row it could not add).
  const int wait_s = o_.faults > 0 ? 30 : 10;
  const auto deadline = Clock::now() + seconds(wait_s);
  for (;;) {
    CADORecordset pending(&server_.server().db());
    int32_t n = 0;
    if (pending.Open("select count(*) as n from client_pool_ext_add where c_cur_staffer='s'")) {
      pending.GetFieldValue("n", n);
    }
    if (n == 0) break;
    if (Clock::now() > deadline) {
      violations_.Add("checkpoint " + std::to_string(checkpoints_) + ": " + std::to_string(n) +
                      " imported visitors not taken within " + std::to_string(wait_s) + " s");
      break;
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
  if (!auditor_.Sync()) {
    violations_.Add("checkpoint " + std::to_string(checkpoints_) + ": the console got no answer");
    return;
  }
  const std::string when = "checkpoint " + std::to_string(checkpoints_);
  const std::map<int, ClientState> pool = PoolClients();
  const std::map<int, ClientState> seen = auditor_.clients();
  for (int id : auditor_.acknowledged()) {
    if (!pool.contains(id)) {
      violations_.Add(when + ": client " + std::to_string(id) + " was added but is gone");
    }
  }
  for (const auto& [id, c] : pool) {
    auto it = seen.find(id);
    if (it == seen.end()) {
      violations_.Add(when + ": client " + std::to_string(id) + " (" + Describe(c) +
                      ") was never announced to the consoles");
    } else if (!(it->second == c)) {
      violations_.Add(when + ": client " + std::to_string(id) + " is at " + Describe(c) +
                      " but the consoles were told " + Describe(it->second));
    }
  }
  CheckNumbers(pool, when);
  CheckWholeCommands(pool, when);

  // The lists of "Get_client_list": every client of the queue (waiting or being served), in the
  // order of the keys.
  std::map<int, double> keys;
  CADORecordset rs(&server_.server().db());
  if (rs.Open("select c_id, c_float from client_pool")) {
    for (; !rs.IsEOF(); rs.MoveNext()) {
      int32_t id = 0;
      double key = 0;
      rs.GetFieldValue("c_id", id);
      rs.GetFieldValue("c_float", key);
      keys[id] = key;
    }
  }
  const auto lists = auditor_.Lists(server_.hall().queues);
  for (const std::string& queue : server_.hall().queues) {
    std::set<int> members;
    for (const auto& [id, c] : pool) {
      if (c.queue == queue) members.insert(id);
    }
    auto it = lists.find(queue);
    const std::vector<int> listed = it == lists.end() ? std::vector<int>{} : it->second;
    // A list holds the first 1000 clients of its queue: all of them, or 1000 of them with no
    // client left out whose key is lower than a listed one's.
    const std::set<int> in_list(listed.begin(), listed.end());
    double highest_listed = -1e300, lowest_left_out = 1e300;
    for (int id : in_list) highest_listed = std::max(highest_listed, keys[id]);
    for (int id : members) {
      if (!in_list.contains(id)) lowest_left_out = std::min(lowest_left_out, keys[id]);
    }
    const bool complete = in_list == members && listed.size() == members.size();
    const bool first_1000 =
        listed.size() == kListLimit && in_list.size() == kListLimit &&
        std::includes(members.begin(), members.end(), in_list.begin(), in_list.end()) &&
        highest_listed <= lowest_left_out;
    if (!(members.size() <= kListLimit ? complete : first_1000)) {
      violations_.Add(when + ": the list of queue " + queue + " holds " +
                      std::to_string(listed.size()) + " clients, the pool " +
                      std::to_string(members.size()));
    }
    for (std::size_t i = 1; i < listed.size(); ++i) {
      if (keys[listed[i]] < keys[listed[i - 1]]) {
        violations_.Add(when + ": queue " + queue + " lists client " + std::to_string(listed[i]) +
                        " after " + std::to_string(listed[i - 1]) + " although its key is lower");
      }
    }
  }
}

bool Soak::KillAndRestart() {
  server_.server().Kill();
  failed_commands_ += FailedCommands(server_.server().StderrText());
  gate_.Pause();
  auditor_.Disconnect();
  players_.clear();
  ++restarts_;
  const std::string when = "restart " + std::to_string(restarts_);
  CADORecordset check(&server_.server().db());
  if (!check.Open("select * from pragma_integrity_check")) {
    violations_.Add(when +
                    ": the integrity check did not run: " + check.last_error().description());
  } else {
    std::string verdict;
    check.GetFieldValue("integrity_check", verdict);
    if (verdict != "ok") violations_.Add(when + ": integrity check says " + verdict);
  }
  // The database as the killed server left it, before the restart's clean-up.
  CheckWholeCommands(PoolClients(), when + " (as killed)");
  if (!server_.server().Start()) {
    violations_.Add(when + ": the server did not start again");
    return false;
  }
  TakePorts();
  // The console listens before the pool is read: whoever the server adds on its own from now on
  // (its intake runs at once) is either in the pool read or announced afterwards.
  ConnectWatchers();
  auditor_.Sync();
  const std::map<int, ClientState> pool = PoolClients();
  for (int id : auditor_.acknowledged()) {
    if (!pool.contains(id)) {
      violations_.Add(when + ": acknowledged client " + std::to_string(id) + " is gone");
    }
  }
  CheckNumbers(pool, when);
  auditor_.Reset(pool);
  return true;
}

int Soak::Run() {
  if (o_.faults > 0 && server_.error().empty()) {
    if (qms::Outcome installed = InstallFaults(server_.server().db(), o_.faults); !installed) {
      std::cerr << "qsoak: " << installed.reason() << std::endl;
      return 2;
    }
  }
  if (!server_.error().empty() || !server_.Start()) {
    std::cerr << "qsoak: " << server_.error() << std::endl;
    return 2;
  }
  TakePorts();
  ConnectWatchers();
  const unsigned seed =
      o_.seed != 0 ? o_.seed : static_cast<unsigned>(Clock::now().time_since_epoch().count());
  std::cout << "qsoak: " << o_.seconds << " s, " << o_.workers << " peers at work"
            << (o_.kill ? ", killing the server at random moments" : "")
            << (o_.faults > 0 ? ", " + std::to_string(o_.faults) + " % of the writes refused" : "")
            << ", seed " << seed << std::endl;
  std::mt19937 rng(seed);
  std::vector<std::thread> workers;
  for (int i = 0; i < o_.workers; ++i) {
    workers.emplace_back(
        [this, i, seed] { Worker(i, seed + 7919u * static_cast<unsigned>(i + 1)); });
  }

  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + seconds(o_.seconds);
  auto next_kill = [&] { return Clock::now() + milliseconds(1500 + rng() % 4000); };
  Clock::time_point kill_at = o_.kill ? next_kill() : Clock::time_point::max();
  Clock::time_point check_at = Clock::now() + milliseconds(o_.check_every_ms);
  bool running = true;
  Clock::time_point last_report = start;
  // A run with kills goes on past its time until the server has been killed once: on a loaded
  // machine the checkpoints (the intake gets up to 30 s with refused writes) can fill the whole
  // run, and a soak that never killed has tested nothing. Bounded at three times the run.
  const Clock::time_point last_end = start + seconds(3 * o_.seconds);
  auto owes_kill = [&] { return o_.kill && restarts_ == 0 && Clock::now() < last_end; };
  while (running && (Clock::now() < end || owes_kill()) && !g_interrupted) {
    const Clock::time_point wake =
        Clock::now() < end ? std::min({kill_at, check_at, end}) : std::min(kill_at, last_end);
    std::this_thread::sleep_until(std::min(wake, Clock::now() + seconds(1)));
    if (Clock::now() >= kill_at && (Clock::now() < end || owes_kill())) {
      running = KillAndRestart();
      gate_.Resume();
      kill_at = next_kill();
    } else if (Clock::now() >= check_at && Clock::now() < end) {
      gate_.Pause();
      Checkpoint();
      gate_.Resume();
      check_at = Clock::now() + milliseconds(o_.check_every_ms);
    }
    if (Clock::now() < last_report + seconds(10)) continue;  // progress every 10 s
    last_report = Clock::now();
    std::cout << "  " << static_cast<int>(Seconds(Clock::now() - start)) << " s: " << operations_
              << " operations, " << restarts_ << " restarts, " << violations_.count()
              << " violations" << std::endl;
  }
  gate_.Pause();
  if (running) Checkpoint();
  gate_.Stop();
  for (auto& t : workers) t.join();
  auditor_.Disconnect();
  players_.clear();
  if (running) {
    const std::optional<int> code = server_.server().Stop();
    failed_commands_ += FailedCommands(server_.server().StderrText());
    if (code != 0) {
      violations_.Add("the server did not end cleanly on SIGTERM (exit code " +
                      (code ? std::to_string(*code) : std::string("none")) + ")");
    }
  }

  const double elapsed = Seconds(Clock::now() - start);
  std::cout << "qsoak: " << Fixed(elapsed, 1) << " s, " << operations_ << " operations ("
            << calls_answered_ << " calls answered), " << checkpoints_ << " checkpoints, "
            << restarts_ << " restarts, " << failed_commands_ << " commands rolled back, "
            << violations_.count() << " violations" << std::endl;
  std::cout << "seconds=" << Fixed(elapsed, 1) << " operations=" << operations_
            << " calls_answered=" << calls_answered_ << " checkpoints=" << checkpoints_
            << " restarts=" << restarts_ << " failed_commands=" << failed_commands_
            << " violations=" << violations_.count() << " seed=" << seed << std::endl;
  const bool worked = operations_ > 0 && calls_answered_ > 0 && (!o_.kill || restarts_ > 0) &&
                      (o_.faults == 0 || failed_commands_ > 0);
  if (!worked) std::cerr << "qsoak: too little happened to judge" << std::endl;
  return violations_.count() == 0 && worked && running ? 0 : 1;
}

template <typename T>
const T& Pick(const std::vector<T>& items, std::mt19937& rng) {
  return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
}

int Roll(std::mt19937& rng) {
  return std::uniform_int_distribution<int>(0, 99)(rng);
}

// Peers take turns at the hall's work: caller terminals, ticket clients, consoles, keypads relayed
// by an outside program, hardware clients (who also stand in for the import service). Worker i
// uses counter i.
void Soak::Worker(int index, unsigned seed) {
  std::mt19937 rng(seed);
  const int kind = index % 5;
  int generation = 0;
  std::unique_ptr<CallerTerminal> terminal;
  std::unique_ptr<Peer> peer;
  std::optional<Departure> departure;
  while (gate_.Enter()) {
    const Ports p = ports();
    if (p.generation != generation || (peer != nullptr && !peer->open()) ||
        (terminal != nullptr && !terminal->peer().open())) {
      terminal.reset();
      peer.reset();
      generation = p.generation;
    }
    bool done = false;
    if (kind == 0) {
      done = CallerTurn(terminal, index, p, departure, rng);
    } else {
      if (peer == nullptr) {
        const int port = kind == 2 ? p.console : kind == 4 ? p.hardware : p.outside;
        peer = std::make_unique<Peer>(
            port, std::set<std::string, std::less<>>{"counter_list", "CurClient"});
      }
      if (peer->connected()) {
        done = kind == 1   ? TicketTurn(*peer, rng)
               : kind == 2 ? ConsoleTurn(*peer, rng)
               : kind == 3 ? KeypadTurn(*peer, index, rng)
                           : HardwareTurn(*peer, rng);
      }
    }
    if (done) ++operations_;
    gate_.Leave();
    if (!done) std::this_thread::sleep_for(milliseconds(50));  // the server is away
    // Outside a turn, so that a pause or a restart need not wait for it.
    const auto deadline = Clock::now() + seconds(20);
    while (departure && auditor_.logouts(departure->counter) == departure->logouts_before &&
           ports().generation == departure->generation && Clock::now() < deadline &&
           !gate_.stopping()) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    departure.reset();
  }
}

bool Soak::CallerTurn(std::unique_ptr<CallerTerminal>& t, int counter, const Ports& p,
                      std::optional<Departure>& departure, std::mt19937& rng) {
  const Hall& hall = server_.hall();
  const std::string& counter_id = hall.counters[static_cast<std::size_t>(counter)];
  if (t == nullptr) {
    // Now and then somebody else logs in here.
    const std::string& staffer =
        Roll(rng) < 5 ? Pick(hall.staff, rng) : hall.staff[static_cast<std::size_t>(counter)];
    t = std::make_unique<CallerTerminal>(p.caller, staffer, counter_id);
    if (t->logged_in()) return true;
    t.reset();
    return false;
  }
  Peer& peer = t->peer();
  const int roll = Roll(rng);
  const int someone = auditor_.AnyClient(rng);
  const std::string client = someone < 0 ? std::string("1") : std::to_string(someone);
  if (roll < 30) {
    const int id = t->Call();
    if (id > 0) ++calls_answered_;
    return id >= 0;
  }
  if (roll < 35) {
    peer.Command("Call", "", Pick(hall.queues, rng), counter_id);
    const std::string reply = peer.Await("CurClient", seconds(30));
    if (!reply.empty() && ErrOf(reply) == 0) ++calls_answered_;
    return !reply.empty();
  }
  if (roll < 40) {
    peer.Command("Call", client, "", counter_id);
  } else if (roll < 45) {
    peer.Command("ReCall", "", "", counter_id);
  } else if (roll < 53) {
    peer.Command("Done", "", counter_id);
  } else if (roll < 57) {
    peer.Command("Done", "", "", client);
  } else if (roll < 65) {
    std::vector<std::string> targets = hall.queues;
    targets.push_back("@Done");
    targets.push_back("ZZ");  // no such queue
    peer.Command("Transfer", client, Pick(targets, rng),
                 Pick(std::vector<std::string>{"-1", "0", "1", "2"}, rng));
  } else if (roll < 68) {
    peer.Command("Staffer_pause", "", counter_id, "暂停服务");
  } else if (roll < 71) {
    peer.Command("Staffer_logoff", "", "", counter_id);
    const bool done = Ping(peer);
    t.reset();  // logged off: the next turn logs in again
    return done;
  } else if (roll < 74) {
    // The terminal goes away without logging off: the server logs it off.
    departure = Departure{counter_id, auditor_.logouts(counter_id), p.generation};
    t.reset();
    return true;
  } else if (roll < 78) {
    peer.Command("Set_time_lock", client,
                 Pick(std::vector<std::string>{"30", "-1", "0", "3"}, rng));
  } else if (roll < 81) {
    peer.Command("Set_tip_content", client, "请到二楼", Roll(rng) < 50 ? "1" : "", "5");
  } else if (roll < 84) {
    peer.Command("Set_will_pass_queue", client,
                 Pick(hall.queues, rng) + ";" + Pick(hall.queues, rng) + ";", "");
  } else if (roll < 87) {
    peer.Command("Set_Hard_No", client, "", "", "", "H" + std::to_string(Roll(rng)));
  } else if (roll < 90) {
    peer.Command("Chat_Text", "你好", Pick(hall.staff, rng) + ";admin0", "医生", t->staffer());
  } else if (roll < 92) {
    peer.Command("Get_UserList_talk");
  } else if (roll < 94) {
    peer.Command("Get_ClientInfo", client);
  } else if (roll < 96) {
    peer.Command("Get_pass_category", client);
  } else if (roll < 98) {
    peer.Command("Get_Client_Node", client);
  } else {
    peer.Command("Set_next_queue", client, Pick(hall.queues, rng));
  }
  return Ping(peer);
}

bool Soak::TicketTurn(Peer& p, std::mt19937& rng) {
  const Hall& hall = server_.hall();
  const int roll = Roll(rng);
  const int n = ++card_seq_;
  // Most visitors come without a card; some bring a new one, a few one already used today.
  const int card_roll = Roll(rng);
  const std::string card = card_roll < 70   ? std::string()
                           : card_roll < 90 ? "K" + std::to_string(n)
                                            : "K" + std::to_string(std::max(1, n / 2));
  const std::string name = "访客" + std::to_string(n);
  if (roll < 40) {
    p.Command("Add_client", Pick(hall.queues, rng), "", name, card, Roll(rng) < 10 ? "256" : "");
  } else if (roll < 55) {
    p.Command("Add_client_1", card.empty() ? "R" + std::to_string(n) : card, name,
              "H" + std::to_string(n), Pick(hall.queues, rng) + ";" + Pick(hall.queues, rng) + ";",
              Roll(rng) < 50 ? "2048" : "0");
  } else if (roll < 70) {
    p.Text(qms::SlashWriter("/Cmd", "AddClient")
               .Field("/Queue", Pick(hall.queues, rng))
               .Field("/Number", "")
               .Field("/Name", name)
               .Field("/Card", card)
               .Field("/Phone", "13800000000")
               .text());
  } else if (roll < 80) {
    p.Text(qms::SlashWriter("/Cmd", "RegClient")
               .Field("/Id", card.empty() ? "G" + std::to_string(n) : card)
               .Field("/Name", name)
               .Field("/Sex", Roll(rng) < 50 ? "男" : "女")
               .Field("/Age", 30)
               .Field("/Type", Roll(rng) < 10 ? 1 : 0)
               .Field("/Subject", Pick(hall.queues, rng) + ";" + Pick(hall.queues, rng))
               .Field("/Wnd", Pick(hall.counters, rng))
               .text());
  } else if (roll < 88) {
    const int someone = auditor_.AnyClient(rng);
    p.Text(qms::SlashWriter("/Cmd", "Call")
               .Field("/Name", name)
               .Field("/ClientId", someone)
               .Field("/Wnd", Pick(hall.counters, rng))
               .text());
  } else if (roll < 94) {
    p.Command("Add_client", "NOSUCH", "", name);
  } else {
    p.Command("Get_ClientPosition", std::to_string(auditor_.AnyClient(rng)));
  }
  return Ping(p);
}

bool Soak::ConsoleTurn(Peer& p, std::mt19937& rng) {
  const Hall& hall = server_.hall();
  const int roll = Roll(rng);
  const int someone = auditor_.AnyClient(rng);
  const std::string client = std::to_string(someone);
  if (roll < 10) {
    p.Command("Controller_login", "admin0", "", "", "5002");
  } else if (roll < 25) {
    p.Command("Get_client_list", Pick(hall.queues, rng) + ";NOSUCH;" + Pick(hall.queues, rng));
  } else if (roll < 32) {
    p.Command("Get_Category_msg");
  } else if (roll < 38) {
    p.Command("Chat_Text", "请注意", Pick(hall.staff, rng), "管理员", "admin0");
  } else if (roll < 55) {
    std::vector<std::string> targets = hall.queues;
    targets.push_back("@Done");
    p.Command("Transfer", client, Pick(targets, rng),
              Pick(std::vector<std::string>{"-1", "0", "1"}, rng));
  } else if (roll < 70 && someone > 0) {
    // A console changes a client's name and flags; it keeps the ticket number.
    p.Command("Set_client", client, auditor_.NumberOf(someone), "改名" + client, "",
              Roll(rng) < 20 ? "256" : "0");
  } else if (roll < 78) {
    p.Command("Set_time_lock", client, Pick(std::vector<std::string>{"20", "-1"}, rng));
  } else if (roll < 86) {
    p.Command("Get_ClientInfo", client);
  } else if (roll < 93) {
    p.Command("Get_UserList_talk");
  } else {
    p.Command("Get_Client_Node", client);
  }
  return Ping(p);
}

bool Soak::KeypadTurn(Peer& p, int counter, std::mt19937& rng) {
  const Hall& hall = server_.hall();
  const std::string& ca = hall.counters[static_cast<std::size_t>(counter)];
  const int roll = Roll(rng);
  if (roll < 15) {
    p.Text(KeypadCommand("Login", ca)
               .Field("/UserId", hall.staff[static_cast<std::size_t>(counter)])
               .text());
  } else if (roll < 65) {
    p.ClearKept();
    p.Text(KeypadCommand("Call", ca).text());
    const std::string reply = p.Await("CurClient", seconds(30));
    if (!reply.empty() && ErrOf(reply) == 0) ++calls_answered_;
  } else if (roll < 75) {
    p.Text(KeypadCommand("CallAgain", ca).text());
  } else if (roll < 85) {
    p.Text(KeypadCommand("Refurbish", ca).text());
  } else if (roll < 92) {
    p.Text(KeypadCommand("LogOff", ca).text());
  } else {
    p.Text(KeypadCommand("login", ca).text());  // not a command: names are compared exactly
  }
  return Ping(p);
}

bool Soak::HardwareTurn(Peer& p, std::mt19937& rng) {
  const int roll = Roll(rng);
  const std::string client = std::to_string(auditor_.AnyClient(rng));
  if (roll < 40) {
    p.Command("Get_ClientPosition", client);
  } else if (roll < 60) {
    p.Command("Set_Hard_No", client, "", "", "", "P" + std::to_string(Roll(rng)));
  } else if (roll < 80) {
    p.Command("Get_ClientInfo", client);
  } else if (roll < 88) {
    p.Command("Add_client", Pick(server_.hall().queues, rng), "", "硬件" + client);
  } else if (roll < 95) {
    // A visitor from the outside database, as the import service writes it; the server's intake
    // takes it within 2 s. Half of them bring their own number; the others get one from their
    // queue's counter (the intake does not fall back to the global counter, so not for the
    // last queue, which has none of its own).
    const int n = ++card_seq_;
    const std::vector<std::string>& queues = server_.hall().queues;
    const std::string& queue = queues[static_cast<std::size_t>(n) % (queues.size() - 1)];
    const std::string number = Roll(rng) < 50 ? "X" + std::to_string(n) : std::string();
    if (!server_.server().db().Execute(
            "insert into client_pool_ext_add (c_number, c_name, c_queue_id, c_cur_staffer, "
            "c_state, c_time_enter) values (?, ?, ?, 's', 0, ?)",
            {number, "预约" + std::to_string(n), queue, CDbTime(std::time(nullptr))})) {
      violations_.Add("cannot add an intake row: " +
                      server_.server().db().last_error().description());
    }
  } else {
    p.Text("<cmd><cmd_name>Call</cmd_name");  // a broken envelope: dropped
  }
  return Ping(p);
}

void PrintHelp() {
  std::cout << "qsoak - soak and crash test of the queue server\n\n"
               "Usage: qsoak [--seconds N] [--kill] [--faults PCT] [--peers N] [--seed N]\n"
               "             [--log-grade N]\n\n"
               "  --seconds N    how long the peers work (60)\n"
               "  --kill         kill the server with SIGKILL at random moments and restart it\n"
               "  --faults PCT   the database refuses PCT % of the server's writes at random\n"
               "                 (triggers); each command that meets one must be undone whole\n"
               "  --peers N      working peers, at most 16 (10)\n"
               "  --seed N       the random seed (from the clock)\n"
               "  --log-grade N  the server's log grade (3)\n\n"
               "The exit code is 0 when no invariant was violated. See docs/dev/testing.md.\n";
}

}  // namespace
}  // namespace qms::bench

int main(int argc, char** argv) {
  using namespace qms::bench;
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> int {
      if (i + 1 >= argc) {
        std::cerr << "qsoak: " << a << " needs a value" << std::endl;
        std::exit(2);
      }
      return std::atoi(argv[++i]);
    };
    if (a == "--help") {
      PrintHelp();
      return 0;
    } else if (a == "--seconds") {
      o.seconds = std::max(1, value());
    } else if (a == "--kill") {
      o.kill = true;
    } else if (a == "--faults") {
      o.faults = std::clamp(value(), 0, 100);
    } else if (a == "--peers") {
      o.workers = std::clamp(value(), 1, 16);
    } else if (a == "--seed") {
      o.seed = static_cast<unsigned>(value());
    } else if (a == "--log-grade") {
      o.log_grade = value();
    } else {
      std::cerr << "qsoak: unknown argument " << a << " (see --help)" << std::endl;
      return 2;
    }
  }
  struct sigaction interrupt {};
  interrupt.sa_handler = OnInterrupt;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGTERM, &interrupt, nullptr);
  return Soak(o).Run();
}
