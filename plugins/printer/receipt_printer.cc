#include "plugins/printer/receipt_printer.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>
#include <system_error>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"
#include "common/base/text_codec.h"
#include "common/msg/print_content.h"
#include "plugins/printer/dev_log.h"

namespace {

constexpr std::string_view kStepLog = "ReceiptPrint";
constexpr std::string_view kErrorLog = "Error";
constexpr std::string_view kExceptionLog = "dev_printer";
constexpr const char* kDocName = "printinfo";
constexpr const char* kGreeting = "初始化设备成功，欢迎使用！";
// Printer dots per inch as the font height computation sees them (whole dots per inch).
constexpr int kDotsPerInch = 203;

// Empty parts are kept, so n separators give n + 1 parts and an empty text gives one empty part.
// Form fields therefore keep their positions.
std::vector<std::string> SplitAll(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}

// A field of fixed size: at most size - 1 GBK bytes, cut at a character boundary.
std::string Fit(const std::string& text, std::size_t size) {
  return qms::TruncateToGbkBytes(text, size - 1);
}

// Print style fields: two comma-separated parts, or a second part in [low, 99]. A field without a
// comma has no second part and fails.
bool StyleOk(const std::string& field, int low) {
  const auto parts = SplitAll(field, ',');
  // With exactly two parts the values are not looked at: "1,2" and "x,y" both pass. The range
  // applies from three parts on, so "x,100,y" fails.
  if (parts.size() == 2) return true;
  if (parts.size() < 2) return false;
  const int v = qms::AtolLike(parts[1]);
  return v >= low && v <= 99;
}

}  // namespace

std::string CReceiptPrinter::PrinterFromEnvironment() {
  const char* name = std::getenv("NIMBUS_PRINTER");
  return name != nullptr ? std::string(name) : std::string();
}

CReceiptPrinter::CReceiptPrinter(std::string printer_name) : paper_(std::move(printer_name)) {}

bool CReceiptPrinter::FindValue(std::string_view descriptor, std::string_view name,
                                std::string& value) {
  const std::string_view text = qms::StripBlanks(descriptor);
  // The closing bracket is part of the marker, so a search for "dev_addr" does not stop at
  // "<dev_addr_type>".
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t a = text.find(open);
  const std::size_t b = text.find(close);
  if (a == std::string_view::npos || b == std::string_view::npos) return false;
  const std::size_t from = a + open.size();
  // Covers both an empty text and a closing marker that stands before the opening one. As in the
  // other failures, value is left as it was.
  if (b <= from) return false;
  value = std::string(text.substr(from, b - from));
  return true;
}

int CReceiptPrinter::InitDev(std::string_view descriptor, std::string_view form) {
  if (initialised_) return kOk;
  try {
    return InitSteps(descriptor, form);
  } catch (const std::bad_alloc&) {
    WriteDevLog(kExceptionLog, "Inite Device, catch CMemoryException");
  } catch (const std::ios_base::failure&) {
    WriteDevLog(kExceptionLog, "Inite Device, catch CFileException");
  } catch (const std::filesystem::filesystem_error&) {
    WriteDevLog(kExceptionLog, "Inite Device, catch CFileException");
  } catch (...) {
    WriteDevLog(kExceptionLog, "***Inite Device, catch CException");
  }
  // The device has failed already; what became of the half-made document does not matter.
  if (paper_.doc_open()) (void)paper_.EndDoc();
  return kException;
}

