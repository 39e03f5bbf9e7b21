// ReservedPort and its program: a kept number is given to no other socket, refuses connections
// while nobody listens, and is bound, listened on and bound again (a restart) by a program that
// binds with SO_REUSEADDR.
#include "common/testing/reserved_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/testing/temp_dir.h"

namespace {

using qms::testing::ReservedPort;

// A socket that closes itself.
class Socket {
 public:
  Socket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() { close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

  // 0 or the errno of the failed bind.
  int Bind(in_addr_t host, uint16_t port, bool reuse) {
    const int on = reuse ? 1 : 0;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in a = Address(host, port);
    return bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  }
  int Connect(uint16_t port) {
    const sockaddr_in a = Address(htonl(INADDR_LOOPBACK), port);
    return connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : errno;
  }
  uint16_t LocalPort() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }

 private:
  static sockaddr_in Address(in_addr_t host, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = host;
    a.sin_port = htons(port);
    return a;
  }
  int fd_;
};

// Nobody can take the number meanwhile, whether by number or by asking the system for any port.
void ExpectKept(uint16_t port) {
  for (const in_addr_t host : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)}) {
    Socket other;
    EXPECT_EQ(other.Bind(host, port, false), EADDRINUSE) << port;
  }
  Socket caller;
  EXPECT_EQ(caller.Connect(port), ECONNREFUSED) << port;
}

TEST(ReservedPortTest, TheNumberGoesToNoOtherSocketAndConnectingIsRefused) {
  ReservedPort reserved;
  ASSERT_NE(reserved.port(), 0);
  ExpectKept(reserved.port());

  // Many sockets ask for any port, by bind and as outgoing connections; none gets the number.
  Socket listener;
  ASSERT_EQ(listener.Bind(htonl(INADDR_LOOPBACK), 0, false), 0);
  ASSERT_EQ(listen(listener.fd(), 4096), 0);
  std::vector<std::unique_ptr<Socket>> others;
  for (int i = 0; i < 400; ++i) {
    auto bound = std::make_unique<Socket>();
    ASSERT_EQ(bound->Bind(htonl(INADDR_LOOPBACK), 0, i % 2 == 0), 0);
    EXPECT_NE(bound->LocalPort(), reserved.port());
    others.push_back(std::move(bound));
    auto outgoing = std::make_unique<Socket>();
    ASSERT_EQ(outgoing->Connect(listener.LocalPort()), 0);
    EXPECT_NE(outgoing->LocalPort(), reserved.port());
    others.push_back(std::move(outgoing));
    close(accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC));
  }
}

TEST(ReservedPortTest, AProgramBindsItListensAndBindsItAgainAfterARestart) {
  for (const in_addr_t host : {htonl(INADDR_ANY), htonl(INADDR_LOOPBACK)}) {
    ReservedPort reserved;
    for (int run = 0; run < 2; ++run) {
      Socket program;
      ASSERT_EQ(program.Bind(host, reserved.port(), true), 0) << run;
      ASSERT_EQ(listen(program.fd(), 5), 0) << run;
      Socket caller;
      ASSERT_EQ(caller.Connect(reserved.port()), 0) << run;
      const int accepted = accept4(program.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      EXPECT_GE(accepted, 0) << run;
      close(accepted);  // the program's side closes first, as a server that ends does
    }
    ExpectKept(reserved.port());  // the program has gone; the number is still kept
  }
}

// Waits for the process to end, by its pidfd (it is no child of this one); false when it still
// runs after the timeout.
bool WaitGone(pid_t pid, int timeout_ms) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return errno == ESRCH;
  pollfd p{fd, POLLIN, 0};
  const bool gone = poll(&p, 1, timeout_ms) == 1;
  close(fd);
  return gone;
}

// The program with its standard input and output on pipes.
class PipedProgram {
 public:
  explicit PipedProgram(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = fdopen(out[0], "r");
  }
  ~PipedProgram() {
    CloseInput();
    fclose(output_);
    if (pid_ > 0) Wait();
  }
  PipedProgram(const PipedProgram&) = delete;
  PipedProgram& operator=(const PipedProgram&) = delete;

  // The next line of its output, without the line end; empty at its end.
  std::string ReadLine() {
    char line[64];
    if (!fgets(line, sizeof line, output_)) return "";
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void CloseInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Its exit code (128 + the signal that ended it).
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool Running() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

TEST(ReserveProgramTest, KeepsItsPortsUntilItsInputEnds) {
  PipedProgram program({QMS_RESERVE_PORTS, "3"});
  std::set<uint16_t> ports;
  for (int i = 0; i < 3; ++i) ports.insert(static_cast<uint16_t>(std::stoi(program.ReadLine())));
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_TRUE(program.Running());
  for (const uint16_t port : ports) ExpectKept(port);
  program.CloseInput();
  EXPECT_EQ(program.ReadLine(), "");
  EXPECT_EQ(program.Wait(), 0);
}

TEST(ReserveProgramTest, AHolderOfItsOwnKeepsThemWhileTheFileExists) {
  qms::testing::TempDir dir;
  const std::string file = dir.path() + "ports.held";
  PipedProgram program({QMS_RESERVE_PORTS, "2", "--while", file});
  std::set<uint16_t> ports;
  for (std::string line; !(line = program.ReadLine()).empty();) {
    ports.insert(static_cast<uint16_t>(std::stoi(line)));
  }
  EXPECT_EQ(program.Wait(), 0);  // returned, the holder goes on
  ASSERT_EQ(ports.size(), 2u);
  for (const uint16_t port : ports) ExpectKept(port);
  const pid_t holder = std::stoi(dir.ReadFile("ports.held"));
  ASSERT_GT(holder, 0);
  EXPECT_FALSE(WaitGone(holder, 0));
  ASSERT_EQ(unlink(file.c_str()), 0);
  EXPECT_TRUE(WaitGone(holder, 30000));
}

TEST(ReserveProgramTest, AWrongCountOrArgumentIsRefused) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{QMS_RESERVE_PORTS},
                                             {QMS_RESERVE_PORTS, "0"},
                                             {QMS_RESERVE_PORTS, "x"},
                                             {QMS_RESERVE_PORTS, "101"},
                                             {QMS_RESERVE_PORTS, "1", "--while"},
                                             {QMS_RESERVE_PORTS, "1", "--until", "f"}}) {
    PipedProgram program(args);
    EXPECT_EQ(program.ReadLine(), "") << args.size();
    EXPECT_EQ(program.Wait(), 2) << args.size();
  }
}

}  // namespace
