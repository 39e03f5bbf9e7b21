// Test support: the far end of a TCP connection on 127.0.0.1, for tests of the client side of the
// programs. A listener takes any free port; a connection reads and writes raw bytes with timeouts.
// Each object belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace qms::testing {

class TestConnection {
 public:
  explicit TestConnection(int fd = -1) : fd_(fd) {}
  // A connection to 127.0.0.1:port, made from the local address `from` (any address of the
  // loopback network, so that a test can play several peers' addresses); an invalid connection
  // when it cannot be made.
  static TestConnection Connect(uint16_t port, const char* from = "127.0.0.1");
  ~TestConnection();
  TestConnection(TestConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TestConnection& operator=(TestConnection&& other) noexcept;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Writes every byte; false on failure.
  bool Write(std::string_view bytes);
  // Reads until `zero_bytes` zero bytes have arrived, the peer closes or the time is up; returns
  // all bytes read.
  std::string ReadFrames(int zero_bytes, std::chrono::milliseconds timeout);
  // Reads until the peer closes or the time is up.
  std::string ReadToEnd(std::chrono::milliseconds timeout);
  // True when the peer has closed the connection within the timeout (bytes read meanwhile are
  // dropped).
  bool WaitForClose(std::chrono::milliseconds timeout);
  void Close();

 private:
  // Reads what is there within the timeout: the count, 0 when the peer closed, -1 on timeout,
  // -2 when the connection failed (reset by the peer).
  long ReadSome(std::string& into, std::chrono::steady_clock::time_point deadline);

  int fd_;
};

class TestListener {
 public:
  explicit TestListener(int backlog = 5);
  ~TestListener();
  TestListener(const TestListener&) = delete;
  TestListener& operator=(const TestListener&) = delete;

  uint16_t port() const { return port_; }
  // An invalid connection when none arrives in time.
  TestConnection Accept(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace qms::testing
