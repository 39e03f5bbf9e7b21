/*
 * Runs one page's WebSocket from the upgrade to its end. AcceptPage settles the page's role, and
 * Run completes the handshake, joins the hub and starts the read loop. Outgoing payloads pass
 * through one queue with a single write at a time. Only counter pages send commands: OnPage
 * dispatches them, and after a login they go to the queue server through a CounterDesk, whose
 * events are posted back to the page's executor. Close and Gone are the two ways out, and both
 * release the desk and leave the hub.
 */
#include "webhall/pages/ws_session.h"

#include <boost/asio/post.hpp>

#include "common/proto/data_items.h"
#include "common/proto/envelope.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"

namespace webhall {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using qms::proto::Envelope;
using namespace std::chrono_literals;

namespace {

// Splits at commas and silently leaves out ids that fail the check. For "a,b" the position goes 0,
// 2, 4 and stops beyond the length of 3.
std::set<std::string> SplitIds(const std::string& text) {
  std::set<std::string> ids;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    std::string id = text.substr(at, end - at);
    if (IsSafeId(id)) ids.insert(std::move(id));
    at = end + 1;
  }
  return ids;
}

}  // namespace

// Board, kiosk and counter pages are let in by role alone; a ticket page needs a token known
// today, a dashboard page a live login. False means that the connection has not been taken, so the
// caller can still answer it.
bool AcceptPage(HallServices& hall, UpgradeCall& call) {
  const auto form = ParseForm(call.query);
  const std::string role = FormValue(form, "role");
  std::string token;
  PageFilter filter;
  WsSession::Role r;
  if (role == "board") {
    r = WsSession::Role::kBoard;
    filter.queues = SplitIds(FormValue(form, "queues"));
    filter.counters = SplitIds(FormValue(form, "counters"));
  } else if (role == "kiosk") {
    r = WsSession::Role::kKiosk;
  } else if (role == "counter") {
    r = WsSession::Role::kCounter;
  } else if (role == "ticket" &&
             hall.ticket_tokens.Find(FormValue(form, "token"), LocalTimeText("%Y-%m-%d"))) {
    r = WsSession::Role::kTicket;
    token = FormValue(form, "token");
  } else if (role == "dashboard" &&
             hall.dashboard_logins.Use(Cookie(call.req, "webhall_session"))) {
    r = WsSession::Role::kDashboard;
    token = Cookie(call.req, "webhall_session");
  } else {
    return false;
  }
  // Taken only once the role is settled, since every refusal above leaves the connection with the
  // call.
  Upgraded connection = call.take();
  auto session =
      std::make_shared<WsSession>(hall, std::move(connection.socket), std::move(connection.slot), r,
                                  std::move(filter), std::move(token));
  // Has to follow make_shared: Run calls shared_from_this, which needs an owner. From here the
  // pending operations keep the session alive.
  session->Run(call.req);
  return true;
}

// The timer takes its executor from ws_, so ws_ must be initialized before it. Timer and socket
// handlers then share one executor.
WsSession::WsSession(HallServices& hall, asio::ip::tcp::socket socket,
                     std::unique_ptr<ConnectionSlot> slot, Role role, PageFilter filter,
                     std::string token)
    : hall_(hall),
      slot_(std::move(slot)),
      ws_(std::move(socket)),
      role_(role),
      filter_(std::move(filter)),
      token_(std::move(token)),
      idle_(ws_.get_executor()) {}

// Covers a session that ends without Close or Gone, such as one whose handshake failed.
WsSession::~WsSession() {
  EndDesk();
}

void WsSession::Run(Request req) {
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  // A longer message makes the read fail, which ends the session.
  ws_.read_message_max(16 * 1024);  // pages send short commands only
  ws_.text(true);
  ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    Audience audience{self->filter_, false, self->role_ != Role::kCounter};
    if (self->role_ == Role::kTicket) {
      // Looked up again because the token may have lapsed since AcceptPage, for instance at
      // midnight, and because the client's number is needed here.
      const auto client = self->hall_.ticket_tokens.Find(self->token_, LocalTimeText("%Y-%m-%d"));
      if (!client) return self->Close();
      audience.ticket = *client;
      audience.near_places = self->hall_.options.ticket_near_places;
    }
    if (self->role_ == Role::kCounter) {
      // Sent before Join, so the page gets its greeting ahead of the hub's payloads.
      self->Send(Wire(json::object{{"t", "hello"}, {"server", self->hall_.hub.server_up()}}));
      self->ArmIdle();
    } else if (self->role_ == Role::kDashboard) {
      self->WatchLogin();
    }
    self->hall_.hub.Join(self, std::move(audience));
    self->Read();
  });
}

