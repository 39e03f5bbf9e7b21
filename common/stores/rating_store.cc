/*
 * Stores a visitor's rating of a finished visit in client_pool and in the matching node_msg row,
 * as one transaction. Rate checks the input, then the client's state, then finds the last served
 * visit, and writes only when all of that holds. Refusals come back as an outcome with an ok
 * status; database failures come back as a failed status.
 */
#include "common/stores/rating_store.h"

#include <optional>

#include "common/base/text_codec.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/transaction.h"
#include "common/records/qclient.h"

namespace qms::stores {
namespace {

// The limit counts bytes, not characters: 100 three-byte characters make 300 and pass, 101 do not.
// Control characters are refused, tabs and line breaks among them. The loop variable must be
// unsigned, since with a signed char the bytes of multi-byte characters would be negative and fall
// below 0x20.
bool RemarkAcceptable(std::string_view remark) {
  if (remark.size() > RatingStore::kMaxRemarkBytes || !IsValidUtf8(remark)) return false;
  for (unsigned char c : remark) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace

CDbStatus RatingStore::Rate(int client_id, int score, std::string_view remark, std::time_t when,
                            RatingOutcome* outcome, RatedVisit* visit) const {
  if (score < kMinScore || score > kMaxScore || !RemarkAcceptable(remark)) {
    *outcome = RatingOutcome::kBadValue;
    return {};
  }
  // Inside a transaction of the caller (a command of the queue server) the writes belong to it;
  // otherwise they are one of their own.
  std::optional<CTransaction> own;
  if (!db_->InTransaction()) {
    own.emplace(*db_);
    if (!own->ok()) return CDbStatus(db_->last_error());
  }
  std::string queue, rated;
  {
    CADORecordset rs(db_);
    if (!rs.Open("select c_queue_id, c_score_value from client_pool where c_id=?", {client_id})) {
      return CDbStatus(rs.last_error());
    }
    if (rs.IsEOF()) {
      *outcome = RatingOutcome::kUnknownClient;
      return {};
    }
    rs.GetFieldValue("c_queue_id", queue);
    rs.GetFieldValue("c_score_value", rated);
  }
  // An empty string here covers both a null score and an empty one, matching the condition of the
  // update below.
  if (!rated.empty()) {
    *outcome = RatingOutcome::kAlreadyRated;
    return {};
  }
  RatedVisit v;
  CDbTime called;
  {
    CADORecordset rs(db_);
    // The latest call among the visits that were both called and left decides which counter and
    // staff member are rated.
    if (!rs.Open("select top 1 node_queue_id, node_wnd_id, node_operator, node_time_call from "
                 "node_msg where node_client_id=? and node_time_call is not null and "
                 "node_time_leave is not null order by node_time_call desc",
                 {client_id})) {
      return CDbStatus(rs.last_error());
    }
    if (queue != CQClient::kDoneQueue || rs.IsEOF()) {
      *outcome = RatingOutcome::kNotFinished;
      return {};
    }
    rs.GetFieldValue("node_queue_id", v.queue_id);
    rs.GetFieldValue("node_wnd_id", v.counter_id);
    rs.GetFieldValue("node_operator", v.staffer_id);
    rs.GetFieldValue("node_time_call", called);
  }
  const std::string value = std::to_string(score);
  // The where clause repeats the check for an existing rating because another connection may have
  // stored one since the row was read. Of two such writers, the later one changes no row.
  CDbStatus s = db_->Execute(
      "update client_pool set c_score_value=?, c_score_counter=?, c_score_staffer=?, "
      "c_score_remark=?, c_score_time=? where c_id=? and (c_score_value is null or "
      "c_score_value='')",
      {value, v.counter_id, v.staffer_id, std::string(remark), CDbTime(when), client_id});
  if (!s.ok()) return s;
  if (db_->GetAffectedRows() != 1) {  // rated meanwhile by another connection
    *outcome = RatingOutcome::kAlreadyRated;
    return {};
  }
  // The call time read above picks out the one visit, even when the client was served in the same
  // queue more than once.
  s = db_->Execute(
      "update node_msg set node_eva_value=?, node_time_eva=?, node_eva_remark=? where "
      "node_client_id=? and node_queue_id=? and node_time_call=?",
      {value, CDbTime(when), std::string(remark), client_id, v.queue_id, called});
  if (!s.ok()) return s;
  // Inside a caller's transaction `own` is empty and the commit is left to the caller. The outcome
  // and the visit are set after this point, so kStored is not reported for a commit that failed.
  if (own && !own->Commit()) return CDbStatus(db_->last_error());
  *outcome = RatingOutcome::kStored;
  *visit = std::move(v);
  return {};
}

std::string_view RatingResultWord(RatingOutcome outcome) {
  switch (outcome) {
    case RatingOutcome::kStored:
      return "ok";
    case RatingOutcome::kUnknownClient:
      return "unknown";
    case RatingOutcome::kNotFinished:
      return "not_finished";
    case RatingOutcome::kAlreadyRated:
      return "already_rated";
    // Breaks to the final return, which also answers for a value outside the enumeration.
    case RatingOutcome::kBadValue:
      break;
  }
  return "bad_value";
}

}  // namespace qms::stores
