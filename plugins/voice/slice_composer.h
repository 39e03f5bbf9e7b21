// Composing one sound slice of a media content into what the player speaks: recorded fragments
// of the wave library and texts for speech synthesis, in reading order. A pure function over a
// library; the player thread calls it.
//
// A slice whose state has the bit 0x80 is one speech text (all item texts joined). Otherwise each
// item is, in this order of preference: the recording whose key is the whole text; a number text
// (only 0-9, A-Z, a-z, "<", ">", with at least one digit) read character by character, digit runs
// through ReadNumber, with the number word when the next item is exactly "号" (that item is then
// consumed), and a letter or digit run the recordings cannot read as a speech text (a run with
// its number word); else a speech text, with a leading "<...>" tag removed.
#pragma once

#include <string>
#include <vector>

class CSoundContent;
class CWaveFragment;
class CWaveLibrary;
class CWlLog;

// One step of a composed slice: a recording (wave set) or a text to synthesise.
struct CSpeechFragment {
  CWaveFragment* wave = nullptr;
  std::string text;
};

inline constexpr int kSliceSpeakAll = 0x80;

std::vector<CSpeechFragment> ComposeSlice(const CSoundContent& slice, CWaveLibrary& library,
                                          CWlLog* log = nullptr);

// Whether the text is a number text (see above).
bool IsNumberText(const std::string& text);
