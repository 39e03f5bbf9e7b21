// A QR code of a text (libqrencode, error correction level M, 8-bit data), and its drawing on a
// Cairo surface: black modules on white with the standard quiet zone of four modules around.
#pragma once

#include <cairo.h>

#include <string_view>
#include <vector>

namespace qms::render {

class QrCode {
 public:
  // The code of the text; empty() when the text is empty or too long for any QR code.
  explicit QrCode(std::string_view text);

  bool empty() const { return width_ == 0; }
  int width() const { return width_; }  // modules per side, without the quiet zone
  bool dark(int x, int y) const { return modules_[static_cast<std::size_t>(y * width_ + x)]; }

  // Draws the code with its quiet zone into the square of `side` device units at (x, y), in whole
  // device units per module (at least one), centred; nothing when empty().
  void Draw(cairo_t* cr, double x, double y, int side) const;

 private:
  int width_ = 0;
  std::vector<bool> modules_;
};

}  // namespace qms::render
