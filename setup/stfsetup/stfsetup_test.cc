#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

#include "common/db/ado_recordset.h"
#include "common/db/password.h"
#include "common/db/test_database.h"
#include "setup/frame/attach_category_dlg.h"
#include "setup/frame/attach_list.h"
#include "setup/frame/setup_test_support.h"
#include "setup/stfsetup/staffer_setup_dlg.h"

namespace {

using qms::setup::testing::AnswerNextQuestion;
using qms::setup::testing::ListCell;
using qms::setup::testing::ListRows;
using qms::setup::testing::OnNextModalOf;
using qms::setup::testing::SetupEnv;

// Adds a staff member through the editor; each entry of `queues` is added with the attach dialog.
void AddThroughEditor(CStafferSetupDlg& frame, const std::string& id, const std::string& password,
                      std::vector<std::pair<std::string, int>> queues = {}) {
  // Registered before frame.Add(), which does not return until the editor has closed. The lambda
  // copies its captures, so it doesn't depend on the caller's variables.
  OnNextModalOf<CStafferEditDlg>([=](CStafferEditDlg* editor) {
    editor->id_field()->setText(QString::fromStdString(id));
    editor->name_field()->setText("员工" + QString::fromStdString(id));
    editor->dept_field()->setText("内科");
    editor->password_field()->setText(QString::fromStdString(password));
    for (const auto& [queue, priority] : queues) {
      // The attach dialog opens on top of the editor, so its handler is registered from inside the
      // editor's handler, once for each queue and right before AddEntry().
      OnNextModalOf<CAttachCategoryDlg>([queue, priority](CAttachCategoryDlg* dlg) {
        dlg->id_field()->setText(QString::fromStdString(queue));
        dlg->priority_field()->setValue(priority);
        dlg->accept();
      });
      editor->attach()->AddEntry();
    }
    editor->accept();
  });
  frame.Add();
}

class StfsetupTest : public qms::setup::testing::SetupToolTest {
 protected:
  // The stored row of a member: name, password, state; empty when there is none.
  std::vector<std::string> Row(const std::string& id) {
    CADORecordset rs(&db_);
    EXPECT_TRUE(rs.Open("select * from staffer_msg where work_id=?", {id}));
    // Callers that index the result, such as Row("1001")[1], rely on the member being stored; for
    // an unknown id the vector has no elements.
    if (rs.IsEOF()) return {};
    std::string name, password, state;
    rs.GetFieldValue("work_name", name);
    rs.GetFieldValue("work_password", password);
    rs.GetFieldValue("work_state", state);
    return {name, password, state};
  }

  int RowCount() {
    CADORecordset rs(&db_);
    EXPECT_TRUE(rs.Open("select * from staffer_msg"));
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++n;
    return n;
  }
};

TEST_P(StfsetupTest, AddedMemberIsSavedWithHashedPasswordAndQueues) {
  CStafferSetupDlg frame;
  frame.Start();
  EXPECT_TRUE(env_.messages().empty());
  AddThroughEditor(frame, "1001", "Secret", {{"01", 0}, {"03", 2}});
  ASSERT_EQ(ListRows(frame.list()), 1);
  EXPECT_EQ(ListCell(frame.list(), 0, 0), "1");
  EXPECT_EQ(ListCell(frame.list(), 0, 1), "1001");
  EXPECT_EQ(ListCell(frame.list(), 0, 3), "已设置");
  EXPECT_EQ(ListCell(frame.list(), 0, 5), "01[0];03[2]");
  EXPECT_TRUE(Row("1001").empty()) << "nothing is written before Save";

  EXPECT_TRUE(frame.SaveAll());
  EXPECT_TRUE(env_.messages().empty());
  EXPECT_EQ(frame.model()->ChangedCount(), 0);
  const auto row = Row("1001");
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0], "员工1001");
  EXPECT_TRUE(qms::db::IsPasswordHash(row[1]));
  EXPECT_TRUE(qms::db::VerifyPassword(row[1], "Secret"));
  EXPECT_EQ(row[1].find("Secret"), std::string::npos);

  // A member without a password is not shown as having one.
  AddThroughEditor(frame, "1002", "");
  EXPECT_EQ(ListCell(frame.list(), 1, 3), "未设置");
}

