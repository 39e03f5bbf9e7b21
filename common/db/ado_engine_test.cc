// The access layer against every engine for real: every case runs on a new SQLite file and on a
// new PostgreSQL database of the private test server, the latter reached both directly and through
// its ODBC driver.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <map>
#include <set>
#include <thread>

#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/sql_text.h"
#include "common/db/test_database.h"
#include "common/db/transaction.h"

namespace {

using Engine = CADODatabase::Engine;

struct Target {
  Engine engine;
  bool odbc;
};

std::time_t Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

class AdoTest : public ::testing::TestWithParam<Target> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test_db_.error().empty()) << test_db_.error();
    ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
    ASSERT_EQ(db_.engine(), GetParam().engine);
  }

  void Exec(const std::string& sql, const std::vector<CDbValue>& params = {}) {
    ASSERT_TRUE(db_.Execute(sql, params)) << sql << ": " << db_.last_error().description();
  }

  // The integer of the first row's first column named `column`; -1 when the statement fails.
  int Number(const std::string& sql, const char* column = "n",
             const std::vector<CDbValue>& params = {}) {
    CADORecordset rs(&db_);
    int32_t n = -1;
    if (!rs.Open(sql, params) || rs.IsEOF() || !rs.GetFieldValue(column, n)) return -1;
    return n;
  }

  // The texts of one column over all rows.
  std::vector<std::string> Texts(const std::string& sql, const char* column,
                                 const std::vector<CDbValue>& params = {}) {
    std::vector<std::string> out;
    CADORecordset rs(&db_);
    EXPECT_TRUE(rs.Open(sql, params)) << sql << ": " << rs.last_error().description();
    for (; !rs.IsEOF(); rs.MoveNext()) {
      std::string v;
      EXPECT_TRUE(rs.GetFieldValue(column, v)) << column;
      out.push_back(v);
    }
    return out;
  }

  void AddClient(const std::string& card, const std::string& queue, double key,
                 const CDbTime& enter = std::nullopt) {
    Exec("insert into client_pool (c_card, c_queue_id, c_float, c_time_enter) values (?, ?, ?, ?)",
         {card, queue, key, enter});
  }

  qms::db::testing::TestDatabase test_db_{GetParam().engine, true, GetParam().odbc};
  CADODatabase db_;
};

TEST_P(AdoTest, NewDatabaseHasItsFirstRowsAndDefaults) {
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select * from z_global"));
  ASSERT_EQ(rs.GetRecordCount(), 1);
  std::string organ;
  int32_t length = 0, next = 0;
  EXPECT_TRUE(rs.GetFieldValue("g_organ", organ));
  EXPECT_TRUE(rs.GetFieldValue("g_number_length", length));
  EXPECT_TRUE(rs.GetFieldValue("g_next_client_id", next));
  EXPECT_EQ(organ, "WL001");
  EXPECT_EQ(length, 4);
  EXPECT_EQ(next, 1);

  std::map<std::string, std::string> params;
  ASSERT_TRUE(rs.Open("select * from g_param"));
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string name, value;
    rs.GetFieldValue("p_name", name);
    rs.GetFieldValue("p_value", value);
    params[name] = value;
  }
  EXPECT_EQ(params.size(), 14u);
  const std::map<std::string, std::string> expected = {
      {"port_eye", "12011"},   {"port_viropr", "12010"}, {"port_play", "12012"},
      {"port_3pary", "1777"},  {"port_print", "12013"},  {"port_hard", "12777"},
      {"count_alarm", "1500"}, {"hold_day", "7"},        {"hard_show_4", "4"},
      {"pe_db_sql", ""}};
  for (const auto& [name, value] : expected) EXPECT_EQ(params[name], value) << name;

  EXPECT_EQ(Number("select count(*) as n from category_msg where queue_id='@Done'"), 1);
  Exec("insert into category_msg (queue_id) values ('Q')");
  EXPECT_EQ(Number("select queue_flag from category_msg where queue_id='Q'", "queue_flag"), 3);

  // An intake row is new ("s") unless told otherwise; its counter and default are readable.
  ASSERT_TRUE(rs.Open("select top 1 * from client_pool_ext_add"));
  ASSERT_TRUE(rs.AddNew());
  ASSERT_TRUE(rs.SetFieldValue("c_name", "n"));
  ASSERT_TRUE(rs.Update()) << rs.last_error().description();
  std::string staffer;
  int32_t id = 0;
  EXPECT_TRUE(rs.GetFieldValue("c_cur_staffer", staffer));
  EXPECT_TRUE(rs.GetFieldValue("c_id", id));
  EXPECT_EQ(staffer, "s");
  EXPECT_GT(id, 0);
}

