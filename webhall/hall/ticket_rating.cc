/*
 * Sends one rating as a slash command and passes on a single result word. A matching reply, the
 * connection's end and the deadline all lead to Finish, and the first one wins. The callbacks run
 * on the request's strand, so done_ needs no lock.
 */
#include "webhall/hall/ticket_rating.h"

#include "common/base/param_string.h"
#include "common/base/slash_writer.h"

namespace webhall {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {
constexpr auto kRatingDeadline = 5s;
}  // namespace

void TicketRating::Send(asio::io_context& io, const ServerPorts& ports, const std::string& token,
                        int score, const std::string& remark, DoneFn done) {
  auto rating = std::make_shared<TicketRating>(token, std::move(done));
  const std::string command = qms::SlashWriter("/Cmd", "Rate")
                                  .Field("/Token", token)
                                  .Field("/Score", score)
                                  .Field("/Remark", remark)
                                  .Take();
  // Stored before Start, because Finish calls request_->Stop. The callbacks hold the rating and
  // the rating holds the request; this cycle keeps both alive until Stop drops the callbacks.
  rating->request_ =
      ServerRequest::Create(io, ports, command,
                            {.message =
                                 [rating](const std::string& text) {
                                   // Replies for another token are passed over, and the wait goes
                                   // on.
                                   if (GetParamText(text, "/Cmd") == "RateReply" &&
                                       GetParamText(text, "/Token") == rating->token_) {
                                     rating->Finish(GetParamText(text, "/Result"));
                                   }
                                 },
                             .ended = [rating](qms::proto::LinkEnd) { rating->Finish("error"); },
                             .deadline = [rating] { rating->Finish("error"); }});
  rating->request_->Start(kRatingDeadline);
}

TicketRating::TicketRating(std::string token, DoneFn done)
    : token_(std::move(token)), done_(std::move(done)) {}

void TicketRating::Finish(const std::string& result) {
  if (!done_) return;
  // done_ is emptied before the call, so a second Finish returns at once, and the request is
  // stopped before the owner hears the result.
  DoneFn done = std::move(done_);
  done_ = nullptr;
  request_->Stop();
  done(result);
}

std::string RatingResultText(const std::string& result) {
  if (result == "ok") return "感谢您的评价！";
  if (result == "already_rated") return "本次办理已经评价过了，谢谢";
  if (result == "not_finished") return "办理结束后才能评价";
  if (result == "unknown") return "这个排队号不存在或已过期";
  if (result == "bad_value") return "请选择 1 到 5 颗星";
  // Takes "error" and any word not listed above, an empty one included.
  return "评价未能提交，请稍后再试";
}

}  // namespace webhall
