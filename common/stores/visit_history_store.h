// VisitHistoryStore: what the figures read of the visit history (node_msg, one row per queue a
// client entered): the visits that entered in a span of time, the ratings given in one (the
// node_eva_value the server writes with the client's score), the first visit after a moment,
// and the names the figures show of the queues, counters and staff members. The summariser of
// common/reports, the dashboard's figures and its ratings all read through it.
//
// Times before 2000 are the record's "no time" marker (1977-07-07 07:07:07) and read as 0, as do
// empty ones. A thin handle on a CADODatabase, like the other stores: one thread at a time; it
// only reads.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/db/db_status.h"

class CADODatabase;

namespace qms::stores {

// Times before this are "no time".
inline constexpr std::time_t kNoTimeBefore = 946684800;  // 2000-01-01

struct HistoryVisit {
  std::string queue_id, counter_id, staffer_id;
  int client_id = 0;
  std::time_t enter = 0, call = 0, leave = 0;  // 0: not set
};

struct VisitRating {
  std::string counter_id, staffer_id;
  int score = 0;  // 1 to 5; 0 when the stored value is not one digit
};

// Id and display name, in the order of the ids.
using NameList = std::vector<std::pair<std::string, std::string>>;

class VisitHistoryStore {
 public:
  explicit VisitHistoryStore(CADODatabase* db) : db_(db) {}

  // The visits entered in [from, to).
  CDbStatus LoadVisits(std::time_t from, std::time_t to, std::vector<HistoryVisit>* out) const;
  // The ratings given in [from, to).
  CDbStatus LoadRatings(std::time_t from, std::time_t to, std::vector<VisitRating>* out) const;
  // The first enter time in [from, to); 0 when there is none.
  CDbStatus FirstEntered(std::time_t from, std::time_t to, std::time_t* first) const;

  CDbStatus QueueNames(NameList* out) const;
  CDbStatus CounterNames(NameList* out) const;
  CDbStatus StafferNames(NameList* out) const;

 private:
  CDbStatus Names(const char* statement, NameList* out) const;

  CADODatabase* db_;
};

}  // namespace qms::stores