TEST_P(StfsetupTest, EditingKeepsAnEmptyPasswordFieldsStoredValueAndHashesATypedOne) {
  {
    CStafferSetupDlg frame;
    frame.Start();
    AddThroughEditor(frame, "1001", "Secret");
    frame.SaveAll();
  }
  ASSERT_TRUE(qms::db::Exec(db_, "update staffer_msg set work_state='7', work_next_queue='B'"));
  const std::string hash = Row("1001")[1];

  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_EQ(ListRows(frame.list()), 1);
  frame.list()->selectRow(0);
  OnNextModalOf<CStafferEditDlg>([](CStafferEditDlg* editor) {
    EXPECT_TRUE(editor->password_field()->text().isEmpty());
    editor->name_field()->setText("李四");
    editor->accept();
  });
  frame.Edit();
  frame.SaveAll();
  auto row = Row("1001");
  EXPECT_EQ(row[0], "李四");
  EXPECT_EQ(row[1], hash);
  EXPECT_EQ(row[2], "7") << "work_state is never written";

  OnNextModalOf<CStafferEditDlg>([](CStafferEditDlg* editor) {
    editor->password_field()->setText("neu");
    editor->accept();
  });
  frame.Edit();
  frame.SaveAll();
  row = Row("1001");
  EXPECT_TRUE(qms::db::VerifyPassword(row[1], "neu"));
  EXPECT_FALSE(qms::db::VerifyPassword(row[1], "Secret"));
}

TEST_P(StfsetupTest, IdChangeLeavesTheOldRowAndDeleteActsAtOnce) {
  {
    CStafferSetupDlg frame;
    frame.Start();
    AddThroughEditor(frame, "1001", "a");
    AddThroughEditor(frame, "2001", "b");
    frame.SaveAll();
  }
  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_EQ(ListRows(frame.list()), 2);
  frame.list()->selectRow(0);
  OnNextModalOf<CStafferEditDlg>([](CStafferEditDlg* editor) {
    editor->id_field()->setText("1002");
    editor->accept();
  });
  frame.Edit();
  frame.SaveAll();
  EXPECT_FALSE(Row("1001").empty());
  EXPECT_FALSE(Row("1002").empty());

  // Delete the second row (asked first), add one, close without saving (asked, and answered
  // "不保存"): the delete stays, the add is lost.
  frame.list()->selectRow(1);
  std::string question;
  AnswerNextQuestion("删除", &question);
  frame.Delete();
  EXPECT_NE(question.find("删除员工“2001”吗？"), std::string::npos) << question;
  EXPECT_EQ(ListRows(frame.list()), 1);
  AddThroughEditor(frame, "3001", "c");
  AnswerNextQuestion("不保存", &question);
  frame.reject();
  EXPECT_NE(question.find("“3001”"), std::string::npos) << question;
  EXPECT_TRUE(Row("2001").empty());
  EXPECT_TRUE(Row("3001").empty());
  EXPECT_EQ(RowCount(), 2);

  // Without a selection, delete and edit do nothing.
  CStafferSetupDlg again;
  again.Start();
  again.list()->clearSelection();
  again.Delete();
  again.Edit();
  EXPECT_EQ(ListRows(again.list()), 2);
  EXPECT_EQ(RowCount(), 2);
}

