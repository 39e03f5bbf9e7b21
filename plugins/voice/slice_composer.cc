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

// What has no recording is said by speech synthesis instead, so that a hall without a full set
// of number recordings still hears its ticket numbers; texts said one after the other since
// `from` are said as one.
void Say(std::vector<CSpeechFragment>& out, size_t from, const std::string& text) {
  if (out.size() > from && out.back().wave == nullptr) {
    out.back().text += text;
  } else {
    out.push_back({nullptr, text});
  }
}

// A number text: digit runs read through ReadNumber, other characters by their recordings, each
// said by speech where the recordings do not read it.
void AppendNumberText(std::vector<CSpeechFragment>& out, const CSoundItem& item, bool number_word,
                      CWaveLibrary& library, CWlLog* log) {
  const size_t first = out.size();
  std::string run;
  auto end_run = [&](bool last) {
    if (run.empty()) return;
    const bool word = last && number_word;
    const std::vector<CWaveFragment*> waves =
        ReadNumber(run, item.lang, item.compose, word, library, log);
    if (waves.empty()) {
      Say(out, first, word ? run + "号" : run);
    } else {
      Append(out, waves);
    }
    run.clear();
  };
  for (char c : item.text) {
    if (IsDigit(c)) {
      run += c;
      continue;
    }
    end_run(false);
    if (CWaveFragment* f = library.FindFragment(std::string(1, c))) {
      out.push_back({f, {}});
    } else if (c != '<' && c != '>') {
      Say(out, first, std::string(1, c));
    }
  }
  end_run(true);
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
      if (i + 1 < slice.items.size() && slice.items[i + 1].text == "号") {
        number_word = true;
        ++i;
      }
      AppendNumberText(out, item, number_word, library, log);
      continue;
    }
    std::string text = item.text;
    if (!text.empty() && text[0] == '<') {
      const size_t close = text.find('>');
      if (close != std::string::npos) text.erase(0, close + 1);
    }
    out.push_back({nullptr, std::move(text)});
  }
  return out;
}
