// The intake rows on both engines: the card check by card and queue, one-statement adds with
// their lock time, and the purge of earlier days.
#include "common/stores/intake_store.h"

#include <gtest/gtest.h>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/sql_text.h"
#include "common/db/test_database.h"

namespace {

using Engine = CADODatabase::Engine;
using qms::stores::IntakeRow;
using qms::stores::IntakeStore;

// Gives each test its own database, connection and store; the members are declared in the order
// they depend on each other, so the connection goes before the database it is open on.
class IntakeStoreTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
    ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
  }
  bool Has(const std::string& card, const std::string& queue) {
    // Starts as true, so a HasCard that forgot to set its result would fail the checks that expect
    // false.
    bool found = true;
    EXPECT_TRUE(store_.HasCard(card, queue, &found).ok());
    return found;
  }
  qms::db::testing::TestDatabase test_db_{GetParam()};
  CADODatabase db_;
  IntakeStore store_{&db_};
};

TEST_P(IntakeStoreTest, AddsNewRowsAndFindsThemByCardAndQueue) {
  const std::time_t now = std::time(nullptr);
  // Both times come from the same `now`, which makes the distance between them exactly 30 seconds
  // when read back.
  IntakeRow row{"1024", "C9", "A", "张三", 2, now, CDbTime(now + 30)};
  ASSERT_TRUE(store_.Add(row).ok());
  EXPECT_TRUE(Has("C9", "A"));
  // An empty queue id drops the queue from the condition, so the card alone is enough.
  EXPECT_TRUE(Has("C9", ""));
  EXPECT_FALSE(Has("C9", "B"));
  EXPECT_FALSE(Has("C8", "A"));
  // Quotes in a card are only a value.
  EXPECT_FALSE(Has("C9' or '1'='1", ""));

  // Reads the row past the store, as the store has no call that returns all these columns.
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select * from client_pool_ext_add"));
  ASSERT_EQ(rs.GetRecordCount(), 1);
  std::string number, name, staffer;
  int32_t state = -1;
  CDbTime enter, lock;
  ASSERT_TRUE(rs.GetFieldValue("c_number", number));
  ASSERT_TRUE(rs.GetFieldValue("c_name", name));
  ASSERT_TRUE(rs.GetFieldValue("c_cur_staffer", staffer));
  ASSERT_TRUE(rs.GetFieldValue("c_state", state));
  ASSERT_TRUE(rs.GetFieldValue("c_time_enter", enter));
  ASSERT_TRUE(rs.GetFieldValue("c_time_lock", lock));
  EXPECT_EQ(number, "1024");
  EXPECT_EQ(name, "张三");
  EXPECT_EQ(staffer, "s");  // new for the server's intake
  EXPECT_EQ(state, 2);
  // Either time could be null, so both are checked before they are dereferenced.
  ASSERT_TRUE(enter && lock);
  EXPECT_EQ(*lock - *enter, 30);
}

TEST_P(IntakeStoreTest, PurgeKeepsOnlyTodaysRows) {
  const std::time_t now = std::time(nullptr);
  // Three days back is 259200 seconds, which puts this row before today's date at any time of day.
  ASSERT_TRUE(store_.Add({"1", "", "A", "old", 0, now - 3 * 86400, {}}).ok());
  ASSERT_TRUE(store_.Add({"2", "", "A", "new", 0, now, {}}).ok());
  // The cutoff is made from the same `now` as the second row, which has to survive the purge, so
  // the literal must not lie after that time.
  const std::string today = DateLiteral(now, true, false);
  ASSERT_TRUE(store_.DeleteEnteredBefore(today).ok());
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select c_name from client_pool_ext_add"));
  ASSERT_EQ(rs.GetRecordCount(), 1);
  std::string name;
  ASSERT_TRUE(rs.GetFieldValue("c_name", name));
  EXPECT_EQ(name, "new");
}

INSTANTIATE_TEST_SUITE_P(Engines, IntakeStoreTest,
                         ::testing::Values(Engine::kSqlite, Engine::kPostgres),
                         [](const ::testing::TestParamInfo<Engine>& info) {
                           return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
