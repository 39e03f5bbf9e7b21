// qdbbackup against a running server that keeps issuing tickets: each copy is whole and holds one
// moment of the database.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "common/db/ado_recordset.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::ChildProcess;
using qms::testing::TestServer;

// Reads the file as raw bytes; one that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An empty code equals no number, so a run without an exit status fails every check of it.
struct BackupRun {
  std::optional<int> code;
  std::string out, err;
};

// Runs the tool and waits up to 60 seconds. Each run names the same two output files in the work
// folder, so their texts are taken into the result before the next run.
BackupRun Backup(const std::string& work, const std::vector<std::string>& args) {
  ChildProcess::Options options;
  options.stdout_file = work + "backup-out.txt";
  options.stderr_file = work + "backup-err.txt";
  std::vector<std::string> argv{QDBBACKUP_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess child(argv, options);
  BackupRun run;
  run.code = child.Wait(std::chrono::seconds(60));
  run.out = ReadAll(options.stdout_file);
  run.err = ReadAll(options.stderr_file);
  return run;
}

// Gives -1 when the file cannot be opened or queried, which keeps a broken copy apart from an
// empty table.
int ClientsIn(const std::string& file) {
  CADODatabase db;
  if (!db.Open("Provider=SQLite;Mode=Read;Data Source=" + file)) return -1;
  CADORecordset rs(&db);
  int32_t n = -1;
  if (rs.Open("select count(*) as n from client_pool")) rs.GetFieldValue("n", n);
  return n;
}

// A writer thread keeps asking for tickets while the tool runs three times; counts of client_pool
// in the live file and in the copy are then compared.
TEST(Backup, CopiesWhileTheServerIssuesTickets) {
  TestServer server;
  server.Seed();
  server.SetLogGrade(2);
  ASSERT_TRUE(server.Start());
  auto outside = server.Connect("port_3pary");
  ASSERT_NE(outside, nullptr);

  // The writer counts the tickets the server has answered for (each is stored by then).
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable answered_cv;
  int answered = 0;
  bool writer_failed = false;
  std::thread writer([&] {
    while (!stop) {
      const bool ok = outside->Send("/Cmd AddClient/Queue A/Name 张三") &&
                      !qms::testing::NextMessage(*outside).empty();
      {
        // Both values change under the mutex that wait_answered holds while testing them, so no
        // wake-up is missed.
        std::lock_guard lock(mutex);
        if (ok) ++answered;
        writer_failed = !ok;
      }
      answered_cv.notify_all();
      // Leaves only after the notify, so a waiting test thread learns of the failure instead of
      // waiting forever.
      if (!ok) return;
    }
  });
  auto wait_answered = [&](int count) {
    std::unique_lock lock(mutex);
    answered_cv.wait(lock, [&] { return answered >= count || writer_failed; });
    return !writer_failed;
  };
  auto live = [&server] { return ClientsIn(server.program_dir() + "queue.db"); };
  const std::string work = server.program_dir() + "../";
  const std::string conn = "Provider=SQLite;Data Source=" + server.program_dir() + "queue.db";
  int previous = -1;
  for (int i = 0; i < 3; ++i) {
    // The count is a running total: the three passes wait for 20, 40 and 60 answers.
    if (!wait_answered((i + 1) * 20)) {
      ADD_FAILURE() << "the server stopped answering tickets";
      break;
    }
    const std::string copy = work + "copy" + std::to_string(i) + ".db";
    // The live counts just before and after the run enclose the moment the copy holds: with 25 and
    // 40, a copy of 31 passes, one of 24 or 41 fails.
    const int before = live();
    const BackupRun run = Backup(work, {conn, copy});
    const int after = live();
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("copied to " + copy), std::string::npos) << run.out;
    // The side files are looked for before ClientsIn opens the copy, because SQLite may itself
    // create a -wal file beside a database it opens.
    EXPECT_FALSE(std::filesystem::exists(copy + ".part"));
    EXPECT_FALSE(std::filesystem::exists(copy + "-wal"));
    const int in_copy = ClientsIn(copy);
    // Tickets are only added meanwhile: the copy holds every one stored before it began and none
    // stored after it ended.
    EXPECT_GE(in_copy, before);
    EXPECT_LE(in_copy, after);
    // Without new tickets during the run, the two bounds would say nothing about copying under
    // load.
    EXPECT_LT(before, after) << "the server was expected to write during the copy";
    EXPECT_GE(in_copy, previous);
    previous = in_copy;
  }
  // The flag is read between tickets, so the join lets the exchange under way finish before the
  // server is stopped.
  stop = true;
  writer.join();
  EXPECT_EQ(server.Stop(), 0);
}

// The server is never started here; it only lends its folder. A copy that fails ends with 1, a
// wrong number of arguments with 2.
TEST(Backup, RefusesWhatItCannotCopyAndLeavesNoFile) {
  TestServer server;
  const std::string work = server.program_dir() + "../";
  const BackupRun missing_folder =
      Backup(work, {"Provider=SQLite;Data Source=" + server.program_dir() + "queue.db",
                    work + "no-such-folder/copy.db"});
  EXPECT_EQ(missing_folder.code, 1);
  EXPECT_NE(missing_folder.err.find("cannot write"), std::string::npos) << missing_folder.err;
  EXPECT_FALSE(std::filesystem::exists(work + "no-such-folder"));

  // SQLite by default creates a missing database when opening it, so the source path is checked as
  // well as the target.
  const BackupRun missing_db =
      Backup(work, {"Provider=SQLite;Data Source=" + work + "absent.db", work + "copy.db"});
  EXPECT_EQ(missing_db.code, 1);
  EXPECT_FALSE(std::filesystem::exists(work + "copy.db"));
  EXPECT_FALSE(std::filesystem::exists(work + "absent.db"));

  const BackupRun postgres =
      Backup(work, {"Provider=PostgreSQL;host=localhost;dbname=q", work + "x.db"});
  EXPECT_EQ(postgres.code, 1);
  EXPECT_NE(postgres.err.find("pg_dump"), std::string::npos) << postgres.err;

  EXPECT_EQ(Backup(work, {"only-one-argument"}).code, 2);
}

}  // namespace
