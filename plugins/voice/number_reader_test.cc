#include "plugins/voice/number_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/voice/wave_library.h"

namespace {

// A library holding a recording (no sound file needed) for every key a reading may ask for, in
// the Mandarin (no prefix / "s") and Min Nan ("m") sets, plus "0" and "号".
CWaveLibrary FullLibrary() {
  CWaveLibrary lib;
  lib.Add("", -1, "0");
  lib.Add("", -1, "号");
  for (const std::string prefix : {"", "m"}) {
    for (int v = 0; v <= 20; ++v) {
      lib.Add("", -1, prefix + std::to_string(v));
      lib.Add("", -1, prefix + std::to_string(v) + "号");
    }
    for (char d = '1'; d <= '9'; ++d) {
      for (int zeros = 0; zeros <= 4; ++zeros) {
        lib.Add("", -1, prefix + d + std::string(zeros, '0'));
        lib.Add("", -1, prefix + d + std::string(zeros, '0') + "号");
      }
    }
  }
  for (char d = '0'; d <= '9'; ++d) {
    lib.Add("", -1, std::string("s") + d);
    lib.Add("", -1, std::string("e") + d);
  }
  return lib;
}

std::vector<std::string> Keys(const std::vector<CWaveFragment*>& fragments) {
  std::vector<std::string> keys;
  for (const CWaveFragment* f : fragments) keys.push_back(f->text);
  return keys;
}

struct Case {
  const char* digits;
  int lang;
  int compose;
  bool number_word;
  std::vector<std::string> keys;
};

TEST(ReadNumber, ReadingsByLanguageAndStyle) {
  const Case cases[] = {
      {"012", 0, 0, true, {"12号"}},
      {"105", 0, 0, true, {"100", "0", "5号"}},
      {"1005", 0, 0, true, {"1000", "0", "5号"}},
      {"120", 0, 0, true, {"100", "20号"}},
      {"3000", 0, 0, true, {"3000号"}},
      {"105", 2, 0, false, {"m100", "0", "m5"}},
      {"37", 0, 1, false, {"s3", "s7"}},
      {"37", 0, 1, true, {"s3", "s7", "号"}},
      {"37", 0, 0, false, {"30", "7"}},
      {"20", 0, 0, false, {"20"}},
      {"21", 0, 0, true, {"20", "1号"}},
      {"000", 0, 0, true, {"0号"}},
      {"10203", 0, 0, false, {"10000", "0", "200", "0", "3"}},
      {"90001", 0, 0, false, {"90000", "0", "1"}},
      {"047", 1, 0, true, {"e4", "e7", "号"}},  // English is always read digit by digit
      {"123456", 0, 0, true, {}},               // beyond the ten-thousands: silent
      {"5", 7, 1, false, {"s5"}},               // unknown language: Mandarin digits
  };
  CWaveLibrary lib = FullLibrary();
  for (const Case& c : cases) {
    EXPECT_EQ(Keys(ReadNumber(c.digits, c.lang, c.compose, c.number_word, lib)), c.keys)
        << c.digits << " lang " << c.lang << " compose " << c.compose;
  }
}

TEST(ReadNumber, MissingRecordings) {
  CWaveLibrary lib;
  for (const char* key : {"s1", "s2", "s4", "100", "5", "号"}) lib.Add("", -1, key);
  // Digit by digit keeps the digits before the gap, and still says the number word.
  EXPECT_EQ(Keys(ReadNumber("1234", 0, 1, true, lib)),
            (std::vector<std::string>{"s1", "s2", "号"}));
  // By places: one missing key ("0") drops the whole number.
  EXPECT_TRUE(ReadNumber("105", 0, 0, false, lib).empty());
  // At most 20: the one key is missing.
  EXPECT_TRUE(ReadNumber("7", 0, 0, false, lib).empty());
}

}  // namespace
