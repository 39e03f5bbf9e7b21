// The texts the server logs about each kind of peer, and the port each kind listens on.
#pragma once

#if defined(QMS_LAYER_CORE)
#error "the queue core knows its ports (qserver/core), not the network service"
#endif

#include <cstdint>
#include <string_view>

#include "qserver/core/peer_kind.h"

class CGlobalData;

// Every text is logged as it stands; an empty one is not logged.
struct PeerKindInfo {
  std::string_view name;         // the kind, in the server's own log lines
  std::string_view plural;       // the kind's peers, in the start lines of who may connect
  std::string_view port_key;     // g_param name of the port
  std::string_view accept_line;  // logged with the peer address when a peer connects
  std::string_view send_start;   // around every broadcast to the kind
  std::string_view send_end;
  std::string_view close_error;  // logged when closing a connection fails
  // The listener's socket cannot be made: prefix, port, suffix.
  std::string_view socket_error;
  std::string_view socket_error_end;
  std::string_view listen_error;   // the listener cannot listen
  std::string_view command_done;   // after every command of the kind
  std::string_view command_error;  // a command of the kind failed with an exception
};

const PeerKindInfo& InfoOf(PeerKind kind);
int32_t PortOf(PeerKind kind, const CGlobalData& global);
