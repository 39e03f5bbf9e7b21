#include "printterm/print_term_net.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "common/base/text_codec.h"
#include "common/base/wl_log.h"
#include "common/net/frame_assembler.h"
#include "common/proto/data_items.h"
#include "common/proto/server_link.h"

namespace {

namespace asio = boost::asio;
using boost::asio::ip::tcp;

constexpr std::chrono::milliseconds kConnectTimeout{4000};
// After a failed accept (out of descriptors): the pause before the next, instead of spinning.
constexpr std::chrono::milliseconds kAcceptPause{200};

}  // namespace

struct CPrintTermNet::ServerConn {
  std::shared_ptr<qms::proto::ServerLink> link;
  std::atomic<int> state{kCreated};
  std::atomic<bool> busy{false};  // an attempt or a connection is under way
};

// A connection accepted on the listening port: its texts are read like a server's.
class CPrintTermNet::Accepted : public std::enable_shared_from_this<Accepted> {
 public:
  Accepted(CPrintTermNet* net, tcp::socket socket) : net_(net), socket_(std::move(socket)) {}

  void Read() {
    socket_.async_read_some(asio::buffer(buffer_),
                            [self = shared_from_this()](const boost::system::error_code& ec,
                                                        std::size_t n) { self->OnRead(ec, n); });
  }

  void Close() {
    if (!socket_.is_open()) return;
    boost::system::error_code ignored;
    socket_.close(ignored);
    --net_->accepted_;
  }

 private:
  void OnRead(const boost::system::error_code& ec, std::size_t n) {
    if (ec || net_->stopping_) return Close();
    std::vector<std::string> texts;
    const bool ok = assembler_.Append(std::string_view(buffer_.data(), n),
                                      [&](std::string text) { texts.push_back(std::move(text)); });
    for (const std::string& text : texts) net_->HandleText(qms::GbkToUtf8(text));
    if (!ok) {
      LogTo(net_->log_, "连接超过2MB没有结束符，已断开", 1);
      return Close();
    }
    Read();
  }

  CPrintTermNet* net_;
  tcp::socket socket_;
  FrameAssembler assembler_;
  std::array<char, 2048> buffer_{};
};

CPrintTermNet::CPrintTermNet(std::string servers, int32_t listen_port, Callbacks callbacks,
                             CWlLog* log)
    : servers_(std::move(servers)),
      listen_port_(listen_port),
      callbacks_(std::move(callbacks)),
      log_(log) {}

CPrintTermNet::~CPrintTermNet() {
  Stop();
}

void CPrintTermNet::SetTitle(const std::string& title) {
  if (callbacks_.set_title) callbacks_.set_title(title);
}

void CPrintTermNet::Tick() {
  if (stopping_) return;
  if (listen_port_ != 0 && !listen_tried_) {
    listen_tried_ = true;
    StartListening();
  }
  std::lock_guard lock(entries_mutex_);
  if (!entries_built_) {
    for (const CServerAddress& address : ParseServerList(servers_)) {
      entries_.push_back({address, nullptr});
    }
    entries_built_ = !entries_.empty();
  }
  for (ServerEntry& entry : entries_) {
    if (entry.conn && (entry.conn->busy || entry.conn->state == kConnected)) continue;
    Connect(entry);  // the first time, after a failed attempt, or after the server closed
  }
}

void CPrintTermNet::Connect(ServerEntry& entry) {
  auto conn = std::make_shared<ServerConn>();
  entry.conn = conn;
  const std::string host = entry.address.host;
  const int32_t port = entry.address.port;
  if (port < 0 || port > 65535) return;  // stays created; the next tick tries again
  qms::proto::LinkOptions options;
  options.name = "服务器";
  options.host = host;
  options.port = static_cast<uint16_t>(port);
  options.retry = std::chrono::milliseconds(0);  // the ticks connect again
  options.connect_timeout = kConnectTimeout;
  // The events run on the I/O thread; the last one (ended) is the last use of `raw`: a tick may
  // replace the connection once it is no longer busy.
  ServerConn* raw = conn.get();
  const std::string where = host + ":" + std::to_string(port);
  conn->busy = true;
  conn->link = qms::proto::ServerLink::Create(
      io_.context(), std::move(options),
      {[this, raw, host] {
         Settle(raw, kConnected);
         SetTitle("Connect to Server(" + host + ") Succeeded");
       },
       [this](std::string text) { HandleText(text); },
       [this, raw, host, where](qms::proto::LinkEnd why) {
         if (why == qms::proto::LinkEnd::kConnectFailed) {
           LogTo(log_, "连接服务器失败 " + where + "：" + raw->link->last_error().message(), 3);
           Settle(raw, kCreated);  // the next tick tries again
           return;
         }
         // Marked first, so that a tick that follows the title finds it closed.
         Settle(raw, kClosed);
         if (stopping_) return;
         SetTitle("Server(" + host + ") is Close");
         LogTo(log_, "服务器连接已关闭 " + where, 3);
       }});
  conn->link->Start();
}

