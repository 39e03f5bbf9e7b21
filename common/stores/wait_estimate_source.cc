/*
 * Gathers the state of the hall from the database and hands it to qms::eta::WaitEstimator. The
 * reads build on one another: node_msg fills the history and the maps of today's calls and last
 * leaves, client_pool then splits clients into waiting and being served with the help of those
 * calls, and the counters are assembled last from both. The figures are computed once everything
 * has been added. A read that fails ends the run with its status and leaves the result empty.
 */
#include "common/stores/wait_estimate_source.h"

#include <map>
#include <string>

#include "common/base/time_text.h"
#include "common/db/ado_recordset.h"
#include "common/eta/hall_history.h"
#include "common/records/counter.h"
#include "common/records/qclient.h"
#include "common/records/staffer.h"
#include "common/stores/config_store.h"

namespace qms::stores {
namespace {

// An empty time becomes 0, which lies before any `today`, so a visit not yet called or not yet
// ended stays out of the maps of today's calls and leaves.
std::time_t TimeOf(const CADORecordset& rs, std::string_view column) {
  CDbTime t;
  rs.GetFieldValue(column, t);
  return t.value_or(0);
}

// Adds to what is there: a counter's queues come first and its member's after them, and a queue
// attached to both is listed twice.
void Append(const CCategoryAttach& attach, std::vector<qms::eta::AttachedQueue>* queues) {
  for (const CAttachCategory& e : attach.entries) queues->push_back({e.id, e.priority});
}

}  // namespace

CDbStatus EstimateWaits(CADODatabase* db, CWlLog* log, std::time_t now, int hold_days,
                        std::vector<qms::eta::WaitEstimate>* estimates) {
  estimates->clear();
  const ConfigStore config(db, log);
  qms::eta::HallHistory history(now);
  std::vector<std::unique_ptr<CCategory>> queues;
  if (CDbStatus s = config.LoadQueues(queues); !s.ok()) return s;
  for (const auto& q : queues) {
    if (q->second_doing > 1) history.SetConfigured(q->id, q->second_doing);
  }

  // The visit history; the last end of service of each counter today; the call of each visit.
  const std::time_t today = qms::StartOfDay(now);
  std::map<std::string, std::time_t, std::less<>> last_leave;
  // Keyed by client and queue, because a client who moves on to another queue has a call in each,
  // and the earlier one must not count as the start of the later service.
  std::map<std::pair<int32_t, std::string>, std::time_t> called;
  {
    CADORecordset rs(db);
    // Taking the start of the day again corrects for clock changes: 86400 s back across a 25-hour
    // day lands on 01:00. The cast keeps the product from overflowing an int for large
    // `hold_days`.
    const CDbTime since = qms::StartOfDay(today - static_cast<std::time_t>(hold_days) * 86400);
    if (!rs.Open("select node_client_id, node_queue_id, node_wnd_id, node_time_enter, "
                 "node_time_call, node_time_leave from node_msg where node_time_enter>=?",
                 {since})) {
      return CDbStatus(rs.last_error());
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
      qms::eta::ObservedVisit v;
      int32_t client = 0;
      rs.GetFieldValue("node_client_id", client);
      rs.GetFieldValue("node_queue_id", v.queue_id);
      rs.GetFieldValue("node_wnd_id", v.counter_id);
      v.enter = TimeOf(rs, "node_time_enter");
      v.call = TimeOf(rs, "node_time_call");
      v.leave = TimeOf(rs, "node_time_leave");
      history.Add(v);
      // Tests the call, not the entry, so a client who entered before midnight and was called
      // after it counts. The new map entry starts at 0 and the maximum is kept, so the unordered
      // rows may come in any sequence.
      if (v.call >= today) {
        std::time_t& c = called[{client, v.queue_id}];
        c = std::max(c, v.call);
      }
      if (v.leave >= today && !v.counter_id.empty()) {
        std::time_t& l = last_leave[v.counter_id];
        l = std::max(l, v.leave);
      }
    }
  }

  // Who is served by whom, and who waits.
  qms::eta::HallNow hall;
  hall.now = now;
  std::map<std::string, std::pair<std::string, std::time_t>, std::less<>> serving;  // by staffer
  {
    CADORecordset rs(db);
    if (!rs.Open("select c_id, c_queue_id, c_cur_staffer, c_time_enter, c_float, c_time_lock, "
                 "c_queue_next from client_pool where c_queue_id<>? order by c_id",
                 {std::string(CQClient::kDoneQueue)})) {
      return CDbStatus(rs.last_error());
    }
    for (; !rs.IsEOF(); rs.MoveNext()) {
      qms::eta::WaitingClient c;
      std::string staffer;
      rs.GetFieldValue("c_id", c.client_id);
      rs.GetFieldValue("c_queue_id", c.queue_id);
      rs.GetFieldValue("c_cur_staffer", staffer);
      if (c.queue_id.empty()) continue;  // between two queues
      // A client with a staff member is being served and does not wait. Service counts from
      // today's call, or from `now` if there is none: called 100 s ago with a service time of 300
      // s, the client leaves 200 s to go.
      if (!staffer.empty()) {
        auto it = called.find({c.client_id, c.queue_id});
        serving[staffer] = {c.queue_id, it != called.end() ? it->second : now};
        continue;
      }
      c.enter = TimeOf(rs, "c_time_enter");
      rs.GetFieldValue("c_float", c.key);
      c.locked_until = TimeOf(rs, "c_time_lock");
      rs.GetFieldValue("c_queue_next", c.reserved_for);
      hall.waiting.push_back(std::move(c));
    }
  }

  std::vector<std::unique_ptr<CCounter>> counters;
  std::vector<std::unique_ptr<CStaffer>> staffers;
  if (CDbStatus s = config.LoadCounters(counters); !s.ok()) return s;
  if (CDbStatus s = config.LoadStaffers(staffers); !s.ok()) return s;
  std::map<std::string, const CStaffer*, std::less<>> staff;
  // These pointers belong to `staffers`, which must stay unchanged while the map is in use.
  for (const auto& s : staffers) staff[s->id] = s.get();
  for (const auto& counter : counters) {
    qms::eta::OpenCounter o;
    o.counter_id = counter->id;
    Append(counter->attach, &o.queues);
    auto member = staff.find(counter->cur_staffer);
    // A counter naming a member who is not in the staff list is treated like one with nobody
    // logged in.
    if (!counter->cur_staffer.empty() && member != staff.end()) {
      o.staffer_id = member->first;
      Append(member->second->attach, &o.queues);
      if (auto it = serving.find(o.staffer_id); it != serving.end()) {
        o.serving_queue = it->second.first;
        o.serving_since = it->second.second;
      }
    } else {
      auto it = last_leave.find(counter->id);
      // Passes 0 when the counter has ended no service today. A result of 0 means no opening is
      // expected, and the counter is left out.
      o.opens = history.ExpectedOpening(counter->id, it != last_leave.end() ? it->second : 0);
      if (o.opens == 0) continue;
    }
    hall.counters.push_back(std::move(o));
  }
  hall.inflows = history.Inflows();
  *estimates = qms::eta::WaitEstimator(history.Figures()).Estimate(hall);
  return {};
}

}  // namespace qms::stores
