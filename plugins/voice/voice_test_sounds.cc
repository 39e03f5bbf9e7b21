/*
 * Generates sine-tone WAV files and measures sound files through libsndfile. The reading functions
 * open and close the file within one call and keep no handle or cached size, which is what lets
 * WaitForFrames poll a file that is still being written. Failures come back as -1 in place of a
 * count, rate or level.
 */
#include "plugins/voice/voice_test_sounds.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace qms::voice::testing {

int64_t WriteTone(const std::string& path, int ms, int rate, int channels, double hz) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (sf == nullptr) return -1;
  // The product is taken in 64 bits before the division, which drops a partial frame: 100 ms at
  // 22050 Hz gives 2205 frames.
  const int64_t frames = int64_t(rate) * ms / 1000;
  std::vector<short> samples(size_t(frames * channels));
  for (int64_t i = 0; i < frames; ++i) {
    const short v = short(8000 * std::sin(2 * M_PI * hz * double(i) / rate));
    for (int c = 0; c < channels; ++c) samples[size_t(i * channels + c)] = v;
  }
  sf_writef_short(sf, samples.data(), frames);
  sf_close(sf);
  return frames;
}

namespace {

bool Info(const std::string& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (sf == nullptr) return false;
  sf_close(sf);
  return true;
}

}  // namespace

int64_t SoundFrames(const std::string& path) {
  SF_INFO info;
  return Info(path, info) ? int64_t(info.frames) : -1;
}

int SoundRate(const std::string& path) {
  SF_INFO info;
  return Info(path, info) ? info.samplerate : -1;
}

double SoundRms(const std::string& path, int64_t first, int64_t frames) {
  SF_INFO info{};
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  if (sf == nullptr) return -1;
  std::vector<short> samples;
  // A start at or past the end leaves samples empty, which becomes -1 below.
  if (first < info.frames && sf_seek(sf, first, SEEK_SET) == first) {
    samples.resize(size_t(std::min(frames, int64_t(info.frames) - first) * info.channels));
    // Shrinks the buffer to what was really read; leftover zeros would pull the level down.
    samples.resize(
        size_t(sf_readf_short(sf, samples.data(), sf_count_t(samples.size()) / info.channels) *
               info.channels));
  }
  sf_close(sf);
  if (samples.empty()) return -1;
  double sum = 0;
  int64_t n = 0;
  // Steps over whole frames, so n counts frames and the other channels are ignored. A WriteTone
  // file, peak 8000, gives about 5657 over whole periods.
  for (size_t i = 0; i < samples.size(); i += size_t(info.channels), ++n) {
    sum += double(samples[i]) * double(samples[i]);
  }
  return std::sqrt(sum / double(n));
}

int64_t WaitForFrames(const std::string& path, int64_t frames, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds settle) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  int64_t last = -1;
  auto last_change = Clock::now();
  while (Clock::now() < deadline) {
    const int64_t now = SoundFrames(path);
    if (now != last) {
      last = now;
      last_change = Clock::now();
    }
    // Any change of the count restarts the settle time. On a timeout the loop ends with the last
    // count seen, which may be below frames, so callers must compare the result.
    if (last >= frames && Clock::now() - last_change >= settle) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return last;
}

}  // namespace qms::voice::testing
