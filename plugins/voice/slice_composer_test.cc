#include "plugins/voice/slice_composer.h"

#include <gtest/gtest.h>

#include "common/msg/media_content.h"
#include "plugins/voice/wave_library.h"

namespace {

CSoundContent SliceOf(std::vector<std::string> texts, int state = 1, int lang = 0,
                      int compose = 0) {
  CSoundContent slice;
  slice.address = "1";
  slice.state = state;
  for (std::string& t : texts) slice.items.push_back({std::move(t), lang, compose});
  return slice;
}

// Each step as "wave:<text>" or "say:<text>".
std::vector<std::string> Steps(const std::vector<CSpeechFragment>& fragments) {
  std::vector<std::string> out;
  for (const CSpeechFragment& f : fragments) {
    out.push_back(f.wave ? "wave:" + f.wave->text : "say:" + f.text);
  }
  return out;
}

class Compose : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"请", "A", "b", "12号", "12", "到", "号", "1", "5", "0", "s3", "s7",
                          "%[s]AimWnd_C%", "30", "7号"}) {
      lib_.Add("", -1, t);
    }
  }
  CWaveLibrary lib_;
};

TEST_F(Compose, RecordingsNumbersAndSpeech) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      // Letters and a number with its word; the "号" item is taken by the number.
      {{"请", "A012", "号"}, {"wave:请", "wave:A", "wave:12号"}},
      // Without the following "号" the number is read plainly.
      {{"A012"}, {"wave:A", "wave:12"}},
      // A text that ends in a letter does not get the number word, but the item is consumed.
      {{"12B", "号"}, {"wave:12", "wave:b"}},
      // Case is ignored in keys; a character without a recording is said.
      {{"a1c5"}, {"wave:A", "wave:1", "say:c", "wave:5"}},
      // Placeholder recordings are found by their key.
      {{"[single AimWnd]"}, {"wave:%[s]AimWnd_C%"}},
      // Whole texts with a recording win over number reading.
      {{"12"}, {"wave:12"}},
      // No recording: speech, with a leading tag removed.
      {{"<voice=2>三号窗口"}, {"say:三号窗口"}},
      {{"<no close"}, {"say:<no close"}},
      {{"到", "37号"}, {"wave:到", "say:37号"}},
      {{"37", "号"}, {"wave:30", "wave:7号"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Steps(ComposeSlice(SliceOf(c.items), lib_)), c.steps) << c.items[0];
  }
}

TEST_F(Compose, OddItems) {
  struct Case {
    std::vector<std::string> items;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {{}, {}},
      {{""}, {"say:"}},
      {{"<>"}, {"say:"}},
      {{"号"}, {"wave:号"}},
      {{"号", "号"}, {"wave:号", "wave:号"}},
      // Leading zeros go for the recordings; "0号" has none here, so speech says the run.
      {{"0000", "号"}, {"say:0000号"}},
      // Too many digits for place names: speech says them, with the number word it consumed.
      {{std::string(40, '1'), "号"}, {"say:" + std::string(40, '1') + "号"}},
      {{"<1>"}, {"wave:1"}},
      {{"A", "12"}, {"wave:A", "wave:12"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Steps(ComposeSlice(SliceOf(c.items), lib_)), c.steps)
        << (c.items.empty() ? "(none)" : c.items[0]);
  }
}

// A hall with no number recordings (or only some) still hears every ticket number: what the
// recordings cannot read is said, the letters and digits of one item as one text.
TEST(ComposeWithoutNumbers, NumbersWithoutRecordingsAreSaid) {
  CWaveLibrary empty;
  CWaveLibrary letters;
  letters.Add("", -1, "A");
  letters.Add("", -1, "请");
  struct Case {
    CWaveLibrary* library;
    std::vector<std::string> items;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {&empty,
       {"请", "A012", "号", "到", "1号诊室"},
       {"say:请", "say:A012号", "say:到", "say:1号诊室"}},
      {&empty, {"A012"}, {"say:A012"}},
      {&empty, {"<1>5"}, {"say:15"}},
      {&letters, {"请", "A012", "号"}, {"wave:请", "wave:A", "say:012号"}},
      {&letters, {"B7A3", "号"}, {"say:B7", "wave:A", "say:3号"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Steps(ComposeSlice(SliceOf(c.items), *c.library)), c.steps) << c.items[0];
  }
}

TEST_F(Compose, ReadingStyleComesFromTheItem) {
  EXPECT_EQ(Steps(ComposeSlice(SliceOf({"37", "号"}, 1, 0, 1), lib_)),
            (std::vector<std::string>{"wave:s3", "wave:s7", "wave:号"}));
}

TEST_F(Compose, SpeakAllBitMakesOneText) {
  EXPECT_EQ(Steps(ComposeSlice(SliceOf({"请", "A012", "号"}, 129), lib_)),
            (std::vector<std::string>{"say:请A012号"}));
}

TEST(NumberText, Characters) {
  EXPECT_TRUE(IsNumberText("A012"));
  EXPECT_TRUE(IsNumberText("<1>"));
  EXPECT_FALSE(IsNumberText("ABC"));
  EXPECT_FALSE(IsNumberText("A-12"));
  EXPECT_FALSE(IsNumberText("12号"));
  EXPECT_FALSE(IsNumberText(""));
}

}  // namespace