// Posts to the page's executor, so that the hub never touches the queue directly. Several pages
// can share one payload, which is why it is const and is not copied.
void WsSession::Deliver(std::shared_ptr<const std::string> payload) {
  asio::post(ws_.get_executor(),
             [self = shared_from_this(), payload = std::move(payload)]() mutable {
               self->Queue(std::move(payload));
             });
}

void WsSession::Shut() {
  asio::post(ws_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void WsSession::Queue(std::shared_ptr<const std::string> payload) {
  if (closed_) return;
  out_.push_back(std::move(payload));
  // Bounds the memory a slow page can hold.
  if (out_.size() > kMaxQueued) return Close();  // a page that stopped reading
  // A WebSocket stream allows one write at a time. With a length of 1 nothing was being written;
  // with 2 or more a write is under way, and its handler will go on to the new payload.
  if (out_.size() == 1) Write();
}

void WsSession::Write() {
  ws_.async_write(asio::buffer(*out_.front()),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    if (ec) return self->Gone();
                    // Removed only now, because the write was using the string's bytes until it
                    // completed.
                    self->out_.pop_front();
                    if (!self->out_.empty()) self->Write();
                  });
}

// The orderly end, with a close frame. Setting closed_ first makes repeated calls harmless and has
// Queue drop whatever comes later.
void WsSession::Close() {
  if (closed_) return;
  closed_ = true;
  idle_.cancel();
  EndDesk();
  hall_.hub.Leave(this);
  ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
}

// Every role keeps reading, because Beast handles pings and close frames during a read; text from
// pages other than counters is thrown away.
void WsSession::Read() {
  ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->Gone();
    std::string text = beast::buffers_to_string(self->in_.data());
    // Emptied before the next read, which would otherwise append to this message.
    self->in_.consume(self->in_.size());
    // Between 4097 bytes and the 16384 that Run allows, a message is ignored and the connection
    // stays open.
    if (self->role_ == Role::kCounter && !self->closed_ && text.size() <= 4096) self->OnPage(text);
    self->Read();
  });
}

// The end after a failed read or write, when no close frame can be sent. It can also follow Close,
// once the pending read fails, so EndDesk and the hub's Leave have to bear a second call.
void WsSession::Gone() {
  if (gone_) return;
  gone_ = true;
  closed_ = true;
  idle_.cancel();
  EndDesk();
  hall_.hub.Leave(this);
}

void WsSession::ArmIdle() {
  // Setting a new expiry cancels the wait in progress; its handler then sees an error and does
  // nothing. The weak pointer keeps the timer from holding a finished page alive.
  idle_.expires_after(hall_.options.counter_idle);
  idle_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    self->Send(Wire(json::object{{"t", "expired"}}));
    self->Close();
  });
}

// A dashboard page closes when its login has expired or was logged out.
void WsSession::WatchLogin() {
  // Shares the timer with ArmIdle, which only counter pages use. A logout is noticed after 30
  // seconds at most.
  idle_.expires_after(30s);
  idle_.async_wait([weak = weak_from_this()](beast::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    if (!self->hall_.dashboard_logins.Alive(self->token_)) {
      self->Send(Wire(json::object{{"t", "expired"}}));
      return self->Close();
    }
    self->WatchLogin();
  });
}

void WsSession::Reply(const std::string& op, bool ok, const std::string& msg) {
  Send(Wire(json::object{{"t", "reply"}, {"op", Text(op)}, {"ok", ok}, {"msg", Text(msg)}}));
}

