/*
 * Runs one network thread that accepts connections, answers HTTP requests through Route and turns
 * an upgrade into a page session. Messages from the queue server arrive on the link's threads,
 * change the hall state under state_mutex_ and are posted to the network thread, which sends them
 * to the pages whose filter wants them. Slow work, such as logins, statistics, tickets and speech,
 * runs on thread pools and posts its results back. Page sessions therefore need no lock, while
 * state shared with the pools has one. Stop ends the threads in a fixed order.
 */
#include "webhall/gateway.h"

#include <sodium.h>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/db/ado_database.h"
#include "common/net/net_sock.h"
#include "common/xml/dom_xml.h"
#include "webhall/attempt_limits.h"
#include "webhall/dashboard_password.h"
#include "webhall/day_stats.h"
#include "webhall/hall_state.h"
#include "webhall/site_check.h"
#include "webhall/web_text.h"

namespace webhall {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Local time. The buffer holds 31 characters and the end mark, enough for the two formats in use:
// %H:%M:%S gives 8 characters and %Y-%m-%d gives 10. A longer format has to fit as well, since
// strftime leaves the buffer undefined when it does not.
std::string NowText(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// A dashboard login's token: 24 random bytes as 48 hex digits, the high half of a byte first, so
// 0x3a becomes "3a". Hex digits need no quoting in a cookie.
std::string RandomToken() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Finds a message's kind without parsing the XML, so waiting loops can pass over other messages
// cheaply. The 9 is the length of content= with its opening quote. The attribute has to begin at
// position 40 or before, so the same word deep inside a message is not mistaken for it. A missing
// attribute or closing quote gives an empty string.
std::string ContentOf(const std::string& xml) {
  const std::size_t at = xml.find("content=\"");
  if (at == std::string::npos || at > 40) return {};
  const std::size_t end = xml.find('"', at + 9);
  return end == std::string::npos ? std::string() : xml.substr(at + 9, end - at - 9);
}

// The added comma ends the last id like the ones before it: "A,B,A" yields the set of A and B.
// Pieces that IsSafeId refuses are dropped without an error.
std::set<std::string> SplitIds(const std::string& text) {
  std::set<std::string> ids;
  std::string id;
  for (char c : text + ",") {
    if (c == ',') {
      if (IsSafeId(id)) ids.insert(id);
      id.clear();
    } else {
      id += c;
    }
  }
  return ids;
}

std::string MimeType(const std::string& path) {
  auto ends = [&](const char* ext) {
    const std::string e(ext);
    // The length is compared first, because the subtraction would wrap around for a path shorter
    // than the extension.
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Files below the page folder: one plain name of letters, digits, "_" and "-" with a known
// extension, so that no request can leave the folder.
bool IsPageFileName(const std::string& name) {
  // The last dot separates the extension, and another dot before it is refused just like a slash.
  // "board.html" passes; ".html" has nothing before the dot, "a.b.js" has a second dot and
  // "Board.html" has a capital letter, so these three fail.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() > 64) return false;
  for (std::size_t i = 0; i < dot; ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  }
  const std::string ext = name.substr(dot);
  return ext == ".html" || ext == ".css" || ext == ".js" || ext == ".png" || ext == ".svg";
}

// Binary mode keeps images byte for byte. False means that the file could not be opened, which the
// callers answer with 404.
bool ReadWholeFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Goes through the parts between semicolons, drops leading spaces and compares up to and including
// the equals sign, so a longer cookie name that begins alike does not match. From "a=1;
// webhall_session=xy" the name webhall_session gives "xy". No such cookie gives an empty string.
std::string Cookie(const http::request<http::string_body>& req, const std::string& name) {
  auto it = req.find(http::field::cookie);
  if (it == req.end()) return {};
  const std::string all(it->value());
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    std::string part = all.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.erase(0, 1);
    if (part.compare(0, name.size() + 1, name + "=") == 0) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

// nullopt means that the header is absent, which the callers treat differently from an empty
// value. The view points into the request and must not outlive it.
std::optional<std::string_view> Header(const http::request<http::string_body>& req,
                                       std::string_view name) {
  auto it = req.find(name);
  if (it == req.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// "请 N 秒后再试" for a refused login.
std::string WaitText(int seconds) {
  return "登录失败次数过多，请 " + std::to_string(seconds) + " 秒后再试";
}

// Failed passwords: the first wait a second, doubling to about a minute.
constexpr auto kFirstWait = 1s;
constexpr auto kLongestWait = 64s;
// Password checks waiting for their worker; more are refused at once (each check is slow).
constexpr int kPasswordQueue = 8;
// Longest request target and request head.
constexpr std::size_t kTargetLimit = 2048;
constexpr std::size_t kHeadLimit = 8 * 1024;

}  // namespace

class WsSession;
class HttpSession;

// One connection's share of its address's allowance, given back when the connection ends.
class ConnectionSlot {
 public:
  ConnectionSlot(CGateway::Impl* gw, std::string address) : gw_(gw), address_(std::move(address)) {}
  // Defined further down, after CGateway::Impl, whose members it uses. Copying is forbidden
  // because a second copy would give the same share back twice.
  ~ConnectionSlot();
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  const std::string& address() const { return address_; }

 private:
  CGateway::Impl* gw_;
  std::string address_;
};

class CGateway::Impl {
 public:
  // Members are built in the order of their declaration, not of this list. options_ is declared
  // first, since the site check, the ticket limit and the link read it after the argument has been
  // moved away. A ticket limit of 0 or less becomes 1 in 60 seconds.
  explicit Impl(GatewayOptions options)
      : options_(std::move(options)),
        site_(options_.host_names),
        tickets_(std::max(1, options_.tickets_per_minute), 60s),
        acceptor_(ioc_),
        accept_pause_(ioc_),
        link_(
            options_.server,
            [this](CServerLink::Source, const std::string& text) { OnServerMessage(text); },
            [this](bool up) { OnServerState(up); }) {}

  bool Start(std::string& error);
  void Stop();
  uint16_t port() const { return bound_port_; }

  // Network thread.
  void Accept();
  void Handle(tcp::socket socket);
  // Idle HTTP connections (waiting for a request), oldest first: closed when descriptors run out.
  uint64_t MarkIdle(const std::weak_ptr<HttpSession>& s) {
    // The key grows with each wait, so the map's first entry is the connection that has waited
    // longest. The pointers are weak so that this list does not keep a finished connection alive.
    idle_http_.emplace(++idle_seq_, s);
    return idle_seq_;
  }
  void ClearIdle(uint64_t key) { idle_http_.erase(key); }
  bool CloseOldestIdle();
  http::response<http::string_body> Route(
      const http::request<http::string_body>& req, const std::string& peer,
      const std::function<void(http::response<http::string_body>)>& later, bool& deferred);
  void Broadcast(const std::vector<PageUpdate>& updates);
  void Register(const std::shared_ptr<WsSession>& s) { sessions_.insert(s); }
  void Unregister(const std::shared_ptr<WsSession>& s) { sessions_.erase(s); }
  // Adds the server flag in front of the closing brace: {"a":1} becomes {"a":1,"server":true}.
  // This relies on the state's text ending in that brace and already holding a member, as a comma
  // goes first. Both are read under one lock and so belong to the same moment.
  std::string Snapshot(const PageFilter& filter, bool with_names) {
    std::lock_guard<std::mutex> lock(state_mutex_);
    std::string snap = state_.SnapshotJson(filter, with_names);
    snap.insert(snap.size() - 1, std::string(",\"server\":") + (server_up_ ? "true" : "false"));
    return snap;
  }
  // Valid and used now: its life starts again.
  bool DashboardTokenValid(const std::string& token);
  bool ServerUp() {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return server_up_;
  }
  // Valid, without counting as a use.
  bool DashboardTokenAlive(const std::string& token);

  // Any thread.
  bool TakeConnection(const std::string& address) {
    // With a limit of 100, a connection that finds 99 open is taken and the next is refused. A
    // success has to be paired with one ReleaseConnection, which the destructor of ConnectionSlot
    // makes.
    qms::MutexLock lock(connections_mutex_);
    int& n = connections_[address];
    if (n >= options_.connections_per_address) return false;
    ++n;
    return true;
  }
  void ReleaseConnection(const std::string& address) {
    qms::MutexLock lock(connections_mutex_);
    auto it = connections_.find(address);
    // An address whose last connection ended leaves the map, so it does not fill up with past
    // visitors.
    if (it != connections_.end() && --it->second <= 0) connections_.erase(it);
  }

  // Link threads.
  void OnServerMessage(const std::string& text);
  void OnServerState(bool up);

  // Worker threads.
  std::string MakeTicket(const std::string& queue_id);
  void Speak(int64_t seq, std::string counter_id, std::string text);

  void Log(const std::string& text, int level) { LogTo(options_.log, text, level); }

  GatewayOptions options_;
  const CSiteCheck site_;
  CFailureBackoff dashboard_failures_{kFirstWait, kLongestWait};
  CFailureBackoff staff_failures_{kFirstWait, kLongestWait};
  CRateWindow tickets_;
  // Raised on the network thread and lowered by the password worker. The check in progress is
  // counted along with those waiting behind it.
  std::atomic<int> passwords_waiting_{0};

  // Declared before the network: connections still queued there give their slots back here.
  qms::Mutex connections_mutex_;
  std::map<std::string, int> connections_ QMS_GUARDED_BY(connections_mutex_);

  // Run by net_thread_ alone, so the handlers posted here run one after another.
  asio::io_context ioc_;
  asio::thread_pool work_{2};         // counter logins, statistics
  asio::thread_pool ticket_work_{4};  // kiosk tickets
  asio::thread_pool speech_work_{1};
  asio::thread_pool password_work_{1};  // one dashboard password check at a time
  tcp::acceptor acceptor_;
  asio::steady_timer accept_pause_;
  uint16_t bound_port_ = 0;
  std::thread net_thread_;
  // Network thread only.
  std::set<std::shared_ptr<WsSession>> sessions_;
  std::map<uint64_t, std::weak_ptr<HttpSession>> idle_http_;
  uint64_t idle_seq_ = 0;
  // Set while accepting fails for lack of descriptors, so that the log gets one line for a
  // shortage and not one for each retry. The next accepted connection clears it.
  bool out_of_descriptors_ = false;
  bool stopped_ = false;

  std::mutex state_mutex_;  // guards the members below
  // Wakes MakeTicket, which waits first for its client_add and then for the queue's new list.
  std::condition_variable state_changed_;
  CHallState state_;
  bool server_up_ = false;
  // Kiosk tickets waiting for their client_add: each gets every add to its queue and keeps the
  // one whose number its printed ticket shows.
  struct PendingTicket {
    std::string queue_id;
    std::vector<CHallState::Client> adds;
  };
  // The pointers lead to objects on the stacks of running MakeTicket calls, which take their entry
  // out before they return.
  std::set<PendingTicket*> pending_tickets_;
  std::map<int64_t, std::string> speech_;  // seq -> WAV, the last few
  // Token and the time it expires; a use moves that time on.
  std::map<std::string, std::chrono::steady_clock::time_point> dashboard_tokens_;

  std::mutex db_mutex_;
  std::unique_ptr<CADODatabase> db_;

  // Built last and destroyed first, because its callbacks use the state, the pools and ioc_
  // declared above.
  CServerLink link_;
};

// One page's push channel. Boards, kiosks and dashboards only listen; a counter page logs in
// through it and owns one caller-terminal connection to the server, closed with the page.
// Every member is used on the network thread, except the caller connection's reader thread,
// which posts what it receives to that thread.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  enum class Role { kBoard, kKiosk, kDashboard, kCounter };

  WsSession(CGateway::Impl* gw, tcp::socket socket, std::unique_ptr<ConnectionSlot> slot, Role role,
            PageFilter filter)
      : gw_(gw),
        slot_(std::move(slot)),
        ws_(std::move(socket)),
        role_(role),
        filter_(std::move(filter)),
        idle_(ws_.get_executor()) {}

  // For a session dropped without Close or Gone: destroying a std::thread that is still joinable
  // would end the program.
  ~WsSession() { EndCaller(); }

  void Run(http::request<http::string_body> req) {
    // The suggested server settings limit the handshake and send pings when the connection is
    // idle, which finds pages whose machine vanished without closing.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(16 * 1024);  // pages send short commands only
    ws_.text(true);
    auto self = shared_from_this();
    ws_.async_accept(req, [self](beast::error_code ec) {
      if (ec) return;
      // Registered before the snapshot is taken, so no change is lost: whatever changes after the
      // snapshot is broadcast by a later handler, when the page is already in the list.
      self->gw_->Register(self);
      if (self->role_ != Role::kCounter) {
        self->Send(self->gw_->Snapshot(self->filter_, false));
        if (self->role_ == Role::kDashboard) self->WatchLogin();
      } else {
        self->Send(std::string("{\"t\":\"hello\",\"server\":") +
                   (self->gw_->ServerUp() ? "true" : "false") + "}");
        self->ArmIdle();
      }
      self->Read();
    });
  }

  bool Wants(const PageUpdate& u) const {
    // A counter page before its login hears only whether the server is there.
    if (role_ == Role::kCounter && counter_.empty()) return u.kind == PageUpdate::Kind::kServer;
    return filter_.Wants(u);
  }
  bool staff() const { return role_ == Role::kCounter; }
  void set_token(std::string token) { token_ = std::move(token); }
  Role role() const { return role_; }
  const PageFilter& filter() const { return filter_; }

  // Starts a write when none is running: if the queue holds one text, it is the new one; otherwise
  // Write's handler carries on with the rest. A page that stops reading is closed once a 513th
  // text is queued, which bounds the memory it can take.
  void Send(std::string text) {
    if (closed_) return;
    out_.push_back(std::move(text));
    if (out_.size() > 512) {  // a page that stopped reading
      Close();
      return;
    }
    if (out_.size() == 1) Write();
  }

  // closed_ is set first, so Send takes no more texts and a second Close does nothing. The session
  // stays in the list until its pending read fails and Gone takes it out. Broadcast depends on
  // this, since a Send there can lead to Close in the middle of its walk over the list.
  void Close() {
    if (closed_) return;
    closed_ = true;
    idle_.cancel();
    EndCaller();
    auto self = shared_from_this();
    ws_.async_close(websocket::close_code::normal, [self](beast::error_code) {});
  }

  // A message the counter's caller connection received (network thread).
  void OnCaller(const std::string& text);
  // Also arrives after the session itself ended the caller connection; closed_ is set by then, so
  // Send and Close both do nothing.
  void OnCallerClosed() {
    if (counter_.empty()) return;
    Send("{\"t\":\"notice\",\"text\":\"与排队服务器的连接已断开，请重新登录\"}");
    Close();
  }

 private:
  void Write() {
    auto self = shared_from_this();
    // The stream allows one write at a time, and the text must stay in place until it is sent. It
    // therefore remains at the front of the queue; adding to the end of a deque does not move it.
    ws_.async_write(asio::buffer(out_.front()), [self](beast::error_code ec, std::size_t) {
      if (ec) {
        self->Gone();
        return;
      }
      self->out_.pop_front();
      if (!self->out_.empty()) self->Write();
    });
  }

  void Read() {
    auto self = shared_from_this();
    // Boards, kiosks and dashboards are read as well, although what they send is dropped: the
    // pending read is what notices a closed page and handles control frames. A counter page's
    // message of more than 4096 bytes is ignored without a reply.
    ws_.async_read(in_, [self](beast::error_code ec, std::size_t) {
      if (ec) {
        self->Gone();
        return;
      }
      std::string text = beast::buffers_to_string(self->in_.data());
      self->in_.consume(self->in_.size());
      if (self->role_ == Role::kCounter && text.size() <= 4096) self->OnPage(text);
      self->Read();
    });
  }

  void Gone() {
    // A failed read and a failed write can both lead here; the second finds the flag set.
    // Unregistering drops the list's reference, and the session then lives as long as its last
    // handlers hold it.
    if (gone_) return;
    gone_ = true;
    closed_ = true;
    idle_.cancel();
    EndCaller();
    gw_->Unregister(shared_from_this());
  }

  void ArmIdle() {
    // Setting a new expiry cancels the wait in progress, whose handler gets an error and returns,
    // so activity starts the period afresh. The handler holds a weak pointer, so the timer does
    // not keep the session alive.
    idle_.expires_after(gw_->options_.counter_idle);
    std::weak_ptr<WsSession> weak = shared_from_this();
    idle_.async_wait([weak](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self) return;
      self->Send("{\"t\":\"expired\"}");
      self->Close();
    });
  }

  // A dashboard page closes when its login has expired or was logged out.
  void WatchLogin() {
    // Looks at the login every 30 seconds without counting as a use, so an open page does not
    // prolong its own login. If the login runs out 70 seconds after the page opened, the check at
    // 90 seconds closes it. The timer is the one ArmIdle uses, but that method serves counter
    // pages alone.
    idle_.expires_after(30s);
    std::weak_ptr<WsSession> weak = shared_from_this();
    idle_.async_wait([weak](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self) return;
      if (!self->gw_->DashboardTokenAlive(self->token_)) {
        self->Send("{\"t\":\"expired\"}");
        self->Close();
        return;
      }
      self->WatchLogin();
    });
  }

  static std::string LoginRefusal(const std::string& op, int wait) {
    return "{\"t\":\"reply\",\"op\":" + JsonString(op) +
           ",\"ok\":false,\"msg\":" + JsonString(WaitText(wait)) +
           ",\"wait\":" + std::to_string(wait) + "}";
  }

  void Reply(const std::string& op, bool ok, const std::string& msg) {
    Send("{\"t\":\"reply\",\"op\":" + JsonString(op) + ",\"ok\":" + (ok ? "true" : "false") +
         ",\"msg\":" + JsonString(msg) + "}");
  }

  void OnPage(const std::string& text);
  void Login(const std::string& staff, const std::string& password, const std::string& counter);
  // Shutdown comes before join because the reader waits in Receive without a time limit. Joining
  // on the network thread does not lock up, since the reader posts its messages there and does not
  // wait for them to be handled. A thread cannot join itself, hence the detach.
  void EndCaller() {
    if (caller_) caller_->Shutdown();
    if (reader_.joinable()) {
      if (reader_.get_id() == std::this_thread::get_id()) {
        reader_.detach();
      } else {
        reader_.join();
      }
    }
    caller_.reset();
  }

  CGateway::Impl* gw_;
  std::unique_ptr<ConnectionSlot> slot_;
  websocket::stream<tcp::socket> ws_;
  Role role_;
  PageFilter filter_;
  beast::flat_buffer in_;
  std::deque<std::string> out_;
  bool closed_ = false;
  bool gone_ = false;
  // Declared after ws_, whose executor it is built with.
  asio::steady_timer idle_;

  std::string token_;  // the dashboard login this page lives on

  // Counter pages.
  bool logging_in_ = false;
  // counter_ stays empty until a login has succeeded; the other methods use that as the test for a
  // page that is logged in.
  std::string counter_, staffer_;
  std::shared_ptr<CNetSock> caller_;
  std::thread reader_;
};

// Commands come as forms, for example op=call, and go out as envelopes on the counter's own caller
// connection. A positive reply means that the envelope was sent; an error from the server follows
// later through OnCaller.
void WsSession::OnPage(const std::string& text) {
  const auto form = ParseForm(text);
  const std::string op = FormValue(form, "op");
  // Comes before the op is looked at, so a ping or a refused command also keeps the page from
  // expiring.
  ArmIdle();
  if (op == "ping") return;
  if (op == "login") {
    const std::string staff = FormValue(form, "staff");
    const std::string password = FormValue(form, "password");
    const std::string counter = FormValue(form, "counter");
    // logging_in_ covers the time in which a worker talks to the server: a second login sent
    // meanwhile would otherwise open a second terminal connection.
    if (!counter_.empty() || logging_in_) return Reply(op, false, "已经登录");
    if (!IsSafeId(staff) || !IsSafeId(counter) || !IsSafeText(password, 64)) {
      return Reply(op, false, "工号、密码或窗口号不正确");
    }
    int wait = 0;
    // Asked after the form has been checked, so a malformed login does not reach the failure
    // count. An attempt that Begin lets through is finished by End in Login's worker.
    if (!gw_->staff_failures_.Begin(slot_->address(), wait)) {
      return Send(LoginRefusal(op, wait));
    }
    return Login(staff, password, counter);
  }
  if (counter_.empty() || !caller_) return Reply(op, false, "请先登录");
  std::string envelope;
  if (op == "call") {
    envelope = Envelope("Call", "", "", counter_);
  } else if (op == "recall") {
    envelope = Envelope("ReCall", "", "", counter_);
  } else if (op == "done") {
    envelope = Envelope("Done", "", counter_);
  } else if (op == "pause") {
    std::string note = FormValue(form, "text");
    if (note.empty()) note = "暂停服务，请稍候";
    // 60 bytes hold the 20 Chinese characters named in the reply, at 3 bytes each in UTF-8.
    if (!IsSafeText(note, 60) || note.find('<') != std::string::npos) {
      return Reply(op, false, "暂停说明不能超过20个汉字");
    }
    envelope = Envelope("Staffer_pause", "", counter_, note);
  } else if (op == "transfer") {
    const std::string queue = FormValue(form, "queue");
    int64_t client_id = 0;
    bool known_queue = false;
    {
      // Link threads change the state, so the client's id is copied and the queue looked up under
      // the lock, which is released before anything is sent. The client is the one the state shows
      // at this counter, not one named by the page. "@Done" is accepted as a target without being
      // looked up.
      std::lock_guard<std::mutex> lock(gw_->state_mutex_);
      if (const auto* c = gw_->state_.FindCounter(counter_)) client_id = c->client_id;
      known_queue = IsSafeId(queue) && (queue == "@Done" || gw_->state_.FindQueue(queue));
    }
    if (!known_queue) return Reply(op, false, "找不到对应队列");
    if (client_id <= 0) return Reply(op, false, "当前没有正在办理的客户");
    envelope = Envelope("Transfer", std::to_string(client_id), queue, "-1");
  } else if (op == "logout") {
    // Has to come before Close, after which Send drops its text. Closing ends the caller
    // connection, and that logs the counter off.
    Reply(op, true, "");
    Close();
    return;
  } else {
    return Reply(op, false, "未知操作");
  }
  if (!caller_->Send(envelope)) return Reply(op, false, "与排队服务器的连接已断开");
  Reply(op, true, "");
}

// Connecting may take 3 seconds and the answer 5 more, so a worker does this while the network
// thread goes on serving pages. The worker has copies and a weak pointer, and the session is
// touched again only in the handler posted back to the network thread.
void WsSession::Login(const std::string& staff, const std::string& password,
                      const std::string& counter) {
  logging_in_ = true;
  std::weak_ptr<WsSession> weak = shared_from_this();
  auto* gw = gw_;
  asio::post(gw->work_, [gw, weak, staff, password, counter, peer = slot_->address()] {
    auto sock = std::make_shared<CNetSock>();
    std::string error, login_xml;
    if (!sock->Connect(gw->options_.server.host, gw->options_.server.caller, 3s)) {
      error = "无法连接排队服务器";
    } else if (!sock->Send(Envelope("staffer_login", staff, password, counter, "0"))) {
      error = "无法连接排队服务器";
    } else {
      // One deadline for the whole wait: messages of other kinds are passed over, but they use up
      // the same 5 seconds.
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      std::string text;
      while (error.empty() && login_xml.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || sock->Receive(text, left) != CNetSock::RecvResult::kMessage) {
          error = "排队服务器没有应答";
        } else if (ContentOf(text) == "Login") {
          login_xml = text;
        }
      }
    }
    std::string msg, staffer_name;
    std::set<std::string> queues;
    // Stays kNoAnswer when the server could not be reached or did not answer, so the failure count
    // can tell that case from a refused password.
    CFailureBackoff::Outcome outcome = CFailureBackoff::Outcome::kNoAnswer;
    if (error.empty()) {
      DomXml::CXmlDocument doc;
      doc.LoadXml(login_xml);
      DomXml::CXmlNode root = doc.GetRoot();
      DomXml::CXmlNode err = root.GetChild("err");
      if (std::atol(err.GetText().c_str()) != 0) {
        error = err.GetAttr("msg", "登录失败");
        outcome = CFailureBackoff::Outcome::kFailed;
      } else {
        outcome = CFailureBackoff::Outcome::kSucceeded;
        staffer_name = root.GetChild("Staffer").GetAttr("name");
        // The page follows the queues attached to the staffer together with those attached to the
        // counter. With A and B on one and B and C on the other, the set holds A, B and C.
        for (const char* owner : {"Staffer", "Counter"}) {
          auto attach = root.GetChild(owner).GetChild("CategoryAttach");
          if (!attach) continue;
          for (auto c : attach.Children()) queues.insert(c.GetChild("id").GetText());
        }
      }
    }
    if (!error.empty()) sock->Close();
    // Reported from the worker whether or not the page is still there, so the attempt begun in
    // OnPage is always finished.
    if (const int wait = gw->staff_failures_.End(peer, outcome); wait > 0) {
      gw->Log("网页柜台登录失败：" + peer + " 工号 " + staff + "，" + std::to_string(wait) +
                  " 秒内不再受理该地址的登录",
              2);
    }
    asio::post(gw->ioc_, [gw, weak, sock, error, staff, counter, staffer_name, queues] {
      // A session that is closing can still be held by its last handlers. EndCaller has already
      // run for it, so it must not be given a new connection.
      auto self = weak.lock();
      if (!self || self->closed_) {
        sock->Shutdown();  // the page has gone: the terminal disconnects and so logs off
        return;
      }
      self->logging_in_ = false;
      if (!error.empty()) {
        self->Reply("login", false, error);
        return;
      }
      self->caller_ = sock;
      self->counter_ = counter;
      self->staffer_ = staff;
      // Set before the snapshot below is taken, which uses it, as do the broadcasts from now on.
      self->filter_.counters = {counter};
      self->filter_.queues = queues;
      std::weak_ptr<WsSession> w = self;
      // The reader receives and posts, nothing more. This handler is still running on the network
      // thread, so whatever the reader posts is handled after the login answer and the snapshot
      // have been queued. The last post reports the end of the connection. The session is held
      // weakly because it may go first, while the socket is kept alive by the thread's own
      // pointer.
      self->reader_ = std::thread([gw, w, sock] {
        std::string text;
        while (sock->Receive(text, CNetSock::kForever) == CNetSock::RecvResult::kMessage) {
          asio::post(gw->ioc_, [w, text] {
            if (auto s = w.lock()) s->OnCaller(text);
          });
        }
        asio::post(gw->ioc_, [w] {
          if (auto s = w.lock()) s->OnCallerClosed();
        });
      });
      self->Send("{\"t\":\"login\",\"ok\":true,\"counter\":" + JsonString(counter) +
                 ",\"staffer\":" + JsonString(staff) + ",\"name\":" + JsonString(staffer_name) +
                 "}");
      // The second argument asks for the names, which the other kinds of page do not get.
      self->Send(gw->Snapshot(self->filter_, true));
      gw->Log("网页柜台登录：" + staff + " " + counter, 3);
    });
  });
}

// Passes on what concerns this counter alone. A CurClient that names a client without an error
// sends nothing, as hall changes reach the page through Broadcast; with an error, or without a
// client, it becomes an error text. Tips and other errors are dropped when they carry no message.
void WsSession::OnCaller(const std::string& text) {
  DomXml::CXmlDocument doc;
  if (!doc.LoadXml(text)) return;
  DomXml::CXmlNode root = doc.GetRoot();
  const std::string content = root.GetAttr("content");
  DomXml::CXmlNode err = root.GetChild("err");
  const long code = std::atol(err.GetText().c_str());
  if (content == "CurClient") {
    DomXml::CXmlNode client = root.GetChild("client");
    if (code != 0 || !client) {
      Send("{\"t\":\"error\",\"err\":" + std::to_string(code) +
           ",\"msg\":" + JsonString(err.GetAttr("msg")) + "}");
    }
  } else if (content == "message") {
    Send("{\"t\":\"notice\",\"text\":" + JsonString(root.GetChild("message").GetAttr("str")) + "}");
  } else if (content == "tip" || (code != 0 && content != "Login")) {
    const std::string msg = err.GetAttr("msg");
    if (!msg.empty()) {
      Send("{\"t\":\"error\",\"err\":" + std::to_string(code) + ",\"msg\":" + JsonString(msg) +
           "}");
    }
  }
}

bool CGateway::Impl::Start(std::string& error) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(options_.address, ec);
  if (ec) {
    error = "bad listening address " + options_.address;
    return false;
  }
  tcp::endpoint endpoint(address, options_.port);
  acceptor_.open(endpoint.protocol(), ec);
  // Each step runs only while ec is clear, so the message below reports the first one that failed.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + options_.address + ":" + std::to_string(options_.port) + ": " +
            ec.message();
    return false;
  }
  // Read back from the socket, because a configured port of 0 leaves the choice to the system.
  bound_port_ = acceptor_.local_endpoint().port();
  // The first accept is queued before the thread starts: run() returns when it has no work, so the
  // network thread would otherwise end at once. The link comes last, when the thread that handles
  // its posts is already there.
  Accept();
  net_thread_ = std::thread([this] { ioc_.run(); });
  link_.Start();
  return true;
}

