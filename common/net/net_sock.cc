/*
 * Connects, sends and receives over one TCP socket, turning UTF-8 texts into zero-terminated GBK
 * and back. Connect tries the resolved addresses in turn under one shared Deadline and stores the
 * descriptor in the atomic fd_, which Send, Receive and Shutdown load. Receive passes what it
 * reads through the assembler into received_ and serves that queue first, so messages that came
 * before a close, error or overflow are delivered before that state is reported. Shutdown keeps
 * the descriptor allocated, so a blocked call wakes with its number still valid; Close gives it
 * back and clears the receive state.
 */
#include "common/net/net_sock.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/base/operator_report.h"
#include "common/base/text_codec.h"
#include "common/base/wl_log.h"

namespace {

using Clock = std::chrono::steady_clock;

// When a wait ends; never for a negative timeout (kForever).
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds timeout)
      : forever_(timeout.count() < 0), at_(Clock::now() + timeout) {}

  // Milliseconds left, for poll(); -1 for no limit.
  int PollWait() const {
    if (forever_) return -1;
    // The cast cuts toward zero, so with less than 1 ms left the wait is 0. A passed deadline is
    // negative here and must become 0, because poll takes a negative value as no limit; the upper
    // bound keeps the conversion to int in range.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
  }

 private:
  bool forever_;
  Clock::time_point at_;
};

// Waits for `events` on fd: 1 ready, 0 timed out, -1 failed (errno set).
int WaitFor(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, deadline.PollWait());
    if (rc >= 0) return rc > 0 ? 1 : 0;
    // After a signal the loop polls again with the time still left, not with the full timeout.
    if (errno != EINTR) return -1;
  }
}

// Connects a new non-blocking socket to one address; returns the socket (made blocking again) or
// -1 with errno set.
int ConnectOne(const addrinfo& ai, const Deadline& deadline) {
  // Non-blocking during the connect, so that connect returns EINPROGRESS at once and the deadline
  // bounds the wait.
  const int fd =
      socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
  if (fd < 0) return -1;
  int error = 0;
  if (connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      // Writable means just that the attempt has ended. SO_ERROR then tells how: it sets error to
      // 0 on success or to the cause of the failure.
      const int ready = WaitFor(fd, POLLOUT, deadline);
      socklen_t len = sizeof(error);
      if (ready < 0) {
        error = errno;
      } else if (ready == 0) {
        error = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
        error = errno;
      }
    }
  }
  if (error != 0) {
    // close may change errno, so the saved error is put back after it for the caller.
    close(fd);
    errno = error;
    return -1;
  }
  // Send relies on blocking mode: it treats EAGAIN from a full socket buffer as a failed write.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  return fd;
}

}  // namespace

CNetSock::~CNetSock() {
  Close();
}

bool CNetSock::Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
  Close();
  peer_ = host + ":" + std::to_string(port);
  const Deadline deadline(timeout);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    // EAI_SYSTEM is the code for which getaddrinfo leaves the cause in errno. The other codes are
    // not errno values, so they are reported as EHOSTUNREACH.
    last_error_ = rc == EAI_SYSTEM ? errno : EHOSTUNREACH;
    LogTo(log_, "CNetSock::Connect 找不到主机 " + peer_ + ": " + gai_strerror(rc), 3);
    return false;
  }
  // Frees the address list on every way out of the function.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  int error = EHOSTUNREACH;
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    const int fd = ConnectOne(*ai, deadline);
    if (fd >= 0) {
      std::lock_guard<std::mutex> lock(receive_mutex_);
      fd_ = fd;
      last_error_ = 0;
      LogTo(log_, "CNetSock::Connect 已连接 " + peer_, 5);
      return true;
    }
    error = errno;
    // The addresses share one deadline, so once it has passed no time is left for the next one.
    // Other errors, such as a refusal, move on to the next address.
    if (error == ETIMEDOUT) break;
  }
  Fail(error, "CNetSock::Connect 连接失败 ");
  return false;
}

bool CNetSock::Send(std::string_view text) {
  // Held until the whole text is written, so the bytes of two texts sent at the same time cannot
  // mix.
  std::lock_guard<std::mutex> lock(send_mutex_);
  const int fd = fd_.load();
  if (fd < 0) {
    last_error_ = ENOTCONN;
    return false;
  }
  if (text.find('\0') != std::string_view::npos) {
    last_error_ = EINVAL;
    LogTo(log_, "CNetSock::Send 文本中含有零字节，未发送", 1);
    return false;
  }
  const std::string gbk = qms::Utf8ToGbk(text);
  // The length is measured after conversion and without the zero byte: 2,097,149 bytes still go,
  // 2,097,150 do not.
  if (gbk.size() >= kMaxSendBytes) {
    last_error_ = EMSGSIZE;
    qms::ReportToOperator("netsock.dll : the send string, memory out!", "CNetSock", log_);
    return false;
  }
  const std::string wire = Frame(gbk);
  std::string_view rest = wire;
  while (!rest.empty()) {
    // send may accept just a part; rest then shrinks by that part and the loop goes on with the
    // remainder.
    const ssize_t n = send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Fail(n < 0 ? errno : EPIPE, "CNetSock::Send 发送失败 ");
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

CNetSock::RecvResult CNetSock::Receive(std::string& text, std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(receive_mutex_);
  const Deadline deadline(timeout);
  for (;;) {
    if (!received_.empty()) {
      text = qms::GbkToUtf8(received_.front());
      received_.pop_front();
      return RecvResult::kMessage;
    }
    // These flags stay set until Close, so repeated calls give the same reason instead of kClosed.
    if (overflowed_) return RecvResult::kOverflow;
    if (failed_) return RecvResult::kError;
    const int fd = fd_.load();
    if (peer_closed_ || fd < 0) return RecvResult::kClosed;

    const int ready = WaitFor(fd, POLLIN, deadline);
    if (ready == 0) return RecvResult::kTimeout;
    char buffer[kReadSize];
    // When the wait itself failed, recv is skipped so that errno still holds the cause from poll.
    const ssize_t n = ready < 0 ? -1 : recv(fd, buffer, sizeof(buffer), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) {
      failed_ = true;
      Fail(errno, "CNetSock::Receive 接收失败 ");
      Shutdown();
      // Back at the top the queue is empty and failed_ is set, so the call returns kError.
      continue;
    }
    if (n == 0) {
      peer_closed_ = true;
      LogTo(log_, "CNetSock::Receive 连接已关闭 " + peer_, 5);
      continue;
    }
    // One read can complete several messages; they queue up and each Receive takes one. On
    // overflow, the messages that ended earlier are queued before Append returns false.
    const bool ok = assembler_.Append(std::string_view(buffer, static_cast<std::size_t>(n)),
                                      [this](std::string m) { received_.push_back(std::move(m)); });
    if (!ok) {
      overflowed_ = true;
      LogTo(log_, "CNetSock::Receive 收到超过 2 MB 而没有结束符的数据，断开连接 " + peer_, 1);
      Shutdown();
    }
  }
}

void CNetSock::Shutdown() {
  const int fd = fd_.load();
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void CNetSock::Close() {
  // The exchange leaves -1 behind, so a second Close does not close the same number again.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) close(fd);
  std::lock_guard<std::mutex> lock(receive_mutex_);
  // Half a message left from the old connection would otherwise become the start of the first
  // message on the next one.
  assembler_.Reset();
  received_.clear();
  peer_closed_ = overflowed_ = failed_ = false;
}

void CNetSock::Fail(int error, std::string_view what) {
  last_error_ = error;
  LogTo(log_, std::string(what) + peer_ + ": " + std::strerror(error), 3);
}
