/*
 * Runs the connection manager against real sockets on the loopback address and checks what it
 * reports through its callbacks. Each Recorder collects titles, jobs and message boxes under one
 * mutex, and its wait methods let the test thread block until the I/O thread has delivered
 * something. A test calls Tick by hand in place of the timer, then waits for a title, a job or a
 * settled attempt before it checks the state. The last test needs no socket: it feeds texts
 * straight to HandleText.
 */
#include "printterm/print_term_net.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "common/base/text_codec.h"
#include "common/base/wl_log.h"
#include "common/net/net_sock.h"
#include "common/testing/reserved_port.h"
#include "common/testing/tcp_peer.h"
#include "common/testing/temp_dir.h"
#include "printterm/test_support.h"

namespace {

using namespace std::chrono_literals;
using qms::printterm::testing::OneLineTicket;
using qms::printterm::testing::PrintJobText;
using qms::testing::ReservedPort;
using qms::testing::TestConnection;
using qms::testing::TestListener;

// Gives a text the form it has on the wire: GBK bytes closed by one zero byte. The zero byte is
// what lets several texts share one segment and still be told apart.
std::string Wire(const std::string& text) {
  return qms::Utf8ToGbk(text) + std::string(1, '\0');
}

// What the connection manager told its owner.
class Recorder {
 public:
  // The lambdas hold this pointer and run on the manager's threads, so a Recorder must outlive its
  // CPrintTermNet. The tests get this by declaring the Recorder first, as locals are destroyed in
  // reverse order.
  CPrintTermNet::Callbacks Callbacks() {
    return {
        [this](const std::string& title) { Add(titles_, title); },
        [this](CPrintJob job) {
          std::lock_guard lock(mutex_);
          jobs_.push_back(std::move(job));
          cv_.notify_all();
        },
        [this](const std::string& text, const std::string& caption) {
          Add(reports_, caption + ": " + text);
        },
    };
  }
  // Searches every title since the start or the last ClearTitles, so one that arrived before the
  // call counts too. False means the timeout passed without it.
  bool WaitTitle(const std::string& title, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      return std::find(titles_.begin(), titles_.end(), title) != titles_.end();
    });
  }
  // Returns a copy of all jobs so far, which may be fewer than count after a timeout or more if
  // others came in. Callers therefore check the size before they index.
  std::vector<CPrintJob> WaitJobs(std::size_t count, std::chrono::milliseconds timeout = 10s) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return jobs_.size() >= count; });
    return jobs_;
  }
  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  void ClearTitles() {
    std::lock_guard lock(mutex_);
    titles_.clear();
  }

 private:
  // The list is passed by reference and touched only once the lock is held; waiters wake on any
  // addition and test their own condition again.
  void Add(std::vector<std::string>& list, const std::string& text) {
    std::lock_guard lock(mutex_);
    list.push_back(text);
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> titles_, reports_;
  std::vector<CPrintJob> jobs_;
};

