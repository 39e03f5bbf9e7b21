#include "plugins/printer/paper_printer.h"

#include <cairo-pdf.h>
#include <cups/cups.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/base/program_paths.h"
#include "common/render/print_renderer.h"

namespace {

struct PaperSize {
  std::string_view name;
  double width_mm;
  double height_mm;  // 0: a roll
};

constexpr PaperSize kPapers[] = {
    {"A4", 210, 297}, {"A5", 148, 210}, {"Letter", 215.9, 279.4}, {"58mm", 58, 0}, {"80mm", 80, 0},
};

std::string FolderOf(const std::string& path) {
  const std::filesystem::path p(path);
  const auto parent = p.parent_path();
  // A bare file name has an empty parent, which is_directory would reject, so it becomes the
  // current directory.
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

CPaperPrinter::~CPaperPrinter() {
  Drop();
}

std::string CPaperPrinter::FilePath() const {
  // Needs a name that starts with the prefix, since substr throws on a shorter one; Check and
  // EndDoc test IsFile() first.
  const std::string path = name_.substr(kFilePrefix.size());
  return path.empty() ? path : qms::MapPath(path);
}

void CPaperPrinter::Drop() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (recording_ != nullptr) cairo_surface_destroy(recording_);
  cr_ = nullptr;
  recording_ = nullptr;
}

qms::Outcome CPaperPrinter::Check() const {
  using qms::Outcome;
  if (IsFile()) {
    const std::string path = FilePath();
    if (path.empty() || path.back() == '/' || path.back() == '\\') {
      return Outcome::Fail("printer \"" + name_ + "\" names no file");
    }
    const std::string folder = FolderOf(path);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) || ::access(folder.c_str(), W_OK) != 0) {
      return Outcome::Fail("printer \"" + name_ + "\": folder " + folder +
                           " is missing or not writable");
    }
    return Outcome::Ok();
  }
  cups_dest_t* dest =
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, name_.empty() ? nullptr : name_.c_str(), nullptr);
  if (dest == nullptr) {
    const std::string why = cupsLastErrorString() ? cupsLastErrorString() : "";
    std::string missing =
        name_.empty() ? "CUPS has no default printer" : "CUPS has no printer \"" + name_ + "\"";
    if (!why.empty()) missing += " (" + why + ")";
    return Outcome::Fail(std::move(missing));
  }
  cupsFreeDests(1, dest);
  return Outcome::Ok();
}

void CPaperPrinter::StartDoc(std::string title, std::string_view paper) {
  Drop();
  title_ = std::move(title);
  paper_ = std::string(paper);
  double w_mm = kRollWidthMm;
  double h_mm = 0;
  for (const auto& p : kPapers) {
    if (p.name == paper) w_mm = p.width_mm, h_mm = p.height_mm;
  }
  roll_ = h_mm == 0;
  page_w_ = CPrintRenderer::MmToDots(w_mm);
  page_h_ = CPrintRenderer::MmToDots(roll_ ? kMaxRollMm : h_mm);
  bottom_ = 0;
  cairo_rectangle_t extents{0, 0, static_cast<double>(page_w_), static_cast<double>(page_h_)};
  recording_ = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cr_ = cairo_create(recording_);
}

void CPaperPrinter::Extend(long long bottom) {
  // Keeps the deepest bottom, so items may be reported in any order. The wide type holds far-off
  // positions until EndDoc clamps them.
  bottom_ = std::max(bottom_, bottom);
}

bool CPaperPrinter::drawn() const {
  if (recording_ == nullptr) return false;
  double x = 0, y = 0, w = 0, h = 0;
  cairo_recording_surface_ink_extents(recording_, &x, &y, &w, &h);
  return w > 0 && h > 0;
}

qms::Outcome CPaperPrinter::WritePdf(const std::string& path, int height_dots) const {
  const double scale = CPrintRenderer::PaperPointsPerDot();
  cairo_surface_t* pdf =
      cairo_pdf_surface_create(path.c_str(), page_w_ * scale, height_dots * scale);
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, title_.c_str());
  cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_CREATOR, "devprint");
  cairo_t* cr = cairo_create(pdf);
  cairo_scale(cr, scale, scale);
  cairo_rectangle(cr, 0, 0, page_w_, height_dots);
  cairo_clip(cr);
  cairo_set_source_surface(cr, recording_, 0, 0);
  cairo_paint(cr);
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(pdf);
  const cairo_status_t status = cairo_surface_status(pdf);
  cairo_surface_destroy(pdf);
  if (status != CAIRO_STATUS_SUCCESS) {
    return qms::Outcome::Fail("cannot write " + path + ": " + cairo_status_to_string(status));
  }
  return qms::Outcome::Ok();
}

qms::Outcome CPaperPrinter::EndDoc() {
  using qms::Outcome;
  if (recording_ == nullptr) return Outcome::Fail("no document is open");
  cairo_surface_flush(recording_);
  int height = page_h_;
  if (roll_) {
    height = static_cast<int>(std::clamp<long long>(
        bottom_ + CPrintRenderer::MmToDots(kRollMarginMm), CPrintRenderer::MmToDots(kMinRollMm),
        CPrintRenderer::MmToDots(kMaxRollMm)));
  }
  Outcome sent = Outcome::Ok();  // a CUPS document with nothing drawn: nothing to print
  if (IsFile()) {
    const std::string path = FilePath();
    const std::string part = path + ".part";
    sent = WritePdf(part, height);
    if (sent && std::rename(part.c_str(), path.c_str()) != 0) {
      sent = Outcome::Fail("cannot write " + path);
    }
    if (!sent) std::remove(part.c_str());
  } else if (drawn()) {
    sent = SendToCups(height);
  }
  Drop();
  return sent;
}

qms::Outcome CPaperPrinter::SendToCups(int height) {
  using qms::Outcome;
  const char* tmp = std::getenv("TMPDIR");
  std::string file = std::string(tmp && *tmp ? tmp : "/tmp") + "/qms-ticket-XXXXXX.pdf";
  const int fd = ::mkstemps(file.data(), 4);
  if (fd < 0) return Outcome::Fail("cannot create a temporary file for printing");
  ::close(fd);
  Outcome sent = WritePdf(file, height);
  if (sent) {
    cups_dest_t* dest =
        cupsGetNamedDest(CUPS_HTTP_DEFAULT, name_.empty() ? nullptr : name_.c_str(), nullptr);
    if (dest == nullptr) {
      sent = Outcome::Fail(name_.empty() ? "CUPS has no default printer"
                                         : "CUPS has no printer \"" + name_ + "\"");
    } else {
      cups_option_t* options = nullptr;
      int count = 0;
      char media[64];
      if (roll_) {
        std::snprintf(
            media, sizeof media, "Custom.%dx%dmm", page_w_ / CPrintRenderer::kPaperDotsPerMm,
            (height + CPrintRenderer::kPaperDotsPerMm - 1) / CPrintRenderer::kPaperDotsPerMm);
      } else {
        std::snprintf(media, sizeof media, "%s", paper_.c_str());
      }
      count = cupsAddOption("media", media, count, &options);
      last_job_ = cupsPrintFile2(CUPS_HTTP_DEFAULT, dest->name, file.c_str(), title_.c_str(), count,
                                 options);
      cupsFreeOptions(count, options);
      if (last_job_ == 0) {
        sent = Outcome::Fail(std::string("CUPS refused the document for \"") + dest->name + "\" (" +
                             cupsLastErrorString() + ")");
      }
      cupsFreeDests(1, dest);
    }
  }
  std::remove(file.c_str());
  return sent;
}
