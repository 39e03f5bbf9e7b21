#include "printterm/font_convert.h"

#include <cstdlib>

QFont FontFromSpec(const CFontSpec& spec) {
  QFont font(QString::fromStdString(spec.face_name));
  const int height = std::abs(spec.height);
  font.setPixelSize(height > 0 ? height : 16);
  font.setWeight(spec.weight > 0 ? static_cast<QFont::Weight>(std::clamp(spec.weight, 100, 900))
                                 : QFont::Normal);
  font.setItalic(spec.italic != 0);
  font.setUnderline(spec.underline != 0);
  font.setStrikeOut(spec.strike_out != 0);
  return font;
}

CFontSpec SpecFromFont(const QFont& font, const CFontSpec& base) {
  CFontSpec spec = base;
  int pixels = font.pixelSize();
  if (pixels <= 0) pixels = static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
  spec.height = -pixels;
  spec.width = 0;
  spec.weight = font.weight();
  spec.italic = font.italic() ? 1 : 0;
  spec.underline = font.underline() ? 1 : 0;
  spec.strike_out = font.strikeOut() ? 1 : 0;
  spec.face_name = font.family().toStdString();
  return spec;
}
