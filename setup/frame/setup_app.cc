/*
 * Takes a setup program from its command line to its exit code. A first argument is answered or
 * refused and ends the program before Qt starts. With none, the QApplication is built, reports are
 * routed to message boxes and the caller's `run` does the rest. The report handler is shared by
 * the whole process and is installed only around `run`.
 */
#include "setup/frame/setup_app.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStyle>
#include <cstdio>
#include <cstring>

#include "common/base/operator_report.h"
#include "common/base/program_paths.h"
#include "common/base/usage_error.h"
#include "common/qtapp/qt_translations.h"
#include "setup/frame/setup_frame.h"

namespace qms::setup {

void ShowReportsInBoxes() {
  qms::SetReportHandler([](std::string_view text, std::string_view caption) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf8(caption.data(), caption.size()),
                    QString::fromUtf8(text.data(), text.size()), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.button(QMessageBox::Ok)->setText("确定");
    box.exec();
    return true;
  });
}

int RunSetupProgram(int argc, char** argv, const char* name, const char* usage,
                    const std::function<int()>& run) {
  // Every path through the body returns, so only argv[1] is looked at: "--version x" just prints
  // the version. Qt's own options, such as "-platform", end here too.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::printf("Usage: %s\n%s\n", name, usage);
      std::printf(
          "The database is named by the \"/Data Datasource/String\" line of Lib/db.ini below\n"
          "the program directory.\n"
          "Environment: NIMBUS_PROGRAM_DIR (program directory), NIMBUS_DRIVE_ROOT (root of\n"
          "drive-letter paths).\n\n"
          "Options:\n"
          "  --help      show this text\n"
          "  --version   show the version\n\n"
          "Program directory now: %s\n",
          GetProgramDir().c_str());
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", name, QMS_VERSION);
      return 0;
    }
    return qms::RefuseArgument(name, argv[i], std::string("Usage: ") + name + "\n");
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(name);
  QApplication::setWindowIcon(app.style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  InstallQtChinese();
  SetProgramName(name);
  ShowReportsInBoxes();
  const int rc = run();
  // The boxes need the QApplication, which is destroyed on return, so the handler is taken out
  // first.
  qms::SetReportHandler(nullptr);
  return rc;
}

}  // namespace qms::setup
