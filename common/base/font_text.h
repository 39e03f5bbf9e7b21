// Font descriptions as text: fourteen comma-separated fields
// ("-14,0,0,0,700,0,0,0,134,3,2,1,2,黑体") holding height, width, escapement, orientation, weight,
// italic, underline, strike-out, character set, output precision, clip precision, quality, pitch
// and family, and the face name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct CFontRecord {
  static constexpr std::size_t kMaxFaceBytes = 31;  // GBK bytes of the face name

  int32_t height = 0;
  int32_t width = 0;
  int32_t escapement = 0;
  int32_t orientation = 0;
  int32_t weight = 0;
  uint8_t italic = 0;
  uint8_t underline = 0;
  uint8_t strike_out = 0;
  uint8_t char_set = 0;
  uint8_t out_precision = 0;
  uint8_t clip_precision = 0;
  uint8_t quality = 0;
  uint8_t pitch_and_family = 0;
  std::string face_name;

  bool operator==(const CFontRecord&) const = default;
};

// Fills `font` when the text has exactly 14 fields and returns true; otherwise returns false and
// leaves `font` as it was. A face name longer than 31 GBK bytes is cut at a character boundary.
bool ParseFontText(std::string_view text, CFontRecord& font);

// The inverse of ParseFontText.
std::string FormatFontText(const CFontRecord& font);
