// Ticket layouts of any text measured and drawn on the canvas and on paper.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/render/print_renderer.h"

// Pango keeps fontconfig patterns for every face it was asked for, beyond the font map's life;
// the fuzzer asks for thousands of faces.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CPrintContent layout;
  if (!layout.FromXml(std::string_view(reinterpret_cast<const char*>(data), size), nullptr)) {
    return 0;
  }
  static CPrintRenderer renderer;  // fonts are found once
  renderer.ForgetBitmaps();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 64, 48);
  cairo_t* cr = cairo_create(surface);
  renderer.DrawContent(cr, layout, CPrintRenderer::Mode::kCanvas);
  renderer.DrawContent(cr, layout, CPrintRenderer::Mode::kPaper);
  for (const CPrintItem& item : layout.items) renderer.HitTest(item, 5, 5);
  renderer.PaperExtent(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return 0;
}