void CGateway::Impl::Stop() {
  // The destructor calls Stop once more after an explicit call, and also after a Start that
  // failed. This flag handles the first case, and the joinable test below handles a thread that
  // was not started.
  if (stopped_) return;
  stopped_ = true;
  // The source of new server messages ends first, before the pages and pools that it feeds.
  link_.Stop();
  // Sessions and the acceptor belong to the network thread, so closing them is posted there and
  // not done on the caller's thread.
  asio::post(ioc_, [this] {
    beast::error_code ec;
    acceptor_.close(ec);
    accept_pause_.cancel();
    auto sessions = sessions_;
    for (const auto& s : sessions) s->Close();
  });
  // Give the pages a moment to receive their close frames, then end the network thread.
  std::this_thread::sleep_for(100ms);
  // stop() makes run() return although reads are still pending. The pools are joined afterwards,
  // which lets jobs already queued finish; what they still post to ioc_ is no longer run.
  ioc_.stop();
  if (net_thread_.joinable()) net_thread_.join();
  work_.join();
  ticket_work_.join();
  speech_work_.join();
  password_work_.join();
  // The threads that used the list have ended. The sessions are released while ioc_ and the
  // connection counts still exist, both of which their destruction needs.
  sessions_.clear();
}

ConnectionSlot::~ConnectionSlot() {
  gw_->ReleaseConnection(address_);
}

