#include "webhall/hall/ticket_rating.h"

#include <boost/asio/post.hpp>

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
  auto rating = std::make_shared<TicketRating>(io, token, std::move(done));
  const std::string command = qms::SlashWriter("/Cmd", "Rate")
                                  .Field("/Token", token)
                                  .Field("/Score", score)
                                  .Field("/Remark", remark)
                                  .Take();
  asio::post(rating->strand_, [rating, ports, command] { rating->Start(ports, command); });
}

TicketRating::TicketRating(asio::io_context& io, std::string token, DoneFn done)
    : io_(io),
      strand_(asio::make_strand(io)),
      deadline_(strand_),
      token_(std::move(token)),
      done_(std::move(done)) {}

void TicketRating::Start(const ServerPorts& ports, const std::string& command) {
  // The link's events come from its own strand; each is handled on this rating's.
  std::weak_ptr<TicketRating> weak = shared_from_this();
  auto later = [weak](std::function<void(TicketRating&)> fn) {
    if (auto self = weak.lock()) asio::post(self->strand_, [self, fn] { fn(*self); });
  };
  qms::proto::LinkOptions options{.name = "外部程序端口",
                                  .host = ports.host,
                                  .port = ports.outside,
                                  .retry = 0ms,
                                  .connect_timeout = 3000ms,
                                  .log = nullptr};
  link_ =
      qms::proto::ServerLink::Create(io_, options,
                                     {.connected =
                                          [later, command] {
                                            later([command](TicketRating& self) {
                                              if (self.link_) self.link_->Send(command);
                                            });
                                          },
                                      .message =
                                          [later](std::string text) {
                                            later([text](TicketRating& self) {
                                              if (GetParamText(text, "/Cmd") == "RateReply" &&
                                                  GetParamText(text, "/Token") == self.token_) {
                                                self.Finish(GetParamText(text, "/Result"));
                                              }
                                            });
                                          },
                                      .ended =
                                          [later](qms::proto::LinkEnd) {
                                            later([](TicketRating& self) { self.Finish("error"); });
                                          }});
  deadline_.expires_after(kRatingDeadline);
  deadline_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->Finish("error");
  });
  link_->Start();
}

void TicketRating::Finish(const std::string& result) {
  if (!done_) return;
  DoneFn done = std::move(done_);
  done_ = nullptr;
  deadline_.cancel();
  if (link_) link_->Stop();
  link_.reset();
  done(result);
}

std::string RatingResultText(const std::string& result) {
  if (result == "ok") return "感谢您的评价！";
  if (result == "already_rated") return "本次办理已经评价过了，谢谢";
  if (result == "not_finished") return "办理结束后才能评价";
  if (result == "unknown") return "这个排队号不存在或已过期";
  if (result == "bad_value") return "请选择 1 到 5 颗星";
  return "评价未能提交，请稍后再试";
}

}  // namespace webhall
