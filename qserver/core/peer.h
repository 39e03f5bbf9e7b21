// Peer: one connected peer as the queue core sees it — where a reply goes (through the Outbox),
// its address, and the login it holds. The network service's connections are peers; the core
// never sees more of them.
#pragma once

#include <memory>
#include <string>

#include "qserver/core/peer_session.h"

class Peer {
 public:
  virtual ~Peer() = default;

  // The peer's address, dotted.
  virtual const std::string& address() const = 0;
  // The parameter string kept after a login ("/Data Login/Type Operator/Staffer ..."); empty
  // while nobody is logged in. Lookups by login (PeerDirectory) read it.
  virtual void SetLoginText(std::string text) = 0;
  // What the peer has logged in as, for its rights.
  virtual PeerSession& session() = 0;
};

using PeerPtr = std::shared_ptr<Peer>;
