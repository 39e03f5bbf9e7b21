// The reports on both engines: a generated month of visit history summarised into report_day,
// the report's figures for a day and a month (with the previous period) against figures worked
// out here from the raw rows, summarising again changes nothing, the unsummarised days are
// exactly the finished days with history, the CSV reads back cell for cell and the XLSX workbook
// (read by python3's openpyxl) holds the same numbers, and qsummary's exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "common/base/percentile.h"
#include "common/base/time_text.h"
#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/reports/day_summariser.h"
#include "common/reports/report_export.h"
#include "common/reports/report_query.h"
#include "common/testing/child_process.h"

namespace {

using Engine = CADODatabase::Engine;
using namespace qms::reports;

// One generated visit: a node_msg row. Times 0 are not set.
struct RawVisit {
  // Numbers run on from day to day and are not reused, so a client number also fixes the day.
  // ExpectedFigures relies on this when it matches a rating to a visit by client alone.
  int client = 0;
  std::string queue, counter, staffer;
  std::time_t enter = 0, call = 0, leave = 0;
};
// Carries no queue, as the stored rating has none; a queue's ratings have to be found through the
// client's visits.
struct RawRating {
  int client = 0;
  std::time_t enter = 0;
  std::string value, counter, staffer;
};

const char* const kQueues[] = {"A", "B,\"x\"", "C"};  // a key a CSV has to quote
// Parallel to kStaffers: the staffer at index c normally works at the counter at index c.
const char* const kCounters[] = {"W1", "W2", "W3", "W4"};
const char* const kStaffers[] = {"1001", "1002", "1003", "1004"};

// Seven weeks before 2024-04-01, Sundays off; one visit of "today" and rows the figures leave out
// (into "@Done", with the record's "no time" as call or enter time).
struct History {
  std::vector<RawVisit> visits;
  std::vector<RawRating> ratings;
  // A set, so iteration gives the days in date order; the tests compare it directly with the list
  // of unsummarised days.
  std::set<std::string> days;  // the days with visits, before "today"
  // The clock the tests pass in place of the real one: 10:00 on 2024-04-01, when that day has a
  // visit but is not finished.
  std::time_t now = 0;
};

// The fixed seed makes every run of one build produce the same history, so both engines are tested
// on the same rows and a failure can be repeated.
History Generate() {
  History h;
  std::mt19937 rng(28);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  int client = 1;
  // Comparing as text works because zero-padded "YYYY-MM-DD" sorts like the dates. The loop covers
  // 51 days, 8 of them Sundays, which leaves 43 days with visits.
  for (std::string day = "2024-02-10"; day < "2024-04-01"; day = AddDays(day, 1)) {
    const std::time_t start = DayStartOf(day);
    if (qms::LocalTime(start).tm_wday == 0) continue;
    h.days.insert(day);
    const int clients = uniform(20, 60);
    for (int i = 0; i < clients; ++i, ++client) {
      // One client in five makes two visits, possibly to the same queue or the same counter.
      const int visits = uniform(0, 4) == 0 ? 2 : 1;
      // Entering falls between 08:00 and 17:00. Even a second visit cannot cross midnight: 17:00
      // plus 3000 s of waiting, 1200 s of service and 30 s is 18:10:30, and another full wait and
      // service end by 19:20:30.
      std::time_t t = start + 8 * 3600 + uniform(0, 9 * 3600);
      std::vector<std::size_t> called;  // indices: the vector grows
      for (int v = 0; v < visits; ++v) {
        RawVisit r;
        r.client = client;
        r.queue = kQueues[uniform(0, 2)];
        r.enter = t;
        // About a fifth of the visits are never called; they keep an empty counter and staffer and
        // become the unserved ones.
        if (uniform(0, 9) < 8) {
          const int c = uniform(0, 3);
          r.call = t + uniform(0, 3000);
          r.counter = kCounters[c];
          // One call in ten is made by the staffer of the next counter, wrapping from index 3 to
          // 0. Without this the counter and staffer reports would hold the same figures and a
          // mix-up of the two would go unnoticed.
          r.staffer = kStaffers[uniform(0, 9) == 0 ? (c + 1) % 4 : c];
          // A fifth of the called visits get no leaving time: they count as served and give a
          // wait, but no service time.
          if (uniform(0, 9) < 8) r.leave = r.call + uniform(20, 1200);
        }
        h.visits.push_back(r);
        if (r.call != 0) called.push_back(h.visits.size() - 1);
        // A client's next visit begins 30 s after leaving, or 30 s after entering when no leaving
        // time was set.
        t = (r.leave != 0 ? r.leave : t) + 30;
      }
      // Only a client who was called can rate, so each rating has a counter, a staffer and a visit
      // to belong to.
      if (!called.empty() && uniform(0, 2) == 0) {
        // The reference stays valid because nothing is added to h.visits while it is in use.
        const RawVisit& rated = h.visits[called[static_cast<std::size_t>(
            uniform(0, static_cast<int>(called.size()) - 1))]];
        // "好" is here to be left out of the rating figures, and "4.5" to show a mean that whole
        // numbers alone would not give.
        static const char* const values[] = {"5", "4", "3", "1", "好", "4.5"};
        h.ratings.push_back(
            {client, start + 8 * 3600 + 1, values[uniform(0, 5)], rated.counter, rated.staffer});
      }
    }
    // The "@Done" row has a counter and staffer but no call time. If the summary counted it, the
    // day's entries would be one too high.
    h.visits.push_back({client++, "@Done", "W1", "1001", start + 9 * 3600, 0, 0});
  }
  const std::time_t today = DayStartOf("2024-04-01");
  // Not entered in h.days: it must stay unsummarised until `now` has moved to the next day.
  h.visits.push_back({client++, "A", "", "", today + 9 * 3600, 0, 0});
  h.now = today + 10 * 3600;
  return h;
}

// The figures of `kind:key` worked out from the raw rows, day by day, then combined as the report
// says it combines them.
struct Expected {
  // wait_50, wait_90 and their service counterparts hold sums of count times percentile, not
  // percentiles. They mean something only after ExpectFigures divides them by wait_n or service_n.
  int entries = 0, served = 0, unserved = 0, days = 0;
  double wait_n = 0, wait_50 = 0, wait_90 = 0, service_n = 0, service_50 = 0, service_90 = 0;
  int rating_n = 0;
  double rating_sum = 0;
};

// Works in two passes: visits and ratings are first gathered per key and day, since a percentile
// needs the single times of its day, and the days are then added up per key. `from` and `to` are
// both included.
std::map<std::string, Expected> ExpectedFigures(const History& h, const std::string& kind,
                                                const std::string& from, const std::string& to) {
  struct DayOf {
    Expected e;
    std::vector<double> waits, services;
  };
  std::map<std::pair<std::string, std::string>, DayOf> per_day;  // (key, day)
  auto key_of = [&](const RawVisit& v) {
    return kind == "queue" ? v.queue : kind == "counter" ? v.counter : v.staffer;
  };
  for (const RawVisit& v : h.visits) {
    const std::string day = DayText(v.enter);
    if (v.queue == "@Done" || day < from || day > to) continue;
    // A visit that was never called belongs to no counter or staffer, so unserved visits show up
    // in the queue figures only.
    if (kind != "queue" && v.call == 0) continue;
    // The entry is created on first use, and its existence is what later counts as a day with a
    // row.
    DayOf& d = per_day[{key_of(v), day}];
    ++d.e.entries;
    if (v.call == 0) {
      ++d.e.unserved;
      continue;
    }
    ++d.e.served;
    d.waits.push_back(static_cast<double>(v.call - v.enter));
    if (v.leave != 0) d.services.push_back(static_cast<double>(v.leave - v.call));
  }
  for (const RawRating& r : h.ratings) {
    const std::string day = DayText(r.enter);
    double value = 0;
    // Ratings that are not numbers are dropped before an entry is made for them, so they can
    // neither add to the count nor create a day.
    if (day < from || day > to || !RatingNumber(r.value, &value)) continue;
    std::string key = kind == "counter" ? r.counter : kind == "staffer" ? r.staffer : "";
    // The queue is that of the client's last called visit at the rated counter, because the loop
    // does not stop at the first match. A client served at W2 for A and then again at W2 for C has
    // the rating counted for C.
    if (kind == "queue") {
      for (const RawVisit& v : h.visits) {
        if (v.client == r.client && v.counter == r.counter && v.call != 0) key = v.queue;
      }
    }
    if (key.empty()) continue;
    DayOf& d = per_day[{key, day}];
    ++d.e.rating_n;
    d.e.rating_sum += value;
  }
  // Weighting example: a day of 2 waits with median 100 and a day of 1 wait with median 400 give
  // wait_n = 3 and wait_50 = 2*100 + 1*400 = 600, so the range shows 200 and not the plain average
  // 250.
  std::map<std::string, Expected> out;
  for (auto& [key_day, d] : per_day) {
    Expected& e = out[key_day.first];
    ++e.days;
    e.entries += d.e.entries;
    e.served += d.e.served;
    e.unserved += d.e.unserved;
    e.rating_n += d.e.rating_n;
    e.rating_sum += d.e.rating_sum;
    // A day whose visits were all unserved still counts in `days` and `entries`, but it has no
    // percentile and must carry no weight.
    if (!d.waits.empty()) {
      const double n = static_cast<double>(d.waits.size());
      e.wait_n += n;
      e.wait_50 += n * qms::Percentile(d.waits, 50);
      e.wait_90 += n * qms::Percentile(d.waits, 90);
    }
    if (!d.services.empty()) {
      const double n = static_cast<double>(d.services.size());
      e.service_n += n;
      e.service_50 += n * qms::Percentile(d.services, 50);
      e.service_90 += n * qms::Percentile(d.services, 90);
    }
  }
  return out;
}

// Uses only non-fatal checks, so one failing key reports each of its wrong figures and the caller
// goes on to the next key.
void ExpectFigures(const Figures& f, const Expected& e, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(f.days, e.days);
  EXPECT_EQ(f.entries, e.entries);
  EXPECT_EQ(f.served, e.served);
  EXPECT_EQ(f.unserved, e.unserved);
  EXPECT_EQ(f.wait.count, static_cast<int>(e.wait_n));
  // With no waits the expected figure is 0, not a division by zero. The tolerance absorbs the
  // different rounding of sums made in the database and here.
  EXPECT_NEAR(f.wait.p50, e.wait_n > 0 ? e.wait_50 / e.wait_n : 0, 1e-6);
  EXPECT_NEAR(f.wait.p90, e.wait_n > 0 ? e.wait_90 / e.wait_n : 0, 1e-6);
  EXPECT_EQ(f.service.count, static_cast<int>(e.service_n));
  EXPECT_NEAR(f.service.p50, e.service_n > 0 ? e.service_50 / e.service_n : 0, 1e-6);
  EXPECT_NEAR(f.service.p90, e.service_n > 0 ? e.service_90 / e.service_n : 0, 1e-6);
  EXPECT_EQ(f.rating_count, e.rating_n);
  EXPECT_NEAR(f.rating_mean, e.rating_n > 0 ? e.rating_sum / e.rating_n : 0, 1e-9);
}

// A CSV text back into cells (quoted fields, doubled quotes, CRLF line ends).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  // Starts with one empty row so that rows.back() is valid from the first character. A cell is
  // stored only at a comma or a CRLF, so the text has to end with a line end.
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // A doubled quote must be tested before a single one, or it would end the field early. The
      // field "B,""x""" comes back as B,"x": the comma is kept as text, each pair gives one quote,
      // and the last quote closes the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(cell));
      cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(std::move(cell));
      cell.clear();
      rows.emplace_back();
      ++i;
    } else {
      cell += c;
    }
  }
  // The CRLF of the last line has opened a row that never received a cell; it is removed so the
  // row count matches the table.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// Each test fills its own database from the same generated history, once per engine. The tests
