// What the programs with a Qt event loop share about how they run: whether a display is there
// (else they run headless), and ending the event loop on SIGTERM or SIGINT as a confirmed exit
// does. Called from main, on the application's thread.
#pragma once

class QCoreApplication;

// True when DISPLAY or WAYLAND_DISPLAY names a display.
bool HasDisplay();

// From now on SIGTERM and SIGINT quit the application's event loop (through a pipe the signal
// handler writes, read on the application's thread).
void QuitOnSignals(QCoreApplication& app);
