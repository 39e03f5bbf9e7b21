/*
 * Draws a ticket's print content on a white image in memory and encodes that as PNG bytes. The
 * renderer is asked for the extent first, because the image size has to be fixed before drawing.
 */
#include "webhall/pages/ticket_preview.h"

#include <algorithm>
#include <memory>

#include "common/render/print_renderer.h"

namespace webhall {

namespace {
// The printable line of the 80 mm receipt printers, in dots.
constexpr int kPaperWidth = 576;
// Bounds the memory: 4000 by 4000 dots at four bytes each are 64 MB.
constexpr int kMostSide = 4000;

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}
}  // namespace

bool TicketPreviewPng(const CPrintContent& content, std::string* png) {
  if (content.items.empty()) return false;
  CPrintRenderer renderer;
  const CPrintRect extent = renderer.PaperExtent(content);
  // A right edge at 600 gives 608 dots, one at 300 the paper's 576.
  const int width = std::clamp(static_cast<int>(extent.right) + 8, kPaperWidth, kMostSide);
  const int height = std::clamp(static_cast<int>(extent.bottom) + 8, 64, kMostSide);
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  // A new image starts out black.
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  renderer.DrawContent(cr.get(), content, CPrintRenderer::Mode::kCanvas);
  cairo_surface_flush(surface.get());
  png->clear();
  // Cairo contexts keep their first error, so one check covers all the drawing.
  return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS &&
         cairo_surface_write_to_png_stream(surface.get(), Append, png) == CAIRO_STATUS_SUCCESS &&
         !png->empty();
}

}  // namespace webhall
