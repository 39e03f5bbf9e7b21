/*
 * Plays the far side of a loopback TCP connection for tests, using blocking sockets whose reads
 * first wait in poll. Connect and Accept both wrap their socket in a TestConnection, which owns
 * and closes it; failure there yields descriptor -1, while the listener's constructor throws
 * instead. The timed read methods turn their timeout into one absolute deadline and loop over
 * ReadSome, whose result codes tell them when to stop, so slow or piecemeal data cannot stretch
 * the total wait.
 */
#include "common/testing/tcp_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace qms::testing {
namespace {

using Clock = std::chrono::steady_clock;

// A TCP socket bound to 127.0.0.1 on a free port; returns the socket and fills `port`.
int BindLoopback(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  // The port in addr is still 0, which lets the kernel pick a free one; getsockname then
  // overwrites addr with the port chosen.
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Waits until fd is readable; false on timeout.
bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    // Worked out again on each pass, so a signal that interrupts poll does not restart the full
    // wait. Poll takes a negative timeout as endless, hence the clamp below: 5 ms past the
    // deadline gives -5, passed as 0.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    const int rc = poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
    // Hang-ups and socket errors also end the wait here; the caller's next call on the socket
    // reports them.
    if (rc > 0) return true;
    if (rc == 0 || errno != EINTR) return false;
  }
}

}  // namespace

TestConnection TestConnection::Connect(uint16_t port, const char* from) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return TestConnection();
  sockaddr_in local{};
  local.sin_family = AF_INET;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding before connecting fixes the source address the peer sees; the local port stays 0, so
  // the kernel assigns it.
  if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return TestConnection();
  }
  return TestConnection(fd);
}

TestConnection::~TestConnection() {
  Close();
}

TestConnection& TestConnection::operator=(TestConnection&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TestConnection::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool TestConnection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // With MSG_NOSIGNAL, writing to a peer that has gone is an error return, not a SIGPIPE that
    // would end the test process.
    const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

long TestConnection::ReadSome(std::string& into, Clock::time_point deadline) {
  if (!WaitReadable(fd_, deadline)) return -1;
  char buffer[65536];
  const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
  if (n < 0) return -2;
  into.append(buffer, static_cast<std::size_t>(n));
  return n;
}

std::string TestConnection::ReadFrames(int zero_bytes, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string bytes;
  // One read takes up to 65536 bytes, so the result can hold more zero bytes than asked for, or
  // the start of a further frame.
  while (std::count(bytes.begin(), bytes.end(), '\0') < zero_bytes) {
    if (ReadSome(bytes, deadline) <= 0) break;
  }
  return bytes;
}

std::string TestConnection::ReadToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string bytes;
  while (ReadSome(bytes, deadline) > 0) {
  }
  return bytes;
}

bool TestConnection::WaitForClose(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string ignored;
  for (;;) {
    const long n = ReadSome(ignored, deadline);
    // A reset (-2) counts as closed, just like an orderly end (0).
    if (n == 0 || n == -2) return true;
    if (n == -1) return false;
    ignored.clear();
  }
}

TestListener::TestListener(int backlog) {
  fd_ = BindLoopback(port_);
  if (listen(fd_, backlog) != 0) {
    // A destructor does not run when its constructor throws, so the socket must be closed here.
    close(fd_);
    throw std::runtime_error("listen failed");
  }
}

TestListener::~TestListener() {
  close(fd_);
}

TestConnection TestListener::Accept(std::chrono::milliseconds timeout) {
  if (!WaitReadable(fd_, Clock::now() + timeout)) return TestConnection();
  return TestConnection(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

}  // namespace qms::testing
