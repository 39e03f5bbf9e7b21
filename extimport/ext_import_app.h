// CExtImportApp: the import service without its window: the log, the settings, the queue
// database with the purge at start, the poller, the import of each row and the daily restart.
// The window (ext_import_dlg.h) and the headless main drive it.
//
// Thread-safety: everything but the row hand-over runs on the thread that made it (the window's
// thread). The poller calls the row forwarder on its own thread; the forwarder set by the caller
// runs the import on the window's thread and waits for it, so rows are imported one at a time,
// in order.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "common/base/outcome.h"
#include "common/base/wl_log.h"
#include "extimport/ext_importer.h"
#include "extimport/ext_poller.h"
#include "extimport/ext_settings.h"

namespace qms::extimport {

class CExtImportApp {
 public:
  // How a row from the polling thread reaches the thread that owns the queue database; the
  // default runs it where it is called.
  using Forwarder = std::function<void(const std::function<void()>& job)>;

  CExtImportApp();
  ~CExtImportApp();

  // Reads the settings, opens the log and the queue database and purges earlier days' rows.
  // *missing_file names a database file that did not exist; false when the database is not open.
  bool Init(std::string* missing_file);
  void SetForwarder(Forwarder f) { forwarder_ = std::move(f); }

  bool StartPolling() { return poller_.Start(); }
  void StopPolling() { poller_.Stop(); }
  bool polling() const { return poller_.running(); }

  // After midnight: starts relaunch (beside the running program) with this program's command
  // line; true when the caller is to end. When relaunch cannot be started the import goes on:
  // the reason goes to the log and stderr once, and the next check tries again.
  bool DailyRestartDue(bool headless, std::time_t now);

  // The settings dialog: "确定" (takes the values and saves both files), and the two test
  // buttons. Fails naming the files that could not be written ("无法写入 " and the files).
  qms::Outcome ApplySettings(const LocalSettings& local, const OutsideSettings& outside);
  const LocalSettings& local() const { return local_; }
  CExtDbPoller& poller() { return poller_; }
  CExtImporter& importer() { return importer_; }
  std::time_t start_time() const { return start_time_; }
  CWlLog& log() { return log_; }

 private:
  void OnRow(const ExtRow& row, int lock_seconds);

  CWlLog log_;
  std::time_t start_time_;
  LocalSettings local_;
  CExtImporter importer_{&log_};
  Forwarder forwarder_;
  CExtDbPoller poller_;
  bool relaunch_failure_said_ = false;
};

}  // namespace qms::extimport
