// qreportbench: figures of the reports on a generated hall of 20 queues, 60 counters and 60 staff
// members: writing a year of daily summaries, a month's report and a year's report by queue, by
// counter and by staff member (each with its previous period), the CSV and XLSX exports of the
// year by counter, and summarising one day of 20,000 visits with six more days of history beside
// it. SQLite by default; --postgres starts a private PostgreSQL cluster (or uses the one
// QMS_PG_INFO names). See docs/dev/performance.md.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_server.h"
#include "common/db/ado_database.h"
#include "common/reports/day_summariser.h"
#include "common/reports/report_export.h"
#include "common/reports/report_query.h"
#include "common/testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace qms::reports;

// WriteVisits uses one random index for both the counter and the staff member, so kStaffers must
// not be smaller than kCounters, or visits would name staff outside the generated range.
constexpr int kQueues = 20, kCounters = 60, kStaffers = 60;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Pads to two digits, so ("Q", 7) gives "Q07". Both writers build their keys here, which makes the
// visits and the summaries name the same queues, counters and staff.
std::string Id(const char* prefix, int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s%02d", prefix, i);
  return buf;
}

bool Exec(CADODatabase& db, const std::string& sql, const std::vector<CDbValue>& params = {}) {
  if (db.Execute(sql, params)) return true;
  std::fprintf(stderr, "qreportbench: %s: %s\n", sql.c_str(),
               db.last_error().description().c_str());
  return false;
}

// A year of summary rows ending the day before `last`, written directly.
bool WriteYear(CADODatabase& db, const std::string& last, int* rows) {
  // The fixed seed repeats the same sequence of figures on every run with the same standard
  // library; only the dates move with `last`.
  std::mt19937 rng(2027);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // One transaction holds the whole year, 365 * (20 + 60 + 60) = 51,100 summary rows, so the time
  // measured is not that of a commit per row.
  if (!db.BeginTrans()) return false;
  *rows = 0;
  for (int d = 365; d >= 1; --d) {
    const std::string day = AddDays(last, -d);
    const struct {
      const char* kind;
      const char* prefix;
      int n;
    } kinds[] = {
        {kQueueKind, "Q", kQueues}, {kCounterKind, "W", kCounters}, {kStafferKind, "S", kStaffers}};
    for (const auto& k : kinds) {
      for (int i = 0; i < k.n; ++i) {
        // With at least 50 entries and at most 20 unserved, served is 30 or more. That keeps
        // served - 5 positive and gives the ratings draw below a valid range, 0 to at least 7.
        const int entries = uniform(50, 400), served = entries - uniform(0, 20);
        const int ratings = uniform(0, served / 4);
        // The p50 and p90 ranges meet only at their ends (60-900 and 900-3000 for waits), so a p90
        // is never below its p50. The rating sum is ratings * 4.2, an average of 4.2. The braced
        // list is evaluated left to right, which keeps the random draws in a fixed order.
        if (!Exec(db,
                  "insert into report_day (r_day, r_kind, r_key, r_name, r_entries, r_served, "
                  "r_unserved, r_wait_n, r_wait_p50, r_wait_p90, r_service_n, r_service_p50, "
                  "r_service_p90, r_rating_n, r_rating_sum) values (?, ?, ?, ?, ?, ?, ?, ?, ?, "
                  "?, ?, ?, ?, ?, ?)",
                  {day, std::string(k.kind), Id(k.prefix, i), "名称" + Id(k.prefix, i), entries,
                   served, entries - served, served, uniform(60, 900) * 1.0,
                   uniform(900, 3000) * 1.0, served - 5, uniform(60, 600) * 1.0,
                   uniform(600, 1800) * 1.0, ratings, ratings * 4.2})) {
          return false;
        }
        ++*rows;
      }
    }
    // One row per day, not counted in *rows.
    if (!Exec(db, "insert into report_days (d_day, d_visits) values (?, 0)", {day})) return false;
  }
  return db.CommitTrans();
}

// Seven days of 20,000 visits each, ending the day before `last`; a third of the clients rated
// on the last day.
bool WriteVisits(CADODatabase& db, const std::string& last) {
  std::mt19937 rng(7);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  if (!db.BeginTrans()) return false;
  // Runs on across the days, from 1 to 140,000, so no client id repeats.
  int client = 1;
  for (int d = 7; d >= 1; --d) {
    const std::time_t start = DayStartOf(AddDays(last, -d));
    for (int i = 0; i < 20000; ++i, ++client) {
      // Entry falls 7 to 18 hours after the start of the day. With at most an hour's wait and 15
      // minutes of service, the last visit ends by 19:15 and stays within its day.
      const std::time_t enter = start + 7 * 3600 + uniform(0, 11 * 3600);
      const int c = uniform(0, kCounters - 1);
      // One visitor in 20 on average is never called and gets default values for counter, staff
      // member, call and leave.
      const bool called = uniform(0, 19) != 0;
      const std::time_t call = enter + uniform(0, 3600);
      const std::vector<CDbValue> params = {
          Id("Q", uniform(0, kQueues - 1)),
          client,
          called ? CDbValue(Id("W", c)) : CDbValue(),
          called ? CDbValue(Id("S", c)) : CDbValue(),
          CDbTime(enter),
          called ? CDbValue(CDbTime(call)) : CDbValue(),
          called ? CDbValue(CDbTime(call + uniform(30, 900))) : CDbValue()};
      if (!Exec(db,
                "insert into node_msg (node_queue_id, node_client_id, node_wnd_id, "
                "node_operator, node_time_enter, node_time_call, node_time_leave) values (?, ?, "
                "?, ?, ?, ?, ?)",
                params)) {
        return false;
      }
      // Of 20,000 visits, 6,667 have an index divisible by 3; those never called drop out, leaving
      // about 6,330 ratings. Client and entry time repeat those of the node_msg row just written.
      if (d == 1 && called && i % 3 == 0 &&
          !Exec(db,
                "insert into client_pool (c_id, c_queue_id, c_time_enter, c_score_value, "
                "c_score_counter, c_score_staffer) values (?, '@Done', ?, ?, ?, ?)",
                {client, CDbTime(enter), std::to_string(uniform(1, 5)), Id("W", c), Id("S", c)})) {
        return false;
      }
    }
  }
  return db.CommitTrans();
}

