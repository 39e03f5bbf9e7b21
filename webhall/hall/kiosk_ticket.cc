/*
 * Turns one kiosk request into one JSON answer. Take refuses at once what the hall state shows
 * cannot succeed; otherwise Start registers the ticket with the hub and sends Add_client. Two
 * sources then feed the ticket in no fixed order: the request's events set printed_ and
 * reply_over_, and the hub brings added clients to OnHall, which weighs both on each call.
 * Whichever path first reaches Finish gives the answer. Where both locks are needed, the hub's
 * comes before mutex_.
 */
#include "webhall/hall/kiosk_ticket.h"

#include <boost/asio/post.hpp>

#include "common/base/wl_log.h"
#include "common/proto/data_message.h"
#include "common/proto/envelope.h"
#include "webhall/hall/hall_hub.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"

namespace webhall {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {
// How long a ticket may take in all: the server's reply, its client_add and the queue's list.
constexpr auto kTicketDeadline = 5s;
}  // namespace

std::string TicketRefusal(const std::string& msg) {
  return Failure(msg);
}

void KioskTicket::Take(asio::io_context& io, HallHub& hub, const ServerPorts& ports, CWlLog* log,
                       const std::string& queue_id, DoneFn done) {
  auto refuse = [&](const std::string& msg) {
    // Posted, not called, so that done runs on the io_context even when Take itself refuses; done
    // and msg are copied because Take has returned by then.
    asio::post(io, [done, msg] { done(TicketRefusal(msg)); });
  };
  if (!IsSafeId(queue_id) || queue_id == "@Done") return refuse("没有这个队列");
  std::string refusal, name;
  hub.Read([&](const HallState& state, bool up) {
    const auto* q = state.FindQueue(queue_id);
    // A lost server is reported before a missing queue. A max_count of 0 or less sets no limit;
    // with 20, a queue of 20 waiting refuses and one of 19 goes on.
    if (!up) {
      refusal = "排队服务器未连接，暂时不能取号";
    } else if (!q) {
      refusal = "没有这个队列";
    } else if (q->max_count > 0 && q->WaitingCount() >= q->max_count) {
      refusal = q->name + "排队人数已满，请稍后再取号";
    } else {
      name = q->name;
    }
    return 0;
  });
  if (!refusal.empty()) return refuse(refusal);
  auto ticket = std::make_shared<KioskTicket>(io, hub, log, queue_id, name, std::move(done));
  ticket->Start(ports);
}

KioskTicket::KioskTicket(asio::io_context& io, HallHub& hub, CWlLog* log, std::string queue_id,
                         std::string queue_name, DoneFn done)
    : io_(io),
      hub_(hub),
      log_(log),
      queue_id_(std::move(queue_id)),
      queue_name_(std::move(queue_name)),
      done_(std::move(done)) {}

void KioskTicket::Start(const ServerPorts& ports) {
  // Shown every message before asking, so that its client_add cannot pass unseen.
  hub_.Watch(shared_from_this());
  auto self = shared_from_this();
  auto request = ServerRequest::Create(io_, ports, qms::proto::Envelope("Add_client", queue_id_),
                                       {.message =
                                            [self](const std::string& text) {
                                              if (qms::proto::ContentOf(text) == "cmd_failed") {
                                                return self->Refused(text);
                                              }
                                              if (qms::proto::ContentOf(text) != "print_content")
                                                return;
                                              {
                                                // The lock ends with this block: OnHall takes mutex_
                                                // under the hub's lock, so calling the hub with
                                                // mutex_ held could deadlock.
                                                qms::MutexLock lock(self->mutex_);
                                                self->printed_ = text;
                                                self->reply_over_ = true;
                                              }
                                              self->hub_.Recheck(self.get());
                                            },
                                        .ended =
                                            [self](qms::proto::LinkEnd why) {
                                              // After a failed connect the command was never sent,
                                              // so no client can come. After any other end one
                                              // still may, so only the wait for a printed ticket
                                              // is given up.
                                              if (why == qms::proto::LinkEnd::kConnectFailed) {
                                                self->hub_.Unwatch(self.get());
                                                qms::MutexLock lock(self->mutex_);
                                                self->Finish(TicketRefusal("无法连接排队服务器"));
                                                return;
                                              }
                                              {
                                                qms::MutexLock lock(self->mutex_);
                                                self->reply_over_ = true;
                                              }
                                              self->hub_.Recheck(self.get());
                                            },
                                        .deadline =
                                            [self] {
                                              // With at_deadline true OnHall waits no longer: it
                                              // answers with the client it has, or refuses if
                                              // there is none.
                                              self->hub_.Read([&](const HallState& state, bool) {
                                                return self->OnHall(nullptr, state, true);
                                              });
                                              self->hub_.Unwatch(self.get());
                                            }});
  {
    // Finish uses request_, so it is set before any event can arrive. The hub may already call
    // OnHall, which returns early while reply_over_ is false.
    qms::MutexLock lock(mutex_);
    request_ = request;
  }
  request->Start(kTicketDeadline);
}

// The server refused the ticket (no such queue, the database refused it): the kiosk says why at
// once instead of waiting for a ticket that will not come.
void KioskTicket::Refused(const std::string& text) {
  auto refusal = qms::proto::DataMessage::Parse(text);
  hub_.Unwatch(this);
  qms::MutexLock lock(mutex_);
  Finish(TicketRefusal(refusal && !refusal->msg().empty() ? "取号失败：" + refusal->msg()
                                                          : "取号失败，请重试或联系工作人员"));
}

const qms::proto::ClientItem* KioskTicket::Mine() const {
  // The client whose number the printed ticket shows; without a printed ticket, the first.
  for (const auto& c : adds_) {
    // The brackets match the whole number: a ticket showing >A12< fits A12 but not A1. The pointer
    // leads into adds_, so it holds only under mutex_ and until the next push_back.
    if (printed_.empty() || printed_.find(">" + c.number + "<") != std::string::npos) return &c;
  }
  return nullptr;
}

bool KioskTicket::OnHall(const qms::proto::ClientItem* added, const HallState& state,
                         bool at_deadline) {
  qms::MutexLock lock(mutex_);
  if (finished_) return true;
  // Kept before reply_over_ is tested, because the client_add may arrive ahead of the printed
  // ticket.
  if (added && added->queue_id == queue_id_) adds_.push_back(*added);
  if (!reply_over_ && !at_deadline) return false;
  const qms::proto::ClientItem* mine = Mine();
  if (!mine) {
    if (!at_deadline) return false;
    Finish(TicketRefusal("取号失败，请重试或联系工作人员"));
    return true;
  }
  // People ahead: the waiting clients in front of it once the queue's new list has come.
  const auto* q = state.FindQueue(queue_id_);
  int ahead = -1, waiting = 0;
  if (q) {
    // Clients with a staffer are not counted: for waiting, with staffer, waiting, then this
    // client, ahead is 2. It stays -1 while the list lacks the client.
    for (const auto& c : q->clients) {
      if (c.id == mine->id) {
        ahead = waiting;
        break;
      }
      if (c.staffer.empty()) ++waiting;
    }
  }
  if (ahead < 0 && q && !at_deadline) return false;
  // At the deadline the queue's whole waiting count stands in; without the queue, 0.
  if (ahead < 0) ahead = q ? q->WaitingCount() : 0;
  LogTo(log_, "网页取号：" + mine->number + " " + queue_id_, 3);
  Finish(Wire(json::object{{"ok", true},
                           {"number", Text(mine->number)},
                           {"queue", Text(queue_id_)},
                           {"queue_name", Text(queue_name_)},
                           {"time", Text(mine->time_enter)},
                           {"ahead", ahead},
                           {"token", Text(mine->token)},
                           {"printed", !printed_.empty()}}));
  return true;
}

void KioskTicket::Finish(std::string json) {
  // Several paths may get here; later calls must stop, since request_ is null after the first.
  if (finished_) return;
  finished_ = true;
  request_->Stop();
  // The request's events hold the ticket and the ticket holds the request, so this helps undo the
  // cycle. Posting done keeps it outside mutex_ and the hub's lock.
  request_.reset();
  asio::post(io_, [done = std::move(done_), json = std::move(json)] { done(json); });
}

}  // namespace webhall