void CGateway::Impl::Accept() {
  acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
    // Stop has closed the acceptor; without this return the handler would go on starting new
    // accepts on it.
    if (!acceptor_.is_open()) return;
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec.value() == ENFILE || ec == asio::error::no_memory) {
      // Out of descriptors: the waiting connection stays queued in the kernel; the oldest idle
      // one makes room, and accepting pauses a moment instead of failing in a loop.
      if (!out_of_descriptors_) Log("网页服务连接数已达上限（" + ec.message() + "）", 1);
      out_of_descriptors_ = true;
      CloseOldestIdle();
      accept_pause_.expires_after(50ms);
      accept_pause_.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) Accept();
      });
      return;
    }
    if (!ec) {
      out_of_descriptors_ = false;
      Handle(std::move(socket));
    }
    Accept();
  });
}

// One HTTP connection: requests read one after another; a WebSocket upgrade hands the socket to
// a WsSession. A request the parser cannot take gets its 4xx reply and the connection closes.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(CGateway::Impl* gw, tcp::socket socket, std::unique_ptr<ConnectionSlot> slot)
      : gw_(gw), slot_(std::move(slot)), stream_(std::move(socket)) {}

  void Read() {
    req_ = {};
    // A parser serves a single message, so each request gets a new one, and its limits have to be
    // set again before reading starts.
    parser_.emplace();
    parser_->body_limit(16 * 1024);
    parser_->header_limit(kHeadLimit);
    // Covers the wait for a request and its transfer together: a peer that stays silent or sends
    // too slowly for 60 seconds ends in OnReadError.
    stream_.expires_after(60s);
    idle_key_ = gw_->MarkIdle(weak_from_this());
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, *parser_, [self](beast::error_code ec, std::size_t) {
      self->gw_->ClearIdle(self->idle_key_);
      if (ec) return self->OnReadError(ec);
      self->req_ = self->parser_->release();
      // Separate from the limit on the head: a target of 3000 bytes fits into the 8 KB head and
      // parses well, and is refused here.
      if (self->req_.target().size() > kTargetLimit) {
        return self->Refuse(http::status::uri_too_long, "请求地址过长");
      }
      self->OnRequest();
    });
  }

  // Closes the connection at once (descriptors have run out).
  void CloseNow() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void OnRequest();
  void OnReadError(beast::error_code ec);
  void Refuse(http::status status, const std::string& why);
  void Write(http::response<http::string_body> res);

  CGateway::Impl* gw_;
  std::unique_ptr<ConnectionSlot> slot_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> req_;
  uint64_t idle_key_ = 0;
  bool close_after_ = false;  // the reply ends the connection (its request could not be read)
};

