/*
 * Runs the player with its real thread and real waits, but with a sink that notes the start and
 * length of each sound. The fixture writes recordings and a library file below a temporary drive
 * directory. Recordings are made at 1000 Hz, so a frame count is a length in milliseconds and also
 * tells which recording was played. The player tests load the library, enqueue contents, wait for
 * the player to go idle or for a number of sounds, and then check order, lengths and gaps.
 */
#include "plugins/voice/voice_player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "common/testing/temp_dir.h"
#include "plugins/voice/sound_sink.h"
#include "plugins/voice/voice_test_sounds.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A sound output that notes what was played and when; busy for the length of what it got.
class NotingSink : public CSoundSink {
 public:
  // Lives outside the sink because the player owns the sink, while the test reads the notes from
  // its own thread. It must outlive the player; as a fixture member it does, since each player is
  // local to a test body.
  struct Shared {
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, int64_t>> plays;  // start, frames
    Clock::time_point busy_until{};
  };
  explicit NotingSink(Shared* shared) : shared_(shared) {}
  void Play(const CPcm& pcm) override {
    std::lock_guard lock(shared_->mutex);
    const Clock::time_point now = Clock::now();
    shared_->plays.emplace_back(now, pcm.frames());
    // Sounds line up as on a device: two of 100 ms handed over together keep the sink busy for 200
    // ms, because the second starts at the end of the first.
    shared_->busy_until =
        std::max(shared_->busy_until, now) + std::chrono::milliseconds(pcm.DurationMs());
  }
  bool Idle() override {
    std::lock_guard lock(shared_->mutex);
    return Clock::now() >= shared_->busy_until;
  }
  std::string Describe() const override { return "test"; }

 private:
  Shared* shared_;
};

