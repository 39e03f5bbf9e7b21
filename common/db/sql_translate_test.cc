/*
 * Pins down how Access-style statements become SQLite and PostgreSQL text, and how a source string
 * is judged to be a statement, a table name or several statements at once. The tests of
 * translation, dates, sources and statement splitting each walk a local table of inputs and
 * expected results and print the input when a row fails, so a new rule is covered by adding a row.
 * The remaining test builds one local time and follows it through the date literals and back
 * through the translation. The tests share no data and open no database, so their order does not
 * matter.
 */
#include "common/db/sql_translate.h"

#include <gtest/gtest.h>

#include <ctime>

#include "common/db/sql_text.h"

namespace {

using qms::db::Dialect;
using qms::db::TranslateStatement;

// The limit moves to the end but stays in front of trailing blanks and a closing semicolon, so
// "from t;" ends as "from t limit 1000;". Quoted text and comments must come through untouched and
// must not advance the placeholder count: in the update with b='?', the placeholder after it
// becomes $2, not $3. An unterminated quote runs to the end of the text, so the "?" behind it
// stays.
TEST(SqlTranslate, Statements) {
  struct Case {
    const char* in;
    const char* sqlite;
    // Expected with numbered placeholders, the default of TranslateStatement, because the loop
    // below passes no third argument.
    const char* pg;
  } const cases[] = {
      {"select top 1 * from client_pool", "select * from client_pool limit 1",
       "select * from client_pool limit 1"},
      {"select top 3 c_float from client_pool where c_queue_id='A' order by c_float desc ",
       "select c_float from client_pool where c_queue_id='A' order by c_float desc limit 3 ",
       "select c_float from client_pool where c_queue_id='A' order by c_float desc limit 3 "},
      {"  SELECT TOP 1000 * from t;", "  SELECT * from t limit 1000;",
       "  SELECT * from t limit 1000;"},
      {"select distinct top 2 a from t", "select distinct a from t limit 2",
       "select distinct a from t limit 2"},
      // "top" elsewhere, or as a column name, is no row limit.
      {"select top from t", "select top from t", "select top from t"},
      {"select a from t where b='select top 1'", "select a from t where b='select top 1'",
       "select a from t where b='select top 1'"},
      {"delete from client_pool where c_time_enter<#2024-3-5#",
       "delete from client_pool where c_time_enter<'2024-03-05 00:00:00'",
       "delete from client_pool where c_time_enter<'2024-03-05 00:00:00'"},
      {"update x set t=#2024-12-31 9:7:3# where u > #1999/1/2 23:59#",
       "update x set t='2024-12-31 09:07:03' where u > '1999-01-02 23:59:00'",
       "update x set t='2024-12-31 09:07:03' where u > '1999-01-02 23:59:00'"},
      // Not dates: left for the engine to reject.
      {"select #2024-2-30# from t", "select #2024-2-30# from t", "select #2024-2-30# from t"},
      {"select #24-3-5# from t", "select #24-3-5# from t", "select #24-3-5# from t"},
      // The server form and quoted "#" stay as written.
      {"delete from node_msg where node_time_enter < '2024-03-05'",
       "delete from node_msg where node_time_enter < '2024-03-05'",
       "delete from node_msg where node_time_enter < '2024-03-05'"},
      {"select * from t where c='#2024-3-5#' and d='it''s ? #1#'",
       "select * from t where c='#2024-3-5#' and d='it''s ? #1#'",
       "select * from t where c='#2024-3-5#' and d='it''s ? #1#'"},
      {"select * from category_msg where queue_attach_queues like '%1%'",
       "select * from category_msg where queue_attach_queues like '%1%'",
       "select * from category_msg where queue_attach_queues ilike '%1%' escape ''"},
      {"select * from t where a like ? escape '!'", "select * from t where a like ? escape '!'",
       "select * from t where a ilike $1 escape '!'"},
      {"select * from t where a LIKE ? and b not like c",
       "select * from t where a LIKE ? and b not like c",
       "select * from t where a ILIKE $1 escape '' and b not ilike c"},
      {"update t set a=?, b='?' where c=? and d=\"?\"",
       "update t set a=?, b='?' where c=? and d=\"?\"",
       "update t set a=$1, b='?' where c=$2 and d=\"?\""},
      {"select count(*) as client_index from client_pool where c_queue_id='A' and c_float < "
       "3.500000",
       "select count(*) as client_index from client_pool where c_queue_id='A' and c_float < "
       "3.500000",
       "select count(*) as client_index from client_pool where c_queue_id='A' and c_float < "
       "3.500000"},
      {"update z_global set g_next_client_id=5 where 1=1",
       "update z_global set g_next_client_id=5 where 1=1",
       "update z_global set g_next_client_id=5 where 1=1"},
      {"select [queue_id], [odd name] from [category_msg]",
       "select queue_id, \"odd name\" from category_msg",
       "select queue_id, \"odd name\" from category_msg"},
      {"select a from t -- it's ?\n where b=?", "select a from t -- it's ?\n where b=?",
       "select a from t -- it's ?\n where b=$1"},
      {"select 'unterminated ? from t", "select 'unterminated ? from t",
       "select 'unterminated ? from t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TranslateStatement(c.in, Dialect::kSqlite), c.sqlite) << c.in;
    EXPECT_EQ(TranslateStatement(c.in, Dialect::kPostgres), c.pg) << c.in;
  }
}

// Blanks around the date are ignored, and seconds may be left out and count as zero, but an hour
// without minutes is refused. Ranges follow the calendar: February 29 passes for 2024 and fails
// for 2023, and hour 24 and minute 60 are both out of range.
TEST(SqlTranslate, AccessDates) {
  struct Case {
    const char* inner;
    const char* text;  // nullptr: not a date
  } const cases[] = {
      {"2024-3-5", "2024-03-05 00:00:00"},
      {"2024-03-05 09:07:03", "2024-03-05 09:07:03"},
      {" 2024-3-5 9:7:3 ", "2024-03-05 09:07:03"},
      {"2024/12/31 23:59", "2024-12-31 23:59:00"},
      {"2024-2-29", "2024-02-29 00:00:00"},
      {"2023-2-29", nullptr},
      {"2024-13-1", nullptr},
      {"2024-1-1 24:0:0", nullptr},
      {"2024-1-1 1:60:0", nullptr},
      {"2024-1", nullptr},
      {"", nullptr},
      {"1", nullptr},
      {"2024-1-1x", nullptr},
      {"2024-1-1 1", nullptr},
  };
  for (const Case& c : cases) {
    const auto text = qms::db::ParseAccessDate(c.inner);
    // The null case has to be split off first, since comparing a string with a null character
    // pointer is undefined.
    if (c.text == nullptr) {
      EXPECT_FALSE(text.has_value()) << c.inner;
    } else {
      // A date refused by mistake shows up as "none" against the expected text, where value()
      // would throw and hide the comparison.
      EXPECT_EQ(text.value_or("none"), c.text) << c.inner;
    }
  }
}

// The two answers are independent: a join is a statement that names no single table, while a bare
// or bracketed name is a table but no statement. "selectx from t" and "{callx}" fail for want of a
// blank after the keyword, and then are no plain table name either. In the nested select the table
// after the first "from" counts, so client_pool is found and category_msg is not.
TEST(SqlTranslate, SourcesAndTables) {
  struct Case {
    const char* source;
    bool select;
    const char* table;
  } const cases[] = {
      {"  SELECT * from g_param", true, "g_param"},
      {"g_param", false, "g_param"},
      {" [g_param] ", false, "g_param"},
      {"select\t* from client_pool where c_id=?", true, "client_pool"},
      {"select top 1 * from client_pool", true, "client_pool"},
      {"select c_float from client_pool where c_queue_id in (select queue_id from category_msg)",
       true, "client_pool"},
      {"select * from a, b", true, ""},
      {"select * from a join b on a.x=b.x", true, ""},
      {"select count(*) as n", true, ""},
      {"selectx from t", false, ""},
      {"{call proc_dcits_tjjl(?, ?)}", true, ""},
      {" { CALL p(?)}", true, ""},
      {"{callx}", false, ""},
      {"g_param where 1=1", false, ""},
      {"g_param; drop table z_global", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qms::db::IsSelectSource(c.source), c.select) << c.source;
    EXPECT_EQ(qms::db::SourceTable(c.source), c.table) << c.source;
  }
}

TEST(SqlText, DateLiteralsAndQuotes) {
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  // Months count from zero, so 2 is March; the year above counts from 1900.
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 9;
  tm.tm_min = 7;
  tm.tm_sec = 3;
  // A negative value lets mktime work out whether daylight saving applies; zero would claim
  // standard time and could shift the hour in some zones.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // The "#" form carries no leading zeros, the quoted form below does. The second argument drops
  // the time of day, the third picks the quoted form.
  EXPECT_EQ(DateLiteral(t, true, false), "#2024-3-5#");
  EXPECT_EQ(DateLiteral(t, false, false), "#2024-3-5 9:7:3#");
  EXPECT_EQ(DateLiteral(t, true, true), "'2024-03-05'");
  EXPECT_EQ(DateLiteral(t, false, true), "'2024-03-05 09:07:03'");
  // Both forms name the same moment once translated.
  EXPECT_EQ(TranslateStatement(DateLiteral(t, false, false), Dialect::kSqlite),
            DateLiteral(t, false, true));

  // Only single quotes are doubled, and no surrounding quotes are added, so the caller writes
  // those. Two quotes become four, while backslash and percent sign pass unchanged.
  EXPECT_EQ(SqlQuote("O'Brien"), "O''Brien");
  EXPECT_EQ(SqlQuote("''"), "''''");
  EXPECT_EQ(SqlQuote("a\\b%"), "a\\b%");
}

}  // namespace

namespace {

// A semicolon counts as a separator only when more of a statement follows it, so blanks or a
// comment after it still leave a single statement. The using declarations at the top hold here
// too, because the unnamed namespaces of one source file are the same namespace.
TEST(SqlTranslate, SingleStatements) {
  struct Case {
    const char* text;
    bool single;
  } const cases[] = {
      {"select 1", true},
      {"select 1;", true},
      {"select 1 ;  -- done", true},
      {"select ';' as a from t where b='x;y'", true},
      {"select \"a;b\" from t", true},
      {"select 1; select 2", false},
      {"delete from g_param; delete from z_global", false},
      {"select 1 /* ; */ from t", true},
  };
  for (const Case& c : cases) EXPECT_EQ(qms::db::IsSingleStatement(c.text), c.single) << c.text;
  // Placeholders stay "?" for drivers that bind them so.
  EXPECT_EQ(TranslateStatement("select * from t where a=? and b=?", Dialect::kPostgres,
                               qms::db::Placeholders::kQuestionMarks),
            "select * from t where a=? and b=?");
}

}  // namespace
