/*
 * Drives the staff list through its real dialogs and checks the outcome in the list and in the
 * database. StfsetupTest runs on SQLite and PostgreSQL: the frame connects through the db.ini
 * written in SetUp, while db_ is a second connection to the same database for checking stored
 * rows. The SetupFrameStart tests run without a usable database, or need none. Dialogs are modal,
 * so a test registers a handler with OnNextModalOf before the call that opens the dialog.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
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

using qms::setup::testing::OnNextModalOf;
using qms::setup::testing::SetupEnv;

// A cell without an item reads as empty text, so a missing cell fails a comparison instead of
// crashing the test.
std::string CellText(QTableWidget* t, int row, int column) {
  const QTableWidgetItem* item = t->item(row, column);
  return item == nullptr ? "" : item->text().toStdString();
}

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

class StfsetupTest : public ::testing::TestWithParam<CADODatabase::Engine> {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_db_.error(), "");
    // The frame finds its database through db.ini; the same connection string is then used for
    // db_, so both see the same rows.
    env_.WriteDbIni(test_db_.connection());
    ASSERT_TRUE(db_.Open(test_db_.connection()));
  }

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

  // Members are destroyed in reverse order, so db_ goes before the test database it is connected
  // to.
  SetupEnv env_;
  qms::db::testing::TestDatabase test_db_{GetParam()};
  CADODatabase db_;
};

// The list puts a running row number in column 0, so column n of Cell() appears in list column n +
// 1: the mask is column 2 there and 3 here, the queues 4 and 5.
TEST_P(StfsetupTest, AddedMemberIsSavedWithHashedPasswordMaskAndQueues) {
  CStafferSetupDlg frame;
  frame.Start();
  EXPECT_TRUE(env_.messages().empty());
  AddThroughEditor(frame, "1001", "Secret", {{"01", 0}, {"03", 2}});
  ASSERT_EQ(frame.list()->rowCount(), 1);
  EXPECT_EQ(CellText(frame.list(), 0, 0), "1");
  EXPECT_EQ(CellText(frame.list(), 0, 1), "1001");
  EXPECT_EQ(CellText(frame.list(), 0, 3), CStafferSetupDlg::kPasswordMask);
  EXPECT_EQ(CellText(frame.list(), 0, 5), "01[0];03[2]");
  EXPECT_TRUE(Row("1001").empty()) << "nothing is written before Save";

  frame.SaveAll();
  const auto row = Row("1001");
  // Stops the test before row[0] and row[1] are read from an empty vector.
  ASSERT_EQ(row.size(), 3u);
  EXPECT_EQ(row[0], "员工1001");
  EXPECT_TRUE(qms::db::IsPasswordHash(row[1]));
  EXPECT_TRUE(qms::db::VerifyPassword(row[1], "Secret"));
  EXPECT_EQ(row[1].find("Secret"), std::string::npos);

  // A member without password shows the same mask.
  AddThroughEditor(frame, "1002", "");
  EXPECT_EQ(CellText(frame.list(), 1, 3), CellText(frame.list(), 0, 3));
}

TEST_P(StfsetupTest, EditingKeepsAnEmptyPasswordFieldsStoredValueAndHashesATypedOne) {
  {
    CStafferSetupDlg frame;
    frame.Start();
    AddThroughEditor(frame, "1001", "Secret");
    frame.SaveAll();
  }
  // Sets columns the editor has no field for, directly in the database, to show that a later save
  // leaves work_state alone.
  ASSERT_TRUE(qms::db::Exec(db_, "update staffer_msg set work_state='7', work_next_queue='B'"));
  // The hash is salted, so hashing "Secret" again would give a different text. Equality after the
  // edit therefore shows that the stored value was carried over.
  const std::string hash = Row("1001")[1];

  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_EQ(frame.list()->rowCount(), 1);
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

  // Row 0 is not selected again: this edit relies on the selection outliving the first edit and
  // save, since Edit() does nothing without one.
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

// Saving goes by the record's current id. Changing 1001 to 1002 therefore writes a second row, and
// the database then holds 1001, 1002 and 2001 while the list still has two members.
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
  ASSERT_EQ(frame.list()->rowCount(), 2);
  frame.list()->selectRow(0);
  OnNextModalOf<CStafferEditDlg>([](CStafferEditDlg* editor) {
    editor->id_field()->setText("1002");
    editor->accept();
  });
  frame.Edit();
  frame.SaveAll();
  EXPECT_FALSE(Row("1001").empty());
  EXPECT_FALSE(Row("1002").empty());

  // Delete the second row, add one, close without saving: the delete stays, the add is lost.
  frame.list()->selectRow(1);
  // Row 1 is member 2001. Its row is gone without a SaveAll(), which leaves 1001 and 1002, the two
  // rows counted below.
  frame.Delete();
  EXPECT_EQ(frame.list()->rowCount(), 1);
  AddThroughEditor(frame, "3001", "c");
  frame.reject();
  EXPECT_TRUE(Row("2001").empty());
  EXPECT_TRUE(Row("3001").empty());
  EXPECT_EQ(RowCount(), 2);

  // Without a selection, delete and edit do nothing.
  CStafferSetupDlg again;
  again.Start();
  again.list()->clearSelection();
  again.Delete();
  again.Edit();
  EXPECT_EQ(again.list()->rowCount(), 2);
  EXPECT_EQ(RowCount(), 2);
}

// The list accepts a duplicate id. Both records are saved under 1001, and the one lower in the
// list is written last, so its name is the one that stays.
TEST_P(StfsetupTest, TwoRecordsWithOneKeyAreBothWrittenTheLaterWins) {
  CStafferSetupDlg frame;
  frame.Start();
  AddThroughEditor(frame, "1001", "a");
  AddThroughEditor(frame, "1001", "b");
  frame.list()->selectRow(1);
  OnNextModalOf<CStafferEditDlg>([](CStafferEditDlg* editor) {
    editor->name_field()->setText("后者");
    editor->accept();
  });
  frame.Edit();
  frame.SaveAll();
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Row("1001")[0], "后者");
}

INSTANTIATE_TEST_SUITE_P(Engines, StfsetupTest,
                         ::testing::Values(CADODatabase::Engine::kSqlite,
                                           CADODatabase::Engine::kPostgres),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // suffixes, and they must differ from each other.
                           return info.param == CADODatabase::Engine::kSqlite ? "SQLite"
                                                                              : "PostgreSQL";
                         });

// Start() reports the missing connection once; SaveAll() afterwards stays silent, so the message
// count remains 1.
TEST(SetupFrameStart, MissingDbIniIsReportedAndTheListStaysEmpty) {
  SetupEnv env;
  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_EQ(env.messages().size(), 1u);
  EXPECT_EQ(env.messages()[0], qms::setup::kNoConnectionMessage);
  EXPECT_EQ(frame.list()->rowCount(), 0);
  frame.SaveAll();
  EXPECT_EQ(env.messages().size(), 1u);
}

// The records live in memory, so adding and removing them works without a connection. Saving and
// deleting add no further message.
TEST(SetupFrameStart, WithoutADatabaseRecordsCanBeEditedButSaveAndDeleteDoNothing) {
  SetupEnv env;
  CStafferSetupDlg frame;
  frame.Start();
  AddThroughEditor(frame, "1001", "a");
  ASSERT_EQ(frame.list()->rowCount(), 1);
  frame.SaveAll();
  frame.list()->selectRow(0);
  frame.Delete();
  EXPECT_EQ(frame.list()->rowCount(), 0);
  EXPECT_EQ(env.messages().size(), 1u);  // only the start-up message
  EXPECT_EQ(frame.actions().size(), 2);  // separator and "关于 stfsetup(&A)..."
  EXPECT_EQ(frame.actions().back()->text().toStdString(), "关于 stfsetup(&A)...");
}

TEST(SetupFrameStart, DatabaseThatDoesNotOpenNamesTheSubstitutedString) {
  SetupEnv env;
  // The expected message holds the program directory in place of %CurPath%, so the user sees the
  // string that was really tried.
  env.WriteDbIni("Provider=PostgreSQL;host=%CurPath%nowhere;port=1");
  CStafferSetupDlg frame;
  frame.Start();
  ASSERT_EQ(env.messages().size(), 1u);
  EXPECT_EQ(env.messages()[0], std::string(qms::setup::kOpenFailedMessage) +
                                   "Provider=PostgreSQL;host=" + env.program_dir() +
                                   "nowhere;port=1");
  EXPECT_EQ(frame.list()->rowCount(), 0);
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
