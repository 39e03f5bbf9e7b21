// The server process: single instance, the day's clean-up at start, orderly end on SIGTERM.
#include <gtest/gtest.h>

#include "common/db/ado_recordset.h"
#include "qserver/tests/server_test_harness.h"

namespace {

using qms::testing::TestServer;

int Count(CADODatabase& db, const std::string& where) {
  CADORecordset rs(&db);
  int32_t n = -1;
  if (rs.Open("select count(*) as n from client_pool where " + where)) rs.GetFieldValue("n", n);
  return n;
}

void AddClient(CADODatabase& db, const char* number, std::time_t enter) {
  db.Execute(
      "insert into client_pool (c_number, c_queue_id, c_float, c_cur_staffer, "
      "c_time_enter) values (?, 'A', 1000, '1001', ?)",
      {std::string(number), CDbTime(enter)});
}

TEST(ServerStartup, SecondInstanceEndsAndTheFirstKeepsServing) {
  TestServer server;
  ASSERT_TRUE(server.Start()) << server.LogText();
  EXPECT_EQ(server.RunSecondInstance(), 1);
  auto console = server.Connect("port_eye");
  ASSERT_NE(console, nullptr) << server.port("port_eye") << server.LogText();
  ASSERT_TRUE(qms::testing::SendCommand(*console, "Get_Counter_list"));
  EXPECT_NE(qms::testing::NextOfKind(*console, "counter_list"), "");
  EXPECT_EQ(server.Stop(), 0);
}

TEST(ServerStartup, ClearsYesterdayKeepsTodayAndNobodyIsServed) {
  TestServer server;
  server.Seed();
  const std::time_t now = std::time(nullptr);
  AddClient(server.db(), "A001", now - 2 * 86400);
  AddClient(server.db(), "A002", now);
  server.db().Execute("update counter_msg set window_cur_work='1001'");
  server.db().Execute("update category_msg set queue_next_client_id=7");
  server.db().Execute(
      "insert into node_msg (node_queue_id, node_client_id, node_time_enter) "
      "values ('A', 1, ?), ('A', 2, ?)",
      {CDbTime(now - 30 * 86400), CDbTime(now)});
  ASSERT_TRUE(server.Start());
  server.Stop();

  EXPECT_EQ(Count(server.db(), "1=1"), 1);
  EXPECT_EQ(Count(server.db(), "c_number='A002' and c_cur_staffer=''"), 1);
  CADORecordset rs(&server.db());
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
}

TEST(ServerStartup, FreshDayNumbersFromTheStart) {
  TestServer server;
  server.Seed();
  AddClient(server.db(), "A001", std::time(nullptr) - 86400);
  server.db().Execute("update category_msg set queue_next_client_id=9, queue_first_client_id=5");
  server.db().Execute("update z_global set g_next_client_id=44");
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
  g.GetFieldValue("g_next_client_id", next);
  EXPECT_EQ(next, 1);
}

TEST(ServerStartup, WithoutDatabaseNothingListens) {
  TestServer server;
  std::remove((server.program_dir() + "Lib/db.ini").c_str());
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(server.port("port_eye"), 0);
  EXPECT_NE(server.LogText().find("无法检测到连接字符串"), std::string::npos);
}

}  // namespace
