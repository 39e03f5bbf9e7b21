// ServerLink against a fake server on a loopback port of its own that can stop listening and
// listen again: frames both ways, the reconnecting when the server goes away and comes back, a
// one-shot link, an overflowing server, and Stop. Every wait is for an event of the link.
#include "common/proto/server_link.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/base/text_codec.h"
#include "common/proto/io_thread.h"
#include "common/testing/reserved_port.h"
#include "common/testing/tcp_peer.h"

namespace qms::proto {
namespace {

using namespace std::chrono_literals;
using qms::testing::TestConnection;

constexpr auto kEventWait = 30s;

// A server port that can go away and come back on the same port number: the number is reserved
// and the server's socket bound to it explicitly, so that it keeps the port while it does not
// listen (connecting is refused then).
class ComebackServer {
 public:
  ComebackServer() {
    const int on = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(reserved_.port());
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~ComebackServer() { close(fd_); }

  uint16_t port() const { return reserved_.port(); }
  int fd() const { return fd_; }
  void Listen() { ASSERT_EQ(listen(fd_, 5), 0); }
  // Stops listening: connections not yet accepted are reset, new ones refused.
  void GoAway() { shutdown(fd_, SHUT_RD); }

  TestConnection Accept(std::chrono::milliseconds timeout = kEventWait) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return TestConnection();
    return TestConnection(accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
  }

 private:
  qms::testing::ReservedPort reserved_;
  int fd_ = -1;
};

// What a link reported, in order, for the test thread to wait on.
class Recorder {
 public:
  LinkEvents Events() {
    return {[this] { Add("connected"); }, [this](std::string text) { Add("message:" + text); },
            [this](LinkEnd why) { Add(EndName(why)); }};
  }

  static std::string EndName(LinkEnd why) {
    switch (why) {
      case LinkEnd::kConnectFailed:
        return "connect-failed";
      case LinkEnd::kPeerClosed:
        return "peer-closed";
      case LinkEnd::kFailed:
        return "failed";
      case LinkEnd::kOverflow:
        return "overflow";
    }
    return "?";
  }

