// The settings files, the database-file path rules, the query placeholders and the row mapping.
#include "extimport/ext_settings.h"

#include <gtest/gtest.h>

#include "common/base/time_text.h"
#include "common/testing/temp_dir.h"
#include "extimport/ext_row.h"

namespace {

using namespace qms::extimport;

// Covers three states of the files: missing, written by the program itself, and damaged by hand.
TEST(ExtSettings, FilesRoundTripAndBrokenLinesGiveDefaults) {
  qms::testing::ProgramEnv env;
  env.dir().MakeDir("prog/lib");
  // Missing files: the defaults.
  EXPECT_FALSE(ReadLocalSettings().hide);
  EXPECT_EQ(ReadLocalSettings().db_file, "");
  EXPECT_EQ(ReadOutsideSettings().WaitMs(), 5000);

  OutsideSettings o;
  // The "/" characters in the driver path and in the query would be cut off as keys if they were
  // not escaped on writing and restored on reading.
  o.connection = "Driver=/usr/lib/x/psqlodbca.so;Server=h;Database=his";
  o.query = "select WL_ID, WL_QUEUE from reg where id > %LastIndex% and a='x/y'";
  o.interval = 7;
  o.lock = 30;
  ASSERT_TRUE(WriteOutsideSettings(o));
  const std::string written = env.dir().ReadFile("prog/lib/extdb.ini");
  EXPECT_NE(written.find("a='x//y'"), std::string::npos) << written;  // "/" doubled
  // The record must end in the two numeric keys and CRLF.
  EXPECT_TRUE(written.ends_with("/TimeSpace 7/TimeLock 30\r\n")) << written;
  const OutsideSettings back = ReadOutsideSettings();
  EXPECT_EQ(back.connection, o.connection);
  EXPECT_EQ(back.query, o.query);
  EXPECT_EQ(back.WaitMs(), 7000);
  EXPECT_EQ(back.lock, 30);

  ASSERT_TRUE(WriteLocalSettings({true, false, ".\\data\\q.mdb"}));
  // The whole file is compared, which pins the exact spacing between keys and shows that
  // backslashes, unlike "/", are not doubled.
  EXPECT_EQ(env.dir().ReadFile("prog/lib/extimport.ini"),
            "/Data Auto /Hide 1/Start 0 /DBFile .\\data\\q.mdb\r\n");
  EXPECT_TRUE(ReadLocalSettings().hide);
  EXPECT_FALSE(ReadLocalSettings().start);
  EXPECT_EQ(ReadLocalSettings().db_file, ".\\data\\q.mdb");

  // Broken lines: no interval key (default wait), a negative lock, garbage around.
  env.dir().WriteFile("prog/lib/extdb.ini",
                      "garbage without record\r\n/Data Database/ConnectStr DSN=x/SQL select 1"
                      "/TimeLock -9\r\n/Data\r\n");
  // The bare "/Data" line after the record has no type, so it must not replace the Database record
  // found before it.
  const OutsideSettings broken = ReadOutsideSettings();
  EXPECT_EQ(broken.connection, "DSN=x");
  EXPECT_EQ(broken.query, "select 1");
  EXPECT_EQ(broken.WaitMs(), 5000);
  // The stored -9 is raised to 0, since a lock time is never negative.
  EXPECT_EQ(broken.lock, 0);
  // The key is present with 0 here, unlike the record above that lacks it, so the wait is the
  // one-second minimum and not the default five.
  env.dir().WriteFile("prog/lib/extdb.ini", "/Data Database/TimeSpace 0\r\n");
  EXPECT_EQ(ReadOutsideSettings().WaitMs(), 1000);  // at least a second
}

// Each value is resolved to a file, and that file is then stored again. The stored form may differ
// from the input: "./data/q.mdb" comes back as ".\data\q.mdb", and an empty value as the default
// file's name.
TEST(ExtSettings, DatabaseFilePaths) {
  // Ends in "/", as both path functions require.
  const std::string prog = "/opt/hall/prog/";
  struct Case {
    const char* value;
    const char* file;
    const char* stored;
  } const cases[] = {
      {".\\data\\q.mdb", "/opt/hall/prog/data/q.mdb", ".\\data\\q.mdb"},
      {"./data/q.mdb", "/opt/hall/prog/data/q.mdb", ".\\data\\q.mdb"},
      {"", "/opt/hall/prog/wlsoft_data.mdb", ".\\wlsoft_data.mdb"},
      {"..\\shared\\q.mdb", "/opt/hall/shared/q.mdb", "..\\shared\\q.mdb"},
      {"..\\..\\q.mdb", "/opt/q.mdb", "/opt/q.mdb"},
      {"/srv/q.mdb", "/srv/q.mdb", "/srv/q.mdb"},
  };
  for (const Case& c : cases) {
    const std::string file = ResolveDbFile(c.value, prog);
    EXPECT_EQ(file, c.file) << c.value;
    // StoreDbFile looks only one directory up, so "/opt/q.mdb", two levels above the program,
    // stays a full path although it was reached by "..\..\".
    EXPECT_EQ(StoreDbFile(file, prog), c.stored) << c.value;
  }
}

TEST(ExtSettings, QueryPlaceholdersAreNumbersAndDates) {
  const std::time_t now = qms::MakeLocalTime(2026, 3, 5, 9, 7, 3);
  const std::time_t pre = qms::MakeLocalTime(2026, 3, 5, 8, 0, 9);
  // Single-digit month, day and hour show the zero padding, and the second %LastIndex% shows that
  // every occurrence is replaced.
  EXPECT_EQ(BuildQuery("select * from r where y=%year% and m='%month%' and d='%day%' and "
                       "i>%LastIndex% and t>'%PreTime%' and %LastIndex%<>0",
                       now, 42, pre),
            "select * from r where y=2026 and m='03' and d='05' and i>42 and "
            "t>'2026-03-05 08:00:09' and 42<>0");
  // A negative index goes into the query as an unsigned number, without a minus sign.
  EXPECT_EQ(BuildQuery("i>%LastIndex%", now, -1, pre), "i>4294967295");
}

TEST(ExtSettings, PositionRecordIsTakenUnlessADateOfAnotherDay) {
  qms::testing::ProgramEnv env;
  // The real clock is needed because written_today compares this moment with the modification time
  // of a file written during the test.
  const std::time_t now = std::time(nullptr);
  const std::tm t = qms::LocalTime(now);
  char today[64];
  // Written without padding, so one-digit months and days must parse as well.
  std::snprintf(today, sizeof today, "%d-%d-%d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  struct Case {
    std::string line;
    int index;
    std::time_t pre;
  } const cases[] = {
      {"/Data EXTDBTIME /LastIndex 17 /PreTime 2020,1,2,3,4,5", 17,
       qms::MakeLocalTime(2020, 1, 2, 3, 4, 5)},
      {"/Data EXTDBTIME /LastIndex 17 /PreTime 2020-1-2", 0, qms::StartOfDay(now)},
      {"/Data EXTDBTIME /LastIndex 9 /PreTime " + std::string(today), 9, qms::StartOfDay(now)},
      {"/Data EXTDBTIME /LastIndex 9 /PreTime 2020-01-02 03:04:05", 9,
       qms::MakeLocalTime(2020, 1, 2, 3, 4, 5)},
      {"/Data EXTDBTIME /LastIndex x /PreTime nonsense", 0, qms::StartOfDay(now)},
  };
  // The second case expects index 0 although its line says 17, because a three-number date of
  // another day rejects the whole record. The same day written with a time is accepted in the
  // fourth case, with dashes and colons in place of commas.
  for (const Case& c : cases) {
    env.dir().WriteFile("prog/lib/ExtDBTime.ini", c.line + "\r\n");
    const Position p = ReadPosition(now);
    EXPECT_EQ(p.last_index, c.index) << c.line;
    EXPECT_EQ(p.pre_time, c.pre) << c.line;
    EXPECT_TRUE(p.written_today);
  }
  ASSERT_TRUE(WritePosition({5, qms::MakeLocalTime(2026, 3, 5, 9, 7, 3), true}));
  // The earlier record is gone: writing replaces the file's content instead of adding a line.
  EXPECT_EQ(env.dir().ReadFile("prog/lib/ExtDBTime.ini"),
            "/Data EXTDBTIME /LastIndex 5 /PreTime 2026,3,5,9,7,3\r\n");
}

TEST(ExtRow, MappingReadsOnlyNamedColumns) {
  EXPECT_EQ(CleanText(" 1024. "), "1024");
  // Only one trailing point is removed, so the other stays.
  EXPECT_EQ(CleanText("1024.."), "1024.");
  EXPECT_EQ(CleanText("  A "), "A");

  // The lower-case "wl_id" must still match WL_ID in the query, as PostgreSQL returns unquoted
  // names in lower case.
  const std::vector<std::string> columns = {"wl_id",   "WL_QUEUE", "WL_NAME",
                                            "WL_CARD", "WL_STATE", "WL_INDEX"};
  // Values pair with the columns by position. The card, state and index hold data that the first
  // query does not name, so reading them by mistake would show.
  const std::vector<CDbValue> values = {std::string("1024."), std::string(" A "),
                                        std::string("张三"),  std::string("C1"),
                                        int64_t{3},           int64_t{12}};
  ExtRow row;
  std::string missing;
  // Only WL_ID, WL_QUEUE and WL_NAME named: no card, state 0, index 0.
  MapRow("select WL_ID, WL_QUEUE, WL_NAME from r", columns, values, &row, &missing);
  EXPECT_EQ(row.id, "1024");
  EXPECT_EQ(row.queue, "A");
  EXPECT_EQ(row.name, "张三");
  EXPECT_EQ(row.card, "");
  EXPECT_EQ(row.state, 0);
  EXPECT_EQ(row.index, 0);
  EXPECT_EQ(row.pre_time, NoTime());
  EXPECT_EQ(missing, "");
  // All named; then a query without WL_STATE keeps the previous row's state.
  MapRow("select * from r -- WL_ID WL_QUEUE WL_NAME WL_CARD WL_STATE WL_INDEX", columns, values,
         &row, &missing);
  // The names stand only in an SQL comment after "select *", which is enough because the query
  // text is searched, not parsed.
  EXPECT_EQ(row.card, "C1");
  EXPECT_EQ(row.state, 3);
  EXPECT_EQ(row.index, 12);
  // The same row is reused on purpose: the state of 3 survives, while the card, also not named
  // now, is cleared.
  MapRow("select WL_ID from r", columns, values, &row, &missing);
  EXPECT_EQ(row.state, 3);
  EXPECT_EQ(row.card, "");
  // A named column the result lacks is reported, the field stays empty.
  MapRow("select WL_ID, WL_TYPE from r", columns, values, &row, &missing);
  // WL_QUEUE is not reported although this query leaves it out; only a name that the query
  // mentions can be missing.
  EXPECT_EQ(missing, "WL_TYPE");
  EXPECT_EQ(row.type, "");
}

TEST(ExtSettings, PasswordsAreMaskedForTheWindowAndPutBack) {
  struct Case {
    std::string connection, shown;
    std::vector<std::string> secrets;
  };
  const Case cases[] = {
      {"Driver=PostgreSQL Unicode;Server=127.0.0.1;UID=his;PWD=Secret123",
       "Driver=PostgreSQL Unicode;Server=127.0.0.1;UID=his;PWD=***",
       {"Secret123"}},
      {"Provider=PostgreSQL;password='a;b=c';host=h;user=u",
       "Provider=PostgreSQL;password=***;host=h;user=u",
       {"'a;b=c'"}},  // quotes and all
      {"postgresql://his:pa55@127.0.0.1:5432/his",
       "postgresql://his:***@127.0.0.1:5432/his",
       {"pa55"}},
      {"DSN=his;PWD=one;Jet OLEDB:Database Password=two",
       "DSN=his;PWD=***;Jet OLEDB:Database Password=***",
       {"one", "two"}},
      {"DSN=his;UID=u", "DSN=his;UID=u", {}},
      {"DSN=his;PWD=", "DSN=his;PWD=", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    const MaskedConnection m = MaskConnection(c.connection);
    EXPECT_EQ(m.shown, c.shown);
    EXPECT_EQ(m.secrets, c.secrets);
    EXPECT_EQ(UnmaskConnection(m.shown, m.secrets), c.connection);
  }
  // A new password typed for the mask, and a mask the user typed over.
  EXPECT_EQ(UnmaskConnection("DSN=his;PWD=***", {"New1"}), "DSN=his;PWD=New1");
  EXPECT_EQ(UnmaskConnection("DSN=his;PWD=typed", {"old"}), "DSN=his;PWD=typed");
}

}  // namespace
