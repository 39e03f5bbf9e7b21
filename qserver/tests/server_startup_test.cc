// The server process: single instance, the day's clean-up at start, orderly end on SIGTERM, and
// a failed start with a window (the failed starts' causes are in server_fault_test.cc).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/base/param_string.h"
#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/testing/temp_dir.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::TestServer;

// n starts at -1, so a query that fails to open can't pass for a count of 0. The condition is
// pasted into the SQL text as it stands, so callers pass only literals; "1=1" counts the whole
// pool.
int Count(CADODatabase& db, const std::string& where) {
  CADORecordset rs(&db);
  int32_t n = -1;
  if (rs.Open("select count(*) as n from client_pool where " + where)) rs.GetFieldValue("n", n);
  return n;
}

// Puts a waiting client into queue A as if staff 1001 had it in hand, so that a start which
// releases clients has something to clear. A refused insert marks the test as failed but lets it
// run on.
void AddClient(CADODatabase& db, const char* number, std::time_t enter) {
  EXPECT_TRUE(
      db.Execute("insert into client_pool (c_number, c_queue_id, c_float, c_cur_staffer, "
                 "c_time_enter) values (?, 'A', 1000, '1001', ?)",
                 {std::string(number), CDbTime(enter)}));
}

TEST(ServerStartup, SecondInstanceEndsAndTheFirstKeepsServing) {
  TestServer server;
  ASSERT_TRUE(server.Start()) << server.LogText();
  // The expected status is 1 exactly: a second process still running after the wait gives an empty
  // optional, which is unequal to 1 and fails as well.
  EXPECT_EQ(server.RunSecondInstance(), 1);
  // The login and the counter list come after the second process has ended, so they show that the
  // first one kept its port and still answers.
  auto console = server.ConnectConsole();
  ASSERT_NE(console, nullptr) << server.port("port_eye") << server.LogText();
  ASSERT_TRUE(qms::testing::SendCommand(*console, "Get_Counter_list"));
  EXPECT_NE(qms::testing::NextOfKind(*console, "counter_list"), "");
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerStartup, ClearsYesterdayKeepsTodayAndNobodyIsServed) {
  TestServer server;
  server.Seed();
  const std::time_t now = std::time(nullptr);
  // Two full days back is an earlier calendar day at whatever hour the test runs.
  AddClient(server.db(), "A001", now - 2 * 86400);
  AddClient(server.db(), "A002", now);
  // Leaves both counters occupied, as a server that ended without logging its staff out would.
  EXPECT_TRUE(server.db().Execute("update counter_msg set window_cur_work='1001'"));
  // 7 differs from the 1 that Seed() writes, so a numbering reset by mistake would show in the
  // check below.
  EXPECT_TRUE(server.db().Execute("update category_msg set queue_next_client_id=7"));
  EXPECT_TRUE(
      server.db().Execute("insert into node_msg (node_queue_id, node_client_id, node_time_enter) "
                          "values ('A', 1, ?), ('A', 2, ?)",
                          {CDbTime(now - 30 * 86400), CDbTime(now)}));
  ASSERT_TRUE(server.Start());
  // The rows are read only after the process has ended, so nothing can still be changing them.
  server.Stop();

  EXPECT_EQ(Count(server.db(), "1=1"), 1);
  // A002 has to survive with its staff member removed: the start keeps today's ticket but puts it
  // back among those nobody serves.
  EXPECT_EQ(Count(server.db(), "c_number='A002' and c_cur_staffer=''"), 1);
  CADORecordset rs(&server.db());
  // A freed counter holds null, not an empty string; a row with '' would still be found here and
  // fail the test.
  ASSERT_TRUE(rs.Open("select * from counter_msg where window_cur_work is not null"));
  EXPECT_TRUE(rs.IsEOF());
  CADORecordset q(&server.db());
  ASSERT_TRUE(q.Open("select queue_next_client_id from category_msg where queue_id='A'"));
  int32_t next = 0;
  q.GetFieldValue("queue_next_client_id", next);
  EXPECT_EQ(next, 7);  // numbering continues
  CADORecordset nodes(&server.db());
  ASSERT_TRUE(nodes.Open("select count(*) as n from node_msg"));
  int32_t n = 0;
  nodes.GetFieldValue("n", n);
  EXPECT_EQ(n, 1);  // history older than hold_day (7) is gone
  // ... but not before its day went into the report tables.
  char day[16];
  // Must be the same offset as the node row inserted above. The report key is the local calendar
  // date, hence localtime and not gmtime.
  const std::time_t old_visit = now - 30 * 86400;
  std::strftime(day, sizeof day, "%Y-%m-%d", std::localtime(&old_visit));
  CADORecordset summaries(&server.db());
  ASSERT_TRUE(summaries.Open("select d_visits from report_days where d_day=?", {std::string(day)}));
  // Stops here without a row, since the field read below needs one.
  ASSERT_FALSE(summaries.IsEOF()) << day;
  int32_t visits = 0;
  summaries.GetFieldValue("d_visits", visits);
  EXPECT_EQ(visits, 1);
}

