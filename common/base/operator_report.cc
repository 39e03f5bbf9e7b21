/*
 * Offers each report to the installed handler first and falls back to log and stderr when there is
 * none or it returns false.
 */
#include "common/base/operator_report.h"

#include <iostream>
#include <mutex>
#include <string>

#include "common/base/wl_log.h"

namespace qms {
namespace {
std::mutex g_mutex;
ReportHandler g_handler;
}  // namespace

void SetReportHandler(ReportHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_handler = std::move(handler);
}

void ReportToOperator(std::string_view text, std::string_view caption, CWlLog* log) {
  ReportHandler handler;
  {
    // Copied so the handler runs unlocked and may itself call SetReportHandler without deadlock.
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_handler;
  }
  if (handler && handler(text, caption)) return;
  LogTo(log, text, 1);
  std::cerr << caption << ": " << text << std::endl;
}

}  // namespace qms
