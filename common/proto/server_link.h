// ServerLink: one standing connection of a peer program to a port of the queue server, run on the
// caller's Boost.Asio io_context (no thread of its own, no blocking call). It connects, hands
// every received message to `message` (UTF-8; GBK with one zero byte after each message on the
// wire, as everywhere in the system), sends what it is given in order, and when the server is not
// there or goes away it tries again every `retry`: the reconnecting is a timer, never a sleep.
// With a retry of zero it makes one connection and stays down after it ends (a kiosk ticket, a
// counter page's login).
//
// Events, on the link's strand (one at a time, never inside Send or Stop):
//   connected()        a connection is up; the place to send the logins it needs
//   message(text)      one received message
//   ended(why)         the connection ended, or an attempt failed (kConnectFailed); with a retry
//                      the next attempt follows after it
// Sending is bound to the connection it was made on: a text given while connection n was up is
// never written to connection n+1.
//
// The link logs, when it has a log:
//   level 1  the first failed attempt of a run:
//            "连接服务器失败（name host:port）：reason；每 N 毫秒重试"
//   level 2  each connection made: "已连接服务器（name host:port）"
//   level 1  each connection lost: "与服务器的连接断开（name host:port）：reason，N 毫秒后重新连接"
//   level 5  each received message: "name 收到：text"
//
// Threads: Create, Start, Stop, Send, connected() and last_error() may be called from any thread.
// After Stop has returned no new event begins (one already running finishes). The io_context must
// outlive the link: destroy links (and let their handlers run or be dropped) before the context.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "common/net/frame_assembler.h"

class CWlLog;

namespace qms::proto {

struct LinkOptions {
  std::string name;  // what the log lines call the link ("外部程序端口")
  std::string host = "127.0.0.1";
  uint16_t port = 0;
  // The pause before the next attempt after a failed one or a lost connection; zero: one
  // connection only.
  std::chrono::milliseconds retry{1000};
  // How long one attempt may take to connect (the name lookup included).
  std::chrono::milliseconds connect_timeout{3000};
  CWlLog* log = nullptr;
};

// Why a connection ended.
enum class LinkEnd {
  kConnectFailed,  // an attempt did not connect (refused, timed out, no such host)
  kPeerClosed,     // the server closed the connection
  kFailed,         // a read or write failed, or the server stopped reading our texts
  kOverflow,       // the server sent more than 2 MB without a zero byte
};

struct LinkEvents {
  std::function<void()> connected;
  std::function<void(std::string text)> message;
  std::function<void(LinkEnd why)> ended;
};

class ServerLink : public std::enable_shared_from_this<ServerLink> {
 public:
  // A text whose GBK form has this many bytes or more is not sent (as CNetSock).
  static constexpr std::size_t kMaxSendBytes = 2097150;
  // Bytes waiting to be written past which the server counts as gone (kFailed).
  static constexpr std::size_t kMaxQueuedBytes = 16 * 1024 * 1024;

  static std::shared_ptr<ServerLink> Create(boost::asio::io_context& io, LinkOptions options,
                                            LinkEvents events);
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // Makes the first attempt; a second call does nothing.
  void Start();
  // Closes the connection and ends the retries for good.
  void Stop();
  // Like Stop, but the texts already accepted are written first (for at most connect_timeout);
  // then `done` runs on the strand. No other event runs after Finish has returned.
  void Finish(std::function<void()> done);
  // Queues the text for the connection that is up now. False when none is up, or the text holds
  // a zero byte or is too long (nothing is sent then). True means accepted: a connection that is
  // lost before it is written ends with ended().
  bool Send(std::string_view text);
  bool connected() const { return connected_.load(); }
  // Why the last attempt failed or the last connection ended (timed_out for an attempt that ran
  // out of time, eof when the server closed, message_size for an overflow); empty before.
  boost::system::error_code last_error() const;
  const LinkOptions& options() const { return options_; }

 private:
  using Tcp = boost::asio::ip::tcp;

  ServerLink(boost::asio::io_context& io, LinkOptions options, LinkEvents events);

  // All below run on the strand.
  void Connect();
  void OnResolved(uint64_t attempt, const boost::system::error_code& ec,
                  const Tcp::resolver::results_type& endpoints);
  void OnConnected(uint64_t attempt, const boost::system::error_code& ec);
  void AttemptFailed(const boost::system::error_code& ec);
  void Read();
  void OnRead(uint64_t connection, const boost::system::error_code& ec, std::size_t n);
  void Enqueue(uint64_t connection, std::shared_ptr<const std::string> wire);
  void Write();
  void Lost(LinkEnd why, const boost::system::error_code& ec, const std::string& reason);
  void SetError(const boost::system::error_code& ec);
  void CloseSocket();
  void RetryLater();
  void DoStop();
  bool stopping() const { return stop_requested_.load(); }
  std::string Where() const;

  const LinkOptions options_;
  const LinkEvents events_;
  boost::asio::strand<boost::asio::io_context::executor_type> strand_;

  std::atomic<bool> stop_requested_{false};
  std::atomic<bool> connected_{false};
  // Counts connections; a Send is tagged with the one up when it was made.
  std::atomic<uint64_t> connection_{0};
  mutable std::mutex error_mutex_;  // guards last_error_
  boost::system::error_code last_error_;

  // State below is used on the strand only.
  Tcp::resolver resolver_;
  Tcp::socket socket_;
  boost::asio::steady_timer connect_timer_;
  boost::asio::steady_timer retry_timer_;
  bool started_ = false;
  bool up_ = false;  // connected, as the strand sees it (connected_ may be cleared by Stop)
  bool stopped_ = false;
  bool failure_reported_ = false;  // the failed attempts of this run have been logged
  bool timed_out_ = false;         // the connect timer closed the attempt
  uint64_t attempt_ = 0;
  FrameAssembler assembler_;
  std::array<char, 2048> read_buffer_{};
  std::deque<std::shared_ptr<const std::string>> queue_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  std::function<void()> finished_;  // Finish's callback, until the link has stopped
};

}  // namespace qms::proto
