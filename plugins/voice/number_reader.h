// Reading a run of digits from the wave library: the keys of the number recordings by language
// and reading style, and the fragments they find. Pure functions over a library; the caller owns
// the thread that uses the library.
//
// Language prefixes (lang of the sound item): whole-number and place keys 0 none, 1 "e", 2 "m",
// 3 "w", 4 "n", other none; single-digit keys 0 "s", 1 "e", 2 "m", 3 "w", 4 "n", other "s" (read
// like Mandarin). The number word is the fragment "号".
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CWaveFragment;
class CWaveLibrary;
class CWlLog;

std::string WholeNumberPrefix(int lang);
std::string SingleDigitPrefix(int lang);

// The fragments that speak `digits` (only "0" to "9"):
// - compose 1 or lang 1: digit by digit ("s3", "s7"), stopping at the first digit without a
//   recording, then "号" with the number word;
// - a value of at most 20: one key, prefix + digits (+ "号");
// - above 20: by places ("100", "0", "5号"), trailing zeros silent, one "0" for each run of
//   inner zeros, the number word on the lowest non-zero digit; nothing when any key is missing or
//   the number has more than five digits.
// Leading zeros are removed first (at least one digit stays).
std::vector<CWaveFragment*> ReadNumber(std::string_view digits, int lang, int compose,
                                       bool number_word, CWaveLibrary& library,
                                       CWlLog* log = nullptr);
