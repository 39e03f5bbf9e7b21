// setup_screenshots DIR: the windows of the setup tools on the demo hall, grabbed into the PNG
// files "setup-*.png" of DIR (run with QT_QPA_PLATFORM=offscreen), for the documentation.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/base/param_string.h"
#include "common/db/ado_database.h"
#include "common/demo/demo_hall.h"
#include "common/testing/temp_dir.h"
#include "setup/catsetup/category_setup_dlg.h"
#include "setup/ctrsetup/counter_setup_dlg.h"
#include "setup/frame/attach_category_dlg.h"
#include "setup/frame/media_option_dlg.h"
#include "setup/frame/setup_app.h"
#include "setup/globsetup/glob_setup_dlg.h"
#include "setup/stfsetup/staffer_setup_dlg.h"

namespace {

// The window is shown and pending events are handled before the grab, so that layout and painting
// are done. The name is appended to the prefix: "ctrsetup.png" becomes DIR/setup-ctrsetup.png.
void Save(QWidget& window, const std::string& dir, const char* name) {
  window.show();
  QApplication::processEvents();
  window.grab().save(QString::fromStdString(dir + "/setup-" + name));
  window.hide();
}

// Grabs the next message box once it is shown, then closes it with its escape answer (or its only
// button), so that the command that opened it goes on.
void SaveNextBox(const std::string& dir, const char* name) {
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [timer, dir, name] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    box->grab().save(QString::fromStdString(dir + "/setup-" + name));
    QAbstractButton* answer = box->escapeButton();
    if (answer == nullptr) answer = box->buttons().first();
    answer->click();
  });
  timer->start();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: setup_screenshots DIR\n");
    return 2;
  }
  const std::string out = argv[1];
  qms::testing::ProgramEnv env;
  const std::string connection = "Provider=SQLite;Data Source=" + env.program_dir() + "hall.db";
  env.dir().WriteFile("prog/Lib/db.ini",
                      "/Data Datasource/String Provider=SQLite;Data "
                      "Source=%CurPath%hall.db\r\n");
  CADODatabase db;
  if (!db.Open(connection)) {
    std::fprintf(stderr, "demo hall: %s\n", db.last_error().description().c_str());
    return 1;
  }
  if (qms::Outcome added = qms::db::CreateDemoHall(db); !added) {
    std::fprintf(stderr, "demo hall: %s\n", added.reason().c_str());
    return 1;
  }
  QApplication app(argc, argv);
  qms::setup::SetProgramName("catsetup");
  qms::setup::ShowReportsInBoxes();
  for (int i = 1; i <= 4; ++i) {  // visitors waiting in queue A
    if (!db.Execute("insert into client_pool (c_queue_id, c_number) values ('A', 'A00" +
                    std::to_string(i) + "')")) {
      std::fprintf(stderr, "visitors: %s\n", db.last_error().description().c_str());
      return 1;
    }
  }
  {
    CCategorySetupDlg w;
    w.Start();
    w.SaveAll();
    Save(w, out, "catsetup.png");
    w.show();
    for (int row = 0; row < w.table().rowCount(); ++row) {
      if (w.table().record(row).id == "A") w.list()->selectRow(row);
    }
    SaveNextBox(out, "delete-refused.png");
    w.Delete();
    w.table().MarkChanged(1);
    SaveNextBox(out, "close-question.png");
    w.reject();
    w.hide();
    for (int row = 0; row < w.table().rowCount(); ++row) {
      if (w.table().record(row).id != "A") continue;
      w.table().record(row).attach.entries.emplace_back("B", 1);
      CCategoryEditDlg editor(&w, &w.table().record(row), row);
      Save(editor, out, "catsetup-editor.png");
    }
  }
  {
    CCounterSetupDlg w;
    w.Start();
    Save(w, out, "ctrsetup.png");
  }
  {  // a save the database refuses: the same hall opened read-only
    env.dir().WriteFile("prog/Lib/db.ini",
                        "/Data Datasource/String Provider=SQLite;Data "
                        "Source=%CurPath%hall.db;Mode=Read\r\n");
    qms::setup::SetProgramName("ctrsetup");
    CCounterSetupDlg w;
    w.Start();
    w.show();
    SaveNextBox(out, "save-failed.png");
    w.SaveAll();
    w.hide();
    env.dir().WriteFile("prog/Lib/db.ini",
                        "/Data Datasource/String Provider=SQLite;Data "
                        "Source=%CurPath%hall.db\r\n");
  }
  {
    CStafferSetupDlg w;
    w.Start();
    Save(w, out, "stfsetup.png");
    CAttachCategory entry("A", 1);
    CAttachCategoryDlg attach(&w.db(), &entry);
    Save(attach, out, "attach-dialog.png");
  }
  {
    CMediaOptionDlg media;
    CMediaContent content;
    content.Load(qms::db::DemoAnnouncement("请%ClientNumber%号到%CounterCallName%",
                                           "%ClientNumber%|%CounterShowName%"),
                 nullptr);
    CTextContent waiting;
    waiting.address = "2";
    waiting.items = {{"请安静等候", 0x0000ff}};  // red, as 0x00BBGGRR
    content.shows.push_back(waiting);
    media.SetMedia(content);
    Save(media, out, "media-dialog.png");
  }
  {
    CGlobSetupDlg w;
    w.Start();
    Save(w, out, "globsetup.png");
    // The hint of a term, drawn where it shows when the mouse rests on the field.
    w.show();
    QApplication::processEvents();
    QLineEdit* field = w.field("导检器端口：");
    const QPoint at = field->mapTo(&w, QPoint(field->width() / 2, field->height()));
    QToolTip::showText(field->mapToGlobal(QPoint(field->width() / 2, field->height())),
                       field->toolTip(), field);
    QApplication::processEvents();
    QPixmap shot = w.grab();
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->inherits("QTipLabel") && top->isVisible()) {
        const QPixmap tip = top->grab();
        QPainter painter(&shot);
        painter.drawPixmap(std::max(0, std::min(at.x(), shot.width() - tip.width() - 4)), at.y(),
                           tip);
      }
    }
    shot.save(QString::fromStdString(out + "/setup-globsetup-hint.png"));
    QToolTip::hideText();
    w.hide();
  }
  return 0;
}
