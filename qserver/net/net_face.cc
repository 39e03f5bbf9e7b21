#include "qserver/net/net_face.h"

#include <netdb.h>
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <future>

#include "common/base/operator_report.h"
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_cmd_msg.h"
#include "qserver/core/data_face.h"

namespace {

constexpr std::chrono::milliseconds kPlayerSpacing{50};

std::size_t Index(PeerKind kind) {
  return static_cast<std::size_t>(kind);
}

std::string Dotted(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

// The lines logged around a command, by the kind of its sender.
const char* DoneLine(PeerKind kind) {
  switch (kind) {
    case PeerKind::kConsole:
      return "CNetFace::OnEyeData 完成操作";
    case PeerKind::kOutside:
      return "CNetFace::OnExtData 完成操作";
    default:
      return "CNetFace::OnVCData 完成操作";
  }
}

const char* ErrorLine(PeerKind kind) {
  switch (kind) {
    case PeerKind::kConsole:
      return "CNetFace::OnEyeData 发生异常";
    case PeerKind::kOutside:
      return "CNetFace::OnExtData 发成异常";
    default:
      return nullptr;
  }
}

// The trace of a received envelope; a login's password never reaches the log.
std::string TraceOf(const CWlCmdMsg& envelope) {
  CWlCmdMsg shown = envelope;
  if (strcasecmp(envelope.cmd_name.c_str(), "staffer_login") == 0 && !shown.P1.empty()) {
    shown.P1 = "***";
  }
  std::string text;
  shown.to_str(text);
  return text;
}

}  // namespace

CNetFace::CNetFace(CDataFace& core, CWlLog* log) : core_(core), log_(log) {}

CNetFace::~CNetFace() {
  Stop();
}

bool CNetFace::StartSrv() {
  bool all = true;
  for (PeerKind kind : kAllPeerKinds) {
    if (listeners_[Index(kind)] != nullptr) continue;
    if (!OpenListener(kind)) {
      all = false;
      // A kind whose socket cannot be made stops the opening of the kinds after it; a failed
      // listen stops it only for the console.
      if (listeners_[Index(kind)] == nullptr) break;
    }
  }
  if (!io_thread_.joinable()) {
    work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        io_.get_executor());
    io_thread_ = std::thread([this] { io_.run(); });
  }
  return all;
}

bool CNetFace::OpenListener(PeerKind kind) {
  const int port = PortOf(kind, core_.global());
  auto acceptor = std::make_unique<asio::ip::tcp::acceptor>(io_);
  std::error_code ec;
  acceptor->open(asio::ip::tcp::v4(), ec);
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind({asio::ip::address_v4::any(), static_cast<uint16_t>(port)}, ec);
  const std::string p = std::to_string(port);
  if (ec) {
    switch (kind) {
      case PeerKind::kConsole:
        LogTo(log_, "CNetFace::StartSrv 建立Socket(" + p + ")失败！", 1);
        break;
      case PeerKind::kCaller:
        LogTo(log_, "CNetFace::StartSrv 呼叫器 socket 建立失败,端口号：" + p, 1);
        break;
      case PeerKind::kPlayer:
        LogTo(log_, "CNetFace::StartSrv 播放器 socket 建立失败,端口号：" + p, 1);
        break;
      default:
        LogTo(log_, "CNetFace::StartSrv 外部socket 建立失败，端口：" + p, 1);
        break;
    }
    return false;
  }
  acceptor->listen(5, ec);
  if (ec) {
    switch (kind) {
      case PeerKind::kConsole:
        LogTo(log_, "Socket(eye) Listen Failed", 1);
        return false;  // leaves no listener: nothing after the console opens
      case PeerKind::kCaller:
        LogTo(log_, "CNetFace::StartSrv 呼叫器 Listen 函数失败!", 1);
        break;
      case PeerKind::kPlayer:
        LogTo(log_, "CNetFace::StartSrv 播放器 Listen 函数失败!", 1);
        break;
      default:
        break;
    }
    listeners_[Index(kind)] = std::move(acceptor);  // kept, so a later start does not retry it
    return false;
  }
  ports_[Index(kind)] = acceptor->local_endpoint().port();
  LogTo(log_,
        "CNetFace::StartSrv " + std::string(InfoOf(kind).port_key) + " " +
            std::to_string(ports_[Index(kind)]),
        2);
  listeners_[Index(kind)] = std::move(acceptor);
  Accept(kind);
  return true;
}

int CNetFace::ListeningPort(PeerKind kind) const {
  return ports_[Index(kind)];
}

