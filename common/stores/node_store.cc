/*
 * Records each visit to a queue as a node_msg row and reads a client's rows back as CNodeRecord
 * entries. Enter creates the row with its entry time; Call and Leave later complete it, finding it
 * by client id and queue id, so Enter has to come first. LoadHistory collects the rows in order of
 * entry.
 */
#include "common/stores/node_store.h"

#include <string>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/records/qclient.h"

namespace qms::stores {
namespace {

// A column that yields no value, such as the call time of a client not yet called, leaves t empty
// and comes back as CQClient::NoTime().
std::time_t ReadTime(const CADORecordset& rs, std::string_view column) {
  CDbTime t;
  rs.GetFieldValue(column, t);
  return t.value_or(CQClient::NoTime());
}

}  // namespace

// The history is emptied before the query runs, so after a failed status it is empty rather than
// left over from an earlier load.
CDbStatus NodeStore::LoadHistory(CQClient& client) const {
  client.history.clear();
  CADORecordset rs(db_);
  if (!rs.Open("select * from node_msg where node_client_id=? order by node_time_enter",
               {client.id})) {
    return CDbStatus(rs.last_error());
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    CNodeRecord n;
    rs.GetFieldValue("node_queue_id", n.queue_id);
    n.enter = ReadTime(rs, "node_time_enter");
    n.call = ReadTime(rs, "node_time_call");
    n.leave = ReadTime(rs, "node_time_leave");
    n.begin = ReadTime(rs, "node_time_begin");
    n.end = ReadTime(rs, "node_time_end");
    rs.GetFieldValue("node_wnd_id", n.wnd);
    rs.GetFieldValue("node_operator", n.staffer);
    client.history.push_back(std::move(n));
  }
  return CDbStatus();
}

// Sets no call or leave time; those come from Call and Leave. The client's phone goes into
// node_client_remark.
CDbStatus NodeStore::Enter(const CQClient& client, std::string_view queue_id,
                           std::time_t when) const {
  CADORecordset rs(db_);
  if (!rs.OpenToAdd("node_msg") || !rs.AddNew()) {
    return CDbStatus(rs.last_error());
  }
  rs.SetFieldValue("node_queue_id", queue_id);
  rs.SetFieldValue("node_client_id", client.id);
  rs.SetFieldValue("node_time_enter", CDbTime(when));
  rs.SetFieldValue("node_client_number", client.number);
  rs.SetFieldValue("node_client_card", client.card);
  rs.SetFieldValue("node_client_name", client.name);
  rs.SetFieldValue("node_client_remark", client.phone);
  if (!rs.Update()) return CDbStatus(rs.last_error());
  return CDbStatus();
}

CDbStatus NodeStore::Call(int client_id, std::string_view queue_id, std::string_view staffer_id,
                          std::string_view counter_id, std::time_t when) const {
  return qms::db::Exec(*db_,
                       "update node_msg set node_time_call=?, node_operator=?, node_wnd_id=? where "
                       "node_queue_id=? and node_client_id=?",
                       {CDbTime(when), std::string(staffer_id), std::string(counter_id),
                        std::string(queue_id), client_id});
}

CDbStatus NodeStore::Leave(int client_id, std::string_view queue_id, std::time_t when) const {
  return qms::db::Exec(
      *db_, "update node_msg set node_time_leave=? where node_queue_id=? and node_client_id=?",
      {CDbTime(when), std::string(queue_id), client_id});
}

// `before` becomes part of the statement text instead of a bound value, so it must be a complete
// literal, quotes included. Rows without an entry time do not satisfy the comparison and stay.
CDbStatus NodeStore::DeleteEnteredBefore(std::string_view before) const {
  return qms::db::Exec(*db_, "delete from node_msg where node_time_enter < " + std::string(before));
}

}  // namespace qms::stores
