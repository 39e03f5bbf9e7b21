/*
 * Each message from the page becomes one handler call, and each event of the session becomes a
 * message to the page. Input runs from OnMessage through OnPage, which reads the op and id,
 * restarts the idle timer, checks the login and picks the handler; commands for the server leave
 * through SendToDesk. Outcomes return either as a direct Reply or later through the OnSession
 * methods. The handlers share session_ and id_, so session_ has to be set before Show or
 * SendToDesk runs. Leaving the page only detaches the session, while logout and the idle timer end
 * it.
 */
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

namespace {
constexpr char kLoginGone[] = "登录已失效，请重新登录";
}  // namespace

CounterPage::CounterPage(PageChannels& hall, const std::shared_ptr<WsChannel>& channel)
    : ChannelPage(hall.hub, channel), hall_(hall), idle_(executor_) {}

// Covers a page destroyed without OnClosed, which would have emptied session_. By now the
// session's weak pointer to this page has expired, and Detach takes an expired pointer as
// belonging to the caller.
CounterPage::~CounterPage() {
  if (session_) session_->Detach(this);
}

// Joining the hub needs shared_from_this, which does not work in the constructor, so it waits
// until here.
void CounterPage::OnOpen() {
  Send(Wire(json::object{{"t", "hello"}, {"server", hub_.server_up()}}));
  ArmIdle();
  // Before its login the page hears only whether the server is there.
  hub_.Join(shared_from_this(), Audience{{}, false, false});
}

// A longer text is dropped without a reply, and it does not restart the idle time either.
void CounterPage::OnMessage(const std::string& text) {
  if (text.size() <= 4096) OnPage(text);
}

void CounterPage::OnClosed() {
  // Set before anything else, so that a session event arriving after the close sends nothing to
  // the channel.
  closed_ = true;
  idle_.cancel();
  // The login waits for the browser to come back (CounterSession).
  if (session_) session_->Detach(this);
  session_.reset();
  ChannelPage::OnClosed();
}

// Setting a new expiry cancels the wait already pending, whose handler then gets an error code and
// returns. The weak pointer keeps the timer from holding a closed page alive.
void CounterPage::ArmIdle() {
  idle_.expires_after(hall_.counter_idle);
  idle_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    // Moving the session out keeps it alive while End runs, since End drops it from the registry
    // and calls OnSessionEnded, which resets session_.
    if (auto session = std::move(self->session_)) session->End("");
    self->Send(Wire(json::object{{"t", "expired"}}));
    self->Close();
  });
}

// With a login and an id, the reply goes through the session, which keeps it for a repeat of the
// same id and passes it back to OnSessionReply. Without either there is nothing to keep it under,
// so it is sent directly.
void CounterPage::Reply(const std::string& op, bool ok, const std::string& msg) {
  const std::string reply = CounterReply(op, id_, ok, msg);
  if (session_ && session_->logged_in() && !id_.empty()) return session_->Answer(id_, reply);
  Send(reply);
}

void CounterPage::OnPage(const std::string& text) {
  static const std::map<std::string, Op, std::less<>> kOps = {
      {"ping", &CounterPage::OpPing},     {"login", &CounterPage::OpLogin},
      {"resume", &CounterPage::OpResume}, {"call", &CounterPage::OpCall},
      {"recall", &CounterPage::OpRecall}, {"done", &CounterPage::OpDone},
      {"pause", &CounterPage::OpPause},   {"transfer", &CounterPage::OpTransfer},
      {"logout", &CounterPage::OpLogout}};
  // Text that cannot be read becomes an empty form, whose empty op is not in the table and is
  // refused like an unknown one.
  const Form form = ReadPageMessage(text).value_or(Form());
  const std::string op = FormValue(form, "op");
  id_ = FormValue(form, "id");
  // A command whose id is cleared still runs, but as one without an id: its reply is not kept and
  // a repeat would run again.
  if (!IsSafeId(id_)) id_.clear();
  // Every message that gets this far restarts the idle time, even a ping or one refused below.
  ArmIdle();
  const bool logged_in = session_ && session_->logged_in();
  auto it = kOps.find(op);
  if (it == kOps.end()) return Reply(op, false, logged_in ? "未知操作" : "请先登录");
  if (op != "ping" && op != "login" && op != "resume" && !logged_in) {
    return Reply(op, false, "请先登录");
  }
  // A command seen before (sent again after a break) is answered as before, not run twice.
  if (logged_in && op != "ping" && !session_->Begin(id_)) return;
  (this->*(it->second))(op, form);
}

