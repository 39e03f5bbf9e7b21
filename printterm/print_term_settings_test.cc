/*
 * Checks the server list parser with a table of texts, and Load and Save against real files in a
 * temporary program directory. Each file test creates its own ProgramEnv first, because Load and
 * Save are called with the default relative file name and resolve it inside that environment.
 */
#include "printterm/print_term_settings.h"

#include <gtest/gtest.h>

#include "common/testing/temp_dir.h"

namespace {

using qms::testing::ProgramEnv;

TEST(ServerList, EntriesFromTheServersText) {
  struct Case {
    const char* text;
    std::vector<CServerAddress> want;
  };
  // The rows cover blanks around both parts, a piece without a port, one with too many parts,
  // empty pieces, and a bad piece between good ones, which must not stop the parsing.
  const Case cases[] = {
      {"10.0.0.1:9001;10.0.0.2:9001", {{"10.0.0.1", 9001}, {"10.0.0.2", 9001}}},
      {" 10.0.0.3 : 9002 ", {{"10.0.0.3", 9002}}},
      {"10.0.0.4", {}},
      {"a:b:c", {}},
      {";;", {}},
      {"", {}},
      {"server.example:12013;bad;127.0.0.1:x", {{"server.example", 12013}, {"127.0.0.1", 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseServerList(c.text), c.want) << c.text;
}

TEST(PrintTermSettings, MissingFileGivesDefaults) {
  ProgramEnv env;
  const CPrintTermSettings s = CPrintTermSettings::Load();
  EXPECT_EQ(s.servers, "");
  EXPECT_EQ(s.printer_name, "");
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.auto_hide, 0);
}

TEST(PrintTermSettings, ReadsTheRecordAndAbsentNumbersAreMinusOne) {
  ProgramEnv env;
  // The path is in lower case although kFileName is not, so the lookup must ignore case. A record
  // of another type comes first and must not supply the servers; Port and AutoStart are left out
  // to give -1.
  env.dir().WriteFile("prog/lib/print_term.ini",
                      "/Data Other/Servers x:1\r\n/Data PrintTerm/Servers 10.0.0.1:12013/PrintName "
                      "票据打印机/AutoHide 1\r\n");
  const CPrintTermSettings s = CPrintTermSettings::Load();
  EXPECT_EQ(s.servers, "10.0.0.1:12013");
  EXPECT_EQ(s.printer_name, "票据打印机");
  EXPECT_EQ(s.port, -1);
  EXPECT_EQ(s.auto_start, -1);
  EXPECT_EQ(s.auto_hide, 1);
}

TEST(PrintTermSettings, SaveWritesOneLineThatReadsBack) {
  ProgramEnv env;
  CPrintTermSettings s;
  s.servers = "127.0.0.1:12013;10.1.1.1:12013";
  s.printer_name = "file:/tmp/票据.pdf";  // a "/" in a value must survive the round trip
  s.port = 9100;
  s.auto_start = 1;
  s.auto_hide = 0;
  ASSERT_TRUE(s.Save());
  const std::string bytes = env.dir().ReadFile("prog/Lib/Print_Term.ini");
  // The 48 bytes are 24 for the record type and key, 16 for the first server with its ";" and 8
  // for the second host.
  EXPECT_EQ(bytes.substr(0, 48), "/Data PrintTerm/Servers 127.0.0.1:12013;10.1.1.1");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
  EXPECT_EQ(bytes.find('\n'), bytes.size() - 1);  // one line
  const CPrintTermSettings back = CPrintTermSettings::Load();
  EXPECT_EQ(back.servers, s.servers);
  EXPECT_EQ(back.printer_name, s.printer_name);
  EXPECT_EQ(back.port, 9100);
  EXPECT_EQ(back.auto_start, 1);
  EXPECT_EQ(back.auto_hide, 0);
}

TEST(PrintTermSettings, SaveFailsWhenTheFileCannotBeWritten) {
  ProgramEnv env;
  // A folder under the file's own name makes the write fail whatever the user's permissions are,
  // so the test also holds for root.
  env.dir().MakeDir("prog/Lib/Print_Term.ini");  // a folder where the file should be
  CPrintTermSettings s;
  EXPECT_FALSE(s.Save());
}

}  // namespace
