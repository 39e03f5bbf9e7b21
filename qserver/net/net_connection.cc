#include "qserver/net/net_connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "common/base/param_string.h"
#include "common/base/text_codec.h"

namespace {

// A peer that vanished without closing (switched off, cable pulled) is found within about
// 60 + 3 x 10 seconds of silence, instead of holding its connection and its counter for hours.
void KeepAlive(asio::ip::tcp::socket& socket) {
  const int fd = socket.native_handle();
  const int on = 1, idle = 60, interval = 10, count = 3;
  (void)setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);  // best effort, as before
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace

CNetConnection::CNetConnection(asio::ip::tcp::socket socket, PeerKind kind, std::string address,
                               Handlers handlers, Limits limits, ReceiveBudget* budget)
    : socket_(std::move(socket)),
      strand_(asio::make_strand(socket_.get_executor())),
      delay_timer_(strand_),
      kind_(kind),
      address_(std::move(address)),
      handlers_(std::move(handlers)),
      limits_(limits),
      budget_(budget),
      message_timer_(strand_) {}

CNetConnection::~CNetConnection() = default;

void CNetConnection::Start() {
  // Replies and broadcasts are small and must leave at once, not wait for the peer's
  // acknowledgement of the previous one.
  std::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  KeepAlive(socket_);
  socket_.non_blocking(true, ignored);
  asio::dispatch(strand_, [self = shared_from_this()] { self->ReadMore(); });
}

void CNetConnection::ReadMore() {
  // Waits until there is something to read, then takes all of it that fits one buffer of the
  // thread's: one system call for what a busy peer sent meanwhile, and no buffer held by each of
  // thousands of idle connections.
  socket_.async_wait(
      asio::socket_base::wait_read,
      asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec) {
        if (self->closed_) return;
        if (ec) {
          self->Shutdown(CloseReason::kRead);
          return;
        }
        thread_local char buffer[kReadSize];
        const std::size_t n = self->socket_.read_some(asio::buffer(buffer), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
          self->ReadMore();
        } else if (ec) {
          self->Shutdown(ec == asio::error::eof ? CloseReason::kEnded : CloseReason::kRead);
        } else {
          self->OnRead(std::string_view(buffer, n));
        }
      }));
}

void CNetConnection::OnRead(std::string_view bytes) {
  bool ended = false;
  auto self = shared_from_this();
  const bool ok = assembler_.Append(bytes, [&](std::string m) {
    ended = true;
    handlers_.on_message(self, qms::GbkToUtf8(m));
  });
  if (!ok) {
    Shutdown(CloseReason::kOverflow);
    return;
  }
  if (closed_) return;
  if (budget_ != nullptr) {
    const std::size_t charge = ReceiveBudget::ChargeFor(assembler_.held());
    const bool within = budget_->Change(charged_, charge);
    charged_ = charge;
    if (!within) {
      Shutdown(CloseReason::kBudget);
      return;
    }
  }
  WatchUnfinished(ended);
  if (queued_.load(std::memory_order_relaxed) >= limits_.max_queued) {
    paused_ = true;  // CommandDone resumes
    return;
  }
  ReadMore();
}

void CNetConnection::CommandDone() {
  // Exactly one CommandDone crosses the mark on the way down, after any pause that needs it.
  if (queued_.fetch_sub(1, std::memory_order_relaxed) - 1 == limits_.max_queued / 2) {
    asio::post(strand_, [self = shared_from_this()] { self->Resume(); });
  }
}

void CNetConnection::Resume() {
  if (!paused_ || closed_ || queued_.load(std::memory_order_relaxed) > limits_.max_queued / 2) {
    return;
  }
  paused_ = false;
  ReadMore();
}

void CNetConnection::WatchUnfinished(bool ended) {
  if (assembler_.pending() == 0) {
    if (watching_) {
      watching_ = false;
      ++message_watch_;
      message_timer_.cancel();
    }
    return;
  }
  if (watching_ && !ended) return;  // the same message goes on arriving
  watching_ = true;
  const uint64_t watch = ++message_watch_;
  message_timer_.expires_after(limits_.message_timeout);
  message_timer_.async_wait([self = shared_from_this(), watch](std::error_code ec) {
    if (ec || self->closed_ || watch != self->message_watch_) return;
    if (self->paused_) {
      // Not read meanwhile: the peer could not go on; it gets the time again once read.
      self->watching_ = false;
      self->WatchUnfinished(true);
      return;
    }
    self->Shutdown(CloseReason::kSlow);
  });
}