// Entries whose connection has already ended are dropped on the way to the first one still alive.
// False means there was none to close; Accept pauses and tries again in both cases.
bool CGateway::Impl::CloseOldestIdle() {
  while (!idle_http_.empty()) {
    auto s = idle_http_.begin()->second.lock();
    idle_http_.erase(idle_http_.begin());
    if (s) {
      s->CloseNow();
      return true;
    }
  }
  return false;
}

void CGateway::Impl::Handle(tcp::socket socket) {
  beast::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return;
  std::string address = remote.address().to_string();
  if (!TakeConnection(address)) return;  // the socket closes: this address holds enough
  socket.set_option(tcp::no_delay(true), ec);
  // Made right after the connection was counted. From here on its destructor gives the share back,
  // whether the connection ends as HTTP or as a WebSocket page.
  auto slot = std::make_unique<ConnectionSlot>(this, std::move(address));
  std::make_shared<HttpSession>(this, std::move(socket), std::move(slot))->Read();
}

namespace {
// Replies are not to be stored unless the caller replaces this header, as Route does for pages and
// sounds.
http::response<http::string_body> Text(const http::request<http::string_body>& req,
                                       http::status status, std::string body,
                                       const std::string& type) {
  http::response<http::string_body> res{status, req.version()};
  res.set(http::field::content_type, type);
  res.set(http::field::cache_control, "no-store");
  res.body() = std::move(body);
  return res;
}
http::response<http::string_body> Json(const http::request<http::string_body>& req,
                                       http::status status, std::string body) {
  return Text(req, status, std::move(body), "application/json; charset=utf-8");
}
// {"ok":false,"msg":...}
http::response<http::string_body> Refusal(const http::request<http::string_body>& req,
                                          http::status status, const std::string& msg) {
  return Json(req, status, "{\"ok\":false,\"msg\":" + JsonString(msg) + "}");
}
// 429 with the seconds to wait, in the header and the reply.
http::response<http::string_body> TooMany(const http::request<http::string_body>& req,
                                          const std::string& msg, int wait) {
  auto res =
      Json(req, http::status::too_many_requests,
           "{\"ok\":false,\"msg\":" + JsonString(msg) + ",\"wait\":" + std::to_string(wait) + "}");
  res.set(http::field::retry_after, std::to_string(wait));
  return res;
}

// Splits "/path?query" into both parts.
void SplitTarget(const std::string& target, std::string& path, std::string& query) {
  const std::size_t q = target.find('?');
  // Without a "?" q is npos, and substr then takes the whole target as the path. "/ws?role=board"
  // gives "/ws" and "role=board".
  path = target.substr(0, q);
  query = q == std::string::npos ? std::string() : target.substr(q + 1);
}
}  // namespace