// Runs one command of a counter page. A message that cannot be read becomes an empty form, whose
// empty op is answered as unknown.
void WsSession::OnPage(const std::string& text) {
  static const std::map<std::string, Op, std::less<>> kOps = {
      {"ping", &WsSession::OpPing},         {"login", &WsSession::OpLogin},
      {"call", &WsSession::OpCall},         {"recall", &WsSession::OpRecall},
      {"done", &WsSession::OpDone},         {"pause", &WsSession::OpPause},
      {"transfer", &WsSession::OpTransfer}, {"logout", &WsSession::OpLogout}};
  const Form form = ReadPageMessage(text).value_or(Form());
  const std::string op = FormValue(form, "op");
  // Comes before any check, so that every message restarts the idle time, even a refused one.
  ArmIdle();
  auto it = kOps.find(op);
  if (it == kOps.end()) return Reply(op, false, counter_.empty() ? "请先登录" : "未知操作");
  // Guarantees the other handlers a counter and a desk; SendToDesk uses desk_ without checking it.
  if (op != "ping" && op != "login" && (counter_.empty() || !desk_)) {
    return Reply(op, false, "请先登录");
  }
  (this->*(it->second))(op, form);
}

// Nothing left to do: OnPage has already restarted the idle timer, which is the purpose of a ping.
void WsSession::OpPing(const std::string&, const Form&) {}

void WsSession::OpLogin(const std::string& op, const Form& form) {
  const std::string staff = FormValue(form, "staff");
  const std::string password = FormValue(form, "password");
  const std::string counter = FormValue(form, "counter");
  if (!counter_.empty() || logging_in_) return Reply(op, false, "已经登录");
  // Tested before Begin, so that a malformed form does not count as an attempt.
  if (!IsSafeId(staff) || !IsSafeId(counter) || !IsSafeText(password, 64)) {
    return Reply(op, false, "工号、密码或窗口号不正确");
  }
  int wait = 0;
  if (!hall_.staff_failures.Begin(slot_->address(), wait)) {
    return Send(Wire(json::object{{"t", "reply"},
                                  {"op", Text(op)},
                                  {"ok", false},
                                  {"msg", Text(WaitText(wait))},
                                  {"wait", wait}}));
  }
  // Holds until OnLogin: a second login is refused meanwhile, and EndDesk knows that an answer is
  // still due.
  logging_in_ = true;
  // The desk's events come back to the network thread, to a page that may have gone.
  auto back = [weak = weak_from_this(), executor = ws_.get_executor()](auto fn) {
    asio::post(executor, [weak, fn = std::move(fn)] {
      if (auto self = weak.lock()) fn(*self);
    });
  };
  desk_ = CounterDesk::Open(
      hall_.io, hall_.options.server, staff, password, counter,
      {.login =
           [back, &hall = hall_, peer = slot_->address(), staff, counter](const DeskLogin& login) {
             // Counted here, so that a page closed before the answer still counts its attempt.
             const auto outcome = login.error.empty() ? FailureBackoff::Outcome::kSucceeded
                                  : login.answered    ? FailureBackoff::Outcome::kFailed
                                                      : FailureBackoff::Outcome::kNoAnswer;
             // A server that gave no answer is reported as kNoAnswer, apart from a refused
             // password, so the two can be weighed differently.
             if (const int wait = hall.staff_failures.End(peer, outcome); wait > 0) {
               hall.Log("网页柜台登录失败：" + peer + " 工号 " + staff + "，" +
                            std::to_string(wait) + " 秒内不再受理该地址的登录",
                        2);
             }
             back(
                 [login, staff, counter](WsSession& self) { self.OnLogin(login, staff, counter); });
           },
       .message =
           [back](const std::string& xml) { back([xml](WsSession& self) { self.OnDesk(xml); }); },
       .closed = [back] { back([](WsSession& self) { self.OnDeskClosed(); }); }});
}

void WsSession::OnLogin(const DeskLogin& login, const std::string& staff,
                        const std::string& counter) {
  if (!logging_in_ || closed_) return;  // the page has closed; the desk ends by itself
  logging_in_ = false;
  if (!login.error.empty()) {
    // With the desk gone and counter_ still empty, the page can try again on the same connection.
    desk_.reset();
    return Reply("login", false, login.error);
  }
  counter_ = counter;
  // A success has the type "login", whereas a failure above comes as a "reply" to the op "login".
  Send(Wire(json::object{{"t", "login"},
                         {"ok", true},
                         {"counter", Text(counter)},
                         {"staffer", Text(staff)},
                         {"name", Text(login.staffer_name)}}));
  PageFilter filter;
  filter.counters = {counter};
  filter.queues = login.queues;
  // Replaces what the page joined with: from now on it follows its own counter and the queues its
  // login named.
  hall_.hub.Retune(this, Audience{std::move(filter), true, true});
  hall_.Log("网页柜台登录：" + staff + " " + counter, 3);
}

