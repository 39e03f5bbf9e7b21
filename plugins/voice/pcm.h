// CPcm: decoded sound samples (signed 16-bit, interleaved) with their rate, and the conversions
// the sound outputs need: decoding a whole sound file held in memory (any format libsndfile
// reads: WAV, FLAC, OGG, ...) and bringing samples to mono at a given rate. Plain values; the
// functions are safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/outcome.h"

struct CPcm {
  int rate = 0;
  int channels = 1;
  std::vector<int16_t> samples;  // frames * channels values

  int64_t frames() const { return channels > 0 ? int64_t(samples.size()) / channels : 0; }
  // Length in milliseconds (0 for an empty or rate-less sound).
  int64_t DurationMs() const { return rate > 0 ? frames() * 1000 / rate : 0; }
};

// Decodes a sound file's bytes; fails when libsndfile cannot read them or they hold no frames.
qms::Result<CPcm> DecodeSound(std::string_view bytes);

// The sound as one channel (channels averaged) at `rate`, resampled linearly.
CPcm ToMono(const CPcm& in, int rate);
