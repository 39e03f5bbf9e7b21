// A report (report_query.h) as a spreadsheet a manager opens: CSV in UTF-8 with a byte-order mark
// (so that spreadsheet programs read the Chinese), and an XLSX workbook written by libxlsxwriter.
// Both have the same columns with Chinese headers: the key and name, this period's figures, then
// the previous period's, one line per key and a last line 合计 for all of them.
//
// Plain functions; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "common/base/outcome.h"
#include "common/reports/report_query.h"

namespace qms::reports {

// The column headers, in order.
const std::vector<std::string>& ReportColumns();

// The cells of each line, headers first, as the exports write them (numbers as text: counts
// whole, seconds and means with one decimal).
std::vector<std::vector<std::string>> ReportTable(const Report& report);

// CSV text (RFC 4180 quoting, CRLF line ends) with the UTF-8 byte-order mark; a cell that begins
// with "=", "+", "-", "@", a tab or a CR is prefixed with "'" so that no spreadsheet takes it for a
// formula (the workbook holds text cells as text and needs no such prefix).
std::string ReportCsv(const Report& report);

// Writes the workbook to `path`: a title line naming the group and both periods, the headers,
// then the lines with numbers as numbers.
Outcome WriteReportXlsx(const Report& report, const std::string& path);
// The same workbook as bytes (for a download), made through a private file in the temporary
// directory ($TMPDIR, else /tmp) that is removed again.
Result<std::string> ReportXlsx(const Report& report);

}  // namespace qms::reports
