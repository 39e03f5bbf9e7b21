// CNetSock: the client side of one TCP connection to a port of the queue server (print terminals,
// qctl). Texts are UTF-8 inside the program and GBK on the wire, each followed by one zero byte
// (see frame_assembler.h); received messages are decoded back to UTF-8.
//
// The socket is blocking, with lingering off, TCP_NODELAY set, close-on-exec, and writes never
// raise SIGPIPE. A peer that sends more than 2 MB without a zero byte is disconnected and logged.
//
// Threads: Send and Receive may run at the same time on two threads (sends are serialised with
// each other, and so are receives). Shutdown may be called from any thread at any time; it ends the
// connection and wakes a Send or Receive blocked in another thread. Connect, Close and destruction
// need every other call on the object to have returned.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

#include "common/net/frame_assembler.h"

class CWlLog;

class CNetSock {
 public:
  enum class RecvResult {
    kMessage,   // `text` holds the next message
    kTimeout,   // nothing complete arrived in time; the connection stays open
    kClosed,    // the peer closed the connection, or Shutdown was called
    kOverflow,  // more than 2 MB without a zero byte: the connection has been shut down
    kError,     // a failed read (last_error()); the connection has been shut down
  };

  // A text whose GBK form has this many bytes or more is not sent; the operator is told.
  static constexpr std::size_t kMaxSendBytes = 2097150;
  static constexpr std::size_t kReadSize = 2048;
  static constexpr std::chrono::milliseconds kForever{-1};

  // The log, when given, receives failures (level 1 and 3) and traces (level 5).
  explicit CNetSock(CWlLog* log = nullptr) : log_(log) {}
  ~CNetSock();
  CNetSock(const CNetSock&) = delete;
  CNetSock& operator=(const CNetSock&) = delete;

  // Connects to host (a name or an address) and port, closing an earlier connection first. The
  // timeout (kForever: none) bounds the connecting, not the name lookup (an address needs none).
  // False on failure, with last_error() set (ETIMEDOUT when the time ran out).
  bool Connect(const std::string& host, uint16_t port, std::chrono::milliseconds timeout);

  // Sends the text as GBK followed by one zero byte, all of it. False when not connected, when the
  // write fails, when the text holds a zero byte (it would end the message early) or when it is
  // too long (see kMaxSendBytes).
  bool Send(std::string_view text);

  // The next complete message, in arrival order, waiting at most `timeout` (kForever: no limit).
  RecvResult Receive(std::string& text, std::chrono::milliseconds timeout);

  // Ends the connection in both directions; the socket stays allocated until Close.
  void Shutdown();
  void Close();

  bool is_open() const { return fd_.load() >= 0; }
  // The errno of the last failure; 0 when there was none.
  int last_error() const { return last_error_.load(); }

 private:
  void Fail(int error, std::string_view what);

  CWlLog* log_;
  std::string peer_;  // "host:port", for the log
  std::atomic<int> fd_{-1};
  std::atomic<int> last_error_{0};

  std::mutex send_mutex_;

  std::mutex receive_mutex_;  // guards the members below
  FrameAssembler assembler_;
  std::deque<std::string> received_;  // complete messages not yet taken, GBK
  bool peer_closed_ = false;
  bool overflowed_ = false;
  bool failed_ = false;
};
