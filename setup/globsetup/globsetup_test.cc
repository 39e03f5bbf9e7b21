/*
 * Checks the rewriting of db.ini text by itself and then the whole dialog, driven by setting field
 * texts and calling accept() or reject() directly. The test environment holds a program directory
 * with its db.ini and collects the messages the dialog shows. Results are read back from those
 * messages, from the file's bytes and from a fresh CGlobalData loaded from the database. Tests of
 * the fixture run against each database engine; the plain Globsetup ones cover strings that do not
 * open, are refused or were written by hand.
 */
#include <gtest/gtest.h>

#include <QLineEdit>

#include "common/base/param_string.h"
#include "common/db/ado_recordset.h"
#include "common/db/db_status.h"
#include "common/db/test_database.h"
#include "common/records/global_data.h"
#include "common/stores/config_store.h"
#include "setup/frame/setup_frame.h"
#include "setup/frame/setup_test_support.h"
#include "setup/globsetup/db_ini_file.h"
#include "setup/globsetup/glob_setup_dlg.h"

namespace {

using qms::setup::testing::SetupEnv;

TEST(DbIniRewrite, ChangesOnlyTheStringOfTheDatasourceLine) {
  struct Case {
    std::string before;
    std::string connection;
    std::string after;
  };
  // An empty text gains the line. The blank before "/DbType" goes with the old value. A line
  // without "/String" gets it at its end, and its LF becomes CR LF. In "a//b" the double slash is
  // part of the old value, and the new "c/d" is stored as "c//d".
  const std::vector<Case> cases{
      {"", "Provider=SQLite;Data Source=a.db",
       "/Data Datasource/String Provider=SQLite;Data Source=a.db\r\n"},
      {"/Data Log/Grade 5\r\n/Data Datasource/String old /DbType SQL\r\n", "new",
       "/Data Log/Grade 5\r\n/Data Datasource/String new/DbType SQL\r\n"},
      {"/Data Datasource/DbType SQL\n", "x", "/Data Datasource/DbType SQL/String x\r\n"},
      {"/Data Datasource/String a//b/DbType SQL\r\n", "c/d",
       "/Data Datasource/String c//d/DbType SQL\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qms::setup::RewriteConnection(c.before, c.connection), c.after) << c.before;
  }
}

class GlobsetupTest : public qms::setup::testing::SetupToolTest {
 protected:
  int ParamRows() {
    CADORecordset rs(&db_);
    EXPECT_TRUE(rs.Open("select * from g_param"));
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++n;
    return n;
  }
};

TEST_P(GlobsetupTest, EmptyTablesShowDefaultsAndConfirmWritesThemAll) {
  ASSERT_TRUE(qms::db::Exec(db_, "delete from z_global"));
  ASSERT_TRUE(qms::db::Exec(db_, "delete from g_param"));
  CGlobSetupDlg dialog;
  dialog.Start();
  // With no row in z_global the load fails with its own message, and Start adds the second. The
  // fields then show the values a CGlobalData starts with.
  ASSERT_EQ(env_.messages().size(), 2u);
  EXPECT_EQ(env_.messages()[0], "CGlobalData::FromDb 没有数据");
  EXPECT_EQ(env_.messages()[1], "装载数据发生异常!");
  EXPECT_EQ(dialog.field("播放器端口：")->text(), "12012");
  EXPECT_EQ(dialog.field("数据保留天数：")->text(), "7");
  EXPECT_EQ(dialog.field("机构代码：")->text(), "WL001");
  EXPECT_EQ(dialog.field("版本：")->text(), "906");
  EXPECT_TRUE(dialog.field("版本：")->isReadOnly());
  dialog.field("呼叫器端口：")->setText("4010");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The table was emptied above, so all 15 rows were inserted by the save, those of untouched
  // fields included.
  EXPECT_EQ(ParamRows(), 15);
  CGlobalData data;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
  EXPECT_EQ(data.port_viropr, 4010);
  EXPECT_EQ(data.version, 906);
  EXPECT_EQ(data.organ, "WL001");
}

TEST_P(GlobsetupTest, CarriedValuesAndDbTypeSurviveAConfirmation) {
  // The two names inserted below have no field in the window. They survive because accept starts
  // from a copy of the loaded data_ and saves all of it.
  ASSERT_TRUE(qms::db::Exec(db_, "delete from g_param"));
  ASSERT_TRUE(
      qms::db::Exec(db_, "insert into g_param (p_name,p_value) values ('pe_db_connect','DSN=x')"));
  ASSERT_TRUE(
      qms::db::Exec(db_, "insert into g_param (p_name,p_value) values ('pe_db_sql','select a')"));
  // The string is stored escaped, so reading, showing and writing it again must give the same
  // bytes; "/DbType" and the second line must pass through unchanged.
  const std::string ini = "/Data Datasource/String " + EscapeParamValue(test_db_.connection()) +
                          "/DbType SQL\r\n/Data Other/Key v\r\n";
  env_.dir().WriteFile("prog/Lib/db.ini", ini);
  CGlobSetupDlg dialog;
  dialog.Start();
  EXPECT_TRUE(env_.messages().empty());
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  CGlobalData data;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
  EXPECT_EQ(data.pe_db_connect, "DSN=x");
  EXPECT_EQ(data.pe_db_sql, "select a");
  const std::string written = env_.dir().ReadFile("prog/Lib/db.ini");
  EXPECT_EQ(written, ini);
}

TEST_P(GlobsetupTest, LettersInAPortFieldWriteNothing) {
  const std::string ini_before = env_.dir().ReadFile("prog/Lib/db.ini");
  CGlobSetupDlg dialog;
  dialog.Start();
  // A usable new string is typed as well: were the file written before the numbers are checked,
  // the comparison of db.ini below would fail.
  dialog.field("连接字符串:")->setText("Provider=SQLite;Data Source=other.db");
  dialog.field("播放器端口：")->setText("abc");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(env_.messages().size(), 1u);
  EXPECT_EQ(env_.messages()[0], "“播放器端口”：请输入一个整数。");
  EXPECT_EQ(env_.dir().ReadFile("prog/Lib/db.ini"), ini_before);
  CGlobalData data;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
  EXPECT_EQ(data.port_play, 12012);
}

TEST_P(GlobsetupTest, ValuesTheServerCannotUseAreRefusedNamingTheField) {
  const std::string ini_before = env_.dir().ReadFile("prog/Lib/db.ini");
  CGlobSetupDlg dialog;
  dialog.Start();
  struct Case {
    QString caption;
    QString value;
    std::string message;
  };
  // 99999 and 0 lie outside 1 to 65535. 12010 is a valid port but already the caller's, so
  // PortsDiffer refuses it. An end number of 1 is not above the start number. 300 letters of one
  // byte each exceed the limit of 255 bytes.
  const std::vector<Case> cases{
      {"播放器端口：", "99999", "“播放器端口”：请输入 1 到 65535 之间的整数。"},
      {"导检器端口：", "0", "“导检器端口”：请输入 1 到 65535 之间的整数。"},
      {"打印端口：", "12010", "“打印端口”与“呼叫器端口”都是 12010，每种端口要用不同的号。"},
      {"号码长度：", "0", "“号码长度”：请输入 1 到 32 之间的整数。"},
      {"结束数字：", "1", "“结束数字”要大于“开始数字”（或为 0，表示不限）。"},
      {"机构代码：", QString(300, 'W'),
       "“机构代码”太长：数据库最多存 255 字节（一个汉字占 3 字节），现在是 300 字节。"},
  };
  for (const Case& c : cases) {
    env_.ClearMessages();
    // The old text is put back after the case; otherwise a value refused once could stop accept in
    // a later case before it reached the field under test.
    const QString before = dialog.field(c.caption)->text();
    dialog.field(c.caption)->setText(c.value);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << c.message;
    EXPECT_EQ(env_.messages(), std::vector<std::string>{c.message});
    dialog.field(c.caption)->setText(before);
  }
  EXPECT_EQ(env_.dir().ReadFile("prog/Lib/db.ini"), ini_before);
  EXPECT_FALSE(dialog.field("导检器端口：")->toolTip().isEmpty());
  EXPECT_NE(dialog.field("号码长度：")->toolTip().indexOf("包括前缀"), -1);
}

TEST_P(GlobsetupTest, ADatabaseThatRefusesTheWriteIsSaidOnceAndTheWindowStays) {
  // Reading works on this connection, so Start says nothing; the writes are what fail.
  env_.WriteDbIni(qms::setup::testing::ReadOnlyConnection(test_db_.connection()));
  CGlobSetupDlg dialog;
  dialog.Start();
  ASSERT_TRUE(env_.messages().empty());
  dialog.field("播放器端口：")->setText("4012");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(env_.messages().size(), 1u);
  const std::string& said = env_.messages()[0];
  // A position of 0 means the message starts with this text: the file was written, z_global comes
  // first and g_param follows on its own line.
  EXPECT_EQ(
      said.find("连接字符串已写入 db.ini，但下列设置没有写入数据库：\n号码规则、长度和机构代码"
                "（z_global）：数据库只读"),
      0u)
      << said;
  EXPECT_NE(said.find("\n端口、警报数量、保留天数、手机访问地址（g_param）：数据库只读"),
            std::string::npos)
      << said;
  EXPECT_EQ(dialog.field("播放器端口：")->text(), "4012");
  CGlobalData data;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
  EXPECT_EQ(data.port_play, 12012);
}

TEST_P(GlobsetupTest, CancellingTypedChangesAsksAndSavesThemWhenToldTo) {
  CGlobSetupDlg dialog;
  dialog.Start();
  // reject() hides a dialog when it closes it, so the window is shown first and isVisible() tells
  // whether it closed.
  dialog.show();
  dialog.reject();  // nothing typed: closes without a question
  EXPECT_FALSE(dialog.isVisible());

  dialog.show();
  dialog.field("播放器端口：")->setText("4012");
  dialog.field("号码前缀：")->setText("H");
  std::string question;
  qms::setup::testing::AnswerNextQuestion("返回", &question);
  dialog.reject();
  // The port was typed first but is named second: the captions come out of a map sorted by code
  // unit, and 号 (U+53F7) stands before 播 (U+64AD).
  EXPECT_EQ(question, "修改还没有保存：“号码前缀”、“播放器端口”\n关闭前保存吗？");
  EXPECT_TRUE(dialog.isVisible());

  qms::setup::testing::AnswerNextQuestion("保存");
  dialog.reject();
  EXPECT_FALSE(dialog.isVisible());
  // Saving goes through accept(), so the result is Accepted even though the window was closed by
  // cancelling.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  CGlobalData data;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
  EXPECT_EQ(data.port_play, 4012);
  EXPECT_EQ(data.prefix, "H");
}

TEST_P(GlobsetupTest, TheHallAddressIsShownCheckedAndSaved) {
  ASSERT_TRUE(qms::db::Exec(db_, "delete from g_param where p_name='hall_address'"));
  ASSERT_TRUE(qms::db::Exec(
      db_, "insert into g_param (p_name,p_value) values ('hall_address','10.0.0.5:8080')"));
  CGlobSetupDlg dialog;
  dialog.Start();
  QLineEdit* address = dialog.field("手机访问地址：");
  EXPECT_EQ(address->text(), "10.0.0.5:8080");
  EXPECT_NE(address->toolTip().indexOf("/t/"), -1);
  const std::string scheme =
      "“手机访问地址”不要写 http:// 或 https://，只写主机名或 IP 地址和端口，如 "
      "192.168.1.10:8080。";
  const std::string path =
      "“手机访问地址”不能带路径，只写主机名或 IP 地址和端口，如 192.168.1.10:8080。";
  const std::string port = "“手机访问地址”的端口要是 1 到 65535 之间的整数，如 192.168.1.10:8080。";
  const std::string host =
      "“手机访问地址”的主机名只能有字母、数字、“-”和“.”（IPv6 地址写在 [ ] 里），如 "
      "192.168.1.10:8080。";
  const std::vector<std::pair<QString, std::string>> refused{{"http://10.0.0.5", scheme},
                                                             {"https://queue.lan/x", scheme},
                                                             {"10.0.0.5/t", path},
                                                             {"10.0.0.5?a=1", path},
                                                             {"10.0.0.5:0", port},
                                                             {"10.0.0.5:65536", port},
                                                             {"10.0.0.5:", port},
                                                             {"10.0.0.5:80a", port},
                                                             {"a b", host},
                                                             {"-bad.lan", host},
                                                             {"queue..lan", host},
                                                             {"[fd00::g]:80", host},
                                                             {"张三.lan", host}};
  for (const auto& [value, message] : refused) {
    env_.ClearMessages();
    address->setText(value);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << message;
    EXPECT_EQ(env_.messages(), std::vector<std::string>{message}) << value.toStdString();
  }
  CGlobalData data;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
  EXPECT_EQ(data.hall_address, "10.0.0.5:8080");  // nothing refused was written

  for (const char* accepted : {"queue.hall.lan", "[fd00::1]:8080", "", " 192.168.1.10:8080 "}) {
    env_.ClearMessages();
    // An earlier accept() leaves its result behind; without the reset a refusal would still read
    // as Accepted.
    dialog.setResult(QDialog::Rejected);
    address->setText(accepted);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted) << accepted;
    EXPECT_TRUE(env_.messages().empty()) << accepted;
    ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
    EXPECT_EQ(data.hall_address, QString(accepted).trimmed().toStdString());
  }
}

// TEST_P bodies run only through this line, once for each engine, with the engine's name in the
// test's name.
INSTANTIATE_TEST_SUITE_P(Engines, GlobsetupTest, qms::setup::testing::BothEngines(),
                         qms::setup::testing::EngineName);

TEST(Globsetup, TheOpenFailureBoxMasksThePassword) {
  SetupEnv env;
  env.WriteDbIni(qms::setup::testing::UnreachablePostgres());
  CGlobSetupDlg dialog;
  dialog.Start();
  ASSERT_EQ(env.messages().size(), 2u);
  EXPECT_EQ(env.messages()[0].find("数据打开失败"), 0u);
  // The password must be gone and its masked form present; checking just the first would also pass
  // if the whole string were missing from the message.
  EXPECT_EQ(env.messages()[0].find("Secret123"), std::string::npos) << env.messages()[0];
  EXPECT_NE(env.messages()[0].find("password=***"), std::string::npos) << env.messages()[0];
}

TEST(Globsetup, ADatabaseThatDoesNotOpenStillGetsItsConnectionStringRepaired) {
  SetupEnv env;
  env.WriteDbIni("Provider=PostgreSQL;host=%CurPath%nowhere;port=1");
  CGlobSetupDlg dialog;
  dialog.Start();
  ASSERT_EQ(env.messages().size(), 2u);
  // The message shows the string as it was tried, with the program directory in place of
  // "%CurPath%", while the field keeps the mark.
  EXPECT_EQ(env.messages()[0],
            "数据打开失败, 请检查数据库文件是否存在连接串：Provider=PostgreSQL;host=" +
                env.program_dir() + "nowhere;port=1");
  EXPECT_EQ(env.messages()[1], "装载数据发生异常!");
  EXPECT_EQ(dialog.field("连接字符串:")->text().toStdString(),
            "Provider=PostgreSQL;host=%CurPath%nowhere;port=1");
  dialog.field("连接字符串:")->setText("Provider=SQLite;Data Source=%CurPath%a/b.db");
  env.ClearMessages();
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(env.messages(),
            std::vector<std::string>{
                "连接字符串已写入 db.ini。数据库没有打开，端口、号码规则等其余设置没有保存；"
                "请重新打开 globsetup，连上数据库后再修改它们。"});
  // Read with the cut at a single slash, the string still comes back whole, since the slash in
  // "a/b.db" is stored as "//".
  EXPECT_EQ(qms::setup::ReadRawConnection(), "Provider=SQLite;Data Source=%CurPath%a/b.db");
  EXPECT_EQ(env.dir().ReadFile("prog/Lib/db.ini"),
            "/Data Datasource/String Provider=SQLite;Data Source=%CurPath%a//b.db\r\n");
}

TEST(Globsetup, EmptyOrUnusableConnectionStringsAreRefusedAndNothingIsWritten) {
  SetupEnv env;
  env.WriteDbIni("Provider=PostgreSQL;host=%CurPath%nowhere;port=1");
  const std::string ini_before = env.dir().ReadFile("prog/Lib/db.ini");
  struct Case {
    const char* typed;
    // The beginning the message must have; for the unknown provider the reason after the bracket
    // is left open. Three blanks are trimmed to nothing and get the same answer as the empty text.
    const char* said;
  } const cases[] = {
      {"", "连接字符串不能为空"},
      {"   ", "连接字符串不能为空"},
      {"Provider=SQLite;Data Source=",
       "连接字符串无法使用（the connection string names no Data Source）"},
      {"Provider=Nothing;x=1", "连接字符串无法使用（"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    CGlobSetupDlg dialog;
    dialog.Start();
    // Start has its own messages here, as the database does not open; clearing them leaves those
    // of accept().
    env.ClearMessages();
    dialog.field("连接字符串:")->setText(c.typed);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(env.messages().size(), 1u);
    EXPECT_EQ(env.messages()[0].find(c.said), 0u) << env.messages()[0];
    EXPECT_NE(env.messages()[0].find("db.ini 没有改动"), std::string::npos) << env.messages()[0];
    EXPECT_EQ(env.dir().ReadFile("prog/Lib/db.ini"), ini_before);
  }
}

// A hand-written path with single slashes reads as cut at its first slash for every program:
// globsetup says so, offers the whole text as written, and 确定 stores it so that it reads whole.
TEST(Globsetup, AHandWrittenPathIsExplainedAndWrittenReadably) {
  SetupEnv env;
  struct Case {
    std::string line;
    std::string read;
    // What the line's writer meant: the slashes before "srv" and "q" are passed over, and the
    // value ends at "/DbType " or at the line's end.
    std::string written;
  } const cases[] = {
      {"/Data Datasource/String Provider=SQLite;Data Source=/srv/q/q.db/DbType X\r\n",
       "Provider=SQLite;Data Source=", "Provider=SQLite;Data Source=/srv/q/q.db"},
      {"/Data Datasource/String Provider=SQLite;Data Source=%CurPath%a/q.db\r\n",
       "Provider=SQLite;Data Source=%CurPath%a", "Provider=SQLite;Data Source=%CurPath%a/q.db"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    env.dir().WriteFile("prog/Lib/db.ini", c.line);
    EXPECT_EQ(qms::setup::ReadRawConnection(), c.read);
    EXPECT_EQ(qms::setup::ReadWrittenConnection(), c.written);
    env.ClearMessages();
    CGlobSetupDlg dialog;
    dialog.Start();
    // Opening the database may add messages after this one, so their number is not fixed; Start
    // reports the cut before it opens anything.
    ASSERT_FALSE(env.messages().empty());
    EXPECT_EQ(env.messages()[0], "db.ini 里的连接字符串在“/”处被截断了：各程序读到的是“" + c.read +
                                     "”，文件里写的是“" + c.written +
                                     "”。db.ini 的值里每个“/”都要写成“//”。框里填的是文件里写的"
                                     "全文，按“确定”即按正确的写法保存。");
    EXPECT_EQ(dialog.field("连接字符串:")->text().toStdString(), c.written);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(qms::setup::ReadRawConnection(), c.written);
  }
  // A value written escaped is read whole and draws no notice.
  env.WriteDbIni("Provider=SQLite;Data Source=/srv/q.db");
  env.ClearMessages();
  CGlobSetupDlg dialog;
  dialog.Start();
  for (const std::string& m : env.messages()) EXPECT_EQ(m.find("截断"), std::string::npos) << m;
  EXPECT_EQ(qms::setup::ReadWrittenConnection(), "Provider=SQLite;Data Source=/srv/q.db");
}

}  // namespace

int main(int argc, char** argv) {
  return qms::setup::testing::RunAllSetupTests(argc, argv);
}
