/*
 * Runs the queue list and its editor against a database of each engine, and the layout hand-over
 * against a fake designer. Modal dialogs block in exec(), so a test first registers what to do
 * with the next dialog and then makes the call that opens it. Results are read back through the
 * fixture's own connection, which shows what reached the database rather than what the window
 * holds. The fake designer gets its mode and record path through environment variables, which the
 * child process inherits.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTableWidget>
#include <filesystem>

#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/stores/config_store.h"
#include "setup/catsetup/category_setup_dlg.h"
#include "setup/catsetup/ticket_layout_handover.h"
#include "setup/frame/setup_test_support.h"

namespace {

using qms::setup::testing::OnNextModalOf;
using qms::setup::testing::SetupEnv;

// A cell without an item reads as empty text, so a comparison fails instead of dereferencing null.
std::string CellText(QTableWidget* t, int row, int column) {
  const QTableWidgetItem* item = t->item(row, column);
  return item == nullptr ? "" : item->text().toStdString();
}

class CatsetupTest : public ::testing::TestWithParam<CADODatabase::Engine> {
 protected:
  // The window takes no connection argument, so the ini file has to be in place before a test
  // creates one. db_ is a second connection, used for seeding and checking.
  void SetUp() override {
    ASSERT_EQ(test_db_.error(), "");
    env_.WriteDbIni(test_db_.connection());
    ASSERT_TRUE(db_.Open(test_db_.connection()));
  }

  void SeedQueue(const std::string& id, std::function<void(CCategory&)> fill = {}) {
    CCategory q;
    q.id = id;
    q.name_show = "队列" + id;
    if (fill) fill(q);
    ASSERT_TRUE(store_.SaveQueue(q));
  }

  std::unique_ptr<CCategory> Stored(const std::string& id) { return store_.LoadQueue(id).record; }

  // Finds the row by the id in table column 1. Table columns are one higher than those of Cell(),
  // so the time per client, Cell() column 4, is read as column 5 here. Returns -1 when the id is
  // absent.
  int Row(CCategorySetupDlg& frame, const std::string& id) {
    for (int r = 0; r < frame.list()->rowCount(); ++r) {
      if (CellText(frame.list(), r, 1) == id) return r;
    }
    return -1;
  }

  // Opens the editor on the queue's row, runs `act`, then confirms unless the act closed it.
  void EditQueue(CCategorySetupDlg& frame, const std::string& id,
                 std::function<void(CCategoryEditDlg*)> act) {
    const int row = Row(frame, id);
    ASSERT_GE(row, 0) << id;
    frame.list()->selectRow(row);
    // Registered before Edit(), which does not return until the editor has closed.
    OnNextModalOf<CCategoryEditDlg>([act](CCategoryEditDlg* editor) {
      act(editor);
      // An act that has already rejected the editor must not have it confirmed afterwards.
      if (editor->isVisible()) editor->accept();
    });
    frame.Edit();
  }

  void PlaceDesigner(const char* mode) {
    std::filesystem::create_symlink(FAKE_DESIGNER, qms::setup::DesignerPath());
    // The last argument makes setenv overwrite, so a mode left by an earlier test does not carry
    // over.
    setenv("FAKE_DESIGNER_MODE", mode, 1);
    setenv("FAKE_DESIGNER_RECORD", (env_.dir().path() + "designer-args").c_str(), 1);
  }

  SetupEnv env_;
  qms::db::testing::TestDatabase test_db_{GetParam()};
  // Declared before store_, which holds a pointer to it; members are destroyed in reverse order,
  // so the store goes first.
  CADODatabase db_;
  qms::stores::ConfigStore store_{&db_, nullptr};
};

TEST_P(CatsetupTest, NewQueueIsStoredWithEveryFieldAndAnEmptyIdAddsNothing) {
  CCategorySetupDlg frame;
  frame.Start();
  const int before = frame.list()->rowCount();  // the database's own first rows ("@Done")
  OnNextModalOf<CCategoryEditDlg>([](CCategoryEditDlg* editor) {
    // The default time per client is checked first; the id is then left empty, so even a confirmed
    // editor adds no row.
    EXPECT_EQ(editor->second_field()->text().toStdString(), "10");
    editor->accept();
  });
  frame.Add();
  EXPECT_EQ(frame.list()->rowCount(), before);

  OnNextModalOf<CCategoryEditDlg>([](CCategoryEditDlg* editor) {
    editor->id_field()->setText("A");
    editor->name_show_field()->setText("内科");
    editor->name_call_field()->setText("内科门诊");
    editor->prefix_field()->setText("N");
    editor->area_field()->setText("二楼");
    editor->priority_field()->setText("2");
    editor->second_field()->setText("30");
    editor->max_field()->setText("50");
    editor->min_field()->setText("3");
    editor->same_kind_field()->setText("B");
    editor->accept();
  });
  frame.Add();
  const int row = Row(frame, "A");
  ASSERT_GE(row, 0);
  EXPECT_EQ(CellText(frame.list(), row, 5), "30秒");
  // Confirming the editor changes only the list; the row appears in the database after SaveAll().
  EXPECT_FALSE(Stored("A"));
  frame.SaveAll();
  auto q = Stored("A");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->name_show, "内科");
  EXPECT_EQ(q->name_call, "内科门诊");
  EXPECT_EQ(q->prefix, "N");
  EXPECT_EQ(q->area, "二楼");
  EXPECT_EQ(q->priority, 2);
  EXPECT_EQ(q->second_doing, 30);
  EXPECT_EQ(q->max_count, 50);
  EXPECT_EQ(q->min_count, 3);
  EXPECT_EQ(q->same_kind, "B");
  // These four were not typed in: they show that a new record's defaults survive the editor, and
  // that its flag is not normalised to another value.
  EXPECT_EQ(q->flag, 3);
  EXPECT_EQ(q->first_id, 1);
  EXPECT_EQ(q->next_id, 1);
  EXPECT_EQ(q->print_count, 1);
}

TEST_P(CatsetupTest, FlagIsNormalisedOnlyForQueuesOpenedInTheEditor) {
  // Pairs of stored flag and expected result. 5 is binary 101, so bit 0 alone counts and gives 1;
  // 7 has both low bits and gives 3; 0 lacks bit 0 and gives 2.
  const std::vector<std::pair<int, int>> cases{{0, 2}, {5, 1}, {7, 3}, {2, 2}, {3, 3}};
  for (const auto& [flag, expected] : cases) {
    SeedQueue("F" + std::to_string(flag), [flag](CCategory& q) { q.flag = flag; });
  }
  // Saved with the rest but never opened, so its 5 must stay: normalising belongs to the editor's
  // accept(), not to saving.
  SeedQueue("Untouched", [](CCategory& q) { q.flag = 5; });
  CCategorySetupDlg frame;
  frame.Start();
  for (const auto& [flag, expected] : cases)
    EditQueue(frame, "F" + std::to_string(flag), [](auto*) {});
  frame.SaveAll();
  for (const auto& [flag, expected] : cases) {
    EXPECT_EQ(Stored("F" + std::to_string(flag))->flag, expected) << "flag " << flag;
  }
  EXPECT_EQ(Stored("Untouched")->flag, 5);
}

// 150 seconds is shown as 2 minutes and comes back as 120. The tip goes straight to the record, so
// it survives the editor's reject() and is stored by SaveAll().
TEST_P(CatsetupTest, TipIsShownInWholeMinutesAndKeptWhenTheEditorIsCancelled) {
  SeedQueue("A", [](CCategory& q) {
    q.tip_time = 150;
    q.second_doing = 30;
  });
  CCategorySetupDlg frame;
  frame.Start();
  EXPECT_EQ(CellText(frame.list(), Row(frame, "A"), 5), "30秒");
  EditQueue(frame, "A", [](CCategoryEditDlg* editor) {
    // Registered inside the editor's callback, because SetTip() opens a second modal dialog on top
    // of the first.
    OnNextModalOf<CTipDlg>([](CTipDlg* tip) {
      EXPECT_EQ(tip->minutes_field()->text().toStdString(), "2");
      tip->content_field()->setText("请复诊");
      tip->accept();
    });
    editor->SetTip();
    editor->reject();
  });
  frame.SaveAll();
  auto q = Stored("A");
  EXPECT_EQ(q->tip_time, 120);
  EXPECT_EQ(q->tip_content, "请复诊");
}

// The new name is valid, yet must not reach the record, because the numbers are read before any
// field is written.
TEST_P(CatsetupTest, NonNumericFieldKeepsTheEditorOpenAndTheQueueUnchanged) {
  SeedQueue("A", [](CCategory& q) { q.priority = 4; });
  CCategorySetupDlg frame;
  frame.Start();
  EditQueue(frame, "A", [this](CCategoryEditDlg* editor) {
    editor->name_show_field()->setText("改了");
    editor->priority_field()->setText("高");
    editor->accept();
    EXPECT_TRUE(editor->isVisible());
    ASSERT_EQ(env_.messages().size(), 1u);
    EXPECT_EQ(env_.messages()[0], qms::setup::kWholeNumberMessage);
    // Closes the editor here; otherwise EditQueue() would confirm it again with the same bad
    // number.
    editor->reject();
  });
  EXPECT_EQ(CellText(frame.list(), Row(frame, "A"), 2), "队列A");
  EXPECT_EQ(CellText(frame.list(), Row(frame, "A"), 4), "4");
}

TEST_P(CatsetupTest, RenamingActsAtOnceAndLeavesReferencesAlone) {
  SeedQueue("01");
  CCounter counter;
  counter.id = "W1";
  counter.attach.entries = {CAttachCategory("01", 0)};
  ASSERT_TRUE(store_.SaveCounter(counter));
  {
    CCategorySetupDlg frame;
    frame.Start();
    EditQueue(frame, "01", [](CCategoryEditDlg* editor) { editor->id_field()->setText("02"); });
    // Leaves without SaveAll(), so the new id found below can only come from the rename made on
    // confirming.
    frame.reject();
  }
  EXPECT_FALSE(Stored("01"));
  ASSERT_TRUE(Stored("02"));
  EXPECT_EQ(Stored("02")->name_show, "队列01");
  // The rename touches the queue's own row; the counter still refers to "01".
  EXPECT_EQ(store_.LoadCounter("W1").record->attach.entries[0].id, "01");
}

TEST_P(CatsetupTest, SaveLeavesTheServersNextNumberOfExistingRows) {
  SeedQueue("A");
  CCategorySetupDlg frame;
  frame.Start();
  // Changes the row after the window has loaded it. Saving the edited record must not put the
  // older number back over 42.
  ASSERT_TRUE(store_.SetNextNumber("A", 42));  // the server issues tickets meanwhile
  EditQueue(frame, "A", [](CCategoryEditDlg* editor) { editor->name_show_field()->setText("新"); });
  frame.SaveAll();
  EXPECT_EQ(Stored("A")->next_id, 42);
  EXPECT_EQ(Stored("A")->name_show, "新");
}

// The new queue starts with no layout items and the fake designer adds one, so A, B and C each end
// with exactly one. A also keeps "POS", because only items are copied.
TEST_P(CatsetupTest, ApplyToAllWhileAddingCopiesTheLayoutKeepingDriverTypes) {
  SeedQueue("A", [](CCategory& q) { q.print_content.driver_type = "POS"; });
  SeedQueue("B");
  CCategorySetupDlg frame;
  frame.Start();
  PlaceDesigner("confirm");
  OnNextModalOf<CCategoryEditDlg>([](CCategoryEditDlg* editor) {
    editor->id_field()->setText("C");
    editor->ChangeLayout();
    editor->ApplyLayoutToAll();
    editor->accept();
  });
  frame.Add();
  frame.SaveAll();
  for (const char* id : {"A", "B", "C"}) {
    auto q = Stored(id);
    ASSERT_TRUE(q) << id;
    ASSERT_EQ(q->print_content.items.size(), 1u) << id;
    EXPECT_EQ(q->print_content.items[0].text, "设计过");
  }
  EXPECT_EQ(Stored("A")->print_content.driver_type, "POS");
}

INSTANTIATE_TEST_SUITE_P(Engines, CatsetupTest,
                         ::testing::Values(CADODatabase::Engine::kSqlite,
                                           CADODatabase::Engine::kPostgres),
                         [](const auto& info) {
                           // These become part of the test names, where letters, digits and
                           // underscores are allowed.
                           return info.param == CADODatabase::Engine::kSqlite ? "SQLite"
                                                                              : "PostgreSQL";
                         });

class LayoutHandover : public ::testing::Test {
 protected:
  void Place(const char* mode) {
    // create_symlink fails without its parent directory, and this fixture writes no ini file
    // beforehand.
    std::filesystem::create_directories(env_.program_dir());
    std::filesystem::create_symlink(FAKE_DESIGNER, qms::setup::DesignerPath());
    setenv("FAKE_DESIGNER_MODE", mode, 1);
    setenv("FAKE_DESIGNER_RECORD", (env_.dir().path() + "designer-args").c_str(), 1);
  }
  // Builds a fresh, equal layout on each call, so comparing with Layout() shows that nothing
  // changed.
  CPrintContent Layout() {
    CPrintContent content;
    CPrintItem item;
    item.text = "欢迎";
    content.items.push_back(item);
    return content;
  }

  SetupEnv env_;
};

// The designer appends to the item it was given, so 1 + 1 = 2 items come back in order, which
// shows that the layout travelled both ways.
TEST_F(LayoutHandover, ConfirmedDesignReplacesTheLayout) {
  Place("confirm");
  CPrintContent content = Layout();
  EXPECT_TRUE(qms::setup::DesignTicketLayout(content));
  ASSERT_EQ(content.items.size(), 2u);
  EXPECT_EQ(content.items[0].text, "欢迎");
  EXPECT_EQ(content.items[1].text, "设计过");
  EXPECT_FALSE(std::filesystem::exists(qms::setup::ExchangeFilePath()));
  // The fake writes one line per argument, so this equality also proves that the path was the only
  // one.
  EXPECT_EQ(env_.dir().ReadFile("designer-args"), qms::setup::ExchangeFilePath() + "\n");
}

TEST_F(LayoutHandover, CancelledDesignLeavesTheLayoutAndNoFile) {
  Place("cancel");
  CPrintContent content = Layout();
  // True means that the designer ran, not that the design was confirmed.
  EXPECT_TRUE(qms::setup::DesignTicketLayout(content));
  EXPECT_EQ(content, Layout());
  EXPECT_FALSE(std::filesystem::exists(qms::setup::ExchangeFilePath()));
}

// The program directory exists but holds no designer. The exchange file is written before the
// start is tried, so the last check shows that it is removed on this path too.
TEST_F(LayoutHandover, MissingDesignerIsReportedAndChangesNothing) {
  std::filesystem::create_directories(env_.program_dir());
  CPrintContent content = Layout();
  EXPECT_FALSE(qms::setup::DesignTicketLayout(content));
  EXPECT_EQ(content, Layout());
  ASSERT_EQ(env_.messages().size(), 1u);
  EXPECT_EQ(env_.messages()[0],
            std::string(qms::setup::kNoDesignerMessage) + qms::setup::DesignerPath());
  EXPECT_FALSE(std::filesystem::exists(qms::setup::ExchangeFilePath()));
}

}  // namespace

int main(int argc, char** argv) {
  return qms::setup::testing::RunAllSetupTests(argc, argv);
}