// compare the database's answers with history_, which stays in memory unchanged even when a test
// deletes rows.
class ReportsTest : public ::testing::TestWithParam<Engine> {
 protected:
  // A fatal failure here, also one inside Exec, keeps the test body from running on a half-filled
  // database.
  void SetUp() override {
    ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
    ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
    // Queue "B,\"x\"" has no configured name, and below only W1 and 1001 get one, so the reports
    // also meet keys without a name.
    Exec(
        "insert into category_msg (queue_id, queue_name_show) values ('A', '内科'), "
        "('C', '放射科')");
    Exec("insert into counter_msg (window_id, window_name_show) values ('W1', '1号窗口')");
    Exec("insert into staffer_msg (work_id, work_name) values ('1001', '张医生')");
    // One transaction for the whole history: well over a thousand inserts committed singly would
    // make each test slow.
    ASSERT_TRUE(db_.BeginTrans());
    for (const RawVisit& v : history_.visits) {
      Exec(
          "insert into node_msg (node_queue_id, node_client_id, node_wnd_id, node_operator, "
          "node_time_enter, node_time_call, node_time_leave) values (?, ?, ?, ?, ?, ?, ?)",
          {v.queue, v.client, v.counter, v.staffer, Time(v.enter), Time(v.call), Time(v.leave)});
    }
    // Only rated clients get a client_pool row. Its time is the rating's 08:00:01, which puts the
    // rating on the same day as the visit.
    for (const RawRating& r : history_.ratings) {
      Exec(
          "insert into client_pool (c_id, c_queue_id, c_time_enter, c_score_value, "
          "c_score_counter, c_score_staffer) values (?, '@Done', ?, ?, ?, ?)",
          {r.client, CDbTime(r.enter), r.value, r.counter, r.staffer});
    }
    // Rows that belong to no day: the "no time" marker as enter time, and as call time.
    const std::time_t no_time = qms::MakeLocalTime(1977, 7, 7, 7, 7, 7);
    // Client 99999 cannot clash with a generated one: 43 days of at most 61 numbers each, and one
    // for today, stay below 2700.
    Exec(
        "insert into node_msg (node_queue_id, node_client_id, node_time_enter) values "
        "('A', 99999, ?)",
        {CDbTime(no_time)});
    ASSERT_TRUE(db_.CommitTrans()) << db_.last_error().description();
  }

