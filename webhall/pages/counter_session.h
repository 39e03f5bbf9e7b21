// CounterSession: a counter's login that outlives the page showing it. It owns the counter's
// caller-terminal connection (CounterDesk): when the page goes (a reload, Back, a closed tab, a
// phone that sleeps), the login waits a grace period for the same browser to come back with the
// session's token and find its counter, staff member and current visitor as they were; only when
// the grace period runs out, the page says 退出, the page stays idle too long or the server goes
// away does the terminal close, and the server logs the counter off.
//
// A page's commands carry ids: a command whose id the session has seen is answered as before and
// not run again. A call is answered once the server has answered it.
//
// The server holds the login as long when the gateway itself goes (a restart): the gateway notes
// each login in its ResumeStore, and a page that comes back to the restarted gateway with its token
// has the login taken up again at the server without the password (Revive).
//
// CounterSessions: the sessions by token, and the staff members logged in through them.
//
// Threads: the network thread (the one thread of the gateway's io_context); the desk's events are
// posted to it.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "webhall/hall/counter_desk.h"
#include "webhall/pages/resume_store.h"

class CWlLog;

namespace webhall {

class CounterSessions;

// {"t":"reply","op":..,"id":..,"ok":..,"msg":..}: the answer to a page's command ("id" only for a
// command that had one).
std::string CounterReply(const std::string& op, const std::string& id, bool ok,
                         const std::string& msg);

// What a session tells the page it serves.
class CounterSessionPage {
 public:
  virtual ~CounterSessionPage() = default;
  // The server's answer to the login (an error, or logged in).
  virtual void OnSessionLogin(const DeskLogin& login) = 0;
  // A message the counter's terminal received.
  virtual void OnSessionMessage(const std::string& xml) = 0;
  // The answer to a command (its id, the reply's JSON).
  virtual void OnSessionReply(const std::string& reply) = 0;
  // The session has ended: why, for the page ("" after 退出); the page closes.
  virtual void OnSessionEnded(const std::string& why) = 0;
};

class CounterSession : public std::enable_shared_from_this<CounterSession> {
 public:
  // A new session has a new token; one revived after a restart keeps its page's.
  CounterSession(CounterSessions& sessions, std::string staff, std::string counter,
                 std::string token = {});
  ~CounterSession();

  // Opens the terminal and logs in (with the password, or `resume` the login the server holds);
  // the answer goes to `answered` (always, so that an attempt counts even when its page has gone)
  // and then to the page.
  void Open(boost::asio::io_context& io, const ServerPorts& ports, const std::string& password,
            bool resume, const std::weak_ptr<CounterSessionPage>& page,
            std::function<void(const DeskLogin&)> answered);
  // Whether a page shows the session now.
  bool has_page() const { return !page_.expired(); }
  // A page of the same browser takes the session up again (it has no page: see has_page).
  void Attach(const std::weak_ptr<CounterSessionPage>& page);
  // The page has gone: the grace period begins (if it was the session's page).
  void Detach(const CounterSessionPage* page);
  // Ends the session: the terminal closes (the server logs the counter off).
  void End(const std::string& why);

  // A command with its id: false when the id was seen (its answer, if it has one, is sent again
  // to the page); otherwise the id is noted and the command may run.
  bool Begin(const std::string& id);
  // The command's answer, kept for its id. A call's comes when the server answers it.
  void Answer(const std::string& id, const std::string& reply);
  // The id of the call waiting for the server's answer ("" when none).
  void AwaitCall(const std::string& id) { pending_call_ = id; }
  bool Send(const std::string& envelope) { return desk_ && desk_->Send(envelope); }

  const std::string& token() const { return token_; }
  const std::string& staff() const { return staff_; }
  const std::string& counter() const { return counter_; }
  const DeskLogin& login() const { return login_; }
  bool logged_in() const { return logged_in_; }

 private:
  void OnLogin(const DeskLogin& login);
  void OnMessage(const std::string& xml);
  void OnClosed();
  std::shared_ptr<CounterSessionPage> Page() const { return page_.lock(); }

  CounterSessions& sessions_;
  const std::string staff_, counter_;
  const std::string token_;
  std::shared_ptr<CounterDesk> desk_;
  DeskLogin login_;
  bool logged_in_ = false;
  bool ended_ = false;
  std::weak_ptr<CounterSessionPage> page_;
  boost::asio::steady_timer grace_;
  // The last commands' ids with their answers (an empty answer: still running).
  std::deque<std::pair<std::string, std::string>> answers_;
  std::string pending_call_;
};

class CounterSessions {
 public:
  struct Settings {
    std::chrono::seconds grace;  // a login waits this long for its page (or its gateway)
    std::chrono::seconds idle;   // a login noted for a restart lasts this long
    std::string store;           // the ResumeStore's file
  };
  CounterSessions(boost::asio::io_context& io, const Settings& settings, CWlLog* log)
      : io_(io),
        grace_(settings.grace),
        idle_(settings.idle),
        store_(settings.store, log),
        log_(log) {}

  // A new session for the staff member at the counter; null with *why when the staff member is
  // logged in through another session at another counter.
  std::shared_ptr<CounterSession> Create(const std::string& staff, const std::string& counter,
                                         std::string* why);
  // The logged-in session of that token; null when there is none (any more).
  std::shared_ptr<CounterSession> Find(const std::string& token) const;
  // A session of this gateway before its restart, to be resumed at the server with that token
  // (CounterSession::Open); null when the token was not noted, or as Create.
  std::shared_ptr<CounterSession> Revive(const std::string& token, std::string* why);

  boost::asio::io_context& io() { return io_; }
  std::chrono::seconds grace() const { return grace_; }
  CWlLog* log() const { return log_; }

 private:
  friend class CounterSession;
  void Add(const std::shared_ptr<CounterSession>& session);
  void Remove(const CounterSession* session);

  boost::asio::io_context& io_;
  const std::chrono::seconds grace_;
  const std::chrono::seconds idle_;
  ResumeStore store_;
  CWlLog* const log_;
  // Every session from its creation to its end (logged in or still logging in).
  std::map<const CounterSession*, std::weak_ptr<CounterSession>> all_;
  std::map<std::string, std::shared_ptr<CounterSession>, std::less<>> by_token_;
};

}  // namespace webhall