void CPrintTermNet::Settle(ServerConn* conn, int state) {
  {
    std::lock_guard lock(settle_mutex_);
    conn->state = state;
    if (state != kConnected) conn->busy = false;
  }
  settled_.notify_all();
}

bool CPrintTermNet::WaitUntilSettled(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(settle_mutex_);
  return settled_.wait_for(lock, timeout, [this] {
    std::lock_guard entries(entries_mutex_);
    return std::all_of(entries_.begin(), entries_.end(), [](const ServerEntry& entry) {
      return !entry.conn || !entry.conn->busy || entry.conn->state == kConnected;
    });
  });
}

void CPrintTermNet::HandleText(const std::string& text) {
  const std::optional<qms::proto::DataMessage> message = qms::proto::DataMessage::Parse(text);
  if (!message) {
    LogTo(log_, "收到的消息不是XML，已丢弃：" + text.substr(0, 200), 1);
    return;
  }
  if (message->content() != "print_content") return;
  CPrintJob job;
  job.address = message->msg();
  job.has_content = qms::proto::ReadPrintContent(*message, job.content, log_);
  if (callbacks_.on_job) callbacks_.on_job(std::move(job));
}

void CPrintTermNet::StartListening() {
  auto acceptor = std::make_unique<tcp::acceptor>(io_.context());
  boost::system::error_code ec;
  acceptor->open(tcp::v4(), ec);
  if (ec) {
    LogTo(log_, "Socket(listen) Cretate Failed: " + ec.message(), 1);
    if (callbacks_.report) callbacks_.report("Socket(listen) Cretate Failed", "tip");
    if (callbacks_.report) callbacks_.report("Socket(listen) Listen Failed", "tip");
    return;
  }
  acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (listen_port_ >= 0 && listen_port_ <= 65535) {
    acceptor->bind({asio::ip::address_v4::any(), static_cast<uint16_t>(listen_port_)}, ec);
    if (!ec) acceptor->listen(5, ec);
  }
  if (listen_port_ < 0 || listen_port_ > 65535 || ec) {
    LogTo(log_, "Socket(listen) Listen Failed: 端口 " + std::to_string(listen_port_), 1);
    if (callbacks_.report) callbacks_.report("Socket(listen) Listen Failed", "tip");
    return;
  }
  LogTo(log_, "监听端口 " + std::to_string(listen_port_), 3);
  acceptor_ = std::move(acceptor);
  listening_ = true;
  asio::post(io_.context(), [this] { Accept(); });
}

void CPrintTermNet::Accept() {
  acceptor_->async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (stopping_ || !acceptor_->is_open()) return;
    if (ec) {
      auto pause = std::make_shared<asio::steady_timer>(io_.context(), kAcceptPause);
      pause->async_wait([this, pause](const boost::system::error_code&) {
        if (!stopping_) Accept();
      });
      return;
    }
    auto accepted = std::make_shared<Accepted>(this, std::move(socket));
    ++accepted_;
    std::erase_if(accepted_open_, [](const std::weak_ptr<Accepted>& a) { return a.expired(); });
    accepted_open_.push_back(accepted);
    accepted->Read();
    Accept();
  });
}

std::vector<int> CPrintTermNet::ServerStates() const {
  std::lock_guard lock(entries_mutex_);
  std::vector<int> states;
  for (const ServerEntry& entry : entries_) {
    // An entry has no connection before its first tick and after Stop.
    states.push_back(entry.conn ? entry.conn->state.load() : kClosed);
  }
  return states;
}

void CPrintTermNet::Stop() {
  if (stopping_.exchange(true)) return;
  {
    std::lock_guard lock(entries_mutex_);
    for (ServerEntry& entry : entries_) {
      if (entry.conn && entry.conn->link) entry.conn->link->Stop();
    }
  }
  // The listening socket and the accepted connections close on the I/O thread, which uses them.
  std::promise<void> closed;
  asio::post(io_.context(), [this, &closed] {
    if (acceptor_) {
      boost::system::error_code ignored;
      acceptor_->close(ignored);
    }
    for (const std::weak_ptr<Accepted>& weak : accepted_open_) {
      if (auto accepted = weak.lock()) accepted->Close();
    }
    accepted_open_.clear();
    closed.set_value();
  });
  closed.get_future().wait();
  io_.Stop();
  listening_ = false;
  std::lock_guard lock(entries_mutex_);
  for (ServerEntry& entry : entries_) entry.conn.reset();
}
