// CPaperPrinter: one printer and the documents sent to it. Pages are drawn in printer dots
// (CPrintRenderer::kPaperDotsPerMm, 8 per millimetre) and sent as PDF:
// - a printer name "file:PATH.pdf" writes each document to PATH.pdf (mapped like every path, see
//   FilePath) (replacing the file, written
//   under a temporary name and renamed, so a reader never sees half a document);
// - any other name is a CUPS queue, and the empty name is CUPS's default destination (which
//   follows lpoptions and the LPDEST and PRINTER variables).
//
// Paper: "" (and any name not listed) is receipt roll paper 80 mm wide whose page is as long as the
// document's content and a margin of kRollMarginMm (at least kMinRollMm, at most kMaxRollMm); "A4",
// "A5", "Letter", "58mm" and "80mm" name the usual sizes (the last two are rolls). Content beyond
// the paper is cut off.
//
// One thread at a time.
#pragma once

#include <cairo.h>

#include <string>
#include <string_view>
#include <utility>

#include "common/base/outcome.h"

class CPaperPrinter {
 public:
  static constexpr int kRollWidthMm = 80;
  static constexpr int kMinRollMm = 10;
  static constexpr int kMaxRollMm = 1000;
  static constexpr int kRollMarginMm = 3;  // below the content of a roll page
  static constexpr std::string_view kFilePrefix = "file:";

  explicit CPaperPrinter(std::string name = {}) : name_(std::move(name)) {}
  ~CPaperPrinter();
  CPaperPrinter(const CPaperPrinter&) = delete;
  CPaperPrinter& operator=(const CPaperPrinter&) = delete;

  const std::string& name() const { return name_; }
  bool IsFile() const { return name_.starts_with(kFilePrefix); }
  // The file of a "file:" printer: an absolute path as it is, a relative one below the program
  // directory and a drive-letter one ("file:D:\\tickets\\t.pdf") below the drive root (MapPath).
  std::string FilePath() const;

  // Whether the printer can take documents: for "file:" printers, that the name has a path and
  // its folder exists and is writable; for CUPS, that CUPS answers and knows the queue (or has a
  // default one); a failure says why.
  qms::Outcome Check() const;

  // Starts a document on paper of that name; the cairo context draws in dots with (0, 0) at the
  // top-left corner of the page. A document already open is dropped.
  void StartDoc(std::string title, std::string_view paper = {});
  bool doc_open() const { return cr_ != nullptr; }
  cairo_t* cr() const { return cr_; }
  // Page size in dots (for rolls, the length is known only at the end: kMaxRollMm until then).
  int page_width() const { return page_w_; }
  int page_height() const { return page_h_; }
  // Tells the document how far down its content reaches (in dots), for the length of a roll page.
  void Extend(long long bottom);
  // Whether anything was drawn since StartDoc.
  bool drawn() const;

  // Ends the document and sends it: true when it was written or queued. A document on a CUPS
  // printer with nothing drawn is not sent (it would feed blank paper); "file:" printers still get
  // an empty page. A failure says why.
  qms::Outcome EndDoc();

  // The CUPS job id of the last document sent to CUPS (0 for none).
  int last_job() const { return last_job_; }

 private:
  qms::Outcome WritePdf(const std::string& path, int height_dots) const;
  // Writes the document into a temporary PDF and hands it to CUPS.
  qms::Outcome SendToCups(int height);
  void Drop();

  std::string name_;
  std::string title_;
  std::string paper_;
  bool roll_ = true;
  int page_w_ = 0;
  int page_h_ = 0;
  long long bottom_ = 0;
  cairo_surface_t* recording_ = nullptr;
  cairo_t* cr_ = nullptr;
  int last_job_ = 0;
};
