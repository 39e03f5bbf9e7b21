#include "plugins/voice/voice_settings.h"

#include "common/base/param_string.h"
#include "common/base/settings_file.h"
#include "plugins/voice/sound_sink.h"

CVoiceSettings CVoiceSettings::Read(std::string_view file) {
  CVoiceSettings s;
  s.log_grade = ReadLogGrade(file);
  ReadParamFile(file, [&](const std::string& type, const std::string& line) {
    if (type == "Output") {
      const std::string device = GetParamText(line, "/Device");
      if (!device.empty()) s.device = device;
      const std::string wave = GetParamText(line, "/WaveFile");
      if (!wave.empty()) s.wave_file = wave;
      const int32_t rate = GetParamNumber(line, "/Rate ");
      if (rate >= 8000 && rate <= 192000) s.rate = rate;
    } else if (type == "Speech") {
      const std::string voice = GetParamText(line, "/Voice");
      if (!voice.empty()) s.voice = voice;
    }
  });
  return s;
}

std::unique_ptr<CSoundSink> CVoiceSettings::MakeSink(CWlLog* log) const {
  if (!wave_file.empty()) return MakeWavFileSink(wave_file, rate, log);
  return MakeAlsaSink(device, rate, log);
}