// The slowest and the median of `runs` loads of the report.
bool TimeReport(CADODatabase& db, ReportGroup group, const PeriodRange& range, const char* what) {
  std::vector<double> times;
  Report report;
  for (int run = 0; run < 7; ++run) {
    const Clock::time_point t = Clock::now();
    // A new ReportQuery for each run, so nothing held in that object carries over to the next
    // load.
    const CDbStatus s = ReportQuery(&db).Load(group, range, &report);
    // Taken before the status is looked at, so error output is not timed.
    times.push_back(Ms(t));
    if (!s) {
      std::fprintf(stderr, "qreportbench: %s: %s\n", what, s.message().c_str());
      return false;
    }
  }
  std::sort(times.begin(), times.end());
  // Seven runs make index 3 the exact median. The first load is not discarded, so a cold start can
  // show up as the slowest.
  std::printf("  %-26s %4zu lines  median %7.2f ms  slowest %7.2f ms\n", what, report.lines.size(),
              times[times.size() / 2], times.back());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool postgres = argc > 1 && std::strcmp(argv[1], "--postgres") == 0;
  if (argc > 1 && !postgres) {
    std::fputs("Usage: qreportbench [--postgres]\n", stderr);
    return 2;
  }
  // Declared before the database and the connection, so it is destroyed after both: the cluster
  // outlives everything that uses it. It stays null with SQLite.
  std::unique_ptr<qms::bench::PostgresCluster> cluster;
  if (postgres) {
    cluster = std::make_unique<qms::bench::PostgresCluster>();
    if (!cluster->error().empty()) {
      std::fprintf(stderr, "qreportbench: %s\n", cluster->error().c_str());
      return 1;
    }
  }
  qms::bench::BenchDatabase database(postgres);
  if (!database.error().empty()) {
    std::fprintf(stderr, "qreportbench: %s\n", database.error().c_str());
    return 1;
  }
  CADODatabase db;
  if (!db.Open(database.StandaloneConnection())) {
    std::fprintf(stderr, "qreportbench: cannot open: %s\n", db.last_error().description().c_str());
    return 1;
  }
  std::printf("qreportbench on %s: %d queues, %d counters, %d staff\n",
              postgres ? "PostgreSQL" : "SQLite", kQueues, kCounters, kStaffers);
  // Read once, so a run that passes midnight keeps the same dates throughout.
  const std::string today = DayText(std::time(nullptr));
  int rows = 0;
  Clock::time_point t = Clock::now();
  if (!WriteYear(db, today, &rows)) return 1;
  std::printf("  a year of summaries: %d rows written in %.0f ms\n", rows, Ms(t));

  // A day 40 days back lies in a month that is already over, and that month and the one before it
  // both fall inside the year written above.
  const PeriodRange month = PeriodOf(ReportPeriod::kMonth, AddDays(today, -40));
  // Exactly the 365 days WriteYear filled; it wrote nothing for the period before them.
  const PeriodRange year = {AddDays(today, -365), AddDays(today, -1)};
  const struct {
    ReportGroup group;
    const char* name;
  } groups[] = {{ReportGroup::kQueue, "queue"},
                {ReportGroup::kCounter, "counter"},
                {ReportGroup::kStaffer, "staffer"}};
  for (const auto& g : groups) {
    if (!TimeReport(db, g.group, month, (std::string("month by ") + g.name).c_str()) ||
        !TimeReport(db, g.group, year, (std::string("year by ") + g.name).c_str())) {
      return 1;
    }
  }
  // Loaded again outside the timed parts, so the export figures leave out the query.
  Report report;
  if (!ReportQuery(&db).Load(ReportGroup::kCounter, year, &report)) return 1;
  t = Clock::now();
  const std::string csv = ReportCsv(report);
  std::printf("  CSV of the year by counter: %zu bytes in %.2f ms\n", csv.size(), Ms(t));
  qms::testing::TempDir dir;
  t = Clock::now();
  // The file name is appended directly, so dir.path() must end with a separator.
  if (qms::Outcome written = WriteReportXlsx(report, dir.path() + "year.xlsx"); !written) {
    std::fprintf(stderr, "qreportbench: %s\n", written.reason().c_str());
    return 1;
  }
  std::printf("  XLSX of the year by counter: %.2f ms\n", Ms(t));

  // The visits are written only after the reports are timed, so these rows cannot affect those
  // figures.
  t = Clock::now();
  if (!WriteVisits(db, today)) return 1;
  std::printf("  7 days of 20000 visits written in %.0f ms\n", Ms(t));
  DaySummariser summariser(&db);
  // The last day written, the only one with ratings and with six days of visits before it.
  // WriteYear has already stored summary rows for it, so even the first run meets existing ones.
  const std::string day = AddDays(today, -1);
  for (int run = 1; run <= 3; ++run) {
    int written = 0;
    t = Clock::now();
    const CDbStatus s = summariser.SummariseDay(day, &written);
    if (!s) {
      std::fprintf(stderr, "qreportbench: summary: %s\n", s.message().c_str());
      return 1;
    }
    std::printf("  summarising one day of 20000 visits (run %d): %d rows in %.0f ms\n", run,
                written, Ms(t));
  }
  return 0;
}
