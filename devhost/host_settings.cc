#include "devhost/host_settings.h"

#include "common/base/param_string.h"
#include "common/base/settings_file.h"

namespace {

// The key must be followed by a space, so "/Port" is not taken for found in "/PortHard 12777". The
// default stands for an absent key; a key that is there gives what GetParamText returns.
std::string Text(const std::string& line, std::string_view key, std::string def = {}) {
  if (line.find(std::string(key) + " ") == std::string::npos) return def;
  return GetParamText(line, key);
}

int Number(const std::string& line, std::string_view key, int def) {
  const std::string t = Text(line, key);
  return t.empty() ? def : qms::AtolLike(t);
}

}  // namespace

qms::Result<CHostSettings> CHostSettings::Read(std::string_view file) {
  CHostSettings s;
  const bool read = ReadParamFile(file, [&](const std::string& type, const std::string& line) {
    if (type == "Log") {
      const int grade = Number(line, "/Grade", 3);
      s.log_grade = grade >= 0 && grade <= 5 ? grade : 2;
    } else if (type == "Server") {
      s.host = Text(line, "/Host", s.host);
      s.port_hard = Number(line, "/PortHard", s.port_hard);
      s.port_play = Number(line, "/PortPlay", s.port_play);
      s.port_outside = Number(line, "/PortOutside", s.port_outside);
      s.retry_ms = std::max(50, Number(line, "/Retry", s.retry_ms));
      s.poll_ms = std::max(1, Number(line, "/Poll", s.poll_ms));
    } else if (type == "Keypad") {
      CKeypadSetting k;
      k.plugin = Text(line, "/Plugin", k.plugin);
      k.id = Text(line, "/Id");
      k.addr = Text(line, "/Addr");
      k.counter = Text(line, "/Counter");
      s.keypads.push_back(std::move(k));
    } else if (type == "Led") {
      CLedSetting l;
      l.plugin = Text(line, "/Plugin", l.plugin);
      l.id = Text(line, "/Id");
      l.addr = Text(line, "/Addr");
      l.show = Text(line, "/Show");
      l.row = Text(line, "/Row");
      l.speed = Text(line, "/Speed");
      l.stay = Text(line, "/Stay");
      l.attr = Text(line, "/Attr");
      s.leds.push_back(std::move(l));
    } else if (type == "Voice") {
      CVoiceSetting v;
      v.plugin = Text(line, "/Plugin", v.plugin);
      v.speech = Text(line, "/Speech");
      v.mode = Text(line, "/Mode", v.mode);
      s.voices.push_back(std::move(v));
    }
  });
  if (!read) return qms::Outcome::Fail("cannot read " + std::string(file));
  return s;
}
