// CNetFace's bound on what a command holds back: past it the send throws (the command fails and
// is undone), and what was held never leaves.
#include "qserver/net/net_face.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "common/records/global_data.h"
#include "common/testing/tcp_peer.h"

namespace {

using namespace std::chrono_literals;

TEST(NetFace, ACommandThatWouldHoldTooMuchFailsAndSendsNothingOfIt) {
  CGlobalData global;
  global.port_eye = global.port_viropr = global.port_play = global.port_3pary = global.port_print =
      global.port_hard = 0;
  CNetFace net(nullptr);
  ASSERT_TRUE(net.StartSrv(global));
  qms::testing::TestConnection peer = qms::testing::TestConnection::Connect(
      static_cast<uint16_t>(net.ListeningPort(PeerKind::kConsole)));
  ASSERT_TRUE(peer.valid());
  for (auto until = std::chrono::steady_clock::now() + 30s;
       net.PeerCount(PeerKind::kConsole) == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(5ms);
  }
  const std::vector<ConnectionPtr> consoles = net.connections().Snapshot(PeerKind::kConsole);
  ASSERT_EQ(consoles.size(), 1u);

  const std::string megabyte(1024 * 1024 - 1, 'x');
  net.HoldSends();
  std::size_t held = 0;
  bool refused = false;
  for (int i = 0; i < 64 && !refused; ++i) {
    try {
      net.SendText(consoles[0], megabyte);
      held += megabyte.size() + 1;
    } catch (const std::length_error&) {
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_LE(held, CNetFace::kMaxHeldBytes);
  EXPECT_GT(held + 2 * (megabyte.size() + 1), CNetFace::kMaxHeldBytes);
  net.DropSends();

  // The next send after the drop is the first that leaves; the hold starts afresh.
  net.SendText(consoles[0], "after");
  EXPECT_EQ(peer.ReadFrames(1, 30s), std::string("after", 6));
  net.HoldSends();
  net.SendText(consoles[0], megabyte);
  net.ReleaseSends();
  EXPECT_EQ(peer.ReadFrames(1, 30s).size(), megabyte.size() + 1);
  net.Stop();
}

// Connects to address:port; true when the connection was taken.
bool Reaches(const char* address, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, address, &to.sin_addr);
  const bool reached = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  ::close(fd);
  return reached;
}

// The local addresses (as /proc/net/tcp writes them, "0200007F" for 127.0.0.2) of this
// machine's listening IPv4 sockets on `port`.
std::set<std::string> ListeningAddresses(int port) {
  std::ifstream table("/proc/net/tcp");
  std::set<std::string> found;
  char hex_port[8];
  std::snprintf(hex_port, sizeof hex_port, "%04X", port);
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A" && local.substr(local.find(':') + 1) == hex_port) {
      found.insert(local.substr(0, local.find(':')));
    }
  }
  return found;
}

// The listen address of the hall's settings is the only one every port answers on.
TEST(NetFace, EveryPortListensOnTheConfiguredAddressOnly) {
  CGlobalData global;
  global.port_eye = global.port_viropr = global.port_play = global.port_3pary = global.port_print =
      global.port_hard = 0;
  CNetFace net(nullptr);
  NetSettings settings;
  settings.listen_address = asio::ip::make_address("127.0.0.2");
  net.Configure(settings);
  ASSERT_TRUE(net.StartSrv(global));
  for (PeerKind kind : kAllPeerKinds) {
    const int port = net.ListeningPort(kind);
    ASSERT_GT(port, 0);
    EXPECT_TRUE(Reaches("127.0.0.2", port)) << port;
    const std::set<std::string> addresses = ListeningAddresses(port);
    EXPECT_EQ(addresses.count("0200007F"), 1u) << port;  // 127.0.0.2
    EXPECT_EQ(addresses.count("00000000"), 0u) << port;  // not every address
  }
  net.Stop();
}

}  // namespace
