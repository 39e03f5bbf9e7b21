// CReceiptPrinter: the ticket (receipt) printer behind the plug-in's entry points. init_dev checks
// the configuration form and the device descriptor, opens the printer and prints the greeting
// line; dev_oper prints one print content; t_print_it prints one on a printer named by the caller.
//
// The printer of init_dev and dev_oper is chosen when the object is made: the printer named by
// the environment variable NIMBUS_PRINTER (a CUPS queue, or "file:PATH.pdf"), else CUPS's default
// destination (see paper_printer.h). "Opening" the printer means that CUPS answers and knows the
// queue (for "file:" printers, that the folder is writable); a printer that cannot be opened is
// logged to the "Error" log and leaves the state kStateOpenFailed.
//
// Greeting lines are laid out in printer dots: the font is 12 point (33 dots at 203 dots per
// inch), lines are wrapped to the number of GBK bytes that fit between the left and right edges
// (the right edge is the first line of "C:\PrintConfig.ini" when that holds a number above 0),
// never inside a character.
//
// Texts are UTF-8 (the entry points decode what the host gives them, plugins/host_text.h).
// Not thread-safe: the entry points serialise all calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/base/font_text.h"
#include "common/render/print_renderer.h"
#include "plugins/printer/paper_printer.h"

class CReceiptPrinter {
 public:
  static constexpr int kStateOpen = 107000;
  static constexpr int kStateOpenFailed = 307008;
  static constexpr int kDevTypePrinter = 6;

  // Results of InitDev.
  static constexpr int kOk = 0;
  static constexpr int kOpenFailed = -1;
  static constexpr int kException = 2;
  static constexpr int kConfigFailed = 4;
  static constexpr int kNoDevType = 5;
  // Result of DevOper for a text that is not a print content.
  static constexpr int kNotPrintContent = -2;

  // The stored configuration (form fields and descriptor values).
  struct Config {
    int top_distance = 0;
    int bottom_distance = 0;
    int left_distance = 0;
    std::string text4, text5, text6;  // at most 23, 15 and 259 GBK bytes
    std::string styles[8];            // at most 23 GBK bytes each
    std::string closing;              // at most 2051 GBK bytes
    std::string dev_type;
    int dev_addr_type = 0;
    std::string dev_addr;  // at most 371 GBK bytes
  };

  // NIMBUS_PRINTER, or empty for CUPS's default printer.
  static std::string PrinterFromEnvironment();

  explicit CReceiptPrinter(std::string printer_name);

  int InitDev(std::string_view descriptor, std::string_view form);
  int DevOper(std::string_view print_content);
  int GetDevStatus(int* status) const;
  // Prints a print content on the named printer (empty: CUPS's default) on the named paper;
  // 0 when it was printed, -1 (and a line in the "Error" log) otherwise.
  int PrintIt(std::string_view printer, std::string_view print_content, std::string_view paper);

  // Prints one greeting line (state kStateOpen only), starting a "printinfo" document when none
  // is open; EndDocument sends it.
  enum class Align { kLeft, kCenter, kRight };
  void PrintLine(std::string_view text, Align align);
  void EndDocument();

  int state() const { return state_; }
  bool initialised() const { return initialised_; }
  const Config& config() const { return config_; }
  int right_edge() const { return right_edge_; }
  int line_top() const { return line_top_; }
  // Bytes per greeting line for the current font and edges (even, at least 2).
  int BytesPerLine() const;
  // The greeting lines printed since the object was made, each with its top in dots.
  struct PrintedLine {
    std::string text;
    int top;
  };
  const std::vector<PrintedLine>& printed_lines() const { return printed_; }

  // Reads "dev_type" (and the like) from a descriptor by plain text search: the text between the
  // first "<name>" and the first "</name>"; false when either is missing or the text is empty.
  static bool FindValue(std::string_view descriptor, std::string_view name, std::string& value);

 private:
  int InitSteps(std::string_view descriptor, std::string_view form);
  bool OpenPrinter();
  void PrintPiece(const std::string& text, Align align);
  CFontRecord GreetingFont() const;

  CPaperPrinter paper_;
  CPrintRenderer renderer_;
  Config config_;
  int state_ = 0;
  bool initialised_ = false;
  CFontRecord current_font_{};
  CFontRecord previous_font_{};
  int line_top_ = 0;
  int line_spacing_ = 34;
  int left_edge_ = 0;
  int right_edge_ = 300;
  std::string face_name_;
  int point_size_ = 120;
  std::vector<PrintedLine> printed_;
};
