/*
 * Renders a loaded report as text cells, CSV or an XLSX workbook. Both forms take their rows from
 * Lines(), which puts the total last, and their figures from Values(), so a change to the figures
 * must be made in Values(), IsCount() and ReportColumns() together. The CSV is built from the
 * rounded text of ReportTable(), while the workbook stores the unrounded numbers and rounds by
 * cell format. ReportXlsx() gets its bytes by letting WriteReportXlsx() fill a temporary file and
 * reading that back.
 */
#include "common/reports/report_export.h"

#include <xlsxwriter.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace qms::reports {
namespace {

const char* GroupTitle(ReportGroup group) {
  switch (group) {
    case ReportGroup::kCounter:
      return "按窗口";
    case ReportGroup::kStaffer:
      return "按职员";
    case ReportGroup::kQueue:
      break;
  }
  return "按队列";
}

// The figures of one period, in the order of the columns after the name.
std::vector<double> Values(const Figures& f) {
  // Position matters: value i lands in column 2 + i for the current period and 12 + i for the
  // previous one.
  return {static_cast<double>(f.days),
          static_cast<double>(f.entries),
          static_cast<double>(f.served),
          static_cast<double>(f.unserved),
          f.wait.p50,
          f.wait.p90,
          f.service.p50,
          f.service.p90,
          static_cast<double>(f.rating_count),
          f.rating_mean};
}

// Columns of Values() that hold counts (written whole); the others are seconds or a mean.
bool IsCount(std::size_t i) {
  // 0 to 3 are days, entries, served and unserved; 8 is the number of ratings.
  return i <= 3 || i == 8;
}

// For example, 12.34 at index 4 gives "12.3", and 7 at index 0 gives "7".
std::string Cell(double v, std::size_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, IsCount(i) ? "%.0f" : "%.1f", v);
  return buf;
}

// A cell a spreadsheet would read as a formula (=, +, -, @, or a tab or CR before one) is written
// as text behind a "'", so that a queue or counter named "=HYPERLINK(...)" stays a name.
std::string CsvField(const std::string& cell) {
  const bool formula =
      !cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos;
  const std::string s = formula ? "'" + cell : cell;
  // Tested on the text with its prefix, so both rules can apply: =A,1 becomes "'=A,1" in quotes.
  // Quotes inside a quoted cell are doubled: a"b becomes "a""b".
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// The pointers refer into the Report given to Lines(), so a Line must not outlive it.
struct Line {
  std::string key, name;
  const Figures* current;
  const Figures* previous;
};

std::vector<Line> Lines(const Report& r) {
  std::vector<Line> lines;
  for (const ReportLine& l : r.lines) lines.push_back({l.key, l.name, &l.current, &l.previous});
  // The total has no key of its own, so its label takes the key column and the name stays empty.
  lines.push_back({"合计", "", &r.total, &r.previous_total});
  return lines;
}

}  // namespace

const std::vector<std::string>& ReportColumns() {
  // Built once, on the first call; C++ guards the initialisation of a local static, so threads may
  // share the reference.
  static const std::vector<std::string> columns = [] {
    const char* figures[] = {"天数",           "进入人数",    "已服务",         "未服务",
                             "等候中位数(秒)", "等候90%(秒)", "服务中位数(秒)", "服务90%(秒)",
                             "评价数",         "平均评价"};
    std::vector<std::string> c = {"编号", "名称"};
    for (const char* f : figures) c.emplace_back(f);
    // The same list again, prefixed, keeps both blocks in step: 2 + 10 + 10 = 22 columns.
    for (const char* f : figures) c.push_back(std::string("上期") + f);
    return c;
  }();
  return columns;
}

std::vector<std::vector<std::string>> ReportTable(const Report& report) {
  std::vector<std::vector<std::string>> table = {ReportColumns()};
  for (const Line& l : Lines(report)) {
    std::vector<std::string> row = {l.key, l.name};
    for (const Figures* f : {l.current, l.previous}) {
      const std::vector<double> v = Values(*f);
      for (std::size_t i = 0; i < v.size(); ++i) row.push_back(Cell(v[i], i));
    }
    table.push_back(std::move(row));
  }
  return table;
}

std::string ReportCsv(const Report& report) {
  std::string out = "\xEF\xBB\xBF";
  for (const std::vector<std::string>& row : ReportTable(report)) {
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + CsvField(row[i]);
    out += "\r\n";
  }
  return out;
}

Outcome WriteReportXlsx(const Report& report, const std::string& path) {
  lxw_workbook* book = workbook_new(path.c_str());
  if (book == nullptr) return Outcome::Fail("cannot make the workbook " + path);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "报表");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  lxw_format* tenths = workbook_add_format(book);
  format_set_num_format(tenths, "0.0");
  const std::string title = std::string(GroupTitle(report.group)) + " " + report.range.from +
                            " 至 " + report.range.to + "（上期 " + report.previous.from + " 至 " +
                            report.previous.to + "）";
  worksheet_write_string(sheet, 0, 0, title.c_str(), bold);
  const std::vector<std::string>& columns = ReportColumns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    worksheet_write_string(sheet, 1, static_cast<lxw_col_t>(c), columns[c].c_str(), bold);
  }
  // The key and name columns are 14 wide, the figures 12. Column numbers start at 0, hence the
  // size less one for the last.
  worksheet_set_column(sheet, 0, 1, 14, nullptr);
  worksheet_set_column(sheet, 2, static_cast<lxw_col_t>(columns.size() - 1), 12, nullptr);
  lxw_row_t row = 2;
  for (const Line& l : Lines(report)) {
    worksheet_write_string(sheet, row, 0, l.key.c_str(), nullptr);
    worksheet_write_string(sheet, row, 1, l.name.c_str(), nullptr);
    // Runs on through both periods without a reset: current figures fill columns 2 to 11, previous
    // ones 12 to 21.
    lxw_col_t col = 2;
    for (const Figures* f : {l.current, l.previous}) {
      const std::vector<double> v = Values(*f);
      for (std::size_t i = 0; i < v.size(); ++i) {
        worksheet_write_number(sheet, row, col++, v[i], IsCount(i) ? nullptr : tenths);
      }
    }
    ++row;
  }
  // Closing is what writes the file, so errors such as an unwritable path show up here. It also
  // frees the book with its sheet and formats; none of them may be used afterwards.
  const lxw_error result = workbook_close(book);
  if (result != LXW_NO_ERROR) {
    return Outcome::Fail("cannot write the workbook " + path + ": " + lxw_strerror(result));
  }
  return Outcome::Ok();
}

Result<std::string> ReportXlsx(const Report& report) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qms-report-XXXXXX";
  // mkstemp creates the file and overwrites the six X's in place, so path must be writable and
  // names the real file from here on.
  const int fd = mkstemp(path.data());
  if (fd < 0) return Outcome::Fail("cannot make a temporary file for the workbook");
  // The library opens the file by its path, so the descriptor is not needed.
  close(fd);
  const Outcome written = WriteReportXlsx(report, path);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  if (written) content << in.rdbuf();
  // A stream that could not be opened is neither good nor at its end, and so counts as not read.
  const bool read = written && (in.good() || in.eof());
  in.close();
  // Removed before any of the returns below, so that a failure does not leave the file behind
  // either.
  std::remove(path.c_str());
  if (!written) return written;
  if (!read) return Outcome::Fail("cannot read the workbook back from " + path);
  return std::move(content).str();
}

}  // namespace qms::reports
