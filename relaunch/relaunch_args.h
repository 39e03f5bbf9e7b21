// The command line of relaunch: its own options first, then the command it is to run.
//
// On this system the arguments arrive already split, so the command text is rebuilt from them:
// every argument after relaunch's own options, joined by one blank each, exactly as received
// (quotes included). The text is split again into the program and its arguments only when it is
// run (SplitCommandLine in common/base/process_launch.h), so a caller that writes
//   relaunch "\"/opt/nimbus queue/qserver\" /RT NoLoadData"
// and one that writes
//   relaunch "\"/opt/nimbus queue/qserver\"" /RT NoLoadData
// run the same command. Own options are recognised only before the command: "--help", "--version",
// "--headless" and "--", which ends them.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "common/base/outcome.h"

struct CRelaunchArgs {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::string command;  // empty: nothing is started
};

// `args` are the arguments without the program name; an unknown option fails.
qms::Result<CRelaunchArgs> ParseRelaunchArgs(const std::vector<std::string>& args);

// True when a window can be shown: a display is named by DISPLAY or WAYLAND_DISPLAY, or Qt is told
// to draw off screen (QT_QPA_PLATFORM=offscreen). Arguments are the variables' values or null.
bool CanShowWindow(const char* display, const char* wayland_display, const char* qpa_platform);
