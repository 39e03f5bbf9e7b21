// Test support for the voice plug-in: recordings made on the spot (sine tones written with
// libsndfile) and a look at WAV files written by the sound outputs. One thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qms::voice::testing {

// Writes a tone of `ms` milliseconds (16-bit WAV) and returns its frame count.
int64_t WriteTone(const std::string& path, int ms, int rate = 22050, int channels = 1,
                  double hz = 440.0);

// Frames of a sound file, -1 when it cannot be read.
int64_t SoundFrames(const std::string& path);
// Sample rate of a sound file, -1 when it cannot be read.
int SoundRate(const std::string& path);
// The root mean square of the first channel's 16-bit samples over `frames` frames from `first`
// (fewer where the file ends), -1 when the file cannot be read or holds none of them.
double SoundRms(const std::string& path, int64_t first, int64_t frames);

// Waits until the file holds at least `frames` frames and has stopped growing for `settle`;
// returns the frames it holds then (-1 when it never appeared).
int64_t WaitForFrames(const std::string& path, int64_t frames, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds settle = std::chrono::milliseconds(400));

}  // namespace qms::voice::testing