TEST_P(AdoTest, ValuesOfEveryColumnTypeComeBackAsStored) {
  const std::time_t when = Local(2024, 3, 5, 9, 7, 3);
  const std::string long_text(300000, 'x');
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select top 1 * from client_pool"));
  ASSERT_TRUE(rs.AddNew());
  EXPECT_TRUE(rs.SetFieldValue("c_state", int32_t{2147483647}));
  EXPECT_TRUE(rs.SetFieldValue("c_time_doing", int32_t{-2147483647 - 1}));
  EXPECT_TRUE(rs.SetFieldValue("c_float", 1000.25));
  EXPECT_TRUE(rs.SetFieldValue("c_name", "张三"));
  EXPECT_TRUE(rs.SetFieldValue("c_queues_will_pass", long_text));
  EXPECT_TRUE(rs.SetFieldValue("c_time_enter", CDbTime(when)));
  EXPECT_TRUE(rs.SetFieldValue("c_time_lock", CDbTime()));
  ASSERT_TRUE(rs.Update()) << rs.last_error().description();
  int32_t id = 0;
  ASSERT_TRUE(rs.GetFieldValue("C_ID", id));

  ASSERT_TRUE(rs.Open("select * from client_pool where c_id=?", {id}));
  ASSERT_EQ(rs.GetRecordCount(), 1);
  int32_t state = 0, doing = 0;
  double key = 0;
  std::string name, route, enter_text;
  CDbTime enter, lock = when;
  EXPECT_TRUE(rs.GetFieldValue("c_state", state));
  EXPECT_TRUE(rs.GetFieldValue("c_time_doing", doing));
  EXPECT_TRUE(rs.GetFieldValue("c_float", key));
  EXPECT_TRUE(rs.GetFieldValue("C_Name", name));
  EXPECT_TRUE(rs.GetFieldValue("c_queues_will_pass", route));
  EXPECT_TRUE(rs.GetFieldValue("c_time_enter", enter));
  EXPECT_TRUE(rs.GetFieldValue("c_time_enter", enter_text));
  EXPECT_TRUE(rs.GetFieldValue("c_time_lock", lock));
  EXPECT_EQ(state, 2147483647);
  EXPECT_EQ(doing, -2147483647 - 1);
  EXPECT_EQ(key, 1000.25);
  EXPECT_EQ(name, "张三");
  EXPECT_EQ(route, long_text);
  EXPECT_EQ(enter, CDbTime(when));
  EXPECT_EQ(enter_text, "2024-03-05 09:07:03");
  EXPECT_EQ(lock, std::nullopt);
}

TEST_P(AdoTest, NullFieldsReadAsZeroEmptyAndNoTime) {
  AddClient("c1", "A", 1000);
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select * from client_pool where c_card='c1'"));
  ASSERT_FALSE(rs.IsEOF());
  CDbTime lock = std::time_t{12345};
  int32_t tip_index = 7;
  std::string tip = "x";
  EXPECT_TRUE(rs.GetFieldValue("c_time_lock", lock));
  EXPECT_TRUE(rs.GetFieldValue("c_tip_index", tip_index));
  EXPECT_TRUE(rs.GetFieldValue("c_tip_content", tip));
  EXPECT_EQ(lock, std::nullopt);
  EXPECT_EQ(tip_index, 0);
  EXPECT_EQ(tip, "");
  EXPECT_TRUE(rs.IsFieldNull("c_time_lock"));
  EXPECT_TRUE(rs.IsFieldNull("c_tip_index"));
  EXPECT_FALSE(rs.IsFieldNull("c_card"));
  // Empty texts read as zero and as no time as well.
  Exec("update client_pool set c_name='', c_phone=''");
  ASSERT_TRUE(rs.Open("select c_name, c_phone from client_pool"));
  int32_t n = 5;
  CDbTime t = std::time_t{1};
  EXPECT_TRUE(rs.GetFieldValue("c_name", n));
  EXPECT_TRUE(rs.GetFieldValue("c_phone", t));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(t, std::nullopt);
}

TEST_P(AdoTest, AccessAndServerDateLiteralsMeanTheSame) {
  AddClient("before", "A", 1, CDbTime(Local(2024, 3, 4, 23, 59, 59)));
  AddClient("midnight", "A", 2, CDbTime(Local(2024, 3, 5)));
  AddClient("noon", "A", 3, CDbTime(Local(2024, 3, 5, 12)));
  AddClient("no time", "A", 4);
  const std::time_t day = Local(2024, 3, 5, 17, 30);  // DateLiteral keeps only the date
  struct Case {
    std::string condition;
    int count;
  } const cases[] = {
      {"c_time_enter < #2024-3-5#", 1},
      {"c_time_enter<'2024-03-05'", 1},
      {"c_time_enter < " + DateLiteral(day, true, false), 1},
      {"c_time_enter < " + DateLiteral(day, true, true), 1},
      {"c_time_enter >= #2024-3-5#", 2},
      {"c_time_enter = #2024-3-5 0:0:0#", 1},
      {"c_time_enter = '2024-03-05 12:00:00'", 1},
      {"c_time_enter > #2024-3-5 11:59:59#", 1},
      {"c_time_enter > " + DateLiteral(Local(2024, 3, 5, 11, 59, 59), false, false), 1},
      {"c_time_enter > " + DateLiteral(Local(2024, 3, 5, 11, 59, 59), false, true), 1},
      {"c_time_enter is null", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Number("select count(*) as n from client_pool where " + c.condition), c.count)
        << c.condition;
  }
  // The start-up clean-up of the clients of earlier days.
  ASSERT_TRUE(db_.Execute("delete from client_pool where c_time_enter<#2024-3-5#"));
  EXPECT_EQ(db_.GetAffectedRows(), 1);
  EXPECT_EQ(Texts("select c_card from client_pool order by c_float", "c_card"),
            (std::vector<std::string>{"midnight", "noon", "no time"}));
  // Storing through a literal.
  Exec("update client_pool set c_tip_time=#2024-12-31 23:5:9# where c_card='noon'");
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select c_tip_time from client_pool where c_card='noon'"));
  CDbTime tip;
  EXPECT_TRUE(rs.GetFieldValue("c_tip_time", tip));
  EXPECT_EQ(tip, CDbTime(Local(2024, 12, 31, 23, 5, 9)));
}

