/*
 * Records visits in node_msg: Enter adds a row when a client joins a queue, and Call and Leave
 * later fill in its remaining columns, finding it by queue id and client id. Enter has to come
 * first, since an update that matches no row changes nothing and is no statement error.
 */
#include "common/stores/node_store.h"

#include <string>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/records/qclient.h"

namespace qms::stores {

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
  // The phone number is what goes into the remark column.
  rs.SetFieldValue("node_client_remark", client.phone);
  if (!rs.Update()) return CDbStatus(rs.last_error());
  return CDbStatus();
}

CDbStatus NodeStore::Call(int client_id, std::string_view queue_id, std::string_view staffer_id,
                          std::string_view counter_id, std::time_t when) const {
  // The values are bound in the order of the question marks: three to set, then the two that
  // select. Each row with that queue and client is updated.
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

CDbStatus NodeStore::DeleteEnteredBefore(std::string_view before) const {
  // `before` becomes part of the statement's text, so it must be a complete date literal. A row
  // entered exactly then stays.
  return qms::db::Exec(*db_, "delete from node_msg where node_time_enter < " + std::string(before));
}

}  // namespace qms::stores