std::shared_ptr<const std::string> CNetConnection::WireForm(std::string_view text) {
  return std::make_shared<const std::string>(Frame(qms::Utf8ToGbk(text)));
}

void CNetConnection::Send(std::string_view text) {
  SendWire(WireForm(text));
}

void CNetConnection::SendWire(std::shared_ptr<const std::string> wire,
                              std::chrono::steady_clock::time_point not_before,
                              std::string state_key) {
  bool overflow;
  {
    qms::MutexLock lock(mutex_);
    pending_bytes_ += wire->size();
    overflow = pending_bytes_ > kMaxPendingBytes;
  }
  auto self = shared_from_this();
  if (overflow) {
    asio::post(strand_, [self] { self->Shutdown(CloseReason::kCutOff); });
    return;
  }
  asio::post(strand_,
             [self, wire = std::move(wire), not_before, key = std::move(state_key)]() mutable {
               if (self->closed_) return;
               if (!key.empty()) self->DropSuperseded(key);
               self->outgoing_.push_back({std::move(wire), not_before, std::move(key)});
               if (!self->writing_) self->WriteNext();
             });
}

void CNetConnection::DropSuperseded(const std::string& state_key) {
  // The first gather_.size() messages are being written: they can no longer be taken back.
  for (auto it = outgoing_.begin() + static_cast<std::ptrdiff_t>(gather_.size());
       it != outgoing_.end(); ++it) {
    if (it->state_key != state_key) continue;
    {
      qms::MutexLock lock(mutex_);
      pending_bytes_ -= it->bytes->size();
    }
    outgoing_.erase(it);
    return;  // at most one is ever queued
  }
}

void CNetConnection::WriteNext() {
  if (closed_ || outgoing_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  const auto now = std::chrono::steady_clock::now();
  if (outgoing_.front().not_before > now) {
    delay_timer_.expires_at(outgoing_.front().not_before);
    delay_timer_.async_wait([self = shared_from_this()](std::error_code) { self->WriteNext(); });
    return;
  }
  // Every message that may leave now goes in one write.
  for (const Outgoing& o : outgoing_) {
    if (o.not_before > now || gather_.size() == kMaxGather) break;
    gather_.push_back(asio::buffer(*o.bytes));
  }
  asio::async_write(
      socket_, gather_,
      asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec, std::size_t) {
        if (self->closed_) return;
        const std::size_t n = self->gather_.size();
        self->gather_.clear();
        std::size_t sent = 0;
        for (std::size_t i = 0; i < n; ++i) {
          sent += self->outgoing_.front().bytes->size();
          self->outgoing_.pop_front();
        }
        {
          qms::MutexLock lock(self->mutex_);
          self->pending_bytes_ -= sent;
        }
        if (ec) {
          self->Shutdown(CloseReason::kWrite);
          return;
        }
        self->WriteNext();
      }));
}

void CNetConnection::Close() {
  asio::post(strand_, [self = shared_from_this()] { self->Shutdown(CloseReason::kClosed); });
}

void CNetConnection::Shutdown(CloseReason why) {
  if (closed_) return;
  closed_ = true;
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  delay_timer_.cancel();
  message_timer_.cancel();
  if (budget_ != nullptr) (void)budget_->Change(charged_, 0);  // giving back cannot fail
  charged_ = 0;
  outgoing_.clear();
  writing_ = false;
  {
    qms::MutexLock lock(mutex_);
    pending_bytes_ = 0;
  }
  gone_ = true;
  handlers_.on_close(shared_from_this(), why);
}

std::string CNetConnection::login_text() const {
  qms::MutexLock lock(mutex_);
  return login_text_;
}

void CNetConnection::SetLoginText(std::string text) {
  qms::MutexLock lock(mutex_);
  login_text_ = std::move(text);
}

std::string CNetConnection::LoginField(std::string_view key) const {
  // Parses a copy taken under the lock, so two calls may see different logins if SetLoginText runs
  // between them.
  return GetParamText(login_text(), key);
}

std::vector<std::string> CNetConnection::LoginCategories() const {
  std::vector<std::string> ids;
  SplitText(LoginField("/Categorys"), ";", false, ids);
  return ids;
}