// The checks run in a fixed order and the first failure decides the result and the log line.
// Values are stored as they pass, so config_ can be partly filled after a failure.
int CReceiptPrinter::InitSteps(std::string_view descriptor, std::string_view form) {
  WriteDevLog(kStepLog, "begin intit printer!!");
  WriteDevLog(kStepLog, descriptor);
  WriteDevLog(kStepLog, "intit form=");
  WriteDevLog(kStepLog, form);

  std::vector<std::string> f = SplitAll(form, '|');
  // Indexes up to 14 are read below. For "5|5|0" the distances pass and the first style, now
  // empty, fails for want of a comma.
  if (f.size() < 15) f.resize(15);  // missing fields read as empty texts
  WriteDevLog(kStepLog, "1****************");
  const int top = qms::AtolLike(f[0]);
  if (top < 0 || top > 99) {
    WriteDevLog(kStepLog, "Extract topdistance configuration info from prt_cfg failed!");
    return kConfigFailed;
  }
  WriteDevLog(kStepLog, "2****************");
  const int bottom = qms::AtolLike(f[1]);
  if (bottom < 0 || bottom > 99) {
    WriteDevLog(kStepLog, "Extract bottomdistance  configuration info from prt_cfg  failed!");
    return kConfigFailed;
  }
  WriteDevLog(kStepLog, "3****************");
  const int left = qms::AtolLike(f[2]);
  // The left distance has no upper limit, unlike the top and bottom ones.
  if (left < 0) {
    WriteDevLog(kStepLog, "Extract  leftdistance  configuration info  from prt_cfg  failed!");
    return kConfigFailed;
  }
  WriteDevLog(kStepLog, "4****************");
  config_.top_distance = top;
  config_.bottom_distance = bottom;
  config_.left_distance = left;
  config_.text4 = Fit(f[3], 24);
  config_.text5 = Fit(f[4], 16);
  WriteDevLog(kStepLog, "5****************");
  config_.text6 = Fit(f[5], 260);
  WriteDevLog(kStepLog, "6****************");

  for (int i = 0; i < 8; ++i) {
    if (!StyleOk(f[6 + i], i < 4 ? 1 : 0)) {
      // Fields 4 to 8 share the number 4 in the log, so "printstyle4" can mean any of those five.
      const int shown = i < 4 ? i + 1 : 4;
      WriteDevLog(kStepLog, "Extract printstyle" + std::to_string(shown) +
                                " configuration info  from prt_cfg  failed!");
      return kConfigFailed;
    }
    config_.styles[i] = Fit(f[6 + i], 24);
    if (i == 0) WriteDevLog(kStepLog, "7****************");
    if (i == 1) WriteDevLog(kStepLog, "8****************");
  }
  config_.closing = Fit(f[14], 2052);
  WriteDevLog(kStepLog, "9****************");

  std::string value;
  // A missing type has a result code of its own; a wrong type and the other descriptor failures
  // return kConfigFailed.
  if (!FindValue(descriptor, "dev_type", value)) {
    WriteDevLog(kStepLog, "OpenPrint  failed!,Dev_type==NULL");
    return kNoDevType;
  }
  if (qms::AtolLike(value) != kDevTypePrinter) {
    WriteDevLog(kStepLog, "OpenPrint  failed!,Dev_type is't 6!");
    return kConfigFailed;
  }
  config_.dev_type = value;
  if (!FindValue(descriptor, "dev_addr_type", value)) {
    WriteDevLog(kStepLog,
                "Extract device configuration info  from dev  failed!Dev_addr_type==NULL");
    return kConfigFailed;
  }
  WriteDevLog(kStepLog, "10****************");
  config_.dev_addr_type = qms::AtolLike(value);
  if (!FindValue(descriptor, "dev_addr", value)) {
    WriteDevLog(kStepLog, "Extract device configuration info  from dev  failed!Dev_addr");
    return kConfigFailed;
  }
  config_.dev_addr = Fit(value, 372);
  WriteDevLog(kStepLog, "11****************");

  // Opening comes before the layout values because it resets current_font_ and may change
  // right_edge_. The result is examined only after the greeting steps.
  const bool opened = OpenPrinter();
  line_spacing_ = 64;
  left_edge_ = 50;
  face_name_ = "黑体";
  current_font_.face_name = face_name_;
  // In tenths of a point: 120 is 12 points.
  point_size_ = 120;
  PrintLine(kGreeting, Align::kCenter);
  // If opening failed, PrintLine did nothing and EndDocument starts and ends an empty document. A
  // CUPS queue is then sent nothing, while a file printer still tries to write an empty page.
  EndDocument();
  if (!opened) {
    WriteDevLog(kStepLog, "OpenPrint failed");
    return kOpenFailed;
  }
  WriteDevLog(kStepLog, "OpenPrint  succeed!");
  initialised_ = true;
  return kOk;
}

bool CReceiptPrinter::OpenPrinter() {
  if (state_ == kStateOpen) return true;
  if (qms::Outcome ready = paper_.Check(); !ready) {
    WriteDevLog(kErrorLog, ready.reason());
    WriteDevLog(kErrorLog, "m_print_info.Init() failed!");
    state_ = kStateOpenFailed;
    return false;
  }
  CFontRecord song;
  song.height = -(120 * kDotsPerInch / 720);
  song.weight = 400;
  song.char_set = 134;
  song.face_name = "宋体";
  current_font_ = previous_font_ = song;
  std::ifstream config(qms::MapPath("C:\\PrintConfig.ini"));
  std::string first;
  if (config && std::getline(config, first)) {
    const int edge = qms::AtolLike(first);
    if (edge > 0) right_edge_ = edge;
  }
  state_ = kStateOpen;
  return true;
}

// Starts from the current font so that fields not set here, such as char_set, carry over.
// PrintLine makes the result current before it measures a line.
CFontRecord CReceiptPrinter::GreetingFont() const {
  const int tenths = point_size_ > 0 ? point_size_ : 120;
  CFontRecord font = current_font_;
  // 720 is 72 points per inch times ten: 120 * 203 / 720 is 33 in whole numbers, and half of that
  // gives a width of 16.
  font.height = -(tenths * kDotsPerInch / 720);
  font.width = (font.height < 0 ? -font.height : font.height) / 2;
  font.weight = 200;
  font.underline = 0;
  font.face_name = face_name_;
  return font;
}

