/*
 * Runs read-only queries on the visit history and the name tables and copies the rows into plain
 * structs for the caller. Each query opens its own recordset on the shared connection, returns the
 * engine's error if that fails, and otherwise walks the rows to the end. Spans of time include
 * their start and exclude their end, so adjoining spans never count a visit twice. The three name
 * lists share one helper.
 */
#include "common/stores/visit_history_store.h"

#include <algorithm>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"

namespace qms::stores {
namespace {

std::time_t ReadTime(const CADORecordset& rs, const char* column) {
  CDbTime t;
  // An unreadable column, an empty time and the marker from before 2000 all become 0, so callers
  // have one value to test for.
  if (!rs.GetFieldValue(column, t) || !t || *t < kNoTimeBefore) return 0;
  return *t;
}

// Copies the error into the status while the caller's recordset still exists.
CDbStatus Failed(const CADORecordset& rs) {
  return CDbStatus(rs.last_error());
}

}  // namespace

CDbStatus VisitHistoryStore::LoadVisits(std::time_t from, std::time_t to,
                                        std::vector<HistoryVisit>* out) const {
  out->clear();
  CADORecordset rs(db_);
  if (!rs.Open("select node_queue_id, node_client_id, node_operator, node_wnd_id, "
               "node_time_enter, node_time_call, node_time_leave from node_msg where "
               "node_time_enter >= ? and node_time_enter < ?",
               {CDbTime(from), CDbTime(to)})) {
    return Failed(rs);
  }
  // A negative count would turn into a huge size in the cast, so it is raised to 0 first.
  out->reserve(static_cast<std::size_t>(std::max(0, rs.GetRecordCount())));
  for (; !rs.IsEOF(); rs.MoveNext()) {
    HistoryVisit v;
    rs.GetFieldValue("node_queue_id", v.queue_id);
    rs.GetFieldValue("node_client_id", v.client_id);
    rs.GetFieldValue("node_operator", v.staffer_id);
    rs.GetFieldValue("node_wnd_id", v.counter_id);
    v.enter = ReadTime(rs, "node_time_enter");
    v.call = ReadTime(rs, "node_time_call");
    v.leave = ReadTime(rs, "node_time_leave");
    out->push_back(std::move(v));
  }
  return CDbStatus();
}

CDbStatus VisitHistoryStore::LoadRatings(std::time_t from, std::time_t to,
                                         std::vector<VisitRating>* out) const {
  out->clear();
  CADORecordset rs(db_);
  if (!rs.Open("select node_wnd_id, node_operator, node_eva_value from node_msg where "
               "node_time_eva >= ? and node_time_eva < ? and node_eva_value is not null",
               {CDbTime(from), CDbTime(to)})) {
    return Failed(rs);
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    VisitRating r;
    std::string score;
    rs.GetFieldValue("node_wnd_id", r.counter_id);
    rs.GetFieldValue("node_operator", r.staffer_id);
    rs.GetFieldValue("node_eva_value", score);
    // "4" gives 4, while "10" or an empty text leaves the score at 0; the row is kept either way.
    if (score.size() == 1 && score[0] >= '0' && score[0] <= '9') r.score = score[0] - '0';
    out->push_back(std::move(r));
  }
  return CDbStatus();
}

CDbStatus VisitHistoryStore::FirstEntered(std::time_t from, std::time_t to,
                                          std::time_t* first) const {
  CADORecordset rs(db_);
  // min() without grouping gives one row even when no visit matches; its value is then null, which
  // ReadTime turns into 0.
  if (!rs.Open("select min(node_time_enter) as t from node_msg where node_time_enter >= ? and "
               "node_time_enter < ?",
               {CDbTime(from), CDbTime(to)})) {
    return Failed(rs);
  }
  *first = rs.IsEOF() ? 0 : ReadTime(rs, "t");
  return CDbStatus();
}

// Each statement must name its columns k (id) and n (name), because the loop reads them by those
// names, and must do its own sorting.
CDbStatus VisitHistoryStore::Names(const char* statement, NameList* out) const {
  out->clear();
  CADORecordset rs(db_);
  if (!rs.Open(statement)) return Failed(rs);
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string id, name;
    rs.GetFieldValue("k", id);
    rs.GetFieldValue("n", name);
    out->emplace_back(std::move(id), std::move(name));
  }
  return CDbStatus();
}

CDbStatus VisitHistoryStore::QueueNames(NameList* out) const {
  return Names("select queue_id as k, queue_name_show as n from category_msg order by queue_id",
               out);
}

CDbStatus VisitHistoryStore::CounterNames(NameList* out) const {
  return Names("select window_id as k, window_name_show as n from counter_msg order by window_id",
               out);
}

CDbStatus VisitHistoryStore::StafferNames(NameList* out) const {
  return Names("select work_id as k, work_name as n from staffer_msg order by work_id", out);
}

}  // namespace qms::stores
