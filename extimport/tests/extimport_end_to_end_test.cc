// End to end: rows inserted in an outside PostgreSQL database (reached through its ODBC driver)
// become waiting clients of a running qserver, in order and once each, and a caller terminal
// calls them. extimport runs headless as its own process in the server's program directory,
// with no database file set, so it feeds the server's own database of "Lib\db.ini".
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/base/param_string.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/testing/child_process.h"
#include "common/testing/temp_dir.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::NextOfKind;
using qms::testing::SendCommand;

std::vector<std::string> WaitingNames(CADODatabase& db) {
  std::vector<std::string> out;
  CADORecordset rs(&db);
  if (!rs.Open("select c_name from client_pool where c_queue_id='A' order by c_id")) return out;
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string name;
    rs.GetFieldValue("c_name", name);
    out.push_back(name);
  }
  return out;
}

// The import service's log of today, for failure messages.
std::string ImportLog(const std::string& drives) {
  std::string out;
  for (const auto& entry : std::filesystem::directory_iterator(drives + "c/nimbuslog/")) {
    if (entry.path().filename().string().starts_with("extimport")) {
      std::ifstream in(entry.path());
      out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return out;
}

TEST(ExtImportEndToEnd, OutsideRowsBecomeWaitingClientsAndAreCalled) {
  qms::db::testing::TestDatabase his(CADODatabase::Engine::kPostgres, true, true);
  ASSERT_TRUE(his.error().empty()) << his.error();
  CADODatabase outside;
  ASSERT_TRUE(outside.Open(his.connection())) << outside.last_error().description();
  ASSERT_TRUE(outside.Execute(
      "create table reg (seq integer, card varchar(20), dept varchar(10), patient varchar(40))"));

  qms::testing::TestServer server;
  server.Seed();
  ASSERT_TRUE(server.Start());
  auto caller = server.Connect("port_viropr");
  ASSERT_TRUE(caller);
  ASSERT_TRUE(SendCommand(*caller, "staffer_login", "1002", "", "W1", "5000"));
  ASSERT_NE(NextOfKind(*caller, "Login"), "");

  // The import service's settings: the outside database, a one-second interval.
  // Values written as the settings dialog writes them: every "/" doubled.
  const std::string line = "/Data Database/ConnectStr " + EscapeParamValue(his.connection()) +
                           "/SQL select seq as WL_INDEX, card as WL_CARD, dept as WL_QUEUE, "
                           "patient as WL_NAME from reg where seq > %LastIndex% order by seq"
                           "/TimeSpace 1/TimeLock 0\r\n";
  {
    std::FILE* f = std::fopen((server.program_dir() + "lib/extdb.ini").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  qms::testing::ChildProcess::Options options;
  const std::string drives = server.program_dir() + "../drives/";
  options.env = {"NIMBUS_PROGRAM_DIR=" + server.program_dir(), "NIMBUS_DRIVE_ROOT=" + drives,
                 "DISPLAY", "WAYLAND_DISPLAY"};
  qms::testing::ChildProcess import({EXTIMPORT_BINARY, "--headless"}, options);

  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(outside.Execute("insert into reg values (?, ?, 'A', ?)",
                                {i, "P" + std::to_string(i), "病人" + std::to_string(i)}));
  }
  const auto wait_for_names = [&](const std::vector<std::string>& names) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (WaitingNames(server.db()) != names && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return WaitingNames(server.db());
  };
  std::vector<std::string> expected = {"病人1", "病人2", "病人3"};
  ASSERT_EQ(wait_for_names(expected), expected) << ImportLog(drives);
  // More polls and intake rounds bring nobody twice: the poll that brings a fourth row starts
  // after the third, and nobody comes again with it.
  ASSERT_TRUE(outside.Execute("insert into reg values (4, 'P4', 'A', '病人4')"));
  expected.push_back("病人4");
  EXPECT_EQ(wait_for_names(expected), expected) << ImportLog(drives);

  // The caller terminal calls them in order.
  for (const std::string& name : expected) {
    ASSERT_TRUE(SendCommand(*caller, "Call", "", "", "W1"));
    const std::string cur = NextOfKind(*caller, "CurClient");
    EXPECT_NE(cur.find(name), std::string::npos) << cur;
  }

  ::kill(import.pid(), SIGTERM);
  EXPECT_EQ(import.Wait(std::chrono::seconds(10)), 0);
}

// Two import services on one settings folder would import every row twice: the second one ends
// at once with status 1 and says which folder, and the first goes on.
TEST(ExtImportEndToEnd, OneImportServicePerSettingsFolder) {
  qms::testing::ProgramEnv env;
  env.dir().MakeDir("prog/lib");
  qms::testing::ChildProcess::Options options;
  options.env = {"NIMBUS_PROGRAM_DIR=" + env.program_dir(), "DISPLAY", "WAYLAND_DISPLAY"};
  options.stderr_file = env.dir().path() + "first-err.txt";
  qms::testing::ChildProcess first({EXTIMPORT_BINARY, "--headless"}, options);
  // The first one has taken the folder once it has logged its start (with nothing to poll).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ImportLog(env.dir().path() + "drives/").find("未启动装载数据") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << env.dir().ReadFile("first-err.txt");
    ASSERT_FALSE(first.Wait(std::chrono::milliseconds(20)).has_value());
  }

  options.stderr_file = env.dir().path() + "second-err.txt";
  qms::testing::ChildProcess second({EXTIMPORT_BINARY, "--headless"}, options);
  EXPECT_EQ(second.Wait(std::chrono::seconds(30)), 1);
  EXPECT_NE(env.dir()
                .ReadFile("second-err.txt")
                .find("extimport: 另一个 extimport 正在使用设置目录 " + env.program_dir() + "lib/"),
            std::string::npos)
      << env.dir().ReadFile("second-err.txt");
  EXPECT_FALSE(first.Wait(std::chrono::milliseconds(0)).has_value());  // the first goes on
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.Wait(std::chrono::seconds(10)), 0);
}

}  // namespace
