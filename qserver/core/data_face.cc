#include "qserver/core/data_face.h"

#include "common/base/wl_log.h"
#include "qserver/core/logged_status.h"

CDataFace::CDataFace(CWlLog* log, CNetFace& net) : log_(log), net_(&net), out_(&net) {}

CDataFace::CDataFace(CWlLog* log)
    : log_(log), own_net_(std::make_unique<CNetFace>(log)), net_(own_net_.get()), out_(net_) {}

CDataFace::CDataFace(CWlLog* log, Outbox& out)
    : log_(log), own_net_(std::make_unique<CNetFace>(log)), net_(own_net_.get()), out_(&out) {}

CDataFace::~CDataFace() {
  net_->Stop();
}

const CDbStatus& CDataFace::Logged(std::string_view where, const CDbStatus& status) {
  return LoggedStatus(log_, where, status);
}

// The counters' commands are CCounterLogins' work.
void CDataFace::p_staffer_login(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  logins_.StafferLogin(msg, c);
}

void CDataFace::p_staffer_logoff(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  logins_.StafferLogoff(msg, c);
}

void CDataFace::p_controller_login(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  logins_.ControllerLogin(msg, c);
}

int CDataFace::p_staffer_pause(const CWlCmdMsg& msg, const ConnectionPtr&) {
  return logins_.StafferPause(msg);
}

void CDataFace::SendLoginsToPlayer(const ConnectionPtr& player) {
  logins_.SendLoginsToPlayer(player);
}

// The calls are CCalling's work.
int CDataFace::p_call(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  return calling_.Call(msg, c);
}

void CDataFace::p_recall(const CWlCmdMsg& msg, const ConnectionPtr&) {
  calling_.Recall(msg);
}
