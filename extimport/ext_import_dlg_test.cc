// The window and the settings dialog on the offscreen platform: imported rows in the list, the
// start button, "SQL 生成", "确定" writing both settings files, the masked password, the reasons
// of a failed connection test and of a failing query, the close question in Chinese, and hiding
// without a tray. Grabs of the windows are written to the test's directory (EXTIMPORT_SHOT,
// EXTIMPORT_SETTINGS_SHOT and EXTIMPORT_FAILING_SHOT, when set, name copies for docs/).
#include "extimport/ext_import_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/base/time_text.h"
#include "common/qtapp/qt_translations.h"
#include "common/testing/temp_dir.h"

namespace {

using namespace qms::extimport;

// QApplication keeps references to argc and argv, so both have to live at least as long as it
// does; each test makes its own QApplication from this one set.
int argc = 1;
char arg0[] = "extimport_dlg_test";
char* argv[] = {arg0, nullptr};

// Copies of what the box showed, since the box is gone by the time the test looks at it.
struct BoxSeen {
  QString caption, text;
  QStringList buttons;
};

// Runs `action`, which opens a message box, and closes the box with the button `answer` (the
// first one when empty).
BoxSeen CloseNextBox(const std::function<void()>& action, const QString& answer = {}) {
  BoxSeen seen;
  // A message box blocks action in its own event loop, so the click has to be scheduled
  // beforehand; the timer fires inside that loop. The lambda uses this call's locals by reference,
  // so action must really open the box before it returns.
  QTimer::singleShot(0, [&] {
    auto* box = dynamic_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen.caption = box->windowTitle();
    seen.text = box->text();
    // The first button stands unless one carries exactly the text of answer.
    QAbstractButton* chosen = box->buttons().value(0);
    for (QAbstractButton* b : box->buttons()) {
      seen.buttons << b->text();
      if (b->text() == answer) chosen = b;
    }
    chosen->click();
  });
  action();
  return seen;
}

// Runs the event loop until the condition holds (10 s at most).
template <typename Pred>
bool SpinUntil(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the clock and the events, so one that already holds returns
  // true at once. The steady clock keeps a change of the system time from altering the limit.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A program directory with a queue database, so that the start-up shows no message box.
void MakeQueueDatabase(qms::testing::ProgramEnv& env) {
  // The settings files are written to this folder too; a test below removes it to make their
  // writing fail.
  env.dir().MakeDir("prog/lib");
  CADODatabase db;
  // Opening is enough to create the file. A failing ASSERT here ends this helper only, not the
  // test that called it.
  ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + env.program_dir() + "wlsoft_data.mdb"));
}

