// WaitEstimator: for every waiting client, when a counter will probably call it. It plays the
// calls forward from the hall as it is now: each open counter, once free, takes the next client
// the way the server's call does (among the queues of the counter and of its staff member, the
// highest priority first, then the earliest entered, then the first in the list; locked clients
// and clients reserved for another member are skipped), and each service lasts the queue's
// expected time (ServiceFigures). Clients still to come enter their queues evenly at the rate
// seen lately, and take their turn before those waiting where their queue has the higher
// priority. Counters expected to open later join at their time; a client of a queue no counter
// serves or is expected to serve has no estimate.
//
// Pure and deterministic: the same hall and figures give the same estimates. No locking; an
// estimator only reads its figures.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "common/eta/service_figures.h"

namespace qms::eta {

struct AttachedQueue {
  std::string queue_id;
  int priority = 0;  // higher is served first
};

// A counter with a staff member logged in, or one expected to open: a counter that opens every
// morning and has not yet, one whose member is on a break.
struct OpenCounter {
  std::string counter_id;
  std::string staffer_id;
  // The counter's attached queues in list order, then the staff member's.
  std::vector<AttachedQueue> queues;
  std::string serving_queue;  // the queue of the client being served; empty: free
  std::time_t serving_since = 0;
  // When it is expected to begin calling; 0 or a time before now: it calls now.
  std::time_t opens = 0;
};

struct WaitingClient {
  int client_id = 0;
  std::string queue_id;
  std::time_t enter = 0;  // c_time_enter
  double key = 0.0;       // c_float
  std::time_t locked_until = 0;
  std::string reserved_for;  // c_queue_next: the only member who may call it; empty: anyone
};

// How many clients entered a queue lately (new tickets and transfers alike), per hour: the clients
// still to come, who will go before those waiting where their queue has the higher priority.
struct QueueInflow {
  std::string queue_id;
  double per_hour = 0;
};

struct HallNow {
  std::time_t now = 0;
  std::vector<OpenCounter> counters;
  std::vector<WaitingClient> waiting;  // any order
  std::vector<QueueInflow> inflows;    // none: nobody else is expected
};

struct WaitEstimate {
  int client_id = 0;
  bool known = false;  // false: no open counter will reach the client
  double seconds = 0;  // from now until the call, when known
};

class WaitEstimator {
 public:
  // A service that has run longer than expected is taken to need this share of the expected
  // time still: long services are the ones that go on.
  static constexpr double kOverrunShare = 0.3;
  // How far ahead clients still to come are played, in seconds.
  static constexpr double kInflowHorizon = 4 * 3600.0;

  explicit WaitEstimator(const ServiceFigures& figures) : figures_(figures) {}

  // One estimate per waiting client, in the order of hall.waiting.
  std::vector<WaitEstimate> Estimate(const HallNow& hall) const;

 private:
  const ServiceFigures& figures_;
};

// The estimate as the visitor reads it, never as a promise: "预计等候约 12 分钟", a range for long
// waits, "暂无法估计等候时间" without an estimate.
std::string EtaText(const WaitEstimate& estimate);

}  // namespace qms::eta
