#include "plugins/voice/pcm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "common/testing/temp_dir.h"
#include "plugins/voice/voice_test_sounds.h"

namespace {

TEST(Pcm, DecodesAFileHeldInMemory) {
  qms::testing::TempDir dir;
  const std::string file = dir.path() + "tone.wav";
  ASSERT_EQ(qms::voice::testing::WriteTone(file, 250, 16000, 2), 4000);
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  CPcm pcm;
  std::string error;
  ASSERT_TRUE(DecodeSound(bytes, pcm, error)) << error;
  EXPECT_EQ(pcm.rate, 16000);
  EXPECT_EQ(pcm.channels, 2);
  EXPECT_EQ(pcm.frames(), 4000);
  EXPECT_EQ(pcm.DurationMs(), 250);

  // Cut short: what is there is read.
  ASSERT_TRUE(DecodeSound(std::string_view(bytes).substr(0, 44 + 400), pcm, error)) << error;
  EXPECT_EQ(pcm.frames(), 100);

  EXPECT_FALSE(DecodeSound("", pcm, error));
  EXPECT_FALSE(DecodeSound("RIFF....WAVEjunk", pcm, error));
  EXPECT_FALSE(DecodeSound(std::string(1000, '\x7f'), pcm, error));
  EXPECT_EQ(pcm.frames(), 0);
}

TEST(Pcm, ToMonoAveragesAndResamples) {
  CPcm stereo;
  stereo.rate = 8000;
  stereo.channels = 2;
  for (int i = 0; i < 800; ++i) {
    stereo.samples.push_back(1000);
    stereo.samples.push_back(3000);
  }
  const CPcm same = ToMono(stereo, 8000);
  ASSERT_EQ(same.frames(), 800);
  EXPECT_EQ(same.samples[10], 2000);

  const CPcm up = ToMono(stereo, 22050);
  EXPECT_EQ(up.rate, 22050);
  EXPECT_EQ(up.channels, 1);
  EXPECT_EQ(up.frames(), 2205);
  EXPECT_EQ(up.samples[100], 2000);
  EXPECT_EQ(ToMono(CPcm(), 22050).frames(), 0);
}

}  // namespace
