/*
 * Drives the counter windows and the media dialog as a user would and checks what ends up in the
 * records, the list and the messages. Since exec() blocks, each test first registers what to do
 * with the next dialog of a given type and then triggers the action that opens it; nested dialogs
 * are registered inside the outer handler. The CtrsetupTest cases run against a database, seeded
 * and re-read through the fixture's own store, while the MediaOptionDlg cases need only a
 * SetupEnv. Messages are collected by the environment and compared as text.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "common/db/ado_recordset.h"
#include "common/db/test_database.h"
#include "common/stores/config_store.h"
#include "setup/ctrsetup/counter_setup_dlg.h"
#include "setup/frame/attach_category_dlg.h"
#include "setup/frame/attach_list.h"
#include "setup/frame/media_option_dlg.h"
#include "setup/frame/setup_test_support.h"

namespace {

using qms::setup::testing::AnswerNextQuestion;
using qms::setup::testing::ListCell;
using qms::setup::testing::ListRows;
using qms::setup::testing::OnNextModalOf;
using qms::setup::testing::SetupEnv;

// A cell that was never filled has no item, so it reads as empty text instead of a null access.
std::string CellText(QTableWidget* t, int row, int column) {
  const QTableWidgetItem* item = t->item(row, column);
  return item == nullptr ? "" : item->text().toStdString();
}

class CtrsetupTest : public qms::setup::testing::SetupToolTest {
 protected:
  // Loads afresh through the fixture's store, so it shows what was really saved, not what the
  // frame holds; null when there is no such counter.
  std::unique_ptr<CCounter> Stored(const std::string& id) { return store_.LoadCounter(id).record; }

  // Opens the editor on row 0 and confirms it after `act`.
  void EditFirst(CCounterSetupDlg& frame, std::function<void(CCounterEditDlg*)> act) {
    frame.list()->selectRow(0);
    // Has to come before Edit(), which does not return until the editor is closed.
    OnNextModalOf<CCounterEditDlg>([act](CCounterEditDlg* editor) {
      act(editor);
      editor->accept();
    });
    frame.Edit();
  }

  // Uses db_ of the base class, which is constructed before this member.
  qms::stores::ConfigStore store_{&db_, nullptr};
};

// Confirms the editor without changing anything. The two slices become one: the second (address 8)
// disappears, state 4 becomes 0, and the items A and B keep their texts but lose their numbers.
TEST_P(CtrsetupTest, SoundSlicesAreRewrittenAsOneWithTheShownPieces) {
  CCounter seed;
  seed.id = "1";
  CSoundContent first;
  first.address = "9";
  first.state = 4;
  first.items = {{"A", 1, 1}, {"B", 2, 0}};
  CSoundContent second;
  second.address = "8";
  second.items = {{"C", 0, 0}};
  seed.media.sounds = {first, second};
  ASSERT_TRUE(store_.SaveCounter(seed));
  // Written by SQL because the editor has no field for this column; the check at the end shows
  // that saving does not blank it.
  ASSERT_TRUE(qms::db::Exec(db_, "update counter_msg set window_led_addr='L7'"));

  CCounterSetupDlg frame;
  frame.Start();
  ASSERT_EQ(ListRows(frame.list()), 1);
  EditFirst(frame, [](CCounterEditDlg* editor) {
    EXPECT_EQ(editor->sound_field()->text().toStdString(), "A`|`B");
    EXPECT_EQ(editor->sound_address_field()->text().toStdString(), "9");
    EXPECT_TRUE(editor->sound_field()->isReadOnly());
  });
  frame.SaveAll();
  auto stored = Stored("1");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->media.sounds.size(), 1u);
  const CSoundContent& s = stored->media.sounds[0];
  EXPECT_EQ(s.address, "9");
  EXPECT_EQ(s.state, 0);
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0], (CSoundItem{"A", 0, 0}));
  EXPECT_EQ(s.items[1], (CSoundItem{"B", 0, 0}));
  EXPECT_EQ(stored->led_addr, "L7") << "columns the tool does not show are kept";
}

TEST_P(CtrsetupTest, DisplayTextsSplitAtBarAndEmptyOnesAreNotAdded) {
  CCounter seed;
  seed.id = "1";
  ASSERT_TRUE(store_.SaveCounter(seed));
  CCounterSetupDlg frame;
  frame.Start();
  EditFirst(frame, [](CCounterEditDlg* editor) {
    OnNextModalOf<CShowTextDlg>([](CShowTextDlg* d) {
      d->address_field()->setText("1");
      d->content_field()->setText("x|y|z");
      d->accept();
    });
    editor->AddShowText();
    // Only an address is given this time, so AddShowText() must ignore the dialog although it was
    // accepted, and the row count stays 1.
    OnNextModalOf<CShowTextDlg>([](CShowTextDlg* d) {
      d->address_field()->setText("2");
      d->accept();
    });
    editor->AddShowText();
    ASSERT_EQ(editor->shows()->rowCount(), 1);
    // The cell shows the pieces run together, while the dialog opened below must show them with
    // bars again.
    EXPECT_EQ(CellText(editor->shows(), 0, 1), "xyz");
    OnNextModalOf<CShowTextDlg>([](CShowTextDlg* d) {
      EXPECT_EQ(d->content_field()->text().toStdString(), "x|y|z");
      d->reject();
    });
    editor->EditShowText(0);
  });
  frame.SaveAll();
  auto stored = Stored("1");
  ASSERT_EQ(stored->media.shows.size(), 1u);
  EXPECT_EQ(stored->media.shows[0].address, "1");
  EXPECT_EQ(stored->media.shows[0].items.size(), 3u);
  EXPECT_TRUE(stored->media.sounds.empty());
}

TEST_P(CtrsetupTest, QueuesCellNamesTheQueuesAndAnIdChangeAddsARow) {
  CCategory queue;
  queue.id = "01";
  queue.name_show = "内科";
  ASSERT_TRUE(store_.SaveQueue(queue));
  CCounter seed;
  seed.id = "1";
  // Queue 02 is deliberately not created, to show that an unknown queue gives empty brackets
  // rather than an error or a missing entry.
  seed.attach.entries = {CAttachCategory("01", 0), CAttachCategory("02", 1)};
  ASSERT_TRUE(store_.SaveCounter(seed));

  CCounterSetupDlg frame;
  frame.Start();
  // Cell numbers here start with 1 for the ID, so 6 is the queues column, the last of those the
  // table defines.
  EXPECT_EQ(ListCell(frame.list(), 0, 6), "01[内科]-0;02[]-1");
  EditFirst(frame, [](CCounterEditDlg* editor) {
    EXPECT_EQ(CellText(editor->attach()->table(), 0, 1), "内科");
    editor->id_field()->setText("2");
  });
  frame.SaveAll();
  // Saving under a new id does not rename: counter 1 stays in the database and counter 2 appears
  // with the same two queues.
  EXPECT_TRUE(Stored("1"));
  ASSERT_TRUE(Stored("2"));
  EXPECT_EQ(Stored("2")->attach.entries.size(), 2u);
}

TEST_P(CtrsetupTest, AttachListChangesReachTheRecordOnlyOnOk) {
  CCounter seed;
  seed.id = "1";
  seed.attach.entries = {CAttachCategory("01", 0)};
  ASSERT_TRUE(store_.SaveCounter(seed));
  CCounterSetupDlg frame;
  frame.Start();
  frame.list()->selectRow(0);
  OnNextModalOf<CCounterEditDlg>([](CCounterEditDlg* editor) {
    OnNextModalOf<CAttachCategoryDlg>([](CAttachCategoryDlg* d) {
      d->id_field()->setText("05");
      d->accept();
    });
    // The editor's own list grows to two rows, yet after reject() the record, and so the frame's
    // cell, still has the single entry.
    editor->attach()->AddEntry();
    EXPECT_EQ(editor->attach()->table()->rowCount(), 2);
    editor->reject();
  });
  frame.Edit();
  EXPECT_EQ(ListCell(frame.list(), 0, 6), "01[]-0");

  EditFirst(frame, [](CCounterEditDlg* editor) {
    OnNextModalOf<CAttachCategoryDlg>([](CAttachCategoryDlg* d) {
      EXPECT_EQ(d->id_field()->text().toStdString(), "01");
      d->priority_field()->setValue(3);
      d->accept();
    });
    editor->attach()->EditRow(0);
  });
  // The cell changes without SaveAll(), because the list shows the record in memory.
  EXPECT_EQ(ListCell(frame.list(), 0, 6), "01[]-3");
}

TEST_P(CtrsetupTest, CounterIdsTheKeypadsOrTheWebPageCannotTakeAreRefused) {
  CCounter seed;
  seed.id = "W1";
  ASSERT_TRUE(store_.SaveCounter(seed));
  CCounterSetupDlg frame;
  frame.Start();
  // The same message is expected for a space and for Chinese characters, both of which are within
  // the length limit.
  const std::string chars = "“ID”只能包含字母、数字和 _ - @ .。";
  const std::vector<std::pair<QString, std::string>> refused{
      {"K 2", chars},
      {"", "“ID”不能为空。"},
      {QString(300, 'K'), "“ID”最多 6 个字符，现在是 300 个。"},
      {"W1234567", "“ID”最多 6 个字符，现在是 8 个。"},
      {"诊室", chars},
      {"W1", "“ID”：已有诊室使用 W1，请换一个。"},
  };
  for (const auto& [id, message] : refused) {
    // Cleared on each round so that the comparison below proves exactly one message per refused
    // id.
    env_.ClearMessages();
    OnNextModalOf<CCounterEditDlg>([id](CCounterEditDlg* editor) {
      editor->id_field()->setText(id);
      editor->accept();
      // A refused accept() must leave the editor open; reject() then closes it, and Add() must not
      // add a row.
      EXPECT_TRUE(editor->isVisible()) << id.toStdString();
      editor->reject();
    });
    frame.Add();
    EXPECT_EQ(env_.messages(), std::vector<std::string>{message}) << id.toStdString();
  }
  EXPECT_EQ(ListRows(frame.list()), 1);
  OnNextModalOf<CCounterEditDlg>([](CCounterEditDlg* editor) {
    // Exactly six characters, the longest id allowed, and it uses three of the permitted signs.
    editor->id_field()->setText("k-2@.a");
    editor->accept();
  });
  frame.Add();
  ASSERT_EQ(ListRows(frame.list()), 2);
  EXPECT_TRUE(frame.SaveAll());
  EXPECT_TRUE(Stored("k-2@.a"));
}

TEST_P(CtrsetupTest, ASaveOrDeleteTheDatabaseRefusesKeepsTheCounterAndSaysWhy) {
  CCounter seed;
  seed.id = "W1";
  // The seed has to be stored first: from the next line on, a frame connects with a read-only
  // connection, while the fixture's store keeps its own.
  ASSERT_TRUE(store_.SaveCounter(seed));
  env_.WriteDbIni(qms::setup::testing::ReadOnlyConnection(test_db_.connection()));
  CCounterSetupDlg frame;
  frame.Start();
  EditFirst(frame, [](CCounterEditDlg* editor) { editor->name_show_field()->setText("一诊室"); });
  EXPECT_FALSE(frame.SaveAll());
  ASSERT_EQ(env_.messages().size(), 1u);
  // Expects the text at position 0, that is, as a prefix; whatever follows it may differ between
  // engines.
  EXPECT_EQ(env_.messages()[0].find("1 条诊室记录没有保存：\n“W1”：数据库只读"), 0u)
      << env_.messages()[0];
  // The database still has the old empty name, while the list keeps the user's edit, so a failed
  // save loses no input.
  EXPECT_EQ(Stored("W1")->name_show, "");
  EXPECT_EQ(ListCell(frame.list(), 0, 2), "一诊室");

  env_.ClearMessages();
  frame.list()->selectRow(0);
  std::string question;
  // The answer is registered before Delete() because the question blocks; its text is captured to
  // check the wording.
  AnswerNextQuestion("删除", &question);
  frame.Delete();
  EXPECT_EQ(question, "删除诊室“W1”吗？\n删除立即写入数据库，不能撤销。");
  ASSERT_EQ(env_.messages().size(), 1u);
  EXPECT_EQ(env_.messages()[0].find("诊室“W1”没有删除：数据库只读"), 0u);
  // A failed delete must not take the row out of the list, or the list would disagree with the
  // database.
  EXPECT_EQ(ListRows(frame.list()), 1);
  EXPECT_TRUE(Stored("W1"));
}

// Runs each TEST_P above once per engine that BothEngines() supplies; the plain TESTs below are
// not repeated.
INSTANTIATE_TEST_SUITE_P(Engines, CtrsetupTest, qms::setup::testing::BothEngines(),
                         qms::setup::testing::EngineName);

TEST(MediaOptionDlg, EditsSlicesKeepsHiddenAttributesAndInsertsPlaceholders) {
  SetupEnv env;
  CMediaContent media;
  media.media_id = 7;
  CSoundContent sound;
  sound.address = "1";
  sound.items = {{"请", 2, 1}, {"号", 0, 0}};
  media.sounds = {sound};
  CMediaOptionDlg dialog;
  dialog.SetMedia(media);
  ASSERT_EQ(dialog.sounds()->rowCount(), 1);
  EXPECT_EQ(CellText(dialog.sounds(), 0, 2), "请`|`号");

  // The placeholder goes into the current cell, so the sound text is selected first. "请`|`号" then
  // gets it at the end, which makes it part of the second piece.
  dialog.sounds()->setCurrentCell(0, 2);
  dialog.placeholders()->setCurrentText("%CounterCallName%");
  dialog.InsertPlaceholder();
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  const CMediaContent& out = dialog.media();
  // Values the dialog does not display must survive: the media id, and the numbers 2 and 1 of the
  // first piece.
  EXPECT_EQ(out.media_id, 7);
  ASSERT_EQ(out.sounds.size(), 1u);
  ASSERT_EQ(out.sounds[0].items.size(), 2u);
  EXPECT_EQ(out.sounds[0].items[0], (CSoundItem{"请", 2, 1}));
  EXPECT_EQ(out.sounds[0].items[1].text, "号%CounterCallName%");
}

TEST(MediaOptionDlg, ANonNumericStateIsRefused) {
  SetupEnv env;
  CMediaOptionDlg dialog;
  dialog.SetMedia(CMediaContent());
  dialog.shows()->insertRow(0);
  dialog.shows()->setItem(0, 0, new QTableWidgetItem("1"));
  // The bad value: the state column must hold a whole number. The message counts rows from 1, so
  // row 0 is reported as 1.
  dialog.shows()->setItem(0, 1, new QTableWidgetItem("x"));
  dialog.shows()->setItem(0, 2, new QTableWidgetItem("0"));
  dialog.SetShowColor(0, 255);
  dialog.shows()->setItem(0, 4, new QTableWidgetItem("a|b"));
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(env.messages().size(), 1u);
  EXPECT_EQ(env.messages()[0], "第 1 行“状态”：请输入一个整数。");
  // A refused accept() must not leave a half-read row in the result.
  EXPECT_TRUE(dialog.media().shows.empty());
  dialog.shows()->item(0, 1)->setText("1");
  dialog.accept();
  ASSERT_EQ(dialog.media().shows.size(), 1u);
  EXPECT_EQ(dialog.media().shows[0].items.size(), 2u);
  // A row has one colour for all its pieces, so the second piece of "a|b" has 255 as well.
  EXPECT_EQ(dialog.media().shows[0].items[1].color, 255);
}

TEST(MediaOptionDlg, ColoursAreChosenWithTheColourChooserAndStoredAsTheDisplaysTakeThem) {
  SetupEnv env;
  CMediaContent media;
  CTextContent show;
  show.address = "1";
  show.items = {{"请", 0x0000ff}, {"候诊", 0x0000ff}};  // red as 0x00BBGGRR
  media.shows = {show};
  CMediaOptionDlg dialog;
  dialog.SetMedia(media);
  // The stored number has red in its lowest byte, while the cell shows the usual order with red
  // first: 0x0000ff reads #FF0000.
  EXPECT_EQ(dialog.shows()->item(0, 3)->text().toStdString(), "#FF0000");
  EXPECT_FALSE(dialog.shows()->item(0, 3)->flags() & Qt::ItemIsEditable);
  OnNextModalOf<QColorDialog>([](QColorDialog* chooser) {
    EXPECT_EQ(chooser->currentColor(), QColor(255, 0, 0));
    chooser->setCurrentColor(QColor(0, 0x80, 0xff));
    chooser->accept();
  });
  dialog.ChooseShowColor(0);
  EXPECT_EQ(dialog.shows()->item(0, 3)->text().toStdString(), "#0080FF");
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(dialog.media().shows.size(), 1u);
  // Blue ff, green 80 and red 00 give 0xff8000, the reverse byte order of the cell's #0080FF, and
  // both pieces must receive it.
  for (const CTextItem& item : dialog.media().shows[0].items) EXPECT_EQ(item.color, 0xff8000);
}

TEST(MediaOptionDlg, EnterInACellEndsTheEditingAndDoesNotConfirmTheDialog) {
  SetupEnv env;
  CMediaOptionDlg dialog;
  dialog.SetMedia(CMediaContent());
  dialog.show();
  dialog.activateWindow();
  dialog.shows()->insertRow(0);
  // Column 3 is left out because SetShowColor() fills the colour cell.
  for (int c : {0, 1, 2, 4}) dialog.shows()->setItem(0, c, new QTableWidgetItem("0"));
  dialog.SetShowColor(0, 0);
  dialog.shows()->setFocus();
  dialog.shows()->setCurrentCell(0, 4);
  dialog.shows()->editItem(dialog.shows()->item(0, 4));
  // The line edit exists only while a cell is being edited; it is a child of the table's viewport.
  auto* editor = dialog.shows()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setFocus();
  editor->setText("请候诊");
  QTest::keyClick(editor, Qt::Key_Return);
  // Lets queued events run, so that a dialog closed late by the key would be noticed by the next
  // check.
  QApplication::processEvents();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.shows()->item(0, 4)->text().toStdString(), "请候诊");
  QTest::keyClick(dialog.shows(), Qt::Key_Enter);  // on the table itself, not editing
  EXPECT_TRUE(dialog.isVisible());
  // 0 is also the result of a dialog that was never finished; together with the visibility check
  // it shows that neither key confirmed it.
  EXPECT_EQ(dialog.result(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  return qms::setup::testing::RunAllSetupTests(argc, argv);
}