void CNetFace::Accept(PeerKind kind) {
  asio::ip::tcp::acceptor* acceptor = listeners_[Index(kind)].get();
  acceptor->async_accept([this, kind, acceptor](std::error_code ec, asio::ip::tcp::socket s) {
    if (!acceptor->is_open()) return;
    if (!ec) OnAccept(kind, std::move(s));
    Accept(kind);
  });
}

void CNetFace::OnAccept(PeerKind kind, asio::ip::tcp::socket socket) {
  std::error_code ec;
  const asio::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;  // already gone
  const std::string address = Dotted(peer.address());
  LogTo(log_, std::string(InfoOf(kind).accept_line) + address, 2);

  CNetConnection::Handlers handlers{
      [this](const ConnectionPtr& c, std::string text) { OnMessage(c, std::move(text)); },
      [this](const ConnectionPtr& c, std::string_view why) { OnClosed(c, why); }};
  auto c = std::make_shared<CNetConnection>(std::move(socket), kind, address, std::move(handlers));
  c->Start();
  if (kind == PeerKind::kPlayer) {
    // A new player first learns who is logged in where; only then does it join the broadcasts.
    commands_.Post([this, c] {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      core_.SendLoginsToPlayer(c);
      AddToList(c);
    });
  } else {
    AddToList(c);
  }
}

void CNetFace::AddToList(const ConnectionPtr& c) {
  std::lock_guard<std::mutex> lock(lists_mutex_);
  if (!c->gone()) lists_[Index(c->kind())].push_back(c);
}

void CNetFace::OnMessage(const ConnectionPtr& c, std::string text) {
  if (c->kind() == PeerKind::kPlayer || c->kind() == PeerKind::kPrinter) return;
  commands_.Post([this, c, text = std::move(text)] { HandleCommand(c, text); });
}

void CNetFace::HandleCommand(const ConnectionPtr& c, const std::string& text) {
  {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    try {
      if (c->kind() == PeerKind::kOutside && (text.empty() || text[0] != '<')) {
        LogTo(log_, text, 5);
        core_.SlashDispatch(text, c);
      } else {
        CWlCmdMsg envelope(log_);
        const bool valid = envelope.Init(text);
        LogTo(log_, valid ? TraceOf(envelope) : text, 5);
        if (valid) core_.XmlDispatch(envelope, c);
      }
    } catch (const std::exception&) {
      if (const char* line = ErrorLine(c->kind())) LogTo(log_, line, 1);
    }
  }
  LogTo(log_, DoneLine(c->kind()), 5);
}

bool CNetFace::RunAsCommand(const std::function<void()>& job,
                            const std::function<bool()>& give_up) {
  auto task = std::make_shared<std::packaged_task<void()>>([this, job] {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    job();
  });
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

void CNetFace::OnClosed(const ConnectionPtr& c, std::string_view why) {
  {
    std::lock_guard<std::mutex> lock(lists_mutex_);
    auto& list = lists_[Index(c->kind())];
    std::erase(list, c);
  }
  if (why == "overflow") {
    LogTo(log_, "CNetFace: 超过 2MB 的数据没有结束符，断开连接：" + c->address(), 1);
  } else if (why == "cut off") {
    LogTo(log_, "CNetFace: 发送队列超出上限，对方不再接收，断开连接：" + c->address(), 1);
  }
  if (c->kind() != PeerKind::kCaller) return;
  // A caller terminal that goes away while logged in is logged off its counter, in order with
  // the commands it sent before.
  commands_.Post([this, c] {
    std::lock_guard<std::recursive_mutex> lock(lock_);
    try {
      if (c->LoginField("/Data") != "Login") return;
      CWlCmdMsg envelope(log_);
      envelope.cmd_name = "Staffer_logoff";
      envelope.P2 = c->LoginField("/Counter");
      core_.XmlDispatch(envelope, nullptr);
    } catch (const std::exception&) {
      LogTo(log_, InfoOf(PeerKind::kCaller).close_error, 1);
    }
  });
}

void CNetFace::Stop() {
  commands_.Stop();
  for (auto& l : listeners_) {
    if (l != nullptr) {
      asio::post(io_, [acceptor = l.get()] {
        std::error_code ignored;
        acceptor->close(ignored);
      });
    }
  }
  for (PeerKind kind : kAllPeerKinds) {
    for (const ConnectionPtr& c : Snapshot(kind)) c->Close();
  }
  work_.reset();
  if (io_thread_.joinable()) io_thread_.join();
  for (auto& l : listeners_) l.reset();
  std::lock_guard<std::mutex> lock(lists_mutex_);
  for (auto& list : lists_) list.clear();
}

std::vector<ConnectionPtr> CNetFace::Snapshot(PeerKind kind) const {
  std::lock_guard<std::mutex> lock(lists_mutex_);
  return lists_[Index(kind)];
}

int CNetFace::SendToKind(PeerKind kind, std::string_view text, std::string_view state_key) {
  LogTo(log_, InfoOf(kind).send_start, 5);
  const std::vector<ConnectionPtr> peers = Snapshot(kind);
  if (!peers.empty()) {
    // Converted once; every connection queues the same bytes.
    const std::shared_ptr<const std::string> wire = CNetConnection::WireForm(text);
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < peers.size(); ++i) {
      if (kind == PeerKind::kPlayer) {
        peers[i]->SendWire(wire, now + kPlayerSpacing * static_cast<int>(i),
                           std::string(state_key));
      } else {
        peers[i]->SendWire(wire);
      }
    }
  }
  LogTo(log_, InfoOf(kind).send_end, 5);
  return static_cast<int>(peers.size());
}