  // Turns the 0 of an unset time into an empty value, so that it is not stored as the moment 0
  // stands for.
  static CDbValue Time(std::time_t t) { return t == 0 ? CDbValue() : CDbValue(CDbTime(t)); }

  // The assertion returns from Exec only; the calling test carries on after a failed statement,
  // though it is then marked as failed.
  void Exec(const std::string& sql, const std::vector<CDbValue>& params = {}) {
    ASSERT_TRUE(db_.Execute(sql, params)) << sql << ": " << db_.last_error().description();
  }

  // Every summary row as text, in a fixed order.
  std::vector<std::string> SummaryRows() {
    CADORecordset rs(&db_);
    std::vector<std::string> out;
    EXPECT_TRUE(rs.Open("select * from report_day", {})) << rs.last_error().description();
    // A failed Open has already been reported by the EXPECT; the IsOpen test then ends the loop
    // with no rows.
    for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) {
      std::string line;
      for (const char* c : {"r_day", "r_kind", "r_key", "r_name", "r_entries", "r_served",
                            "r_unserved", "r_wait_n", "r_wait_p50", "r_wait_p90", "r_service_n",
                            "r_service_p50", "r_service_p90", "r_rating_n", "r_rating_sum"}) {
        std::string v;
        rs.GetFieldValue(c, v);
        // The separator follows every field, so a prefix such as "2024-03-12|queue|C|" matches
        // that key exactly and not a longer one that begins with C.
        line += v + "|";
      }
      out.push_back(line);
    }
    // The select gives no order, so two calls could return the same rows differently; sorting
    // makes the lists comparable with ==.
    std::sort(out.begin(), out.end());
    return out;
  }

  // Summarises the finished days; `except` were summarised before.
  void SummariseAll(const std::set<std::string>& except = {}) {
    std::vector<std::string> days;
    const CDbStatus s = SummariseFinishedDays(db_, history_.now, nullptr, &days);
    ASSERT_TRUE(s) << s.message();
    std::set<std::string> expected;
    // set_difference needs both inputs sorted, which std::set guarantees.
    std::set_difference(history_.days.begin(), history_.days.end(), except.begin(), except.end(),
                        std::inserter(expected, expected.end()));
    ASSERT_EQ(std::set<std::string>(days.begin(), days.end()), expected);
  }

  // Declaration order matters: db_ comes after test_db_, so the connection is destroyed before the
  // database it is open on.
  History history_ = Generate();
  qms::db::testing::TestDatabase test_db_{GetParam()};
  CADODatabase db_;
};

