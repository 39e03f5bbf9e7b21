// RatingStore: a visitor's rating of a finished visit, 1 to 5 with an optional short remark,
// stored once. The rating goes into the client's score columns (c_score_value, c_score_counter,
// c_score_staffer, c_score_remark, c_score_time: the client's "score" element) and into the visit
// record of the last service (node_eva_value, node_time_eva, node_eva_remark), so that the day's
// ratings per counter and per staff member can be counted from node_msg after client_pool is
// cleared. Both writes are one transaction.
//
// The rated visit is the client's last visit record that was called and left; the counter and the
// staff member rated are that record's. A client not yet finished (still in a queue, or finished
// without ever being called) and a client rated already are refused.
//
// The queue server, the only writer of the queue database, stores ratings for the outside-program
// port's command (proposed, sent by webhall for the ticket page):
//   request  "/Cmd Rate/Token <ticket token>/Score <1-5>/Remark <text>`c`" (Remark may be empty)
//   reply    "/Cmd RateReply/Token <ticket token>/Result <result>`c`", the result one of
//            "ok", "unknown" (no ticket of today has that token), "not_finished",
//            "already_rated", "bad_value" (score out of range, remark too long or not text),
//            "error" (the database failed; nothing was stored).
//
// A thin handle on a CADODatabase, like the other stores: one thread at a time. Outside a
// transaction it opens one, so its caller must be the connection's only user meanwhile; inside
// one (a command of the queue server) its writes are the caller's, undone with it.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "common/db/db_status.h"

class CADODatabase;

namespace qms::stores {

enum class RatingOutcome { kStored, kUnknownClient, kNotFinished, kAlreadyRated, kBadValue };

// The visit a stored rating is about.
struct RatedVisit {
  std::string queue_id;
  std::string counter_id;
  std::string staffer_id;
};

class RatingStore {
 public:
  static constexpr int kMinScore = 1;
  static constexpr int kMaxScore = 5;
  // Of UTF-8 text: about a hundred Chinese characters.
  static constexpr std::size_t kMaxRemarkBytes = 300;

  explicit RatingStore(CADODatabase* db) : db_(db) {}

  // Stores the rating of the client's finished visit at `when`. *outcome says whether it was
  // stored or why not (meaningful when the status is ok); *visit, when stored, what was rated.
  // A failed status means nothing was stored.
  CDbStatus Rate(int client_id, int score, std::string_view remark, std::time_t when,
                 RatingOutcome* outcome, RatedVisit* visit) const;

 private:
  CADODatabase* db_;
};

// The result word of the reply above.
std::string_view RatingResultWord(RatingOutcome outcome);

}  // namespace qms::stores
