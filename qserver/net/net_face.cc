/*
 * Listens on one port per kind of peer, checks who connects against address rules and connection
 * counts, and turns received texts into jobs for the command queue. Socket work runs on the
 * network thread that drives io_; handler_ is called from jobs in commands_, whose closures keep
 * the connection alive. Sends go the other way through Deliver, which runs them, posts them to the
 * network thread, or holds them until the running command releases or drops them. Configure
 * belongs before the first StartSrv, which builds the connection limits from the settings, and
 * Stop must finish before the members are destroyed.
 */
#include "qserver/net/net_face.h"

#include <netdb.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "common/base/operator_report.h"
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/records/global_data.h"

namespace {

// Delay between neighbouring players in one broadcast: the first is due at once, the second after
// 50 ms, the third after 100 ms.
constexpr std::chrono::milliseconds kPlayerSpacing{50};

// Position of a kind in listeners_, ports_ and listen_failures_, which all share this order.
std::size_t Index(PeerKind kind) {
  return static_cast<std::size_t>(kind);
}

std::string Dotted(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

}  // namespace

CNetFace::CNetFace(CWlLog* log) : log_(log), refusals_(log) {}

// Takes no lock, while accept and close handlers read settings_ on the network thread, so call it
// before that thread runs. connections_per_address is read only by the first StartSrv.
void CNetFace::Configure(NetSettings settings) {
  settings_ = std::move(settings);
}

// Handlers on the network thread capture this, so that thread has to be joined before any member
// goes away.
CNetFace::~CNetFace() {
  Stop();
}

// Can be called again after a partial failure: kinds that already have a listener are skipped and
// the others tried again. The result therefore speaks only for the kinds tried in this call.
bool CNetFace::StartSrv(const CGlobalData& global) {
  // Built once, so that a repeated start keeps the counts of connections already admitted.
  if (limits_ == nullptr) {
    limits_ = std::make_unique<ConnectionLimits>(settings_.connections_per_address,
                                                 ConnectionLimits::TotalFromDescriptorLimit());
    accept_pause_ = std::make_unique<asio::steady_timer>(io_);
    for (PeerKind kind : kAllPeerKinds) LogTo(log_, settings_.access.Describe(kind), 2);
    LogTo(log_,
          "CNetFace: 每个地址最多 " + std::to_string(limits_->per_address()) + " 个连接，共最多 " +
              std::to_string(limits_->total()) + " 个",
          2);
  }
  bool all = true;
  for (PeerKind kind : kAllPeerKinds) {
    if (listeners_[Index(kind)] != nullptr) continue;
    // A kind that cannot be opened does not keep the kinds after it from being tried, so that a
    // start reports every port that is taken, not only the first.
    if (!OpenListener(kind, PortOf(kind, global))) all = false;
  }
  // The work guard must exist before run() starts: if every port failed there is nothing pending,
  // and run() would return at once and end the thread.
  if (!io_thread_.joinable()) {
    work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        io_.get_executor());
    io_thread_ = std::thread([this] { io_.run(); });
  }
  serving_.store(true);
  return all;
}

// Every step up to bind is skipped once ec is set, so the error reported is that of the first step
// that failed. Failures before listen leave no entry in listeners_, which is what makes a later
// StartSrv try the kind again.
bool CNetFace::OpenListener(PeerKind kind, int port) {
  auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io_);
  std::error_code ec;
  const asio::ip::tcp::endpoint where(settings_.listen_address, static_cast<uint16_t>(port));
  acceptor->open(where.protocol(), ec);
  // Has to be set before bind to have an effect; it lets a restarted server take its port while
  // old connections on it are still in TIME_WAIT.
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(where, ec);
  const std::string p = std::to_string(port);
  const PeerKindInfo& info = InfoOf(kind);
  // Cleared on each attempt, so a retry that works does not leave the old reason behind.
  listen_failures_[Index(kind)].clear();
  if (ec) {
    LogTo(log_, std::string(info.socket_error) + p + std::string(info.socket_error_end), 1);
    listen_failures_[Index(kind)] = ec.message();
    return false;
  }
  // The kernel's longest queue of connections waiting for accept, not a handful: with a short one
  // a flood of connections from one device keeps every other peer of the port from connecting.
  acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (!info.listen_error.empty()) LogTo(log_, info.listen_error, 1);
    listen_failures_[Index(kind)] = ec.message();
    // The console's failure leaves no listener, so that nothing after the console opens; the
    // others are kept, so that a later start does not retry them.
    if (kind != PeerKind::kConsole) listeners_[Index(kind)] = std::move(acceptor);
    return false;
  }
  // Asked of the socket rather than copied from port: with port 0 the kernel picks a free one, and
  // this is the number peers can reach.
  ports_[Index(kind)] = acceptor->local_endpoint().port();
  LogTo(log_,
        "CNetFace::StartSrv " + std::string(InfoOf(kind).port_key) + " " +
            std::to_string(ports_[Index(kind)]),
        2);
  // Stored before Accept is called, because Accept takes the acceptor from listeners_.
  listeners_[Index(kind)] = std::move(acceptor);
  Accept(kind);
  return true;
}

