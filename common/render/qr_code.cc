/*
 * Encodes a text once, in the constructor, into one flag per module, which Draw then paints as
 * squares. An empty text or a failed encoding leaves the width at 0, and Draw then does nothing.
 */
#include "common/render/qr_code.h"

#include <qrencode.h>

#include <algorithm>
#include <string>

namespace qms::render {
namespace {
constexpr int kQuietZone = 4;
}

QrCode::QrCode(std::string_view text) {
  if (text.empty()) return;
  const std::string data(text);  // libqrencode reads a zero-terminated text
  QRcode* code = QRcode_encodeString8bit(data.c_str(), 0, QR_ECLEVEL_M);
  if (code == nullptr) return;
  width_ = code->width;
  modules_.resize(static_cast<std::size_t>(width_) * width_);
  // libqrencode keeps the colour of a module in the lowest bit of its byte; the other bits
  // describe its role.
  for (std::size_t i = 0; i < modules_.size(); ++i) modules_[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
}

void QrCode::Draw(cairo_t* cr, double x, double y, int side) const {
  if (empty()) return;
  const int total = width_ + 2 * kQuietZone;
  // For 33 modules and a side of 240: 240 / 41 = 5 units per module, 205 in all, centred with 17.5
  // on each side.
  const int module = std::max(1, side / total);
  const double left = x + (side - module * total) / 2.0;
  const double top = y + (side - module * total) / 2.0;
  cairo_save(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_rectangle(cr, left, top, module * total, module * total);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (int row = 0; row < width_; ++row) {
    for (int col = 0; col < width_; ++col) {
      if (dark(col, row)) {
        cairo_rectangle(cr, left + (kQuietZone + col) * module, top + (kQuietZone + row) * module,
                        module, module);
      }
    }
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

}  // namespace qms::render