// Needs no work and sends no reply, since OnPage has already restarted the idle timer.
void CounterPage::OpPing(const std::string&, const Form&) {}

// Looks through the hall state for the staff member at another counter; an empty result means none
// was found. The same counter is passed over, so someone shown at counter 3 may log in at 3 again
// but not at 4.
std::string CounterPage::ElsewhereReason(const std::string& staff, const std::string& counter) {
  return hub_.Read([&](const HallState& state, bool) {
    for (const std::string& id : state.counter_order()) {
      const HallState::Counter* c = state.FindCounter(id);
      if (id != counter && c != nullptr && c->staffer == staff) {
        return "工号 " + staff + " 已在窗口 " + id + " 登录，请先在该窗口退出";
      }
    }
    // Spelled as std::string so that both returns of the lambda have the same type.
    return std::string();
  });
}

void CounterPage::OpLogin(const std::string& op, const Form& form) {
  const std::string staff = FormValue(form, "staff");
  const std::string password = FormValue(form, "password");
  const std::string counter = FormValue(form, "counter");
  if (session_) return Reply(op, false, "已经登录");
  if (!IsSafeId(staff) || !IsSafeId(counter) || !IsSafeText(password, 64)) {
    return Reply(op, false, "工号、密码或窗口号不正确");
  }
  // One staff member serves at one counter: a second login elsewhere is refused, so that
  // nothing done at one counter ends a visit at the other.
  std::string elsewhere = ElsewhereReason(staff, counter);
  std::shared_ptr<CounterSession> session;
  // Create also checks the gateway's own sessions, including those still logging in, which the
  // hall state may not show yet. It writes its refusal into the same string.
  if (elsewhere.empty()) session = hall_.sessions.Create(staff, counter, &elsewhere);
  if (!session) return Reply(op, false, elsewhere);
  int wait = 0;
  // Comes after the other checks, so that a malformed form or a login elsewhere does not open an
  // attempt. Once Begin accepts, the callback given to Open must close the attempt with End.
  if (!hall_.staff_failures.Begin(peer_, wait)) {
    return Send(Wire(json::object{{"t", "reply"},
                                  {"op", Text(op)},
                                  {"ok", false},
                                  {"msg", Text(WaitText(wait))},
                                  {"wait", wait}}));
  }
  session_ = session;
  // The callback captures the hall, the address and the staff id but not the page, because it may
  // run after the page is gone.
  session_->Open(hall_.io, hall_.server, password, /*resume=*/false, weak_from_this(),
                 [&hall = hall_, peer = peer_, staff](const DeskLogin& login) {
                   // Counted here, so that a page closed before the answer still counts its
                   // attempt.
                   const auto outcome = login.error.empty() ? FailureBackoff::Outcome::kSucceeded
                                        : login.answered    ? FailureBackoff::Outcome::kFailed
                                                            : FailureBackoff::Outcome::kNoAnswer;
                   if (const int wait = hall.staff_failures.End(peer, outcome); wait > 0) {
                     LogTo(hall.log,
                           "网页柜台登录失败：" + peer + " 工号 " + staff + "，" +
                               std::to_string(wait) + " 秒内不再受理该地址的登录",
                           2);
                   }
                 });
}

