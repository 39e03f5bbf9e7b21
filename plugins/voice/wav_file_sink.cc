/*
 * Writes played sounds one after another into a mono 16-bit WAV file and behaves in time like a
 * real output. Play brings the sound to the file's rate, opens the file on first use, appends the
 * samples and moves the end of playing forward. Idle compares that moment with the clock, and both
 * take the mutex because they share it.
 */
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <mutex>

#include "common/base/program_paths.h"
#include "common/base/wl_log.h"
#include "plugins/voice/sound_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

class CWavFileSink : public CSoundSink {
 public:
  CWavFileSink(std::string file, int rate, CWlLog* log)
      : file_(qms::MapPath(file)), rate_(rate), log_(log) {}
  ~CWavFileSink() override {
    if (sf_ != nullptr) sf_close(sf_);
  }

  void Play(const CPcm& pcm) override {
    // The conversion uses only the argument and the constant rate, so it runs before the lock is
    // taken.
    const CPcm mono = ToMono(pcm, rate_);
    std::lock_guard lock(mutex_);
    // A failed open is remembered, so it is tried and logged once and not at every sound.
    if (sf_ == nullptr && !failed_) Open();
    if (sf_ != nullptr && !mono.samples.empty()) {
      const sf_count_t n = sf_count_t(mono.samples.size());
      if (sf_write_short(sf_, mono.samples.data(), n) != n) {
        LogTo(log_, "写入声音文件失败: " + file_ + " (" + sf_strerror(sf_) + ")", 1);
      }
    }
    const Clock::time_point now = Clock::now();
    // Sounds queue up: two of 1000 ms played together keep the sink busy for 2000 ms. The time is
    // counted even when nothing could be written, so callers waiting for Idle see the same pace.
    busy_until_ = std::max(busy_until_, now) + std::chrono::milliseconds(mono.DurationMs());
  }

  bool Idle() override {
    std::lock_guard lock(mutex_);
    return Clock::now() >= busy_until_;
  }

  std::string Describe() const override { return "WAV 文件 " + file_; }

 private:
  void Open() {
    SF_INFO info{};
    info.samplerate = rate_;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    sf_ = sf_open(file_.c_str(), SFM_WRITE, &info);
    if (sf_ == nullptr) {
      failed_ = true;
      // With no handle to ask, sf_strerror(nullptr) gives the reason of the failed open.
      LogTo(log_, "声音文件无法创建: " + file_ + " (" + sf_strerror(nullptr) + ")", 1);
      return;
    }
    // Keep the header right after every write, so the file is complete at any moment.
    sf_command(sf_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  }

  const std::string file_;
  const int rate_;
  CWlLog* const log_;
  std::mutex mutex_;
  SNDFILE* sf_ = nullptr;
  bool failed_ = false;
  Clock::time_point busy_until_{};
};

}  // namespace

std::unique_ptr<CSoundSink> MakeWavFileSink(const std::string& file, int rate, CWlLog* log) {
  return std::make_unique<CWavFileSink>(file, rate, log);
}
