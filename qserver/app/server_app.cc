/*
 * Runs one server process: Init opens the log and takes the instance lock, StartCore builds the
 * core with the address Init found, and DailyRestartDue launches the successor process once the
 * day has changed.
 */
#include "qserver/app/server_app.h"

#include <cstdio>

#include "common/base/process_launch.h"
#include "common/base/program_paths.h"
#include "common/base/settings_file.h"
#include "common/base/time_text.h"
#include "qserver/net/peer_kind.h"

CServerApp::CServerApp() : start_time_(std::time(nullptr)) {}

CServerApp::~CServerApp() {
  core_.reset();  // workers and network first, the log last
  log_.Close();
}

bool CServerApp::Init() {
  log_.Open("qlog");
  log_.grade = ReadLogGrade("lib\\qlog.ini");
  guard_ = std::make_unique<InstanceGuard>("qserver");
  if (!guard_->Acquired()) return false;
  local_address_ = CNetFace::GetLocalAddress(&log_);
  return true;
}

bool CServerApp::StartCore() {
  core_ = std::make_unique<CDataFace>(&log_);
  core_->set_local_address(local_address_);
  const bool started = core_->Start();
  // The ports are printed even when Start failed, and before the result is returned.
  for (PeerKind kind : kAllPeerKinds) {
    std::printf("port %s %d\n", std::string(InfoOf(kind).port_key).c_str(),
                core_->net().ListeningPort(kind));
  }
  std::fflush(stdout);
  return started;
}

bool CServerApp::DailyRestartDue(bool headless) {
  // The comparison is with the process start, not the last tick: started at 23:59, it is due at
  // the first tick after midnight.
  if (IsSameDay(start_time_, std::time(nullptr))) return false;
  const std::string dir = GetProgramDir();
  std::string command = qms::QuoteCommandWord(dir + "qserver") + " /RT NoLoadData";
  if (headless) command += " --headless";
  qms::LaunchDetached({dir + "relaunch", command});
  return true;
}