void HttpSession::OnReadError(beast::error_code ec) {
  beast::error_code ignored;
  if (ec == http::error::body_limit) return Refuse(http::status::payload_too_large, "请求内容过长");
  if (ec == http::error::header_limit) {
    // A request line that never ended is a target too long; otherwise the fields are too large.
    if (parser_->get().target().empty()) {
      return Refuse(http::status::uri_too_long, "请求地址过长");
    }
    return Refuse(http::status::request_header_fields_too_large, "请求头过大");
  }
  // The category picks out errors of the HTTP parser. Of these, a stream that ended between
  // requests or in the middle of one gets no reply. Socket errors and the timeout have another
  // category and go straight to the shutdown below.
  if (ec.category() == beast::http::make_error_code(http::error::bad_target).category() &&
      ec != http::error::end_of_stream && ec != http::error::partial_message) {
    return Refuse(http::status::bad_request, "无法识别的请求");
  }
  // The peer went away or stayed silent too long.
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void HttpSession::Refuse(http::status status, const std::string& why) {
  // Part of the refused request may still be unread, so the connection cannot carry another one
  // and closes after the reply. The empty HTTP/1.1 request takes its place because Refusal and
  // Write read the version and the keep-alive choice from it.
  close_after_ = true;
  req_ = {};
  req_.version(11);
  Write(Refusal(req_, status, why));
}

void HttpSession::Write(http::response<http::string_body> res) {
  res.set(http::field::server, "webhall");
  res.set("X-Content-Type-Options", "nosniff");
  res.set("Content-Security-Policy",
          "default-src 'self'; media-src 'self'; connect-src 'self'; img-src 'self' data:; "
          "frame-ancestors 'none'");
  res.set("Referrer-Policy", "no-referrer");
  res.keep_alive(req_.keep_alive() && !close_after_);
  res.prepare_payload();
  if (req_.method() == http::verb::head) {
    // The head of the reply a GET would get, without its body.
    res.content_length(res.body().size());
    // Comes after the length is set, which counts this body: a page of 500 bytes answers HEAD with
    // a length of 500 and no content.
    res.body().clear();
  }
  // The write goes on after this method has returned, so the handler holds the reply until it is
  // sent. It then ends the sending side or calls Read, without which a connection kept open would
  // take no further request.
  auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
  auto self = shared_from_this();
  http::async_write(stream_, *sp, [self, sp](beast::error_code ec, std::size_t) {
    if (ec || !sp->keep_alive()) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    self->Read();
  });
}

void HttpSession::OnRequest() {
  std::string path, query;
  SplitTarget(std::string(req_.target()), path, query);
  const auto host = Header(req_, "Host");
  // HTTP/1.1 requires a Host header; an HTTP/1.0 request may go on without one.
  if (!host && req_.version() >= 11) return Refuse(http::status::bad_request, "缺少 Host");
  if (host && !gw_->site_.HostAllowed(*host)) {
    Write(Refusal(req_, http::status::forbidden, "本机不以此名称提供服务"));
    return;
  }
  const bool upgrade = websocket::is_upgrade(req_);
  // An upgrade counts as a change because a counter page gives its commands through the WebSocket.
  const bool changes = upgrade || req_.method() == http::verb::post;
  if (changes && !gw_->site_.FromOwnSite(host.value_or(std::string_view()), Header(req_, "Origin"),
                                         Header(req_, "Sec-Fetch-Site"))) {
    Write(Refusal(req_, http::status::forbidden, "拒绝来自其他网站的请求"));
    return;
  }
  if (upgrade) {
    if (path != "/ws") {
      Write(Text(req_, http::status::forbidden, "forbidden\n", "text/plain"));
      return;
    }
    const auto form = ParseForm(query);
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
    } else if (role == "dashboard" && gw_->DashboardTokenValid(Cookie(req_, "webhall_session"))) {
      // Reached with a valid login alone: if the cookie's token fails, the condition above is
      // false and the request is answered with 403 below. The token is kept so that the page can
      // watch its login.
      r = WsSession::Role::kDashboard;
      token = Cookie(req_, "webhall_session");
    } else {
      Write(Text(req_, http::status::forbidden, "forbidden\n", "text/plain"));
      return;
    }
    // The WebSocket stream brings its own timeouts, so the HTTP one is switched off first. The
    // slot moves along with the socket and the connection stays counted; this session must use
    // neither of them afterwards.
    stream_.expires_never();
    auto session = std::make_shared<WsSession>(gw_, stream_.release_socket(), std::move(slot_), r,
                                               std::move(filter));
    session->set_token(token);
    session->Run(std::move(req_));
    return;
  }
  bool deferred = false;
  // A deferred answer keeps the connection alive until it is written.
  auto self = shared_from_this();
  CGateway::Impl* gw = gw_;
  // Called by workers on their own threads. The post brings the write to the network thread, where
  // the stream is used.
  auto later = [gw, self](http::response<http::string_body> res) {
    asio::post(gw->ioc_, [self, res = std::move(res)]() mutable { self->Write(std::move(res)); });
  };
  // For a deferred request the returned response is empty and must not be written: the real one
  // comes through later, and the stream takes one write at a time.
  auto res = gw_->Route(req_, slot_->address(), later, deferred);
  if (!deferred) Write(std::move(res));
}

