// CNetConnection: one connected peer of the server. Reads NUL-framed GBK messages and hands each,
// decoded to UTF-8, to its CNetFace; sends through its own outgoing queue, so that a slow or dead
// peer never holds up the command thread or other peers. A queue that grows past kMaxPendingBytes
// means the peer has stopped reading: it is disconnected and logged.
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

class CNetConnection : public Peer, public std::enable_shared_from_this<CNetConnection> {
 public:
  static constexpr std::size_t kMaxPendingBytes = 8 * 1024 * 1024;

  // Why a connection ended.
  enum class CloseReason {
    kRead,      // the peer closed, or reading failed
    kOverflow,  // more than 2 MB arrived without the end-of-message byte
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

  CNetConnection(asio::ip::tcp::socket socket, PeerKind kind, std::string address,
                 Handlers handlers);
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
  void WriteNext();
  void DropSuperseded(const std::string& state_key);
  void Shutdown(CloseReason why);

  asio::ip::tcp::socket socket_;
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer delay_timer_;
  PeerKind kind_;
  std::string address_;
  Handlers handlers_;
  FrameAssembler assembler_;
  char read_buffer_[2048];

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
