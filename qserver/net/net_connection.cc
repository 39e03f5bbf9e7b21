/*
 * Runs one peer's socket as two chains of asynchronous steps on a strand: ReadMore starts the next
 * read after each chunk, and WriteNext starts the next write until outgoing_ is empty. Other
 * threads reach the socket only by posting to the strand, while mutex_ covers the login text and
 * the byte count they share with it. Each handler holds a shared pointer to the connection, so the
 * object must be owned by a shared_ptr before Start is called. Both chains end in Shutdown, which
 * reports the close.
 */
#include "qserver/net/net_connection.h"

#include "common/base/param_string.h"
#include "common/base/text_codec.h"

// The members initialize in declaration order: the strand needs the socket's executor, and the
// timer needs the strand so that its handler runs there too.
CNetConnection::CNetConnection(asio::ip::tcp::socket socket, PeerKind kind, std::string address,
                               Handlers handlers)
    : socket_(std::move(socket)),
      strand_(asio::make_strand(socket_.get_executor())),
      delay_timer_(strand_),
      kind_(kind),
      address_(std::move(address)),
      handlers_(std::move(handlers)) {}

CNetConnection::~CNetConnection() = default;

void CNetConnection::Start() {
  // Replies and broadcasts are small and must leave at once, not wait for the peer's
  // acknowledgement of the previous one.
  std::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  asio::dispatch(strand_, [self = shared_from_this()] { self->ReadMore(); });
}

void CNetConnection::ReadMore() {
  socket_.async_read_some(
      asio::buffer(read_buffer_),
      asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec, std::size_t n) {
        if (ec) {
          self->Shutdown("read");
          return;
        }
        // A chunk may hold part of a message or several; the assembler keeps the remainder between
        // reads. The next read starts only after this, because read_buffer_ is reused.
        const bool ok = self->assembler_.Append(
            std::string_view(self->read_buffer_, n),
            [&](std::string m) { self->handlers_.on_message(self, qms::GbkToUtf8(m)); });
        if (!ok) {
          self->Shutdown("overflow");
          return;
        }
        if (!self->closed_) self->ReadMore();
      }));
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
    std::lock_guard<std::mutex> lock(mutex_);
    // Bytes count from the moment of the call, before the strand queues them, so a fast sender
    // hits the limit at once. Exactly 8,388,608 pending bytes still pass; one more cuts the peer
    // off.
    pending_bytes_ += wire->size();
    overflow = pending_bytes_ > kMaxPendingBytes;
  }
  auto self = shared_from_this();
  if (overflow) {
    asio::post(strand_, [self] { self->Shutdown("cut off"); });
    return;
  }
  asio::post(strand_,
             [self, wire = std::move(wire), not_before, key = std::move(state_key)]() mutable {
               if (self->closed_) return;
               // Must come before the push, or the new message could be found and dropped itself.
               // The new one goes to the back and does not inherit the old one's place.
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
      std::lock_guard<std::mutex> lock(mutex_);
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
  // Stays true while the timer runs as well, so SendWire only queues and never starts a second
  // write beside this one.
  writing_ = true;
  const auto now = std::chrono::steady_clock::now();
  // Only the front is checked, which keeps the order: a message without a delay still waits behind
  // a delayed one.
  if (outgoing_.front().not_before > now) {
    delay_timer_.expires_at(outgoing_.front().not_before);
    delay_timer_.async_wait([self = shared_from_this()](std::error_code) { self->WriteNext(); });
    return;
  }
  // Every message that may leave now goes in one write.
  for (const Outgoing& o : outgoing_) {
    if (o.not_before > now || gather_.size() == kMaxGather) break;
    // The buffers point into the strings held by outgoing_, so these entries stay queued until the
    // write completes.
    gather_.push_back(asio::buffer(*o.bytes));
  }
  asio::async_write(
      socket_, gather_,
      asio::bind_executor(strand_, [self = shared_from_this()](std::error_code ec, std::size_t) {
        // Shutdown has already emptied the queue in this case, so there is nothing to pop.
        if (self->closed_) return;
        const std::size_t n = self->gather_.size();
        self->gather_.clear();
        std::size_t sent = 0;
        for (std::size_t i = 0; i < n; ++i) {
          sent += self->outgoing_.front().bytes->size();
          self->outgoing_.pop_front();
        }
        {
          std::lock_guard<std::mutex> lock(self->mutex_);
          self->pending_bytes_ -= sent;
        }
        if (ec) {
          self->Shutdown("write");
          return;
        }
        self->WriteNext();
      }));
}

void CNetConnection::Close() {
  asio::post(strand_, [self = shared_from_this()] { self->Shutdown("closed"); });
}

void CNetConnection::Shutdown(std::string_view why) {
  if (closed_) return;
  // Set first, so that a read and a write failing one after the other report a single close.
  closed_ = true;
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  delay_timer_.cancel();
  outgoing_.clear();
  writing_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_bytes_ = 0;
  }
  gone_ = true;
  handlers_.on_close(shared_from_this(), why);
}

std::string CNetConnection::login_text() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return login_text_;
}

void CNetConnection::SetLoginText(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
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
