// CVoicePlayer: speaks media contents one after the other on its own thread. Hosts append
// contents (Enqueue) from any thread; the player thread takes them in order, composes each sound
// slice from the wave library (recordings) and speech synthesis (texts without a recording, or
// whole slices marked for synthesis) and plays the result on its sound output, with the waits of
// each recording's "/Time" and of each synthesised text, and 300 ms after every slice.
//
// The library is replaced whole by LoadLibrary: the player thread keeps the library it is
// composing from until that content is done, so a reload never frees fragments in use.
//
// Thread-safe: every member may be called from any thread. Stop (also run by the destructor) ends
// the thread within the given time, dropping what is still queued.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "common/msg/media_content.h"

class CSoundSink;
class CSpeech;
class CWaveLibrary;
class CWlLog;
struct CSpeechFragment;

// The wait after starting a recording with a "/Time" before the next sound: time - 10 ms above
// 10 ms, else time (never below 0), at most 50 s.
int64_t FragmentWaitMs(int32_t time);

class CVoicePlayer {
 public:
  CVoicePlayer(std::unique_ptr<CSoundSink> sink, CWlLog* log);
  ~CVoicePlayer();
  CVoicePlayer(const CVoicePlayer&) = delete;
  CVoicePlayer& operator=(const CVoicePlayer&) = delete;

  // Reads the wave library file (replacing the library) and starts the player thread when it is
  // not running. The thread starts even when the file cannot be read.
  void LoadLibrary(std::string_view file_name);
  // Turns speech synthesis on (or off with null).
  void SetSpeech(std::unique_ptr<CSpeech> speech);
  // Appends a content to the queue.
  void Enqueue(CMediaContent content);
  // Whether the thread has been started (and not stopped).
  bool started() const;
  // Whether speech synthesis is on.
  bool speaking() const;
  // True while a content is queued or being spoken.
  bool busy() const;
  // Ends the thread, waiting up to `timeout_ms`; false when it did not end in time (it is then
  // left to end on its own).
  bool Stop(int timeout_ms = 2000);

 private:
  void Run();
  void Speak(const CMediaContent& content, CWaveLibrary& library, CSpeech* speech);
  // False when the stop signal came meanwhile.
  bool PlayFragment(const CSpeechFragment& fragment, CWaveLibrary& library, CSpeech* speech);
  bool SpeakText(const std::string& text, CSpeech* speech);
  // Waits up to ms for the stop signal; true when it came.
  bool WaitStop(int64_t ms);
  // Waits until the sound output has played everything; true when stopped meanwhile.
  bool WaitSoundEnd();

  const std::unique_ptr<CSoundSink> sink_;
  CWlLog* const log_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  std::deque<CMediaContent> queue_;
  std::shared_ptr<CWaveLibrary> library_;
  std::shared_ptr<CSpeech> speech_;
  bool stop_ = false;
  bool playing_ = false;
  bool running_ = false;
  std::thread thread_;
  std::shared_ptr<bool> thread_done_;
};
