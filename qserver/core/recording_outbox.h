// Test support for the queue core: an outbox that keeps what it is handed, holding a command's
// messages back as the network service does, and a peer that keeps its login.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qserver/core/outbox.h"
#include "qserver/core/peer.h"

namespace qms::testing {

// Keeps every message it is handed, by the kind of peer it was for ("peer" for one peer).
class RecordingOutbox : public Outbox {
 public:
  struct Message {
    std::string to;
    std::string text;
  };

  void SendText(const PeerPtr& peer, std::string_view text) override {
    if (peer != nullptr) Add("peer", text);
  }
  int SendToKind(PeerKind kind, std::string_view text, std::string_view) override {
    Add(KindName(kind), text);
    return 1;
  }
  // The consoles' form as "console", the gateway's as "gateway".
  int SendToConsoles(std::string_view text, std::string_view gateway_text) override {
    Add(KindName(PeerKind::kConsole), text);
    Add("gateway", gateway_text);
    return 2;
  }
  // Each address the ticket was meant for as "printer <address>".
  int SendToPrinters(std::string_view text, const std::vector<std::string>& addresses) override {
    for (const std::string& a : addresses) Add(KindName(PeerKind::kPrinter) + " " + a, text);
    return static_cast<int>(addresses.size());
  }
  void HoldSends() override { holding_ = true; }
  void ReleaseSends() override {
    holding_ = false;
    sent.insert(sent.end(), held_.begin(), held_.end());
    held_.clear();
  }
  void DropSends() override {
    holding_ = false;
    held_.clear();
  }

  // Whether a message to `to` holding `needle` was sent.
  bool Sent(const std::string& to, const std::string& needle) const {
    for (const Message& m : sent) {
      if (m.to == to && m.text.find(needle) != std::string::npos) return true;
    }
    return false;
  }
  // How many messages went to `to`.
  int Count(const std::string& to) const {
    int n = 0;
    for (const Message& m : sent) n += m.to == to ? 1 : 0;
    return n;
  }

  std::vector<Message> sent;

 private:
  static std::string KindName(PeerKind kind) {
    switch (kind) {
      case PeerKind::kConsole:
        return "console";
      case PeerKind::kCaller:
        return "caller";
      case PeerKind::kPlayer:
        return "player";
      case PeerKind::kOutside:
        return "outside";
      case PeerKind::kPrinter:
        return "printer";
      case PeerKind::kHardware:
        return "hardware";
    }
    return "?";
  }
  void Add(std::string to, std::string_view text) {
    (holding_ ? held_ : sent).push_back({std::move(to), std::string(text)});
  }
  bool holding_ = false;
  std::vector<Message> held_;
};

// A connected peer as the core sees it.
class TestPeer : public Peer {
 public:
  explicit TestPeer(std::string address = "10.0.0.9") : address_(std::move(address)) {}
  const std::string& address() const override { return address_; }
  void SetLoginText(std::string text) override { login_text = std::move(text); }
  PeerSession& session() override { return session_; }

  std::string login_text;

 private:
  std::string address_;
  PeerSession session_;
};

}  // namespace qms::testing