// Checks each grouping over a month, a Tuesday and a Monday-to-Sunday week. Every figure of the
// current and previous period is compared with ExpectedFigures, and the date arithmetic is then
// checked on its own.
TEST_P(ReportsTest, MonthReportMatchesTheRawRows) {
  ASSERT_NO_FATAL_FAILURE(SummariseAll());
  const PeriodRange month = PeriodOf(ReportPeriod::kMonth, "2024-03-15");
  ASSERT_EQ(month.from, "2024-03-01");
  ASSERT_EQ(month.to, "2024-03-31");
  const struct {
    ReportGroup group;
    const char* kind;
  } groups[] = {{ReportGroup::kQueue, "queue"},
                {ReportGroup::kCounter, "counter"},
                {ReportGroup::kStaffer, "staffer"}};
  for (const auto& g : groups) {
    for (const PeriodRange& range : {month, PeriodOf(ReportPeriod::kDay, "2024-03-12"),
                                     PeriodOf(ReportPeriod::kWeek, "2024-03-13")}) {
      Report report;
      const CDbStatus s = ReportQuery(&db_).Load(g.group, range, &report);
      ASSERT_TRUE(s) << s.message();
      const std::map<std::string, Expected> now =
          ExpectedFigures(history_, g.kind, range.from, range.to);
      // Uses the previous range the report itself chose, so a wrong range would not show here; the
      // PreviousRange checks further down cover that.
      const std::map<std::string, Expected> before =
          ExpectedFigures(history_, g.kind, report.previous.from, report.previous.to);
      // Guards against a comparison of nothing with nothing, which would pass.
      ASSERT_FALSE(now.empty());
      ASSERT_FALSE(before.empty());
      // The union of both periods' keys: a key seen only in the previous period must still have a
      // line, with zeros as its current figures.
      std::set<std::string> keys;
      for (const auto& [k, e] : now) keys.insert(k);
      for (const auto& [k, e] : before) keys.insert(k);
      ASSERT_EQ(report.lines.size(), keys.size()) << g.kind << " " << range.from;
      for (const ReportLine& line : report.lines) {
        const std::string what = std::string(g.kind) + " " + line.key + " " + range.from;
        ExpectFigures(line.current, now.count(line.key) ? now.at(line.key) : Expected(), what);
        ExpectFigures(line.previous, before.count(line.key) ? before.at(line.key) : Expected(),
                      what + " previous");
      }
      int entries = 0;
      for (const auto& [k, e] : now) entries += e.entries;
      EXPECT_EQ(report.total.entries, entries);
    }
  }
  // The previous period of a month is the month before it; of any other range the same number of
  // days just before it. A week begins on Monday.
  EXPECT_EQ(PreviousRange(month).from, "2024-02-01");
  EXPECT_EQ(PreviousRange(month).to, "2024-02-29");
  // One day short of the whole of March, so the calendar-month rule does not apply: the 30 days
  // ending on 2024-02-29 are all of February and 31 January.
  EXPECT_EQ(PreviousRange({"2024-03-01", "2024-03-30"}).from, "2024-01-31");
  EXPECT_EQ(PreviousRange({"2025-01-01", "2025-01-31"}).from, "2024-12-01");
  EXPECT_EQ(PeriodOf(ReportPeriod::kWeek, "2024-03-13").from, "2024-03-11");
  EXPECT_EQ(PeriodOf(ReportPeriod::kWeek, "2024-03-17").to, "2024-03-17");
  // Edge cases: the last and first day of a month, February in a leap year and in a common one,
  // and a week that spans the new year.
  const struct {
    ReportPeriod period;
    const char *day, *from, *to;
  } periods[] = {
      {ReportPeriod::kMonth, "2024-12-31", "2024-12-01", "2024-12-31"},
      {ReportPeriod::kMonth, "2024-02-01", "2024-02-01", "2024-02-29"},
      {ReportPeriod::kMonth, "2023-02-15", "2023-02-01", "2023-02-28"},
      {ReportPeriod::kWeek, "2025-01-01", "2024-12-30", "2025-01-05"},
      {ReportPeriod::kDay, "2024-06-30", "2024-06-30", "2024-06-30"},
  };
  for (const auto& p : periods) {
    const PeriodRange r = PeriodOf(p.period, p.day);
    EXPECT_EQ(r.from, p.from) << p.day;
    EXPECT_EQ(r.to, p.to) << p.day;
  }
  EXPECT_EQ(DaysIn({"2024-01-01", "2024-12-31"}), 366);
  EXPECT_EQ(PreviousRange({"2025-01-01", "2025-01-07"}).from, "2024-12-25");
  // Names come from the configuration as it was when the day was summarised.
  Report queues;
  ASSERT_TRUE(ReportQuery(&db_).Load(ReportGroup::kQueue, month, &queues));
  EXPECT_EQ(queues.lines.front().key, "A");
  EXPECT_EQ(queues.lines.front().name, "内科");
  Report bad;
  EXPECT_FALSE(ReportQuery(&db_).Load(ReportGroup::kQueue, {"2024-03-31", "2024-03-01"}, &bad));
  // As text this range is in order; it must be refused because 30 February is not a date.
  EXPECT_FALSE(ReportQuery(&db_).Load(ReportGroup::kQueue, {"2024-02-30", "2024-03-01"}, &bad));
}

