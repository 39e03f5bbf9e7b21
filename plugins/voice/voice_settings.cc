/*
 * Reads the settings file line by line into a value that starts out with the defaults, and creates
 * the sink those values call for.
 */
#include "plugins/voice/voice_settings.h"

#include <fstream>
#include <iterator>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "plugins/voice/sound_sink.h"
#include "plugins/voice/wave_library.h"

CVoiceSettings CVoiceSettings::Read(std::string_view file) {
  CVoiceSettings s;
  std::ifstream in(qms::MapPath(file), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::string& line : ReadLibraryLines(bytes)) {
    const std::string type = GetParamText(line, "/Data");
    if (type == "Log") {
      const int32_t grade = GetParamNumber(line, "/Grade");
      s.log_grade = grade < 0 || grade > 5 ? 2 : grade;
    } else if (type == "Output") {
      const std::string device = GetParamText(line, "/Device");
      // An empty value keeps what is already set; otherwise a later line wins over an earlier one.
      if (!device.empty()) s.device = device;
      const std::string wave = GetParamText(line, "/WaveFile");
      if (!wave.empty()) s.wave_file = wave;
      const int32_t rate = GetParamNumber(line, "/Rate ");
      // A rate outside the range is ignored, so 4000 leaves the default 22050 in place, whereas a
      // bad grade is replaced by 2.
      if (rate >= 8000 && rate <= 192000) s.rate = rate;
    } else if (type == "Speech") {
      const std::string voice = GetParamText(line, "/Voice");
      if (!voice.empty()) s.voice = voice;
    }
  }
  return s;
}

std::unique_ptr<CSoundSink> CVoiceSettings::MakeSink(CWlLog* log) const {
  // A WAV file takes precedence, even when a device is set as well.
  if (!wave_file.empty()) return MakeWavFileSink(wave_file, rate, log);
  return MakeAlsaSink(device, rate, log);
}
