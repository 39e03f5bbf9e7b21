#include <alsa/asoundlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/base/wl_log.h"
#include "plugins/voice/sound_sink.h"

namespace {

class CAlsaSink : public CSoundSink {
 public:
  CAlsaSink(std::string device, int rate, CWlLog* log)
      : device_(std::move(device)), rate_(rate), log_(log) {}

  ~CAlsaSink() override {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
  }

  void Play(const CPcm& pcm) override {
    CPcm mono = ToMono(pcm, rate_);
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(mono));
      // The thread starts with the first sound.
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    cv_.notify_all();
  }

  bool Idle() override {
    std::lock_guard lock(mutex_);
    return queue_.empty() && !playing_;
  }

  std::string Describe() const override { return "ALSA 设备 " + device_; }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      CPcm sound = std::move(queue_.front());
      queue_.pop_front();
      playing_ = true;
      lock.unlock();
      if (pcm_ != nullptr || Open()) Write(sound);
      lock.lock();
      if (pcm_ != nullptr && queue_.empty() && !stop_) {
        // Let the device play out what it holds before reporting the end.
        lock.unlock();
        snd_pcm_drain(pcm_);
        snd_pcm_prepare(pcm_);
        lock.lock();
      }
      playing_ = !queue_.empty();
    }
    if (pcm_ != nullptr) snd_pcm_drop(pcm_);
  }

  // Opens the device when a sound is to be played, so a device that comes later is used; a failure
  // is logged once until the device opens again.
  bool Open() {
    int err = snd_pcm_open(&pcm_, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (err >= 0) {
      err = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                               unsigned(rate_), 1, 100000);
      if (err < 0) snd_pcm_close(pcm_);
    }
    if (err < 0) {
      pcm_ = nullptr;
      if (!open_failed_) {
        LogTo(log_, "声音设备无法打开: " + device_ + " (" + snd_strerror(err) + ")", 1);
      }
      open_failed_ = true;
      return false;
    }
    if (open_failed_) LogTo(log_, "声音设备已打开: " + device_, 2);
    open_failed_ = false;
    return true;
  }

  // Writes in short pieces so that unloading is never held up for long.
  void Write(const CPcm& sound) {
    constexpr snd_pcm_uframes_t kPiece = 1024;
    size_t done = 0;
    while (done < sound.samples.size()) {
      {
        std::lock_guard lock(mutex_);
        if (stop_) return;
      }
      const snd_pcm_uframes_t n = std::min<snd_pcm_uframes_t>(kPiece, sound.samples.size() - done);
      snd_pcm_sframes_t w = snd_pcm_writei(pcm_, sound.samples.data() + done, n);
      if (w < 0) w = snd_pcm_recover(pcm_, int(w), 1);
      if (w < 0) {
        LogTo(log_, std::string("声音设备写入失败: ") + snd_strerror(int(w)), 1);
        return;
      }
      done += size_t(w);
    }
  }

  const std::string device_;
  const int rate_;
  CWlLog* const log_;
  snd_pcm_t* pcm_ = nullptr;  // used by the thread alone
  bool open_failed_ = false;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<CPcm> queue_;
  bool playing_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<CSoundSink> MakeAlsaSink(const std::string& device, int rate, CWlLog* log) {
  return std::make_unique<CAlsaSink>(device, rate, log);
}
