// CSpeech: speech synthesis with espeak-ng (Mandarin by default), standing in for an outside
// speech program. Text is synthesised into 16-bit mono sound, handed out in pieces of about 100 ms
// as they are made, so that playing can start before the whole text is done.
//
// espeak-ng keeps one state per process: it is started by the first CSpeech and stays loaded and
// started for the life of the process (it cannot be restarted); every CSpeech shares it under one
// lock, with its own voice. Any thread may call Synthesize; calls run one at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "plugins/voice/pcm.h"

class CWlLog;

class CSpeech {
 public:
  // Starts espeak-ng with its data in `data_dir` (empty: the installed data) and the voice (an
  // espeak-ng voice name such as "cmn"). Null, with a log line, when it cannot start.
  static std::unique_ptr<CSpeech> Start(const std::string& data_dir, const std::string& voice,
                                        CWlLog* log);
  ~CSpeech();
  CSpeech(const CSpeech&) = delete;
  CSpeech& operator=(const CSpeech&) = delete;

  // Synthesises UTF-8 text; on_audio gets each piece in order. False when synthesis fails.
  bool Synthesize(std::string_view text, const std::function<void(const CPcm&)>& on_audio);

  int rate() const { return rate_; }
  const std::string& voice() const { return voice_; }

 private:
  CSpeech(int rate, std::string voice, CWlLog* log)
      : rate_(rate), voice_(std::move(voice)), log_(log) {}

  int rate_;
  std::string voice_;
  CWlLog* log_;
};

// How long the player waits after handing a text of that many GBK bytes to speech synthesis:
// 1: 400 ms, 2: 750, 3: 800, 4: 1200, 5: 1250, 6: 2200, 7: 2400, 8: 2600, other: 4000.
int SpeechWaitMs(size_t gbk_bytes);
