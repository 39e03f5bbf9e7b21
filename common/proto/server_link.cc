/*
 * Keeps a client connection to a server: it connects, splits received bytes into zero-terminated
 * GBK texts, sends queued ones and, if a retry time is set, reconnects after a failure or loss.
 * Start, Stop, Finish and Send post their work to a strand, where the handlers run too, so the
 * socket and queue need no lock. Connect, OnResolved and OnConnected lead into the Read and OnRead
 * loop; Send feeds Enqueue and Write. Resolve, connect, read and write handlers carry an attempt
 * or connection number and do nothing once it is out of date. DoStop ends the link for both Stop
 * and Finish.
 */
#include "common/proto/server_link.h"

#include <utility>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "common/base/text_codec.h"
#include "common/base/wl_log.h"

namespace qms::proto {

namespace asio = boost::asio;
using boost::system::error_code;

std::shared_ptr<ServerLink> ServerLink::Create(asio::io_context& io, LinkOptions options,
                                               LinkEvents events) {
  return std::shared_ptr<ServerLink>(new ServerLink(io, std::move(options), std::move(events)));
}

// The resolver, socket and timers take strand_ as their executor, so it must be declared before
// them; their handlers then run one at a time.
ServerLink::ServerLink(asio::io_context& io, LinkOptions options, LinkEvents events)
    : options_(std::move(options)),
      events_(std::move(events)),
      strand_(asio::make_strand(io)),
      resolver_(strand_),
      socket_(strand_),
      connect_timer_(strand_),
      retry_timer_(strand_) {}

ServerLink::~ServerLink() = default;

void ServerLink::Start() {
  asio::post(strand_, [self = shared_from_this()] {
    if (self->started_ || self->stopped_) return;
    self->started_ = true;
    self->Connect();
  });
}

void ServerLink::Stop() {
  // Set here and not on the strand, so it takes effect even while the strand is busy.
  stop_requested_ = true;
  connected_ = false;
  asio::post(strand_, [self = shared_from_this()] { self->DoStop(); });
}

void ServerLink::Finish(std::function<void()> done) {
  stop_requested_ = true;
  connected_ = false;
  asio::post(strand_, [self = shared_from_this(), done = std::move(done)]() mutable {
    self->finished_ = std::move(done);
    // Texts sent before Finish was called were posted earlier and are queued by now. While
    // writing_ is set, Write's handler ends the link once the queue is empty.
    if (self->stopped_ || !self->writing_) return self->DoStop();
    // The server may not read at all: the rest is dropped when the time is up.
    self->retry_timer_.expires_after(self->options_.connect_timeout);
    // Writing happens only while connected, when no reconnect is pending, so the retry timer is
    // free to serve as the deadline.
    self->retry_timer_.async_wait([self](const error_code& ec) {
      if (!ec) self->DoStop();
    });
  });
}

bool ServerLink::Send(std::string_view text) {
  if (!connected_ || stopping()) return false;
  if (text.find('\0') != std::string_view::npos) {
    LogTo(options_.log, options_.name + " 文本中含有零字节，未发送", 1);
    return false;
  }
  std::string gbk = qms::Utf8ToGbk(text);
  // The limit counts GBK bytes and the closing zero, so a text of exactly kMaxSendBytes is
  // refused.
  if (gbk.size() >= kMaxSendBytes) {
    LogTo(options_.log, options_.name + " 文本超过 2 MB，未发送", 1);
    return false;
  }
  gbk.push_back('\0');
  // Taken now: if the link drops and reconnects before the posted call runs, Enqueue sees another
  // number and drops the text. A true result therefore means accepted, not delivered.
  const uint64_t connection = connection_.load();
  asio::post(strand_, [self = shared_from_this(), connection,
                       wire = std::make_shared<const std::string>(std::move(gbk))]() mutable {
    self->Enqueue(connection, std::move(wire));
  });
  return true;
}

boost::system::error_code ServerLink::last_error() const {
  std::lock_guard<std::mutex> lock(error_mutex_);
  return last_error_;
}

void ServerLink::SetError(const error_code& ec) {
  std::lock_guard<std::mutex> lock(error_mutex_);
  last_error_ = ec;
}

std::string ServerLink::Where() const {
  return options_.name + " " + options_.host + ":" + std::to_string(options_.port);
}

void ServerLink::Connect() {
  const uint64_t attempt = ++attempt_;
  timed_out_ = false;
  connect_timer_.expires_after(options_.connect_timeout);
  connect_timer_.async_wait([self = shared_from_this(), attempt](const error_code& ec) {
    // A timer cancelled too late still arrives without an error, so the attempt number and up_ are
    // checked as well.
    if (ec || attempt != self->attempt_ || self->up_) return;
    self->timed_out_ = true;
    self->resolver_.cancel();
    self->CloseSocket();
  });
  resolver_.async_resolve(options_.host, std::to_string(options_.port),
                          Tcp::resolver::numeric_service,
                          [self = shared_from_this(), attempt](
                              const error_code& ec, const Tcp::resolver::results_type& endpoints) {
                            self->OnResolved(attempt, ec, endpoints);
                          });
}

void ServerLink::OnResolved(uint64_t attempt, const error_code& ec,
                            const Tcp::resolver::results_type& endpoints) {
  if (stopped_ || attempt != attempt_) return;
  if (ec) return AttemptFailed(ec);
  asio::async_connect(socket_, endpoints,
                      [self = shared_from_this(), attempt](const error_code& ec, const auto&) {
                        self->OnConnected(attempt, ec);
                      });
}

void ServerLink::OnConnected(uint64_t attempt, const error_code& ec) {
  if (stopped_ || attempt != attempt_) return;
  connect_timer_.cancel();
  // A connect may succeed just as the timer fires and closes the socket; timed_out_ then makes it
  // a failure although ec is clear.
  if (ec || timed_out_) return AttemptFailed(ec);
  error_code ignored;
  socket_.set_option(Tcp::no_delay(true), ignored);
  assembler_.Reset();
  failure_reported_ = false;
  ++connection_;
  up_ = true;
  // Set before the event, so that its handler can already Send.
  connected_ = true;
  LogTo(options_.log, "已连接服务器（" + Where() + "）", 2);
  if (events_.connected && !stopping()) events_.connected();
  if (!stopped_ && up_) Read();
}

void ServerLink::AttemptFailed(const error_code& ec) {
  CloseSocket();
  SetError(timed_out_ ? error_code(asio::error::timed_out) : ec);
  const std::string reason = timed_out_ ? std::string("连接超时") : ec.message();
  // Repeated failures are logged once until a connection succeeds, but the ended event is raised
  // for each.
  if (!failure_reported_) {
    failure_reported_ = true;
    const std::string then = options_.retry.count() > 0
                                 ? "；每 " + std::to_string(options_.retry.count()) + " 毫秒重试"
                                 : std::string();
    LogTo(options_.log, "连接服务器失败（" + Where() + "）：" + reason + then, 1);
  }
  if (events_.ended && !stopping()) events_.ended(LinkEnd::kConnectFailed);
  RetryLater();
}

void ServerLink::Read() {
  socket_.async_read_some(
      asio::buffer(read_buffer_),
      [self = shared_from_this(), connection = connection_.load()](
          const error_code& ec, std::size_t n) { self->OnRead(connection, ec, n); });
}

void ServerLink::OnRead(uint64_t connection, const error_code& ec, std::size_t n) {
  if (stopped_ || connection != connection_ || !up_) return;
  if (ec == asio::error::eof) return Lost(LinkEnd::kPeerClosed, ec, "服务器关闭了连接");
  if (ec) return Lost(LinkEnd::kFailed, ec, ec.message());
  // Texts are gathered first, so those completed ahead of an overflow are still delivered: "ok", a
  // zero and then too long a run give "ok", then kOverflow.
  std::deque<std::string> texts;
  const bool ok = assembler_.Append(std::string_view(read_buffer_.data(), n),
                                    [&texts](std::string m) { texts.push_back(std::move(m)); });
  for (std::string& gbk : texts) {
    if (stopping() || connection != connection_) return;
    std::string text = qms::GbkToUtf8(gbk);
    LogTo(options_.log, options_.name + " 收到：" + text, 5);
    if (events_.message) events_.message(std::move(text));
  }
  if (stopped_ || connection != connection_ || !up_) return;
  if (!ok) {
    return Lost(LinkEnd::kOverflow, asio::error::message_size, "收到超过 2 MB 而没有结束符的数据");
  }
  Read();
}

void ServerLink::Enqueue(uint64_t connection, std::shared_ptr<const std::string> wire) {
  if (stopped_ || connection != connection_ || !up_) return;
  // The text being written stays counted until its write completes, so the limit covers it too.
  queued_bytes_ += wire->size();
  queue_.push_back(std::move(wire));
  if (queued_bytes_ > kMaxQueuedBytes) {
    return Lost(LinkEnd::kFailed, asio::error::no_buffer_space,
                "服务器不再接收数据（待发送超过 16 MB）");
  }
  // One write at a time: async_write may send in several steps, and a second one started meanwhile
  // could mix its bytes in.
  if (!writing_) Write();
}

void ServerLink::Write() {
  writing_ = true;
  // The handler holds the text too, since CloseSocket can clear the queue while the write is
  // pending.
  std::shared_ptr<const std::string> wire = queue_.front();
  asio::async_write(socket_, asio::buffer(*wire),
                    [self = shared_from_this(), wire, connection = connection_.load()](
                        const error_code& ec, std::size_t) {
                      // After a loss the queue may belong to a new connection, and an old write
                      // must not pop from it.
                      if (self->stopped_ || connection != self->connection_) return;
                      if (ec) return self->Lost(LinkEnd::kFailed, ec, ec.message());
                      self->queued_bytes_ -= wire->size();
                      self->queue_.pop_front();
                      self->writing_ = false;
                      if (!self->queue_.empty()) return self->Write();
                      if (self->finished_) self->DoStop();
                    });
}

void ServerLink::Lost(LinkEnd why, const error_code& ec, const std::string& reason) {
  SetError(ec);
  up_ = false;
  connected_ = false;
  ++connection_;  // sends made for the lost connection are dropped
  CloseSocket();
  const std::string then = options_.retry.count() > 0
                               ? "，" + std::to_string(options_.retry.count()) + " 毫秒后重新连接"
                               : std::string();
  LogTo(options_.log, "与服务器的连接断开（" + Where() + "）：" + reason + then, 1);
  if (events_.ended && !stopping()) events_.ended(why);
  // The remaining texts went with the connection, so a waiting Finish ends here and does not
  // reconnect.
  if (finished_) return DoStop();
  RetryLater();
}

void ServerLink::CloseSocket() {
  error_code ignored;
  socket_.shutdown(Tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  // A half-received text must not be joined to the next connection's first bytes.
  assembler_.Reset();
  queue_.clear();
  queued_bytes_ = 0;
  writing_ = false;
}

void ServerLink::RetryLater() {
  if (stopped_ || stopping() || options_.retry.count() <= 0) return;
  retry_timer_.expires_after(options_.retry);
  retry_timer_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (!ec && !self->stopped_ && !self->stopping()) self->Connect();
  });
}

void ServerLink::DoStop() {
  if (stopped_) {
    // A Finish that comes after the link has ended still gets its call. The exchange empties
    // finished_ first, so the function runs once.
    if (finished_) std::exchange(finished_, nullptr)();
    return;
  }
  stopped_ = true;
  up_ = false;
  connected_ = false;
  // The new numbers silence handlers already on their way, even those that completed without an
  // error.
  ++connection_;
  ++attempt_;
  resolver_.cancel();
  connect_timer_.cancel();
  retry_timer_.cancel();
  CloseSocket();
  if (finished_) std::exchange(finished_, nullptr)();
}

}  // namespace qms::proto