TEST_P(ReportsTest, SummarisingAgainReplacesTheDay) {
  ASSERT_NO_FATAL_FAILURE(SummariseAll());
  const std::vector<std::string> first = SummaryRows();
  ASSERT_FALSE(first.empty());
  DaySummariser summariser(&db_);
  // Repeats one day twice in a row and then takes an earlier one, so neither repetition nor going
  // back in time may alter the rows.
  for (const char* day : {"2024-03-12", "2024-03-12", "2024-02-20"}) {
    ASSERT_TRUE(summariser.SummariseDay(day));
  }
  EXPECT_EQ(SummaryRows(), first);

  // The history of a day changes (its queue C visits deleted): summarising it again replaces its
  // rows, it adds none beside them.
  const std::time_t start = DayStartOf("2024-03-12");
  // The bounds are half open: midnight of the next day belongs to the next day.
  Exec(
      "delete from node_msg where node_queue_id='C' and node_time_enter >= ? and "
      "node_time_enter < ?",
      {CDbTime(start), CDbTime(start + 86400)});
  ASSERT_TRUE(summariser.SummariseDay("2024-03-12"));
  const std::vector<std::string> second = SummaryRows();
  // The day's row for queue C has to disappear. A summary that only updated the rows it computes
  // would leave the old one in place.
  EXPECT_LT(second.size(), first.size());
  for (const std::string& row : second) {
    EXPECT_FALSE(row.starts_with("2024-03-12|queue|C|")) << row;
  }
  // Once a day's history or its clients are deleted, summarising it again is refused and its
  // summary stays.
  Exec("delete from client_pool where c_time_enter >= ? and c_time_enter < ?",
       {CDbTime(start), CDbTime(start + 86400)});
  // Only the client rows are gone at this point, so the refusal has to come from them; node_msg
  // still holds the day's other visits.
  const CDbStatus no_clients = summariser.SummariseDay("2024-03-12");
  EXPECT_FALSE(no_clients);
  EXPECT_NE(no_clients.message().find("clients of 2024-03-12"), std::string::npos)
      << no_clients.message();
  Exec("delete from node_msg where node_time_enter >= ? and node_time_enter < ?",
       {CDbTime(start), CDbTime(start + 86400)});
  EXPECT_FALSE(summariser.SummariseDay("2024-03-12"));
  EXPECT_EQ(SummaryRows(), second);
  // A day with no history left still counts as summarised, with no rows.
  ASSERT_TRUE(summariser.SummariseDay("2030-01-01"));
  std::vector<std::string> days;
  // Two things are checked at once: the refused 2024-03-12 still counts as summarised, and the
  // empty 2030-01-01 is not reported.
  ASSERT_TRUE(summariser.FindUnsummarisedDays(history_.now, &days));
  EXPECT_TRUE(days.empty());
  EXPECT_FALSE(summariser.SummariseDay("2024-13-01"));
}

