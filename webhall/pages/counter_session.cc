/*
 * A session joins one server connection to whichever page currently shows it, and stays while
 * pages come and go. Create or Revive makes it, Open connects it, and OnLogin either enters it
 * under its token or ends it. After that Detach starts the grace timer, Attach stops it, and End
 * closes the connection and tells the page. The page is held weakly; the registry holds a session
 * weakly until its login succeeds and strongly afterwards. Once ended_ is set, later events are
 * ignored.
 */
#include "webhall/pages/counter_session.h"

#include <sodium.h>

#include <boost/asio/post.hpp>

#include "common/base/wl_log.h"
#include "common/proto/data_items.h"
#include "common/proto/data_message.h"
#include "webhall/http/page_json.h"

namespace webhall {

namespace asio = boost::asio;

namespace {

// The last commands a session remembers: more than a page sends while its channel is away.
constexpr std::size_t kAnswersKept = 32;

// 16 random bytes give 32 hex digits; the array has 33 places for the closing zero that
// sodium_bin2hex writes.
std::string NewToken() {
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * sizeof bytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

}  // namespace

// Shared by page and session so that both answer in one form: op "call", id "7", true and no
// message give {"t":"reply","op":"call","id":"7","ok":true,"msg":""}.
std::string CounterReply(const std::string& op, const std::string& id, bool ok,
                         const std::string& msg) {
  json::object reply{{"t", "reply"}, {"op", Text(op)}};
  if (!id.empty()) reply["id"] = Text(id);  // a command sent without one is answered as ever
  reply["ok"] = ok;
  reply["msg"] = Text(msg);
  return Wire(reply);
}

// An empty token asks for a new one. Revive passes the old token, so the one the browser holds
// stays valid.
CounterSession::CounterSession(CounterSessions& sessions, std::string staff, std::string counter,
                               std::string token)
    : sessions_(sessions),
      staff_(std::move(staff)),
      counter_(std::move(counter)),
      token_(token.empty() ? NewToken() : std::move(token)),
      grace_(sessions.io()) {}

// A session dropped without End (the gateway stopping) leaves its login to the server's hold.
CounterSession::~CounterSession() = default;

void CounterSession::Open(asio::io_context& io, const ServerPorts& ports,
                          const std::string& password, bool resume,
                          const std::weak_ptr<CounterSessionPage>& page,
                          std::function<void(const DeskLogin&)> answered) {
  page_ = page;
  // The desk's events come back to the network thread, to a session that may have ended.
  auto back = [weak = weak_from_this(), &io](auto fn) {
    asio::post(io, [weak, fn = std::move(fn)] {
      if (auto self = weak.lock()) fn(*self);
    });
  };
  desk_ = CounterDesk::Open(
      io, ports,
      {.staff = staff_,
       .password = password,
       .counter = counter_,
       .resume = resume,
       .hold = sessions_.grace()},
      {.login =
           [back, answered = std::move(answered)](const DeskLogin& login) {
             // Called directly and not through `back`, so it runs even when the session no longer
             // exists.
             if (answered) answered(login);
             // The login is copied into the posted function, which runs after this callback's
             // reference may have gone.
             back([login](CounterSession& self) { self.OnLogin(login); });
           },
       .message =
           [back](const std::string& xml) {
             back([xml](CounterSession& self) { self.OnMessage(xml); });
           },
       .closed = [back] { back([](CounterSession& self) { self.OnClosed(); }); }});
}

void CounterSession::OnLogin(const DeskLogin& login) {
  if (ended_) return;
  login_ = login;
  auto page = Page();
  if (!login.error.empty()) {
    // Set before the page is told, so that the page letting go of the session cannot start a
    // second ending. The page hears of the failure through OnSessionLogin, not OnSessionEnded.
    ended_ = true;
    desk_.reset();
    sessions_.Remove(this);
    if (page) page->OnSessionLogin(login);
    return;
  }
  logged_in_ = true;
  // Entered before the page is told, because the page then sends the token to the browser and Find
  // must know it. A token can therefore be found only once its login has succeeded.
  sessions_.Add(shared_from_this());
  LogTo(sessions_.log(), "网页柜台登录：" + staff_ + " " + counter_, 3);
  if (page) {
    page->OnSessionLogin(login);
  } else {
    Detach(nullptr);  // the page went before the answer: the grace period starts now
  }
}

void CounterSession::Attach(const std::weak_ptr<CounterSessionPage>& page) {
  grace_.cancel();
  LogTo(sessions_.log(), "网页柜台页面回来，登录继续：" + staff_ + " " + counter_, 3);
  page_ = page;
}

// `page` names who is leaving. If page B has taken over from page A, a late Detach from A changes
// nothing; null skips that check.
void CounterSession::Detach(const CounterSessionPage* page) {
  if (ended_) return;
  // A page that has gone before it could say so leaves an expired pointer: it is the one.
  if (const auto current = Page(); page != nullptr && current && current.get() != page) {
    return;  // it had been taken over already
  }
  // Cleared before End, so that End does not call back into the page that is leaving.
  page_.reset();
  if (!logged_in_) return End("");  // still logging in: nobody is coming back for it
  LogTo(sessions_.log(),
        "网页柜台页面离开，登录保留 " + std::to_string(sessions_.grace().count()) + " 秒：" +
            staff_ + " " + counter_,
        3);
  grace_.expires_after(sessions_.grace());
  grace_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    // The page is checked as well as the error code, because the handler may already have been
    // queued when Attach cancelled the timer.
    if (ec || !self || self->Page()) return;
    LogTo(self->sessions_.log(),
          "网页柜台页面离开超过等待时间，退出登录：" + self->staff_ + " " + self->counter_, 3);
    self->End("");
  });
}

