// setup_screenshots DIR: the windows of the setup tools on the demo hall, grabbed into the PNG
// files "setup-*.png" of DIR (run with QT_QPA_PLATFORM=offscreen), for the documentation.
#include <QApplication>
#include <QPixmap>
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
#include "setup/globsetup/glob_setup_dlg.h"
#include "setup/stfsetup/staffer_setup_dlg.h"

namespace {

void Save(QWidget& window, const std::string& dir, const char* name) {
  window.show();
  QApplication::processEvents();
  window.grab().save(QString::fromStdString(dir + "/setup-" + name));
  window.hide();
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
  std::string error;
  if (!db.Open(connection) || !qms::db::CreateDemoHall(db, &error)) {
    std::fprintf(stderr, "demo hall: %s\n", error.c_str());
    return 1;
  }
  QApplication app(argc, argv);
  {
    CCategorySetupDlg w;
    w.Start();
    Save(w, out, "catsetup.png");
    CCategory queue;
    queue.id = "A";
    queue.name_show = "内科";
    queue.attach.entries.emplace_back("B", 1);
    CCategoryEditDlg editor(&w.db(), &queue, false, {});
    Save(editor, out, "catsetup-editor.png");
  }
  {
    CCounterSetupDlg w;
    w.Start();
    Save(w, out, "ctrsetup.png");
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
    media.SetMedia(content);
    Save(media, out, "media-dialog.png");
  }
  {
    CGlobSetupDlg w;
    w.Start();
    Save(w, out, "globsetup.png");
  }
  return 0;
}
