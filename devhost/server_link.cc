/*
 * Keeps one connection to the server alive from a thread of its own. Run connects, publishes the
 * socket in sock_, passes received messages to the callback and, once the connection ends,
 * withdraws the socket, waits and starts over. Send and Stop reach that socket from other threads
 * under the mutex, and Stop wakes both places where the thread can be waiting: the receive and the
 * pause.
 */
#include "devhost/server_link.h"

#include <cstring>

#include "common/base/wl_log.h"

namespace devhost {

CServerLink::CServerLink(std::string name, std::string host, int port,
                         std::chrono::milliseconds retry, CWlLog* log, OnMessage on_message,
                         OnConnect on_connect)
    : name_(std::move(name)),
      host_(std::move(host)),
      port_(port),
      retry_(retry),
      log_(log),
      on_message_(std::move(on_message)),
      on_connect_(std::move(on_connect)) {}

CServerLink::~CServerLink() {
  Stop();
}

void CServerLink::Start() {
  // Does nothing while a thread is already there. stop_ is not reset, so a link that has been
  // stopped does not connect again.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void CServerLink::Stop() {
  {
    // stop_ changes under the mutex so that Pause cannot miss the wake-up between its test and its
    // sleep. The shutdown ends a Receive that would otherwise wait forever and block the join.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (sock_ != nullptr) sock_->Shutdown();
  }
  wake_.notify_all();
  // Stop must not be called from one of the callbacks: they run on this very thread, which cannot
  // join itself.
  if (thread_.joinable()) thread_.join();
}

bool CServerLink::Send(const std::string& text) {
  std::shared_ptr<CNetSock> sock;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copied pointer keeps the socket alive while sending without the lock, even if Run drops
    // sock_ meanwhile, and a slow send does not hold up Stop.
    sock = sock_;
  }
  if (sock == nullptr || !connected_) return false;
  return sock->Send(text);
}

bool CServerLink::Pause(std::chrono::milliseconds how_long) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_for(lock, how_long, [this] { return stop_.load(); });
  return !stop_;
}

void CServerLink::Run() {
  const std::string where = name_ + " " + host_ + ":" + std::to_string(port_);
  bool reported = false;
  while (!stop_) {
    auto sock = std::make_shared<CNetSock>(log_);
    if (!sock->Connect(host_, static_cast<uint16_t>(port_), std::chrono::seconds(3))) {
      if (!reported) {
        LogTo(log_,
              "连接服务器失败（" + where + "）：" + std::strerror(sock->last_error()) + "；每 " +
                  std::to_string(retry_.count()) + " 毫秒重试",
              1);
        reported = true;
      }
      if (!Pause(retry_)) break;
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Stop may have run during Connect, when sock_ was still empty and there was nothing to shut
      // down. Without this second look the thread would go on to receive with nobody left to end
      // it.
      if (stop_) break;
      sock_ = sock;
    }
    connected_ = true;
    reported = false;
    LogTo(log_, "已连接服务器（" + where + "）", 2);
    // Called after sock_ and connected_ are set, so the callback can already use Send, and before
    // the first message is received.
    if (on_connect_) on_connect_();
    std::string text;
    for (;;) {
      const CNetSock::RecvResult r = sock->Receive(text, CNetSock::kForever);
      if (r == CNetSock::RecvResult::kMessage) {
        LogTo(log_, name_ + " 收到：" + text, 5);
        on_message_(text);
        continue;
      }
      if (r == CNetSock::RecvResult::kTimeout) continue;
      break;
    }
    connected_ = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sock_.reset();
    }
    sock->Shutdown();  // closed when the last sender lets go of it
    if (stop_) break;
    LogTo(log_,
          "与服务器的连接断开（" + where + "），" + std::to_string(retry_.count()) +
              " 毫秒后重新连接",
          1);
    if (!Pause(retry_)) break;
  }
  connected_ = false;
}

}  // namespace devhost
