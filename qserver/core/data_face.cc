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

// The counters' commands are CounterLogins' work.
bool CDataFace::StafferLogin(const CounterLogins::Login& login, const PeerPtr& c) {
  return logins_.StafferLogin(login, c);
}

bool CDataFace::StafferLogoff(std::string_view counter_id, const PeerPtr& c) {
  return logins_.StafferLogoff(counter_id, c);
}

void CDataFace::ControllerLogin(std::string_view controller_id, std::string_view chat_port,
                                const PeerPtr& c) {
  logins_.ControllerLogin(controller_id, chat_port, c);
}

bool CDataFace::Pause(std::string_view counter_id, std::string_view notice) {
  return logins_.StafferPause(counter_id, notice);
}

void CDataFace::SendLoginsToPlayer(const PeerPtr& player) {
  logins_.SendLoginsToPlayer(player);
}

// The calls are Calling's work.
qms::Result<int> CDataFace::Call(std::string_view counter_id, std::string_view queue_id,
                                 int32_t named_client, const PeerPtr& c) {
  return calling_.Call(counter_id, queue_id, named_client, c);
}

bool CDataFace::Recall(std::string_view counter_id) {
  return calling_.Recall(counter_id);
}

void CDataFace::SendPhyMsg(std::string_view keypad, const PeerPtr& c) {
  announcer_.SendPhyMsg(keypad, c);
}