int CReceiptPrinter::BytesPerLine() const {
  // A font without a width counts as 1 dot, which avoids a division by zero.
  const int width = current_font_.width != 0 ? std::abs(current_font_.width) : 1;
  // A left edge of 50 counts as 40 here, so a right edge of 300 gives 260 / 16 = 16 bytes. With
  // 576 it is 33, made even to 32 to hold whole double-byte characters.
  int n = std::abs((right_edge_ - (left_edge_ / 10) * 8) / width);
  if (n % 2 != 0) --n;
  // A line holds at least one double-byte character, or wrapping would never end.
  return n < 2 ? 2 : n;
}

void CReceiptPrinter::PrintLine(std::string_view text, Align align) {
  if (state_ != kStateOpen) return;
  if (!paper_.doc_open()) {
    paper_.StartDoc(kDocName);
    line_top_ = 0;
  }
  // The old font is kept because PrintPiece spaces lines by both heights. The new one must be set
  // before BytesPerLine, which reads its width.
  previous_font_ = current_font_;
  current_font_ = GreetingFont();
  const std::size_t n = static_cast<std::size_t>(BytesPerLine());
  std::string rest(text);
  // Each pass prints one full line and removes it from the text. The 26-byte greeting at 16 bytes
  // a line becomes 16 and 10; the remainder is printed after the loop, even when empty.
  while (qms::GbkLength(rest) > n) {
    std::string piece = qms::TruncateToGbkBytes(rest, n);
    if (piece.empty()) break;  // a single character wider than the line cannot happen (n >= 2)
    rest.erase(0, piece.size());
    PrintPiece(piece, align);
  }
  PrintPiece(rest, align);
}

void CReceiptPrinter::PrintPiece(const std::string& text, Align align) {
  const int current = std::abs(current_font_.height);
  if (line_top_ != 0) {
    // Spacing runs from the middle of one line to the middle of the next. From a bottom at 33,
    // with both fonts 33 high, the next top is 64 + 33 - 16 - 16 = 65.
    line_top_ = line_spacing_ + line_top_ - std::abs(previous_font_.height) / 2 - current / 2;
  }
  const CPrintRect box{left_edge_, line_top_, right_edge_, line_top_ + current};
  renderer_.DrawTextBox(paper_.cr(), FormatFontText(current_font_), text, box,
                        align == Align::kCenter  ? CPrintRenderer::Align::kCenter
                        : align == Align::kRight ? CPrintRenderer::Align::kRight
                                                 : CPrintRenderer::Align::kLeft);
  printed_.push_back({text, line_top_});
  // line_top_ now holds the bottom of this line, which sets the roll length and is the starting
  // point for the next piece.
  line_top_ += current;
  paper_.Extend(line_top_);
}

void CReceiptPrinter::EndDocument() {
  if (!paper_.doc_open()) paper_.StartDoc(kDocName);
  if (qms::Outcome sent = paper_.EndDoc(); !sent) {
    WriteDevLog(kErrorLog, "printinfo: " + sent.reason());
  }
}

int CReceiptPrinter::DevOper(std::string_view text) {
  CPrintContent content;
  if (!content.FromXml(text, nullptr)) return kNotPrintContent;
  line_top_ = 0;
  paper_.StartDoc(kDocName);
  renderer_.DrawContent(paper_.cr(), content, CPrintRenderer::Mode::kPaper, paper_.page_width(),
                        paper_.page_height());
  paper_.Extend(renderer_.PaperExtent(content).bottom);
  if (qms::Outcome sent = paper_.EndDoc(); !sent) {
    WriteDevLog(kErrorLog, "dev_oper: " + sent.reason());
  }
  return kOk;
}

int CReceiptPrinter::GetDevStatus(int* status) const {
  // The printer is not asked: the status is 0 whatever its state.
  if (status != nullptr) *status = 0;
  return 0;
}

int CReceiptPrinter::PrintIt(std::string_view printer, std::string_view text,
                             std::string_view paper) {
  CPrintContent content;
  if (!content.FromXml(text, nullptr)) {
    WriteDevLog(kErrorLog, "t_print_it: the print content is not readable");
    return -1;
  }
  CPaperPrinter target{std::string(printer)};
  if (qms::Outcome ready = target.Check(); !ready) {
    WriteDevLog(kErrorLog, "t_print_it: " + ready.reason());
    return -1;
  }
  target.StartDoc(kDocName, paper);
  renderer_.DrawContent(target.cr(), content, CPrintRenderer::Mode::kPaper, target.page_width(),
                        target.page_height());
  target.Extend(renderer_.PaperExtent(content).bottom);
  if (qms::Outcome sent = target.EndDoc(); !sent) {
    WriteDevLog(kErrorLog, "t_print_it: " + sent.reason());
    return -1;
  }
  return 0;
}
