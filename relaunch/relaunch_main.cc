// relaunch: starts a program again ten seconds after that program has ended itself. The queue
// server and the import service start it with their own command line when they restart.
#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/base/process_launch.h"
#include "relaunch/relaunch_args.h"
#include "relaunch/relaunch_window.h"

namespace {

constexpr std::chrono::milliseconds kHideEvery{500};
constexpr std::chrono::milliseconds kRunAfter{10000};

constexpr char kUsage[] = R"(Usage: relaunch [--headless] [--] COMMAND...

Waits ten seconds, then starts COMMAND and ends, with exit code 0 whether or not the
command could be started. The queue server and the import service use it to restart.

The arguments after relaunch's own options are joined by single blanks into one command
text, which is split into the program and its arguments the way a POSIX shell splits
words: double or single quotes keep blanks inside a word, and a backslash makes the next
character plain. Nothing else of a shell applies (no variables, wildcards, pipes or
redirections) and no shell is started. Quote a program path that holds blanks inside
the text; these two run the same command:
  relaunch '"/opt/nimbus queue/qserver" /RT NoLoadData'
  relaunch '"/opt/nimbus queue/qserver"' /RT NoLoadData

A small window captioned "Restart Srv" shows for half a second; closing it within that
time ends relaunch without starting anything. There is no window with --headless, or
when no display is set (neither DISPLAY nor WAYLAND_DISPLAY; QT_QPA_PLATFORM=offscreen
draws the window off screen).

Options (only before the command):
  --headless   no window, even when a display is available
  --           ends the options; the command may then begin with "--"
  --help       shows this text
  --version    shows the version
)";

}  // namespace

int main(int argc, char** argv) {
  const qms::Result<CRelaunchArgs> parsed =
      ParseRelaunchArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::cerr << "relaunch: " << parsed.reason() << "\n\n" << kUsage;
    return 2;
  }
  const CRelaunchArgs& args = parsed.value();
  if (args.help) {
    std::cout << kUsage;
    return 0;
  }
  if (args.version) {
    std::cout << "relaunch " << QMS_VERSION << "\n";
    return 0;
  }

  bool run = true;
  if (args.headless || !CanShowWindow(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                      std::getenv("QT_QPA_PLATFORM"))) {
    std::this_thread::sleep_for(kRunAfter);
  } else {
    // Qt sees only the program name: the command's arguments are not Qt's options.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    QApplication::setWindowIcon(RelaunchIcon());
    run = WaitWithWindow(kHideEvery, kRunAfter);
  }
  // A command that is empty or cannot be started is not reported: the wait is over either way.
  if (run) qms::LaunchCommandLine(args.command);
  return 0;
}
