// Generated halls for the load programs (qbench, qsoak): queues, counters and staff written
// straight into a database that already has the schema, and clients of an imagined earlier part of
// the day preloaded into client_pool.
#pragma once

#include <string>
#include <vector>

#include "common/base/outcome.h"
#include "common/db/ado_database.h"

namespace qms::bench {

struct HallSpec {
  // Queues the counters serve: "A", "B", ... Each numbers on its own counter (its id as prefix,
  // first number 1, no upper bound, so numbers never wrap).
  int queues = 8;
  // Further queues no counter serves (the waiting lines of other departments).
  int background_queues = 0;
  // "W001", ...: counter i serves queue i % queues, and the next queue with a lower priority.
  int counters = 20;
  // Staff member i ("S001", ...) works at counter i; no password.
  // With global_queue the last served queue has no counter of its own and draws its numbers from
  // the global counter.
  bool global_queue = false;
  // Queue i (of the served ones) lists queue i+1 among the queues it draws from when short, and
  // has a minimum of 2 waiting clients, so refills and transfers happen.
  bool feeders = false;
};

struct Hall {
  std::vector<std::string> queues;
  std::vector<std::string> background;
  std::vector<std::string> counters;
  std::vector<std::string> staff;
};

// "A".."Z", then "Q26", "Q27", ...
std::string QueueId(int index);

// Writes the hall's rows.
Outcome CreateHall(CADODatabase& db, const HallSpec& plan, Hall* hall);

// Adds `count` clients entered today, spread evenly over `queues`, each numbered from its queue's
// counter (which moves on past them); those put in "@Done" are finished visits and take their
// numbers from the served queues of the hall. `done_share` of them (0..1) are finished, the rest
// wait in `queues`. Every client gets its visit record.
Outcome PreloadClients(CADODatabase& db, const Hall& hall, const std::vector<std::string>& queues,
                       int count, double done_share);

}  // namespace qms::bench
