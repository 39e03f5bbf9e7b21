// The settings of the voice plug-in, "lib\sound.ini" below the host program's directory:
//   /Data Log/Grade 3                        log grade (default 3; outside 0..5 gives 2)
//   /Data Output/Device default              ALSA playback device (default "default")
//   /Data Output/WaveFile c:\sound\play.wav  write sounds into this WAV file instead of a device
//   /Data Output/Rate 22050                  sample rate of the output (default 22050)
//   /Data Speech/Voice cmn                   espeak-ng voice for speech synthesis (default "cmn")
// A value type; reading is thread-safe.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class CSoundSink;
class CWlLog;

struct CVoiceSettings {
  static constexpr std::string_view kFile = "lib\\sound.ini";
  // The wave library, a fixed path.
  static constexpr std::string_view kLibraryFile = "c:\\sound\\sound.ini";

  int log_grade = 3;
  std::string device = "default";
  std::string wave_file;
  int rate = 22050;
  std::string voice = "cmn";

  static CVoiceSettings Read(std::string_view file = kFile);
  // The sound output these settings choose.
  std::unique_ptr<CSoundSink> MakeSink(CWlLog* log) const;
};
