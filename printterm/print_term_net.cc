/*
 * Receives print jobs over TCP in two directions, through connections made to configured servers
 * and through connections accepted on a listening port, and hands both to the job callback. Tick
 * drives it: the first call may open the port, and each call starts a thread for server entries
 * that need a connection. RunServer and RunAccepted then loop on their sockets and pass complete
 * texts to HandleText, where the two paths meet. Worker threads signal their end through atomic
 * flags, and another thread joins them before the connection record is destroyed. Stop sets the
 * flag that these loops test, then joins in an order that lets no new worker appear.
 */
#include "printterm/print_term_net.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/base/text_codec.h"
#include "common/base/wl_log.h"
#include "common/net/frame_assembler.h"
#include "common/net/net_sock.h"
#include "common/xml/dom_xml.h"

namespace {

// How long a blocked receive or accept waits before it looks at the stop flag again; messages are
// handled the moment they arrive, this only bounds how long Stop takes.
constexpr std::chrono::milliseconds kPollSlice{200};
// Shorter than the 5000 ms tick, so an attempt that times out is normally over before the next
// tick wants to start another.
constexpr std::chrono::milliseconds kConnectTimeout{4000};

}  // namespace

struct CPrintTermNet::ServerConn {
  CNetSock sock;
  std::thread thread;
  std::atomic<int> state{kCreated};
  std::atomic<bool> busy{false};    // its thread is connecting or receiving
  std::atomic<bool> closed{false};  // the server closed it: destroy at the next tick
  explicit ServerConn(CWlLog* log) : sock(log) {}
};

// Owns the descriptor: destroying the record closes it, so its thread must be joined first, as
// ReapAccepted does.
struct CPrintTermNet::Accepted {
  int fd = -1;
  std::thread thread;
  std::atomic<bool> done{false};
  ~Accepted() {
    if (fd >= 0) close(fd);
  }
};

CPrintTermNet::CPrintTermNet(std::string servers, int32_t listen_port, Callbacks callbacks,
                             CWlLog* log)
    : servers_(std::move(servers)),
      listen_port_(listen_port),
      callbacks_(std::move(callbacks)),
      log_(log) {}

CPrintTermNet::~CPrintTermNet() {
  Stop();
}

void CPrintTermNet::SetTitle(const std::string& title) {
  if (callbacks_.set_title) callbacks_.set_title(title);
}

void CPrintTermNet::Tick() {
  if (stopping_) return;
  if (listen_port_ != 0 && !listen_tried_) {
    // Set before the attempt, so a failed one is not repeated and the operator is not told again
    // at every tick.
    listen_tried_ = true;
    StartListening();
  }
  std::lock_guard lock(entries_mutex_);
  if (!entries_built_) {
    // The list is filled once and not resized afterwards. This matters because each server thread
    // is given a pointer to its entry, which a growing vector would invalidate.
    for (const CServerAddress& address : ParseServerList(servers_)) {
      entries_.push_back({address, nullptr});
    }
    entries_built_ = !entries_.empty();
  }
  for (ServerEntry& entry : entries_) {
    if (entry.conn && entry.conn->closed) {
      // The server closed it: its thread has finished with it.
      if (entry.conn->thread.joinable()) entry.conn->thread.join();
      entry.conn.reset();
    }
    if (!entry.conn) entry.conn = std::make_unique<ServerConn>(log_);
    ServerConn* conn = entry.conn.get();
    // A connection in kCreated that is not busy has either never been tried or failed its last
    // attempt, and goes on to the start below.
    if (conn->state >= kConnected || conn->busy) continue;  // connected, or a connect under way
    if (conn->thread.joinable()) conn->thread.join();       // an earlier failed attempt
    // Set here and not in the new thread, so a tick that comes before the thread has run does not
    // start a second one.
    conn->busy = true;
    conn->thread = std::thread(&CPrintTermNet::RunServer, this, &entry, conn);
  }
}

void CPrintTermNet::RunServer(ServerEntry* entry, ServerConn* conn) {
  const std::string host = entry->address.host;
  const int32_t port = entry->address.port;
  // The range is tested before the cast, which would otherwise wrap: 70000 would become port 4464.
  if (port < 0 || port > 65535 ||
      !conn->sock.Connect(host, static_cast<uint16_t>(port), kConnectTimeout)) {
    conn->busy = false;  // stays created; the next tick tries again
    return;
  }
  // Set before the title, so whoever reacts to the title already reads kConnected from
  // ServerStates.
  conn->state = kConnected;
  SetTitle("Connect to Server(" + host + ") Succeeded");
  std::string text;
  while (!stopping_) {
    const CNetSock::RecvResult result = conn->sock.Receive(text, kPollSlice);
    if (result == CNetSock::RecvResult::kTimeout) continue;
    if (result == CNetSock::RecvResult::kMessage) {
      HandleText(text);
      continue;
    }
    break;  // closed by the server, failed, or overflowed
  }
  // Marked first, so that a tick that follows the title below finds it closed; the tick joins
  // this thread before it destroys the connection.
  conn->state = kClosed;
  conn->closed = true;
  conn->busy = false;
  if (!stopping_) {
    SetTitle("Server(" + host + ") is Close");
    LogTo(log_, "服务器连接已关闭 " + host + ":" + std::to_string(port), 3);
  }
}

