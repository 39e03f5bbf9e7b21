// qsummary: writes the daily summaries of the report tables for every finished day that has visit
// history and no summary yet, or summarises one given day again. Meant for a daily job beside the
// server (the server itself summarises at start-up, before it deletes old history).
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "common/db/ado_database.h"
#include "common/db/connection_string.h"
#include "common/db/tool_command_line.h"
#include "common/reports/day_summariser.h"

namespace {

// Also printed after a malformed day. The exit statuses it promises are the ones Fail and main
// return, so change them together.
const char kUsage[] =
    "Usage: qsummary CONNECTION [DAY]\n"
    "       qsummary --db-ini [DAY]\n"
    "Writes the daily report summaries (report_day) for every day before today that has visit\n"
    "history (node_msg) and no summary yet. With DAY (YYYY-MM-DD) that one day is summarised\n"
    "again from what the history still holds, replacing its summary.\n"
    "\n"
    "CONNECTION  \"Provider=SQLite;Data Source=PATH\" or\n"
    "            \"Provider=PostgreSQL;host=H;port=P;dbname=D;user=U;password=W\" or\n"
    "            \"postgresql://U@H:P/D\"\n"
    "  --db-ini  take the connection string from Lib\\db.ini of the program directory\n"
    "  --help    this text\n"
    "  --version the version\n"
    "Ratings live with the day's clients, which the server deletes at its next start: a day\n"
    "summarised after that has its visits but no ratings.\n"
    "Exit status: 0 summarised (or nothing to do), 1 failed, 2 wrong arguments.\n";

// Returns the exit status for a failure, so that main can report and leave in one statement.
int Fail(const std::string& what) {
  std::fprintf(stderr, "qsummary: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  qms::db::ToolCommandLine line;
  // A value here is the exit status to end with; without one the run goes on.
  if (const auto status =
          qms::db::ParseToolCommandLine(argc, argv, "qsummary", kUsage, {"--db-ini"}, &line)) {
    return *status;
  }
  if (!qms::db::HasToolArguments(line, 0) && !qms::db::HasToolArguments(line, 1)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Has to run before line.positional is read below: what stands at its front afterwards is taken
  // as the day.
  const qms::Result<std::string> taken = qms::db::TakeToolConnection(line);
  if (!taken || taken.value().empty()) return Fail(taken.reason());
  const std::string& connection = taken.value();
  std::string day;
  if (!line.positional.empty()) {
    day = line.positional.front();
    // DayStartOf gives -1 for a text that is not a day. Checking before the database is opened
    // makes this a wrong argument (2) rather than a failure (1).
    if (qms::reports::DayStartOf(day) < 0) {
      std::fprintf(stderr, "qsummary: not a day (YYYY-MM-DD): %s\n%s", day.c_str(), kUsage);
      return 2;
    }
  }
  // Messages show this form, because the connection string itself may hold a password.
  const std::string shown = qms::db::RedactConnectionString(connection);
  CADODatabase db;
  if (!db.Open(connection)) {
    return Fail("cannot open the database (" + shown + "): " + db.last_error().description());
  }
  if (!day.empty()) {
    int rows = 0;
    // A refusal, because the raw rows behind an existing summary are gone, also arrives here as a
    // failed status; the old summary stays and the exit status is 1.
    const CDbStatus s = qms::reports::DaySummariser(&db).SummariseDay(day, &rows);
    if (!s) return Fail("summary of " + day + " failed: " + s.message());
    std::printf("qsummary: %s summarised (%d rows)\n", day.c_str(), rows);
    return 0;
  }
  std::vector<std::string> days;
  // No log is passed: the tool reports on stdout and stderr itself.
  const CDbStatus s = qms::reports::SummariseFinishedDays(db, std::time(nullptr), nullptr, &days);
  // Printed before the status is looked at, since days finished ahead of a failure stay
  // summarised. If the third of five days fails, two lines appear, then the error.
  for (const std::string& d : days) std::printf("qsummary: %s summarised\n", d.c_str());
  if (!s) return Fail("summary failed: " + s.message());
  // Reached after success alone, so an empty list means there was nothing to do.
  if (days.empty()) std::printf("qsummary: every finished day is summarised\n");
  return 0;
}
