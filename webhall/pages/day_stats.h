// The dashboard's figures of one day, from the visit history (node_msg, one row per client and
// queue entered): entries per hour per queue, waiting time (entered to called) and service time
// (called to left) per queue as median and 90th percentile, and calls per counter.
//
// ComputeDayStats works on rows already read; LoadDayStats reads them through the visit history
// store, which only reads (the gateway opens the database read-only). Free functions; the
// database object must not be used by two threads at once.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "common/stores/visit_history_store.h"

class CADODatabase;

namespace webhall {

struct Spread {
  int count = 0;
  double p50 = 0, p90 = 0;  // seconds
};

struct QueueDay {
  std::string id, name;
  int entries = 0;
  int hours[24] = {};
  Spread wait, service;
};

struct DayStats {
  std::string date;              // "YYYY-MM-DD"
  std::vector<QueueDay> queues;  // in the order of the queue table, then any others
  std::vector<std::pair<std::string, int>> calls;  // counter id, calls; by counter table order
  std::map<std::string, std::string> counter_names;
};

// `day_start` is local midnight of the day; rows entered outside [day_start, next midnight) and
// the queue "@Done" are left out. `queue_names` and `counter_names` give order and names.
DayStats ComputeDayStats(const std::vector<qms::stores::HistoryVisit>& rows, std::time_t day_start,
                         const std::vector<std::pair<std::string, std::string>>& queue_names,
                         const std::vector<std::pair<std::string, std::string>>& counter_names);

// Local midnight of "YYYY-MM-DD"; -1 for a bad text.
std::time_t DayStart(const std::string& date);

// Reads the day's rows and the names, then computes. False when a statement failed.
bool LoadDayStats(CADODatabase& db, const std::string& date, DayStats& out);

std::string DayStatsJson(const DayStats& stats);

}  // namespace webhall