void CPrintTermNet::HandleText(const std::string& text) {
  DomXml::CXmlDocument doc;
  if (!doc.LoadXml(text)) {
    LogTo(log_, "收到的消息不是XML，已丢弃：" + text.substr(0, 200), 1);
    return;
  }
  DomXml::CXmlNode root = doc.GetRoot();
  if (root.IsNull() || root.GetName() != "DataContent" ||
      root.GetAttr("content") != "print_content") {
    return;
  }
  CPrintJob job;
  // The job's address travels in the msg attribute of the err element; without that element it is
  // empty.
  job.address = root.GetChild("err").IsNull() ? "" : root.GetChild("err").GetAttr("msg");
  DomXml::CXmlNode print = root.GetChild(CPrintContent::kElementName);
  // Without a layout element the job is still handed on, with has_content left as it was, so the
  // callback has to check it.
  if (!print.IsNull()) job.has_content = job.content.FromXml(print, log_);
  if (callbacks_.on_job) callbacks_.on_job(std::move(job));
}

void CPrintTermNet::StartListening() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LogTo(log_, "Socket(listen) Cretate Failed: " + std::string(std::strerror(errno)), 1);
    if (callbacks_.report) callbacks_.report("Socket(listen) Cretate Failed", "tip");
    if (callbacks_.report) callbacks_.report("Socket(listen) Listen Failed", "tip");
    return;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<uint16_t>(listen_port_));
  // The range test comes first and short-circuits, so a port already wrapped by the cast above
  // never reaches bind.
  if (listen_port_ < 0 || listen_port_ > 65535 ||
      bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 5) != 0) {
    LogTo(log_, "Socket(listen) Listen Failed: 端口 " + std::to_string(listen_port_), 1);
    close(fd);
    if (callbacks_.report) callbacks_.report("Socket(listen) Listen Failed", "tip");
    return;
  }
  LogTo(log_, "监听端口 " + std::to_string(listen_port_), 3);
  // Stored before the thread starts, because RunAccept polls this descriptor from its first pass.
  listen_fd_ = fd;
  accept_thread_ = std::thread(&CPrintTermNet::RunAccept, this);
}

void CPrintTermNet::RunAccept() {
  while (!stopping_) {
    pollfd p{listen_fd_.load(), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(kPollSlice.count()));
    // Runs on timeouts too, so finished connections are collected within about one poll slice even
    // when nobody new connects.
    ReapAccepted(false);
    if (ready <= 0) continue;
    const int fd = accept4(listen_fd_.load(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto accepted = std::make_unique<Accepted>();
    accepted->fd = fd;
    // The list owns the record through a unique_ptr, so this pointer stays valid while the list
    // changes, until ReapAccepted has joined the thread.
    Accepted* raw = accepted.get();
    std::lock_guard lock(accepted_mutex_);
    accepted_.push_back(std::move(accepted));
    raw->thread = std::thread(&CPrintTermNet::RunAccepted, this, raw);
  }
}

void CPrintTermNet::RunAccepted(Accepted* accepted) {
  FrameAssembler assembler;
  std::vector<std::string> texts;
  char buffer[CNetSock::kReadSize];
  while (!stopping_) {
    pollfd p{accepted->fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(kPollSlice.count()));
    // An interrupted poll is not a failure and just goes round again; any other error ends the
    // connection.
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = read(accepted->fd, buffer, sizeof buffer);
    if (n <= 0) break;
    texts.clear();
    const bool ok = assembler.Append(std::string_view(buffer, static_cast<size_t>(n)),
                                     [&](std::string text) { texts.push_back(std::move(text)); });
    // One read may complete several texts or none. Those completed before an overflow are still
    // handled, since ok is looked at only afterwards. The bytes are GBK on the wire, while
    // HandleText works on UTF-8.
    for (const std::string& text : texts) HandleText(qms::GbkToUtf8(text));
    if (!ok) {
      LogTo(log_, "连接超过2MB没有结束符，已断开", 1);
      break;
    }
  }
  accepted->done = true;
}

void CPrintTermNet::ReapAccepted(bool all) {
  // Records are moved out under the lock but joined after it is released, so a slow receiving
  // thread does not block AcceptedCount. They are destroyed on return, after the joins, which
  // closes their descriptors.
  std::list<std::unique_ptr<Accepted>> finished;
  {
    std::lock_guard lock(accepted_mutex_);
    for (auto it = accepted_.begin(); it != accepted_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = accepted_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& accepted : finished) {
    if (accepted->thread.joinable()) accepted->thread.join();
  }
}

std::size_t CPrintTermNet::AcceptedCount() const {
  std::lock_guard lock(accepted_mutex_);
  return accepted_.size();
}

std::vector<int> CPrintTermNet::ServerStates() const {
  std::lock_guard lock(entries_mutex_);
  std::vector<int> states;
  for (const ServerEntry& entry : entries_) {
    // An entry has no connection before its first tick and after Stop.
    states.push_back(entry.conn ? entry.conn->state.load() : kClosed);
  }
  return states;
}

void CPrintTermNet::Stop() {
  stopping_ = true;
  {
    std::lock_guard lock(entries_mutex_);
    for (ServerEntry& entry : entries_) {
      if (!entry.conn) continue;
      entry.conn->sock.Shutdown();
      if (entry.conn->thread.joinable()) entry.conn->thread.join();
      entry.conn.reset();
    }
  }
  // The accepting thread goes first: once it is joined, no connection can be added behind
  // ReapAccepted(true), and nothing polls the listening descriptor when it is closed below. A
  // second Stop finds nothing left to join and -1 in place of the descriptor.
  if (accept_thread_.joinable()) accept_thread_.join();
  ReapAccepted(true);
  const int fd = listen_fd_.exchange(-1);
  if (fd >= 0) close(fd);
}