QPushButton* ButtonNamed(QWidget& window, const QString& text) {
  for (QPushButton* b : window.findChildren<QPushButton*>()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

// Walks through the window and the settings dialog by direct calls. No event loop runs here, so
// the hide and start timers of Startup do not fire, and polling starts and stops only where the
// test says.
TEST(ExtImportDlg, ListButtonsAndSettings) {
  QApplication qt(argc, argv);
  qms::testing::ProgramEnv env;
  MakeQueueDatabase(env);
  OutsideSettings o;
  o.connection = "DSN=his";
  o.query = "select * from reg where seq > %LastIndex% and day='%year%-%month%-%day%'";
  ASSERT_TRUE(WriteOutsideSettings(o));

  CExtImportApp app;
  CExtImportDlg dialog(app);
  dialog.show();
  dialog.Startup();
  ASSERT_TRUE(app.importer().IsOpen());
  EXPECT_EQ(dialog.windowTitle(), "外部数据对接");

  const std::time_t now = std::time(nullptr);
  ExtRow row;
  row.id = "1024";
  row.card = "P0001";
  row.queue = "A";
  row.name = "张三";
  EXPECT_EQ(app.importer().Import(row, 0, now), CExtImporter::RowFate::kAdded);
  row.id = "1025";
  row.card = "P0002";
  row.name = "李四";
  EXPECT_EQ(app.importer().Import(row, 0, now), CExtImporter::RowFate::kAdded);
  // The same row again: the importer reports a duplicate and the list stays at two rows.
  EXPECT_EQ(app.importer().Import(row, 0, now), CExtImporter::RowFate::kDuplicate);
  ASSERT_EQ(dialog.list()->topLevelItemCount(), 2);
  EXPECT_EQ(dialog.list()->topLevelItem(1)->text(1), "李四");
  EXPECT_EQ(dialog.list()->topLevelItem(1)->text(3), "1025");

  // Start and stop: the thread runs (the outside database is unreachable, which is no error).
  dialog.OnStartStop();
  EXPECT_TRUE(app.polling());
  EXPECT_EQ(dialog.start_button()->text(), "停止");
  // The same method toggles, so the second call stops the thread.
  dialog.OnStartStop();
  EXPECT_FALSE(app.polling());
  EXPECT_EQ(dialog.start_button()->text(), "启动");

  const QImage shot = dialog.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString(env.dir().path() + "extimport.png")));
  if (const char* copy = std::getenv("EXTIMPORT_SHOT")) shot.save(copy);

  CExtSettingsDlg settings(app, &dialog);
  EXPECT_EQ(settings.connection->text(), "DSN=his");
  settings.sql_button->click();
  const std::tm t = qms::LocalTime(std::time(nullptr));
  char day[32];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  // No row has come through the poller to move the last index, so %LastIndex% is 0; the date parts
  // are today's, with month and day in two digits.
  EXPECT_EQ(settings.generated->toPlainText().toStdString(),
            "select * from reg where seq > 0 and day='" + std::string(day) + "'");
  settings.interval->setValue(9);
  settings.lock->setValue(30);
  settings.hide->setChecked(true);
  // An absolute path below the program directory, to see OnAccept shorten it.
  settings.db_file->setText(QString::fromStdString(env.program_dir() + "data/q.mdb"));
  if (const char* copy = std::getenv("EXTIMPORT_SETTINGS_SHOT")) {
    settings.show();
    settings.grab().toImage().save(copy);
  }
  for (QPushButton* b : settings.findChildren<QPushButton*>()) {
    if (b->text() == "确定") b->click();
  }
  // Read back from the files, not from the dialog; 9 seconds in the box are 9000 ms here.
  EXPECT_EQ(ReadOutsideSettings().WaitMs(), 9000);
  EXPECT_EQ(ReadOutsideSettings().lock, 30);
  EXPECT_EQ(ReadLocalSettings().db_file, ".\\data\\q.mdb");  // stored relative
  EXPECT_TRUE(ReadLocalSettings().hide);
}

TEST(ExtImportDlg, ThePasswordIsNeverShownAndATypedOneIsSaved) {
  QApplication qt(argc, argv);
  qms::testing::ProgramEnv env;
  MakeQueueDatabase(env);
  OutsideSettings o;
  o.connection = "Driver=PostgreSQL Unicode;Server=127.0.0.1;UID=his;PWD=Secret123";
  o.query = "select WL_ID, WL_QUEUE from reg";
  ASSERT_TRUE(WriteOutsideSettings(o));
  CExtImportApp app;
  CExtImportDlg dialog(app);
  dialog.Startup();
  CExtSettingsDlg settings(app, &dialog);
  settings.show();
  EXPECT_EQ(settings.connection->text(),
            "Driver=PostgreSQL Unicode;Server=127.0.0.1;UID=his;PWD=***");
  EXPECT_EQ(settings.password->echoMode(), QLineEdit::Password);
  EXPECT_EQ(settings.password->text(), "Secret123");
  // Covers each line edit in the dialog, the ones inside the spin boxes included, so a field added
  // later is checked as well.
  for (QLineEdit* box : settings.findChildren<QLineEdit*>()) {
    if (box == settings.password) continue;
    EXPECT_FALSE(box->displayText().contains("Secret123")) << box->displayText().toStdString();
  }
  // text() gives the real password, while displayText() gives what is painted, which in Password
  // mode is mask characters.
  EXPECT_FALSE(settings.password->displayText().contains("Secret123"));
  if (const char* copy = std::getenv("EXTIMPORT_SETTINGS_SHOT")) settings.grab().save(copy);

  // Untouched, the saved text is the one read; a new password goes where the mask is.
  EXPECT_EQ(settings.Outside().connection, o.connection);
  settings.password->setText("New1");
  ButtonNamed(settings, "确定")->click();
  EXPECT_EQ(ReadOutsideSettings().connection,
            "Driver=PostgreSQL Unicode;Server=127.0.0.1;UID=his;PWD=New1");
}

