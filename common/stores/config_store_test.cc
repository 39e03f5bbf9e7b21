/*
 * Runs ConfigStore against a test database on both SQLite and PostgreSQL, mostly by saving through
 * the store and reading back through it or through plain SQL. The fixture opens one connection
 * that the store and the checks share, so a check sees what the save left in the tables. Much of
 * the checking is about what a save must not change: a queue's next number, a counter's logged-in
 * staff member, and parameters that belong to others. The stores here have a null log.
 */
#include "common/stores/config_store.h"

#include <gtest/gtest.h>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"

// A failed comparison shows the settings as they are stored.
void PrintTo(const CGlobalData& data, std::ostream* out) {
  // GoogleTest finds PrintTo by argument-dependent lookup, so this function has to stay in the
  // namespace of CGlobalData, the global one. Walking the same lists as load and save means a new
  // setting shows up here by itself.
  for (const CGlobalData::Column& column : CGlobalData::Columns()) {
    *out << column.name << "="
         << (column.number != nullptr ? std::to_string(data.*column.number) : data.*column.text)
         << " ";
  }
  for (const CGlobalData::Param& param : CGlobalData::Params()) {
    *out << param.name << "=" << data.ParamValue(param) << " ";
  }
}

namespace qms::stores {
namespace {

// GoogleTest builds a new fixture object for each test and each engine, so the connection and the
// store are not shared between tests.
class ConfigStoreWrites : public ::testing::TestWithParam<CADODatabase::Engine> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a database that cannot be
    // reached shows as this message and not as a string of failed queries.
    ASSERT_EQ(test_db_.error(), "");
    ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
  }

  int32_t Number(const std::string& statement, const std::string& id, const char* column) {
    CADORecordset rs(&db_);
    EXPECT_TRUE(rs.Open(statement, {id}));
    // Returned when there is no row, which keeps a missing row apart from a stored 0.
    int32_t value = -1;
    if (!rs.IsEOF()) rs.GetFieldValue(column, value);
    return value;
  }

  int Count(const std::string& statement, const std::string& id) {
    CADORecordset rs(&db_);
    EXPECT_TRUE(rs.Open(statement, {id}));
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++n;
    return n;
  }

  // The order of the members matters: the connection is closed before the database behind it goes
  // away, because members are destroyed in reverse, and store_ needs the address of db_.
  qms::db::testing::TestDatabase test_db_{GetParam()};
  CADODatabase db_;
  ConfigStore store_{&db_, nullptr};
};

TEST_P(ConfigStoreWrites, QueueSaveAddsThenChangesAndLeavesTheNextNumberOfAnExistingRow) {
  CCategory q;
  q.id = "A1";
  q.name_show = "内科";
  q.next_id = 5;
  q.attach.entries.emplace_back("B", 2);
  ASSERT_TRUE(store_.SaveQueue(q));
  // The row is new, so this save does write next_id.
  EXPECT_EQ(Number("select * from category_msg where queue_id=?", "A1", "queue_next_client_id"), 5);

  // Plays the part of the server issuing numbers between two saves by a tool. The record then
  // carries an outdated 1, and the row must still say 9 after the second save.
  ASSERT_TRUE(store_.SetNextNumber("A1", 9));
  q.next_id = 1;
  q.name_show = "外科";
  ASSERT_TRUE(store_.SaveQueue(q));
  auto loaded = store_.LoadQueue("A1");
  ASSERT_TRUE(loaded.record);
  EXPECT_EQ(loaded.record->name_show, "外科");
  EXPECT_EQ(loaded.record->next_id, 9);
  ASSERT_EQ(loaded.record->attach.entries.size(), 1u);
  EXPECT_EQ(loaded.record->attach.entries[0].id, "B");
  EXPECT_EQ(store_.QueueName("A1"), "外科");
  EXPECT_EQ(store_.QueueName("nope"), "");
}

TEST_P(ConfigStoreWrites, RenameMovesTheRowAndDeleteRemovesIt) {
  CCategory q;
  q.id = "01";
  ASSERT_TRUE(store_.SaveQueue(q));
  ASSERT_TRUE(store_.RenameQueue("01", "02"));
  EXPECT_FALSE(store_.LoadQueue("01").found);
  EXPECT_TRUE(store_.LoadQueue("02").found);
  ASSERT_TRUE(store_.DeleteQueue("02"));
  EXPECT_FALSE(store_.LoadQueue("02").found);
}

TEST_P(ConfigStoreWrites, CounterAndStafferSavesKeepTheColumnsTheToolsDoNotEdit) {
  CCounter c;
  c.id = "W1";
  c.name_show = "一号窗";
  ASSERT_TRUE(store_.SaveCounter(c));
  // The login happens between the two saves. The second record has an empty cur_staffer, which
  // must not reach the row.
  ASSERT_TRUE(store_.SetCounterStaffer("W1", "1001"));
  c.name_show = "二号窗";
  c.cur_staffer.clear();
  ASSERT_TRUE(store_.SaveCounter(c));
  auto counter = store_.LoadCounter("W1");
  ASSERT_TRUE(counter.record);
  EXPECT_EQ(counter.record->name_show, "二号窗");
  EXPECT_EQ(counter.record->cur_staffer, "1001");

  CStaffer s;
  s.id = "1001";
  s.password = "x";
  ASSERT_TRUE(store_.SaveStaffer(s));
  // Plain SQL, because ConfigStore has no method that writes work_state.
  ASSERT_TRUE(qms::db::Exec(db_, "update staffer_msg set work_state='busy' where work_id=?",
                            {std::string("1001")}));
  s.name = "张三";
  ASSERT_TRUE(store_.SaveStaffer(s));
  auto staffer = store_.LoadStaffer("1001");
  ASSERT_TRUE(staffer.record);
  EXPECT_EQ(staffer.record->name, "张三");
  EXPECT_EQ(staffer.record->state, "busy");

  std::vector<std::unique_ptr<CStaffer>> all;
  ASSERT_TRUE(store_.LoadStaffers(all));
  EXPECT_EQ(all.size(), 1u);
  ASSERT_TRUE(store_.DeleteStaffer("1001"));
  ASSERT_TRUE(store_.DeleteCounter("W1"));
  EXPECT_EQ(Count("select * from staffer_msg where work_id=?", "1001"), 0);
  EXPECT_EQ(Count("select * from counter_msg where window_id=?", "W1"), 0);
}

