// The relaunch window: a small dialog captioned "Restart Srv" that shows the program icon in its
// middle, with a close box and no buttons. It is hidden half a second after it is shown; closing it
// (close box or Escape) while it is still visible calls the restart off.
//
// Window thread only; a QApplication must exist.
#pragma once

#include <QIcon>
#include <chrono>

// The program icon, drawn at the small and large sizes.
QIcon RelaunchIcon();

// Shows the window, hides it every `hide_every` (so after the first period it stays hidden) and
// waits. Returns true when `run_after` has passed, false when the window was closed while visible.
bool WaitWithWindow(std::chrono::milliseconds hide_every, std::chrono::milliseconds run_after);
