// CServerApp: the queue server process — its log, the single-instance guard, the network service,
// the queue core and the dispatch between them, and the daily restart. The window (CServerDlg) or,
// headless, the signal handlers decide when it ends; the core is destroyed first (it stops the
// network service and the workers), the log last.
//
// Used from the main thread only.
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/access/access_settings.h"
#include "common/base/instance_guard.h"
#include "common/base/wl_log.h"
#include "qserver/core/data_face.h"
#include "qserver/dispatch/command_dispatcher.h"
#include "qserver/net/net_face.h"

class CServerApp {
 public:
  CServerApp();
  ~CServerApp();

  // Opens the log and takes the instance lock; false when another instance runs. When the log
  // cannot be opened (its folder is missing, most often), says so once on stderr.
  bool Init();
  // Starts the queue core and prints each port that listens ("port <key> <number>") on stdout,
  // then for each the addresses it accepts ("port_eye accepts consoles from any address").
  // Returns what went wrong, one line each, for the operator: the reason the core did not start
  // (then no port is printed), or each port that could not be opened. Empty when all is well.
  std::vector<std::string> StartCore();
  // Headless, the level-1 line of each command that failed is written to stderr as well (set
  // before StartCore).
  void set_headless(bool headless) { headless_ = headless; }
  // Called every 60 s with the time: at the first tick of a new day starts relaunch (beside the
  // running program) with this program's command line and returns true (the caller then ends the
  // process). When relaunch cannot be started the server serves on: the reason goes to the log
  // and stderr once, and the next tick tries again.
  bool DailyRestartDue(bool headless, std::time_t now);

  CWlLog& log() { return log_; }
  CDataFace* core() { return core_.get(); }
  // The network service; null before StartCore.
  CNetFace* net() { return net_.get(); }
  std::time_t start_time() const { return start_time_; }
  const std::string& local_address() const { return local_address_; }

 private:
  // The network settings of Lib\hall.conf; what cannot be read is logged and said on stderr.
  NetSettings ReadNetSettings();
  // The access settings the dispatch works with (Lib\access.ini), the gateway's secret made when
  // there is none.
  qms::access::AccessSettings ReadAccess();

  CWlLog log_;
  std::unique_ptr<InstanceGuard> guard_;
  std::unique_ptr<CNetFace> net_;
  std::unique_ptr<CDataFace> core_;
  std::unique_ptr<CommandDispatcher> dispatcher_;
  std::time_t start_time_;
  std::string local_address_;
  bool headless_ = false;
  bool relaunch_failure_said_ = false;
};
