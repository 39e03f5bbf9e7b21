// Conversion between the font records of layouts (CFontRecord) and Qt fonts, for the font chooser
// of the text-options dialog. Heights are pixels: a negative height is the em size, a positive
// one is taken as the same size; weights share the 100..900 scale. Pure functions.
#pragma once

#include <QFont>

#include "common/base/font_text.h"

QFont FontFromRecord(const CFontRecord& record);
// Keeps the fields Qt does not carry (character set, precision, quality, pitch) from `base`.
CFontRecord RecordFromFont(const QFont& font, const CFontRecord& base);