TEST_P(StfsetupTest, AnIdAnotherMemberHasAndIdsThatCannotBeStoredAreRefusedNamingTheField) {
  CStafferSetupDlg frame;
  frame.Start();
  AddThroughEditor(frame, "1001", "a");
  struct Case {
    QString id;
    QString name;
    std::string message;
  };
  const std::vector<Case> cases{
      {"1001", "x", "“ID”：已有员工使用 1001，请换一个。"},
      {"", "x", "“ID”不能为空。"},
      {"10 01", "x", "“ID”只能包含非空白字符（不能有空格）。"},
      {"1002", QString(100, QChar(0x5f20)),
       "“姓名”太长：数据库最多存 255 字节（一个汉字占 3 字节），现在是 300 字节。"},
  };
  for (const Case& c : cases) {
    env_.ClearMessages();
    OnNextModalOf<CStafferEditDlg>([&c](CStafferEditDlg* editor) {
      editor->id_field()->setText(c.id);
      editor->name_field()->setText(c.name);
      editor->accept();
      EXPECT_TRUE(editor->isVisible()) << c.message;
      editor->reject();
    });
    frame.Add();
    EXPECT_EQ(env_.messages(), std::vector<std::string>{c.message});
  }
  EXPECT_EQ(ListRows(frame.list()), 1);
}

