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

  const qms::Result<CPcm> whole = DecodeSound(bytes);
  ASSERT_TRUE(whole.ok()) << whole.reason();
  EXPECT_EQ(whole.value().rate, 16000);
  EXPECT_EQ(whole.value().channels, 2);
  EXPECT_EQ(whole.value().frames(), 4000);
  EXPECT_EQ(whole.value().DurationMs(), 250);

  // Cut short: what is there is read.
  const qms::Result<CPcm> cut = DecodeSound(std::string_view(bytes).substr(0, 44 + 400));
  ASSERT_TRUE(cut.ok()) << cut.reason();
  EXPECT_EQ(cut.value().frames(), 100);

  // Nothing to decode: each failure says why.
  for (const std::string& junk : {std::string(), std::string("RIFF....WAVEjunk"),
                                  std::string(1000, '\x7f'), bytes.substr(0, 44)}) {
    const qms::Result<CPcm> none = DecodeSound(junk);
    EXPECT_FALSE(none.ok()) << junk.size();
    EXPECT_FALSE(none.reason().empty()) << junk.size();
  }
  EXPECT_EQ(DecodeSound("").reason(), "empty file");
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
  // Each frame averages to (1000 + 3000) / 2.
  EXPECT_EQ(same.samples[10], 2000);

  const CPcm up = ToMono(stereo, 22050);
  EXPECT_EQ(up.rate, 22050);
  EXPECT_EQ(up.channels, 1);
  EXPECT_EQ(up.frames(), 2205);
  EXPECT_EQ(up.samples[100], 2000);
  EXPECT_EQ(ToMono(CPcm(), 22050).frames(), 0);
}

}  // namespace