TEST_P(ReportsTest, UnsummarisedDaysAreTheFinishedDaysWithHistory) {
  DaySummariser summariser(&db_);
  std::vector<std::string> days;
  ASSERT_TRUE(summariser.FindUnsummarisedDays(history_.now, &days));
  // Compares vectors and not sets, so the days must also come oldest first and without duplicates.
  EXPECT_EQ(std::vector<std::string>(history_.days.begin(), history_.days.end()), days);

  // Takes one day from the middle and the very first one, to show that gaps are found and not just
  // the days after the latest summary.
  ASSERT_TRUE(summariser.SummariseDay("2024-03-12"));
  ASSERT_TRUE(summariser.SummariseDay("2024-02-10"));
  ASSERT_TRUE(summariser.FindUnsummarisedDays(history_.now, &days));
  EXPECT_EQ(days.size(), history_.days.size() - 2);
  EXPECT_EQ(days.front(), "2024-02-12");  // the 11th was a Sunday
  EXPECT_EQ(std::count(days.begin(), days.end(), "2024-03-12"), 0);

  // Today is not finished; a day later it is.
  ASSERT_NO_FATAL_FAILURE(SummariseAll({"2024-03-12", "2024-02-10"}));
  ASSERT_TRUE(summariser.FindUnsummarisedDays(history_.now, &days));
  EXPECT_TRUE(days.empty());
  ASSERT_TRUE(summariser.FindUnsummarisedDays(history_.now + 86400, &days));
  EXPECT_EQ(days, std::vector<std::string>{"2024-04-01"});
}

// The server's start: the finished days summarised first, then yesterday's clients and the old
// history deleted as the day's clean-up does. The summaries keep the ratings, the next start finds
// nothing to do and changes nothing.
TEST_P(ReportsTest, SummariesOutliveTheCleanUp) {
  ASSERT_NO_FATAL_FAILURE(SummariseAll());
  const std::vector<std::string> rows = SummaryRows();
  // Midnight at the start of today, so the deletes below spare today's visit, which the next start
  // still has to summarise.
  const CDbTime today(DayStartOf("2024-04-01"));
  Exec("delete from client_pool where c_time_enter < ?", {today});
  Exec("delete from node_msg where node_time_enter < ?", {today});
  std::vector<std::string> days;
  ASSERT_TRUE(SummariseFinishedDays(db_, history_.now + 86400, nullptr, &days));
  EXPECT_EQ(days, std::vector<std::string>{"2024-04-01"});
  Report report;
  ASSERT_TRUE(ReportQuery(&db_).Load(ReportGroup::kCounter,
                                     PeriodOf(ReportPeriod::kMonth, "2024-03-01"), &report));
  // The raw rows are deleted by now; the expected figures come from the history in memory.
  const std::map<std::string, Expected> expected =
      ExpectedFigures(history_, "counter", "2024-03-01", "2024-03-31");
  ASSERT_EQ(report.lines.size(), expected.size());
  for (const ReportLine& line : report.lines) {
    ExpectFigures(line.current, expected.at(line.key), line.key);
  }
  EXPECT_GT(report.total.rating_count, 0);
  std::vector<std::string> after = SummaryRows();
  // The rows of the newly summarised day are taken out, so what remains must equal the rows from
  // before the clean-up.
  after.erase(std::remove_if(after.begin(), after.end(),
                             [](const std::string& r) { return r.starts_with("2024-04-01|"); }),
              after.end());
  EXPECT_EQ(after, rows);
}

// Names a spreadsheet would run as formulas are written as text.
TEST(ReportCsv, CellsThatReadAsFormulasAreWrittenAsText) {
  struct Case {
    const char* name;
    const char* written;
  } const cases[] = {
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "\"'\r=1\""},
      {"内科", "内科"},
      {"A=1", "A=1"},  // only the first character counts
      {"", ""},
  };
  for (const Case& c : cases) {
    Report report;
    report.lines.push_back({"Q1", c.name, {}, {}});
    const std::string csv = ReportCsv(report);
    const std::size_t row = csv.find("\r\nQ1,");
    ASSERT_NE(row, std::string::npos) << csv;
    // Skips the five characters CR, LF, Q, 1 and comma to reach the name. One character more than
    // the expected text is taken, so the comma proves the cell ends there: "+1" must give "'+1,"
    // and an empty name just ",".
    const std::string cell = csv.substr(row + 5, std::strlen(c.written) + 1);
    EXPECT_EQ(cell, std::string(c.written) + ",") << c.name;
  }
}

