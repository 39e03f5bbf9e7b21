#include "qserver/app/server_status.h"

#include <ctime>

#include "common/base/settings_file.h"
#include "common/base/time_text.h"
#include "common/db/ado_recordset.h"
#include "common/db/connection_string.h"
#include "qserver/app/server_app.h"
#include "qserver/net/net_face.h"

namespace {

int CountOf(CADODatabase& db, const char* statement, const std::vector<CDbValue>& params = {}) {
  CADORecordset rs(&db);
  int32_t n = -1;
  if (!rs.Open(statement, params) || rs.IsEOF() || !rs.GetFieldValue("n", n)) return -1;
  return n;
}

}  // namespace

const char* PeerKindName(PeerKind kind) {
  switch (kind) {
    case PeerKind::kConsole:
      return "控制台";
    case PeerKind::kCaller:
      return "呼叫器";
    case PeerKind::kPlayer:
      return "播放器";
    case PeerKind::kOutside:
      return "外部程序";
    case PeerKind::kPrinter:
      return "打印终端";
    case PeerKind::kHardware:
      return "硬件";
  }
  return "";
}

CServerStatus::CServerStatus(CServerApp& app)
    : app_(app), connection_(ReadDataSource("Lib\\db.ini").connection) {}

CServerStatus::~CServerStatus() = default;

bool CServerStatus::EnsureDatabase() {
  if (db_ != nullptr && db_->IsOpen()) return true;
  db_ = std::make_unique<CADODatabase>();
  return db_->Open(connection_, "", "");
}

ServerStatusSnapshot CServerStatus::Read() {
  ServerStatusSnapshot s;
  s.last_failure = app_.log().LastFailure();
  s.last_failure_time = app_.log().LastFailureTime();
  CDataFace* core = app_.core();
  for (std::size_t i = 0; i < kAllPeerKinds.size(); ++i) {
    const PeerKind kind = kAllPeerKinds[i];
    s.ports[i].kind = kind;
    s.ports[i].key = InfoOf(kind).port_key;
    if (core != nullptr) {
      s.ports[i].listening = core->net().ListeningPort(kind);
      s.ports[i].peers = core->net().PeerCount(kind);
    }
  }
  if (connection_.empty()) return s;
  s.database = qms::db::RedactConnectionString(connection_);
  s.database_open = core != nullptr && core->db().IsOpen();
  // A core that could not open the database leaves the counts unknown: opening it here would
  // create a file the core could not.
  if (!s.database_open || !EnsureDatabase()) return s;

  const CDbTime today = qms::StartOfDay(std::time(nullptr));
  s.counters_logged_in = CountOf(*db_,
                                 "select count(*) as n from counter_msg where window_cur_work is "
                                 "not null and window_cur_work<>''");
  s.tickets_today =
      CountOf(*db_, "select count(*) as n from client_pool where c_time_enter>=?", {today});
  s.waiting = CountOf(*db_,
                      "select count(*) as n from client_pool where c_queue_id<>'@Done' and "
                      "(c_cur_staffer is null or c_cur_staffer='')");
  s.finished = CountOf(*db_, "select count(*) as n from client_pool where c_queue_id='@Done'");
  return s;
}
