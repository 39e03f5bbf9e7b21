// devprint_bench: the time to render and print one ticket through the printing entry
// "t_print_it" of libdevprint.so (loaded as the print terminal loads it) to a PDF file, and the
// time to draw the same ticket on an image surface alone. Prints the figures and, last, one line
// of key=value pairs.
//   devprint_bench [--count N] [--printer NAME]   (default: file:<temporary folder>/ticket.pdf)
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/msg/print_content.h"
#include "common/render/print_renderer.h"
#include "plugins/dev_plugin.h"
#include "plugins/plugin_library.h"
#include "plugins/printer/sample_ticket.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

struct Stats {
  double min, p50, p95, max, mean;
};

// Takes its own copy to sort, so the caller's samples keep their order. The list must not be
// empty; main ensures that by running at least once.
Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  // Picks the sample at index q * n without interpolating: for 200 runs p50 is index 100 and p95
  // index 190 of the sorted list. The min() keeps the index inside the list.
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))]; };
  return {v.front(), at(0.5), at(0.95), v.back(), sum / v.size()};
}

void Print(const char* what, const Stats& s) {
  std::printf("%-34s min %7.2f  p50 %7.2f  p95 %7.2f  max %7.2f  mean %7.2f ms\n", what, s.min,
              s.p50, s.p95, s.max, s.mean);
}

}  // namespace

int main(int argc, char** argv) {
  int count = 200;
  std::string printer;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--count" && i + 1 < argc) {
      count = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--printer" && i + 1 < argc) {
      printer = argv[++i];
    } else {
      std::cerr << "usage: devprint_bench [--count N] [--printer NAME]\n";
      return a == "--help" ? 0 : 2;
    }
  }
  char dir_template[] = "/tmp/devprint-bench-XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (dir == nullptr) {
    std::perror("devprint_bench: mkdtemp");
    return 1;
  }
  const std::string folder = dir;
  if (printer.empty()) printer = "file:" + folder + "/ticket.pdf";
  // The plug-in's logs go below the temporary folder too.
  setenv("NIMBUS_DRIVE_ROOT", (folder + "/drives/").c_str(), 1);

  PluginLibrary lib;
  if (qms::Outcome loaded = lib.Load(DEVPRINT_SO); !loaded) {
    std::cerr << "devprint_bench: " << loaded.reason() << "\n";
    return 1;
  }
  auto print_it = lib.Entry<PrintItFn>("t_print_it");
  if (print_it == nullptr) {
    std::cerr << "devprint_bench: " << lib.NoEntryText("t_print_it") << "\n";
    return 1;
  }
  const std::string xml = MakeSampleTicket(folder + "/logo.bmp");

  const auto cold_start = Clock::now();
  if (print_it(printer.c_str(), xml.c_str(), "") != 0) {
    std::cerr << "devprint_bench: printing to " << printer << " failed (see the Error log)\n";
    return 1;
  }
  const double cold = Ms(Clock::now() - cold_start);

  std::vector<double> printed;
  const auto all_start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    print_it(printer.c_str(), xml.c_str(), "");
    printed.push_back(Ms(Clock::now() - start));
  }
  const double all = Ms(Clock::now() - all_start);

  CPrintContent content;
  content.FromXml(xml, nullptr);
  CPrintRenderer renderer;
  std::vector<double> drawn;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 640, 560);
  for (int i = 0; i < count; ++i) {
    const auto start = Clock::now();
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    renderer.DrawContent(cr, content, CPrintRenderer::Mode::kPaper);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    drawn.push_back(Ms(Clock::now() - start));
  }
  cairo_surface_destroy(surface);

  std::printf("ticket: 9 items (a 96 x 96 logo and 8 lines of Chinese and Latin text), %d runs\n",
              count);
  std::printf("printer: %s\n", printer.c_str());
  std::printf("%-34s %7.2f ms\n", "first t_print_it (fonts loaded)", cold);
  const Stats p = Summarise(printed);
  const Stats d = Summarise(drawn);
  Print("t_print_it (render + PDF + send)", p);
  Print("draw on an image surface alone", d);
  std::printf("%-34s %7.1f\n", "tickets per second", count * 1000.0 / all);
  std::printf(
      "cold_ms=%.2f print_p50_ms=%.2f print_p95_ms=%.2f print_max_ms=%.2f "
      "draw_p50_ms=%.2f tickets_per_s=%.1f\n",
      cold, p.p50, p.p95, p.max, d.p50, count * 1000.0 / all);
  std::filesystem::remove_all(folder);
  return 0;
}