// An ok means that the command was handed to the connection, not that the server carried it out; a
// refusal by the server arrives later through OnDesk.
void WsSession::SendToDesk(const std::string& op, const std::string& envelope) {
  if (!desk_->Send(envelope)) return Reply(op, false, "与排队服务器的连接已断开");
  Reply(op, true, "");
}

void WsSession::OpCall(const std::string& op, const Form&) {
  SendToDesk(op, Envelope("Call", "", "", counter_));
}

void WsSession::OpRecall(const std::string& op, const Form&) {
  SendToDesk(op, Envelope("ReCall", "", "", counter_));
}

// The counter is the third argument here but the fourth in Call and ReCall.
void WsSession::OpDone(const std::string& op, const Form&) {
  SendToDesk(op, Envelope("Done", "", counter_));
}

void WsSession::OpPause(const std::string& op, const Form& form) {
  std::string note = FormValue(form, "text");
  if (note.empty()) note = "暂停服务，请稍候";
  // The limit is in bytes: 60 hold 20 Chinese characters of three bytes each.
  if (!IsSafeText(note, 60) || note.find('<') != std::string::npos) {
    return Reply(op, false, "暂停说明不能超过20个汉字");
  }
  SendToDesk(op, Envelope("Staffer_pause", "", counter_, note));
}

void WsSession::OpTransfer(const std::string& op, const Form& form) {
  const std::string queue = FormValue(form, "queue");
  // Both answers come from one read, so they describe the same moment. The client is taken from
  // the hall's state, not from the page; a counter the state lacks gives 0 and is refused below.
  // "@Done" is accepted although it need not be a queue.
  const auto [client_id, known_queue] = hall_.hub.Read([&](const HallState& state, bool) {
    const auto* c = state.FindCounter(counter_);
    return std::pair<int64_t, bool>(
        c ? c->client_id : 0, IsSafeId(queue) && (queue == "@Done" || state.FindQueue(queue)));
  });
  if (!known_queue) return Reply(op, false, "找不到对应队列");
  if (client_id <= 0) return Reply(op, false, "当前没有正在办理的客户");
  SendToDesk(op, Envelope("Transfer", std::to_string(client_id), queue, "-1"));
}

void WsSession::OpLogout(const std::string& op, const Form&) {
  // Must come before Close, after which Queue drops everything.
  Reply(op, true, "");
  Close();
}

// A message the counter's terminal received.
void WsSession::OnDesk(const std::string& xml) {
  auto message = qms::proto::DataMessage::Parse(xml);
  if (!message) return;
  const std::string content = message->content();
  const long code = static_cast<long>(message->err());
  const std::string msg = message->msg();
  auto error = [&](const std::string& text) {
    Send(Wire(json::object{{"t", "error"}, {"err", code}, {"msg", Text(text)}}));
  };
  if (content == "CurClient") {
    // Only a failure is reported; a client that could be read sends nothing from here.
    if (code != 0 || !qms::proto::ReadClientOf(*message)) error(msg);
  } else if (content == "message") {
    Send(Wire(json::object{{"t", "notice"}, {"text", Text(qms::proto::ReadNotice(*message).str)}}));
  } else if ((content == "tip" || (code != 0 && content != "Login")) && !msg.empty()) {
    error(msg);
  }
}

void WsSession::OnDeskClosed() {
  // Before a completed login there is nothing to end: OnLogin gives the error, and the page stays
  // open to try again.
  if (counter_.empty()) return;
  Send(Wire(json::object{{"t", "notice"}, {"text", "与排队服务器的连接已断开，请重新登录"}}));
  Close();
}

void WsSession::EndDesk() {
  // The terminal disconnects and so logs off; one still waiting for its login answer first
  // takes the answer (so that the attempt counts), then disconnects.
  if (desk_) logging_in_ ? desk_->Abandon() : desk_->Close();
  // Makes a second call do nothing, as Close, Gone and the destructor all come through here.
  desk_.reset();
}

}  // namespace webhall
