// CNetConnection: its outgoing queue (held messages, their order, state that a newer message of
// the same key replaces before it leaves) and what it lets a peer make the server hold (the
// message timeout, the shared receive budget, the pause while its commands wait).
#include "qserver/net/net_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/base/text_codec.h"
#include "common/testing/tcp_peer.h"

namespace {

using namespace std::chrono_literals;

// One accepted connection and what it reported.
struct Accepted {
  std::shared_ptr<CNetConnection> connection;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;
  int outstanding = 0;  // messages counted as queued commands and not done yet
  int most_outstanding = 0;
  std::optional<CNetConnection::CloseReason> closed;

  // Waits for the close and says why; nullopt when it does not come within a long bound.
  std::optional<CNetConnection::CloseReason> AwaitClose() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, 30s, [&] { return closed.has_value(); });
    return closed;
  }
};

class NetConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    acceptor_.listen();
    io_thread_ = std::thread([this] {
      auto work = asio::make_work_guard(io_);
      io_.run();
    });
  }

  void TearDown() override {
    for (auto& a : accepted_) {
      if (a->connection != nullptr) a->connection->Close();
    }
    for (auto& p : peers_) p.Close();
    io_.stop();
    if (io_thread_.joinable()) io_thread_.join();
  }

  // Connects a new peer and accepts it; with `as_commands` every message counts as a queued
  // command until Done is called for it.
  Accepted& Open(ReceiveLimits limits = {}, ReceiveBudget* budget = nullptr,
                 bool as_commands = false) {
    auto a = std::make_unique<Accepted>();
    Accepted* raw = a.get();
    std::promise<void> ready;
    acceptor_.async_accept([&, raw](std::error_code ec, asio::ip::tcp::socket socket) {
      if (!ec) {
        CNetConnection::Handlers handlers;
        handlers.on_message = [raw, as_commands](const std::shared_ptr<CNetConnection>& c,
                                                 std::string m) {
          if (as_commands) c->CommandQueued();
          std::lock_guard<std::mutex> lock(raw->mutex);
          raw->messages.push_back(std::move(m));
          if (as_commands) {
            raw->most_outstanding = std::max(raw->most_outstanding, ++raw->outstanding);
          }
          raw->changed.notify_all();
        };
        handlers.on_close = [raw](const std::shared_ptr<CNetConnection>&,
                                  CNetConnection::CloseReason why) {
          std::lock_guard<std::mutex> lock(raw->mutex);
          raw->closed = why;
          raw->changed.notify_all();
        };
        raw->connection = std::make_shared<CNetConnection>(
            std::move(socket), PeerKind::kCaller, "127.0.0.1", std::move(handlers), limits, budget);
        raw->connection->Start();
      }
      ready.set_value();
    });
    peers_.push_back(qms::testing::TestConnection::Connect(acceptor_.local_endpoint().port()));
    EXPECT_TRUE(peers_.back().valid());
    EXPECT_EQ(ready.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_NE(raw->connection, nullptr);
    accepted_.push_back(std::move(a));
    return *raw;
  }
  qms::testing::TestConnection& peer(std::size_t i = 0) { return peers_[i]; }

  // The next `count` messages at the first peer, decoded.
  std::vector<std::string> Received(int count) {
    const std::string bytes = peer().ReadFrames(count, 10s);
    std::vector<std::string> got;
    for (std::size_t at = 0, end; (end = bytes.find('\0', at)) != std::string::npos; at = end + 1) {
      got.push_back(qms::GbkToUtf8(bytes.substr(at, end - at)));
    }
    return got;
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
  std::thread io_thread_;
  std::vector<qms::testing::TestConnection> peers_;
  std::vector<std::unique_ptr<Accepted>> accepted_;
  // Outlives the connections, whose ends give back what they hold (TearDown waits for them).
  std::unique_ptr<ReceiveBudget> budget_;
};

TEST_F(NetConnection, NewerStateReplacesAQueuedOneAndOrderHolds) {
  Accepted& a = Open();
  // Held back long enough that all of them are queued before any leaves.
  const auto later = std::chrono::steady_clock::now() + 500ms;
  a.connection->SendWire(CNetConnection::WireForm("队列A 1"), later, "list A");
  a.connection->SendWire(CNetConnection::WireForm("call"), later);
  a.connection->SendWire(CNetConnection::WireForm("队列B 1"), later, "list B");
  a.connection->SendWire(CNetConnection::WireForm("队列A 2"), later, "list A");
  a.connection->SendWire(CNetConnection::WireForm("plain"), later);
  EXPECT_EQ(Received(4), (std::vector<std::string>{"call", "队列B 1", "队列A 2", "plain"}));

  // Once a state has left, the next one with its key is sent as well.
  a.connection->Send("x");
  a.connection->SendWire(CNetConnection::WireForm("队列A 3"), {}, "list A");
  EXPECT_EQ(Received(2), (std::vector<std::string>{"x", "队列A 3"}));
}

// A message begun and never ended costs the peer its connection, however the bytes trickle in;
// the messages that did end are handed over first.
TEST_F(NetConnection, UnfinishedMessageEndsTheConnectionAfterTheTimeout) {
  ReceiveLimits limits;
  limits.message_timeout = 300ms;
  struct Case {
    const char* name;
    bool trickle;
  };
  for (const Case c : {Case{"silent", false}, Case{"trickling", true}}) {
    Accepted& a = Open(limits);
    qms::testing::TestConnection& p = peers_.back();
    ASSERT_TRUE(p.Write(std::string_view("whole\0", 6)));
    // The trickle goes on until the close is seen.
    std::thread trickle([&] {
      for (int i = 0; i < (c.trickle ? 1000 : 1); ++i) {
        if (!p.Write("x")) return;
        {
          std::unique_lock<std::mutex> lock(a.mutex);
          if (a.changed.wait_for(lock, 20ms, [&] { return a.closed.has_value(); })) return;
        }
      }
    });
    EXPECT_EQ(a.AwaitClose(), CNetConnection::CloseReason::kSlow) << c.name;
    trickle.join();
    std::lock_guard<std::mutex> lock(a.mutex);
    EXPECT_EQ(a.messages, (std::vector<std::string>{"whole"})) << c.name;
  }
}

// Connections share one budget for their unfinished messages: the one whose growth goes past it
// is closed, the others keep theirs and go on; an ordinary message is never counted.
TEST_F(NetConnection, UnfinishedMessagesShareOneBudget) {
  // 200 KB take at most 256 KB of memory (less 64 KB counted), 400 KB at least 336 KB counted:
  // together more than the budget.
  budget_ = std::make_unique<ReceiveBudget>(300 * 1024);
  ReceiveBudget& budget = *budget_;
  Accepted& first = Open({}, &budget);
  Accepted& second = Open({}, &budget);
  ASSERT_TRUE(peer(0).Write(std::string(200 * 1024, 'a')));
  // The first holds its part before the second begins.
  for (auto until = std::chrono::steady_clock::now() + 30s;
       budget.used() < 136 * 1024 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::yield();
  }
  ASSERT_GE(budget.used(), 136u * 1024);
  ASSERT_TRUE(peer(1).Write(std::string(400 * 1024, 'b')));
  EXPECT_EQ(second.AwaitClose(), CNetConnection::CloseReason::kBudget);
  // With the budget nearly full, a message of some kB split over reads still arrives.
  Accepted& third = Open({}, &budget);
  ASSERT_TRUE(peer(2).Write(std::string(40 * 1024, 'c')));
  ASSERT_TRUE(peer(2).Write(std::string_view("c\0", 2)));
  {
    std::unique_lock<std::mutex> lock(third.mutex);
    ASSERT_TRUE(third.changed.wait_for(lock, 30s, [&] { return !third.messages.empty(); }));
    EXPECT_EQ(third.messages[0].size(), 40u * 1024 + 1);
    EXPECT_FALSE(third.closed.has_value());
  }
  // The first ends its message and is heard.
  ASSERT_TRUE(peer(0).Write(std::string_view("a\0", 2)));
  {
    std::unique_lock<std::mutex> lock(first.mutex);
    ASSERT_TRUE(first.changed.wait_for(lock, 30s, [&] { return !first.messages.empty(); }));
    EXPECT_EQ(first.messages[0].size(), 200u * 1024 + 1);
    EXPECT_FALSE(first.closed.has_value());
  }
  // What they held is given back: by the closed one at once, by the other when its message ended.
  for (auto until = std::chrono::steady_clock::now() + 30s;
       budget.used() != 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::yield();
  }
  EXPECT_EQ(budget.used(), 0u);
}

// While max_queued of its commands wait, the connection is not read; once half have run it is
// read again, and every message arrives in order.
TEST_F(NetConnection, ReadingPausesWhileItsCommandsWait) {
  ReceiveLimits limits;
  limits.max_queued = 4;
  Accepted& a = Open(limits, nullptr, true);
  constexpr int kMessages = 2000;
  const std::string body(600, 'm');
  std::string all;
  for (int i = 0; i < kMessages; ++i) all += std::to_string(i) + body + '\0';
  // Written from a thread of its own: the server stops reading, and TCP then holds the writer.
  std::thread writer([&] { EXPECT_TRUE(peer().Write(all)); });

  // The command thread's part: run the waiting commands in batches, each time only once the
  // connection has stopped at its bound or sent everything.
  int done = 0;
  while (done < kMessages) {
    std::unique_lock<std::mutex> lock(a.mutex);
    if (!a.changed.wait_for(lock, 30s, [&] {
          return a.outstanding >= limits.max_queued ||
                 static_cast<int>(a.messages.size()) == kMessages;
        })) {
      ADD_FAILURE() << "stuck after " << done << " commands";
      ::shutdown(peer().fd(), SHUT_RDWR);  // ends the writer
      break;
    }
    while (a.outstanding > 0) {
      --a.outstanding;
      ++done;
      a.connection->CommandDone();
    }
  }
  writer.join();
  std::lock_guard<std::mutex> lock(a.mutex);
  ASSERT_EQ(a.messages.size(), static_cast<std::size_t>(kMessages));
  for (int i = 0; i < kMessages; ++i) {
    EXPECT_EQ(a.messages[i], std::to_string(i) + body);
  }
  // At most one read's messages beyond the bound were ever waiting.
  const int per_read = static_cast<int>(CNetConnection::kReadSize / (body.size() + 1)) + 1;
  EXPECT_LE(a.most_outstanding, limits.max_queued - 1 + per_read);
  EXPECT_GE(a.most_outstanding, limits.max_queued);
}

}  // namespace
