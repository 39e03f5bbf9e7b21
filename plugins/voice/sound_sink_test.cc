/*
 * Checks both sound outputs without sound hardware, using a WAV file below a temporary directory
 * and ALSA device names. Each test hands short constant tones to Play and polls Idle until the
 * output counts them as heard, then looks at the written file or the log. The tests that look at
 * the log open it at grade 5 first and read it back from the temporary directory.
 */
#include "plugins/voice/sound_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/base/wl_log.h"
#include "common/testing/temp_dir.h"
#include "plugins/voice/voice_test_sounds.h"

namespace {

using namespace std::chrono_literals;

// The sample count is whole frames times channels: 100 ms at 8000 Hz in stereo is 800 frames, so
// 1600 samples.
CPcm Tone(int ms, int rate, int channels = 1) {
  CPcm pcm;
  pcm.rate = rate;
  pcm.channels = channels;
  pcm.samples.assign(size_t(rate) * ms / 1000 * channels, 1000);
  return pcm;
}

bool WaitIdle(CSoundSink& sink, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!sink.Idle()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(WavFileSink, WritesSoundsInOrderAndStaysBusyWhileTheyWouldPlay) {
  qms::testing::ProgramEnv env;
  const std::string file = env.dir().path() + "out.wav";
  auto sink = MakeWavFileSink(file, 16000, nullptr);
  EXPECT_TRUE(sink->Idle());
  EXPECT_EQ(qms::voice::testing::SoundFrames(file), -1) << "created with the first sound";

  sink->Play(Tone(200, 16000));
  // 800 stereo frames at 8000 Hz become 1600 mono frames at the file's 16000 Hz.
  sink->Play(Tone(100, 8000, 2));
  // Written at once, heard over 300 ms.
  EXPECT_EQ(qms::voice::testing::SoundFrames(file), 3200 + 1600);
  EXPECT_EQ(qms::voice::testing::SoundRate(file), 16000);
  EXPECT_FALSE(sink->Idle());
  EXPECT_TRUE(WaitIdle(*sink, 2s));
}

TEST(WavFileSink, UnwritableFileIsLogged) {
  qms::testing::ProgramEnv env;
  CWlLog log;
  log.grade = 5;
  ASSERT_EQ(log.Open("sinktest"), 0);
  auto sink = MakeWavFileSink("/no/such/dir/out.wav", 22050, &log);
  sink->Play(Tone(50, 22050));
  sink->Play(Tone(50, 22050));
  EXPECT_TRUE(WaitIdle(*sink, 2s));
  // ReadFile takes a path relative to the temporary directory, so that prefix is cut off the log's
  // path.
  const std::string text = env.dir().ReadFile(log.path().substr(env.dir().path().size()));
  EXPECT_NE(text.find("声音文件无法创建: /no/such/dir/out.wav"), std::string::npos) << text;
}

TEST(AlsaSink, PlaysIntoADeviceAndReportsTheEnd) {
  // The "null" device of alsa-lib takes sound without a card (and without a card's pace).
  qms::testing::ProgramEnv env;
  CWlLog log;
  log.grade = 5;
  ASSERT_EQ(log.Open("sinktest"), 0);
  auto sink = MakeAlsaSink("null", 22050, &log);
  EXPECT_TRUE(sink->Idle());
  sink->Play(Tone(100, 22050));
  sink->Play(Tone(100, 44100, 2));
  EXPECT_TRUE(WaitIdle(*sink, 20s));
  // The sink goes before the log is read, so anything logged during its shutdown is in the text
  // too.
  sink.reset();
  const std::string text = env.dir().ReadFile(log.path().substr(env.dir().path().size()));
  EXPECT_EQ(text.find("声音设备"), std::string::npos) << text;
}

TEST(AlsaSink, MissingDeviceIsLoggedAndSoundsAreDropped) {
  qms::testing::ProgramEnv env;
  CWlLog log;
  log.grade = 5;
  ASSERT_EQ(log.Open("sinktest"), 0);
  auto sink = MakeAlsaSink("no_such_alsa_device", 22050, &log);
  sink->Play(Tone(2000, 22050));
  sink->Play(Tone(2000, 22050));
  // Dropped at once: far sooner than the 4 s they would take.
  EXPECT_TRUE(WaitIdle(*sink, 1500ms));
  const std::string text = env.dir().ReadFile(log.path().substr(env.dir().path().size()));
  const std::string line = "声音设备无法打开: no_such_alsa_device";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  // The search restarts one position after the first hit, so it finds only a second line.
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "logged once";
}

}  // namespace