int CNetFace::ListeningPort(PeerKind kind) const {
  return ports_[Index(kind)];
}

// The system's message from the last attempt to open this kind, empty if that attempt succeeded.
std::string CNetFace::ListenFailure(PeerKind kind) const {
  return listen_failures_[Index(kind)];
}

// Keeps one pending accept per kind, each handler starting the next. The raw acceptor pointer
// stays valid in the handlers because Stop resets listeners_ only after joining the network
// thread.
void CNetFace::Accept(PeerKind kind) {
  asio::ip::tcp::acceptor* acceptor = listeners_[Index(kind)].get();
  acceptor->async_accept([this, kind, acceptor](std::error_code ec, asio::ip::tcp::socket s) {
    // Closing the acceptor completes the pending accept with an error; returning without a new
    // Accept is what ends the chain.
    if (!acceptor->is_open()) return;
    if (ec == asio::error::no_descriptors || ec.value() == ENFILE ||
        ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
      // The waiting connection stays queued in the kernel; accepting pauses a moment instead of
      // failing in a loop that would take the whole processor.
      if (!out_of_descriptors_) {
        LogTo(log_, "CNetFace: 无法接受新连接（" + ec.message() + "），稍后再试", 1);
      }
      // Shared by all kinds: the shortage is logged once and not again until some accept succeeds.
      out_of_descriptors_ = true;
      // The timer is owned by its own handler, which keeps it alive until it fires.
      auto pause = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
      pause->async_wait([this, kind, acceptor, pause](std::error_code wait_ec) {
        if (!wait_ec && acceptor->is_open()) Accept(kind);
      });
      return;
    }
    // Other errors, such as a peer that gave up before being accepted, concern that one
    // connection, so accepting simply goes on.
    if (!ec) {
      out_of_descriptors_ = false;
      OnAccept(kind, std::move(s));
    }
    Accept(kind);
  });
}

// Decides whether a connection may stay. The address rules come first, so a forbidden address
// never takes a place in limits_. Each true result holds one place, which OnClosed gives back
// through Release.
bool CNetFace::Admit(PeerKind kind, const std::string& address) {
  const PeerKindInfo& info = InfoOf(kind);
  const std::string port =
      std::string(info.port_key) + "（端口 " + std::to_string(ports_[Index(kind)]) + "）";
  if (!settings_.access.Allows(kind, address)) {
    refusals_.Refused(address + " " + std::string(info.port_key),
                      "拒绝 " + address + " 连接 " + port + "：" + std::string(kHallConfFile) +
                          " 不允许该地址连接此端口（在其中为 " + std::string(info.port_key) +
                          " 加一行允许它的地址或网络）");
    return false;
  }
  switch (limits_->Admit(address)) {
    case ConnectionLimits::Verdict::kAdmitted:
      return true;
    case ConnectionLimits::Verdict::kAddressFull:
      refusals_.Refused(address + " per-address",
                        "拒绝 " + address + " 连接 " + port + "：该地址已有 " +
                            std::to_string(limits_->per_address()) + " 个连接（上限为 " +
                            std::string(kHallConfFile) + " 的 connections_per_address）");
      return false;
    case ConnectionLimits::Verdict::kTotalFull:
      // Keyed without the address, unlike the other refusals, because the total is one condition
      // shared by everyone.
      refusals_.Refused("total", "拒绝 " + address + " 连接 " + port + "：连接总数已达上限 " +
                                     std::to_string(limits_->total()) +
                                     "（文件描述符上限 LimitNOFILE 减去保留的 " +
                                     std::to_string(ConnectionLimits::kReserve) + " 个）");
      return false;
  }
  return false;
}