// The counterpart of the test above: no ticket of today is left in the pool, so numbering
// restarts. The queue goes from 9 back to its own first number, 5, and not to 1; the hall-wide
// number goes from 44 to 1.
TEST(ServerStartup, FreshDayNumbersFromTheStart) {
  TestServer server;
  server.Seed();
  AddClient(server.db(), "A001", std::time(nullptr) - 86400);
  EXPECT_TRUE(server.db().Execute(
      "update category_msg set queue_next_client_id=9, queue_first_client_id=5"));
  EXPECT_TRUE(server.db().Execute("update z_global set g_next_client_id=44"));
  ASSERT_TRUE(server.Start());
  server.Stop();
  EXPECT_EQ(Count(server.db(), "1=1"), 0);
  CADORecordset q(&server.db());
  ASSERT_TRUE(q.Open("select queue_next_client_id from category_msg where queue_id='A'"));
  int32_t next = 0;
  q.GetFieldValue("queue_next_client_id", next);
  EXPECT_EQ(next, 5);
  CADORecordset g(&server.db());
  ASSERT_TRUE(g.Open("select g_next_client_id from z_global"));
  // next still holds 5 from the queue, so a read that fails can't satisfy the check for 1.
  g.GetFieldValue("g_next_client_id", next);
  EXPECT_EQ(next, 1);
}

TEST(ServerStartup, WithAWindowAFailedStartIsSaidAndTheWindowStaysUntilTheEnd) {
  TestServer server;
  // TestServer serves here only for its folders and is never started; without db.ini the process
  // finds no connection string.
  std::remove((server.program_dir() + "Lib/db.ini").c_str());
  // program_dir() ends in "prog/", so one step up is the root of the temporary folder, where
  // drives/ lies.
  const std::string work = server.program_dir() + "../";
  qms::testing::ChildProcess::Options options;
  options.env = {"NIMBUS_PROGRAM_DIR=" + server.program_dir(),
                 "NIMBUS_DRIVE_ROOT=" + work + "drives/", "DISPLAY=:99", "WAYLAND_DISPLAY",
                 "QT_QPA_PLATFORM=offscreen"};
  options.stdout_file = work + "window-out.txt";
  options.stderr_file = work + "window-err.txt";
  // Started without --headless, unlike TestServer::Start(), so the window path is taken; Qt's
  // offscreen platform needs no real screen.
  qms::testing::ChildProcess windowed({QSERVER_BINARY}, options);
  // Opens the file anew at each call and so sees what the process has written so far; a file not
  // yet there reads as "".
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (read(options.stderr_file).find("无法检测到连接字符串") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    // This wait sets the pace of the polling and also catches a process that ends instead of
    // keeping its window.
    ASSERT_FALSE(windowed.Wait(std::chrono::milliseconds(50)).has_value())
        << read(options.stderr_file);
  }
  // The loop also ends at the deadline, so the message is looked for once more.
  EXPECT_NE(read(options.stderr_file).find("无法检测到连接字符串"), std::string::npos);
  // The window (and the box) stay: the process runs on until it is told to end.
  EXPECT_FALSE(windowed.Wait(std::chrono::milliseconds(500)).has_value());
  // No port line may appear, as a start that failed must not announce itself as serving.
  EXPECT_EQ(read(options.stdout_file).find("port "), std::string::npos);
  kill(windowed.pid(), SIGTERM);
  EXPECT_EQ(windowed.Wait(std::chrono::seconds(20)), 0);
}

