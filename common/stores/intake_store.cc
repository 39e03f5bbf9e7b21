#include "common/stores/intake_store.h"

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"

namespace qms::stores {

CDbStatus IntakeStore::HasCard(std::string_view card, std::string_view queue, bool* found) const {
  *found = false;
  CADORecordset rs(db_);
  const bool ok =
      queue.empty()
          ? rs.Open("select top 1 c_id from client_pool_ext_add where c_card=?",
                    {std::string(card)})
          : rs.Open("select top 1 c_id from client_pool_ext_add where c_card=? and c_queue_id=?",
                    {std::string(card), std::string(queue)});
  if (!ok) return CDbStatus(rs.last_error());
  *found = !rs.IsEOF();
  return {};
}

CDbStatus IntakeStore::Add(const IntakeRow& row) const {
  return qms::db::Exec(
      *db_,
      "insert into client_pool_ext_add (c_number, c_card, c_queue_id, c_name, "
      "c_state, c_time_enter, c_time_lock) values (?, ?, ?, ?, ?, ?, ?)",
      {row.number, row.card, row.queue, row.name, row.state, CDbTime(row.enter), row.lock});
}

CDbStatus IntakeStore::DeleteEnteredBefore(std::string_view before) const {
  return qms::db::Exec(*db_,
                       "delete from client_pool_ext_add where c_time_enter<" + std::string(before));
}

}  // namespace qms::stores