// The caller must hold a shared pointer to the session, since Remove may drop the registry's own.
// Setting ended_ first makes a nested End or Detach, set off by the page closing, return at once.
void CounterSession::End(const std::string& why) {
  if (ended_) return;
  ended_ = true;
  grace_.cancel();
  // The terminal disconnects and so logs off; one still waiting for its login answer first takes
  // the answer, then disconnects.
  if (desk_) logged_in_ ? desk_->Close() : desk_->Abandon();
  desk_.reset();
  auto page = Page();
  page_.reset();
  sessions_.Remove(this);
  if (page) page->OnSessionEnded(why);
}

// True means run the command. A known id with a kept reply gets that reply again; one still
// without a reply gets nothing now, as Answer will send it when it is ready.
bool CounterSession::Begin(const std::string& id) {
  if (id.empty()) return true;
  for (const auto& [seen, reply] : answers_) {
    if (seen != id) continue;
    if (!reply.empty()) {
      if (auto page = Page()) page->OnSessionReply(reply);
    }
    return false;
  }
  answers_.emplace_back(id, std::string());
  // The 33rd id pushes out the oldest, which would run again if repeated after that.
  if (answers_.size() > kAnswersKept) answers_.pop_front();
  return true;
}

// With no page attached the reply is only kept, and reaches the browser when it repeats the id. An
// id already pushed out is still answered, but not kept.
void CounterSession::Answer(const std::string& id, const std::string& reply) {
  for (auto& [seen, kept] : answers_) {
    if (seen == id) kept = reply;
  }
  if (auto page = Page()) page->OnSessionReply(reply);
}

void CounterSession::OnMessage(const std::string& xml) {
  if (ended_) return;
  auto page = Page();
  // The page sees the message itself first, so an error text arrives before the reply that ends
  // the call.
  if (page) page->OnSessionMessage(xml);
  if (pending_call_.empty() || qms::proto::ContentOf(xml) != "CurClient") return;
  // The server's answer to the call the page is waiting for: the call is done (or refused).
  const std::string id = std::move(pending_call_);
  // A moved-from string has no guaranteed content, so it is emptied explicitly; otherwise the next
  // CurClient could be answered again.
  pending_call_.clear();
  auto message = qms::proto::DataMessage::Parse(xml);
  const bool called =
      message && message->err() == 0 && qms::proto::ReadClientOf(*message).has_value();
  // A refused call carries the server's text; a successful one or an unreadable message carries
  // none.
  Answer(id, CounterReply("call", id, called, called || !message ? "" : message->msg()));
}

void CounterSession::OnClosed() {
  if (ended_) return;
  // The waiting call is answered before End, which lets go of the page.
  if (!pending_call_.empty()) {
    Answer(pending_call_, CounterReply("call", pending_call_, false, "与排队服务器的连接已断开"));
  }
  End("与排队服务器的连接已断开，请重新登录");
}

std::shared_ptr<CounterSession> CounterSessions::Create(const std::string& staff,
                                                        const std::string& counter,
                                                        std::string* why) {
  for (const auto& [key, weak] : all_) {
    auto other = weak.lock();
    if (other && other->staff() == staff && other->counter() != counter) {
      *why = "工号 " + staff + " 已在窗口 " + other->counter() + " 登录，请先在该窗口退出";
      return nullptr;
    }
  }
  auto session = std::make_shared<CounterSession>(*this, staff, counter);
  // Entered before the login is answered, so that a second login of the same staff member
  // elsewhere is refused meanwhile. The pointer is weak: a session dropped early merely expires
  // and is skipped by lock().
  all_[session.get()] = session;
  return session;
}

std::shared_ptr<CounterSession> CounterSessions::Revive(const std::string& token,
                                                        std::string* why) {
  const auto login = store_.Take(token);
  if (!login) return nullptr;
  for (const auto& [key, weak] : all_) {
    // Stricter than Create: any live session of this staff member refuses the revival, even one at
    // the same counter.
    if (auto other = weak.lock(); other && other->staff() == login->staff) {
      *why = "工号 " + login->staff + " 已在窗口 " + other->counter() + " 登录，请先在该窗口退出";
      return nullptr;
    }
  }
  auto session = std::make_shared<CounterSession>(*this, login->staff, login->counter, token);
  all_[session.get()] = session;
  return session;
}

std::shared_ptr<CounterSession> CounterSessions::Find(const std::string& token) const {
  auto it = by_token_.find(token);
  return it == by_token_.end() ? nullptr : it->second;
}

void CounterSessions::Add(const std::shared_ptr<CounterSession>& session) {
  // This strong pointer keeps a logged-in session alive while no page shows it. The stored copy
  // gets the idle time as its limit, not the grace period.
  by_token_[session->token()] = session;
  store_.Keep(session->token(), {session->staff(), session->counter()},
              ResumeStore::Clock::now() + idle_);
}

void CounterSessions::Remove(const CounterSession* session) {
  all_.erase(session);
  // Only a session entered by Add has its stored login forgotten here. The token is read again
  // after the erase, so the caller must still hold the session.
  if (by_token_.erase(session->token()) > 0) store_.Forget(session->token());
}

}  // namespace webhall
