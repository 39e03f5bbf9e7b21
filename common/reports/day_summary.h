// The figures of one day, computed from the day's raw rows: the visits of node_msg (one row per
// client and queue entered) and the ratings of client_pool (c_score_value, c_score_counter,
// c_score_staffer; one per client). One summary row per queue, per counter and per staff member:
//
//   queue            entries: visits that entered the queue that day; served: those called;
//                    unserved: those never called (they left, or the day ended, before a call)
//   counter, staffer entries and served: the visits called there (by them); unserved: 0
//   all kinds        waiting time: called minus entered, of the served visits; service time: left
//                    minus called, of the served visits whose leaving is recorded; both as the
//                    median and the 90th percentile (nearest rank) in seconds, with their counts
//                    ratings: the numeric rating values given that day, as a count and a sum;
//                    a rating belongs to the counter and the staff member it names, and to the
//                    queue in which that counter called the client
//
// Visits into "@Done" or into no queue, and times before 2000 (the record's "no time"), are left
// out. Plain functions on values; thread-safe.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "common/stores/visit_history_store.h"

namespace qms::reports {

inline constexpr const char* kQueueKind = "queue";
inline constexpr const char* kCounterKind = "counter";
inline constexpr const char* kStafferKind = "staffer";

// One row of the visit history.
using Visit = qms::stores::HistoryVisit;

struct Rating {
  int client_id = 0;
  std::string value, counter_id, staffer_id;  // the client's c_score_* columns
};

struct Spread {
  int count = 0;
  double p50 = 0, p90 = 0;  // seconds
};

struct SummaryRow {
  std::string day;   // "YYYY-MM-DD"
  std::string kind;  // kQueueKind, kCounterKind or kStafferKind
  std::string key;   // the queue, counter or staff id
  std::string name;  // its display name when the summary was made
  int entries = 0, served = 0, unserved = 0;
  Spread wait, service;
  int rating_count = 0;
  double rating_sum = 0;
};

// The rows of `day`, queues first, then counters, then staff, each by id. `names` maps
// "kind:id" to the display name.
struct DayInput {
  std::string day;
  std::vector<Visit> visits;
  std::vector<Rating> ratings;
};
std::vector<SummaryRow> ComputeDaySummary(
    const DayInput& input, const std::vector<std::pair<std::string, std::string>>& names);

// A rating value as a number: the whole text must be a finite decimal number.
bool RatingNumber(const std::string& value, double* out);

}  // namespace qms::reports