// The text from Dotted is both counted in Admit and given to the connection, so that OnClosed
// releases the same address that was counted.
void CNetFace::OnAccept(PeerKind kind, asio::ip::tcp::socket socket) {
  std::error_code ec;
  const asio::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;  // already gone
  const std::string address = Dotted(peer.address());
  if (!Admit(kind, address)) {
    socket.close(ec);  // lingering is off: closed at once
    return;
  }
  LogTo(log_, std::string(InfoOf(kind).accept_line) + address, 2);

  CNetConnection::Handlers handlers{
      [this](const ConnectionPtr& c, std::string text) { OnMessage(c, std::move(text)); },
      [this](const ConnectionPtr& c, CNetConnection::CloseReason why) { OnClosed(c, why); }};
  CNetConnection::Limits limits;
  limits.message_timeout = settings_.message_timeout;
  auto c = std::make_shared<CNetConnection>(std::move(socket), kind, address, std::move(handlers),
                                            limits, &budget_);
  c->Start();
  if (kind == PeerKind::kPlayer) {
    // A new player first learns who is logged in where; only then does it join the broadcasts.
    commands_.Post(
        [this, c] {
          // The greeting and the registration share one job, so no broadcast made by another
          // command falls between them. If the greeting throws a std::exception, it is logged and
          // the player still joins.
          if (handler_ != nullptr) {
            try {
              handler_->OnPlayerJoined(c);
            } catch (const std::exception& e) {
              LogCommandFailure(c, e.what());
            }
          }
          registry_.Add(c);
        },
        c.get());
  } else {
    registry_.Add(c);
  }
}

// Texts from players and printers are ignored. For the rest, CommandQueued comes before Post,
// since the job could otherwise finish and call CommandDone before it was counted; the connection
// uses this count to pause reading. The pointer passed as the tag is what OnClosed hands to Drop.
void CNetFace::OnMessage(const ConnectionPtr& c, std::string text) {
  if (c->kind() == PeerKind::kPlayer || c->kind() == PeerKind::kPrinter) return;
  c->CommandQueued();
  commands_.Post(
      [this, c, text = std::move(text)] {
        HandleCommand(c, text);
        c->CommandDone();
      },
      c.get());
}

// Catches whatever the handler throws, so that OnMessage still reaches CommandDone after a failed
// command and the connection's count of waiting commands goes down.
void CNetFace::HandleCommand(const ConnectionPtr& c, const std::string& text) {
  if (handler_ != nullptr) {
    try {
      handler_->OnCommand(c, text);
    } catch (const std::exception& e) {
      LogCommandFailure(c, e.what());
    } catch (...) {
      LogCommandFailure(c, "unknown exception");
    }
  }
  LogTo(log_, InfoOf(c->kind()).command_done, 5);
}

void CNetFace::LogCommandFailure(const ConnectionPtr& c, std::string_view what) {
  const PeerKindInfo& info = InfoOf(c->kind());
  if (!info.command_error.empty()) LogTo(log_, info.command_error, 1);
  LogTo(log_,
        "CNetFace: " + std::string(info.name) + " " + c->address() + " 的命令发生异常：" +
            std::string(what),
        1);
}

