/*
 * Reads, adds and changes client_pool rows, building CQClient objects from whole rows and updating
 * chosen columns by c_id. The single loads go through LoadFirst, which folds failure and absence
 * into null; the list loads return a status and fill a vector. The setters do not load a client
 * first, so a CQClient already in memory does not show their changes until it is loaded again. An
 * unknown c_id matches no row and is not reported by the plain setters; SetRoute and LoadPlace
 * tell it through *found.
 */
#include "common/stores/client_pool_store.h"

#include "common/base/time_text.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/sql_text.h"
#include "common/stores/ticket_token.h"

namespace qms::stores {

// A failed statement and an empty result both give null, so callers cannot tell them apart. The
// statement takes exactly one parameter and must select every column CreateFromDb needs. Without
// an order by, which of several matching rows comes first is up to the engine.
std::unique_ptr<CQClient> ClientPoolStore::LoadFirst(std::string_view statement,
                                                     const CDbValue& value) const {
  CADORecordset rs(db_);
  if (!rs.Open(statement, {value}) || rs.IsEOF()) return nullptr;
  return CQClient::CreateFromDb(rs, -1, log_);
}

std::unique_ptr<CQClient> ClientPoolStore::Load(int client_id) const {
  return LoadFirst("select * from client_pool where c_id=?", client_id);
}

std::unique_ptr<CQClient> ClientPoolStore::LoadByCard(std::string_view card) const {
  return LoadFirst("select * from client_pool where c_card=?", std::string(card));
}

std::unique_ptr<CQClient> ClientPoolStore::LoadByHardNo(std::string_view hard_no) const {
  return LoadFirst("select * from client_pool where c_hard_no=?", std::string(hard_no));
}

std::unique_ptr<CQClient> ClientPoolStore::LoadByTicketToken(std::string_view token,
                                                             std::time_t now) const {
  // Text that cannot be a token is turned away without a query.
  if (!IsTicketTokenForm(token)) return nullptr;
  CADORecordset rs(db_);
  const CDbTime today = qms::StartOfDay(now);
  // A local day can last 23 or 25 hours when the clocks change, so adding 24 hours to midnight
  // could miss the next date. Adding 36 lands around noon of the next day, and StartOfDay takes
  // that back to its midnight.
  const CDbTime tomorrow = qms::StartOfDay(qms::StartOfDay(now) + 36 * 3600);
  // The range includes today's midnight and excludes tomorrow's, so a ticket issued at 23:59 is no
  // longer found one minute later.
  if (!rs.Open("select * from client_pool where c_ticket_token=? and c_ticket_time>=? and "
               "c_ticket_time<?",
               {std::string(token), today, tomorrow}) ||
      rs.IsEOF()) {
    return nullptr;
  }
  return CQClient::CreateFromDb(rs, -1, log_);
}

CDbStatus ClientPoolStore::IssueTicketToken(int client_id, std::time_t now,
                                            std::string* token) const {
  *token = NewTicketToken();
  // Stops before the update, so a client is never given an empty token.
  if (token->empty()) return CDbStatus(CADOException(-1, "没有可用的随机数来源"));
  // Token and time are written together, since LoadByTicketToken needs both to match. A second
  // call replaces the earlier token. *token is already filled when this fails, so callers must go
  // by the status.
  return qms::db::Exec(*db_,
                       "update client_pool set c_ticket_token=?, c_ticket_time=? where c_id=?",
                       {*token, CDbTime(now), client_id});
}

std::unique_ptr<CQClient> ClientPoolStore::LoadServedBy(std::string_view staffer_id) const {
  return LoadFirst("select * from client_pool where c_cur_staffer=?", std::string(staffer_id));
}

CDbStatus ClientPoolStore::LoadEvery(std::string_view text, const std::vector<CDbValue>& params,
                                     std::vector<std::unique_ptr<CQClient>>& clients,
                                     std::string* statement) const {
  // Cleared before the query, so after a failure the caller holds no clients from an earlier load.
  clients.clear();
  CADORecordset rs(db_);
  if (!rs.Open(text, params)) {
    // Rendered with its parameters for the caller's report; *statement is left alone on success.
    if (statement != nullptr) *statement = RenderStatement(text, params);
    return CDbStatus(rs.last_error());
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // A row that yields no client is skipped, so the vector can be shorter than the result.
    if (auto client = CQClient::CreateFromDb(rs, -1, log_)) clients.push_back(std::move(client));
  }
  return {};
}

CDbStatus ClientPoolStore::LoadEveryServedBy(std::string_view staffer_id,
                                             std::vector<std::unique_ptr<CQClient>>& clients,
                                             std::string* statement) const {
  return LoadEvery("select * from client_pool where c_cur_staffer=?", {std::string(staffer_id)},
                   clients, statement);
}

// The subquery looks for a visit record of the client's current queue that names a different
// counter, and such clients are left out. For counter W1, a client recorded at W2 is dropped,
// while one recorded at W1, without a counter or without any record stays. Records of queues the
// client has already left do not count, because node_queue_id must equal c_queue_id.
CDbStatus ClientPoolStore::LoadEveryServedAt(std::string_view staffer_id,
                                             std::string_view counter_id,
                                             std::vector<std::unique_ptr<CQClient>>& clients,
                                             std::string* statement) const {
  // The counter of a call is the visit record's of the client's current queue.
  return LoadEvery(
      "select * from client_pool where c_cur_staffer=? and not exists (select node_client_id "
      "from node_msg where node_client_id=client_pool.c_id and "
      "node_queue_id=client_pool.c_queue_id and node_wnd_id<>'' and node_wnd_id<>?)",
      {std::string(staffer_id), std::string(counter_id)}, clients, statement);
}

CDbStatus ClientPoolStore::FindServedBy(std::string_view staffer_id, int32_t* id) const {
  CADORecordset rs(db_);
  if (!rs.Open("select c_id from client_pool where c_cur_staffer=?", {std::string(staffer_id)})) {
    return CDbStatus(rs.last_error());
  }
  // *id is written only when a row is found, so the caller should set it beforehand to a value
  // that means nobody.
  if (!rs.IsEOF()) rs.GetFieldValue("c_id", *id);
  return {};
}

// *queue_id may already be overwritten when the key then turns out to be unreadable, so both
// values are to be used only when *found is true.
CDbStatus ClientPoolStore::LoadPlace(int client_id, std::string* queue_id, double* key,
                                     bool* found) const {
  *found = false;
  CADORecordset rs(db_);
  if (!rs.Open("select c_queue_id, c_float from client_pool where c_id=?", {client_id})) {
    return CDbStatus(rs.last_error());
  }
  *found =
      !rs.IsEOF() && rs.GetFieldValue("c_queue_id", *queue_id) && rs.GetFieldValue("c_float", *key);
  return {};
}

// Expired locks are included because the query tests only for null; the caller compares the times.
CDbStatus ClientPoolStore::LoadTimeLocked(std::vector<std::unique_ptr<CQClient>>& clients) const {
  clients.clear();
  CADORecordset rs(db_);
  if (!rs.Open("select * from client_pool where c_time_lock is not null")) {
    return CDbStatus(rs.last_error());
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    if (auto client = CQClient::CreateFromDb(rs, -1, log_)) clients.push_back(std::move(client));
  }
  return {};
}

// Takes two columns instead of whole clients. A tip stays in this list until ClearTipTime,
// ClearTip or a tip by position sets its time to null.
CDbStatus ClientPoolStore::LoadTipTimes(std::vector<TipTime>& tips) const {
  tips.clear();
  CADORecordset rs(db_);
  if (!rs.Open("select c_id, c_tip_time from client_pool where c_tip_time is not null")) {
    return CDbStatus(rs.last_error());
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    int32_t id = 0;
    CDbTime when;
    rs.GetFieldValue("c_id", id);
    rs.GetFieldValue("c_tip_time", when);
    tips.emplace_back(id, when);
  }
  return {};
}

std::unique_ptr<CQClient> ClientPoolStore::Insert(const CQClient& client, int time_doing) const {
  CADORecordset rs(db_);
  if (!rs.OpenToAdd("client_pool") || !rs.AddNew()) return nullptr;
  // The expected service time is set apart from SetColumns, and Update runs only when every column
  // was accepted, so a failed column adds no row.
  if (!client.SetColumns(rs) || !rs.SetFieldValue("c_time_doing", time_doing) || !rs.Update()) {
    return nullptr;
  }
  // Built from the recordset after Update, so the result carries the c_id of the new row, which
  // the client passed in does not get.
  return CQClient::CreateFromDb(rs, -1, log_);
}

CDbStatus ClientPoolStore::SetPassed(int client_id, std::string_view passed) const {
  return qms::db::Exec(*db_, "update client_pool set c_queues_passed=? where c_id=?",
                       {std::string(passed), client_id});
}

CDbStatus ClientPoolStore::SetTimeLock(int client_id, std::time_t until) const {
  // The no-time marker goes to the database as null, so that "is not null" keeps meaning "set".
  const CDbTime stored = CQClient::IsSet(until) ? CDbTime(until) : CDbTime();
  // LoadTimeLocked selects on null, so a cleared lock takes the client out of its result.
  return qms::db::Exec(*db_, "update client_pool set c_time_lock=? where c_id=?",
                       {stored, client_id});
}

CDbStatus ClientPoolStore::SetHardNo(int client_id, std::string_view hard_no) const {
  return qms::db::Exec(*db_, "update client_pool set c_hard_no=? where c_id=?",
                       {std::string(hard_no), client_id});
}

CDbStatus ClientPoolStore::SetIdentity(int client_id, std::string_view number,
                                       std::string_view name, std::string_view card,
                                       int32_t state) const {
  return qms::db::Exec(
      *db_, "update client_pool set c_number=?, c_name=?, c_card=?, c_state=? where c_id=?",
      {std::string(number), std::string(name), std::string(card), state, client_id});
}

// Reads the row first in order to tell a missing client from a failed write: a missing one gives
// an ok status with *found false, a failed write an error with *found true.
CDbStatus ClientPoolStore::SetRoute(int client_id, std::string_view will_pass,
                                    std::string_view passed, bool* found) const {
  *found = false;
  CADORecordset rs(db_);
  if (!rs.Open("select * from client_pool where c_id=?", {client_id})) {
    return CDbStatus(rs.last_error());
  }
  if (rs.IsEOF()) return {};
  *found = true;
  // The edit has to be opened before the fields are set, and nothing is stored until Update. The
  // first step that fails ends the chain, and its error is returned.
  if (!rs.Edit() || !rs.SetFieldValue("c_queues_will_pass", will_pass) ||
      !rs.SetFieldValue("c_queues_passed", passed) || !rs.Update()) {
    return CDbStatus(rs.last_error());
  }
  return {};
}

// Leaves the queues already passed as they are, unlike SetRoute, which writes both lists.
CDbStatus ClientPoolStore::SetRegistration(int client_id, std::string_view name,
                                           std::string_view hard_no,
                                           std::string_view will_pass) const {
  return qms::db::Exec(
      *db_, "update client_pool set c_name=?, c_hard_no=?, c_queues_will_pass=? where c_id=?",
      {std::string(name), std::string(hard_no), std::string(will_pass), client_id});
}

// Queue, key, times and serving mark change in one statement, so no reader sees the client in the
// new queue with the key of the old one.
CDbStatus ClientPoolStore::MoveToQueue(int client_id, std::string_view queue_id, double key,
                                       std::time_t enter, int time_doing) const {
  return qms::db::Exec(*db_,
                       "update client_pool set c_queue_id=?, c_cur_staffer='', c_float=?, "
                       "c_time_enter=?, c_time_doing=? where c_id=?",
                       {std::string(queue_id), key, CDbTime(enter), time_doing, client_id});
}

// Leaves c_time_enter and c_time_doing out, so a client put back in its queue keeps the waiting
// time it has built up.
CDbStatus ClientPoolStore::PlaceInQueue(int client_id, std::string_view queue_id,
                                        double key) const {
  return qms::db::Exec(*db_,
                       "update client_pool set c_queue_id=?, c_cur_staffer='', c_float=? where "
                       "c_id=?",
                       {std::string(queue_id), key, client_id});
}

// Does not touch the key or the serving mark; use MoveToQueue or PlaceInQueue when those must
// change too.
CDbStatus ClientPoolStore::SetQueue(int client_id, std::string_view queue_id) const {
  return qms::db::Exec(*db_, "update client_pool set c_queue_id=? where c_id=?",
                       {std::string(queue_id), client_id});
}

CDbStatus ClientPoolStore::SetServedBy(int client_id, std::string_view staffer_id) const {
  return qms::db::Exec(*db_, "update client_pool set c_cur_staffer=? where c_id=?",
                       {std::string(staffer_id), client_id});
}

CDbStatus ClientPoolStore::SetTip(int client_id, std::string_view text, int32_t position,
                                  CDbTime when) const {
  // A null time means a tip by position. Position 3 stores c_tip_index=3 and clears any earlier
  // time, so that the old tip by time does not fire as well.
  if (!when.has_value()) {
    return qms::db::Exec(
        *db_, "update client_pool set c_tip_content=?, c_tip_index=?, c_tip_time=null where c_id=?",
        {std::string(text), position, client_id});
  }
  // For a tip by time the position argument is ignored and 0 is stored, so a tip has either a
  // position or a time.
  return qms::db::Exec(
      *db_, "update client_pool set c_tip_content=?, c_tip_index=0, c_tip_time=? where c_id=?",
      {std::string(text), when, client_id});
}

// Unlike SetTip with a time, this does not reset c_tip_index.
CDbStatus ClientPoolStore::SetFollowUpTip(int client_id, std::string_view text,
                                          std::time_t when) const {
  return qms::db::Exec(*db_, "update client_pool set c_tip_content=?, c_tip_time=? where c_id=?",
                       {std::string(text), CDbTime(when), client_id});
}

CDbStatus ClientPoolStore::ClearTip(int client_id) const {
  return qms::db::Exec(
      *db_,
      "update client_pool set c_tip_content=null, c_tip_index=0, c_tip_time=null where c_id=?",
      {client_id});
}

// Takes the tip out of LoadTipTimes, so it is not delivered a second time.
CDbStatus ClientPoolStore::ClearTipTime(int client_id) const {
  return qms::db::Exec(*db_, "update client_pool set c_tip_time=null where c_id=?", {client_id});
}

CDbStatus ClientPoolStore::Delete(int client_id) const {
  return qms::db::Exec(*db_, "delete from client_pool where c_id=?", {client_id});
}

CDbStatus ClientPoolStore::DeleteEnteredBefore(std::string_view before) const {
  // The literal becomes part of the statement text instead of a bound parameter, so it must arrive
  // complete, with any quotes the engine needs.
  return qms::db::Exec(*db_, "delete from client_pool where c_time_enter<" + std::string(before));
}

// Has no where clause: it releases every client, including those being served at that moment, so
// it belongs before service begins.
CDbStatus ClientPoolStore::ClearEveryServedBy() const {
  return qms::db::Exec(*db_, "update client_pool set c_cur_staffer=''");
}

}  // namespace qms::stores
