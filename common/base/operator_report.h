// Reports to the operator: what a desktop program shows in a message box. Programs with a window
// install a handler that shows the box; without one (headless, tests, libraries) the text goes to
// the log at level 1 and to stderr. Thread-safe.
#pragma once

#include <functional>
#include <string_view>

class CWlLog;

namespace qms {

// Returns true when it showed the report.
using ReportHandler = std::function<bool(std::string_view text, std::string_view caption)>;

void SetReportHandler(ReportHandler handler);
void ReportToOperator(std::string_view text, std::string_view caption, CWlLog* log);

}  // namespace qms