// A server list with one entry. The expected titles show its host part without the port.
std::string Servers(uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

TEST(PrintTermNet, PrintJobsArriveInOrderAndOtherTextsAreDropped) {
  TestListener server;
  Recorder rec;
  CPrintTermNet net(Servers(server.port()), 0, rec.Callbacks(), nullptr);
  net.Tick();
  TestConnection peer = server.Accept(10s);
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(rec.WaitTitle("Connect to Server(127.0.0.1) Succeeded"));
  // Read straight after the title, so this also requires the state to be set before the title
  // callback runs.
  EXPECT_EQ(net.ServerStates(), std::vector<int>{CPrintTermNet::kConnected});

  const std::string first = PrintJobText("10.0.0.7", OneLineTicket("A001 内科"));
  const std::string second = PrintJobText("10.0.0.8", OneLineTicket("A002"));
  // Put into wire form here, unlike the other two, because it is cut by bytes below; its closing
  // zero byte goes out with the second part.
  const std::string third = Wire(PrintJobText("10.0.0.9", OneLineTicket("A003")));
  // Two in one segment with a text that is not XML and a message of another kind between them;
  // then one split over two writes, the second once the first two have been read.
  ASSERT_TRUE(
      peer.Write(Wire(first) + Wire("<DataContent content=") +
                 Wire("<DataContent content=\"media\"><err msg=\"\">0</err></DataContent>") +
                 Wire(second) + third.substr(0, 25)));
  ASSERT_EQ(rec.WaitJobs(2).size(), 2u);
  ASSERT_TRUE(peer.Write(third.substr(25)));
  // A last job after them: whatever else the texts above gave would have come before it.
  ASSERT_TRUE(peer.Write(Wire(PrintJobText("10.0.0.10", OneLineTicket("A004")))));

  const std::vector<CPrintJob> jobs = rec.WaitJobs(4);
  ASSERT_EQ(jobs.size(), 4u);
  EXPECT_EQ(jobs[0].address, "10.0.0.7");
  ASSERT_TRUE(jobs[0].has_content);
  EXPECT_EQ(jobs[0].content, OneLineTicket("A001 内科"));
  EXPECT_EQ(jobs[1].address, "10.0.0.8");
  EXPECT_EQ(jobs[2].address, "10.0.0.9");
  EXPECT_EQ(jobs[3].address, "10.0.0.10");
}

// The message carries an address but no layout element. It still has to reach the callback, with
// has_content false, rather than be dropped like a text that cannot be parsed.
TEST(PrintTermNet, AJobWithoutLayoutIsPassedOnAsSuch) {
  TestListener server;
  Recorder rec;
  CPrintTermNet net(Servers(server.port()), 0, rec.Callbacks(), nullptr);
  net.Tick();
  TestConnection peer = server.Accept(10s);
  ASSERT_TRUE(peer.valid());
  ASSERT_TRUE(peer.Write(
      Wire("<DataContent content=\"print_content\"><err msg=\"1.2.3.4\">0</err></DataContent>")));
  const std::vector<CPrintJob> jobs = rec.WaitJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_FALSE(jobs[0].has_content);
}

TEST(PrintTermNet, ReconnectsAtTheNextTickAfterTheServerCloses) {
  TestListener server;
  Recorder rec;
  CPrintTermNet net(Servers(server.port()), 0, rec.Callbacks(), nullptr);
  net.Tick();
  {
    TestConnection peer = server.Accept(10s);
    ASSERT_TRUE(peer.valid());
    ASSERT_TRUE(rec.WaitTitle("Connect to Server(127.0.0.1) Succeeded"));
    // Cleared while the connection is still open. Doing it after the scope could wipe the close
    // title too, and without it the last wait for the success title would be met by the first
    // connection.
    rec.ClearTitles();
  }  // the server closes the connection
  ASSERT_TRUE(rec.WaitTitle("Server(127.0.0.1) is Close"));
  EXPECT_EQ(net.ServerStates(), std::vector<int>{CPrintTermNet::kClosed});

  net.Tick();
  TestConnection again = server.Accept(10s);
  ASSERT_TRUE(again.valid());
  ASSERT_TRUE(rec.WaitTitle("Connect to Server(127.0.0.1) Succeeded"));
  ASSERT_TRUE(again.Write(Wire(PrintJobText("10.0.0.7", OneLineTicket("B001")))));
  const std::vector<CPrintJob> jobs = rec.WaitJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].content.items.at(0).text, "B001");
}

TEST(PrintTermNet, AServerThatIsDownIsTriedAgainUntilItComesBack) {
  // A bound socket that does not listen yet: connects are refused until it does.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
  // back. Keeping the socket bound holds that port for the whole test.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const uint16_t port = ntohs(addr.sin_port);

  Recorder rec;
  CPrintTermNet net(Servers(port), 0, rec.Callbacks(), nullptr);
  net.Tick();
  ASSERT_TRUE(net.WaitUntilSettled(10s));
  // A refused attempt rests at kCreated, while a connection that was up and then closed shows
  // kClosed.
  EXPECT_EQ(net.ServerStates(), std::vector<int>{CPrintTermNet::kCreated});
  net.Tick();  // refused again, silently
  ASSERT_TRUE(net.WaitUntilSettled(10s));
  EXPECT_EQ(net.ServerStates(), std::vector<int>{CPrintTermNet::kCreated});
  EXPECT_TRUE(rec.reports().empty());

  // Nothing calls accept here: the kernel completes the handshake for the backlog, which is enough
  // for the client to count as connected.
  ASSERT_EQ(listen(fd, 5), 0);  // the server is back
  net.Tick();
  EXPECT_TRUE(rec.WaitTitle("Connect to Server(127.0.0.1) Succeeded"));
  EXPECT_EQ(net.ServerStates(), std::vector<int>{CPrintTermNet::kConnected});
  // Stopped before the listening socket goes, since closing that would reset the connection still
  // waiting in its backlog.
  net.Stop();
  close(fd);
}

