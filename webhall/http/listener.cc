/*
 * Accepts connections one at a time: Accept takes a socket, OnAccepted checks it against both
 * limits, counts it and starts an HttpSession, then Accept waits again. Sessions enter themselves
 * in the idle map while they wait for a request, and CloseOldestIdle takes from its front when
 * room is needed. The connection counts have a mutex because slots come back from any thread; the
 * idle map has none and belongs to the network thread.
 */
#include "webhall/http/listener.h"

#include <sys/resource.h>

#include "common/base/wl_log.h"

namespace webhall {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {
// Descriptors kept for everything but the hall's incoming connections.
constexpr int kReserve = 128;

// With a limit of 1024 descriptors this gives 896; with 100 the difference is negative and the
// floor of 16 holds. No limit, or a failed query, gives 1048576.
int ConnectionLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1 << 20;
  return std::max<int>(16, static_cast<int>(files.rlim_cur) - kReserve);
}
}  // namespace

ConnectionSlot::~ConnectionSlot() {
  listener_->Release(address_);
}

Listener::Listener(asio::io_context& io, HttpSite site, int connections_per_address, CWlLog* log)
    : site_(site),
      per_address_limit_(connections_per_address),
      log_(log),
      acceptor_(io),
      pause_(io),
      max_connections_(ConnectionLimit()) {}

bool Listener::Listen(const std::string& address, uint16_t port, std::string& error) {
  boost::system::error_code ec;
  const auto ip = asio::ip::make_address(address, ec);
  if (ec) {
    error = "bad listening address " + address;
    return false;
  }
  tcp::endpoint endpoint(ip, port);
  acceptor_.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded, so ec still holds the first failure when the
  // message is built.
  if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  // Asked of the socket, since with port 0 the system picks the port.
  port_ = acceptor_.local_endpoint().port();
  return true;
}

void Listener::Start() {
  Accept();
}

void Listener::Stop() {
  boost::system::error_code ec;
  acceptor_.close(ec);
  pause_.cancel();
  // Ends only the connections that wait for a request; one with a reply under way is not in the
  // idle map.
  while (CloseOldestIdle()) {
  }
}

void Listener::Accept() {
  acceptor_.async_accept([self = shared_from_this()](boost::system::error_code ec,
                                                     tcp::socket socket) {
    // After Stop the pending accept completes too. Returning without a new Accept ends the loop
    // and drops its hold on the listener.
    if (!self->acceptor_.is_open()) return;
    if (ec == asio::error::no_descriptors || ec.value() == ENFILE ||
        ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
      // The waiting connection stays queued in the kernel; the oldest idle one makes room, and
      // accepting pauses a moment instead of failing in a loop.
      if (!self->out_of_descriptors_) {
        LogTo(self->log_, "网页服务连接数已达上限（" + ec.message() + "），关闭最早的空闲连接", 1);
      }
      self->out_of_descriptors_ = true;
      self->CloseOldestIdle();
      self->pause_.expires_after(50ms);
      self->pause_.async_wait([self](boost::system::error_code wait_ec) {
        // A wait cancelled by Stop arrives with an error and must not start accepting again.
        if (!wait_ec) self->Accept();
      });
      return;
    }
    if (!ec) {
      self->out_of_descriptors_ = false;
      self->OnAccepted(std::move(socket));
    }
    self->Accept();
  });
}

void Listener::OnAccepted(tcp::socket socket) {
  boost::system::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  // Fails when the peer has already gone; the socket closes as it leaves scope, here and at the
  // other early returns.
  if (ec) return;
  std::string address = remote.address().to_string();
  bool full = false;
  {
    qms::MutexLock lock(mutex_);
    auto it = per_address_.find(address);
    if (it != per_address_.end() && it->second >= per_address_limit_) {
      return;  // closed: this address holds enough
    }
    full = connections_ >= max_connections_;
  }
  // At the mark the oldest idle connection makes room; without one the newcomer is closed.
  if (full && !CloseOldestIdle()) return;
  {
    qms::MutexLock lock(mutex_);
    // Counted before the slot exists, since the slot's destructor takes the same amounts off
    // again.
    ++per_address_[address];
    ++connections_;
  }
  socket.set_option(tcp::no_delay(true), ec);
  auto slot = std::make_unique<ConnectionSlot>(shared_from_this(), std::move(address));
  std::make_shared<HttpSession>(site_, *this, std::move(socket), std::move(slot))->Read();
}

void Listener::Release(const std::string& address) {
  qms::MutexLock lock(mutex_);
  --connections_;
  auto it = per_address_.find(address);
  // An address without connections leaves the map, which thus holds only addresses now connected.
  if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
}

uint64_t Listener::MarkIdle(std::weak_ptr<HttpSession> session) {
  // Keys only rise, so the map's first entry is the oldest. They start at 1, and a session's
  // initial key of 0 matches none.
  idle_.emplace(++idle_seq_, std::move(session));
  return idle_seq_;
}

bool Listener::CloseOldestIdle() {
  while (!idle_.empty()) {
    auto s = idle_.begin()->second.lock();
    idle_.erase(idle_.begin());
    // An entry whose session is already gone frees nothing, so the search goes on to the next.
    if (s) {
      s->CloseNow();
      return true;
    }
  }
  return false;
}

}  // namespace webhall
