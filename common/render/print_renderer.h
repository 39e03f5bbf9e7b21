// CPrintRenderer: measures and draws the items of a print content (a ticket layout) on Cairo
// surfaces, with Pango for the text. One renderer serves the two places a ticket is drawn:
//
// - Mode::kCanvas, the layout designer's canvas: text items show sample values in place of the
//   placeholders, in the item's colours, vertically centred in the item's rectangle (measured
//   from the raw text) and clipped to it; the content is drawn from the last item to the first.
// - Mode::kPaper, a printed ticket: text is written unchanged with its top-left corner at the
//   item's position, black on an opaque white background; the content is drawn in list order.
//
// Units. Positions and font heights are device units of the surface drawn on, without any
// scaling: one unit is one pixel on the canvas and one printer dot on paper. Paper has
// kPaperDotsPerMm (8) dots per millimetre, i.e. 203.2 dots per inch, the resolution of the usual
// 80 mm receipt printers whose printable line is 576 dots (72 mm). Callers hand Draw a cairo_t
// whose user space is in device units (identity matrix on an image surface; scaled by
// PaperPointsPerDot() on a PDF surface, whose unit is the point).
//
// Fonts. A font description text (see common/base/font_text.h) maps onto Pango as: |height| is
// the em size in device units when negative and the cell height (ascent + descent) when positive;
// 0 gives kDefaultFontHeight; sizes are limited to kMaxFontHeight. Weight 0 is normal, other
// weights go to the nearest Pango weight (they share the 100..1000 scale); italic, underline and
// strike-out are kept; a width above 0 is the average character width: the text is scaled
// horizontally from the face's own average width (half the em for the Chinese faces below) to it
// (0 keeps the face's proportions);
// escapement, orientation, character set, precision, quality and pitch are not used (text runs
// left to right). The face is used
// when fontconfig knows it; otherwise the well-known Windows Chinese faces (宋体, 黑体, 楷体, 仿宋,
// 新宋体, 微软雅黑 and their Latin names) and any other face fall back to the installed CJK font
// (WenQuanYi Zen Hei), then to sans-serif. A font text that does not have its 14 fields (for
// instance the empty text of a "tag" without "font") is drawn with CPrintItem::kDefaultFont.
//
// QR codes. A text item with CPrintItem::kQrCodeFlag is drawn as the QR code of its text (on the
// canvas, of its sample text) in the square of CPrintItem::QrSide() at its position, which is also
// its rectangle; an empty text measures 0 x 0 and draws nothing, as does a text too long for a
// code.
//
// Bitmaps. Image items name a Windows .bmp file; LoadBitmapFile reads it (Windows 3 header only,
// see below) and the renderer keeps each loaded bitmap by path for its own lifetime, so a bitmap
// is read once. An image that cannot be loaded measures 0 x 0 and draws nothing.
//
// Use from Qt. Render into an image surface and wrap its pixels:
//   cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
//   cairo_t* cr = cairo_create(s);  /* fill the background, then */ renderer.DrawContent(cr, c,
//   CPrintRenderer::Mode::kCanvas);  cairo_surface_flush(s);
//   QImage img(cairo_image_surface_get_data(s), w, h, cairo_image_surface_get_stride(s),
//              QImage::Format_ARGB32_Premultiplied);  // valid while s lives; copy() to keep it
// Or render straight into a QImage's bits with cairo_image_surface_create_for_data (the formats
// match on little-endian machines).
//
// Threads: a renderer is used by one thread at a time; separate renderers may run in parallel.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "common/msg/print_content.h"

// A bitmap read from a .bmp file, held as a Cairo RGB24 image surface (alpha is not used).
class CDibBitmap {
 public:
  explicit CDibBitmap(cairo_surface_t* surface) : surface_(surface) {}
  ~CDibBitmap();
  CDibBitmap(const CDibBitmap&) = delete;
  CDibBitmap& operator=(const CDibBitmap&) = delete;

  int width() const;
  int height() const;
  cairo_surface_t* surface() const { return surface_; }

 private:
  cairo_surface_t* surface_;
};

