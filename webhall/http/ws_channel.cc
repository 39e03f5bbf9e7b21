/*
 * Runs one WebSocket connection as chains of asynchronous calls: Run accepts and starts the read
 * loop, and Queue starts a write chain that ends when its queue is empty. Each pending call holds
 * a shared pointer to the channel, so the channel must be owned by one before these methods are
 * called.
 */
#include "webhall/http/ws_channel.h"

#include <boost/asio/post.hpp>

namespace webhall {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

WsChannel::WsChannel(asio::ip::tcp::socket socket, std::unique_ptr<ConnectionSlot> slot)
    : slot_(std::move(slot)), ws_(std::move(socket)) {}

void WsChannel::Run(const Request& req, std::shared_ptr<Handler> handler) {
  handler_ = std::move(handler);
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  ws_.read_message_max(16 * 1024);  // pages send short commands only
  ws_.text(true);
  ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->handler_->OnOpen();
    // OnOpen may already have closed the channel.
    if (!self->closed_) self->Read();
  });
}

void WsChannel::Deliver(std::shared_ptr<const std::string> payload) {
  asio::post(ws_.get_executor(),
             [self = shared_from_this(), payload = std::move(payload)]() mutable {
               self->Queue(std::move(payload));
             });
}

void WsChannel::Shut() {
  asio::post(ws_.get_executor(), [self = shared_from_this()] { self->Close(); });
}

void WsChannel::Queue(std::shared_ptr<const std::string> payload) {
  if (closed_) return;
  out_.push_back(std::move(payload));
  if (out_.size() > kMaxQueued) return Close();  // a peer that stopped reading
  // The front payload is the one being written, and a stream allows one write at a time. A second
  // payload therefore waits for Write's completion to reach it.
  if (out_.size() == 1) Write();
}

void WsChannel::Write() {
  ws_.async_write(asio::buffer(*out_.front()),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    if (ec) return self->Gone();
                    // The write reads from the front string, so it is released only now.
                    self->out_.pop_front();
                    if (!self->out_.empty()) self->Write();
                  });
}

void WsChannel::Close() {
  if (closed_) return;
  // Set before OnClosed runs, so a handler that calls Close or Send from there finds the channel
  // closed.
  closed_ = true;
  Ended();
  ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {});
}

void WsChannel::Read() {
  ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->Gone();
    std::string text = beast::buffers_to_string(self->in_.data());
    self->in_.consume(self->in_.size());
    if (!self->closed_) self->handler_->OnMessage(text);
    self->Read();
  });
}

void WsChannel::Gone() {
  if (gone_) return;
  gone_ = true;
  closed_ = true;
  Ended();
}

void WsChannel::Ended() {
  if (ended_ || !handler_) return;
  ended_ = true;
  handler_->OnClosed();
}

}  // namespace webhall
