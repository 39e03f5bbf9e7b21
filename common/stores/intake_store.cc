/*
 * Carries an intake row through its life: the card check, the insert, the load of rows still
 * marked new, the mark that ends this state and the purge of earlier days. Loading does not change
 * the mark, so a row keeps coming back for the same cutoff until MarkTaken empties its
 * c_cur_staffer.
 */
#include "common/stores/intake_store.h"

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/records/qclient.h"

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

// Leaves c_cur_staffer out of the column list, so the row takes the column's default, the very
// value LoadNew selects on.
CDbStatus IntakeStore::Add(const IntakeRow& row) const {
  return qms::db::Exec(
      *db_,
      "insert into client_pool_ext_add (c_number, c_card, c_queue_id, c_name, "
      "c_state, c_time_enter, c_time_lock) values (?, ?, ?, ?, ?, ?, ?)",
      {row.number, row.card, row.queue, row.name, row.state, CDbTime(row.enter), row.lock});
}

CDbStatus IntakeStore::LoadNew(std::time_t since, std::vector<std::unique_ptr<CQClient>>& rows,
                               CWlLog* log) const {
  rows.clear();
  CADORecordset rs(db_);
  // The comparison is strict: a row entered exactly at `since` is not loaded.
  if (!rs.Open("select * from client_pool_ext_add where c_cur_staffer='s' and "
               "c_time_enter > ? order by c_id",
               {CDbTime(since)})) {
    return CDbStatus(rs.last_error());
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    if (auto c = CQClient::CreateFromDb(rs, -1, log)) rows.push_back(std::move(c));
  }
  return {};
}

CDbStatus IntakeStore::MarkTaken(int32_t row_id) const {
  return qms::db::Exec(*db_, "update client_pool_ext_add set c_cur_staffer='' where c_id=?",
                       {row_id});
}

// A row entered exactly at `before` stays.
CDbStatus IntakeStore::DeleteEnteredBefore(std::string_view before) const {
  return qms::db::Exec(*db_,
                       "delete from client_pool_ext_add where c_time_enter<" + std::string(before));
}

}  // namespace qms::stores
