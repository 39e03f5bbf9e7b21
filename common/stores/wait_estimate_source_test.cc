// EstimateWaits on both engines: a small hall read from the database — a logged-in member serving
// a client, the counter's and the member's queues, yesterday's services, today's entries, a
// reserved client — gives the estimates the hall's calls would.
#include "common/stores/wait_estimate_source.h"

#include <gtest/gtest.h>

#include "common/base/time_text.h"
#include "common/stores/engine_test_fixture.h"

namespace {

using Engine = CADODatabase::Engine;

class WaitEstimateSourceTest : public qms::stores::testing::EngineTest {
 protected:
  void Client(int id, const char* queue, double key, const char* staffer, const char* reserved,
              std::time_t enter) {
    Exec(
        "insert into client_pool (c_id, c_number, c_queue_id, c_float, c_cur_staffer, "
        "c_queue_next, c_time_enter) values (?, ?, ?, ?, ?, ?, ?)",
        {id, "N" + std::to_string(id), std::string(queue), key, std::string(staffer),
         std::string(reserved), CDbTime(enter)});
  }
  void Visit(int client, const char* queue, const char* counter, std::time_t enter,
             std::time_t call, std::time_t leave) {
    Exec(
        "insert into node_msg (node_client_id, node_queue_id, node_wnd_id, node_time_enter, "
        "node_time_call, node_time_leave) values (?, ?, ?, ?, ?, ?)",
        {client, std::string(queue), std::string(counter), CDbTime(enter),
         call > 0 ? CDbTime(call) : CDbTime(), leave > 0 ? CDbTime(leave) : CDbTime()});
  }
};

TEST_P(WaitEstimateSourceTest, HallReadFromTheDatabase) {
  // Noon of today, whatever the clock says, so that "an hour ago" is today too.
  const std::time_t now = qms::StartOfDay(std::time(nullptr)) + 12 * 3600;
  const std::time_t yesterday = now - 86400;
  Exec("insert into category_msg (queue_id, queue_second_doing) values ('A', 240), ('B', 1)");
  // W1 serves A; its member 1001 serves B too, first. W2 serves A, but nobody is logged in there
  // and it has no habits: it is not counted on.
  Exec(
      "insert into counter_msg (window_id, window_cur_work, window_attach_queues) values "
      "('W1', '1001', '<CategoryAttach><Category><id>A</id><priority>1</priority></Category>"
      "</CategoryAttach>'), ('W2', '', '<CategoryAttach><Category><id>A</id><priority>1"
      "</priority></Category></CategoryAttach>')");
  Exec(
      "insert into staffer_msg (work_id, work_attach_queues) values ('1001', "
      "'<CategoryAttach><Category><id>B</id><priority>2</priority></Category>"
      "</CategoryAttach>')");
  // Yesterday A's services took 600 s: that, not the configured 240, is A's time today.
  Visit(90, "A", "W1", yesterday - 900, yesterday - 800, yesterday - 200);
  Visit(91, "A", "W1", yesterday - 700, yesterday, yesterday + 600);
  // Today: a B service of 300 s (B has no other figure), and client 10 in B, called 100 s ago by
  // 1001. B had two entries in the last hour: two more are expected, at +900 and +2700.
  Visit(92, "B", "W1", now - 900, now - 400, now - 100);
  Client(10, "B", 1000, "1001", "", now - 500);
  Visit(10, "B", "W1", now - 500, now - 100, 0);
  Client(1, "A", 1000, "", "", now - 300);
  Client(2, "A", 1001, "", "", now - 200);
  Client(3, "B", 1001, "", "", now - 50);
  Client(4, "A", 1002, "", "1002", now - 40);  // only 1002 may call it: nobody will
  Client(5, "@Done", 1000, "", "", now - 3000);

  std::vector<qms::eta::WaitEstimate> e;
  ASSERT_TRUE(qms::stores::EstimateWaits(&db_, nullptr, now, 7, &e).ok());
  ASSERT_EQ(e.size(), 4u);
  // W1 is free at +200 (300 - 100) and takes B's 3 (priority 2); at +500 A's 1; at +1100 the B
  // client who came at +900; at +1400 A's 2.
  EXPECT_EQ(e[0].client_id, 1);
  EXPECT_TRUE(e[0].known);
  EXPECT_EQ(e[0].seconds, 500);
  EXPECT_EQ(e[1].client_id, 2);
  EXPECT_EQ(e[1].seconds, 1400);
  EXPECT_EQ(e[2].client_id, 3);
  EXPECT_EQ(e[2].seconds, 200);
  EXPECT_EQ(e[3].client_id, 4);
  EXPECT_FALSE(e[3].known);
  EXPECT_EQ(qms::eta::EtaText(e[1]), "预计等候约 25 分钟");
}

INSTANTIATE_TEST_SUITE_P(Engines, WaitEstimateSourceTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         qms::stores::testing::EngineName);

}  // namespace