TEST_P(ReportsTest, CsvAndWorkbookHoldTheReport) {
  ASSERT_NO_FATAL_FAILURE(SummariseAll());
  Report report;
  ASSERT_TRUE(ReportQuery(&db_).Load(ReportGroup::kQueue,
                                     PeriodOf(ReportPeriod::kMonth, "2024-03-01"), &report));
  const std::vector<std::vector<std::string>> table = ReportTable(report);
  ASSERT_EQ(table.size(), report.lines.size() + 2);  // headers, lines, 合计
  EXPECT_EQ(table[0][3], "进入人数");
  EXPECT_EQ(table.back()[0], "合计");

  const std::string csv = ReportCsv(report);
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF"));
  // The three bytes of the byte order mark are cut off first, or they would become part of the
  // first header cell.
  EXPECT_EQ(ParseCsv(csv.substr(3)), table);
  EXPECT_NE(csv.find("\"B,\"\"x\"\"\""), std::string::npos);

  // The workbook as a download's bytes, and as a file.
  const qms::Result<std::string> workbook = ReportXlsx(report);
  ASSERT_TRUE(workbook.ok()) << workbook.reason();
  const std::string& bytes = workbook.value();
  // The signature every non-empty ZIP archive starts with; an XLSX workbook is one.
  ASSERT_TRUE(bytes.starts_with("PK\x03\x04"));
  const std::string path = test_db_.dir().WriteFile("报表.xlsx", bytes);
  const qms::Outcome written = WriteReportXlsx(report, test_db_.dir().path() + "file.xlsx");
  ASSERT_TRUE(written.ok()) << written.reason();
  // openpyxl prints each row of cells, tab-separated: text as it is, numbers with repr.
  const std::string script =
      "import sys, openpyxl\n"
      "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
      "out = open(sys.argv[2], 'w', encoding='utf-8')\n"
      "for row in ws.iter_rows(values_only=True):\n"
      "    out.write('\\t'.join('' if v is None else str(v) for v in row) + '\\n')\n";
  const std::string script_path = test_db_.dir().WriteFile("read.py", script);
  const std::string out_path = test_db_.dir().path() + "cells.txt";
  qms::testing::ChildProcess python({"/usr/bin/python3", script_path, path, out_path});
  // Wait gives no value when the time runs out, which is not equal to 0, so a hanging script fails
  // here too.
  ASSERT_EQ(python.Wait(std::chrono::seconds(60)), 0);
  std::istringstream cells(test_db_.dir().ReadFile("cells.txt"));
  std::string line;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(cells, line)) {
    std::vector<std::string> row;
    std::string cell;
    // getline yields no field after a final tab, so empty cells at the end of a row are lost. That
    // affects only the title line, of which just the first cell is read; the other rows end in a
    // filled cell.
    std::istringstream fields(line);
    while (std::getline(fields, cell, '\t')) row.push_back(cell);
    rows.push_back(row);
  }
  ASSERT_EQ(rows.size(), table.size() + 1);  // the title line first
  EXPECT_NE(rows[0][0].find("2024-03-01 至 2024-03-31"), std::string::npos) << rows[0][0];
  EXPECT_EQ(rows[1], table[0]);
  // The title shifts everything by one: row r of the table is row r + 1 of the workbook. The first
  // two columns are text and compared exactly, the rest as numbers.
  for (std::size_t r = 1; r < table.size(); ++r) {
    ASSERT_EQ(rows[r + 1].size(), table[r].size()) << r;
    EXPECT_EQ(rows[r + 1][0], table[r][0]);
    EXPECT_EQ(rows[r + 1][1], table[r][1]);
    for (std::size_t c = 2; c < table[r].size(); ++c) {
      // The CSV rounds to tenths; the workbook keeps the number.
      EXPECT_NEAR(std::stod(rows[r + 1][c]), std::stod(table[r][c]), 0.05)
          << "row " << r << " column " << table[0][c];
    }
  }
  // A directory that does not exist makes the write fail; the reason has to name the path so the
  // user can tell which file was meant.
  const qms::Outcome refused =
      WriteReportXlsx(report, test_db_.dir().path() + "no/such/dir/x.xlsx");
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.reason().find("no/such/dir/x.xlsx"), std::string::npos) << refused.reason();
}

TEST_P(ReportsTest, QsummaryProgram) {
  const std::string out = test_db_.dir().path() + "out.txt";
  const std::string err = test_db_.dir().path() + "err.txt";
  // Runs the program to its end and returns its exit status, or -1 if it does not finish in time,
  // which none of the checks expects.
  auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QSUMMARY_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    qms::testing::ChildProcess child(argv, {{}, "/dev/null", out, err});
    return child.Wait(std::chrono::seconds(120)).value_or(-1);
  };
  ASSERT_EQ(run({test_db_.connection()}), 0) << test_db_.dir().ReadFile("err.txt");
  // Every day with history lies before the real today.
  EXPECT_NE(test_db_.dir().ReadFile("out.txt").find("2024-03-30 summarised"), std::string::npos);
  std::vector<std::string> days;
  // Asks with the real clock, as the program does, and not with history_.now; this way 2024-04-01
  // must be summarised as well.
  ASSERT_TRUE(DaySummariser(&db_).FindUnsummarisedDays(std::time(nullptr), &days));
  EXPECT_TRUE(days.empty());
  const std::vector<std::string> rows = SummaryRows();
  ASSERT_EQ(run({test_db_.connection()}), 0);
  EXPECT_NE(test_db_.dir().ReadFile("out.txt").find("every finished day"), std::string::npos);
  // Naming a day summarises it again even though it already has a summary, and the rows must come
  // out the same.
  ASSERT_EQ(run({test_db_.connection(), "2024-03-12"}), 0);
  EXPECT_EQ(SummaryRows(), rows);

  // Status 2 stands for wrong arguments: none at all, a day without zero padding, an unknown
  // option. Status 1 is for a database that cannot be opened.
  EXPECT_EQ(run({}), 2);
  EXPECT_EQ(run({test_db_.connection(), "2024-3-12"}), 2);
  EXPECT_EQ(run({"--frobnicate", test_db_.connection()}), 2);
  EXPECT_EQ(run({"Provider=PostgreSQL;host=127.0.0.1;port=1;dbname=none;user=x"}), 1);
  EXPECT_NE(test_db_.dir().ReadFile("err.txt").find("qsummary: cannot open"), std::string::npos);
}

