// CNetConnection's outgoing queue: held messages, their order, and state that a newer message of
// the same key replaces before it leaves.
#include "qserver/net/net_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "common/net/net_sock.h"

namespace {

using namespace std::chrono_literals;

class NetConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    acceptor_.listen();
    std::promise<std::shared_ptr<CNetConnection>> accepted;
    acceptor_.async_accept([&](std::error_code ec, asio::ip::tcp::socket socket) {
      if (ec) {
        accepted.set_value(nullptr);
        return;
      }
      CNetConnection::Handlers handlers;
      handlers.on_message = [](const std::shared_ptr<CNetConnection>&, std::string) {};
      handlers.on_close = [](const std::shared_ptr<CNetConnection>&, std::string_view) {};
      auto c = std::make_shared<CNetConnection>(std::move(socket), PeerKind::kPlayer, "127.0.0.1",
                                                std::move(handlers));
      c->Start();
      accepted.set_value(c);
    });
    std::future<std::shared_ptr<CNetConnection>> connection = accepted.get_future();
    io_thread_ = std::thread([this] { io_.run(); });
    ASSERT_TRUE(peer_.Connect("127.0.0.1", acceptor_.local_endpoint().port(), 5s));
    ASSERT_EQ(connection.wait_for(5s), std::future_status::ready);
    connection_ = connection.get();
    ASSERT_NE(connection_, nullptr);
  }

  void TearDown() override {
    if (connection_ != nullptr) connection_->Close();
    peer_.Close();
    io_.stop();
    if (io_thread_.joinable()) io_thread_.join();
  }

  // The messages that arrive until nothing more comes for `quiet`.
  std::vector<std::string> Received(std::chrono::milliseconds quiet) {
    std::vector<std::string> got;
    std::string text;
    while (peer_.Receive(text, quiet) == CNetSock::RecvResult::kMessage) got.push_back(text);
    return got;
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
  std::thread io_thread_;
  CNetSock peer_;
  std::shared_ptr<CNetConnection> connection_;
};

TEST_F(NetConnection, NewerStateReplacesAQueuedOneAndOrderHolds) {
  // Held back long enough that all of them are queued before any leaves.
  const auto later = std::chrono::steady_clock::now() + 500ms;
  connection_->SendWire(CNetConnection::WireForm("队列A 1"), later, "list A");
  connection_->SendWire(CNetConnection::WireForm("call"), later);
  connection_->SendWire(CNetConnection::WireForm("队列B 1"), later, "list B");
  connection_->SendWire(CNetConnection::WireForm("队列A 2"), later, "list A");
  connection_->SendWire(CNetConnection::WireForm("plain"), later);
  EXPECT_EQ(Received(2s), (std::vector<std::string>{"call", "队列B 1", "队列A 2", "plain"}));

  // Once a state has left, the next one with its key is sent as well.
  connection_->Send("x");
  connection_->SendWire(CNetConnection::WireForm("队列A 3"), {}, "list A");
  EXPECT_EQ(Received(1s), (std::vector<std::string>{"x", "队列A 3"}));
}

}  // namespace