TEST(ExtImportDlg, TheConnectionTestSaysWhyItFailed) {
  QApplication qt(argc, argv);
  qms::testing::ProgramEnv env;
  MakeQueueDatabase(env);
  CADODatabase his;
  ASSERT_TRUE(his.Open("Provider=SQLite;Data Source=" + env.program_dir() + "his.db"));
  CExtImportApp app;
  CExtImportDlg dialog(app);
  dialog.Startup();
  CExtSettingsDlg settings(app, &dialog);
  struct Case {
    std::string connection;
    QString caption, starts, holds;
  };
  // The folder no-such does not exist, so the second case cannot open its file, and the message
  // has to name the path. An empty holds is contained in any text and so checks nothing.
  const Case cases[] = {
      {"Provider=SQLite;Data Source=" + env.program_dir() + "his.db", "数据库连接测试",
       "数据库连接成功", ""},
      {"Provider=SQLite;Mode=Read;Data Source=" + env.program_dir() + "no-such/his.db",
       "数据库连接测试", "数据库连接失败：", "no-such"},
      {"", "数据库连接测试", "数据库连接失败：连接字符串为空", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    settings.connection->setText(QString::fromStdString(c.connection));
    // OnTest opens a box for success and for failure alike, so each case has one to close.
    const BoxSeen box = CloseNextBox([&] { settings.test_button->click(); });
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_TRUE(box.text.startsWith(c.starts)) << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(c.holds)) << box.text.toStdString();
    EXPECT_FALSE(box.text.contains("Connect")) << box.text.toStdString();
  }
}

TEST(ExtImportDlg, AFailingQuerySaysSoInTheWindow) {
  QApplication qt(argc, argv);
  qms::testing::ProgramEnv env;
  MakeQueueDatabase(env);
  CADODatabase his;
  ASSERT_TRUE(his.Open("Provider=SQLite;Data Source=" + env.program_dir() + "his.db"));
  ASSERT_TRUE(his.Execute("create table reg (WL_ID text, WL_QUEUE text, WL_NAME text)"));
  ASSERT_TRUE(his.Execute("insert into reg values ('1024', 'A', '张三')"));
  OutsideSettings o;
  o.connection = "Provider=SQLite;Data Source=" + env.program_dir() + "his.db";
  o.query = "select WL_ID, WL_QUEUE, WL_NAME from registrations";  // no such table
  ASSERT_TRUE(WriteOutsideSettings(o));
  CExtImportApp app;
  CExtImportDlg dialog(app);
  dialog.show();
  dialog.Startup();
  // Polled by hand on this thread, one step at a time: the first call connects and the second runs
  // the query. The status text still arrives through a queued call, hence the waiting.
  app.poller().PollOnce();  // connects
  EXPECT_TRUE(SpinUntil([&] { return dialog.status()->text().contains("外部数据库已连接"); }));
  app.poller().PollOnce();
  ASSERT_TRUE(SpinUntil([&] { return dialog.status()->text().contains("查询失败"); }))
      << dialog.status()->text().toStdString();
  EXPECT_TRUE(dialog.status()->text().contains("registrations"))
      << dialog.status()->text().toStdString();
  EXPECT_TRUE(dialog.status()->styleSheet().contains("#b00000"));
  EXPECT_EQ(dialog.list()->topLevelItemCount(), 0);
  if (const char* copy = std::getenv("EXTIMPORT_FAILING_SHOT")) dialog.grab().save(copy);

  // Mended, the next polls import the row and say how many came.
  o.query = "select WL_ID, WL_QUEUE, WL_NAME from reg";
  app.poller().SetSettings(o);
  app.poller().PollOnce();
  app.poller().PollOnce();
  ASSERT_TRUE(SpinUntil([&] { return dialog.status()->text().contains("得到 1 行"); }))
      << dialog.status()->text().toStdString();
  // A poll that succeeded clears the red again.
  EXPECT_TRUE(dialog.status()->styleSheet().isEmpty());
  // No forwarder is set, so the row was imported on the thread that polled, which here is the
  // test's own, and went straight into the list.
  EXPECT_EQ(dialog.list()->topLevelItemCount(), 1);
}

