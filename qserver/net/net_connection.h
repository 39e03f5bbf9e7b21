// CNetConnection: one connected peer of the server. Reads NUL-framed GBK messages and hands each,
// decoded to UTF-8, to its CNetFace; sends through its own outgoing queue, so that a slow or dead
// peer never holds up the command thread or other peers. A queue that grows past kMaxPendingBytes
// means the peer has stopped reading: it is disconnected and logged.
//
// What a peer may make the server hold is bounded: a message it has begun must end within the
// message timeout and stay within the receive budget shared by all connections; and while
// Limits::max_queued of its commands wait for the command thread, its connection is not read
// (TCP then holds the peer back) until half of them have run. TCP keepalive finds a peer that
// vanished without closing.
//
// Send, SendWire, Close and the login accessors may be called from any thread; socket work runs
// on the connection's strand of the server's I/O context.
#pragma once

#if defined(QMS_LAYER_CORE)
#error "the queue core knows its ports (qserver/core), not the network service"
#endif

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <string>
#include <string_view>
#include <vector>
#include "common/base/thread_annotations.h"

#include "common/net/frame_assembler.h"
#include "qserver/core/peer.h"
#include "qserver/net/peer_kind.h"
#include "qserver/net/receive_budget.h"

// What a connection lets its peer make the server hold.
struct ReceiveLimits {
  // A message that has begun must end within this time (while the connection is read).
  std::chrono::milliseconds message_timeout{30000};
  // Commands that may wait on the command thread before reading pauses.
  int max_queued = 64;
};

class CNetConnection : public Peer, public std::enable_shared_from_this<CNetConnection> {
 public:
  static constexpr std::size_t kMaxPendingBytes = 8 * 1024 * 1024;
  // The most one read takes (into a buffer of the I/O thread's).
  static constexpr std::size_t kReadSize = 64 * 1024;

  using Limits = ReceiveLimits;

  // Why a connection ended.
  enum class CloseReason {
    kEnded,     // the peer closed its side after all it sent
    kRead,      // reading failed (the peer reset the connection)
    kOverflow,  // more than 2 MB arrived without the end-of-message byte
    kSlow,      // a message did not end within the message timeout
    kBudget,    // its unfinished message took the receive budget past its limit
    kCutOff,    // more queued for the peer than kMaxPendingBytes: it no longer reads
    kWrite,     // writing failed
    kClosed,    // closed by the server
  };

  struct Handlers {
    // A complete message, already decoded to UTF-8.
    std::function<void(const std::shared_ptr<CNetConnection>&, std::string)> on_message;
    // The connection ended; runs once.
    std::function<void(const std::shared_ptr<CNetConnection>&, CloseReason why)> on_close;
  };

  // The budget, when given, must outlive the connection.
  CNetConnection(asio::ip::tcp::socket socket, PeerKind kind, std::string address,
                 Handlers handlers, Limits limits = {}, ReceiveBudget* budget = nullptr);
  ~CNetConnection() override;

  void Start();
  // Queues the text (UTF-8; sent as GBK followed by one NUL byte).
  void Send(std::string_view text);
  // Queues a message in its wire form (WireForm), which a broadcast shares between all its
  // connections; not delivered before `not_before`, and later messages still come after it.
  // A message with a `state_key` (a queue's waiting list, say) carries the whole of that state:
  // it drops a queued one with the same key that has not begun to leave, so a peer that lags
  // behind in a rush gets the latest state once instead of every step of it.
  void SendWire(std::shared_ptr<const std::string> wire,
                std::chrono::steady_clock::time_point not_before = {}, std::string state_key = {});
  void Close();

  // One of its received messages was queued as a command (on_message's thread), or has run (the
  // command thread): with Limits::max_queued waiting, reading pauses until half of them have run.
  void CommandQueued() { queued_.fetch_add(1, std::memory_order_relaxed); }
  void CommandDone();

  // The wire form of a text: GBK followed by one NUL byte.
  static std::shared_ptr<const std::string> WireForm(std::string_view text);

  // True once the connection has ended.
  bool gone() const { return gone_; }
  PeerKind kind() const { return kind_; }
  // The peer's address, dotted.
  const std::string& address() const override { return address_; }

  // The parameter string kept after a login ("/Data Login/Type Operator/Staffer ..."); empty
  // while nobody is logged in on this connection.
  std::string login_text() const;
  void SetLoginText(std::string text) override;
  PeerSession& session() override { return session_; }
  const PeerSession& session() const { return session_; }
  // Fields of the login text.
  std::string LoginField(std::string_view key) const;
  // The "/Categorys" list of a caller terminal's login.
  std::vector<std::string> LoginCategories() const;

 private:
  struct Outgoing {
    std::shared_ptr<const std::string> bytes;
    std::chrono::steady_clock::time_point not_before;
    std::string state_key;
  };
  // At most this many queued messages leave in one write.
  static constexpr std::size_t kMaxGather = 64;

  void ReadMore();
  void OnRead(std::string_view bytes);
  void Resume();
  // Starts or stops the message timeout after a read; `ended` when a message ended in it.
  void WatchUnfinished(bool ended);
  void WriteNext();
  void DropSuperseded(const std::string& state_key);
  void Shutdown(CloseReason why);

  asio::ip::tcp::socket socket_;
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer delay_timer_;
  PeerKind kind_;
  std::string address_;
  Handlers handlers_;
  const Limits limits_;
  ReceiveBudget* budget_;
  FrameAssembler assembler_;
  std::atomic<int> queued_{0};

  // Touched on the strand only.
  std::size_t charged_ = 0;  // what this connection holds of the budget
  asio::steady_timer message_timer_;
  uint64_t message_watch_ = 0;  // which start of the timer is the live one
  bool watching_ = false;
  bool paused_ = false;

  // Touched on the strand only.
  std::deque<Outgoing> outgoing_;
  std::vector<asio::const_buffer> gather_;  // the first messages of outgoing_, being written
  bool writing_ = false;
  bool closed_ = false;
  std::atomic<bool> gone_{false};

  // Stays: the login text is set on the command thread and read by the command thread's lookups,
  // the queued byte count is changed by the sending thread and by the strand.
  mutable qms::Mutex mutex_;
  std::string login_text_ QMS_GUARDED_BY(mutex_);
  PeerSession session_;
  std::size_t pending_bytes_ QMS_GUARDED_BY(mutex_) = 0;
};
