// ticket_png: draws a ticket layout (a design file: the print content XML on its first line, GBK
// or UTF-8) into a PNG picture, as printed (80 mm roll at 8 dots per millimetre, one pixel per
// dot) or as the designer's canvas shows it (--canvas: sample values, colours).
//   ticket_png [--canvas] LAYOUT_FILE OUT.png
//   ticket_png [--canvas] --sample OUT.png      (the built-in sample ticket; with --canvas, its
//                                                layout with placeholders)
#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/base/text_codec.h"
#include "common/msg/print_content.h"
#include "common/render/print_renderer.h"
#include "plugins/printer/paper_printer.h"
#include "plugins/printer/sample_ticket.h"

namespace {

int Usage() {
  std::cerr << "usage: ticket_png [--canvas] (LAYOUT_FILE | --sample) OUT.png\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool canvas = false;
  bool sample = false;
  std::string input;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help") return Usage(), 0;
    if (a == "--version") {
      std::cout << "ticket_png " << QMS_VERSION << "\n";
      return 0;
    }
    if (a == "--canvas") {
      canvas = true;
    } else if (a == "--sample") {
      sample = true;
    } else if (input.empty() && !sample) {
      input = a;
    } else if (output.empty()) {
      output = a;
    } else {
      return Usage();
    }
  }
  if (output.empty() || (input.empty() && !sample)) return Usage();

  std::string xml;
  if (sample) {
    const std::string logo = (std::filesystem::temp_directory_path() / "ticket_png_logo.bmp");
    xml = MakeSampleTicket(logo, canvas);
  } else {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::cerr << "ticket_png: cannot read " << input << "\n";
      return 1;
    }
    std::getline(in, xml);
    xml = qms::DecodeFileText(xml);
  }
  CPrintContent content;
  if (!content.FromXml(xml, nullptr)) {
    std::cerr << "ticket_png: " << (sample ? "the sample" : input)
              << " does not hold a print content\n";
    return 1;
  }
  CPrintRenderer renderer;
  const CPrintRect extent = renderer.PaperExtent(content);
  const int roll = CPrintRenderer::MmToDots(CPaperPrinter::kRollWidthMm);
  const int w = roll;  // the 80 mm roll; the canvas shows the same area
  const int h = static_cast<int>(std::clamp<int64_t>(extent.bottom + 16, 16, 8000));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  renderer.DrawContent(cr, content,
                       canvas ? CPrintRenderer::Mode::kCanvas : CPrintRenderer::Mode::kPaper);
  cairo_destroy(cr);
  const cairo_status_t status = cairo_surface_write_to_png(surface, output.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::cerr << "ticket_png: cannot write " << output << ": " << cairo_status_to_string(status)
              << "\n";
    return 1;
  }
  std::cout << output << ": " << w << " x " << h << "\n";
  return 0;
}
