/*
 * Runs one login at a counter over a server link of its own, then relays that link's messages to
 * the owner's events. Open prepares the login texts, wires the link's callbacks and arms a
 * five-second timer. The server's reply, the link's end and the timer compete to call Answer, and
 * answered_ lets the first of them settle the login. Message and end events and the timer run on
 * strand_, so the flags they share need no lock.
 */
#include "webhall/hall/counter_desk.h"

#include <vector>

#include <boost/asio/post.hpp>

#include "common/access/access_settings.h"
#include "common/proto/data_items.h"
#include "common/proto/envelope.h"

namespace webhall {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {
// Leaves answered at false, which tells a server that never replied apart from one that refused.
DeskLogin Unanswered(const char* why) {
  DeskLogin login;
  login.error = why;
  return login;
}
}  // namespace

std::shared_ptr<CounterDesk> CounterDesk::Open(asio::io_context& io, const ServerPorts& ports,
                                               const DeskRequest& request, Events events) {
  auto desk = std::make_shared<CounterDesk>(io, request.counter, std::move(events));
  // The link's callbacks hold the desk weakly: the desk owns the link, so a strong reference here
  // would keep both alive for good.
  std::weak_ptr<CounterDesk> weak = desk;
  // Read anew each time, as the hall link does (the server writes it at its first start).
  const std::string secret = qms::access::ReadAccessSettings().gateway_secret;
  std::vector<std::string> login;
  if (request.resume) {
    login.push_back(
        qms::proto::Envelope("Staffer_resume", request.staff, secret, request.counter, "0"));
  } else {
    login.push_back(qms::proto::Envelope("staffer_login", request.staff, request.password,
                                         request.counter, "0"));
  }
  // Asked right behind the login: refused with it, it holds nothing.
  if (!secret.empty() && request.hold.count() > 0) {
    login.push_back(qms::proto::Envelope("Staffer_hold", std::to_string(request.hold.count()),
                                         secret, request.counter));
  }
  auto on_strand = [weak](auto fn) {
    if (auto self = weak.lock()) {
      asio::post(self->strand_, [self, fn = std::move(fn)] {
        // Checked when the event runs, not when it is posted, so events still queued when the desk
        // closes are dropped. After a failed login the owner therefore gets the error from login
        // and no closed event.
        if (!self->closed_) fn(*self);
      });
    }
  };
  qms::proto::LinkOptions options{.name = "呼叫端端口",
                                  .host = ports.host,
                                  .port = ports.caller,
                                  .retry = 0ms,
                                  .connect_timeout = 3000ms,
                                  .log = nullptr};
  desk->link_ = qms::proto::ServerLink::Create(
      io, options,
      {.connected =
           [weak, login] {
             if (auto self = weak.lock()) {
               // link_ is set before Start, so it is there once the link connects. The login goes
               // out before the hold request that depends on it.
               for (const std::string& text : login) self->link_->Send(text);
             }
           },
       .message =
           [on_strand](std::string text) {
             on_strand([text = std::move(text)](CounterDesk& self) { self.OnMessage(text); });
           },
       .ended =
           [on_strand](qms::proto::LinkEnd why) {
             on_strand([why](CounterDesk& self) {
               if (!self.answered_) {
                 self.Answer(Unanswered(why == qms::proto::LinkEnd::kConnectFailed
                                            ? "无法连接排队服务器"
                                            : "排队服务器没有应答"));
                 return;
               }
               self.closed_ = true;
               self.events_.closed();
             });
           }});
  asio::post(desk->strand_, [desk] {
    // The five seconds cover connecting and the reply together: a connect that takes 2 s leaves 3
    // s for the answer. A connect that fails at its own 3 s limit is reported first, through
    // ended.
    desk->answer_timer_.expires_after(5s);
    desk->answer_timer_.async_wait(
        [weak = std::weak_ptr<CounterDesk>(desk)](const boost::system::error_code& ec) {
          auto self = weak.lock();
          // Cancelling cannot recall a wait that has already expired and is queued with no error,
          // so the flags are checked again.
          if (ec || !self || self->answered_ || self->closed_) return;
          self->Answer(Unanswered("排队服务器没有应答"));
        });
  });
  desk->link_->Start();
  return desk;
}

CounterDesk::CounterDesk(asio::io_context& io, std::string counter, Events events)
    : counter_(std::move(counter)),
      events_(std::move(events)),
      strand_(asio::make_strand(io)),
      answer_timer_(strand_) {}

CounterDesk::~CounterDesk() {
  // A link that is finishing is left alone, because Stop could cut it off before the logoff is
  // written.
  if (link_ && !finishing_) link_->Stop();
}

void CounterDesk::Abandon() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->answered_) {
      self->closed_ = true;
      if (self->link_) self->link_->Stop();
      return;
    }
    self->abandoned_ = true;
    // A deliberate reference to itself keeps the desk alive with no owner; Answer releases it.
    self->keep_ = self;
  });
}

void CounterDesk::Close() {
  if (link_) {
    // Logged off by its own command: a held login would otherwise outlive the close.
    link_->Send(qms::proto::Envelope("Staffer_logoff", "", "", counter_));
    // Set before the owner can drop the desk, so that the destructor sees it.
    finishing_ = true;
    link_->Finish([] {});  // the link keeps itself until the logoff is written
  }
  asio::post(strand_, [self = shared_from_this()] {
    self->closed_ = true;
    self->answer_timer_.cancel();
  });
}

void CounterDesk::OnMessage(const std::string& text) {
  if (answered_) {
    events_.message(text);
    return;
  }
  // Until the login is settled, other messages are dropped and not passed on. A Login that cannot
  // be parsed is skipped too, which leaves the timer to end the wait.
  if (qms::proto::ContentOf(text) != "Login") return;
  auto message = qms::proto::DataMessage::Parse(text);
  if (!message) return;
  DeskLogin login;
  login.answered = true;
  if (message->err() != 0) {
    // The error must not stay empty here, since Answer takes an empty error for success.
    login.error = message->msg().empty() ? "登录失败" : message->msg();
  } else {
    const auto item = qms::proto::ReadLogin(*message);
    if (item.staffer) {
      login.staffer_name = item.staffer->name;
      // Both lists go into one set: queues 1 and 2 of the staff member with 2 and 3 of the counter
      // give 1, 2 and 3.
      login.queues.insert(item.staffer->queues.begin(), item.staffer->queues.end());
    }
    if (item.counter) login.queues.insert(item.counter->queues.begin(), item.counter->queues.end());
  }
  Answer(std::move(login));
}

void CounterDesk::Answer(DeskLogin login) {
  // Set before the login event, so whatever arrives next is passed on as an ordinary message.
  answered_ = true;
  answer_timer_.cancel();
  const bool failed = !login.error.empty();
  events_.login(login);
  // An abandoned desk disconnects even after a successful login, as nobody is left to use it.
  if (failed || abandoned_) {
    closed_ = true;
    if (link_) link_->Stop();
  }
  // Comes last, because this may drop a reference that kept the desk alive; the handler that
  // called Answer still holds one until it returns.
  keep_.reset();
}

}  // namespace webhall