TEST_P(AdoTest, QuotedCardFindsAndChangesExactlyThatClient) {
  const std::vector<std::string> cards = {"O'Brien", "O''Brien", "x' or '1'='1", "'", "plain"};
  for (std::size_t i = 0; i < cards.size(); ++i) AddClient(cards[i], "A", 1000.0 + i);
  for (const std::string& card : cards) {
    const std::string where = " where c_card='" + SqlQuote(card) + "'";
    EXPECT_EQ(Texts("select * from client_pool" + where, "c_card"), std::vector<std::string>{card})
        << card;
    ASSERT_TRUE(db_.Execute("update client_pool set c_name='" + SqlQuote(card) + "'" + where))
        << card << ": " << db_.last_error().description();
    EXPECT_EQ(db_.GetAffectedRows(), 1) << card;
  }
  EXPECT_EQ(Texts("select * from client_pool order by c_float", "c_name"), cards);
  EXPECT_EQ(Number("select count(*) as n from client_pool where c_card='" +
                   SqlQuote("x' or 'a'='a") + "'"),
            0);
}

TEST_P(AdoTest, SourceIsAStatementOrATable) {
  struct Case {
    const char* source;
    int rows;  // -1: Open fails
  } const cases[] = {
      {"  SELECT * from g_param", 14},
      {"g_param", 14},
      {"G_Param", 14},
      {"\tselect p_value from g_param where p_name='hold_day'", 1},
      {"g_param where 1=1", -1},
      {"no_such_table", -1},
      {"select * from no_such_table", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    CADORecordset rs(&db_);
    const bool ok = rs.Open(c.source);
    EXPECT_EQ(ok, c.rows >= 0) << c.source;
    EXPECT_EQ(rs.GetRecordCount(), c.rows) << c.source;
    if (!ok) {
      EXPECT_FALSE(rs.last_error().description().empty()) << c.source;
    }
  }
}

TEST_P(AdoTest, TopLikeCountAndWhereOneEqualsOne) {
  for (int i = 0; i < 5; ++i) AddClient("a" + std::to_string(i), "A", 1000 + i);
  AddClient("b0", "B", 500);
  const std::vector<std::string> top3 = {"1004", "1003", "1002"};
  EXPECT_EQ(Texts("select top 3 c_float from client_pool where c_queue_id='A' order by c_float "
                  "desc",
                  "c_float"),
            top3);
  EXPECT_EQ(
      Texts("select top 1 * from client_pool where c_queue_id='A' order by c_float", "c_card"),
      std::vector<std::string>{"a0"});
  EXPECT_EQ(Number("select count(*) as client_index from client_pool where c_queue_id='A' and "
                   "c_float < 1002.000000",
                   "CLIENT_INDEX"),
            2);
  EXPECT_EQ(Number("SELECT count(*) as client_count from client_pool where c_queue_id<>'@Done'",
                   "client_count"),
            6);
  ASSERT_TRUE(db_.Execute("update z_global set g_next_client_id=17 where 1=1"));
  EXPECT_EQ(db_.GetAffectedRows(), 1);
  EXPECT_EQ(Number("select g_next_client_id from z_global", "g_next_client_id"), 17);

  const std::pair<const char*, const char*> queues[] = {
      {"q1", "<id>1</id>"}, {"q11", "<id>11</id>"}, {"q21", "<id>21</id>"}, {"q2", "<id>2</id>"},
      {"qx", "ABC"},        {"qb", "a\\b"},         {"qp", "50%"},
  };
  for (const auto& [id, attach] : queues) {
    Exec("insert into category_msg (queue_id, queue_attach_queues) values (?, ?)", {id, attach});
  }
  struct Case {
    std::string pattern;
    std::vector<std::string> ids;
  } const cases[] = {
      {"%1%", {"q1", "q11", "q21"}},
      {"%abc%", {"qx"}},
      {"%\\b%", {"qb"}},
      {"%0%%", {"qp"}},
      {"_b", {}},
      {"%\\%", {"qb"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Texts("select * from category_msg where queue_attach_queues like '" +
                        SqlQuote(c.pattern) + "' order by queue_id",
                    "queue_id"),
              [&] {
                std::vector<std::string> sorted = c.ids;
                std::sort(sorted.begin(), sorted.end());
                return sorted;
              }())
        << c.pattern;
  }
}

TEST_P(AdoTest, AddNewMakesTheCounterAndEveryColumnReadable) {
  std::set<int32_t> ids;
  // The last source opens the table for adding without reading it.
  for (const char* source : {"select top 1 * from client_pool", "client_pool",
                             "select c_float from client_pool where 1=0", "to add: client_pool"}) {
    CADORecordset rs(&db_);
    const std::string_view text(source);
    if (text.starts_with("to add: ")) {
      ASSERT_TRUE(rs.OpenToAdd(text.substr(8)));
      EXPECT_TRUE(rs.IsEOF());
    } else {
      ASSERT_TRUE(rs.Open(source)) << source;
    }
    ASSERT_TRUE(rs.AddNew()) << source;
    EXPECT_TRUE(rs.SetFieldValue("c_float", 1500.5)) << source;
    ASSERT_TRUE(rs.Update()) << source << ": " << rs.last_error().description();
    int32_t id = 0;
    double key = 0;
    std::string queue = "unchanged";
    EXPECT_TRUE(rs.GetFieldValue("c_id", id)) << source;
    EXPECT_TRUE(rs.GetFieldValue("c_float", key)) << source;
    EXPECT_TRUE(rs.GetFieldValue("c_queue_id", queue)) << source;
    EXPECT_EQ(key, 1500.5);
    EXPECT_EQ(queue, "");
    EXPECT_GT(id, 0);
    ids.insert(id);
    EXPECT_EQ(Number("select c_float from client_pool where c_id=?", "c_float", {id}), 1500);
  }
  EXPECT_EQ(ids.size(), 4u);
  // A source of several tables cannot take rows; a table the system does not have is not opened.
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select * from z_global, g_param"));
  EXPECT_FALSE(rs.AddNew());
  EXPECT_FALSE(rs.OpenToAdd("no_such_table"));
  EXPECT_FALSE(rs.IsOpen());
}

TEST_P(AdoTest, EditChangesExactlyTheOneRow) {
  AddClient("twin", "A", 1000);
  AddClient("twin", "A", 1000);
  const int second = Number("select c_id from client_pool order by c_id desc", "c_id");
  Exec("insert into category_msg (queue_id, queue_name_show) values ('A', 'a'), ('B', 'b')");
  Exec("insert into counter_msg (window_id) values ('w1'), ('w2')");
  Exec("insert into staffer_msg (work_id, work_name) values ('s1', 'n'), ('s2', 'n')");
  const char* node = "insert into node_msg (node_queue_id, node_client_id) values ('A', 1)";
  Exec(node);
  Exec(node);
  struct Case {
    std::string source;
    const char* column;
    const char* value;
    std::string table;
  } const cases[] = {
      {"select * from client_pool where c_id=" + std::to_string(second), "c_name", "edited",
       "client_pool"},
      {"select c_name from client_pool where c_card='twin'", "c_phone", "", "client_pool"},
      {"select * from category_msg where queue_id='B'", "queue_name_show", "edited",
       "category_msg"},
      {"select * from counter_msg where window_id='w2'", "window_cur_work", "edited",
       "counter_msg"},
      {"select work_id from staffer_msg where work_id='s1'", "work_id", "edited", "staffer_msg"},
      {"select * from g_param where p_name='hold_day'", "p_value", "edited", "g_param"},
      {"z_global", "g_organ", "edited", "z_global"},
      {"select * from node_msg", "node_operator", "edited", "node_msg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const int rows = Number("select count(*) as n from " + c.table);
    CADORecordset rs(&db_);
    ASSERT_TRUE(rs.Open(c.source));
    ASSERT_FALSE(rs.IsEOF());
    if (*c.value == '\0') {
      // Not a column of the source: nothing to set, nothing changes.
      EXPECT_FALSE(rs.SetFieldValue(c.column, "x"));
      continue;
    }
    ASSERT_TRUE(rs.Edit());
    ASSERT_TRUE(rs.SetFieldValue(c.column, c.value));
    ASSERT_TRUE(rs.Update()) << rs.last_error().description();
    std::string now;
    EXPECT_TRUE(rs.GetFieldValue(c.column, now));
    EXPECT_EQ(now, c.value);
    EXPECT_EQ(Number("select count(*) as n from " + c.table + " where " + c.column + "='edited'"),
              1);
    EXPECT_EQ(Number("select count(*) as n from " + c.table), rows);
  }
  EXPECT_EQ(Texts("select c_name from client_pool where c_id=?", "c_name", {second}),
            std::vector<std::string>{"edited"});
  EXPECT_EQ(Number("select count(*) as n from staffer_msg where work_id='s1'"), 0);

  // Setting a field without Edit changes the current row as well.
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select * from counter_msg where window_id='w1'"));
  ASSERT_TRUE(rs.SetFieldValue("window_name_show", "implicit"));
  ASSERT_TRUE(rs.Update());
  EXPECT_EQ(Texts("select * from counter_msg where window_id='w1'", "window_name_show"),
            std::vector<std::string>{"implicit"});
}

TEST_P(AdoTest, EditOfARowDeletedMeanwhileFails) {
  AddClient("gone", "A", 1);
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select * from client_pool where c_card='gone'"));
  Exec("delete from client_pool");
  ASSERT_TRUE(rs.Edit());
  ASSERT_TRUE(rs.SetFieldValue("c_name", "new"));
  EXPECT_FALSE(rs.Update());
  EXPECT_FALSE(rs.last_error().description().empty());
  EXPECT_FALSE(db_.last_error().description().empty());
  std::string name = "unchanged";
  EXPECT_TRUE(rs.GetFieldValue("c_name", name));
  EXPECT_EQ(name, "");  // the old value is back
  EXPECT_EQ(Number("select count(*) as n from client_pool"), 0);
}

TEST_P(AdoTest, MissingColumnFailsAndKeepsTheValue) {
  AddClient("c", "A", 1);
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select c_card from client_pool"));
  int32_t i = 42;
  double d = 4.5;
  std::string s = "keep";
  CDbTime t = std::time_t{99};
  EXPECT_FALSE(rs.GetFieldValue("c_state", i));
  EXPECT_FALSE(rs.GetFieldValue("no_such", d));
  EXPECT_FALSE(rs.GetFieldValue("", s));
  EXPECT_FALSE(rs.GetFieldValue("c_time_enter", t));
  EXPECT_FALSE(rs.IsFieldNull("no_such"));
  EXPECT_FALSE(rs.SetFieldValue("no_such", 1));
  EXPECT_EQ(i, 42);
  EXPECT_EQ(d, 4.5);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(t, CDbTime(99));
  // A text that is no number does not convert; past the last row nothing is read.
  EXPECT_FALSE(rs.GetFieldValue("c_card", i));
  rs.MoveNext();
  EXPECT_FALSE(rs.GetFieldValue("c_card", s));
  EXPECT_EQ(i, 42);
  EXPECT_EQ(s, "keep");
}

TEST_P(AdoTest, ColumnsAreFoundByTheirNameWhateverTheBufferHoldingIt) {
  AddClient("card-1", "B", 7);
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select c_card, c_queue_id, c_float from client_pool"));
  ASSERT_FALSE(rs.IsEOF());
  // One buffer, refilled with other names between reads: every read finds the column its
  // current text names.
  std::string name;
  name.reserve(32);
  const struct {
    const char* name;
    bool found;
    std::string text;
  } reads[] = {
      {"c_card", true, "card-1"}, {"C_QUEUE_ID", true, "B"},  {"c_Card", true, "card-1"},
      {"c_cardx", false, ""},     {"c_queue_id", true, "B"},  {"c_name", false, ""},
      {"c_float", true, "7"},     {"c_card", true, "card-1"}, {"C_CARD", true, "card-1"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& r : reads) {
      name.assign(r.name);
      std::string text = "unchanged";
      EXPECT_EQ(rs.GetFieldValue(name, text), r.found) << r.name;
      EXPECT_EQ(text, r.found ? r.text : "unchanged") << r.name;
    }
  }
}

TEST_P(AdoTest, AColumnNamedTwiceReadsAsItsFirstColumnInEveryResult) {
  AddClient("card-2", "C", 3);
  const std::string name = "c_card";
  const struct {
    const char* sql;
    const char* expected;
  } results[] = {
      {"select c_queue_id, c_card from client_pool", "card-2"},
      {"select c_card, c_queue_id as c_card from client_pool", "card-2"},
      {"select c_queue_id as C_CARD, c_card from client_pool", "C"},
      {"select c_float, c_queue_id, c_card from client_pool", "card-2"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& r : results) {
      CADORecordset rs(&db_);
      ASSERT_TRUE(rs.Open(r.sql)) << r.sql << ": " << rs.last_error().description();
      ASSERT_FALSE(rs.IsEOF());
      std::string text;
      EXPECT_TRUE(rs.GetFieldValue(name, text)) << r.sql;
      EXPECT_EQ(text, r.expected) << r.sql;
    }
  }
}

TEST_P(AdoTest, DateTimeTextsReadInEveryStoredForm) {
  const struct {
    const char* text;
    bool ok;
    CDbTime expected;
  } cases[] = {
      {"2024-03-05", true, Local(2024, 3, 5)},
      {"2024-03-05 09:07:03", true, Local(2024, 3, 5, 9, 7, 3)},
      {"2024-03-05T09:07:03.250", true, Local(2024, 3, 5, 9, 7, 3)},
      {"2024-03-05 09:07:03 ", true, Local(2024, 3, 5, 9, 7, 3)},
      {"2024-03-05 09:07", true, Local(2024, 3, 5, 9, 7)},
      {" 2024-3-5 9:7:3", true, Local(2024, 3, 5, 9, 7, 3)},
      {"2024-03-05 09:07:031", true, Local(2024, 3, 5, 9, 7, 31)},
      {"2024-02-29 23:59:59", true, Local(2024, 2, 29, 23, 59, 59)},
      {"", true, std::nullopt},
      {"2024-03-05x", false, std::nullopt},
      {"2024-13-05 00:00:00", false, std::nullopt},
      {"2024-03-05 24:00:00", false, std::nullopt},
      {"2024-03-05 09:60:00", false, std::nullopt},
      {"20240305", false, std::nullopt},
  };
  for (const auto& c : cases) {
    AddClient(c.text, "A", 1);
    CADORecordset rs(&db_);
    ASSERT_TRUE(rs.Open("select c_card from client_pool where c_card=?", {std::string(c.text)}));
    ASSERT_FALSE(rs.IsEOF()) << c.text;
    CDbTime t = std::time_t{77};
    EXPECT_EQ(rs.GetFieldValue("c_card", t), c.ok) << c.text;
    EXPECT_EQ(t, c.ok ? c.expected : CDbTime(77)) << c.text;
    Exec("delete from client_pool where c_card=?", {std::string(c.text)});
  }
}

TEST_P(AdoTest, CursorMovesToTheEnd) {
  for (int i = 0; i < 3; ++i) AddClient("c" + std::to_string(i), "A", i);
  CADORecordset rs(&db_);
  ASSERT_TRUE(rs.Open("select c_card from client_pool order by c_float"));
  EXPECT_EQ(rs.GetRecordCount(), 3);
  auto card = [&] {
    std::string c = "none";
    rs.GetFieldValue("c_card", c);
    return c;
  };
  for (const char* expected : {"c0", "c1", "c2"}) {
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(card(), expected);
    rs.MoveNext();
  }
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_EQ(card(), "none");
  rs.MoveNext();  // past the end it stays there
  EXPECT_TRUE(rs.IsEOF());

  ASSERT_TRUE(rs.Open("select * from client_pool where 1=0"));
  EXPECT_TRUE(rs.IsEOF());
  EXPECT_EQ(rs.GetRecordCount(), 0);
}

TEST_P(AdoTest, AffectedRowsAreCounted) {
  for (int i = 0; i < 5; ++i) AddClient("c" + std::to_string(i), i < 3 ? "A" : "B", i);
  struct Case {
    const char* statement;
    int affected;
  } const cases[] = {
      {"update client_pool set c_cur_staffer='' where c_queue_id='A'", 3},
      {"update client_pool set c_cur_staffer='' where c_queue_id='none'", 0},
      {"insert into node_msg (node_queue_id) values ('A')", 1},
      {"delete from client_pool where c_queue_id='B'", 2},
      {"update counter_msg set window_cur_work=null", 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(db_.Execute(c.statement)) << c.statement;
    EXPECT_EQ(db_.GetAffectedRows(), c.affected) << c.statement;
  }
}

TEST_P(AdoTest, BoundValuesAreOnlyValues) {
  AddClient("keep", "K", 1);
  const bool pg = GetParam().engine == Engine::kPostgres;
  struct Case {
    std::string text;
    bool stored;  // false: the engine refuses the bytes
  } const cases[] = {
      {"O'Brien", true},
      {"a\\'b\\", true},
      {"100%", true},
      {"_", true},
      {"'); delete from client_pool; --", true},
      {"?", true},
      {"#2024-3-5#", true},
      {std::string(100000, '\''), true},
      {"张三\n李四", true},
      {"\xff\xfe\x80 not GBK, not UTF-8", !pg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const bool ok =
        db_.Execute("insert into client_pool (c_card, c_name) values (?, ?)", {c.text, c.text})
            .ok();
    EXPECT_EQ(ok, c.stored);
    if (c.stored) {
      EXPECT_EQ(Texts("select c_name from client_pool where c_card=?", "c_name", {c.text}),
                std::vector<std::string>{c.text});
      // As a like pattern it matches itself and nothing else ("keep" included); SQLite takes
      // patterns of up to 50000 bytes.
      if (c.text.size() < 50000) {
        EXPECT_EQ(
            Number("select count(*) as n from client_pool where c_card like ?", "n", {c.text}), 1);
      }
      ASSERT_TRUE(db_.Execute("delete from client_pool where c_card=?", {c.text}));
      EXPECT_EQ(db_.GetAffectedRows(), 1);
    }
    EXPECT_EQ(Texts("select * from client_pool", "c_card"), std::vector<std::string>{"keep"});
  }
  // A second statement is never run.
  EXPECT_FALSE(db_.Execute("delete from g_param; delete from z_global"));
  EXPECT_EQ(Number("select count(*) as n from g_param"), 14);
  EXPECT_EQ(Number("select count(*) as n from z_global"), 1);
}

TEST_P(AdoTest, FailedStatementsLeaveTheConnectionUsable) {
  EXPECT_FALSE(db_.Execute("select * from no_such_table"));
  const CADOException e = db_.last_error();
  EXPECT_FALSE(e.description().empty());
  EXPECT_NE(e.code(), 0);
  EXPECT_FALSE(db_.Execute("update client_pool set c_state=? where c_id=?", {1}));  // too few
  EXPECT_FALSE(db_.Execute("this is not sql"));
  EXPECT_TRUE(db_.Execute("update client_pool set c_state=1"));
  CADORecordset rs(&db_);
  EXPECT_TRUE(rs.Open("g_param"));
  db_.Close();
  EXPECT_FALSE(db_.IsOpen());
  EXPECT_FALSE(db_.Execute("update client_pool set c_state=1"));
  EXPECT_FALSE(rs.Open("g_param"));
}

TEST_P(AdoTest, ThreadsShareOneConnection) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string card = "t" + std::to_string(t) + "-" + std::to_string(i);
        CADORecordset rs(&db_);
        int32_t id = 0;
        if (!rs.Open("select top 1 * from client_pool") || !rs.AddNew() ||
            !rs.SetFieldValue("c_card", card) || !rs.SetFieldValue("c_queue_id", "T") ||
            !rs.Update() || !rs.GetFieldValue("c_id", id) || id <= 0) {
          ++failures;
          continue;
        }
        if (!db_.Execute("update client_pool set c_name=? where c_id=?", {card, id})) ++failures;
        CADORecordset read(&db_);
        std::string name;
        if (!read.Open("select * from client_pool where c_id=?", {id}) ||
            read.GetRecordCount() != 1 || !read.GetFieldValue("c_name", name) || name != card) {
          ++failures;
        }
        CADORecordset all(&db_);
        if (!all.Open("select c_id from client_pool where c_queue_id='T'") ||
            all.GetRecordCount() < i + 1) {
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Number("select count(*) as n from client_pool where c_queue_id='T'"),
            kThreads * kRounds);
  EXPECT_EQ(Number("select count(distinct c_id) as n from client_pool where c_name=c_card"),
            kThreads * kRounds);
}

TEST_P(AdoTest, TransactionCommitKeepsRollbackUndoesAndOthersSeeOnlyCommits) {
  CADODatabase other;
  ASSERT_TRUE(other.Open(test_db_.connection())) << other.last_error().description();
  const auto count = [](CADODatabase& db) {
    CADORecordset rs(&db);
    int32_t n = -1;
    if (!rs.Open("select count(*) as n from client_pool") || !rs.GetFieldValue("n", n)) return -1;
    return static_cast<int>(n);
  };
  ASSERT_TRUE(db_.BeginTrans()) << db_.last_error().description();
  EXPECT_TRUE(db_.InTransaction());
  AddClient("c1", "A", 1);
  {
    CADORecordset rs(&db_);  // a recordset's new row belongs to the transaction as well
    ASSERT_TRUE(rs.Open("select top 1 * from client_pool"));
    ASSERT_TRUE(rs.AddNew() && rs.SetFieldValue("c_card", std::string("c2")) && rs.Update());
  }
  EXPECT_EQ(count(db_), 2);
  EXPECT_EQ(count(other), 0);
  ASSERT_TRUE(db_.CommitTrans()) << db_.last_error().description();
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(count(other), 2);

  ASSERT_TRUE(db_.BeginTrans());
  AddClient("c3", "A", 2);
  Exec("delete from client_pool where c_card='c1'");
  EXPECT_EQ(count(db_), 2);
  ASSERT_TRUE(db_.RollbackTrans()) << db_.last_error().description();
  EXPECT_EQ(Texts("select c_card from client_pool order by c_card", "c_card"),
            (std::vector<std::string>{"c1", "c2"}));

  {
    CTransaction scope(db_);  // neither committed nor rolled back: undone at the end of the scope
    ASSERT_TRUE(scope.ok());
    AddClient("c4", "A", 3);
  }
  EXPECT_FALSE(db_.InTransaction());
  {
    CTransaction scope(db_);
    ASSERT_TRUE(scope.ok());
    AddClient("c5", "A", 4);
    EXPECT_TRUE(scope.status().ok());
    EXPECT_TRUE(scope.Commit()) << db_.last_error().description();
  }
  EXPECT_EQ(Texts("select c_card from client_pool order by c_card", "c_card"),
            (std::vector<std::string>{"c1", "c2", "c5"}));
  // Autocommit again after the transactions: another connection sees a plain statement at once.
  AddClient("c6", "A", 5);
  EXPECT_EQ(count(other), 4);
}

TEST_P(AdoTest, AFailedStatementFailsTheWholeTransaction) {
  CTransaction scope(db_);
  ASSERT_TRUE(scope.ok()) << db_.last_error().description();
  AddClient("kept?", "A", 1);
  EXPECT_FALSE(db_.Execute("insert into no_such_table (x) values (1)"));
  const CDbStatus failed = scope.status();
  EXPECT_FALSE(failed.ok());
  EXPECT_NE(failed.message().find("no_such_table"), std::string::npos) << failed.message();
  // Later statements may fail too (PostgreSQL refuses them); the commit fails with the first error.
  (void)db_.Execute("update client_pool set c_state=1");
  EXPECT_FALSE(scope.Commit());
  EXPECT_NE(db_.last_error().description().find("no_such_table"), std::string::npos)
      << db_.last_error().description();
  EXPECT_FALSE(db_.InTransaction());
  EXPECT_EQ(Number("select count(*) as n from client_pool"), 0);
  // The connection goes on, in autocommit, and a new transaction starts clean.
  AddClient("after", "A", 2);
  EXPECT_EQ(Number("select count(*) as n from client_pool"), 1);
  CTransaction next(db_);
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(next.status().ok());
  AddClient("next", "A", 3);
  EXPECT_TRUE(next.Commit()) << db_.last_error().description();
  EXPECT_EQ(Number("select count(*) as n from client_pool"), 2);
}

TEST_P(AdoTest, TransactionMisuseIsRefused) {
  EXPECT_FALSE(db_.CommitTrans());
  EXPECT_FALSE(db_.last_error().description().empty());
  EXPECT_FALSE(db_.RollbackTrans());
  ASSERT_TRUE(db_.BeginTrans());
  EXPECT_FALSE(db_.BeginTrans());  // no nesting; the open one goes on
  EXPECT_TRUE(db_.InTransaction());
  AddClient("x", "A", 1);
  EXPECT_TRUE(db_.CommitTrans()) << db_.last_error().description();
  EXPECT_EQ(Number("select count(*) as n from client_pool"), 1);
  db_.Close();
  EXPECT_FALSE(db_.BeginTrans());
}

TEST_P(AdoTest, ClientPoolCountsFollowEveryChange) {
  using Counts = std::map<std::string, int>;
  // Queue -> rows (rows in no queue are not counted), from a statement giving q and n.
  auto read = [&](const std::string& sql) {
    Counts counts;
    CADORecordset rs(&db_);
    EXPECT_TRUE(rs.Open(sql)) << sql << ": " << rs.last_error().description();
    for (; rs.IsOpen() && !rs.IsEOF(); rs.MoveNext()) {
      std::string q;
      int32_t n = 0;
      rs.GetFieldValue("q", q);
      rs.GetFieldValue("n", n);
      if (n != 0) counts[q] = n;
    }
    return counts;
  };
  auto kept = [&] { return read("select c_queue_id as q, n from client_pool_counts"); };
  auto counted = [&] {
    return read(
        "select c_queue_id as q, count(*) as n from client_pool where c_queue_id is not null "
        "group by c_queue_id");
  };
  EXPECT_EQ(kept(), Counts{});
  for (int i = 0; i < 3; ++i) AddClient("C" + std::to_string(i), "A", 1000 + i);
  // Several rows in one statement, a row in no queue, changes of other columns, moves of several
  // rows, a delete of nothing and a delete of several.
  Exec("insert into client_pool (c_card, c_queue_id) select c_card, 'B' from client_pool");
  Exec("insert into client_pool (c_card) values ('N')");
  EXPECT_EQ(kept(), (Counts{{"A", 3}, {"B", 3}}));
  Exec("update client_pool set c_name='x', c_float=5 where c_queue_id='A'");
  Exec("update client_pool set c_queue_id='@Done' where c_queue_id='B'");
  Exec("update client_pool set c_queue_id=null where c_card='C0' and c_queue_id='A'");
  Exec("update client_pool set c_queue_id='A' where c_card='N'");
  EXPECT_EQ(kept(), (Counts{{"A", 3}, {"@Done", 3}}));
  Exec("delete from client_pool where c_card='nobody'");
  Exec("delete from client_pool where c_queue_id='@Done'");
  EXPECT_EQ(kept(), (Counts{{"A", 3}}));
  EXPECT_EQ(kept(), counted());
  {
    // A rolled-back change is not counted.
    CTransaction tx(db_);
    AddClient("R", "A", 2000);
    EXPECT_EQ(kept()["A"], 4);
    ASSERT_TRUE(tx.Rollback());
  }
  EXPECT_EQ(kept(), counted());

  // A database made before the counts were kept gets them, counted, when it is opened.
  const bool pg = db_.engine() == Engine::kPostgres;
  for (const char* trigger :
       {"client_pool_counts_insert", "client_pool_counts_delete", "client_pool_counts_update"}) {
    Exec(std::string("DROP TRIGGER ") + trigger + (pg ? " ON client_pool" : ""));
  }
  if (pg) Exec("DROP TRIGGER client_pool_counts_truncate ON client_pool");
  Exec("DROP TABLE client_pool_counts");  // and its index
  AddClient("D", "E", 3000);
  db_.Close();
  ASSERT_TRUE(db_.Open(test_db_.connection())) << db_.last_error().description();
  EXPECT_EQ(kept(), (Counts{{"A", 3}, {"E", 1}}));
  Exec("delete from client_pool");
  EXPECT_EQ(kept(), Counts{});
}

TEST_P(AdoTest, StatementsAreCounted) {
  const std::uint64_t before = db_.statements_run();
  AddClient("x", "A", 1);
  EXPECT_EQ(Number("select count(*) as n from client_pool"), 1);
  EXPECT_FALSE(db_.Execute("select * from no_such_table"));
  ASSERT_TRUE(db_.BeginTrans());
  ASSERT_TRUE(db_.CommitTrans());
  EXPECT_EQ(db_.statements_run() - before, 3u);
}

INSTANTIATE_TEST_SUITE_P(Engines, AdoTest,
                         ::testing::Values(Target{Engine::kSqlite, false},
                                           Target{Engine::kPostgres, false},
                                           Target{Engine::kPostgres, true}),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.engine == Engine::kSqlite ? "Sqlite"
                                                                                   : "Postgres") +
                                  (info.param.odbc ? "Odbc" : "");
                         });

TEST(PostgresConnection, PasswordNeverInTheError) {
  const qms::Result<std::string> found = qms::db::testing::PostgresTestServer();
  ASSERT_TRUE(found.ok()) << found.reason();
  const std::string& server = found.value();
  const std::string port = server.substr(server.find("port=") + 5);
  const std::string cases[] = {
      "Provider=PostgreSQL;" + server + "dbname=no_such_db;password=Secr3tPw",
      "Provider=PostgreSQL;host=127.0.0.1;port=1;password=Secr3tPw",
      "postgresql://postgres:Secr3tPw@127.0.0.1:" + port.substr(0, port.find(';')) + "/no_such_db",
  };
  for (const std::string& c : cases) {
    CADODatabase db;
    EXPECT_FALSE(db.Open(c));
    EXPECT_FALSE(db.last_error().description().empty());
    EXPECT_EQ(db.last_error().description().find("Secr3tPw"), std::string::npos)
        << db.last_error().description();
  }
}

}  // namespace
