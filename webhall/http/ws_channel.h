// WsChannel: one WebSocket connection of the hall, its transport only: it accepts the upgrade,
// reads text messages one after another, and writes what it is given from a bounded queue, so
// that a peer that stops reading is closed rather than kept growing. What the messages mean is
// its handler's, which the channel keeps for as long as it lives.
//
// Threads: everything runs on the network thread (one thread runs the io_context); Deliver and
// Shut may be called from any thread and post there.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <string>

#include <utility>  // before Asio, whose coroutine header needs std::exchange

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "webhall/http/connection_slot.h"
#include "webhall/http/http_reply.h"

namespace webhall {

class WsChannel : public std::enable_shared_from_this<WsChannel> {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    // The upgrade was accepted.
    virtual void OnOpen() = 0;
    // A text the peer sent (while the channel is open).
    virtual void OnMessage(const std::string& text) = 0;
    // Once, when the channel closes or its peer has gone.
    virtual void OnClosed() = 0;
  };
  using Executor = boost::asio::ip::tcp::socket::executor_type;

  // Payloads waiting to be written past which the peer counts as gone.
  static constexpr std::size_t kMaxQueued = 512;

  WsChannel(boost::asio::ip::tcp::socket socket, std::unique_ptr<ConnectionSlot> slot);

  void Run(const Request& req, std::shared_ptr<Handler> handler);
  void Send(std::string text) { Queue(std::make_shared<const std::string>(std::move(text))); }
  void Queue(std::shared_ptr<const std::string> payload);
  void Deliver(std::shared_ptr<const std::string> payload);
  // Sends the close frame.
  void Close();
  void Shut();

  const std::string& peer() const { return slot_->address(); }
  Executor executor() { return ws_.get_executor(); }

 private:
  void Write();
  void Read();
  void Gone();
  void Ended();

  std::unique_ptr<ConnectionSlot> slot_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  std::shared_ptr<Handler> handler_;
  boost::beast::flat_buffer in_;
  std::deque<std::shared_ptr<const std::string>> out_;
  bool closed_ = false;
  bool gone_ = false;
  bool ended_ = false;
};

}  // namespace webhall