TEST_P(StfsetupTest, ASaveTheDatabaseRefusesIsSaidOnceAndTheWorkIsKept) {
  env_.WriteDbIni(qms::setup::testing::ReadOnlyConnection(test_db_.connection()));
  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_TRUE(env_.messages().empty());
  AddThroughEditor(frame, "1001", "a");
  AddThroughEditor(frame, "1002", "b");
  EXPECT_FALSE(frame.SaveAll());
  ASSERT_EQ(env_.messages().size(), 1u);
  const std::string& said = env_.messages()[0];
  EXPECT_EQ(said.find("2 条员工记录没有保存：\n“1001”、“1002”：数据库只读"), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line per reason: " << said;
  EXPECT_EQ(frame.status_line()->text().toStdString().find("2 条没有保存"), 0u);
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(frame.model()->ChangedCount(), 2);

  // Closing asks; "返回" keeps the window and its records.
  frame.show();
  std::string question;
  AnswerNextQuestion("返回", &question);
  frame.reject();
  EXPECT_EQ(question, "2 条员工记录的修改还没有保存：“1001”、“1002”\n关闭前保存吗？");
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(ListRows(frame.list()), 2);

  // "保存" that fails again keeps it open too, and says so once more.
  env_.ClearMessages();
  AnswerNextQuestion("保存");
  frame.reject();
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(env_.messages().size(), 1u);

  // A stored member that cannot be deleted stays, with the reason.
  ASSERT_TRUE(qms::db::Exec(db_, "insert into staffer_msg (work_id) values ('9')"));
  CStafferSetupDlg stored;
  stored.Start();
  stored.list()->selectRow(0);
  env_.ClearMessages();
  AnswerNextQuestion("删除");
  stored.Delete();
  ASSERT_EQ(env_.messages().size(), 1u);
  EXPECT_EQ(env_.messages()[0].find("员工“9”没有删除：数据库只读"), 0u) << env_.messages()[0];
  EXPECT_EQ(ListRows(stored.list()), 1);
  EXPECT_EQ(RowCount(), 1);
}

TEST_P(StfsetupTest, ClosingWithChangesSavesThemWhenAskedAndDeleteCanBeDeclined) {
  ASSERT_TRUE(qms::db::Exec(db_, "insert into staffer_msg (work_id) values ('9')"));
  CStafferSetupDlg frame;
  frame.Start();
  frame.show();
  frame.list()->selectRow(0);
  AnswerNextQuestion("不删除");
  frame.Delete();
  EXPECT_EQ(ListRows(frame.list()), 1);
  EXPECT_EQ(RowCount(), 1);

  AddThroughEditor(frame, "1001", "a");
  AnswerNextQuestion("保存");
  frame.reject();
  EXPECT_FALSE(frame.isVisible());
  EXPECT_EQ(Row("1001")[0], "员工1001");
  EXPECT_TRUE(env_.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, StfsetupTest, qms::setup::testing::BothEngines(),
                         qms::setup::testing::EngineName);

TEST(SetupFrameStart, MissingDbIniIsReportedAndTheListStaysEmpty) {
  SetupEnv env;
  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_EQ(env.messages().size(), 1u);
  EXPECT_EQ(env.messages()[0], qms::setup::kNoConnectionMessage);
  EXPECT_EQ(ListRows(frame.list()), 0);
  frame.SaveAll();
  EXPECT_EQ(env.messages().size(), 1u);
}

TEST(SetupFrameStart, WithoutADatabaseRecordsCanBeEditedAndSaveSaysNothingWasSaved) {
  SetupEnv env;
  env.WriteDbIni(qms::setup::testing::UnreachablePostgres());
  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_EQ(env.messages().size(), 1u);
  EXPECT_EQ(env.messages()[0].find(qms::setup::kOpenFailedMessage), 0u);
  EXPECT_EQ(env.messages()[0].find("Secret123"), std::string::npos) << env.messages()[0];
  EXPECT_NE(env.messages()[0].find("password=***"), std::string::npos) << env.messages()[0];
  AddThroughEditor(frame, "1001", "a");
  ASSERT_EQ(ListRows(frame.list()), 1);
  EXPECT_FALSE(frame.SaveAll());
  ASSERT_EQ(env.messages().size(), 2u);
  EXPECT_EQ(env.messages()[1],
            "数据库没有打开，1 条员工记录都没有保存。请用 globsetup 检查连接字符串，再重新打开本"
            "程序。");
  EXPECT_EQ(frame.model()->ChangedCount(), 1);
  // A member that was never stored is removed from the list alone (after the question).
  frame.list()->selectRow(0);
  std::string question;
  AnswerNextQuestion("删除", &question);
  frame.Delete();
  EXPECT_EQ(question, "删除员工“1001”吗？");
  EXPECT_EQ(ListRows(frame.list()), 0);
  EXPECT_EQ(env.messages().size(), 2u);
  EXPECT_EQ(frame.actions().size(), 2);  // separator and "关于 stfsetup(&A)..."
  EXPECT_EQ(frame.actions().back()->text().toStdString(), "关于 stfsetup(&A)...");
}

TEST(SetupFrameStart, DatabaseThatDoesNotOpenNamesTheSubstitutedString) {
  SetupEnv env;
  env.WriteDbIni("Provider=PostgreSQL;host=%CurPath%nowhere;port=1");
  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_EQ(env.messages().size(), 1u);
  EXPECT_EQ(env.messages()[0], std::string(qms::setup::kOpenFailedMessage) +
                                   "Provider=PostgreSQL;host=" + env.program_dir() +
                                   "nowhere;port=1");
  EXPECT_EQ(ListRows(frame.list()), 0);
}

// A SQLite file that cannot be opened is said with the system's reason, not as a missing file.
TEST(SetupFrameStart, SqliteFileThatDoesNotOpenSaysWhy) {
  SetupEnv env;
  std::filesystem::create_directories(env.program_dir() + "queue.db");
  env.WriteDbIni("Provider=SQLite;Data Source=%CurPath%queue.db");
  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_EQ(env.messages().size(), 1u);
  EXPECT_EQ(env.messages()[0], std::string(qms::setup::kOpenFailedMessage) +
                                   "Provider=SQLite;Data Source=" + env.program_dir() +
                                   "queue.db：" + env.program_dir() + "queue.db：Is a directory");
}

// The width is set in one frame and read in the next. Neither calls Start(), so the layout is
// restored by the constructor and needs no database.
TEST(SetupFrameStart, ColumnLayoutIsKeptUnderTheToolsName) {
  SetupEnv env;
  {
    CStafferSetupDlg frame;
    frame.list()->setColumnWidth(2, 222);
    frame.reject();
  }
  CStafferSetupDlg frame;
  EXPECT_EQ(frame.list()->columnWidth(2), 222);
  // A column that was not touched keeps its width of 40.
  EXPECT_EQ(frame.list()->columnWidth(0), 40);
}

}  // namespace

int main(int argc, char** argv) {
  return qms::setup::testing::RunAllSetupTests(argc, argv);
}
