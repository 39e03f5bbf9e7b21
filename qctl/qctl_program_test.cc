// Runs the real qctl program against a listener of this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/testing/child_process.h"
#include "common/testing/reserved_port.h"
#include "common/testing/tcp_peer.h"
#include "common/testing/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using qms::testing::ChildProcess;
using qms::testing::TestListener;

constexpr auto kWait = 20s;  // generous: only reached when something is wrong

// The code stays -1 when waiting for the program yields no exit code, so it cannot be mistaken for
// one of qctl's own.
struct Outcome {
  int code = -1;
  std::string out, err;
};

struct Exchange {
  const char* name;
  std::vector<std::string> args;  // besides --port
  std::string stdin_text;         // interactive input
  std::string expect_received;    // every byte qctl is to send
  std::string reply;              // written once everything expected has arrived
  bool close_after_reply;
  std::string expect_out;
  int expect_code;
};

// Starts qctl against a fresh listener, checks what it sent, answers, and waits for its end.
void RunExchange(const Exchange& x) {
  // Names the exchange in every failure below, as all of them share these lines.
  SCOPED_TRACE(x.name);
  qms::testing::TempDir tmp;
  TestListener listener;
  ChildProcess::Options options;
  options.stdin_file = tmp.WriteFile("in", x.stdin_text);
  options.stdout_file = tmp.path() + "out";
  options.stderr_file = tmp.path() + "err";
  std::vector<std::string> argv = {QMS_QCTL, "--port", std::to_string(listener.port())};
  argv.insert(argv.end(), x.args.begin(), x.args.end());
  ChildProcess qctl(argv, options);

  auto peer = listener.Accept(kWait);
  ASSERT_TRUE(peer.valid());
  // Each message ends with a zero byte, so counting those gives the number of frames to read. A
  // case that only listens expects none, and its reply is written as soon as qctl has connected.
  const int frames =
      static_cast<int>(std::count(x.expect_received.begin(), x.expect_received.end(), '\0'));
  EXPECT_EQ(peer.ReadFrames(frames, kWait), x.expect_received);
  ASSERT_TRUE(peer.Write(x.reply));
  // In the other cases the connection stays open, so qctl has to end by itself, through --count,
  // silence or quit.
  if (x.close_after_reply) peer.Close();

  // Waits for the end before reading the output files, which are complete only then. What qctl
  // wrote to stderr is added to a failure.
  EXPECT_EQ(qctl.Wait(kWait), x.expect_code) << tmp.ReadFile("err");
  EXPECT_EQ(tmp.ReadFile("out"), x.expect_out);
  // qctl's exit closes its side, so this read finishes and would show anything sent beyond the
  // expected frames. It is left out where the test has closed the peer itself.
  if (!x.close_after_reply) {
    EXPECT_EQ(peer.ReadToEnd(kWait), "") << "sent more than expected";
  }
  // qctl has ended by now, so a second connection would already be waiting and no time is needed.
  EXPECT_FALSE(listener.Accept(0ms).valid()) << "a second connection";
}

