#include "webhall/pages/counter_page.h"

#include <boost/asio/post.hpp>

#include "common/base/wl_log.h"
#include "common/proto/data_items.h"
#include "common/proto/envelope.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"

namespace webhall {

namespace asio = boost::asio;
using qms::proto::Envelope;

CounterPage::CounterPage(PageChannels& hall, const std::shared_ptr<WsChannel>& channel)
    : ChannelPage(hall.hub, channel), hall_(hall), idle_(executor_) {}

CounterPage::~CounterPage() {
  EndDesk();
}

void CounterPage::OnOpen() {
  Send(Wire(json::object{{"t", "hello"}, {"server", hub_.server_up()}}));
  ArmIdle();
  // Before its login the page hears only whether the server is there.
  hub_.Join(shared_from_this(), Audience{{}, false, false});
}

void CounterPage::OnMessage(const std::string& text) {
  if (text.size() <= 4096) OnPage(text);
}

void CounterPage::OnClosed() {
  closed_ = true;
  idle_.cancel();
  EndDesk();
  ChannelPage::OnClosed();
}

void CounterPage::ArmIdle() {
  idle_.expires_after(hall_.counter_idle);
  idle_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    self->Send(Wire(json::object{{"t", "expired"}}));
    self->Close();
  });
}

void CounterPage::Reply(const std::string& op, bool ok, const std::string& msg) {
  Send(Wire(json::object{{"t", "reply"}, {"op", Text(op)}, {"ok", ok}, {"msg", Text(msg)}}));
}

void CounterPage::OnPage(const std::string& text) {
  static const std::map<std::string, Op, std::less<>> kOps = {
      {"ping", &CounterPage::OpPing},         {"login", &CounterPage::OpLogin},
      {"call", &CounterPage::OpCall},         {"recall", &CounterPage::OpRecall},
      {"done", &CounterPage::OpDone},         {"pause", &CounterPage::OpPause},
      {"transfer", &CounterPage::OpTransfer}, {"logout", &CounterPage::OpLogout}};
  const Form form = ReadPageMessage(text).value_or(Form());
  const std::string op = FormValue(form, "op");
  ArmIdle();
  auto it = kOps.find(op);
  if (it == kOps.end()) return Reply(op, false, counter_.empty() ? "请先登录" : "未知操作");
  if (op != "ping" && op != "login" && (counter_.empty() || !desk_)) {
    return Reply(op, false, "请先登录");
  }
  (this->*(it->second))(op, form);
}

void CounterPage::OpPing(const std::string&, const Form&) {}

void CounterPage::OpLogin(const std::string& op, const Form& form) {
  const std::string staff = FormValue(form, "staff");
  const std::string password = FormValue(form, "password");
  const std::string counter = FormValue(form, "counter");
  if (!counter_.empty() || logging_in_) return Reply(op, false, "已经登录");
  if (!IsSafeId(staff) || !IsSafeId(counter) || !IsSafeText(password, 64)) {
    return Reply(op, false, "工号、密码或窗口号不正确");
  }
  int wait = 0;
  if (!hall_.staff_failures.Begin(peer_, wait)) {
    return Send(Wire(json::object{{"t", "reply"},
                                  {"op", Text(op)},
                                  {"ok", false},
                                  {"msg", Text(WaitText(wait))},
                                  {"wait", wait}}));
  }
  logging_in_ = true;
  // The desk's events come back to the network thread, to a page that may have gone.
  auto back = [weak = weak_from_this(), executor = executor_](auto fn) {
    asio::post(executor, [weak, fn = std::move(fn)] {
      if (auto self = weak.lock()) fn(*self);
    });
  };
  desk_ = CounterDesk::Open(
      hall_.io, hall_.server, staff, password, counter,
      {.login =
           [back, &hall = hall_, peer = peer_, staff, counter](const DeskLogin& login) {
             // Counted here, so that a page closed before the answer still counts its attempt.
             const auto outcome = login.error.empty() ? FailureBackoff::Outcome::kSucceeded
                                  : login.answered    ? FailureBackoff::Outcome::kFailed
                                                      : FailureBackoff::Outcome::kNoAnswer;
             if (const int wait = hall.staff_failures.End(peer, outcome); wait > 0) {
               LogTo(hall.log,
                     "网页柜台登录失败：" + peer + " 工号 " + staff + "，" + std::to_string(wait) +
                         " 秒内不再受理该地址的登录",
                     2);
             }
             back([login, staff, counter](CounterPage& self) {
               self.OnLogin(login, staff, counter);
             });
           },
       .message =
           [back](const std::string& xml) { back([xml](CounterPage& self) { self.OnDesk(xml); }); },
       .closed = [back] { back([](CounterPage& self) { self.OnDeskClosed(); }); }});
}

