// The start of every setup program: "--help" and "--version", the Qt application with Qt's own
// texts in Chinese, message boxes captioned with the program's name, then the program's window.
#pragma once

#include <QApplication>
#include <functional>

namespace qms::setup {

// Shows the programs' messages (ReportToOperator) in a message box with the caption the report
// names and a "确定" button.
void ShowReportsInBoxes();

// `usage` is the text of "--help" after the first line; `run` shows the window and returns the
// exit code.
int RunSetupProgram(int argc, char** argv, const char* name, const char* usage,
                    const std::function<int()>& run);

}  // namespace qms::setup
