#include <gtest/gtest.h>

#include <QLineEdit>

#include "common/base/param_string.h"
#include "common/db/ado_recordset.h"
#include "common/db/db_status.h"
#include "common/db/test_database.h"
#include "common/records/global_data.h"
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

class GlobsetupTest : public ::testing::TestWithParam<CADODatabase::Engine> {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_db_.error(), "");
    env_.WriteDbIni(test_db_.connection());
    ASSERT_TRUE(db_.Open(test_db_.connection()));
  }

  int ParamRows() {
    CADORecordset rs(&db_);
    EXPECT_TRUE(rs.Open("select * from g_param"));
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++n;
    return n;
  }

  SetupEnv env_;
  qms::db::testing::TestDatabase test_db_{GetParam()};
  CADODatabase db_;
};

TEST_P(GlobsetupTest, EmptyTablesShowDefaultsAndConfirmWritesThemAll) {
  ASSERT_TRUE(qms::db::Exec(db_, "delete from z_global"));
  ASSERT_TRUE(qms::db::Exec(db_, "delete from g_param"));
  CGlobSetupDlg dialog;
  dialog.Start();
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
  EXPECT_EQ(ParamRows(), 14);
  CGlobalData data;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
  EXPECT_EQ(data.port_viropr, 4010);
  EXPECT_EQ(data.version, 906);
  EXPECT_EQ(data.organ, "WL001");
}

TEST_P(GlobsetupTest, CarriedValuesAndDbTypeSurviveAConfirmation) {
  ASSERT_TRUE(qms::db::Exec(db_, "delete from g_param"));
  ASSERT_TRUE(
      qms::db::Exec(db_, "insert into g_param (p_name,p_value) values ('pe_db_connect','DSN=x')"));
  ASSERT_TRUE(
      qms::db::Exec(db_, "insert into g_param (p_name,p_value) values ('pe_db_sql','select a')"));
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
  dialog.field("连接字符串:")->setText("Provider=SQLite;Data Source=other.db");
  dialog.field("播放器端口：")->setText("abc");
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(env_.messages().size(), 1u);
  EXPECT_EQ(env_.messages()[0], qms::setup::kWholeNumberMessage);
  EXPECT_EQ(env_.dir().ReadFile("prog/Lib/db.ini"), ini_before);
  CGlobalData data;
  ASSERT_TRUE(qms::stores::ConfigStore(&db_, nullptr).LoadGlobalData(data));
  EXPECT_EQ(data.port_play, 12012);
}

INSTANTIATE_TEST_SUITE_P(Engines, GlobsetupTest,
                         ::testing::Values(CADODatabase::Engine::kSqlite,
                                           CADODatabase::Engine::kPostgres),
                         [](const auto& info) {
                           return info.param == CADODatabase::Engine::kSqlite ? "SQLite"
                                                                              : "PostgreSQL";
                         });

TEST(Globsetup, ADatabaseThatDoesNotOpenStillGetsItsConnectionStringRepaired) {
  SetupEnv env;
  env.WriteDbIni("Provider=PostgreSQL;host=%CurPath%nowhere;port=1");
  CGlobSetupDlg dialog;
  dialog.Start();
  ASSERT_EQ(env.messages().size(), 2u);
  EXPECT_EQ(env.messages()[0],
            "数据打开失败, 请检查数据库文件是否存在连接串：Provider=PostgreSQL;host=" +
                env.program_dir() + "nowhere;port=1");
  EXPECT_EQ(env.messages()[1], "装载数据发生异常!");
  EXPECT_EQ(dialog.field("连接字符串:")->text().toStdString(),
            "Provider=PostgreSQL;host=%CurPath%nowhere;port=1");
  dialog.field("连接字符串:")->setText("Provider=SQLite;Data Source=%CurPath%a/b.db");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(qms::setup::ReadRawConnection(), "Provider=SQLite;Data Source=%CurPath%a/b.db");
  EXPECT_EQ(env.dir().ReadFile("prog/Lib/db.ini"),
            "/Data Datasource/String Provider=SQLite;Data Source=%CurPath%a//b.db\r\n");
}

TEST(Globsetup, ErrorBoxText) {
  EXPECT_EQ(CGlobSetupDlg::ErrorText(false, 0x1f, "m", "s", "d"),
            "ADO DataBase Error\n\tCode = 0000001f\n\tCode meaning = m\n\tSource = "
            "s\n\tDescription = d\n");
  EXPECT_EQ(CGlobSetupDlg::ErrorText(true, -1, "", "", "").substr(0, 31),
            "ADO Recordset Error\n\tCode = fff");
}

}  // namespace

int main(int argc, char** argv) {
  return qms::setup::testing::RunAllSetupTests(argc, argv);
}
