#include "bench/bench_attackers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace qms::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A connection to 127.0.0.1:port from `from`, made within a second (a listener whose queue is
// full drops the attempt); -1 when it cannot be made. Left non-blocking when asked.
int ConnectFrom(uint16_t port, const std::string& from, bool nonblocking = false) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool up = inet_pton(AF_INET, from.c_str(), &local.sin_addr) == 1 &&
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
  if (up && connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    up = errno == EINPROGRESS && poll(&p, 1, 1000) == 1 &&
         getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  if (!up) {
    close(fd);
    return -1;
  }
  if (!nonblocking) {
    const int off = 0;
    (void)ioctl(fd, FIONBIO, &off);
  }
  return fd;
}

// Whether the server has closed the connection, without waiting; what it sent (broadcasts to
// every peer of the port) is read and dropped on the way.
bool ClosedByServer(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) continue;
    return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
  }
}

std::string Envelope(const std::string& name, const std::string& data) {
  std::string e = "<cmd version=\"100\"><cmd_name>" + name + "</cmd_name><cmd_data>" + data +
                  "</cmd_data></cmd>";
  e.push_back('\0');
  return e;
}

}  // namespace

void RaiseDescriptorLimit() {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return;
  files.rlim_cur = files.rlim_max;
  (void)setrlimit(RLIMIT_NOFILE, &files);  // as far as allowed; the counts show what came of it
}

ConnectionFlood::ConnectionFlood(uint16_t port, std::string from, int count)
    : port_(port), from_(std::move(from)), count_(count) {}

ConnectionFlood::~ConnectionFlood() {
  Stop();
}

void ConnectionFlood::Start() {
  thread_ = std::thread([this] {
    for (int i = 0; i < count_ && !stop_; ++i) {
      const int fd = ConnectFrom(port_, from_);
      if (fd < 0) continue;
      fds_.push_back(fd);
      ++opened_;
    }
  });
}

void ConnectionFlood::Stop() {
  stop_ = true;
  if (!thread_.joinable()) return;
  thread_.join();
  for (int fd : fds_) {
    if (ClosedByServer(fd)) {
      ++refused_;
    } else {
      ++kept_;
    }
    close(fd);
  }
  fds_.clear();
}

SlowPeers::SlowPeers(uint16_t port, int count, int addresses, std::size_t chunk, int every_ms,
                     std::size_t limit)
    : port_(port),
      count_(count),
      addresses_(addresses),
      chunk_(chunk),
      every_ms_(every_ms),
      limit_(limit) {}

SlowPeers::~SlowPeers() {
  Stop();
}

void SlowPeers::Start() {
  thread_ = std::thread([this] { Run(); });
}

void SlowPeers::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void SlowPeers::Run() {
  struct Slow {
    std::string from;
    int fd = -1;
    std::size_t sent = 0;
  };
  std::vector<Slow> peers(static_cast<std::size_t>(count_));
  for (int i = 0; i < count_; ++i) {
    peers[i].from = "127.0.1." + std::to_string(1 + i % addresses_);
  }
  const std::string chunk(chunk_, 'x');  // no zero byte: the message never ends
  for (Clock::time_point tick = Clock::now(); !stop_;
       tick += std::chrono::milliseconds(every_ms_)) {
    for (Slow& p : peers) {
      if (stop_) break;
      if (p.fd >= 0 && ClosedByServer(p.fd)) {
        close(p.fd);
        p.fd = -1;
        ++cut_off_;
      }
      if (p.fd < 0) {
        p.fd = ConnectFrom(port_, p.from, true);
        p.sent = 0;
        if (p.fd < 0) continue;
      }
      if (p.sent >= limit_) continue;
      const ssize_t n = send(p.fd, chunk.data(), std::min(chunk.size(), limit_ - p.sent),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        p.sent += static_cast<std::size_t>(n);
        sent_ += static_cast<uint64_t>(n);
      }
    }
    std::this_thread::sleep_until(tick + std::chrono::milliseconds(every_ms_));
  }
  for (Slow& p : peers) {
    if (p.fd >= 0) close(p.fd);
  }
}

Pipeliner::Pipeliner(uint16_t port, std::string from, std::string command, std::string data,
                     int count)
    : port_(port),
      from_(std::move(from)),
      command_(std::move(command)),
      data_(std::move(data)),
      count_(count) {}

Pipeliner::~Pipeliner() {
  Stop();
}

void Pipeliner::Start() {
  fd_ = ConnectFrom(port_, from_);
  if (fd_ < 0) return;
  writer_ = std::thread([this] {
    // Many envelopes to one write: as a program that pipelines would send them.
    const std::string one = Envelope(command_, data_);
    std::string batch;
    for (int i = 0; i < 100; ++i) batch += one;
    while (!stop_ && sent_ < count_) {
      std::string_view rest = batch;
      while (!rest.empty() && !stop_) {
        const ssize_t n = send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      sent_ += 100;
    }
  });
  reader_ = std::thread([this] {
    char buffer[65536];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\0') ++answered_;
      }
    }
  });
}

void Pipeliner::Stop() {
  stop_ = true;
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);  // wakes a writer the server holds back
  if (writer_.joinable()) writer_.join();
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace qms::bench
