// printterm: the print terminal beside a ticket printer, and the ticket layout designer.
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/base/operator_report.h"
#include "common/base/settings_file.h"
#include "common/base/usage_error.h"
#include "common/base/wl_log.h"
#include "common/qtapp/qt_translations.h"
#include "printterm/design_file.h"
#include "printterm/local_address.h"
#include "printterm/print_term_app.h"
#include "printterm/print_term_dlg.h"

namespace {

constexpr const char* kUsage = "Usage: printterm [DESIGN-FILE]\n";

void PrintHelp() {
  std::printf(
      "%s\n"
      "The print terminal: keeps connections to the queue servers named in\n"
      "Lib\\Print_Term.ini (\"/Data PrintTerm/Servers host:port;...\"), prints every ticket\n"
      "addressed to this machine through libdevprint.so (entry t_print_it) on the printer\n"
      "named by /PrintName (empty: the default CUPS printer; file:PATH.pdf writes a PDF),\n"
      "and lets the user design a ticket layout on its canvas.\n"
      "\n"
      "DESIGN-FILE  the layout file to edit (one line of XML); \"确定\" writes it back,\n"
      "             \"取消\" deletes it. Default: print.txt in the program directory.\n"
      "             With a DESIGN-FILE (catsetup's hand-over) the program only designs:\n"
      "             it connects to no server, opens no port and prints no ticket.\n"
      "\n"
      "Environment: NIMBUS_PROGRAM_DIR (program directory), NIMBUS_DRIVE_ROOT (root of\n"
      "the c:\\nimbuslog\\ log folder).\n"
      "  --help     show this text\n"
      "  --version  show the version\n",
      kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  std::string arguments;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      PrintHelp();
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("printterm %s\n", QMS_VERSION);
      return 0;
    }
    // A design file's name never starts with "-": such a word is a misspelt option.
    if (argv[i][0] == '-') return qms::RefuseArgument("printterm", argv[i], kUsage);
    if (!arguments.empty()) arguments += ' ';
    arguments += argv[i];
  }

  // Settings come first, before anything else runs.
  const CPrintTermSettings settings = CPrintTermSettings::Load();
  CWlLog log;
  log.grade = ReadLogGrade();
  log.Open("printterm");

  QApplication app(argc, argv);
  InstallQtChinese();  // the standard buttons read 是/否
  qms::SetReportHandler([](std::string_view text, std::string_view caption) {
    if (QThread::currentThread() != qApp->thread()) return false;
    QMessageBox::warning(nullptr, QString::fromUtf8(caption.data(), caption.size()),
                         QString::fromUtf8(text.data(), text.size()));
    return true;
  });

  CPrintTermApp::Options options;
  options.settings = settings;
  options.log = &log;
  // Started with a hand-over file (catsetup's "更改号票样式") it designs only: the terminal
  // running beside it prints the tickets.
  options.mode =
      arguments.empty() ? CPrintTermApp::Mode::kTerminal : CPrintTermApp::Mode::kDesignOnly;
  qms::Result<std::string> local_address = FindLocalAddress();
  if (local_address) {
    options.local_address = local_address.value();
  } else if (options.mode == CPrintTermApp::Mode::kTerminal) {
    qms::ReportToOperator(local_address.reason(), "printterm", &log);
  }
  LogTo(&log, "printterm 启动，本机地址 " + options.local_address, 3);

  const std::string design_path = DesignFilePath(arguments);
  CPrintContent design;
  LoadDesignFile(design_path, design);

  int rc = 0;
  {
    // The program lives exactly as long as its window: hiding it (to the tray) must not end it,
    // closing it ("确定", "取消", the close box, Escape) does.
    app.setQuitOnLastWindowClosed(false);
    CPrintTermApp service(std::move(options));
    CPrintTermDlg dialog(service, design_path, std::move(design));
    QObject::connect(&dialog, &QDialog::finished, &app, &QApplication::quit);
    dialog.show();
    rc = app.exec();
  }
  qms::SetReportHandler(nullptr);
  LogTo(&log, "printterm 退出", 3);
  return rc;
}