// The time is a lower bound: when it comes, the job only joins the command queue and runs after
// what already waits there. A time that has passed skips the timer.
void CNetFace::PostCommandAt(std::chrono::steady_clock::time_point when,
                             std::function<void()> job) {
  if (when <= std::chrono::steady_clock::now()) {
    commands_.Post(std::move(job));
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(io_, when);
  timer->async_wait([this, timer, job = std::move(job)](std::error_code ec) mutable {
    if (!ec) commands_.Post(std::move(job));
  });
}

// Runs job on the command queue and blocks until it is done, asking give_up about every 100 ms. An
// exception from job, other than a future_error, is rethrown here by get(). Don't call it from a
// command: the job could not start until the caller returned, leaving only give_up to end the
// wait.
bool CNetFace::RunAsCommand(const std::function<void()>& job,
                            const std::function<bool()>& give_up) {
  // Shared because the queue takes a copyable function and a packaged_task can only be moved. The
  // task copies job, but whatever job captured by reference must still be alive if it runs after
  // give_up.
  auto task = std::make_shared<std::packaged_task<void()>>(job);
  std::future<void> done = task->get_future();
  commands_.Post([task] { (*task)(); });
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (give_up()) return false;  // the job may still run later; it owns its copy
  }
  try {
    done.get();
    return true;
  } catch (const std::future_error&) {
    return false;  // dropped by a stopping queue
  }
}

// Undoes what OnAccept set up: the connection leaves the registry, so new broadcasts miss it, and
// its place in limits_ is freed. For callers it also decides when the handler hears of it: at
// once, or after the session's hold time.
void CNetFace::OnClosed(const ConnectionPtr& c, CNetConnection::CloseReason why) {
  registry_.Remove(c);
  const std::string who = std::string(InfoOf(c->kind()).port_key) + " " + c->address();
  // A peer that closed its side after its last command is served to the end, as it meant to be;
  // the commands of one that was cut off or failed are not run: nobody is there to be answered.
  if (const std::size_t dropped =
          why == CNetConnection::CloseReason::kEnded ? 0 : commands_.Drop(c.get());
      dropped > 0) {
    LogTo(log_,
          "CNetFace: 连接已断开，其 " + std::to_string(dropped) + " 条未执行的命令不再执行：" + who,
          2);
  }
  if (limits_ != nullptr) limits_->Release(c->address());
  switch (why) {
    case CNetConnection::CloseReason::kOverflow:
      LogTo(log_, "CNetFace: 超过 2MB 的数据没有结束符，断开连接：" + c->address(), 1);
      break;
    case CNetConnection::CloseReason::kCutOff:
      LogTo(log_, "CNetFace: 发送队列超出上限，对方不再接收，断开连接：" + c->address(), 1);
      break;
    case CNetConnection::CloseReason::kSlow:
      refusals_.Refused(c->address() + " slow",
                        "CNetFace: 一条消息 " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                               settings_.message_timeout)
                                               .count()) +
                            " 秒内没有收完（" + std::string(kHallConfFile) +
                            " 的 message_timeout），断开连接：" + who);
      break;
    case CNetConnection::CloseReason::kBudget:
      refusals_.Refused(c->address() + " budget",
                        "CNetFace: 所有连接未收完的消息已占用 " +
                            std::to_string(budget_.limit() / (1024 * 1024)) +
                            " MB 的上限，断开正在增长的连接：" + who);
      break;
    default:
      break;
  }
  if (c->kind() != PeerKind::kCaller) return;
  const std::chrono::seconds hold = c->session().hold();
  // Only a logged-in caller with a positive hold waits. With a hold of 30 s its close is posted 30
  // s later; during Stop no new hold begins, as its timer would keep the network thread running.
  if (hold.count() <= 0 || stopping_ || c->LoginField("/Data") != "Login") {
    return PostCallerClosed(c, false);
  }
  // The gateway takes this login up again from another connection within the grace (a restart of
  // its own); only then is the terminal handed over as gone.
  LogTo(log_,
        "网关保留柜台登录 " + std::to_string(hold.count()) + " 秒：" + c->LoginField("/Counter"),
        3);
  // The handler owns c, so the login fields can still be read when the hold ends. holds_ exists so
  // that Stop can cancel the timers; a cancelled one posts nothing.
  auto timer = std::make_shared<asio::steady_timer>(io_, hold);
  holds_.insert(timer);
  timer->async_wait([this, c, timer](std::error_code ec) {
    holds_.erase(timer);
    if (!ec) PostCallerClosed(c, true);
  });
}