bool CGateway::Impl::DashboardTokenAlive(const std::string& token) {
  std::lock_guard<std::mutex> lock(state_mutex_);
  auto it = dashboard_tokens_.find(token);
  return it != dashboard_tokens_.end() && it->second >= std::chrono::steady_clock::now();
}

// A use moves the expiry on by the whole period: with 60 minutes, a use at minute 50 keeps the
// login until minute 110. An expired token is erased when it is shown again.
bool CGateway::Impl::DashboardTokenValid(const std::string& token) {
  if (token.empty()) return false;
  std::lock_guard<std::mutex> lock(state_mutex_);
  auto it = dashboard_tokens_.find(token);
  const auto now = std::chrono::steady_clock::now();
  if (it == dashboard_tokens_.end()) return false;
  if (it->second < now) {
    dashboard_tokens_.erase(it);
    return false;
  }
  it->second = now + options_.dashboard_session;
  return true;
}

// Runs on the network thread. Quick answers are returned directly. A slow one sets deferred, hands
// its work to a pool and returns an empty response; the worker then has to call later once, or the
// browser gets no answer.
http::response<http::string_body> CGateway::Impl::Route(
    const http::request<http::string_body>& req, const std::string& peer,
    const std::function<void(http::response<http::string_body>)>& later, bool& deferred) {
  std::string path, query;
  SplitTarget(std::string(req.target()), path, query);
  const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
  const bool post = req.method() == http::verb::post;
  // Known paths answer other methods with 405; forms come as forms only.
  static const std::set<std::string> kPostPaths = {"/api/ticket", "/api/login", "/api/logout"};
  const bool post_path = kPostPaths.count(path) > 0;
  // The method has to suit the path. GET /api/login gets 405 with Allow: POST, POST /board gets
  // 405 with Allow: GET, HEAD, and PUT on an unknown path gets 404.
  if (post_path != post || (!get && !post)) {
    const bool known = post_path || path == "/" || path == "/board" || path == "/counter" ||
                       path == "/kiosk" || path == "/dashboard" || path == "/favicon.ico" ||
                       path.rfind("/static/", 0) == 0 || path.rfind("/speech/", 0) == 0 ||
                       path.rfind("/api/", 0) == 0;
    if (known) {
      auto res = Text(req, http::status::method_not_allowed, "method not allowed\n", "text/plain");
      res.set(http::field::allow, post_path ? "POST" : "GET, HEAD");
      return res;
    }
    return Text(req, http::status::not_found, "not found\n", "text/plain");
  }
  if (post) {
    const auto type = Header(req, "Content-Type").value_or("");
    // Whatever follows a semicolon is left out of the comparison, so
    // "application/x-www-form-urlencoded; charset=utf-8" passes.
    if (type.substr(0, type.find(';')) != "application/x-www-form-urlencoded") {
      return Refusal(req, http::status::unsupported_media_type, "请求格式不正确");
    }
  }

  static const std::map<std::string, std::string> kPages = {{"/", "index.html"},
                                                            {"/board", "board.html"},
                                                            {"/counter", "counter.html"},
                                                            {"/kiosk", "kiosk.html"},
                                                            {"/dashboard", "dashboard.html"}};
  // Has a branch of its own because the slash in "vendor/chart.js" fails IsPageFileName and the
  // file's place is a separate option.
  if (get && path == "/static/vendor/chart.js") {
    std::string body;
    if (!ReadWholeFile(options_.chart_js, body)) {
      return Text(req, http::status::not_found, "not found\n", "text/plain");
    }
    auto res = Text(req, http::status::ok, std::move(body), "text/javascript; charset=utf-8");
    res.set(http::field::cache_control, "max-age=86400");
    return res;
  }
  std::string file;
  if (path == "/favicon.ico") {
    // The type is taken from this name and not from the path, so the browser gets image/svg+xml
    // although it asked for an .ico file.
    file = "favicon.svg";
  } else if (get && kPages.count(path)) {
    file = kPages.at(path);
  } else if (get && path.rfind("/static/", 0) == 0 && IsPageFileName(path.substr(8))) {
    file = path.substr(8);
  }
  if (!file.empty()) {
    std::string body;
    if (!ReadWholeFile(options_.www_dir + "/" + file, body)) {
      return Text(req, http::status::not_found, "not found\n", "text/plain");
    }
    auto res = Text(req, http::status::ok, std::move(body), MimeType(file));
    res.set(http::field::cache_control, "no-cache");
    return res;
  }
  if (get && path.rfind("/speech/", 0) == 0) {
    const std::string name = path.substr(8);
    // atoll stops at the first character that is no digit, so the name is built again from the
    // number and compared: "7.wav" fits, while "007.wav" and "7x.wav" get 404.
    const int64_t seq = std::atoll(name.c_str());
    std::lock_guard<std::mutex> lock(state_mutex_);
    auto it = speech_.find(seq);
    if (it == speech_.end() || name != std::to_string(seq) + ".wav") {
      return Text(req, http::status::not_found, "not found\n", "text/plain");
    }
    auto res = Text(req, http::status::ok, it->second, "audio/wav");
    res.set(http::field::cache_control, "private, max-age=600");
    return res;
  }
  if (get && path == "/api/queues") {
    std::lock_guard<std::mutex> lock(state_mutex_);
    std::string out =
        std::string("{\"server\":") + (server_up_ ? "true" : "false") + ",\"queues\":[";
    bool first = true;
    for (const std::string& id : state_.queue_order()) {
      const auto* q = state_.FindQueue(id);
      if (!first) out += ',';
      first = false;
      out += "{\"id\":" + JsonString(q->id) + ",\"name\":" + JsonString(q->name) +
             ",\"waiting\":" + std::to_string(q->WaitingCount()) + "}";
    }
    return Json(req, http::status::ok, out + "]}");
  }
  if (post && path == "/api/ticket") {
    int wait = 0;
    // Counted for each address before any work starts, so a refused request does not occupy one of
    // the ticket threads.
    if (!tickets_.Take(peer, wait)) {
      return TooMany(req, "取号过于频繁，请 " + std::to_string(wait) + " 秒后再试", wait);
    }
    const std::string queue = FormValue(ParseForm(req.body()), "queue");
    deferred = true;
    asio::post(ticket_work_, [this, queue, later, version = req.version()] {
      // The reply helpers take nothing but the version from a request, so the worker fills an
      // empty one with it and leaves the connection's own request alone.
      http::request<http::string_body> fake;
      fake.version(version);
      later(Json(fake, http::status::ok, MakeTicket(queue)));
    });
    return {};
  }
  if (post && path == "/api/login") {
    const std::string password = FormValue(ParseForm(req.body()), "password");
    int wait = 0;
    // Tested before Begin, so an attempt turned away here does not count for its address. The
    // counter is raised on the network thread alone; between this test and the increment it can
    // fall but not rise.
    if (passwords_waiting_ >= kPasswordQueue) {
      return TooMany(req, "登录的人太多，请稍后再试", 1);
    }
    if (!dashboard_failures_.Begin(peer, wait)) return TooMany(req, WaitText(wait), wait);
    deferred = true;
    ++passwords_waiting_;
    asio::post(password_work_, [this, password, peer, later, version = req.version()] {
      http::request<http::string_body> fake;
      fake.version(version);
      // Without a stored hash no password passes. The quick tests stand before the slow one and
      // spare it when they fail, and End hears of a failure in either case.
      const bool ok = !options_.dashboard_hash.empty() && IsSafeText(password, 128) &&
                      VerifyDashboardPassword(options_.dashboard_hash, password);
      --passwords_waiting_;
      const int wait = dashboard_failures_.End(
          peer, ok ? CFailureBackoff::Outcome::kSucceeded : CFailureBackoff::Outcome::kFailed);
      if (!ok) {
        Log("网页管理登录失败：" + peer + "，" + std::to_string(wait) + " 秒内不再受理该地址的登录",
            2);
        later(Json(fake, http::status::forbidden,
                   options_.dashboard_hash.empty()
                       ? "{\"ok\":false,\"msg\":\"管理密码未设置 (webhall --set-password)\"}"
                       : "{\"ok\":false,\"msg\":\"密码错误\"}"));
        return;
      }
      const std::string token = RandomToken();
      {
        std::lock_guard<std::mutex> lock(state_mutex_);
        // Stored before the cookie goes out, so the browser's next request finds its token.
        dashboard_tokens_[token] = std::chrono::steady_clock::now() + options_.dashboard_session;
      }
      auto res = Json(fake, http::status::ok, "{\"ok\":true}");
      // HttpOnly keeps the cookie from page scripts, and SameSite=Strict keeps browsers from
      // sending it with requests started by other sites. It names no end, so the browser drops it
      // with its session, while the expiry kept here applies in the meantime.
      res.set(http::field::set_cookie,
              "webhall_session=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      later(std::move(res));
    });
    return {};
  }
  if (post && path == "/api/logout") {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Dashboard pages still open on this login find out at their next check in WatchLogin. An
    // unknown or missing token erases nothing and gets the same answer.
    dashboard_tokens_.erase(Cookie(req, "webhall_session"));
    return Json(req, http::status::ok, "{\"ok\":true}");
  }
  if (get && path == "/api/stats") {
    // Counts as a use, so a dashboard that goes on asking for statistics stays logged in.
    if (!DashboardTokenValid(Cookie(req, "webhall_session"))) {
      return Json(req, http::status::unauthorized, "{\"ok\":false,\"msg\":\"请先登录\"}");
    }
    std::string date = FormValue(ParseForm(query), "date");
    if (date.empty()) date = NowText("%Y-%m-%d");
    if (!IsDateText(date)) {
      return Json(req, http::status::bad_request,
                  "{\"ok\":false,\"msg\":\"日期格式应为 YYYY-MM-DD\"}");
    }
    deferred = true;
    asio::post(work_, [this, date, later, version = req.version()] {
      http::request<http::string_body> fake;
      fake.version(version);
      // Both threads of work_ share this one connection, so statistics are read one request at a
      // time. It is opened when first needed and dropped after a failure, which makes the next
      // request connect again.
      std::lock_guard<std::mutex> lock(db_mutex_);
      if (!db_ && !options_.db_connection.empty()) {
        db_ = std::make_unique<CADODatabase>();
        if (!db_->Open(options_.db_connection)) db_.reset();
      }
      DayStats stats;
      if (!db_ || !LoadDayStats(*db_, date, stats)) {
        db_.reset();
        later(Json(fake, http::status::service_unavailable,
                   "{\"ok\":false,\"msg\":\"无法读取排队数据库\"}"));
        return;
      }
      later(Json(fake, http::status::ok, DayStatsJson(stats)));
    });
    return {};
  }
  if (get && path == "/api/health") {
    std::lock_guard<std::mutex> lock(state_mutex_);
    return Json(req, http::status::ok,
                std::string("{\"server\":") + (server_up_ ? "true" : "false") + "}");
  }
  return Text(req, http::status::not_found, "not found\n", "text/plain");
}

void CGateway::Impl::OnServerMessage(const std::string& text) {
  std::vector<PageUpdate> updates;
  bool ticket_woken = false;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    state_.Apply(text, NowText("%H:%M:%S"), updates);
    // Parsed a second time only while a ticket is waiting. Tickets waiting for the same queue all
    // get the client, because whose it is shows only when the printed number is there.
    if (!pending_tickets_.empty() && ContentOf(text) == "client_add") {
      DomXml::CXmlDocument doc;
      if (doc.LoadXml(text)) {
        auto client = doc.GetRoot().GetChild("client");
        for (PendingTicket* pending : pending_tickets_) {
          if (!client || client.GetAttr("categoryid") != pending->queue_id) continue;
          CHallState::Client c;
          c.id = std::atoll(client.GetAttr("id").c_str());
          c.number = client.GetAttr("number");
          c.time_enter = client.GetAttr("time_enter");
          pending->adds.push_back(c);
          ticket_woken = true;
        }
      }
    }
  }
  // A waiting kiosk ticket wakes for its client_add, which changes no page.
  if (ticket_woken || !updates.empty()) state_changed_.notify_all();
  if (updates.empty()) return;
  for (const PageUpdate& u : updates) {
    if (u.kind == PageUpdate::Kind::kCall) {
      // The speech text is in the update; the call's sequence number names the sound.
      const std::size_t at = u.json.find("\"seq\":");
      // The 6 is the length of the key with its quotes and colon, so "seq":42 gives 42. Without
      // the key the number is 0.
      const int64_t seq = at == std::string::npos ? 0 : std::atoll(u.json.c_str() + at + 6);
      std::string speech;
      {
        // The lock was released after Apply and is taken again for the lookup. The text is copied
        // because synthesis runs later on another thread.
        std::lock_guard<std::mutex> lock(state_mutex_);
        for (const auto& call : state_.calls()) {
          if (call.seq == seq) speech = call.speech;
        }
      }
      if (!speech.empty()) {
        asio::post(speech_work_, [this, seq, id = u.id, speech] { Speak(seq, id, speech); });
      }
    }
  }
  asio::post(ioc_, [this, updates] { Broadcast(updates); });
}