// A live session is taken up at once. A token unknown here but well formed is tried against the
// stored logins, and one that a page still shows is refused with "busy".
void CounterPage::OpResume(const std::string& op, const Form& form) {
  if (session_) return Reply(op, false, "已经登录");
  const std::string token = FormValue(form, "session");
  auto session = hall_.sessions.Find(token);
  if (!session && IsSafeId(token)) return Revive(op, token);
  if (!session) return Reply(op, false, kLoginGone);
  if (session->has_page()) {
    // Still shown in another tab: this page may log in at another counter instead.
    return Send(Wire(json::object{
        {"t", "reply"},
        {"op", Text(op)},
        {"id", Text(id_)},
        {"ok", false},
        {"busy", true},
        {"msg", Text("窗口 " + session->counter() + " 已在本浏览器的另一个页面中打开")}}));
  }
  // The login is already complete, so its stored answer is shown without asking the server again.
  session_ = session;
  session_->Attach(weak_from_this());
  Show(session_->login(), true);
}

void CounterPage::Revive(const std::string& op, const std::string& token) {
  std::string why;
  auto session = hall_.sessions.Revive(token, &why);
  // An empty reason means no login was stored under the token; otherwise it names the counter
  // where the staff member has a session.
  if (!session) return Reply(op, false, why.empty() ? kLoginGone : why);
  LogTo(hall_.log, "网页柜台在网关重启后恢复登录：" + session->staff() + " " + session->counter(),
        3);
  // Set before Open, so that OnSessionLogin can tell a revival from a login typed by hand and
  // answer with the matching op. No password is sent and no attempt is counted.
  reviving_ = true;
  session_ = session;
  session_->Open(hall_.io, hall_.server, {}, /*resume=*/true, weak_from_this(), nullptr);
}

void CounterPage::OnSessionLogin(const DeskLogin& login) {
  if (closed_) return;
  const bool revived = std::exchange(reviving_, false);
  awaiting_served_ = revived && login.error.empty();
  if (!login.error.empty()) {
    // The failed session has already left the registry. Dropping it here lets the page try another
    // login, and makes Reply send directly.
    session_.reset();
    // A login the server no longer holds (it restarted, or the grace ran out): log in again.
    if (revived) return Reply("resume", false, std::string(kLoginGone) + "（" + login.error + "）");
    return Reply("login", false, login.error);
  }
  Show(login, revived);
}

void CounterPage::Show(const DeskLogin& login, bool resumed) {
  Send(Wire(json::object{{"t", "login"},
                         {"ok", true},
                         {"resumed", resumed},
                         {"session", Text(session_->token())},
                         {"counter", Text(session_->counter())},
                         {"staffer", Text(session_->staff())},
                         {"name", Text(login.staffer_name)}}));
  PageFilter filter;
  // From here on the hub's audience for this page is narrowed to its own counter and the queues
  // named in the login answer.
  filter.counters = {session_->counter()};
  filter.queues = login.queues;
  hub_.Retune(this, Audience{std::move(filter), true, true});
}

void CounterPage::OnSessionReply(const std::string& reply) {
  if (!closed_) Send(reply);
}

// Reached from the session's End. The reason is sent before the close, and an empty one, as after
// a logout, is not sent at all.
void CounterPage::OnSessionEnded(const std::string& why) {
  session_.reset();
  if (closed_) return;
  if (!why.empty()) Send(Wire(json::object{{"t", "ended"}, {"text", Text(why)}}));
  Close();
}

void CounterPage::SendToDesk(const std::string& op, const std::string& envelope, bool await) {
  // Noted before sending, so that the answer finds the call waiting. If sending fails the note is
  // withdrawn, or a later CurClient would be taken for this call's answer.
  if (await) session_->AwaitCall(id_);
  if (!session_->Send(envelope)) {
    if (await) session_->AwaitCall("");
    return Reply(op, false, "与排队服务器的连接已断开");
  }
  // Here ok means that the envelope was handed over, not that the server has carried it out.
  if (!await) Reply(op, true, "");
}