// Called after Drop in OnClosed, which would otherwise remove this job too, as it carries the same
// tag.
void CNetFace::PostCallerClosed(const ConnectionPtr& c, bool after_hold) {
  // A caller terminal that goes away is handed over in order with the commands it sent before.
  commands_.Post(
      [this, c, after_hold] {
        if (handler_ == nullptr) return;
        // Checked when the job runs, not when the timer fires, so a new login that was waiting
        // ahead in the queue is seen as well.
        if (after_hold && FindCallerByCounter(c->LoginField("/Counter")) != nullptr) return;
        try {
          handler_->OnCallerClosed(c);
        } catch (const std::exception& e) {
          LogTo(log_, InfoOf(PeerKind::kCaller).close_error, 1);
          LogTo(log_, std::string("  ") + e.what(), 1);
        }
      },
      c.get());
}

// The order matters: stopping_ is set before any connection closes so that no login is held, and
// the command queue ends before the network it sends through. Must not run on the network thread,
// which it joins.
void CNetFace::Stop() {
  stopping_ = true;
  commands_.Stop();
  for (auto& l : listeners_) {
    if (l != nullptr) {
      // Closed on the network thread, where the accept handlers use the same acceptor; asio
      // sockets do not allow use from two threads at once.
      asio::post(io_, [acceptor = l.get()] {
        std::error_code ignored;
        acceptor->close(ignored);
      });
    }
  }
  for (PeerKind kind : kAllPeerKinds) {
    for (const ConnectionPtr& c : registry_.Snapshot(kind)) c->Close();
  }
  // A held login ends with the server (its logoff would find no command thread).
  asio::post(io_, [this] {
    // cancel() only queues the handlers, so their erase calls cannot change holds_ during this
    // loop.
    for (const auto& timer : holds_) timer->cancel();
  });
  // Without the guard, run() returns once the remaining handlers are finished, and the join can
  // end.
  work_.reset();
  if (io_thread_.joinable()) io_thread_.join();
  for (auto& l : listeners_) l.reset();
  registry_.Clear();
}

// Returns how many peers were chosen, not how many received the text. state_key matters only for
// players; SendToPeers ignores it for other kinds.
int CNetFace::SendToKind(PeerKind kind, std::string_view text, std::string_view state_key) {
  LogTo(log_, InfoOf(kind).send_start, 5);
  std::vector<ConnectionPtr> peers = registry_.Snapshot(kind);
  if (kind == PeerKind::kConsole) {
    // What goes to consoles tells of visitors: only consoles with a controller login get it.
    std::erase_if(peers, [](const ConnectionPtr& c) { return !c->session().controller(); });
  }
  const int count = SendToPeers(kind, std::move(peers), text, state_key);
  LogTo(log_, InfoOf(kind).send_end, 5);
  return count;
}

// Gives each console at most one of the two texts. The gateway test comes first, so a session that
// is both gateway and controller gets gateway_text; one that is neither gets nothing and is not
// counted.
int CNetFace::SendToConsoles(std::string_view text, std::string_view gateway_text) {
  const PeerKindInfo& info = InfoOf(PeerKind::kConsole);
  LogTo(log_, info.send_start, 5);
  std::vector<ConnectionPtr> others;
  std::vector<ConnectionPtr> gateways;
  for (ConnectionPtr& c : registry_.Snapshot(PeerKind::kConsole)) {
    if (c->session().gateway()) {
      gateways.push_back(std::move(c));
    } else if (c->session().controller()) {
      others.push_back(std::move(c));
    }
  }
  const int count = SendToPeers(PeerKind::kConsole, std::move(others), text, {}) +
                    SendToPeers(PeerKind::kConsole, std::move(gateways), gateway_text, {});
  LogTo(log_, info.send_end, 5);
  return count;
}