// qdbinit --force run from another folder (its own program directory) is refused while the
// server serves the database, on both engines, and through another path to the same file; once
// the server has ended it replaces the database.
TEST(ServerStartup, TheDatabaseCannotBeReplacedUnderARunningServer) {
  // One PostgreSQL database is made before the loop, and an error there ends the test before
  // either engine is tried.
  qms::db::testing::TestDatabase pg(CADODatabase::Engine::kPostgres);
  ASSERT_EQ(pg.error(), "");
  for (const bool postgres : {false, true}) {
    SCOPED_TRACE(postgres ? "PostgreSQL" : "SQLite");
    TestServer server(postgres ? pg.connection() : "");
    server.Seed();
    ASSERT_TRUE(server.Start()) << server.StderrText();
    std::string connection = pg.connection();
    if (!postgres) {
      // The server's file, named through a link to its folder.
      const std::string link = server.program_dir() + "../linked";
      // The path differs but the file is the same, so comparing connection strings would not be
      // enough to notice the running server.
      std::filesystem::create_directory_symlink(server.program_dir(), link);
      connection = "Provider=SQLite;Data Source=" + link + "/queue.db";
    }
    // With a program directory of its own, qdbinit shares nothing with the server but the
    // database, and the refusal has to come through that.
    qms::testing::TempDir elsewhere;
    auto qdbinit = [&] {
      qms::testing::ChildProcess::Options options;
      options.env = {"NIMBUS_PROGRAM_DIR=" + elsewhere.path()};
      options.stdout_file = elsewhere.path() + "out.txt";
      options.stderr_file = elsewhere.path() + "err.txt";
      qms::testing::ChildProcess child({QDBINIT_PATH, "--force", connection}, options);
      return child.Wait(std::chrono::seconds(60));
    };
    EXPECT_EQ(qdbinit(), 1);
    EXPECT_NE(elsewhere.ReadFile("err.txt").find("--force refused: a queue server serves the "
                                                 "database"),
              std::string::npos)
        << elsewhere.ReadFile("err.txt");
    CADORecordset rs(&server.db());
    ASSERT_TRUE(rs.Open("select count(*) as n from counter_msg"));
    int32_t counters = 0;
    rs.GetFieldValue("n", counters);
    EXPECT_EQ(counters, 2);  // the hall is still there

    EXPECT_EQ(server.Stop(), 0);
    // The same command as before now succeeds, although the harness's own connection is still
    // open: only the server's end has changed.
    EXPECT_EQ(qdbinit(), 0) << elsewhere.ReadFile("err.txt");
  }
}

TEST(ServerStartup, AMissingLogFolderIsSaidOnceOnStderr) {
  TestServer server;
  // The path ends in a slash, so the first parent_path() only drops that ("/x/prog/" to "/x/prog")
  // and the second reaches the root "/x".
  std::filesystem::remove_all(
      std::filesystem::path(server.program_dir()).parent_path().parent_path() / "drives");
  ASSERT_TRUE(server.Start()) << server.StderrText();
  const std::string err = server.StderrText();
  const std::string said = "日志目录不存在";
  ASSERT_NE(err.find(said), std::string::npos) << err;
  // Searches again from one byte past the first hit; finding nothing proves the message was
  // written once.
  EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << err;
  EXPECT_NE(err.find("/drives/c/nimbuslog/"), std::string::npos) << err;
  // The server reports the missing folder and does not create it.
  EXPECT_FALSE(std::filesystem::exists(
      std::filesystem::path(server.program_dir()).parent_path().parent_path() / "drives"));
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