void CGateway::Impl::Speak(int64_t seq, std::string counter_id, std::string text) {
  // Runs without the lock, so pages and server messages do not wait for the synthesis.
  std::string wav = Synthesize(text, options_.speech);
  if (wav.empty()) {
    Log("语音合成失败：" + text, 1);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Stored before the address is announced, so a page that asks for the sound at once finds it.
    // The map is ordered by call number; beyond 32 sounds the lowest number goes.
    speech_[seq] = std::move(wav);
    while (speech_.size() > 32) speech_.erase(speech_.begin());
  }
  const std::string json = "{\"t\":\"speech\",\"seq\":" + std::to_string(seq) +
                           ",\"url\":\"/speech/" + std::to_string(seq) + ".wav\"}";
  // Sent as a call of the same counter, so that the page filters treat it like the call it belongs
  // to.
  std::vector<PageUpdate> updates = {{PageUpdate::Kind::kCall, counter_id, json, json}};
  asio::post(ioc_, [this, updates] { Broadcast(updates); });
}

void CGateway::Impl::OnServerState(bool up) {
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    server_up_ = up;
  }
  Log(up ? "已连接排队服务器" : "与排队服务器的连接断开", 2);
  const std::string json = std::string("{\"t\":\"server\",\"up\":") + (up ? "true" : "false") + "}";
  std::vector<PageUpdate> updates = {{PageUpdate::Kind::kServer, "", json, json}};
  // What the pages show may be out of date after a break in the connection. Broadcast turns this
  // update into a full snapshot for the pages that want it.
  if (up)
    updates.push_back({PageUpdate::Kind::kAll, "", "{\"t\":\"reload\"}", "{\"t\":\"reload\"}"});
  asio::post(ioc_, [this, updates] { Broadcast(updates); });
}

