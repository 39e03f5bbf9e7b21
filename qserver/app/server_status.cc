/*
 * Gathers one snapshot of the running server from two sources: the last failure, ports and peers
 * come from the application's live objects, while the four counts are queried over a separate
 * database connection. Read fills the snapshot step by step and returns early when the database
 * part is impossible, so the fields it did not reach keep their defaults, such as -1 for a count.
 */
#include "qserver/app/server_status.h"

#include <ctime>

#include "common/base/settings_file.h"
#include "common/base/time_text.h"
#include "common/db/connection_string.h"
#include "common/stores/config_store.h"
#include "common/stores/queue_order_store.h"
#include "qserver/app/server_app.h"
#include "qserver/net/net_face.h"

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

// Opens the connection on first use and keeps it for later reads. After a failed open the next
// call starts again with a new object.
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
    // Without a net object the port keeps 0 for both numbers, but its kind and key are already
    // filled in.
    if (CNetFace* net = app_.net(); net != nullptr) {
      s.ports[i].listening = net->ListeningPort(kind);
      s.ports[i].peers = net->PeerCount(kind);
    }
  }
  if (connection_.empty()) return s;
  s.database = qms::db::RedactConnectionString(connection_);
  s.database_open = core != nullptr && core->db().IsOpen();
  // A core that could not open the database leaves the counts unknown: opening it here would
  // create a file the core could not.
  if (!s.database_open || !EnsureDatabase()) return s;

  const qms::stores::ConfigStore config(db_.get(), nullptr);
  const qms::stores::QueueOrderStore order(db_.get(), nullptr);
  s.counters_logged_in = config.CountStaffedCounters();
  s.tickets_today = order.CountEnteredSince(qms::StartOfDay(std::time(nullptr)));
  s.waiting = order.CountWaitingAnywhere();
  s.finished = order.CountFinished();
  return s;
}