int CNetFace::SendToPeers(PeerKind kind, std::vector<ConnectionPtr> peers, std::string_view text,
                          std::string_view state_key) {
  const int count = static_cast<int>(peers.size());
  if (peers.empty()) return 0;
  // Converted once; every connection queues the same bytes.
  std::shared_ptr<const std::string> wire = CNetConnection::WireForm(text);
  // Read before wire is moved into the closure. The bytes are shared, so 1 MB for 200 peers counts
  // as 1 MB against the held limit, not 200.
  const std::size_t bytes = wire->size();
  // The key is copied because the caller's view may be gone by the time the closure runs. The
  // clock is read inside it too, so time spent held does not use up the spacing between players.
  auto send = [kind, peers = std::move(peers), wire = std::move(wire),
               key = std::string(state_key)] {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (kind == PeerKind::kPlayer) {
        peers[i]->SendWire(wire, now + kPlayerSpacing * static_cast<int>(i), key);
      } else {
        peers[i]->SendWire(wire);
      }
    }
  };
  Deliver(std::move(send), bytes);
  return count;
}

// Does nothing for a null peer or one that is not a CNetConnection.
void CNetFace::SendText(const PeerPtr& peer, std::string_view text) {
  ConnectionPtr connection = std::dynamic_pointer_cast<CNetConnection>(peer);
  if (connection == nullptr) return;
  std::shared_ptr<const std::string> wire = CNetConnection::WireForm(text);
  const std::size_t bytes = wire->size();
  Deliver([connection, wire = std::move(wire)] { connection->SendWire(wire); }, bytes);
}

// Chooses by calling thread: the holding thread stores the send, the network thread runs it at
// once, ahead of sends still posted, and any other thread posts it.
void CNetFace::Deliver(std::function<void()> send, std::size_t bytes) {
  if (Holding()) {
    // Reaching the limit exactly is allowed. The check precedes both changes, so a refused send
    // leaves the held list and its count as they were.
    if (held_bytes_ + bytes > kMaxHeldBytes) {
      // What the command holds is dropped with it (DropSends); the core undoes it and logs this.
      throw std::length_error("命令要发送的内容超过 " +
                              std::to_string(kMaxHeldBytes / (1024 * 1024)) + " MB 的上限");
    }
    held_bytes_ += bytes;
    held_.push_back(std::move(send));
  } else if (io_.get_executor().running_in_this_thread()) {
    send();
  } else {
    asio::post(io_, std::move(send));
  }
}

// Relaxed order is enough: a thread only asks whether its own id is stored, and held_ is touched
// only by the thread for which this is true.
bool CNetFace::Holding() const {
  return holder_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

// Must be followed on the same thread by ReleaseSends or DropSends; from another thread both
// return without effect. There is one holder at a time, since a second call from elsewhere would
// replace the id.
void CNetFace::HoldSends() {
  holder_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void CNetFace::ReleaseSends() {
  if (!Holding()) return;
  holder_.store(std::thread::id(), std::memory_order_relaxed);
  held_bytes_ = 0;
  if (held_.empty()) return;
  std::vector<std::function<void()>> sends;
  sends.swap(held_);
  // One job for the whole command: the network thread is woken once and queues every message
  // before it writes, instead of being woken for each peer in turn.
  asio::post(io_, [sends = std::move(sends)] {
    for (const auto& send : sends) send();
  });
}

// The failure counterpart of ReleaseSends: nothing held has reached a connection yet, so clearing
// the list leaves no trace at the peers.
void CNetFace::DropSends() {
  if (!Holding()) return;
  holder_.store(std::thread::id(), std::memory_order_relaxed);
  held_.clear();
  held_bytes_ = 0;
}

// Returns the first IPv4 address the host name resolves to, or an empty string after reporting the
// reason.
std::string CNetFace::GetLocalAddress(CWlLog* log) {
  char host[256] = {};
  std::string why;
  // One byte less than the buffer, so the final zero remains even if the name is cut short.
  if (gethostname(host, sizeof host - 1) != 0) {
    why = std::string("gethostname(") + std::to_string(errno) + "): " + std::strerror(errno);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc == 0 && found != nullptr) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
      // Converted to host order so that shifts yield the parts from left to right: 0xC0A80105
      // gives 192.168.1.5. The value is copied out before freeaddrinfo releases the list it came
      // from.
      const uint32_t a = ntohl(in->sin_addr.s_addr);
      freeaddrinfo(found);
      return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
             std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
    }
    why = std::string("getaddrinfo(") + std::to_string(rc) + "): " + gai_strerror(rc);
  }
  qms::ReportToOperator("网络失败：\n" + why, "qserver", log);
  return {};
}
