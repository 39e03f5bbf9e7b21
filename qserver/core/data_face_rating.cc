// CDataFace: a visitor's rating of a finished visit, sent by the ticket page through an outside
// program ("/Cmd Rate"), stored once.
#include <ctime>

#include "common/base/param_string.h"
#include "common/base/slash_writer.h"
#include "common/base/wl_log.h"
#include "common/stores/rating_store.h"
#include "qserver/core/data_face.h"

namespace {

// "1" to "5" and nothing else; 0 (refused as a bad value) for any other text.
int ScoreOf(const std::string& text) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '9') return 0;
  return text[0] - '0';
}

}  // namespace

std::string CDataFace::RateReplyText(std::string_view token, std::string_view result) {
  return qms::SlashWriter("/Cmd", "RateReply")
      .Field("/Token", token)
      .Field("/Result", result)
      .Take();
}

void CDataFace::RateFromOutside(const std::string& text, const PeerPtr& c) {
  const std::string token = GetParamText(text, "/Token");
  const std::time_t now = std::time(nullptr);
  std::string_view result = "unknown";
  if (std::unique_ptr<CQClient> client = clients_.LoadByTicketToken(token, now)) {
    qms::stores::RatingOutcome outcome{};
    qms::stores::RatedVisit visit;
    if (!Logged("CDataFace::RateFromOutside 评价未能保存",
                qms::stores::RatingStore(&db_).Rate(
                    client->id, ScoreOf(GetParamText(text, "/Score")),
                    GetParamText(text, "/Remark"), now, &outcome, &visit))) {
      // The sender is told "error" by the failed command's reply; nothing is kept.
      FailCommand("评价未能保存");
      return;
    }
    result = qms::stores::RatingResultWord(outcome);
    if (outcome == qms::stores::RatingOutcome::kStored) {
      LogTo(log_,
            "客户 " + client->number + " 评价 " + GetParamText(text, "/Score") + " 分（窗口 " +
                visit.counter_id + "，员工 " + visit.staffer_id + "）",
            4);
    }
  }
  if (c != nullptr) out_.SendText(c, RateReplyText(token, result));
}
