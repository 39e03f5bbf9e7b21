// CPrintTermApp: the print terminal's service beside its window. It loads the printing entry,
// keeps the connections to the servers (CPrintTermNet) with their reconnect timer (first attempt
// after 5 s, then every 5 s), hands each print job from a receiving thread to the window's thread
// and waits until it is printed (only jobs addressed to this machine are), runs the hide timer of
// auto hide, and keeps the window reachable through the tray icon ("打印服务器"; without a tray,
// hiding minimises).
//
// Started with a hand-over file (catsetup's "更改号票样式") the program is a designer only: none
// of the service runs (no connections, no listening port, no tray icon, no auto hide), so a
// terminal running beside it is the only one that prints tickets. The test print works in both.
//
// Window thread only, except for the job hand-over from the receiving threads.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>

#include "common/msg/print_content.h"
#include "common/qtapp/window_tray.h"
#include "printterm/cups_jobs.h"
#include "printterm/default_printer.h"
#include "printterm/print_entry.h"
#include "printterm/print_term_settings.h"
#include "printterm/window_handoff.h"

class CPrintTermNet;
class CWlLog;
class QWidget;

class CPrintTermApp : public QObject {
 public:
  static constexpr int kReconnectMs = 5000;
  static constexpr int kHideMs = 500;

  enum class Mode {
    kTerminal,    // the print terminal and its designer (print.txt)
    kDesignOnly,  // a hand-over file: design, print nothing
  };

  struct Options {
    Mode mode = Mode::kTerminal;
    CPrintTermSettings settings;
    std::string local_address;
    std::string library = std::string(CPrintEntry::kLibraryName);
    CWlLog* log = nullptr;
    int reconnect_ms = kReconnectMs;
    DefaultPrinterFinder find_default_printer = FindDefaultPrinter;
    CupsJobLister list_jobs = ListCupsJobs;
  };

  explicit CPrintTermApp(Options options);
  ~CPrintTermApp() override;

  // What happens when the window opens: the printing entry and, for a terminal, the connections,
  // the timers and the tray icon. The window's title shows the latest connection event.
  void Start(QWidget* window);
  // Ends the service: releases a receiving thread waiting for the window, joins the connections.
  void Stop();

  // "隐藏" and auto hide; the tray icon's click.
  void HideWindow();
  void ShowWindow();

  // "测试": prints the design, its placeholders filled with sample values, on the terminal's own
  // printer ("/PrintName", else the default one) and paper, as a ticket is printed. The text says
  // which CUPS job holds it (or the file it was written to), or the failure why there is none: an
  // empty design, no printer, a refusal, or a document CUPS did not queue.
  qms::Result<std::string> TestPrint(const CPrintContent& design);

  // "设置" "确定": the printer from the next job on, servers and port at the next start; false
  // when the file cannot be written.
  bool ApplySettings(const CPrintTermSettings& settings);

  Mode mode() const { return options_.mode; }
  const CPrintTermSettings& settings() const { return options_.settings; }
  CWlLog* log() const { return options_.log; }
  const CPrintEntry& entry() const { return entry_; }
  // The connections; null for a designer only.
  CPrintTermNet* net() const { return net_.get(); }
  CWindowTray* tray() const { return tray_; }
  bool reconnecting() const { return reconnect_timer_.isActive(); }
  // The number of jobs handed to the printing library so far.
  int printed_jobs() const { return printed_jobs_; }

 private:
  void StartService();
  void OnPrintJob(const CPrintJob& job);

  Options options_;
  CPrintEntry entry_;
  CWindowHandoff handoff_;
  std::unique_ptr<CPrintTermNet> net_;
  QTimer reconnect_timer_;
  QTimer hide_timer_;
  QPointer<QWidget> window_;
  QPointer<CWindowTray> tray_;
  int printed_jobs_ = 0;
};