// What a day's rows count: each case is one visit (and maybe a rating) and the queue's and the
// counter's figures it gives.
TEST(DaySummaryTest, WhatOneVisitCounts) {
  const std::time_t t = DayStartOf("2024-03-12") + 9 * 3600;
  const struct Case {
    const char* what;
    Visit visit;
    const char* rating;  // nullptr: none
    // counter_rows is the number of rows of the counter kind, the others are figures of the
    // queue's row. A rating from W9 gives 2 counter rows, W1 from the visit and W9 from the
    // rating, and the queue gets no rating because the client was not served at W9.
    int entries, served, unserved, waits, services, counter_rows, ratings;
  } cases[] = {
      {"called and left", {"A", "W1", "1001", 1, t, t + 60, t + 300}, "4", 1, 1, 0, 1, 1, 1, 1},
      {"never called", {"A", "", "", 1, t, 0, 0}, nullptr, 1, 0, 1, 0, 0, 0, 0},
      {"called, no leaving", {"A", "W1", "1001", 1, t, t + 5, 0}, nullptr, 1, 1, 0, 1, 0, 1, 0},
      {"call before entering",
       {"A", "W1", "1001", 1, t, t - 5, t + 9},
       nullptr,
       1,
       0,
       1,
       0,
       0,
       0,
       0},
      {"leaving before the call",
       {"A", "W1", "1001", 1, t, t + 60, t + 1},
       nullptr,
       1,
       1,
       0,
       1,
       0,
       1,
       0},
      {"finished queue", {"@Done", "W1", "1001", 1, t, t + 1, t + 2}, nullptr, 0, 0, 0, 0, 0, 0, 0},
      {"rating not a number", {"A", "W1", "1001", 1, t, t + 1, t + 2}, "好", 1, 1, 0, 1, 1, 1, 0},
      {"rating of another counter",
       {"A", "W1", "1001", 1, t, t + 1, t + 2},
       "5",
       1,
       1,
       0,
       1,
       1,
       2,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DayInput input{"2024-03-12", {c.visit}, {}};
    if (c.rating != nullptr) {
      // The rating normally names the visit's own counter and staffer; this one case names W9 and
      // no staffer.
      const bool elsewhere = std::string(c.what) == "rating of another counter";
      input.ratings.push_back({1, c.rating, elsewhere ? "W9" : "W1", elsewhere ? "" : "1001"});
    }
    // Names are looked up by kind and key joined with a colon.
    const std::vector<SummaryRow> rows = ComputeDaySummary(input, {{"queue:A", "内科"}});
    const SummaryRow* queue = nullptr;
    int counters = 0;
    for (const SummaryRow& r : rows) {
      if (r.kind == std::string(kQueueKind)) queue = &r;
      if (r.kind == std::string(kCounterKind)) ++counters;
    }
    EXPECT_EQ(counters, c.counter_rows);
    // With nothing to count there must be no queue row at all, not a row of zeros.
    if (c.entries == 0) {
      EXPECT_EQ(queue, nullptr);
      continue;
    }
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->name, "内科");
    EXPECT_EQ(queue->entries, c.entries);
    EXPECT_EQ(queue->served, c.served);
    EXPECT_EQ(queue->unserved, c.unserved);
    EXPECT_EQ(queue->wait.count, c.waits);
    EXPECT_EQ(queue->service.count, c.services);
    EXPECT_EQ(queue->rating_count, c.ratings);
  }
}

// A database made before the report tables: a read-only connection (the web hall's) still opens it
// and gets a failure, not a report, from the missing tables; the next writer makes them.
TEST(ReportTablesTest, OlderDatabaseOpensReadOnly) {
  qms::db::testing::TestDatabase test_db(Engine::kSqlite);
  {
    // The inner scope closes this connection before the read-only one is opened.
    CADODatabase db;
    ASSERT_TRUE(db.Open(test_db.connection()));
    for (const char* table : {"report_day", "report_days", "web_account", "web_audit"}) {
      ASSERT_TRUE(db.Execute(std::string("drop table ") + table));
    }
  }
  CADODatabase reader;
  ASSERT_TRUE(reader.Open(test_db.connection() + ";Mode=Read"))
      << reader.last_error().description();
  Report report;
  EXPECT_FALSE(
      ReportQuery(&reader).Load(ReportGroup::kQueue, {"2024-03-01", "2024-03-01"}, &report));
  reader.Close();
  CADODatabase writer;
  ASSERT_TRUE(writer.Open(test_db.connection()));
  // With the tables there but empty, Load succeeds: a period without rows is a valid report and
  // not an error.
  EXPECT_TRUE(
      ReportQuery(&writer).Load(ReportGroup::kQueue, {"2024-03-01", "2024-03-01"}, &report));
}

// Runs each TEST_P of the fixture once per engine. The suffixes become part of the test names, so
// they must be unique and contain only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engines, ReportsTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const auto& info) {
                           return info.param == Engine::kSqlite ? "SQLite" : "PostgreSQL";
                         });

}  // namespace