TEST(QctlProgram, SendsExactBytesAndPrintsWhatComesBack) {
  // The s suffix keeps the zero bytes inside the literals; as plain C strings they would end at
  // the first one. In the first case the reply holds a GBK message, an empty one, <Login/> and
  // "third": the empty one is neither printed nor counted, so --count 2 is reached at <Login/> and
  // "third" never appears. The last line of the longer interactive case has no line feed on
  // purpose of being sent all the same, and the line after quit must not reach the peer.
  const Exchange exchanges[] = {
      {"envelope; --count ends it while the connection stays open",
       {"--cmd", "staffer_login", "--data", "1001", "--p1", "密码", "--p2", "W1", "--p3", "5000",
        "--count", "2", "--timeout", "0"},
       "",
       "<cmd version=\"100\"><cmd_name>staffer_login</cmd_name><cmd_data>1001</cmd_data>"
       "<P1>\xC3\xDC\xC2\xEB</P1><P2>W1</P2><P3>5000</P3></cmd>\0"s,
       "\xC7\xEB\0\0<Login/>\0third\0"s,
       false,
       "请\n<Login/>\n",
       0},
      {"slash text; silence ends it",
       {"--raw", "/Cmd Call/CA 1", "--timeout", "0.5"},
       "",
       "/Cmd Call/CA 1\0"s,
       "/MSG PhyMsg/CA 1\0"s,
       false,
       "/MSG PhyMsg/CA 1\n",
       0},
      {"listening; fewer messages than --count",
       {"--count", "3", "--timeout", "0.5"},
       "",
       "",
       "one\0"s,
       false,
       "one\n",
       3},
      {"the peer closes", {"--timeout", "0"}, "", "", "bye\0"s, true, "bye\n", 0},
      {"--print0 keeps line feeds inside messages",
       {"--print0", "--count", "2", "--timeout", "0"},
       "",
       "",
       "a\nb\0c\0"s,
       false,
       "a\nb\0c\0"s,
       0},
      {"interactive: one connection, every kind of line; then silence ends it",
       {"--interactive", "--timeout", "3"},
       "# log in, then call\n"
       "cmd staffer_login 1001 \"pass word\" W1 5000\n"
       "/Cmd Call/CA 1\n"
       "sleep 0.1\n"
       "\n"
       "raw cmd as text",
       "<cmd version=\"100\"><cmd_name>staffer_login</cmd_name><cmd_data>1001</cmd_data>"
       "<P1>pass word</P1><P2>W1</P2><P3>5000</P3></cmd>\0/Cmd Call/CA 1\0cmd as text\0"s,
       "<Login/>\0<CurClient/>\0"s,
       false,
       "<Login/>\n<CurClient/>\n",
       0},
      {"interactive: quit ends at once",
       {"--interactive", "--timeout", "0"},
       "cmd Get_Category_msg\nquit\ncmd never_sent\n",
       "<cmd version=\"100\"><cmd_name>Get_Category_msg</cmd_name><cmd_data/></cmd>\0"s,
       "",
       false,
       "",
       0},
  };
  for (const Exchange& x : exchanges) RunExchange(x);
}

// For runs that need no answering peer. The results are copied out of the temporary directory
// before it goes out of scope.
Outcome RunQctl(const std::vector<std::string>& args) {
  qms::testing::TempDir tmp;
  ChildProcess::Options options;
  options.stdout_file = tmp.path() + "out";
  options.stderr_file = tmp.path() + "err";
  std::vector<std::string> argv = {QMS_QCTL};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess qctl(argv, options);
  Outcome run;
  run.code = qctl.Wait(kWait).value_or(-1);
  run.out = tmp.ReadFile("out");
  run.err = tmp.ReadFile("err");
  return run;
}

TEST(QctlProgram, FailuresHaveTheirOwnExitCodes) {
  qms::testing::ReservedPort refusing;  // nobody listens there
  const std::string port = std::to_string(refusing.port());
  const Outcome refused = RunQctl({"--port", port, "--raw", "x"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "qctl: cannot connect to 127.0.0.1:" + port + ": Connection refused\n");

  const Outcome usage = RunQctl({"--cmd", "Call"});
  EXPECT_EQ(usage.code, 2);
  EXPECT_EQ(usage.err,
            "qctl: --port is missing\n"
            "Usage: qctl [--host HOST] --port PORT [what to send] [when to stop] [--interactive]\n"
            "(qctl --help explains the options)\n");
}

TEST(QctlProgram, HelpAndVersion) {
  const Outcome help = RunQctl({"--help"});
  EXPECT_EQ(help.code, 0);
  // Looks for one example line only, so the rest of the help can be reworded without touching this
  // test.
  EXPECT_NE(help.out.find("qctl --port 12010 --cmd staffer_login --data 1001"), std::string::npos);
  const Outcome version = RunQctl({"--version"});
  EXPECT_EQ(version.code, 0);
  // QMS_VERSION is joined to the literals at compile time, so the test and qctl must be built with
  // the same value.
  EXPECT_EQ(version.out, "qctl " QMS_VERSION "\n");
}

}  // namespace
