// extimport: the import service. With a display it shows its window and tray icon; with
// --headless, or without a display, it polls from the start and ends on SIGTERM or SIGINT.

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "common/base/instance_guard.h"
#include "common/base/program_paths.h"
#include "common/base/time_text.h"
#include "common/base/usage_error.h"
#include "common/base/wl_log.h"
#include "common/qtapp/app_signals.h"
#include "common/qtapp/qt_translations.h"
#include "extimport/ext_import_app.h"
#include "extimport/ext_import_dlg.h"

namespace {

constexpr const char* kUsage = "Usage: extimport [--headless] [/RT NoLoadData]\n";

// Runs each row's import on the application's thread and waits for it.
void ForwardToAppThread(qms::extimport::CExtImportApp& app) {
  app.SetForwarder([](const std::function<void()>& job) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), job, Qt::BlockingQueuedConnection);
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = !HasDisplay();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::cout << "extimport - brings visitors of an outside database into the queues\n\n"
                << kUsage
                << "\n"
                   "  --headless   no window and no tray icon (also without a display): polling\n"
                   "               starts at once; SIGTERM or SIGINT end the program\n"
                   "  --help       show this text\n"
                   "  --version    show the version\n\n"
                   "Settings: lib/extimport.ini, lib/extdb.ini, lib/ExtDBTime.ini below the\n"
                   "program directory; one extimport runs per program directory (a second\n"
                   "ends with exit status 1). The guide: docs/import.md of the documentation.\n";
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "extimport " << QMS_VERSION << "\n";
      return 0;
    }
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (!qms::SkipRestartMark(argc, argv, i)) {
      return qms::RefuseArgument("extimport", argv[i], kUsage);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  qms::PinLocalTimeZone();

  // One import service per settings folder (lib/ below the program directory): two would import
  // every outside row twice.
  InstanceGuard once("extimport");
  if (!once.Acquired()) {
    const std::string why = "另一个 extimport 正在使用设置目录 " + qms::MapPath("lib\\") +
                            "（它持有 " + GetProgramDir() + "extimport.lock），本程序不启动";
    CWlLog log;
    log.Open("extimport");
    log.Write(why, 1);
    std::cerr << "extimport: " << why << "\n";
    if (!headless) {
      QApplication app(argc, argv);
      InstallQtChinese();
      QMessageBox::critical(nullptr, "外部数据对接", QString::fromStdString(why));
    }
    return 1;
  }

  qms::extimport::CExtImportApp service;
  if (headless) {
    QCoreApplication app(argc, argv);
    QuitOnSignals(app);
    std::string missing;
    service.Init(&missing);
    if (!missing.empty()) service.log().Write("文件 " + missing + " 不存在...", 1);
    ForwardToAppThread(service);
    if (!service.StartPolling()) {
      service.log().Write("连接字符串或查询语句为空, 未启动装载数据", 1);
    }
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &app, [&service] {
      if (service.DailyRestartDue(true, std::time(nullptr))) QCoreApplication::quit();
    });
    timer.start(60000);
    const int rc = app.exec();
    service.StopPolling();
    return rc;
  }

  QApplication app(argc, argv);
  InstallQtChinese();  // the standard buttons read 是/否
  QApplication::setQuitOnLastWindowClosed(false);
  QuitOnSignals(app);
  ForwardToAppThread(service);
  qms::extimport::CExtImportDlg dialog(service);
  dialog.show();
  dialog.Startup();
  const int rc = app.exec();
  service.StopPolling();
  return rc;
}