  // Waits until `event` has been reported `times` times in all.
  bool WaitFor(const std::string& event, int times = 1) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kEventWait, [&] { return CountLocked(event) >= times; });
  }
  int Count(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(event);
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }
  int CountLocked(const std::string& event) const {
    return static_cast<int>(std::count(events_.begin(), events_.end(), event));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

LinkOptions Options(uint16_t port, std::chrono::milliseconds retry = 20ms) {
  LinkOptions o;
  o.name = "测试端口";
  o.port = port;
  o.retry = retry;
  return o;
}

TEST(ServerLinkTest, CarriesGbkFramesBothWays) {
  ComebackServer server;
  server.Listen();
  IoThread io;
  Recorder events;
  auto link = ServerLink::Create(io.context(), Options(server.port()), events.Events());
  EXPECT_FALSE(link->Send("too early"));
  link->Start();
  TestConnection peer = server.Accept();
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(events.WaitFor("connected"));

  // Two messages and the start of a third in one write, an empty message skipped, the rest later.
  const std::string first = Utf8ToGbk("王二");
  ASSERT_TRUE(peer.Write(first + '\0' + '\0' + "<a/>" + '\0' + Utf8ToGbk("叫")));
  ASSERT_TRUE(peer.Write(Utf8ToGbk("号") + '\0'));
  ASSERT_TRUE(events.WaitFor("message:叫号"));
  EXPECT_EQ(events.events(), (std::vector<std::string>{"connected", "message:王二", "message:<a/>",
                                                       "message:叫号"}));

  EXPECT_TRUE(link->Send("/Cmd Call/CA 一号"));
  EXPECT_TRUE(link->Send("<cmd/>"));
  EXPECT_FALSE(link->Send(std::string("a\0b", 3)));
  EXPECT_FALSE(link->Send(std::string(ServerLink::kMaxSendBytes, 'x')));
  EXPECT_EQ(peer.ReadFrames(2, kEventWait),
            Utf8ToGbk("/Cmd Call/CA 一号") + '\0' + "<cmd/>" + '\0');
  link->Stop();
  EXPECT_TRUE(peer.WaitForClose(kEventWait));
  EXPECT_FALSE(link->Send("after stop"));
}

TEST(ServerLinkTest, FinishWritesWhatWasAcceptedThenCloses) {
  ComebackServer server;
  server.Listen();
  IoThread io;
  Recorder events;
  auto link = ServerLink::Create(io.context(), Options(server.port()), events.Events());
  link->Start();
  TestConnection peer = server.Accept();
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(events.WaitFor("connected"));
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    const std::string text =
        "<cmd n=\"" + std::to_string(i) + "\">" + std::string(4000, 'x') + "</cmd>";
    ASSERT_TRUE(link->Send(text));
    expected += text + '\0';
  }
  std::promise<void> finished;
  link->Finish([&finished] { finished.set_value(); });
  EXPECT_FALSE(link->Send("after finish"));
  const std::string received = peer.ReadToEnd(kEventWait);  // everything, then the close
  EXPECT_TRUE(received == expected) << received.size() << " of " << expected.size() << " bytes";
  EXPECT_EQ(finished.get_future().wait_for(kEventWait), std::future_status::ready);
  EXPECT_EQ(events.events(), std::vector<std::string>{"connected"});
}

TEST(ServerLinkTest, ReconnectsWhenTheServerGoesAwayAndComesBack) {
  ComebackServer server;  // bound, not listening yet: refused
  IoThread io;
  Recorder events;
  auto link = ServerLink::Create(io.context(), Options(server.port()), events.Events());
  link->Start();
  ASSERT_TRUE(events.WaitFor("connect-failed", 2));  // tries again while nobody listens
  EXPECT_EQ(events.Count("connected"), 0);

  server.Listen();
  TestConnection first = server.Accept();
  ASSERT_TRUE(first.valid());
  ASSERT_TRUE(events.WaitFor("connected"));
  ASSERT_TRUE(link->Send("one"));
  EXPECT_EQ(first.ReadFrames(1, kEventWait), std::string("one") + '\0');

  // The server goes away altogether: the connection closes and the port refuses for a while.
  server.GoAway();
  const int failed_before = events.Count("connect-failed");
  first.Close();
  ASSERT_TRUE(events.WaitFor("peer-closed"));
  EXPECT_EQ(link->last_error(), boost::asio::error::eof);
  EXPECT_FALSE(link->connected());
  EXPECT_FALSE(link->Send("lost"));
  ASSERT_TRUE(events.WaitFor("connect-failed", failed_before + 2));

  server.Listen();
  TestConnection second = server.Accept();
  ASSERT_TRUE(second.valid());
  ASSERT_TRUE(events.WaitFor("connected", 2));
  ASSERT_TRUE(second.Write(std::string("<again/>") + '\0'));
  ASSERT_TRUE(events.WaitFor("message:<again/>"));
  ASSERT_TRUE(link->Send("two"));
  EXPECT_EQ(second.ReadFrames(1, kEventWait), std::string("two") + '\0');
  link->Stop();
}

TEST(ServerLinkTest, AOneShotLinkMakesOneAttemptAndNoTimerAfterIt) {
  ComebackServer server;  // refuses
  boost::asio::io_context io;
  Recorder events;
  auto link = ServerLink::Create(io, Options(server.port(), 0ms), events.Events());
  link->Start();
  io.run();  // returns once the link has nothing more to do
  EXPECT_EQ(events.events(), std::vector<std::string>{"connect-failed"});
  EXPECT_EQ(link->last_error(), boost::asio::error::connection_refused);
  EXPECT_EQ(link.use_count(), 1);
}

TEST(ServerLinkTest, AnAttemptThatHangsEndsAtItsTimeout) {
  ComebackServer server;
  ASSERT_EQ(listen(server.fd(), 0), 0);
  // The one place of the accept queue is taken and never accepted: the next handshake gets no
  // answer, so the link's attempt hangs until its own timeout.
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(server.port());
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  boost::asio::io_context io;
  Recorder events;
  LinkOptions options = Options(server.port(), 0ms);
  options.connect_timeout = 200ms;
  auto link = ServerLink::Create(io, options, events.Events());
  link->Start();
  io.run();
  close(filler);
  EXPECT_EQ(events.events(), std::vector<std::string>{"connect-failed"});
  EXPECT_EQ(link->last_error(), boost::asio::error::timed_out);
}

TEST(ServerLinkTest, AServerThatOverflowsIsDisconnectedAfterItsCompleteMessages) {
  ComebackServer server;
  server.Listen();
  IoThread io;
  Recorder events;
  auto link = ServerLink::Create(io.context(), Options(server.port(), 60s), events.Events());
  link->Start();
  TestConnection peer = server.Accept();
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(events.WaitFor("connected"));
  std::thread writer([&] {
    peer.Write(std::string("<ok/>") + '\0' + std::string(FrameAssembler::kMaxPending + 1, 'x'));
  });
  ASSERT_TRUE(events.WaitFor("overflow"));
  writer.join();
  EXPECT_EQ(events.events(), (std::vector<std::string>{"connected", "message:<ok/>", "overflow"}));
  EXPECT_EQ(link->last_error(), boost::asio::error::message_size);
  EXPECT_TRUE(peer.WaitForClose(kEventWait));
  link->Stop();
}

TEST(ServerLinkTest, StopEndsTheRetriesAndEveryEvent) {
  ComebackServer server;  // refuses
  boost::asio::io_context io;
  Recorder events;
  auto link = ServerLink::Create(io, Options(server.port()), events.Events());
  link->Start();
  std::thread runner([&] { io.run(); });  // ends only when the link has stopped for good
  ASSERT_TRUE(events.WaitFor("connect-failed"));
  link->Stop();
  runner.join();
  const std::size_t seen = events.events().size();
  server.Listen();
  io.restart();
  io.poll();
  EXPECT_EQ(events.events().size(), seen);
  EXPECT_EQ(link.use_count(), 1);
}

}  // namespace
}  // namespace qms::proto
