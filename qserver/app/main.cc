// qserver: the queue server. With a display it shows its small window and tray icon; with
// --headless, or without a display, it runs without them and ends on SIGTERM or SIGINT as a
// confirmed exit does.
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "common/base/operator_report.h"
#include "common/base/time_text.h"
#include "qserver/app/server_app.h"
#include "qserver/app/server_dialog.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(g_signal_pipe[1], &byte, 1);
}

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (wayland != nullptr && *wayland != '\0');
}

void PrintHelp() {
  std::cout << "qserver - the queue server\n\n"
               "Usage: qserver [--headless] [/RT NoLoadData]\n\n"
               "  --headless   run without window and tray icon (also when there is no display);\n"
               "               SIGTERM or SIGINT end the server\n"
               "  --help       show this text\n"
               "  --version    show the version\n\n"
               "The database comes from Lib/db.ini below the program directory, the log grade\n"
               "from lib/qlog.ini; the log is written to <drive root>/c/nimbuslog/ when that\n"
               "folder exists. See the README.\n";
}

// Ends the event loop on SIGTERM and SIGINT.
void QuitOnSignals(QCoreApplication& app) {
  if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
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
    if (std::strcmp(argv[i], "--headless") == 0) headless = true;
    // "/RT NoLoadData" from a relaunch changes nothing: every start is the same.
  }
  std::signal(SIGPIPE, SIG_IGN);
  qms::PinLocalTimeZone();

  CServerApp server;
  if (!server.Init()) {
    std::cerr << "qserver: another instance is running\n";
    return 1;
  }

  if (headless) {
    QCoreApplication app(argc, argv);
    QuitOnSignals(app);
    server.StartCore();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &app, [&server] {
      if (server.DailyRestartDue(/*headless=*/true)) QCoreApplication::quit();
    });
    timer.start(60000);
    return app.exec();
  }

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QuitOnSignals(app);
  qms::SetReportHandler([](std::string_view text, std::string_view caption) {
    if (QThread::currentThread() != qApp->thread()) return false;
    QMessageBox::warning(nullptr, QString::fromUtf8(caption.data(), caption.size()),
                         QString::fromUtf8(text.data(), text.size()));
    return true;
  });
  CServerDlg dialog(server);
  server.StartCore();
  dialog.show();
  const int rc = app.exec();
  qms::SetReportHandler(nullptr);
  return rc;
}
