// Outbox: where the queue core's messages go — one peer, or every peer of a kind — and the hold
// that keeps a command's messages back until the command has committed (released then, dropped
// when it was undone). CNetFace is the outbox of the running server; a test gives the core one
// that records what it was handed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qserver/core/peer.h"
#include "qserver/core/peer_kind.h"

class Outbox {
 public:
  virtual ~Outbox() = default;

  // To one peer; nothing for a null peer.
  virtual void SendText(const PeerPtr& peer, std::string_view text) = 0;
  // To every peer of a kind connected now; how many that is. With a `state_key` the text is the
  // whole of some state (a queue's waiting list): a peer that has not yet been sent the previous
  // text with that key gets only this one.
  virtual int SendToKind(PeerKind kind, std::string_view text, std::string_view state_key = {}) = 0;
  // To every console: `gateway_text` to the hall's own gateway, `text` to the others (the
  // gateway's form carries what only the gateway may know, such as a ticket's token).
  virtual int SendToConsoles(std::string_view text, std::string_view gateway_text) = 0;
  // To the print terminals connected from one of `addresses` (a ticket goes to the printer beside
  // the one who asked for it, and to no other: it carries the visitor's name and page).
  virtual int SendToPrinters(std::string_view text, const std::vector<std::string>& addresses) = 0;

  // Holds back what the calling thread sends from now on, in order, until ReleaseSends (which
  // sends it) or DropSends (which forgets it). Not nested.
  virtual void HoldSends() = 0;
  virtual void ReleaseSends() = 0;
  virtual void DropSends() = 0;
};