class VoicePlayer : public ::testing::Test {
 protected:
  // A recording of `ms` at 1000 Hz (so frames == ms) and its library line.
  std::string Recording(const std::string& text, int ms, int time = -1) {
    // The counter gives each recording its own file, so a second recording of the same text does
    // not overwrite the first.
    const std::string name = "r" + std::to_string(count_++) + ".wav";
    env_.dir().MakeDir("drives/c/sound");
    qms::voice::testing::WriteTone(env_.dir().path() + "drives/c/sound/" + name, ms, 1000);
    std::string line = "/Data Wave/Path c:\\sound\\" + name + "/String " + text;
    // With -1 the "/Time" part is left out and the player waits for the end of the sound.
    if (time != -1) line += "/Time " + std::to_string(time);
    return line + "\n";
  }
  void WriteLibrary(const std::string& lines) {
    env_.dir().WriteFile("drives/c/sound/sound.ini", lines);
  }
  // The outer list holds slices, the inner ones their texts: {{"请", "到"}, {"到"}} is one content
  // with two slices and three sounds.
  static CMediaContent Content(std::vector<std::vector<std::string>> slices) {
    CMediaContent c;
    for (auto& texts : slices) {
      CSoundContent s;
      for (auto& t : texts) s.items.push_back({t, 0, 0});
      c.sounds.push_back(std::move(s));
    }
    return c;
  }
  // Call it after Enqueue: a content counts as busy from the moment it is queued, so the loop
  // cannot end before the content has been taken.
  bool WaitIdle(CVoicePlayer& player, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (player.busy()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  // Waits until the sink has been given at least `count` sounds.
  bool WaitForPlays(size_t count, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    while (Plays().size() < count) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }
  std::vector<std::pair<Clock::time_point, int64_t>> Plays() {
    // The player thread may be adding a sound, so the list is copied under the lock.
    std::lock_guard lock(shared_.mutex);
    return shared_.plays;
  }
  static int64_t Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  }

  qms::testing::ProgramEnv env_;
  NotingSink::Shared shared_;
  int count_ = 0;
};

TEST(FragmentWait, ByTime) {
  // 50010 less 10 lands exactly on the cap, 11 and 10 lie on either side of the threshold, and -7
  // is raised to 0.
  const std::pair<int32_t, int64_t> cases[] = {{500, 490}, {60000, 50000}, {50010, 50000}, {11, 1},
                                               {10, 10},   {3, 3},         {-7, 0}};
  for (const auto& [time, wait] : cases) EXPECT_EQ(FragmentWaitMs(time), wait) << time;
}

TEST_F(VoicePlayer, WaitsOfRecordingsAndSlices) {
  // One recording waits longer than it sounds, one has no time, and one has a time above the cap.
  WriteLibrary(Recording("请", 200, 500) + Recording("到", 100) + Recording("号", 30, 60000));
  CVoicePlayer player(std::make_unique<NotingSink>(&shared_), nullptr);
  EXPECT_FALSE(player.started());
  player.LoadLibrary("c:\\sound\\sound.ini");
  EXPECT_TRUE(player.started());
  player.Enqueue(Content({{"请", "到"}, {"到"}}));
  ASSERT_TRUE(WaitIdle(player, 20s));
  const auto plays = Plays();
  ASSERT_EQ(plays.size(), 3u);
  EXPECT_EQ(plays[0].second, 200);
  // "/Time 500": the next sound starts 490 ms after this one.
  EXPECT_GE(Ms(plays[1].first - plays[0].first), 490);
  // The upper bounds leave 400 ms for slow scheduling on a loaded machine.
  EXPECT_LT(Ms(plays[1].first - plays[0].first), 490 + 400);
  // No "/Time": played to its end (100 ms), then 300 ms after the slice.
  EXPECT_GE(Ms(plays[2].first - plays[1].first), 400);
  EXPECT_LT(Ms(plays[2].first - plays[1].first), 400 + 400);

  // "/Time 60000" waits at most 50 s; stopping cuts the wait short.
  player.Enqueue(Content({{"号"}}));
  // Without this wait, Stop could drop the content while it is still queued, and the fourth sound
  // would be missing.
  ASSERT_TRUE(WaitForPlays(4));  // played; now in its wait
  const auto start = Clock::now();
  EXPECT_TRUE(player.Stop(2000));
  EXPECT_LT(Ms(Clock::now() - start), 500);
  EXPECT_FALSE(player.started());
  EXPECT_EQ(Plays().size(), 4u);
}

TEST_F(VoicePlayer, ContentsFromSeveralThreadsPlayInTheirOrder) {
  std::string lines;
  // The lengths 10 to 15 ms serve as identities: w0 to w2 come from the first host, w3 to w5 from
  // the second. "/Time 20" makes each wait 10 ms.
  for (int i = 0; i < 6; ++i) lines += Recording("w" + std::to_string(i), 10 + i, 20);
  WriteLibrary(lines);
  CVoicePlayer player(std::make_unique<NotingSink>(&shared_), nullptr);
  player.LoadLibrary("c:\\sound\\sound.ini");
  std::vector<std::thread> hosts;
  for (int t = 0; t < 2; ++t) {
    hosts.emplace_back([&, t] {
      for (int k = 0; k < 3; ++k) player.Enqueue(Content({{"w" + std::to_string(t * 3 + k)}}));
    });
  }
  // Joining first makes sure all six contents are queued before the test waits for idle.
  for (std::thread& h : hosts) h.join();
  ASSERT_TRUE(WaitIdle(player, 20s));
  const auto plays = Plays();
  ASSERT_EQ(plays.size(), 6u);
  // Each host's contents in the order it sent them, one content at a time.
  std::vector<int64_t> first, second;
  // The hosts may interleave in any way, so the sounds are split by length and only the order
  // within each host is checked.
  for (const auto& p : plays) (p.second < 13 ? first : second).push_back(p.second);
  EXPECT_EQ(first, (std::vector<int64_t>{10, 11, 12}));
  EXPECT_EQ(second, (std::vector<int64_t>{13, 14, 15}));
  // Each content is a single slice, so the 300 ms after a slice separate any two sounds.
  for (size_t i = 1; i < plays.size(); ++i) EXPECT_GE(Ms(plays[i].first - plays[i - 1].first), 300);
}

TEST_F(VoicePlayer, ReloadingTheLibraryWhilePlaying) {
  WriteLibrary(Recording("请", 50));
  CVoicePlayer player(std::make_unique<NotingSink>(&shared_), nullptr);
  player.LoadLibrary("c:\\sound\\sound.ini");
  // Four slices in one content take at least 4 x (50 + 300) = 1400 ms, which leaves time to reload
  // while it is being spoken.
  player.Enqueue(Content({{"请"}, {"请"}, {"请"}, {"请"}}));
  ASSERT_TRUE(WaitForPlays(1));  // the content is under way
  // The new library has a longer recording; the content under way keeps the old one.
  WriteLibrary(Recording("请", 80));
  player.LoadLibrary("c:\\sound\\sound.ini");
  // The second load replaces a library no content has used yet, while the player thread still
  // holds the first one.
  player.LoadLibrary("c:\\sound\\sound.ini");
  // Queued after both loads, so this content is composed from the new library and plays 80 frames.
  player.Enqueue(Content({{"请"}}));
  ASSERT_TRUE(WaitIdle(player, 20s));
  const auto plays = Plays();
  ASSERT_EQ(plays.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(plays[i].second, 50);
  EXPECT_EQ(plays[4].second, 80);
}

}  // namespace