TEST(ExtImportDlg, TheCloseQuestionIsInChineseAndNoKeepsTheWindow) {
  QApplication qt(argc, argv);
  // The button texts are translated when the box is made, so the translation has to be installed
  // before that, and after the QApplication exists.
  ASSERT_TRUE(InstallQtChinese());
  qms::testing::ProgramEnv env;
  MakeQueueDatabase(env);
  CExtImportApp app;
  CExtImportDlg dialog(app);
  dialog.show();
  dialog.Startup();
  // Answering no makes closeEvent ignore the event, so the window must still be there.
  const BoxSeen box = CloseNextBox([&] { dialog.close(); }, "否(&N)");
  EXPECT_EQ(box.caption, "提示");
  EXPECT_EQ(box.text, "你将退出外部数据对接接口程序，是否确认？");
  EXPECT_EQ(box.buttons, (QStringList{"是(&Y)", "否(&N)"}));  // Qt's own Chinese
  EXPECT_TRUE(dialog.isVisible());
}

TEST(ExtImportDlg, WithoutATrayHideAndAutoHideMinimiseAndTheWindowComesBack) {
  QApplication qt(argc, argv);
  qms::testing::ProgramEnv env;
  MakeQueueDatabase(env);
  ASSERT_TRUE(WriteLocalSettings({true, false, ""}));  // hide after start
  CExtImportApp app;
  CExtImportDlg dialog(app);
  dialog.show();
  dialog.Startup();
  // Needs the event loop: the hiding is done by a timer 500 ms after Startup.
  ASSERT_TRUE(SpinUntil([&] { return dialog.isMinimized(); }));
  EXPECT_TRUE(dialog.isVisible());  // never lost
  ASSERT_NE(dialog.tray(), nullptr);
  // Brought back first, so that the minimising below can only come from the button.
  dialog.tray()->Show();
  EXPECT_FALSE(dialog.isMinimized());
  ButtonNamed(dialog, "隐藏")->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.isMinimized());
  dialog.tray()->Show();
  EXPECT_FALSE(dialog.isMinimized());
}

TEST(ExtImportDlg, SettingsThatCannotBeWrittenAreReportedAndTheDialogStays) {
  QApplication qt(argc, argv);
  qms::testing::ProgramEnv env;
  MakeQueueDatabase(env);
  // The queue database lies beside lib, not in it, so Startup still finds it.
  std::filesystem::remove_all(env.program_dir() + "lib");  // no folder for the files
  CExtImportApp app;
  CExtImportDlg dialog(app);
  dialog.Startup();
  CExtSettingsDlg settings(app, &dialog);
  settings.show();
  settings.connection->setText("DSN=his");
  settings.hide->setChecked(true);
  const BoxSeen box = CloseNextBox([&] { ButtonNamed(settings, "确定")->click(); });
  EXPECT_TRUE(box.text.startsWith("设置没有保存：无法写入 ")) << box.text.toStdString();
  // Both writes fail and both files are named: the first failure does not keep ApplySettings from
  // trying the second.
  EXPECT_TRUE(box.text.contains("lib/extdb.ini")) << box.text.toStdString();
  EXPECT_TRUE(box.text.contains("lib/extimport.ini")) << box.text.toStdString();
  EXPECT_TRUE(settings.isVisible());
  // OnAccept returned before accept(), so the dialog does not count as accepted.
  EXPECT_NE(settings.result(), QDialog::Accepted);
  EXPECT_EQ(app.poller().settings().connection, "DSN=his");  // in use until the program ends

  // Once the folder is there, "确定" saves and closes.
  env.dir().MakeDir("prog/lib");
  // The same dialog still holds the typed values, so a second press is enough.
  ButtonNamed(settings, "确定")->click();
  EXPECT_EQ(settings.result(), QDialog::Accepted);
  EXPECT_EQ(ReadOutsideSettings().connection, "DSN=his");
  EXPECT_TRUE(ReadLocalSettings().hide);
}

}  // namespace
