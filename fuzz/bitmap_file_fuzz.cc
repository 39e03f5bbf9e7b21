// Bitmap files of any bytes: read, measured and drawn.
#include <cairo.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/render/print_renderer.h"

// fontconfig keeps some of its start-up state without a pointer to it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The file lives in memory: /proc/self/fd/N of a memory file opens like any path.
  static const int fd = memfd_create("fuzz.bmp", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0) return 0;
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  auto bitmap = LoadBitmapFile(path);
  if (!bitmap) return 0;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 32, 32);
  cairo_t* cr = cairo_create(surface);
  CPrintRenderer renderer;
  CPrintItem item;
  item.text = path;
  item.flag = 1;
  item.pos_x = -3;
  renderer.Draw(cr, item, CPrintRenderer::Mode::kPaper);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return 0;
}
