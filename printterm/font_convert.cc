/*
 * Translates layout font records to Qt fonts and back, taking what Qt cannot hold from a base
 * record.
 */
#include "printterm/font_convert.h"

#include <cstdlib>

QFont FontFromRecord(const CFontRecord& record) {
  QFont font(QString::fromStdString(record.face_name));
  const int height = std::abs(record.height);
  // Qt needs a positive pixel size, so -16 and 16 both give 16, and 0 falls back to 16.
  font.setPixelSize(height > 0 ? height : 16);
  font.setWeight(record.weight > 0 ? static_cast<QFont::Weight>(std::clamp(record.weight, 100, 900))
                                   : QFont::Normal);
  font.setItalic(record.italic != 0);
  font.setUnderline(record.underline != 0);
  font.setStrikeOut(record.strike_out != 0);
  return font;
}

CFontRecord RecordFromFont(const QFont& font, const CFontRecord& base) {
  CFontRecord record = base;
  int pixels = font.pixelSize();
  // A font sized in points reports -1 pixels; at 96 dpi, 10.5 points become 14 pixels.
  if (pixels <= 0) pixels = static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
  record.height = -pixels;
  record.width = 0;
  record.weight = font.weight();
  record.italic = font.italic() ? 1 : 0;
  record.underline = font.underline() ? 1 : 0;
  record.strike_out = font.strikeOut() ? 1 : 0;
  record.face_name = font.family().toStdString();
  return record;
}
