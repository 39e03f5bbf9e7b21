// qserver: the queue server. With a display it shows its small window and tray icon; with
// --headless, or without a display, it runs without them and ends on SIGTERM or SIGINT as a
// confirmed exit does.

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "common/access/access_settings.h"
#include "common/base/operator_report.h"
#include "common/base/time_text.h"
#include "common/base/usage_error.h"
#include "common/db/password.h"
#include "common/qtapp/app_signals.h"
#include "common/qtapp/qt_translations.h"
#include "qserver/app/server_app.h"
#include "qserver/app/server_dialog.h"

namespace {

// Exit status of a headless start that failed (no database, a port that cannot be opened); 1 is
// the status of a second instance.
constexpr int kStartFailed = 2;

constexpr const char* kUsage =
    "Usage: qserver [--headless | --set-controller-key] [/RT NoLoadData]\n";

void PrintHelp() {
  std::cout << "qserver - the queue server\n\n"
            << kUsage
            << "\n"
               "  --headless   run without window and tray icon (also when there is no display);\n"
               "               SIGTERM or SIGINT end the server\n"
               "  --set-controller-key\n"
               "               read a controller key from standard input and store its hash in\n"
               "               Lib/access.ini (an empty line removes the key), then end; with a\n"
               "               key, consoles log in with it (restart the server to apply)\n"
               "  --help       show this text\n"
               "  --version    show the version\n\n"
               "The database comes from Lib/db.ini below the program directory, the log grade\n"
               "from lib/qlog.ini; the log is written to <drive root>/c/nimbuslog/ when that\n"
               "folder exists. The guide: docs/install.md of the documentation.\n\n"
               "Exit status: 0 after a normal end, 1 when another instance runs in the same\n"
               "program directory, 2 when the server could not start headless (no connection\n"
               "string, the database does not open, a port cannot be opened; the reason is\n"
               "written to stderr).\n";
}

// The key of --set-controller-key: a line of standard input; its hash goes to Lib/access.ini.
int SetControllerKey() {
  std::string key;
  std::getline(std::cin, key);
  if (!key.empty() && key.back() == '\r') key.pop_back();
  std::string hash;
  if (!key.empty() && (hash = qms::db::HashExactPassword(key)).empty()) {
    std::cerr << "qserver: the key could not be hashed\n";
    return 1;
  }
  if (const qms::Outcome stored = qms::access::WriteControllerKeyHash(hash); !stored) {
    std::cerr << "qserver: " << stored.reason() << "\n";
    return 1;
  }
  std::cout << (key.empty() ? "controller key removed\n" : "controller key stored\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool headless = !HasDisplay();
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "qserver " << QMS_VERSION << "\n";
      return 0;
    }
    if (std::strcmp(argv[i], "--headless") == 0) {
      headless = true;
    } else if (std::strcmp(argv[i], "--set-controller-key") == 0) {
      return SetControllerKey();
    } else if (!qms::SkipRestartMark(argc, argv, i)) {  // every start is the same
      return qms::RefuseArgument("qserver", argv[i], kUsage);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  qms::PinLocalTimeZone();

  CServerApp server;
  server.set_headless(headless);
  if (!server.Init()) {
    std::cerr << "qserver: another instance is running\n";
    return 1;
  }

  if (headless) {
    QCoreApplication app(argc, argv);
    QuitOnSignals(app);
    const std::vector<std::string> problems = server.StartCore();
    if (!problems.empty()) {
      // A service manager sees the failure in the exit status and the reason on stderr.
      for (const std::string& line : problems) std::cerr << "qserver: " << line << "\n";
      return kStartFailed;
    }
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &app, [&server] {
      if (server.DailyRestartDue(/*headless=*/true, std::time(nullptr))) {
        QCoreApplication::quit();
      }
    });
    timer.start(60000);
    return app.exec();
  }

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  InstallQtChinese();  // the standard buttons read 是/否
  QuitOnSignals(app);
  qms::SetReportHandler([](std::string_view text, std::string_view caption) {
    if (QThread::currentThread() != qApp->thread()) return false;
    QMessageBox::warning(nullptr, QString::fromUtf8(caption.data(), caption.size()),
                         QString::fromUtf8(text.data(), text.size()));
    return true;
  });
  CServerDlg dialog(server);
  const std::vector<std::string> problems = server.StartCore();
  dialog.show();
  if (!problems.empty()) {
    // The window stays up and shows what listens; the operator is told why the rest does not.
    QString text;
    for (const std::string& line : problems) text += QString::fromStdString(line) + "\n";
    for (const std::string& line : problems) std::cerr << "qserver: " << line << "\n";
    // Opened without a loop of its own, so that a signal still ends the program at once.
    auto* box = new QMessageBox(QMessageBox::Critical, "排队服务器", text.trimmed(),
                                QMessageBox::Ok, &dialog);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  const int rc = app.exec();
  qms::SetReportHandler(nullptr);
  return rc;
}
