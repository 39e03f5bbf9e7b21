#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <filesystem>

#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/stores/config_store.h"
#include "setup/catsetup/category_setup_dlg.h"
#include "setup/catsetup/ticket_layout_handover.h"
#include "setup/frame/media_option_dlg.h"
#include "setup/frame/setup_test_support.h"

namespace {

using qms::setup::testing::AnswerNextQuestion;
using qms::setup::testing::ListCell;
using qms::setup::testing::ListRows;
using qms::setup::testing::OnNextModalOf;
using qms::setup::testing::SetupEnv;

class CatsetupTest : public qms::setup::testing::SetupToolTest {
 protected:
  void SeedQueue(const std::string& id, std::function<void(CCategory&)> fill = {}) {
    CCategory q;
    q.id = id;
    q.name_show = "队列" + id;
    if (fill) fill(q);
    ASSERT_TRUE(store_.SaveQueue(q));
  }

  std::unique_ptr<CCategory> Stored(const std::string& id) { return store_.LoadQueue(id).record; }

  int Row(CCategorySetupDlg& frame, const std::string& id) {
    for (int r = 0; r < ListRows(frame.list()); ++r) {
      if (ListCell(frame.list(), r, 1) == id) return r;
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
    std::filesystem::create_symlink(FAKE_DESIGNER, qms::setup::DesignerCandidates()[0]);
    setenv("FAKE_DESIGNER_MODE", mode, 1);
    setenv("FAKE_DESIGNER_RECORD", (env_.dir().path() + "designer-args").c_str(), 1);
  }

  qms::stores::ConfigStore store_{&db_, nullptr};
};

TEST_P(CatsetupTest, NewQueueIsStoredWithEveryFieldAndAnEmptyIdIsRefused) {
  CCategorySetupDlg frame;
  frame.Start();
  const int before = ListRows(frame.list());  // the database's own first rows ("@Done")
  OnNextModalOf<CCategoryEditDlg>([this](CCategoryEditDlg* editor) {
    EXPECT_EQ(editor->second_field()->text().toStdString(), "10");
    editor->accept();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(env_.messages(), std::vector<std::string>{"“业务 ID”不能为空。"});
    editor->reject();
  });
  frame.Add();
  EXPECT_EQ(ListRows(frame.list()), before);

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
  EXPECT_EQ(ListCell(frame.list(), row, 5), "30秒");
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

TEST_P(CatsetupTest, TipIsShownInWholeMinutesAndKeptWhenTheEditorIsCancelled) {
  SeedQueue("A", [](CCategory& q) {
    q.tip_time = 150;
    q.second_doing = 30;
  });
  CCategorySetupDlg frame;
  frame.Start();
  EXPECT_EQ(ListCell(frame.list(), Row(frame, "A"), 5), "30秒");
  EditQueue(frame, "A", [](CCategoryEditDlg* editor) {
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
    EXPECT_EQ(env_.messages()[0], "“级别”：请输入一个整数。");
    editor->reject();
  });
  EXPECT_EQ(ListCell(frame.list(), Row(frame, "A"), 2), "队列A");
  EXPECT_EQ(ListCell(frame.list(), Row(frame, "A"), 4), "4");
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
    AnswerNextQuestion("不保存");
    frame.reject();
  }
  EXPECT_FALSE(Stored("01"));
  ASSERT_TRUE(Stored("02"));
  EXPECT_EQ(Stored("02")->name_show, "队列01");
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

TEST_P(CatsetupTest, OnlyAConfirmedDesignCountsAsAChange) {
  SeedQueue("A");
  struct Case {
    const char* mode;
    bool changed;
  } const cases[] = {{"cancel", false}, {"confirm", true}};
  PlaceDesigner("cancel");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CCategorySetupDlg frame;
    frame.Start();
    setenv("FAKE_DESIGNER_MODE", c.mode, 1);
    bool changed = !c.changed;
    EditQueue(frame, "A", [&](CCategoryEditDlg* editor) {
      editor->ChangeLayout();
      changed = editor->changed_at_once();
    });
    EXPECT_EQ(changed, c.changed);
  }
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

TEST_P(CatsetupTest, DoneAndQueuesWithVisitorsAreNeitherDeletedNorRenamed) {
  SeedQueue("A");
  SeedQueue("B");
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(qms::db::Exec(db_, "insert into client_pool (c_queue_id, c_number) values (?, ?)",
                              {std::string("A"), "A00" + std::to_string(i)}));
  }
  CCategorySetupDlg frame;
  frame.Start();
  ASSERT_GE(Row(frame, "@Done"), 0);
  const std::string done_refusal = "“@Done”是已完成客户所在的系统队列，不能删除。";
  const std::string busy_refusal =
      "队列“A”里还有 4 位客户在排队或办理，不能删除。请在他们都办完后再删除。";
  for (const auto& [id, refusal] :
       {std::pair{"@Done", done_refusal}, std::pair{"A", busy_refusal}}) {
    env_.ClearMessages();
    frame.list()->selectRow(Row(frame, id));
    frame.Delete();  // refused before any question
    EXPECT_EQ(env_.messages(), std::vector<std::string>{refusal});
    EXPECT_TRUE(Stored(id)) << id;
  }

  // Renaming "@Done" is not offered; renaming a queue with visitors is refused.
  EditQueue(frame, "@Done", [](CCategoryEditDlg* editor) {
    EXPECT_TRUE(editor->id_field()->isReadOnly());
    editor->reject();
  });
  env_.ClearMessages();
  EditQueue(frame, "A", [this](CCategoryEditDlg* editor) {
    editor->id_field()->setText("A2");
    editor->accept();
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(env_.messages(),
              std::vector<std::string>{"队列“A”里还有 4 位客户，改了 ID 他们就找不到队列了。"
                                       "请在他们都办完后再改。"});
    editor->reject();
  });
  EXPECT_TRUE(Stored("A"));
  EXPECT_FALSE(Stored("A2"));

  // An empty queue is deleted once the question is answered; the question names it.
  env_.ClearMessages();
  frame.list()->selectRow(Row(frame, "B"));
  std::string question;
  AnswerNextQuestion("删除", &question);
  frame.Delete();
  EXPECT_EQ(question, "删除队列“B”吗？\n删除立即写入数据库，不能撤销。\n队列里现在没有客户。");
  EXPECT_FALSE(Stored("B"));
  EXPECT_LT(Row(frame, "B"), 0);
  EXPECT_TRUE(env_.messages().empty());
}

TEST_P(CatsetupTest, ARenameOrSaveTheDatabaseRefusesIsSaidAndChangesAtOnceAskBeforeClosing) {
  SeedQueue("A");
  env_.WriteDbIni(qms::setup::testing::ReadOnlyConnection(test_db_.connection()));
  CCategorySetupDlg frame;
  frame.Start();
  EditQueue(frame, "A", [this](CCategoryEditDlg* editor) {
    editor->id_field()->setText("A2");
    editor->accept();
    EXPECT_TRUE(editor->isVisible());
    ASSERT_EQ(env_.messages().size(), 1u);
    EXPECT_EQ(env_.messages()[0].find("队列“A”的 ID 没有修改：数据库只读"), 0u)
        << env_.messages()[0];
    // The tip is changed on the queue at once, even though the editor is then cancelled.
    OnNextModalOf<CTipDlg>([](CTipDlg* tip) {
      tip->content_field()->setText("请复诊");
      tip->accept();
    });
    editor->SetTip();
    editor->reject();
  });
  EXPECT_GE(Row(frame, "A"), 0);
  EXPECT_EQ(frame.model()->ChangedCount(), 1);
  env_.ClearMessages();
  EXPECT_FALSE(frame.SaveAll());
  ASSERT_EQ(env_.messages().size(), 1u);
  // Every listed queue is written, "@Done" (from the database's first rows) too.
  EXPECT_EQ(env_.messages()[0].find("2 条队列记录没有保存：\n“@Done”、“A”：数据库只读"), 0u)
      << env_.messages()[0];
  frame.show();
  std::string question;
  AnswerNextQuestion("返回", &question);
  frame.reject();
  EXPECT_TRUE(frame.isVisible());
  EXPECT_EQ(question, "1 条队列记录的修改还没有保存：“A”\n关闭前保存吗？");
  EXPECT_EQ(Stored("A")->tip_content, "");
}

TEST_P(CatsetupTest, NumberFieldsOutsideTheirRangeAreRefusedNamingTheField) {
  SeedQueue("A");
  SeedQueue("B");
  CCategorySetupDlg frame;
  frame.Start();
  struct Case {
    std::function<QLineEdit*(CCategoryEditDlg*)> field;
    QString value;
    std::string message;
  };
  const std::vector<Case> cases{
      {&CCategoryEditDlg::second_field, "-5", "“用时”：请输入 0 到 2147483647 之间的整数。"},
      {&CCategoryEditDlg::max_field, "十", "“数量上限”：请输入一个整数。"},
      {&CCategoryEditDlg::print_count_field, "100", "“打印张数”：请输入 0 到 99 之间的整数。"},
      {&CCategoryEditDlg::id_field, "B", "“业务 ID”：已有队列使用 B，请换一个。"},
      {&CCategoryEditDlg::id_field, "A B", "“业务 ID”只能包含非空白字符（不能有空格）。"},
  };
  for (const Case& c : cases) {
    env_.ClearMessages();
    EditQueue(frame, "A", [&](CCategoryEditDlg* editor) {
      c.field(editor)->setText(c.value);
      editor->accept();
      EXPECT_TRUE(editor->isVisible()) << c.message;
      EXPECT_TRUE(c.field(editor)->hasFocus() || !editor->isActiveWindow());
      editor->reject();
    });
    EXPECT_EQ(env_.messages(), std::vector<std::string>{c.message});
  }
  EXPECT_EQ(frame.model()->ChangedCount(), 0);
}

TEST_P(CatsetupTest, EnterInAMediaCellLeavesTheQueueEditorOpen) {
  SeedQueue("A");
  CCategorySetupDlg frame;
  frame.Start();
  EditQueue(frame, "A", [](CCategoryEditDlg* editor) {
    OnNextModalOf<CMediaOptionDlg>([](CMediaOptionDlg* media) {
      media->sounds()->insertRow(0);
      for (int c : {0, 1, 2}) media->sounds()->setItem(0, c, new QTableWidgetItem("0"));
      media->sounds()->editItem(media->sounds()->item(0, 2));
      auto* cell = media->sounds()->viewport()->findChild<QLineEdit*>();
      ASSERT_NE(cell, nullptr);
      cell->setText("请%ClientNumber%号");
      QTest::keyClick(cell, Qt::Key_Return);
      QApplication::processEvents();
      EXPECT_TRUE(media->isVisible());
      media->accept();
    });
    editor->ChangeMedia();
    EXPECT_TRUE(editor->isVisible());
  });
  frame.SaveAll();
  ASSERT_EQ(Stored("A")->media.sounds.size(), 1u);
  EXPECT_EQ(Stored("A")->media.sounds[0].JoinedText(), "请%ClientNumber%号");
}

INSTANTIATE_TEST_SUITE_P(Engines, CatsetupTest, qms::setup::testing::BothEngines(),
                         qms::setup::testing::EngineName);

class LayoutHandover : public ::testing::Test {
 protected:
  void Place(const char* mode) {
    std::filesystem::create_directories(env_.program_dir());
    std::filesystem::create_symlink(FAKE_DESIGNER, qms::setup::DesignerCandidates()[0]);
    setenv("FAKE_DESIGNER_MODE", mode, 1);
    setenv("FAKE_DESIGNER_RECORD", (env_.dir().path() + "designer-args").c_str(), 1);
  }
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

TEST_F(LayoutHandover, MissingDesignerIsReportedAndChangesNothing) {
  std::filesystem::create_directories(env_.program_dir());
  CPrintContent content = Layout();
  EXPECT_FALSE(qms::setup::DesignTicketLayout(content));
  EXPECT_EQ(content, Layout());
  ASSERT_EQ(env_.messages().size(), 1u);
  EXPECT_EQ(env_.messages()[0],
            std::string(qms::setup::kNoDesignerMessage) + env_.program_dir() + "printterm 或 " +
                std::filesystem::read_symlink("/proc/self/exe").parent_path().string() +
                "/printterm");
  EXPECT_FALSE(std::filesystem::exists(qms::setup::ExchangeFilePath()));
}

TEST(DesignerLookup, TheProgramDirectoryFirstThenBesideTheExecutable) {
  SetupEnv env;
  const std::vector<std::string> places = qms::setup::DesignerCandidates();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0], env.program_dir() + "printterm");
  EXPECT_EQ(places[1],
            std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/printterm");
  EXPECT_EQ(qms::setup::DesignerPath(), "");
  std::filesystem::create_directories(env.program_dir());
  std::filesystem::create_symlink(FAKE_DESIGNER, places[0]);
  EXPECT_EQ(qms::setup::DesignerPath(), places[0]);
}

}  // namespace

int main(int argc, char** argv) {
  return qms::setup::testing::RunAllSetupTests(argc, argv);
}
