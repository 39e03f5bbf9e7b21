// CServerApp: the queue server process — its log, the single-instance guard, the queue core, and
// the daily restart. The window (CServerDlg) or, headless, the signal handlers decide when it
// ends; the core is destroyed before the log.
//
// Used from the main thread only.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "common/base/instance_guard.h"
#include "common/base/wl_log.h"
#include "qserver/core/data_face.h"

class CServerApp {
 public:
  CServerApp();
  ~CServerApp();

  // Opens the log and takes the instance lock; false when another instance runs.
  bool Init();
  // Starts the queue core and prints the listening ports ("port <key> <number>") on stdout.
  bool StartCore();
  // Called every 60 s: at the first tick of a new day starts relaunch with this program's
  // command line and returns true (the caller then ends the process).
  bool DailyRestartDue(bool headless);

  CWlLog& log() { return log_; }
  CDataFace* core() { return core_.get(); }
  std::time_t start_time() const { return start_time_; }
  const std::string& local_address() const { return local_address_; }

 private:
  CWlLog log_;
  std::unique_ptr<InstanceGuard> guard_;
  std::unique_ptr<CDataFace> core_;
  std::time_t start_time_;
  std::string local_address_;
};
