/*
 * Runs CNetSock against a real TCP peer on the loopback address and checks the zero-terminated
 * framing in both directions. Pair gives a test a connected socket whose far end is read, written
 * and closed directly, so the bytes on the wire are seen without CNetSock's own decoding.
 * ConnectFailures starts from an unconnected socket instead. kWait bounds the waits that should
 * succeed, while short times such as 50ms and 200ms are meant to run out.
 */
#include "common/net/net_sock.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <string>
#include <thread>

#include "common/base/operator_report.h"
#include "common/testing/reserved_port.h"
#include "common/testing/tcp_peer.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using qms::testing::TestConnection;
using qms::testing::TestListener;
using Result = CNetSock::RecvResult;

constexpr auto kWait = 10s;  // generous: only reached when something is wrong

// A socket connected to a fresh listener, with the listener's end of the connection.
struct Pair {
  TestListener listener;
  CNetSock sock;
  TestConnection peer;

  // These are EXPECT checks because the ASSERT macros return from the function, which a
  // constructor does not allow.
  Pair() {
    EXPECT_TRUE(sock.Connect("127.0.0.1", listener.port(), kWait));
    peer = listener.Accept(kWait);
    EXPECT_TRUE(peer.valid());
  }
};

TEST(CNetSock, SendsGbkTextsEachEndedByAZeroByte) {
  Pair p;
  EXPECT_TRUE(p.sock.Send("请A012号到3号窗口"));
  EXPECT_TRUE(p.sock.Send("/Cmd Call/CA 1"));
  const std::string big(100000, 'b');  // many writes' worth
  EXPECT_TRUE(p.sock.Send(big));
  // The literal is split because a hex escape takes every hex digit that follows: joined, \xEB and
  // A012 would be read as one escape. The s suffix keeps the zero bytes.
  EXPECT_EQ(p.peer.ReadFrames(3, kWait),
            "\xC7\xEB"
            "A012\xBA\xC5\xB5\xBD"
            "3\xBA\xC5\xB4\xB0\xBF\xDA\0/Cmd Call/CA 1\0"s +
                big + "\0"s);
}

TEST(CNetSock, RefusesTextsTheFramingCannotCarry) {
  Pair p;
  std::string reported;
  qms::SetReportHandler([&](std::string_view text, std::string_view) {
    reported = text;
    return true;
  });
  EXPECT_FALSE(p.sock.Send(std::string(CNetSock::kMaxSendBytes, 'x')));
  EXPECT_EQ(reported, "netsock.dll : the send string, memory out!");
  // The handler writes to a local string, so it is taken out before that string goes.
  qms::SetReportHandler(nullptr);
  // A zero inside the text would make the receiver see two messages.
  EXPECT_FALSE(p.sock.Send("two\0messages"s));
  EXPECT_EQ(p.sock.last_error(), EINVAL);
  // The longest text that may go, then the end: nothing else was written.
  EXPECT_TRUE(p.sock.Send(std::string(CNetSock::kMaxSendBytes - 1, 'y')));
  p.sock.Close();
  EXPECT_EQ(p.peer.ReadToEnd(kWait), std::string(CNetSock::kMaxSendBytes - 1, 'y') + "\0"s);
}

TEST(CNetSock, ReceivesMessagesInOrderAcrossReads) {
  Pair p;
  // Two zero bytes in a row enclose an empty text, which yields no message: the next one received
  // is the GBK text after them.
  ASSERT_TRUE(p.peer.Write("<a/>\0\0\xC7\xEB\0<b>par"s));
  std::string text;
  EXPECT_EQ(p.sock.Receive(text, kWait), Result::kMessage);
  EXPECT_EQ(text, "<a/>");
  EXPECT_EQ(p.sock.Receive(text, kWait), Result::kMessage);
  EXPECT_EQ(text, "请");
  EXPECT_EQ(p.sock.Receive(text, 50ms), Result::kTimeout);  // "<b>par" waits for its end
  ASSERT_TRUE(p.peer.Write("t</b>\0last\0"s));
  p.peer.Close();
  EXPECT_EQ(p.sock.Receive(text, kWait), Result::kMessage);
  EXPECT_EQ(text, "<b>part</b>");
  EXPECT_EQ(p.sock.Receive(text, kWait), Result::kMessage);
  EXPECT_EQ(text, "last");
  EXPECT_EQ(p.sock.Receive(text, kWait), Result::kClosed);
  EXPECT_EQ(p.sock.Receive(text, kWait), Result::kClosed);
}

TEST(CNetSock, OverflowDisconnectsAfterTheEarlierMessages) {
  Pair p;
  // The write has a thread of its own because it may block until Receive drains the socket.
  std::thread writer(
      [&] { p.peer.Write("ok\0"s + std::string(FrameAssembler::kMaxPending + 1, 'x')); });
  std::string text;
  EXPECT_EQ(p.sock.Receive(text, kWait), Result::kMessage);
  EXPECT_EQ(text, "ok");
  EXPECT_EQ(p.sock.Receive(text, kWait), Result::kOverflow);
  EXPECT_TRUE(p.peer.WaitForClose(kWait));
  writer.join();
  EXPECT_EQ(p.sock.Receive(text, kWait), Result::kOverflow);
}

TEST(CNetSock, ShutdownWakesAReceiverOnAnotherThread) {
  Pair p;
  // Starts as a value the test does not expect, so kClosed can only come from Receive.
  Result result = Result::kMessage;
  std::string text;
  std::atomic<pid_t> tid{0};
  std::thread receiver([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    result = p.sock.Receive(text, CNetSock::kForever);
  });
  // Shut down once the receiver sleeps inside Receive (its state in /proc is "S").
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  bool blocked = false;
  while (!blocked && std::chrono::steady_clock::now() < deadline) {
    if (tid != 0) {
      std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // The thread's name stands in parentheses and may itself hold spaces or a ')', so the state
      // is looked for after the last one: "7 (a) b) S 1" matches at ") S ".
      const size_t after_name = line.rfind(')');
      blocked = after_name != std::string::npos && line.compare(after_name, 4, ") S ") == 0;
    }
    if (!blocked) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(blocked);
  p.sock.Shutdown();
  receiver.join();
  EXPECT_EQ(result, Result::kClosed);
  EXPECT_TRUE(p.peer.WaitForClose(kWait));
  EXPECT_FALSE(p.sock.Send("late"));
}

TEST(CNetSock, ConnectFailures) {
  CNetSock sock;
  {
    qms::testing::ReservedPort refusing;  // nobody listens there
    EXPECT_FALSE(sock.Connect("127.0.0.1", refusing.port(), kWait));
    EXPECT_EQ(sock.last_error(), ECONNREFUSED);
  }
  {
    // A listener whose queue of unaccepted connections is full drops further attempts.
    TestListener full(0);
    CNetSock first;
    // This connection fills the queue and stays open while the next attempt waits.
    ASSERT_TRUE(first.Connect("127.0.0.1", full.port(), kWait));
    EXPECT_FALSE(sock.Connect("127.0.0.1", full.port(), 200ms));
    EXPECT_EQ(sock.last_error(), ETIMEDOUT);
  }
  EXPECT_FALSE(sock.is_open());
  EXPECT_FALSE(sock.Send("x"));
}

}  // namespace
