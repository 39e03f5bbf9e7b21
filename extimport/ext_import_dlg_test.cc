// The window and the settings dialog on the offscreen platform: imported rows in the list, the
// start button, "SQL 生成", and "确定" writing both settings files. A grab of the window is
// written to the test's directory (EXTIMPORT_SHOT, when set, names a copy for the README).
#include "extimport/ext_import_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "common/base/time_text.h"
#include "common/testing/temp_dir.h"

namespace {

using namespace qms::extimport;

int argc = 1;
char arg0[] = "extimport_dlg_test";
char* argv[] = {arg0, nullptr};

TEST(ExtImportDlg, ListButtonsAndSettings) {
  QApplication qt(argc, argv);
  qms::testing::ProgramEnv env;
  env.dir().MakeDir("prog/lib");
  {
    CADODatabase db;  // the queue database exists, so no message box is shown
    ASSERT_TRUE(db.Open("Provider=SQLite;Data Source=" + env.program_dir() + "wlsoft_data.mdb"));
  }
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
  EXPECT_EQ(app.importer().Import(row, 0, now), CExtImporter::Outcome::kAdded);
  row.id = "1025";
  row.card = "P0002";
  row.name = "李四";
  EXPECT_EQ(app.importer().Import(row, 0, now), CExtImporter::Outcome::kAdded);
  EXPECT_EQ(app.importer().Import(row, 0, now), CExtImporter::Outcome::kDuplicate);
  ASSERT_EQ(dialog.list()->topLevelItemCount(), 2);
  EXPECT_EQ(dialog.list()->topLevelItem(1)->text(1), "李四");
  EXPECT_EQ(dialog.list()->topLevelItem(1)->text(3), "1025");

  // Start and stop: the thread runs (the outside database is unreachable, which is no error).
  dialog.OnStartStop();
  EXPECT_TRUE(app.polling());
  EXPECT_EQ(dialog.start_button()->text(), "停止");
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
  EXPECT_EQ(settings.generated->toPlainText().toStdString(),
            "select * from reg where seq > 0 and day='" + std::string(day) + "'");
  settings.interval->setValue(9);
  settings.lock->setValue(30);
  settings.hide->setChecked(true);
  settings.db_file->setText(QString::fromStdString(env.program_dir() + "data/q.mdb"));
  if (const char* copy = std::getenv("EXTIMPORT_SETTINGS_SHOT")) {
    settings.show();
    settings.grab().toImage().save(copy);
  }
  for (QPushButton* b : settings.findChildren<QPushButton*>()) {
    if (b->text() == "确定") b->click();
  }
  EXPECT_EQ(ReadOutsideSettings().WaitMs(), 9000);
  EXPECT_EQ(ReadOutsideSettings().lock, 30);
  EXPECT_EQ(ReadLocalSettings().db_file, ".\\data\\q.mdb");  // stored relative
  EXPECT_TRUE(ReadLocalSettings().hide);
}

}  // namespace