void CGateway::Impl::Broadcast(const std::vector<PageUpdate>& updates) {
  for (const PageUpdate& u : updates) {
    // The reload text is a mark and is not sent itself: each page that wants it gets a snapshot
    // made with its own filter, with names for counter pages.
    const bool reload = u.kind == PageUpdate::Kind::kAll && u.json == "{\"t\":\"reload\"}";
    for (const auto& s : sessions_) {
      if (!s->Wants(u)) continue;
      if (reload) {
        s->Send(Snapshot(s->filter(), s->staff()));
      } else {
        s->Send(s->staff() ? u.staff_json : u.json);
      }
    }
  }
}

// Checks the queue, asks the server for a ticket as an outside program, matches the printed ticket
// with a client_add and counts the people ahead. It can hold its worker for about ten seconds: 3
// to connect, 5 for ticket and client, 2 for the new list. Failures come back as JSON too.
std::string CGateway::Impl::MakeTicket(const std::string& queue_id) {
  auto fail = [](const std::string& msg) {
    return "{\"ok\":false,\"msg\":" + JsonString(msg) + "}";
  };
  if (!IsSafeId(queue_id) || queue_id == "@Done") return fail("没有这个队列");
  std::string queue_name;
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (!server_up_) return fail("排队服务器未连接，暂时不能取号");
    const auto* q = state_.FindQueue(queue_id);
    if (!q) return fail("没有这个队列");
    // A max_count of 0 turns the limit off. With 20 places, 19 waiting clients let the request
    // pass and 20 refuse it.
    if (q->max_count > 0 && q->WaitingCount() >= q->max_count) {
      return fail(q->name + "排队人数已满，请稍后再取号");
    }
    // Copied because q points into the state, which may change once the lock is released.
    queue_name = q->name;
  }
  PendingTicket pending{queue_id, {}};
  {
    std::lock_guard<std::mutex> lock(state_mutex_);
    // Registered before the request is sent: the client_add can arrive on a link thread earlier
    // than the printed ticket and would otherwise be missed. The entry points at a local object,
    // so Clear removes it on each way out of the method.
    pending_tickets_.insert(&pending);
  }
  struct Clear {
    Impl* gw;
    PendingTicket* pending;
    ~Clear() {
      std::lock_guard<std::mutex> lock(gw->state_mutex_);
      gw->pending_tickets_.erase(pending);
    }
  } clear{this, &pending};

  CNetSock outside;
  if (!outside.Connect(options_.server.host, options_.server.outside, 3s) ||
      !outside.Send(Envelope("Add_client", queue_id))) {
    return fail("无法连接排队服务器");
  }
  // The server answers with the ticket it sends to the print terminals.
  std::string text, printed;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (printed.empty()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline covers this wait and the one for the client_add below. Running out of time here
    // is no failure yet: printed stays empty, and the number is then not compared.
    if (left.count() <= 0 || outside.Receive(text, left) != CNetSock::RecvResult::kMessage) break;
    if (ContentOf(text) == "print_content") printed = text;
  }
  outside.Close();
  // The client whose number the printed ticket shows: kiosks taking tickets for one queue at
  // once can only be told apart that way.
  auto find_mine = [&]() -> const CHallState::Client* {
    for (const auto& c : pending.adds) {
      // The number is searched for with the marks around it, so ">A12<" does not match a ticket
      // showing A123. Without a printed ticket the first client added to the queue is taken.
      if (printed.empty() || printed.find(">" + c.number + "<") != std::string::npos) return &c;
    }
    return nullptr;
  };
  // Declared after clear and therefore released before it on return. Clear's destructor locks the
  // same mutex and would wait for good if this thread still held it.
  std::unique_lock<std::mutex> lock(state_mutex_);
  // The condition is tested even when the deadline has already passed, so an add that arrived
  // during the wait for the printed ticket is still found.
  state_changed_.wait_until(lock, deadline, [&] { return find_mine() != nullptr; });
  if (!find_mine()) return fail("取号失败，请重试或联系工作人员");
  // A copy, because the wait below releases the lock and another add could then move the vector's
  // elements.
  const CHallState::Client mine = *find_mine();
  // People ahead: the waiting clients in front of it once the queue's new list has come.
  int ahead = -1;
  // Clients already with a staffer are not counted: with A1 at a counter, A2 waiting and this
  // client next, ahead is 1. The list is looked at before any waiting, so one that has already
  // come is used at once. A queue that has disappeared ends the wait.
  state_changed_.wait_for(lock, 2s, [&] {
    const auto* q = state_.FindQueue(queue_id);
    if (!q) return true;
    int waiting = 0;
    for (const auto& c : q->clients) {
      if (c.id == mine.id) {
        ahead = waiting;
        return true;
      }
      if (c.staffer.empty()) ++waiting;
    }
    return false;
  });
  // The client did not show up in the list in time, so those now waiting in the queue are counted
  // instead, or 0 when the queue is gone.
  if (ahead < 0) {
    const auto* q = state_.FindQueue(queue_id);
    ahead = q ? q->WaitingCount() : 0;
  }
  Log("网页取号：" + mine.number + " " + queue_id, 3);
  return "{\"ok\":true,\"number\":" + JsonString(mine.number) +
         ",\"queue\":" + JsonString(queue_id) + ",\"queue_name\":" + JsonString(queue_name) +
         ",\"time\":" + JsonString(mine.time_enter) + ",\"ahead\":" + std::to_string(ahead) +
         ",\"printed\":" + (printed.empty() ? "false" : "true") + "}";
}

CGateway::CGateway(GatewayOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Stop has to run while impl_ still exists: it joins the network thread, and destroying a
// std::thread that is still joinable would end the program.
CGateway::~CGateway() {
  Stop();
}
bool CGateway::Start(std::string& error) {
  return impl_->Start(error);
}
void CGateway::Stop() {
  impl_->Stop();
}
uint16_t CGateway::port() const {
  return impl_->port();
}

}  // namespace webhall
