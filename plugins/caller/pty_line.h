// Test support: a pseudo-terminal pair standing in for a serial line. The program under test
// opens the far end by its path (path()); the test writes key packets into the near end and
// reads what the program wrote. One thread at a time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qms::devcaller::testing {

class PtyLine {
 public:
  PtyLine() {
    int slave = -1;
    char name[256] = {};
    if (openpty(&master_, &slave, name, nullptr, nullptr) != 0) return;
    path_ = name;
    ::close(slave);
    // Programs the test starts must not hold the near end open.
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  }
  ~PtyLine() { Close(); }
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  void Close() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& path() const { return path_; }
  bool Write(const std::vector<uint8_t>& bytes) const {
    return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // The bytes written by the program until `count` arrived or the time is up.
  std::vector<uint8_t> Read(size_t count, std::chrono::milliseconds timeout) const {
    std::vector<uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) continue;
      uint8_t buf[512];
      const ssize_t n = ::read(master_, buf, std::min(sizeof buf, count - out.size()));
      if (n > 0) out.insert(out.end(), buf, buf + n);
    }
    return out;
  }
  // Reads until `wanted` has appeared in what was read (kept in `seen`), or the time is up.
  bool ReadUntil(const std::vector<uint8_t>& wanted, std::vector<uint8_t>& seen,
                 std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (std::search(seen.begin(), seen.end(), wanted.begin(), wanted.end()) != seen.end()) {
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      std::vector<uint8_t> more = Read(4096, std::min(left, std::chrono::milliseconds(20)));
      seen.insert(seen.end(), more.begin(), more.end());
    }
  }

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace qms::devcaller::testing