int CNetFace::SendToCallers(std::string_view text) {
  return SendToKind(PeerKind::kCaller, text);
}
int CNetFace::SendToConsoles(std::string_view text) {
  return SendToKind(PeerKind::kConsole, text);
}
int CNetFace::SendToPlayers(std::string_view text, std::string_view state_key) {
  return SendToKind(PeerKind::kPlayer, text, state_key);
}
int CNetFace::SendToOutside(std::string_view text) {
  return SendToKind(PeerKind::kOutside, text);
}
int CNetFace::SendToHardware(std::string_view text) {
  return SendToKind(PeerKind::kHardware, text);
}

void CNetFace::SendToPrinters(const CWlDataMsg& msg) {
  if (!HasPrinters()) return;
  std::string text;
  if (!msg.to_xml(text, log_)) {
    LogTo(log_, "打印数据转换成 string 出错", 1);
    return;
  }
  SendToKind(PeerKind::kPrinter, text);
}

void CNetFace::SendText(const ConnectionPtr& connection, std::string_view text) {
  if (connection != nullptr) connection->Send(text);
}

ConnectionPtr CNetFace::FindByLogin(PeerKind kind, std::string_view key,
                                    std::string_view value) const {
  for (const ConnectionPtr& c : Snapshot(kind)) {
    if (c->LoginField(key) == value) return c;
  }
  return nullptr;
}

ConnectionPtr CNetFace::FindCallerByStaffer(std::string_view staffer_id) const {
  return FindByLogin(PeerKind::kCaller, "/Staffer", staffer_id);
}

ConnectionPtr CNetFace::FindCallerByCounter(std::string_view counter_id) const {
  return FindByLogin(PeerKind::kCaller, "/Counter", counter_id);
}

ConnectionPtr CNetFace::FindConsoleByController(std::string_view controller_id) const {
  return FindByLogin(PeerKind::kConsole, "/Controller", controller_id);
}

int CNetFace::GetUserList(std::vector<CWlUserList::User>& users) const {
  const int before = static_cast<int>(users.size());
  for (const ConnectionPtr& c : Snapshot(PeerKind::kCaller)) {
    if (c->login_text().empty()) continue;
    users.push_back({c->LoginField("/Staffer"), c->LoginField("/Name"), "Staffer",
                     c->address() + ":" + c->LoginField("/ChatPort")});
  }
  for (const ConnectionPtr& c : Snapshot(PeerKind::kConsole)) {
    if (c->login_text().empty()) continue;  // a console counts once its controller logged in
    users.push_back({c->LoginField("/Controller"), "", "Controller",
                     c->address() + ":" + c->LoginField("/ChatPort")});
  }
  return static_cast<int>(users.size()) - before;
}

int CNetFace::GetOutsideCount() const {
  return static_cast<int>(Snapshot(PeerKind::kOutside).size());
}

bool CNetFace::HasPrinters() const {
  return !Snapshot(PeerKind::kPrinter).empty();
}

int CNetFace::CountCallersOfQueue(std::string_view queue_id) const {
  int n = 0;
  for (const ConnectionPtr& c : Snapshot(PeerKind::kCaller)) {
    if (c->login_text().empty()) continue;
    for (const std::string& id : c->LoginCategories()) {
      if (id == queue_id) {
        ++n;
        break;
      }
    }
  }
  return n;
}

std::string CNetFace::GetLocalAddress(CWlLog* log) {
  char host[256] = {};
  std::string why;
  if (gethostname(host, sizeof host - 1) != 0) {
    why = std::string("gethostname(") + std::to_string(errno) + "): " + std::strerror(errno);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc == 0 && found != nullptr) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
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
