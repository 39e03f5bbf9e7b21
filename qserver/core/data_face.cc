#include "qserver/core/data_face.h"

#include "common/base/wl_log.h"
#include "qserver/core/logged_status.h"

CDataFace::CDataFace(CWlLog* log, Ports ports)
    : log_(log), out_(ports.out), peers_(ports.peers), commands_(ports.commands) {}

CDataFace::~CDataFace() {
  commands_.Stop();
}

const CDbStatus& CDataFace::Logged(std::string_view where, const CDbStatus& status) {
  return LoggedStatus(log_, where, status);
}

// The counters' commands are CCounterLogins' work.
void CDataFace::p_staffer_login(const CWlCmdMsg& msg, const PeerPtr& c) {
  logins_.StafferLogin(msg, c);
}

void CDataFace::p_staffer_logoff(const CWlCmdMsg& msg, const PeerPtr& c) {
  logins_.StafferLogoff(msg, c);
}

void CDataFace::p_controller_login(const CWlCmdMsg& msg, const PeerPtr& c) {
  logins_.ControllerLogin(msg, c);
}

int CDataFace::p_staffer_pause(const CWlCmdMsg& msg, const PeerPtr&) {
  return logins_.StafferPause(msg);
}

void CDataFace::SendLoginsToPlayer(const PeerPtr& player) {
  logins_.SendLoginsToPlayer(player);
}

// The calls are CCalling's work.
int CDataFace::p_call(const CWlCmdMsg& msg, const PeerPtr& c) {
  return calling_.Call(msg, c);
}

void CDataFace::p_recall(const CWlCmdMsg& msg, const PeerPtr&) {
  calling_.Recall(msg);
}
