// CServerStatus: what the server's window shows about the running server — the database it
// serves (password masked) and whether it is open, each port and whether it listens, the peers
// connected on each, the logged-in counters, today's tickets, the waiting and the finished
// clients, and the last failure written to the log.
//
// The counts come from a database connection of its own, so reading them never holds up the
// queue core. Used from one thread (the window's).
#pragma once

#include <array>
#include <ctime>
#include <memory>
#include <string>

#include "common/db/ado_database.h"
#include "qserver/net/peer_kind.h"

class CServerApp;

struct ServerStatusSnapshot {
  struct Port {
    PeerKind kind = PeerKind::kConsole;
    std::string key;    // "port_eye", ...
    int listening = 0;  // the port it listens on; 0 when it does not listen
    int peers = 0;      // connected peers of the kind
  };
  std::string database;  // connection text with passwords masked; empty when none is configured
  bool database_open = false;
  std::array<Port, 6> ports;
  int counters_logged_in = -1;  // -1: unknown (the database cannot be read)
  int tickets_today = -1;
  int waiting = -1;
  int finished = -1;
  std::string last_failure;
  std::time_t last_failure_time = 0;
};

class CServerStatus {
 public:
  // Reads "Lib\db.ini" now, when the server does.
  explicit CServerStatus(CServerApp& app);
  ~CServerStatus();

  ServerStatusSnapshot Read();

 private:
  bool EnsureDatabase();

  CServerApp& app_;
  // The connection string as the server read it at start (a later edit of "Lib\db.ini" takes
  // effect only at the next start, and the window shows what is served).
  const std::string connection_;
  std::unique_ptr<CADODatabase> db_;
};

// The Chinese name of a kind of peer, as the window shows it ("呼叫器", "控制台", ...).
const char* PeerKindName(PeerKind kind);
