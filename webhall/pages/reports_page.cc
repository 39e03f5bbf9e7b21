/*
 * Answers the three report addresses. A request must carry a live dashboard session and a query
 * that parses into a group and a range of days; only then does a job go to the statistics worker,
 * so a refused request costs no database read. The job loads the report and shapes it as JSON, CSV
 * or XLSX, according to the address asked. The parsed request is copied into the job, where it
 * chooses what is loaded and later names the download.
 */
#include "webhall/pages/reports_page.h"

#include <cmath>
#include <cstdio>

#include "common/base/wl_log.h"
#include "common/reports/report_export.h"
#include "webhall/http/page_json.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/day_stats.h"

namespace webhall {

namespace http = boost::beast::http;
using qms::reports::Figures;
using qms::reports::PeriodRange;
using qms::reports::Report;
using qms::reports::ReportGroup;
using qms::reports::ReportPeriod;

namespace {

constexpr const char* kDateFormat = "日期格式应为 YYYY-MM-DD";
constexpr const char* kNoData = "该时段没有数据";

// Days from `from` to `to`, both counted, through their local midnights (a day of a clock
// change is 23 or 25 hours long, hence the rounding).
int DaysBetween(const std::string& from, const std::string& to) {
  // The + 1 counts the last day too: equal dates give 0 + 1 = 1. Two days with a 23-hour one among
  // them are 169200 s, or 1.96 days, which rounds to 2 where a plain cast would give 1. Both dates
  // must already be valid.
  const double seconds = std::difftime(DayStart(to), DayStart(from));
  return static_cast<int>(std::lround(seconds / 86400.0)) + 1;
}

json::object SpreadJson(const qms::reports::Spread& s) {
  return {{"count", s.count}, {"p50", s.p50}, {"p90", s.p90}};
}

// Lines and totals, current and previous, all go through here, so the page finds the same fields
// in each of the four.
json::object FiguresJson(const Figures& f) {
  return {{"days", f.days},
          {"entries", f.entries},
          {"served", f.served},
          {"unserved", f.unserved},
          {"wait", SpreadJson(f.wait)},
          {"service", SpreadJson(f.service)},
          {"rating_count", f.rating_count},
          {"rating_mean", f.rating_mean}};
}

json::object RangeJson(const PeriodRange& r) {
  return {{"from", Text(r.from)}, {"to", Text(r.to)}};
}

// RFC 5987 value-chars: letters, digits and !#$&+-.^_`|~; everything else as %XX of its UTF-8.
std::string PercentEncoded(const std::string& text) {
  static const std::string_view kPlain = "!#$&+-.^_`|~";
  std::string out;
  // The byte has to be unsigned: as a negative char, 0xE6 would be widened and printed as FFFFFFE6
  // instead of E6. "%" is not in kPlain, so it becomes %25 and cannot be mistaken for an escape.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        kPlain.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      // Room for "%", two hex digits and the closing NUL; a byte never needs more.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

// The file name with every byte outside printable ASCII (and the quote and backslash) as "_",
// and "报表" as "report": the plain filename= for clients that do not read filename*.
std::string AsciiFileName(std::string name) {
  const std::string word = "报表";
  // Has to come before the loop, which would turn the word into "__". Only a leading "报表" is
  // replaced.
  if (name.starts_with(word)) name = "report" + name.substr(word.size());
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // "窗" is E7 AA 97: E7 writes the "_", and AA and 97 are skipped because their top bits are 10.
    // The bound on i + 1 keeps a character cut off at the end of the name from reading past it.
    if (c >= 0x80) {
      // One "_" per character: skip its continuation bytes.
      while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
      out += '_';
    } else {
      // A quote or backslash would end or escape the quoted filename, and a control character such
      // as CR or LF would break the header line.
      out += (c < 0x20 || c == '"' || c == '\\' || c == 0x7F) ? '_' : static_cast<char>(c);
    }
  }
  return out;
}

enum class Format { kJson, kCsv, kXlsx };

Response Answer(const Request& req, Format format, const ReportRequest& request,
                const Report& report) {
  // JSON has to leave before the test for an empty report, since the page shows an empty period
  // itself.
  if (format == Format::kJson) return Json(req, Status::ok, ReportJson(request, report));
  // Only the asked period counts: figures in the previous one alone still make no file.
  if (report.total.days == 0) return Refusal(req, Status::not_found, kNoData);
  std::string body, type, extension;
  if (format == Format::kCsv) {
    body = ReportCsv(report);
    type = "text/csv; charset=utf-8";
    extension = ".csv";
  } else {
    qms::Result<std::string> workbook = qms::reports::ReportXlsx(report);
    if (!workbook) return Refusal(req, Status::internal_server_error, "无法生成报表文件");
    body = std::move(workbook.value());
    type = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    extension = ".xlsx";
  }
  auto res = Text(req, Status::ok, std::move(body), type);
  // Set only on a finished file. The refusals above have returned by now, so a browser does not
  // save an error under a report's name.
  res.set(http::field::content_disposition, AttachmentHeader(ReportFileName(request) + extension));
  return res;
}

}  // namespace

// The first fault found decides *why. After false, *out may be half filled and must not be used;
// after true, *why is untouched.
bool ParseReportRequest(std::string_view query, ReportRequest* out, std::string* why) {
  const auto form = ParseForm(query);
  const std::string group = FormValue(form, "group");
  if (group == "queue" || group.empty()) {
    out->group = ReportGroup::kQueue;
  } else if (group == "counter") {
    out->group = ReportGroup::kCounter;
  } else if (group == "staffer") {
    out->group = ReportGroup::kStaffer;
  } else {
    *why = "分组应为按队列、按窗口或按职员";
    return false;
  }
  out->period = FormValue(form, "period");
  if (out->period.empty()) out->period = "month";
  if (out->period == "range") {
    out->range = {FormValue(form, "from"), FormValue(form, "to")};
    if (!IsDateText(out->range.from) || !IsDateText(out->range.to)) {
      *why = kDateFormat;
      return false;
    }
    // Comparing the texts compares the dates, because IsDateText has passed both and YYYY-MM-DD
    // puts the largest unit first, in fixed width.
    if (out->range.to < out->range.from) {
      *why = "结束日期不能早于开始日期";
      return false;
    }
    // Stays after the order check: a reversed range would count zero or fewer days and slip under
    // the limit. The limit itself is allowed: 2024-01-01 to 2027-01-02 is 366 + 365 + 365 + 2 =
    // 1098 days, exactly 3 * 366.
    if (DaysBetween(out->range.from, out->range.to) > kLongestReportDays) {
      *why = "时段最长 3 年，请缩短时段";
      return false;
    }
    return true;
  }
  ReportPeriod period;
  if (out->period == "day") {
    period = ReportPeriod::kDay;
  } else if (out->period == "week") {
    period = ReportPeriod::kWeek;
  } else if (out->period == "month") {
    period = ReportPeriod::kMonth;
  } else {
    *why = "时段应为日、周、月或自定范围";
    return false;
  }
  // Any day of the period will do, not just its first: 2026-12-16 with "week" gives 14 to 20
  // December.
  const std::string day = FormValue(form, "day");
  if (!IsDateText(day)) {
    *why = kDateFormat;
    return false;
  }
  // No length check is needed, as a month is the longest of these periods.
  out->range = qms::reports::PeriodOf(period, day);
  return true;
}

std::string ReportJson(const ReportRequest& request, const Report& report) {
  json::array lines;
  for (const auto& l : report.lines) {
    lines.push_back(json::object{{"key", Text(l.key)},
                                 {"name", Text(l.name)},
                                 {"current", FiguresJson(l.current)},
                                 {"previous", FiguresJson(l.previous)}});
  }
  return Wire(json::object{{"ok", true},
                           {"group", qms::reports::GroupKind(report.group)},
                           {"period", Text(request.period)},
                           {"range", RangeJson(report.range)},
                           {"previous", RangeJson(report.previous)},
                           {"lines", std::move(lines)},
                           {"total", FiguresJson(report.total)},
                           {"previous_total", FiguresJson(report.previous_total)},
                           {"file", Text(ReportFileName(request))}});
}

std::string ReportFileName(const ReportRequest& request) {
  std::string name = "报表-";
  if (request.group == ReportGroup::kCounter) name += "窗口-";
  if (request.group == ReportGroup::kStaffer) name += "职员-";
  const PeriodRange& r = request.range;
  // Comes before the one-day test and relies on the range starting in the asked month:
  // "2026-12-01" is cut to "2026-12". A "range" over the same days keeps both dates in its name.
  if (request.period == "month") return name + r.from.substr(0, 7);
  if (r.from == r.to) return name + r.from;
  return name + r.from + "至" + r.to;
}

std::string AttachmentHeader(const std::string& file_name) {
  // The plain name can stand in quotes because AsciiFileName leaves no quote or backslash in it;
  // the encoded one has no character that needs quoting.
  return "attachment; filename=\"" + AsciiFileName(file_name) + "\"; filename*=UTF-8''" +
         PercentEncoded(file_name);
}

ReportRoutes::ReportRoutes(DashboardLogins& logins, DbWorker& statistics, CWlLog* log)
    : logins_(logins), statistics_(statistics), log_(log) {}

// One handler serves all three paths and tells them apart by their ending. The handlers hold this,
// so the object must outlive the table's use of them.
void ReportRoutes::AddRoutes(RouteTable& table) {
  for (const char* path : {"/api/reports", "/api/reports.csv", "/api/reports.xlsx"}) {
    table.Get(path, [this](RouteCall& c) { Reports(c); });
  }
}

void ReportRoutes::Reports(RouteCall& c) {
  if (!logins_.Use(Cookie(c.req, "webhall_session"))) {
    return c.reply(Refusal(c.req, Status::unauthorized, "请先登录"));
  }
  ReportRequest request;
  std::string why;
  if (!ParseReportRequest(c.query, &request, &why)) {
    return c.reply(Refusal(c.req, Status::bad_request, why));
  }
  const Format format = c.path.ends_with(".csv")    ? Format::kCsv
                        : c.path.ends_with(".xlsx") ? Format::kXlsx
                                                    : Format::kJson;
  // The job is meant for the worker, so request and format are copied; references to these locals
  // would dangle once Reports has returned.
  statistics_.Answer(c, [this, request, format](CADODatabase* db, const Request& req) {
    Report report;
    // A missing connection is made into a failed status, so that it shares the 503 below with a
    // failed read.
    const CDbStatus status =
        db ? qms::reports::ReportQuery(db).Load(request.group, request.range, &report)
           : CDbStatus(CADOException(0, "no database"));
    if (!status) {
      // Only a read that failed is logged; the database's own message goes to the log and not into
      // the reply.
      if (db) LogTo(log_, "报表读取失败：" + status.message(), 2);
      statistics_.Drop();
      return Refusal(req, Status::service_unavailable, "无法读取排队数据库");
    }
    return Answer(req, format, request, report);
  });
}

}  // namespace webhall
