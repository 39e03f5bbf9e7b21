/*
 * Turns a sound slice into an ordered list of steps for the player. ComposeSlice walks the items,
 * asks the library for recordings and passes digit runs to ReadNumber; what neither can serve
 * becomes speech text. A step with a null wave is a text, and the other steps point to fragments
 * found in the library.
 */
#include "plugins/voice/slice_composer.h"

#include "common/msg/media_content.h"
#include "plugins/voice/number_reader.h"
#include "plugins/voice/wave_library.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void Append(std::vector<CSpeechFragment>& out, const std::vector<CWaveFragment*>& waves) {
  for (CWaveFragment* w : waves) out.push_back({w, {}});
}

}  // namespace

// Works on bytes, so a UTF-8 character such as "号" is rejected and "12号" is no number text.
bool IsNumberText(const std::string& text) {
  bool digit = false;
  for (char c : text) {
    if (IsDigit(c)) {
      digit = true;
    } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '<' || c == '>')) {
      return false;
    }
  }
  return digit;
}

std::vector<CSpeechFragment> ComposeSlice(const CSoundContent& slice, CWaveLibrary& library,
                                          CWlLog* log) {
  std::vector<CSpeechFragment> out;
  if ((slice.state & kSliceSpeakAll) != 0) {
    std::string text;
    for (const CSoundItem& item : slice.items) text += item.text;
    out.push_back({nullptr, std::move(text)});
    return out;
  }
  for (size_t i = 0; i < slice.items.size(); ++i) {
    const CSoundItem& item = slice.items[i];
    if (CWaveFragment* f = library.FindFragment(item.text)) {
      out.push_back({f, {}});
      continue;
    }
    if (IsNumberText(item.text)) {
      bool number_word = false;
      // The word is consumed even if the item ends in a letter and no run can use it: "12B" and
      // "号" give "12" and "b".
      if (i + 1 < slice.items.size() && slice.items[i + 1].text == "号") {
        number_word = true;
        ++i;
      }
      std::string run;
      for (char c : item.text) {
        if (IsDigit(c)) {
          run += c;
          continue;
        }
        // A run ended by another character is read without the number word; only a run at the end
        // of the item gets it.
        if (!run.empty()) {
          Append(out, ReadNumber(run, item.lang, item.compose, false, library, log));
          run.clear();
        }
        if (CWaveFragment* f = library.FindFragment(std::string(1, c))) out.push_back({f, {}});
      }
      if (!run.empty()) {
        Append(out, ReadNumber(run, item.lang, item.compose, number_word, library, log));
      }
      continue;
    }
    std::string text = item.text;
    // Without a closing ">" the text stays whole. A text left empty still makes a step.
    if (!text.empty() && text[0] == '<') {
      const size_t close = text.find('>');
      if (close != std::string::npos) text.erase(0, close + 1);
    }
    out.push_back({nullptr, std::move(text)});
  }
  return out;
}
