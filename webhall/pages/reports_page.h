// The reports of /reports: a period (a day, its week, its month, or a range of days) by queue,
// counter or staff member, from the daily summaries, as JSON for the page and as CSV and XLSX
// downloads. Only a logged-in dashboard session may read them; the figures are read on the
// statistics worker (its one connection).
//
//   GET /api/reports?group=queue|counter|staffer&period=day|week|month&day=YYYY-MM-DD
//   GET /api/reports?group=...&period=range&from=YYYY-MM-DD&to=YYYY-MM-DD
//   GET /api/reports.csv?...   GET /api/reports.xlsx?...   (the same questions, as files)
//
// A bad question is answered 400 with a Chinese reason, a period without any summary 404
// "该时段没有数据" for the files (the JSON says so with no lines and no days).
#pragma once

#include "webhall/pages/layer_guard.h"

#include <string>
#include <string_view>

#include "common/reports/report_query.h"
#include "webhall/http/dashboard_logins.h"
#include "webhall/http/route_table.h"
#include "webhall/pages/db_worker.h"

class CWlLog;

namespace webhall {

// Ranges longer than this are refused (about three years).
inline constexpr int kLongestReportDays = 3 * 366;

struct ReportRequest {
  qms::reports::ReportGroup group = qms::reports::ReportGroup::kQueue;
  std::string period;  // "day", "week", "month" or "range"
  qms::reports::PeriodRange range;
};

// Reads the query; false with the reason for the page in *why.
bool ParseReportRequest(std::string_view query, ReportRequest* out, std::string* why);

// The page's JSON: {"ok":true,"group","period","range":{from,to},"previous":{from,to},
// "lines":[{"key","name","current":F,"previous":F}],"total":F,"previous_total":F,"file"} with
// F = {"days","entries","served","unserved","wait":{"count","p50","p90"},"service":{...},
// "rating_count","rating_mean"}; seconds as numbers.
std::string ReportJson(const ReportRequest& request, const qms::reports::Report& report);

// The download's name without extension: "报表-2026-12" (a month), "报表-2026-12-14" (a day),
// "报表-2026-12-07至2026-12-13" (a week or range); "窗口" or "职员" after "报表-" for those groups.
std::string ReportFileName(const ReportRequest& request);

// "attachment; filename=\"report-....xlsx\"; filename*=UTF-8''%E6%8A%A5..." (RFC 6266 with the
// UTF-8 name encoded as RFC 5987 says, and a plain ASCII name for old clients).
std::string AttachmentHeader(const std::string& file_name);

// /api/reports, /api/reports.csv and /api/reports.xlsx, for a logged-in dashboard account.
class ReportRoutes {
 public:
  ReportRoutes(DashboardLogins& logins, DbWorker& statistics, CWlLog* log);
  void AddRoutes(RouteTable& table);

 private:
  void Reports(RouteCall& c);

  DashboardLogins& logins_;
  DbWorker& statistics_;
  CWlLog* const log_;
};

}  // namespace webhall