TEST(PrintTermNet, UnresolvableAndBadEntriesAreRetriedWithoutMessages) {
  Recorder rec;
  CPrintTermNet net("no-such-host.invalid:12013;127.0.0.1:70000;justahost", 0, rec.Callbacks(),
                    nullptr);
  net.Tick();
  ASSERT_TRUE(net.WaitUntilSettled(30s));
  net.Tick();
  ASSERT_TRUE(net.WaitUntilSettled(30s));
  // Two states for three pieces: "justahost" has no port part and makes no entry, while port 70000
  // stays in the list and fails at each attempt.
  EXPECT_EQ(net.ServerStates(),
            (std::vector<int>{CPrintTermNet::kCreated, CPrintTermNet::kCreated}));
  EXPECT_TRUE(rec.reports().empty());
}

TEST(PrintTermNet, AcceptsJobsOnItsListeningPort) {
  Recorder rec;
  const ReservedPort reserved;
  const uint16_t port = reserved.port();
  CPrintTermNet net("", port, rec.Callbacks(), nullptr);
  // The constructor opens nothing; the first Tick does, and the port must be listening by the time
  // it returns.
  EXPECT_FALSE(net.listening());
  net.Tick();
  ASSERT_TRUE(net.listening()) << (rec.reports().empty() ? "" : rec.reports()[0]);
  CNetSock peer;
  ASSERT_TRUE(peer.Connect("127.0.0.1", port, 5s));
  ASSERT_TRUE(peer.Send(PrintJobText("10.9.9.9", OneLineTicket("C001"))));
  const std::vector<CPrintJob> jobs = rec.WaitJobs(1);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].address, "10.9.9.9");
  EXPECT_EQ(net.AcceptedCount(), 1u);
  peer.Close();
  // The callbacks say nothing when an accepted connection ends, so the count is polled, with a
  // deadline to keep a failure from hanging the test.
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       net.AcceptedCount() != 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(net.AcceptedCount(), 0u);  // removed when it closed
  EXPECT_TRUE(rec.reports().empty());
}

// Covers two values outside the port range and one port that is taken; -1 is also what an absent
// port key in the settings file reads as. Comparing the whole list after two ticks shows that the
// second one adds no report.
TEST(PrintTermNet, ListeningFailuresAreReportedOnce) {
  TestListener busy;  // a port already in use
  for (const int32_t port : {-1, 70000, static_cast<int32_t>(busy.port())}) {
    Recorder rec;
    CPrintTermNet net("", port, rec.Callbacks(), nullptr);
    net.Tick();
    net.Tick();
    EXPECT_FALSE(net.listening()) << port;
    EXPECT_EQ(rec.reports(), std::vector<std::string>{"tip: Socket(listen) Listen Failed"}) << port;
  }
}

// Zero means no listening port, so unlike -1 it gives no report, and an empty servers text gives
// no entries.
TEST(PrintTermNet, PortZeroListensNowhere) {
  Recorder rec;
  CPrintTermNet net("", 0, rec.Callbacks(), nullptr);
  net.Tick();
  EXPECT_FALSE(net.listening());
  EXPECT_TRUE(rec.reports().empty());
  EXPECT_TRUE(net.ServerStates().empty());
}

TEST(PrintTermNet, TextsThatAreNotXmlAreLoggedAndDropped) {
  qms::testing::ProgramEnv env;
  CWlLog log;
  log.grade = 5;
  ASSERT_EQ(log.Open("printterm"), 0);
  Recorder rec;
  CPrintTermNet net("", 0, rec.Callbacks(), &log);
  // A print job cut off inside a tag: the address is already readable, yet no job may be made from
  // the part that came through.
  net.HandleText("<DataContent content=\"print_content\"><err msg=\"1.2.3.4\">0</err><Print");
  net.HandleText("");
  net.HandleText(PrintJobText("1.2.3.4", OneLineTicket("ok")));
  // HandleText hands jobs on before it returns, so a job from either earlier text would already be
  // in this list.
  const std::vector<CPrintJob> jobs = rec.WaitJobs(1, 1s);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].content.items.at(0).text, "ok");
  std::ifstream in(log.path());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("收到的消息不是XML，已丢弃：<DataContent content=\"print_content\""),
            std::string::npos)
      << text;
}

}  // namespace