// Reads a Windows .bmp file: a 14-byte file header of type "BM", a 40-byte information header
// (other header sizes are refused), 1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed or (16 and
// 32 bits) with bit-field masks; rows bottom-up, or top-down for a negative height. Refused (null,
// no message): a file that cannot be opened, a wrong header, run-length compression, bit fields
// with fewer than three masks, a colour table or pixel data shorter than the headers announce, and
// images wider or taller than kMaxBitmapSide or larger than kMaxBitmapBytes of pixel data.
std::shared_ptr<CDibBitmap> LoadBitmapFile(const std::string& path);

inline constexpr int kMaxBitmapSide = 16384;
inline constexpr int64_t kMaxBitmapBytes = 256LL * 1024 * 1024;

// A rectangle in device units: left and top inside, right and bottom outside.
struct CPrintRect {
  int64_t left = 0;
  int64_t top = 0;
  int64_t right = 0;
  int64_t bottom = 0;
  int64_t width() const { return right - left; }
  int64_t height() const { return bottom - top; }
  bool operator==(const CPrintRect&) const = default;
};

class CPrintRenderer {
 public:
  enum class Mode { kCanvas, kPaper };

  static constexpr int kPaperDotsPerMm = 8;
  static constexpr int kDefaultFontHeight = 16;
  static constexpr int kMaxFontHeight = 2000;

  // Points (PDF units) per printer dot: 72 / 203.2.
  static double PaperPointsPerDot() { return 72.0 / (25.4 * kPaperDotsPerMm); }
  static int MmToDots(double mm) { return static_cast<int>(mm * kPaperDotsPerMm + 0.5); }

  CPrintRenderer();
  ~CPrintRenderer();
  CPrintRenderer(const CPrintRenderer&) = delete;
  CPrintRenderer& operator=(const CPrintRenderer&) = delete;

  // The rectangle the item occupies: at pos_x, pos_y, as large as its bitmap (image items; 0 x 0
  // when it cannot be loaded) or as the extent of its raw text in its font (text items).
  CPrintRect GetRect(const CPrintItem& item);
  // Whether (x, y) lies inside GetRect: left and top edges inside, right and bottom outside.
  bool HitTest(const CPrintItem& item, int64_t x, int64_t y);

  // Draws one item. The clip for image items is the surface of `cr` (its size for image
  // surfaces; surface_width/surface_height when given, e.g. the paper size for PDF surfaces).
  void Draw(cairo_t* cr, const CPrintItem& item, Mode mode, int surface_width = -1,
            int surface_height = -1);
  // Draws every item: list order on paper, last to first on the canvas.
  void DrawContent(cairo_t* cr, const CPrintContent& content, Mode mode, int surface_width = -1,
                   int surface_height = -1);

  enum class Align { kLeft, kCenter, kRight };
  // Writes one line of text in black, without background, from the top of the box, aligned
  // between its left and right edges. Text wider than the box is not cut: it runs over the edge
  // it is not aligned to (both edges evenly when centred).
  void DrawTextBox(cairo_t* cr, const std::string& font_text, std::string_view text,
                   const CPrintRect& box, Align align);

  // The bottom-right corner of all items on paper (device units, never below 0): what a page
  // needs to hold the content.
  CPrintRect PaperExtent(const CPrintContent& content);

  // The canvas text of an item: placeholders replaced by the values of a sample ticket, so that
  // a line reads as it will print ("%ClientNumber%" -> "A018", "%Year%" -> four digits, "%Month%"
  // .. "%Second%" -> two digits of the given local time, "%ClientName%" -> "张三",
  // "%CategoryShowName%" -> "内科门诊", "%WaitCount%" -> "5", "%TicketUrl%" -> a sample page
  // address).
  static std::string SampleText(std::string_view text, const std::tm& local_time);

  // The Pango font description string the item's font maps to (face list and size), and the
  // family of the font that actually draws the first character of `text`; for tests and tools.
  std::string FontDescription(const CPrintItem& item);
  std::string ResolvedFamily(const CPrintItem& item, std::string_view text);
  // Characters of `text` the item's font cannot draw (shown as boxes); 0 when all are covered.
  int MissingGlyphs(const CPrintItem& item, std::string_view text);

  // The bitmap of an image item (loaded once per path and kept), or null.
  std::shared_ptr<CDibBitmap> Bitmap(const std::string& path);
  // Forgets the loaded bitmaps, so that changed files are read again.
  void ForgetBitmaps() { bitmaps_.clear(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::map<std::string, std::shared_ptr<CDibBitmap>> bitmaps_;
};