TEST_P(ConfigStoreWrites, GlobalDataRewritesItsOwnParametersAndKeepsOthers) {
  // Empties the table first so that the row count at the end is exact.
  ASSERT_TRUE(qms::db::Exec(db_, "delete from g_param"));
  ASSERT_TRUE(
      qms::db::Exec(db_, "insert into g_param (p_name, p_value) values ('device_word','k')"));
  // An outdated row of a name the save owns: it must be replaced by 4000, not joined by a second
  // row.
  ASSERT_TRUE(qms::db::Exec(db_, "insert into g_param (p_name, p_value) values ('port_eye','1')"));
  ASSERT_TRUE(qms::db::Exec(
      db_, "insert into g_param (p_name, p_value) values ('hall_address','192.168.1.10:8080')"));
  // Sets the hall's next number, which the settings' save must leave alone; it is read back as 77
  // at the end.
  ASSERT_TRUE(store_.SetNextNumber("", 77));
  CGlobalData data;
  data.organ = "ORG";
  data.port_eye = 4000;
  data.pe_db_sql = "select 1";
  data.hall_address = "queue.hall.lan";  // the tool's own since it offers it
  int errors = 0;
  ASSERT_TRUE(store_.SaveGlobalData(data, [&](const CDbStatus&, std::string_view) { ++errors; }));
  EXPECT_EQ(errors, 0);
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select * from g_param"));
  int rows = 0;
  for (; !rs.IsEOF(); rs.MoveNext()) ++rows;
  // Fifteen saved parameters plus the device word. Six ports, count_alarm, hold_day, four display
  // names, the two pe_db values and hall_address make the fifteen; a port_eye row left behind
  // would make it 17.
  EXPECT_EQ(rows, 16);
  CGlobalData read;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(read));
  EXPECT_EQ(read.organ, "ORG");
  EXPECT_EQ(read.port_eye, 4000);
  EXPECT_EQ(read.pe_db_sql, "select 1");
  EXPECT_EQ(read.device_word, "k");
  EXPECT_EQ(read.hall_address, "queue.hall.lan");
  NumberCounter hall;
  bool found = false;
  ASSERT_TRUE(store_.ReadNumberCounter("", hall, found));
  EXPECT_TRUE(found);
  EXPECT_EQ(hall.next, 77);
}

// What the setup tool saves is what the server reads at start-up, every column and parameter.
TEST_P(ConfigStoreWrites, GlobalDataReadsBackEveryValueItSaved) {
  // Without a row the save has to take its AddNew path, where the test above changes an existing
  // row.
  ASSERT_TRUE(qms::db::Exec(db_, "delete from z_global"));
  // The ports all differ, so two swapped columns or parameters would show in the comparison.
  // Designated initializers must follow the order in which CGlobalData declares its members.
  CGlobalData data{.organ = "单位",
                   .number_length = 5,
                   .name_length = 12,
                   .version = 1001,
                   .first_id = 100,
                   .last_id = 900,
                   .prefix = "B",
                   .port_eye = 13011,
                   .port_viropr = 13010,
                   .port_play = 13012,
                   .port_3pary = 2777,
                   .port_print = 13013,
                   .port_hard = 13777,
                   .count_alarm = 0,
                   .hold_day = 30,
                   .pe_db_connect = "Driver=x",
                   .pe_db_sql = "select 2",
                   .hard_show = {"一", "二", "三", "四"},
                   .device_word = "not saved",
                   .hall_address = "192.168.1.10:8080"};
  ASSERT_TRUE(store_.SaveGlobalData(data, {}));
  CGlobalData read;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(read));
  EXPECT_EQ(read.device_word, CGlobalData().device_word);  // the keypads' word is not the tool's
  // The device word is the one field that is expected to differ; copying it over lets the whole
  // records be compared below.
  read.device_word = data.device_word;
  EXPECT_EQ(read, data);

  // Display names the record lacks are stored as their numbers.
  data.hard_show = {"甲"};
  ASSERT_TRUE(store_.SaveGlobalData(data, {}));
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(read));
  EXPECT_EQ(read.hard_show, (std::vector<std::string>{"甲", "2", "3", "4"}));

  // The device word has a save of its own, which replaces its row, and the settings' save keeps it.
  for (const std::string word : {"k#1", "k#2"}) {
    // The second pass finds the row of the first, so reading back "k#2" shows that the save
    // replaces the word, and the settings' save right after it shows that the word is kept.
    ASSERT_TRUE(store_.SaveDeviceWord(word));
    ASSERT_TRUE(store_.SaveGlobalData(data, {}));
    ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(read));
    EXPECT_EQ(read.device_word, word);
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ConfigStoreWrites,
                         ::testing::Values(CADODatabase::Engine::kSqlite,
                                           CADODatabase::Engine::kPostgres),
                         [](const auto& info) {
                           // Names the engine in the test's name instead of an index. GoogleTest
                           // accepts only letters, digits and underscores in such a name.
                           return info.param == CADODatabase::Engine::kSqlite ? "SQLite"
                                                                              : "PostgreSQL";
                         });

}  // namespace
}  // namespace qms::stores