void CounterPage::OnLogin(const DeskLogin& login, const std::string& staff,
                          const std::string& counter) {
  if (!logging_in_ || closed_) return;  // the page has closed; the desk ends by itself
  logging_in_ = false;
  if (!login.error.empty()) {
    desk_.reset();
    return Reply("login", false, login.error);
  }
  counter_ = counter;
  Send(Wire(json::object{{"t", "login"},
                         {"ok", true},
                         {"counter", Text(counter)},
                         {"staffer", Text(staff)},
                         {"name", Text(login.staffer_name)}}));
  PageFilter filter;
  filter.counters = {counter};
  filter.queues = login.queues;
  hub_.Retune(this, Audience{std::move(filter), true, true});
  LogTo(hall_.log, "网页柜台登录：" + staff + " " + counter, 3);
}

void CounterPage::SendToDesk(const std::string& op, const std::string& envelope) {
  if (!desk_->Send(envelope)) return Reply(op, false, "与排队服务器的连接已断开");
  Reply(op, true, "");
}

void CounterPage::OpCall(const std::string& op, const Form&) {
  SendToDesk(op, Envelope("Call", "", "", counter_));
}

void CounterPage::OpRecall(const std::string& op, const Form&) {
  SendToDesk(op, Envelope("ReCall", "", "", counter_));
}

void CounterPage::OpDone(const std::string& op, const Form&) {
  SendToDesk(op, Envelope("Done", "", counter_));
}

void CounterPage::OpPause(const std::string& op, const Form& form) {
  std::string note = FormValue(form, "text");
  if (note.empty()) note = "暂停服务，请稍候";
  if (!IsSafeText(note, 60) || note.find('<') != std::string::npos) {
    return Reply(op, false, "暂停说明不能超过20个汉字");
  }
  SendToDesk(op, Envelope("Staffer_pause", "", counter_, note));
}

void CounterPage::OpTransfer(const std::string& op, const Form& form) {
  const std::string queue = FormValue(form, "queue");
  const auto [client_id, known_queue] = hub_.Read([&](const HallState& state, bool) {
    const auto* c = state.FindCounter(counter_);
    return std::pair<int64_t, bool>(
        c ? c->client_id : 0, IsSafeId(queue) && (queue == "@Done" || state.FindQueue(queue)));
  });
  if (!known_queue) return Reply(op, false, "找不到对应队列");
  if (client_id <= 0) return Reply(op, false, "当前没有正在办理的客户");
  SendToDesk(op, Envelope("Transfer", std::to_string(client_id), queue, "-1"));
}

void CounterPage::OpLogout(const std::string& op, const Form&) {
  Reply(op, true, "");
  Close();
}

// A message the counter's terminal received.
void CounterPage::OnDesk(const std::string& xml) {
  auto message = qms::proto::DataMessage::Parse(xml);
  if (!message) return;
  const std::string content = message->content();
  const long code = static_cast<long>(message->err());
  const std::string msg = message->msg();
  auto error = [&](const std::string& text) {
    Send(Wire(json::object{{"t", "error"}, {"err", code}, {"msg", Text(text)}}));
  };
  if (content == "CurClient") {
    if (code != 0 || !qms::proto::ReadClientOf(*message)) error(msg);
  } else if (content == "message") {
    Send(Wire(json::object{{"t", "notice"}, {"text", Text(qms::proto::ReadNotice(*message).str)}}));
  } else if ((content == "tip" || (code != 0 && content != "Login")) && !msg.empty()) {
    error(msg);
  }
}

void CounterPage::OnDeskClosed() {
  if (counter_.empty()) return;
  Send(Wire(json::object{{"t", "notice"}, {"text", "与排队服务器的连接已断开，请重新登录"}}));
  Close();
}

void CounterPage::EndDesk() {
  // The terminal disconnects and so logs off; one still waiting for its login answer first
  // takes the answer (so that the attempt counts), then disconnects.
  if (desk_) logging_in_ ? desk_->Abandon() : desk_->Close();
  desk_.reset();
}

}  // namespace webhall
