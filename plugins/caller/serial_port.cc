#include "plugins/caller/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qms::devcaller {

CSerialPort::~CSerialPort() {
  Close();
}

// A number <= 0 is refused before Close(), so a line that is already open survives it; a failure
// after that point leaves the port closed. Close() locks again on the same thread, which the
// recursive mutex permits.
bool CSerialPort::Open(int number, const std::string& device) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (number <= 0) {
    error_ = "port number " + std::to_string(number);
    return false;
  }
  Close();
  // O_NONBLOCK keeps open() from waiting for a carrier; O_NOCTTY keeps the line from becoming the
  // process's controlling terminal.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_ = device + ": " + std::strerror(errno);
    return false;
  }
  termios tio{};
  bool ok = ::ioctl(fd, TIOCEXCL) == 0 && ::tcgetattr(fd, &tio) == 0;
  if (ok) {
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME both 0, read() returns 0 at once when no byte is waiting, even on a
    // blocking descriptor.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ok = ::cfsetispeed(&tio, B9600) == 0 && ::cfsetospeed(&tio, B9600) == 0 &&
         ::tcsetattr(fd, TCSANOW, &tio) == 0;
  }
  if (!ok) {
    error_ = device + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  // DTR on; lines without modem control (pseudo-terminals) have none to set.
  int dtr = TIOCM_DTR;
  (void)::ioctl(fd, TIOCMBIS, &dtr);
  // Blocking writes, so that a write returns once the driver holds every byte.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  name_ = "COM" + std::to_string(number);
  device_ = device;
  error_.clear();
  return true;
}

void CSerialPort::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  name_.clear();
}

bool CSerialPort::Write(const uint8_t* bytes, size_t count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (fd_ < 0) return false;
  size_t done = 0;
  // The driver may take only part: if 4 of 10 bytes go out, the next turn sends 6 from bytes + 4.
  while (done < count) {
    const ssize_t n = ::write(fd_, bytes + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::strerror(errno);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

long CSerialPort::Read(uint8_t* buffer, size_t count) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (fd_ < 0) return -1;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return 0;
  // A hang-up can arrive together with unread bytes. Those are delivered first; -1 follows once
  // nothing is left to read.
  const bool hung_up = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  if ((p.revents & POLLIN) == 0) {
    error_ = "line hung up";
    return -1;
  }
  const ssize_t n = ::read(fd_, buffer, count);
  if (n > 0) return n;
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return 0;
  if (n == 0 && !hung_up) return 0;
  error_ = n < 0 ? std::strerror(errno) : "line hung up";
  return -1;
}

// The lock covers only the copy of fd_, so writers are not held up during the wait. An interrupted
// wait counts as nothing arrived.
int CSerialPort::WaitReadable(int timeout_ms) const {
  int fd;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    fd = fd_;
  }
  if (fd < 0) return -1;
  pollfd p{fd, POLLIN, 0};
  const int r = ::poll(&p, 1, timeout_ms);
  if (r < 0) return errno == EINTR ? 0 : -1;
  if (r == 0) return 0;
  if (p.revents & POLLIN) return 1;
  return -1;
}

bool CSerialPort::is_open() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return fd_ >= 0;
}

int CSerialPort::handle() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return fd_;
}

std::string CSerialPort::name() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return name_;
}

std::string CSerialPort::device() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return device_;
}

std::string CSerialPort::error() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return error_;
}

}  // namespace qms::devcaller
