// extimport_bench: how many outside rows a minute extimport and the server's intake take end to
// end, and the delay from an insert in the outside database to a waiting client. Starts a
// private qserver (SQLite queue database) and extimport headless in its program directory; the
// outside database is a SQLite file reached through its ODBC driver, or, with QMS_PG_INFO set
// (as in the test run), a PostgreSQL database of that server through psqlODBC.
//
//   extimport_bench [--rows N] [--probes K] [--interval S]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "bench/bench_stats.h"
#include "common/base/param_string.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/testing/child_process.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using Clock = std::chrono::steady_clock;

int Waiting(CADODatabase& db) {
  CADORecordset rs(&db);
  int32_t n = -1;
  if (!rs.Open("select count(*) as n from client_pool where c_queue_id='A'") || rs.IsEOF() ||
      !rs.GetFieldValue("n", n)) {
    return -1;
  }
  return n;
}

bool WaitFor(CADODatabase& db, int count, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (Waiting(db) >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 300, probes = 10, interval = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rows") == 0) rows = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--probes") == 0) probes = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--interval") == 0) interval = std::atoi(argv[i + 1]);
  }
  const bool pg = std::getenv("QMS_PG_INFO") != nullptr;
  qms::db::testing::TestDatabase his(
      pg ? CADODatabase::Engine::kPostgres : CADODatabase::Engine::kSqlite, true, true);
  if (!his.error().empty()) {
    std::cerr << his.error() << "\n";
    return 1;
  }
  CADODatabase outside;
  if (!outside.Open(his.connection()) ||
      !outside.Execute("create table reg (seq integer, card varchar(20), dept varchar(10), "
                       "patient varchar(40))")) {
    std::cerr << "outside database: " << outside.last_error().description() << "\n";
    return 1;
  }
  qms::testing::TestServer server;
  server.Seed();
  if (!server.Start()) {
    std::cerr << "qserver did not start\n";
    return 1;
  }
  const std::string line =
      "/Data Database/ConnectStr " + EscapeParamValue(his.connection()) +
      "/SQL select seq as WL_INDEX, card as WL_CARD, dept as WL_QUEUE, patient as WL_NAME from "
      "reg where seq > %LastIndex% order by seq/TimeSpace " +
      std::to_string(interval) + "/TimeLock 0\r\n";
  std::FILE* f = std::fopen((server.program_dir() + "lib/extdb.ini").c_str(), "wb");
  if (f == nullptr) return 1;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
  qms::testing::ChildProcess::Options options;
  options.env = {"NIMBUS_PROGRAM_DIR=" + server.program_dir(), "DISPLAY", "WAYLAND_DISPLAY"};
  qms::testing::ChildProcess import({EXTIMPORT_BINARY, "--headless"}, options);

  int seq = 0;
  // Delay: one row at a time, from its insert to the waiting client.
  qms::bench::Latencies delay;
  for (int p = 0; p < probes; ++p) {
    ++seq;
    const auto start = Clock::now();
    if (const CDbStatus s =
            outside.Execute("insert into reg values (?, ?, 'A', ?)",
                            {seq, "D" + std::to_string(seq), "探" + std::to_string(seq)});
        !s) {
      std::cerr << "probe row " << seq << " not inserted: " << s.message() << "\n";
      return 1;
    }
    if (!WaitFor(server.db(), seq, std::chrono::seconds(30))) {
      std::cerr << "probe row " << seq << " never arrived\n";
      return 1;
    }
    delay.Add(Clock::now() - start);
    // Start the next probe at a different moment of the poll and intake cycles.
    std::this_thread::sleep_for(std::chrono::milliseconds(137 * (p % 7)));
  }
  // Throughput: a burst of rows, from the first insert to the last waiting client.
  const auto start = Clock::now();
  for (int i = 0; i < rows; ++i) {
    ++seq;
    if (const CDbStatus s =
            outside.Execute("insert into reg values (?, ?, 'A', ?)",
                            {seq, "B" + std::to_string(seq), "批" + std::to_string(seq)});
        !s) {
      std::cerr << "burst row " << seq << " not inserted: " << s.message() << "\n";
      return 1;
    }
  }
  const bool all = WaitFor(server.db(), seq, std::chrono::seconds(600));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::kill(import.pid(), SIGTERM);
  import.Wait(std::chrono::seconds(10));
  if (!all) {
    std::cerr << "only " << Waiting(server.db()) << " of " << seq << " rows arrived\n";
    return 1;
  }
  std::printf("outside database: %s through ODBC; poll interval %d s\n",
              pg ? "PostgreSQL" : "SQLite", interval);
  std::printf("insert to waiting client (%d rows one at a time): %s\n", probes,
              delay.Summary().c_str());
  std::printf("burst of %d rows: %.2f s, %.0f rows a minute end to end\n", rows, seconds,
              rows / seconds * 60.0);
  std::printf("waiting clients: %d (every row once)\n", Waiting(server.db()));
  return 0;
}
