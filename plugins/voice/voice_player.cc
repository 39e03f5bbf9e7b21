/*
 * Turns queued contents into sound on one player thread. Enqueue adds a content and wakes Run,
 * which takes it together with the current library and speech engine, releases the lock and speaks
 * it slice by slice. Each fragment plays a recording or falls back to synthesis, then waits. The
 * waits between sounds use the same condition variable as Stop, so a stop signal cuts them short
 * and is handed back through the return values until Run ends.
 */
#include "plugins/voice/voice_player.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <optional>

#include "common/base/wl_log.h"
#include "plugins/voice/slice_composer.h"
#include "plugins/voice/sound_sink.h"
#include "plugins/voice/speech.h"
#include "plugins/voice/voice_text.h"
#include "plugins/voice/wave_library.h"

namespace {

constexpr int kIdlePollMs = 50;
constexpr int kAfterQueueEmptyMs = 200;
constexpr int kAfterSliceMs = 300;
constexpr int kMaxFragmentWaitMs = 50000;

}  // namespace

// The 10 ms come off only above 10, so 11 gives 1 while 10 stays 10.
int64_t FragmentWaitMs(int32_t time) {
  const int64_t wait = time > 10 ? int64_t(time) - 10 : int64_t(time);
  return std::clamp<int64_t>(wait, 0, kMaxFragmentWaitMs);
}

CVoicePlayer::CVoicePlayer(std::unique_ptr<CSoundSink> sink, CWlLog* log)
    : sink_(std::move(sink)), log_(log), library_(std::make_shared<CWaveLibrary>(log)) {}

CVoicePlayer::~CVoicePlayer() {
  Stop();
}

void CVoicePlayer::LoadLibrary(std::string_view file_name) {
  auto library = std::make_shared<CWaveLibrary>(log_);
  // The file is read before the lock is taken, so a slow load does not hold up Enqueue or the
  // player thread.
  library->Load(file_name);
  std::lock_guard lock(mutex_);
  library_ = std::move(library);
  // A running thread needs no restart: it picks up the new library with its next content.
  if (running_) return;
  stop_ = false;
  running_ = true;
  // Each thread gets a fresh flag, because one left true by an earlier thread would make Stop take
  // the new one for ended.
  thread_done_ = std::make_shared<bool>(false);
  thread_ = std::thread([this] { Run(); });
  LogTo(log_, "播放器已启动，声音输出: " + (sink_ ? sink_->Describe() : std::string("无")), 3);
}

// An engine in use outlives its replacement, since Run holds its own reference until the content
// is done.
void CVoicePlayer::SetSpeech(std::unique_ptr<CSpeech> speech) {
  std::shared_ptr<CSpeech> shared(std::move(speech));
  std::lock_guard lock(mutex_);
  speech_ = std::move(shared);
}

void CVoicePlayer::Enqueue(CMediaContent content) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(content));
  }
  wake_.notify_all();
}

bool CVoicePlayer::started() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool CVoicePlayer::speaking() const {
  std::lock_guard lock(mutex_);
  return speech_ != nullptr;
}

bool CVoicePlayer::busy() const {
  std::lock_guard lock(mutex_);
  return playing_ || !queue_.empty();
}

bool CVoicePlayer::Stop(int timeout_ms) {
  std::unique_lock lock(mutex_);
  // Covers a player that was never started and a repeated Stop, such as the destructor's after an
  // explicit call.
  if (!thread_.joinable()) return true;
  stop_ = true;
  wake_.notify_all();
  const bool ended =
      wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return *thread_done_; });
  lock.unlock();
  if (ended) {
    thread_.join();
  } else {
    LogTo(log_, "播放线程未能按时结束", 1);
    thread_.detach();
  }
  lock.lock();
  running_ = false;
  queue_.clear();
  return ended;
}

// Enqueue notifies the same condition, but the predicate looks at stop_ alone, so a new content
// does not shorten a wait.
bool CVoicePlayer::WaitStop(int64_t ms) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_; });
}

