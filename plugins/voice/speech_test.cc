#include "plugins/voice/speech.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/testing/temp_dir.h"

namespace {

TEST(SpeechWait, ByGbkLength) {
  const std::pair<size_t, int> cases[] = {{0, 4000}, {1, 400},  {2, 750},   {3, 800},
                                          {4, 1200}, {5, 1250}, {6, 2200},  {7, 2400},
                                          {8, 2600}, {9, 4000}, {200, 4000}};
  for (const auto& [bytes, ms] : cases) EXPECT_EQ(SpeechWaitMs(bytes), ms) << bytes;
}

// espeak-ng starts once per process: this case comes before any other that starts it.
TEST(Speech, DataDirectoryWithoutVoiceDataFails) {
  qms::testing::TempDir dir;
  dir.WriteFile("phontab", "");
  EXPECT_EQ(CSpeech::Start(dir.path(), "cmn", nullptr), nullptr);
  // The installed data still work afterwards; an unknown voice does not.
  EXPECT_NE(CSpeech::Start("", "cmn", nullptr), nullptr);
  EXPECT_EQ(CSpeech::Start("", "no-such-voice-xx", nullptr), nullptr);
}

int64_t SpokenFrames(CSpeech& speech, const std::string& text, int* pieces = nullptr,
                     int64_t* energy = nullptr) {
  int64_t frames = 0;
  EXPECT_TRUE(speech.Synthesize(text, [&](const CPcm& piece) {
    EXPECT_EQ(piece.rate, speech.rate());
    frames += piece.frames();
    if (pieces) ++*pieces;
    if (energy) {
      for (int16_t s : piece.samples) *energy += std::abs(s);
    }
  }));
  return frames;
}

TEST(Speech, SpeaksMandarin) {
  std::unique_ptr<CSpeech> speech = CSpeech::Start("", "cmn", nullptr);
  ASSERT_NE(speech, nullptr);
  EXPECT_GT(speech->rate(), 8000);
  int pieces = 0;
  int64_t energy = 0;
  const int64_t frames = SpokenFrames(*speech, "请A012号到三号窗口", &pieces, &energy);
  // Around two seconds of audible sound, handed out in several pieces.
  EXPECT_GT(frames, speech->rate());
  EXPECT_LT(frames, speech->rate() * 6);
  EXPECT_GT(pieces, 3);
  EXPECT_GT(energy / frames, 100) << "not silence";
  // A longer text takes longer to say.
  EXPECT_GT(SpokenFrames(*speech, "请A012号到三号窗口办理业务，谢谢"), frames);

  // A second user shares the engine; the first stays usable after it goes.
  std::unique_ptr<CSpeech> other = CSpeech::Start("", "cmn", nullptr);
  ASSERT_NE(other, nullptr);
  other.reset();
  EXPECT_GT(SpokenFrames(*speech, "号"), 0);
}

}  // namespace
