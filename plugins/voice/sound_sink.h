// Sound outputs of the voice player. A sink plays the sounds handed to it one after the other, in
// the order received, each after the previous one has ended (a sound never cuts another off);
// Play returns at once. Two kinds, chosen by "lib\sound.ini":
// - CAlsaSink: an ALSA playback device ("default", "hw:0,0", ...), fed by its own thread (started
// with the first sound);
// - CWavFileSink: a WAV file (mono, 16-bit) that receives every sound as it is played, for tests
//   and machines without a sound card. It keeps the timing of a real device: it reports itself
//   busy for as long as the written sounds would take to hear.
// Both take sounds of any rate and channel count and bring them to their own (mono, `rate`).
// Thread-safe: Play and Idle may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "plugins/voice/pcm.h"

class CWlLog;

class CSoundSink {
 public:
  virtual ~CSoundSink() = default;
  // Starts the sound after those still playing; returns at once.
  virtual void Play(const CPcm& pcm) = 0;
  // True once every sound handed to Play has been heard.
  virtual bool Idle() = 0;
  // What the sink plays into, for the log.
  virtual std::string Describe() const = 0;
};

// The WAV file sink; the file (a path mapped like every Windows path) is created, replacing an
// older one, with the first sound. A file that cannot be written is logged and sounds are lost.
std::unique_ptr<CSoundSink> MakeWavFileSink(const std::string& file, int rate, CWlLog* log);
// The ALSA sink; the device is opened for the first sound. A device that cannot be opened is
// logged, the sound is lost, and the next sound tries again.
std::unique_ptr<CSoundSink> MakeAlsaSink(const std::string& device, int rate, CWlLog* log);
