#include "webhall/hall/hall_link.h"

#include <boost/asio/post.hpp>

#include "common/access/access_settings.h"
#include "common/proto/data_items.h"
#include "common/proto/envelope.h"

namespace webhall {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using qms::proto::Envelope;
using qms::proto::ServerLink;

std::shared_ptr<HallLink> HallLink::Create(asio::io_context& io, ServerPorts ports, CWlLog* log,
                                           MessageFn on_message, StateFn on_state) {
  return std::shared_ptr<HallLink>(
      new HallLink(io, std::move(ports), log, std::move(on_message), std::move(on_state)));
}

HallLink::HallLink(asio::io_context& io, ServerPorts ports, CWlLog* log, MessageFn on_message,
                   StateFn on_state)
    : io_(io),
      ports_(std::move(ports)),
      log_(log),
      on_message_(std::move(on_message)),
      on_state_(std::move(on_state)),
      strand_(asio::make_strand(io)),
      retry_(strand_),
      poll_(strand_) {}

void HallLink::Start() {
  asio::post(strand_, [self = shared_from_this()] { self->BeginPeriod(); });
}

void HallLink::Stop() {
  // At once no callback begins; the links and the timer end on the strand.
  stopped_ = true;
  asio::post(strand_, [self = shared_from_this()] {
    self->retry_.cancel();
    self->poll_.cancel();
    self->EndPeriod(self->period_);
  });
}

// One connection of a period: no retry of its own (the period is started again).
qms::proto::LinkOptions HallLink::Options(const char* name, uint16_t port) const {
  return {.name = name,
          .host = ports_.host,
          .port = port,
          .retry = 0ms,
          .connect_timeout = 2000ms,
          .log = log_};
}

template <class Fn>
void HallLink::Post(uint64_t period, Fn fn) {
  asio::post(strand_, [weak = weak_from_this(), period, fn = std::move(fn)] {
    auto self = weak.lock();
    if (self && !self->stopped_ && period == self->period_) fn(*self);
  });
}

void HallLink::BeginPeriod() {
  if (stopped_) return;
  const uint64_t period = ++period_;
  // Each link's events come over to this strand, so that the two never run at once.
  auto on_strand = [weak = weak_from_this(), period](auto fn) {
    if (auto self = weak.lock()) self->Post(period, std::move(fn));
  };
  console_ = ServerLink::Create(
      io_, Options("管理端端口", ports_.console),
      {.connected =
           [on_strand] {
             on_strand([](HallLink& self) {
               // The queues first (the reply to the controller login), then the counters, then
               // each queue's list; the player connects last, so that the logins it is sent
               // find their counters. The login carries the gateway's secret, read anew each
               // time (the server writes it at its first start): with it the server treats this
               // console as the hall's own gateway and tells it the tickets' tokens.
               const std::string secret = qms::access::ReadAccessSettings().gateway_secret;
               self.console_->Send(Envelope("Controller_login", "webhall", secret, "", "0"));
               self.console_->Send(Envelope("Get_Counter_list"));
             });
           },
       .message =
           [on_strand, period](std::string text) {
             on_strand([period, text = std::move(text)](HallLink& self) {
               self.OnConsole(period, text);
             });
           },
       .ended =
           [on_strand, period](qms::proto::LinkEnd) {
             on_strand([period](HallLink& self) { self.EndPeriod(period); });
           }});
  console_->Start();
}

void HallLink::OnConsole(uint64_t period, const std::string& text) {
  const std::string_view content = qms::proto::ContentOf(text);
  if (content == "category_msg" || content == "counter_list") {
    std::string& last = content == "category_msg" ? last_queues_ : last_counters_;
    if (text == last) return;  // a poll that found nothing changed
    last = text;
  }
  on_message_(text);
  if (up_ || player_) {
    if (content == "category_msg") AskNewQueueLists(text);
    return;
  }
  if (content == "category_msg") {
    // The queues whose lists are asked for once the counters are known.
    queue_ids_.clear();
    if (auto m = qms::proto::DataMessage::Parse(text)) {
      for (const auto& q : qms::proto::ReadQueues(*m)) {
        if (!q.id.empty() && q.id != "@Done") queue_ids_ += q.id + ";";
      }
    }
    return;
  }
  if (content != "counter_list") return;
  auto on_strand = [weak = weak_from_this(), period](auto fn) {
    if (auto self = weak.lock()) self->Post(period, std::move(fn));
  };
  if (!queue_ids_.empty()) console_->Send(Envelope("Get_client_list", queue_ids_));
  player_ = ServerLink::Create(
      io_, Options("播放端端口", ports_.player),
      {.connected =
           [on_strand, period] {
             on_strand([period](HallLink& self) {
               self.up_ = true;
               self.on_state_(true);
               self.PollConfiguration(period);
             });
           },
       .message =
           [on_strand](std::string text) {
             on_strand([text = std::move(text)](HallLink& self) { self.on_message_(text); });
           },
       .ended =
           [on_strand, period](qms::proto::LinkEnd) {
             on_strand([period](HallLink& self) { self.EndPeriod(period); });
           }});
  player_->Start();
}

void HallLink::AskNewQueueLists(const std::string& text) {
  auto m = qms::proto::DataMessage::Parse(text);
  if (!m) return;
  std::string fresh;
  for (const auto& q : qms::proto::ReadQueues(*m)) {
    if (q.id.empty() || q.id == "@Done") continue;
    if ((";" + queue_ids_).find(";" + q.id + ";") != std::string::npos) continue;
    fresh += q.id + ";";
    queue_ids_ += q.id + ";";
  }
  if (!fresh.empty() && console_) console_->Send(Envelope("Get_client_list", fresh));
}

void HallLink::PollConfiguration(uint64_t period) {
  poll_.expires_after(1s);
  poll_.async_wait([weak = weak_from_this(), period](const boost::system::error_code& ec) {
    auto self = weak.lock();
    if (ec || !self || self->stopped_ || period != self->period_ || !self->console_) return;
    self->console_->Send(Envelope("Get_Category_msg"));
    self->console_->Send(Envelope("Get_Counter_list"));
    self->PollConfiguration(period);
  });
}

void HallLink::EndPeriod(uint64_t period) {
  if (period != period_) return;
  ++period_;  // late events of this period are dropped
  if (console_) console_->Stop();
  if (player_) player_->Stop();
  console_.reset();
  player_.reset();
  poll_.cancel();
  queue_ids_.clear();
  last_queues_.clear();
  last_counters_.clear();
  if (up_) {
    up_ = false;
    if (!stopped_) on_state_(false);
  }
  if (stopped_) return;
  retry_.expires_after(1s);
  retry_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
    if (!ec) self->BeginPeriod();
  });
}

}  // namespace webhall
