// HallState: what the hall's pages show, kept from the messages the queue server sends to a
// console and a player (UTF-8 XML texts): the queues with their waiting lists, the counters with
// who is logged in and whom they serve, and the last calls. Each applied message gives the page
// updates it causes, as JSON texts ready to push (built with Boost.JSON). Each kind of message has
// a small handler of its own, found in a table by the message's kind, that reads it through
// common/proto's typed readers.
//
// Two forms of every update: the public one (ticket numbers only, for boards, kiosks and the
// dashboard) and the staff one (with the clients' names, for counter pages).
//
// Not thread-safe: the gateway applies messages and reads snapshots under one lock.
#pragma once

#include "webhall/hall/layer_guard.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/proto/data_message.h"
#include "webhall/http/page_json.h"

namespace webhall {

struct PageUpdate {
  // kAll: every page; kServer: every page, also counter pages before their login.
  enum class Kind { kAll, kServer, kQueue, kCounter, kCall };
  Kind kind = Kind::kAll;
  std::string id;    // queue id (kQueue) or counter id (kCounter, kCall; may be empty for a call)
  std::string json;  // public form
  std::string staff_json;   // with names; equal to json where there are none
  int64_t seq = 0;          // a call's sequence number (kCall of a new call)
  std::string speech = {};  // a new call's speech text
};

// Which queues and counters a page follows; empty sets follow everything.
struct PageFilter {
  std::set<std::string> queues;
  std::set<std::string> counters;
  bool Wants(const PageUpdate& update) const;
};

class HallState {
 public:
  struct Client {
    int64_t id = 0;
    std::string number, name, staffer, time_enter;
  };
  struct Queue {
    std::string id, name;
    int32_t max_count = 0;
    std::vector<Client> clients;  // queue order; served clients included (staffer set)
    int WaitingCount() const;
  };
  struct Counter {
    std::string id, name, name_call;
    std::vector<std::string> queues;  // the counter's own queues
    std::string staffer, staffer_name;
    std::vector<std::string> staffer_queues;
    std::string client_number, client_name;
    int64_t client_id = 0;
  };
  struct Call {
    int64_t seq = 0;
    std::string number, counter_id, counter_name, text, speech, time;
  };

  // Applies one server message; appends the updates it causes. `time` ("HH:MM:SS") stamps calls.
  // Messages of other kinds and unreadable texts change nothing.
  void Apply(std::string_view xml, std::string_view time, std::vector<PageUpdate>& updates);

  // The whole state as one message ("t":"snapshot"), filtered for a page.
  json::object Snapshot(const PageFilter& filter, bool with_names) const;

  const Queue* FindQueue(std::string_view id) const;
  const Counter* FindCounter(std::string_view id) const;
  const std::vector<std::string>& queue_order() const { return queue_order_; }
  const std::vector<std::string>& counter_order() const { return counter_order_; }
  const std::deque<Call>& calls() const { return calls_; }
  // Every call applied so far, recalls included.
  int64_t calls_heard() const { return next_seq_ - 1; }
  // Every queue the counter serves: its own and those of the staff member logged in there.
  std::vector<std::string> QueuesOfCounter(std::string_view counter_id) const;

  json::object QueueJson(const Queue& q, bool with_names) const;
  json::object CounterJson(const Counter& c, bool with_names) const;
  json::object CallJson(const Call& call) const;
  // Each queue's last waiting client and its estimate text, by queue id
  // ({"A":{"number":"A002","text":"预计等候约 12 分钟"}}): what the newest ticket of the queue
  // can expect, for the boards, and the kiosk's own ticket when it is that newest one. A queue
  // nobody waits in, or whose last client has no text yet, is left out.
  json::object QueueEtas(const std::map<int64_t, std::string>& texts) const;

  static constexpr std::size_t kRecentCalls = 8;

 private:
  using Updates = std::vector<PageUpdate>;
  using Message = qms::proto::DataMessage;
  using Handler = void (HallState::*)(const Message& m, std::string_view time, Updates& updates);
  void OnQueues(const Message& m, std::string_view time, Updates& updates);
  void OnCounters(const Message& m, std::string_view time, Updates& updates);
  void OnClientList(const Message& m, std::string_view time, Updates& updates);
  void OnLogin(const Message& m, std::string_view time, Updates& updates);
  void OnLogout(const Message& m, std::string_view time, Updates& updates);
  void OnCurClient(const Message& m, std::string_view time, Updates& updates);
  void OnClientMoved(const Message& m, std::string_view time, Updates& updates);
  void OnMedia(const Message& m, std::string_view time, Updates& updates);

  Counter* CounterOfStaffer(std::string_view staffer);
  void PushCounter(const Counter& c, Updates& updates) const;
  // The number and counter an announcement names.
  void Attribute(Call& call) const;

  std::map<std::string, Queue, std::less<>> queues_;
  std::vector<std::string> queue_order_;
  std::map<std::string, Counter, std::less<>> counters_;
  std::vector<std::string> counter_order_;
  std::deque<Call> calls_;
  int64_t next_seq_ = 1;
};

}  // namespace webhall
