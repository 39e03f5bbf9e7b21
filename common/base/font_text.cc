/*
 * Turns a comma-separated font description into a record and back, with parsing and formatting
 * relying on the same field order, so a change to one must be mirrored in the other.
 */
#include "common/base/font_text.h"

#include <vector>

#include "common/base/param_string.h"
#include "common/base/text_codec.h"

bool ParseFontText(std::string_view text, CFontRecord& font) {
  std::vector<std::string> f;
  SplitText(text, ",", false, f);
  // Counted after SplitText has dropped empty pieces, so "1,,3" counts as two fields and a
  // description with an empty field is refused.
  if (f.size() != 14) return false;
  // Keeps the low eight bits of the number: 134 stays 134, 256 becomes 0.
  auto byte = [](const std::string& s) { return static_cast<uint8_t>(qms::AtolLike(s)); };
  font.height = qms::AtolLike(f[0]);
  font.width = qms::AtolLike(f[1]);
  font.escapement = qms::AtolLike(f[2]);
  font.orientation = qms::AtolLike(f[3]);
  font.weight = qms::AtolLike(f[4]);
  font.italic = byte(f[5]);
  font.underline = byte(f[6]);
  font.strike_out = byte(f[7]);
  font.char_set = byte(f[8]);
  font.out_precision = byte(f[9]);
  font.clip_precision = byte(f[10]);
  font.quality = byte(f[11]);
  font.pitch_and_family = byte(f[12]);
  font.face_name = qms::TruncateToGbkBytes(f[13], CFontRecord::kMaxFaceBytes);
  return true;
}

std::string FormatFontText(const CFontRecord& font) {
  std::string out;
  // The byte fields are widened so that the list has one element type.
  for (int32_t v :
       {font.height, font.width, font.escapement, font.orientation, font.weight,
        int32_t{font.italic}, int32_t{font.underline}, int32_t{font.strike_out},
        int32_t{font.char_set}, int32_t{font.out_precision}, int32_t{font.clip_precision},
        int32_t{font.quality}, int32_t{font.pitch_and_family}}) {
    out += std::to_string(v);
    out.push_back(',');
  }
  out += font.face_name;
  return out;
}
