// CNetFace's bound on what a command holds back: past it the send throws (the command fails and
// is undone), and what was held never leaves.
#include "qserver/net/net_face.h"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