bool CVoicePlayer::WaitSoundEnd() {
  if (!sink_) return false;
  // The sink offers no signal for its end, so it is polled every 5 ms.
  while (!sink_->Idle()) {
    if (WaitStop(5)) return true;
  }
  return false;
}

void CVoicePlayer::Run() {
  // Above the host's other threads where the system allows it (like a "highest" thread priority
  // within a normal process); an ordinary priority otherwise.
  const pid_t tid = pid_t(syscall(SYS_gettid));
  // getpriority can return -1 as a valid priority, so only errno, cleared beforehand, tells a
  // failure.
  errno = 0;
  const int nice_now = getpriority(PRIO_PROCESS, id_t(tid));
  if (errno != 0 || setpriority(PRIO_PROCESS, id_t(tid), nice_now - 2) != 0) {
    LogTo(log_, "播放线程以普通优先级运行", 4);
  }
  for (;;) {
    std::optional<CMediaContent> content;
    std::shared_ptr<CWaveLibrary> library;
    std::shared_ptr<CSpeech> speech;
    bool pause = false;
    {
      std::unique_lock lock(mutex_);
      if (!queue_.empty()) {
        content = std::move(queue_.front());
        queue_.pop_front();
        playing_ = true;
        // Taken under the same lock as the content, so a content is spoken with one library and
        // one engine from start to end.
        library = library_;
        speech = speech_;
      } else if (playing_) {
        pause = true;
      } else {
        // Nothing to do: look again in 50 ms, or as soon as a content arrives.
        wake_.wait_for(lock, std::chrono::milliseconds(kIdlePollMs),
                       [this] { return stop_ || !queue_.empty(); });
      }
      // Tested after a content may have been taken, so a stop drops that content before it makes a
      // sound.
      if (stop_) break;
    }
    if (pause) {
      // The queue ran empty: a short rest before the player counts as idle.
      if (WaitStop(kAfterQueueEmptyMs)) break;
      std::lock_guard lock(mutex_);
      // A content that arrived during the rest keeps playing_ set, and the next pass takes it.
      if (queue_.empty()) playing_ = false;
      continue;
    }
    if (!content) continue;
    Speak(*content, *library, speech.get());
    LogTo(log_, "播放器正在运行...", 5);
  }
  std::lock_guard lock(mutex_);
  *thread_done_ = true;
  wake_.notify_all();
}

void CVoicePlayer::Speak(const CMediaContent& content, CWaveLibrary& library, CSpeech* speech) {
  for (const CSoundContent& slice : content.sounds) {
    for (const CSpeechFragment& fragment : ComposeSlice(slice, library, log_)) {
      if (!PlayFragment(fragment, library, speech)) return;
    }
    if (WaitStop(kAfterSliceMs)) return;
  }
}

bool CVoicePlayer::PlayFragment(const CSpeechFragment& fragment, CWaveLibrary& library,
                                CSpeech* speech) {
  CWaveFragment* wave = fragment.wave;
  if (wave == nullptr) return SpeakText(fragment.text, speech);
  // Sound data is loaded on first use; if that fails, the recording's own text is synthesised
  // instead.
  if (!wave->loaded() && !library.LoadSound(*wave)) return SpeakText(wave->text, speech);
  if (sink_) sink_->Play(wave->pcm);
  // 0 and -1 mean no set time, so the sound is played to its end. Otherwise the wait ignores the
  // sound's length; when it is shorter, the sink still plays the next sound after this one.
  if (wave->time != 0 && wave->time != -1) return !WaitStop(FragmentWaitMs(wave->time));
  return !WaitSoundEnd();
}

bool CVoicePlayer::SpeakText(const std::string& text, CSpeech* speech) {
  LogTo(log_, "播放电子语音:" + text, 4);
  // True here means carry on with the next fragment; false is kept for a stop.
  if (speech == nullptr || text.empty()) return true;
  speech->Synthesize(text, [this](const CPcm& piece) {
    if (sink_) sink_->Play(piece);
  });
  // The wait starts once Synthesize has returned. Two Chinese characters are 4 GBK bytes, so 1200
  // ms.
  return !WaitStop(SpeechWaitMs(qms::voice::GbkLength(text)));
}