void CounterPage::OpCall(const std::string& op, const Form&) {
  // Answered once the server has called (or not): the page's button waits for it.
  SendToDesk(op, Envelope("Call", "", "", session_->counter()), /*await=*/true);
}

void CounterPage::OpRecall(const std::string& op, const Form&) {
  SendToDesk(op, Envelope("ReCall", "", "", session_->counter()));
}

// Done and Staffer_pause carry the counter as the third argument of Envelope, Call and ReCall as
// the fourth.
void CounterPage::OpDone(const std::string& op, const Form&) {
  SendToDesk(op, Envelope("Done", "", session_->counter()));
}

void CounterPage::OpPause(const std::string& op, const Form& form) {
  std::string note = FormValue(form, "text");
  if (note.empty()) note = "暂停服务，请稍候";
  // The limit of 60 fits the 20 Chinese characters in the message at three UTF-8 bytes each; the
  // default note has 8 and takes 24.
  if (!IsSafeText(note, 60) || note.find('<') != std::string::npos) {
    return Reply(op, false, "暂停说明不能超过20个汉字");
  }
  SendToDesk(op, Envelope("Staffer_pause", "", session_->counter(), note));
}

void CounterPage::OpTransfer(const std::string& op, const Form& form) {
  const std::string queue = FormValue(form, "queue");
  // Both facts come from one read of the hall state. "@Done" is accepted without being a queue
  // there, and a counter that is not found gives client 0, refused below. Visitor 57 sent to queue
  // B becomes Transfer with "57", "B", "-1".
  const auto [client_id, known_queue] = hub_.Read([&](const HallState& state, bool) {
    const auto* c = state.FindCounter(session_->counter());
    return std::pair<int64_t, bool>(
        c ? c->client_id : 0, IsSafeId(queue) && (queue == "@Done" || state.FindQueue(queue)));
  });
  if (!known_queue) return Reply(op, false, "找不到对应队列");
  if (client_id <= 0) return Reply(op, false, "当前没有正在办理的客户");
  SendToDesk(op, Envelope("Transfer", std::to_string(client_id), queue, "-1"));
}

void CounterPage::OpLogout(const std::string& op, const Form&) {
  // Replied first, because End leads to OnSessionEnded, which closes the channel.
  Reply(op, true, "");
  if (auto session = std::move(session_)) session->End("");
  Close();
}

// A message the counter's terminal received.
void CounterPage::OnSessionMessage(const std::string& xml) {
  if (closed_) return;
  auto message = qms::proto::DataMessage::Parse(xml);
  if (!message) return;
  const std::string content = message->content();
  const long code = static_cast<long>(message->err());
  const std::string msg = message->msg();
  auto error = [&](const std::string& text) {
    Send(Wire(json::object{{"t", "error"}, {"err", code}, {"msg", Text(text)}}));
  };
  if (content == "CurClient") {
    // A CurClient with code 0 but no visitor in it counts as an error too. The first CurClient
    // after a revival uses up awaiting_served_, whether or not it holds a visitor.
    const bool has_client = code == 0 && qms::proto::ReadClientOf(*message).has_value();
    if (!has_client) error(msg);
    // A restarted gateway learns the visitor being served from the revived login alone.
    if (std::exchange(awaiting_served_, false) && has_client) hub_.Apply(xml);
  } else if (content == "message") {
    Send(Wire(json::object{{"t", "notice"}, {"text", Text(qms::proto::ReadNotice(*message).str)}}));
  } else if ((content == "tip" || (code != 0 && content != "Login")) && !msg.empty()) {
    // A tip is shown whatever its code, other contents only with a nonzero code. Login is left out
    // because its failure reaches the page through OnSessionLogin.
    error(msg);
  }
}

}  // namespace webhall
