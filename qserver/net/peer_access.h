// PeerAccess: which addresses may connect to each kind of port, in the manner of PostgreSQL's
// pg_hba.conf. Without a settings file every port accepts every address (a hand-run tree). With
// one (Lib\hall.conf, see conf_file.h), its rules decide: a line "PORT FROM" lets FROM connect to
// PORT, where PORT is a port's key (port_eye, port_viropr, port_play, port_print, port_3pary,
// port_hard) or "all", and FROM is "all", "samehost" (this machine: loopback and the addresses
// of its interfaces), "staffnet" (the networks of the "staff_network" line) or an address or
// network ("192.168.10.0/24", "::1"). A port that no rule names accepts nobody.
//
// A value made at start; Allows may be called from any thread.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/conf_file.h"
#include "common/net/address_range.h"
#include "qserver/net/peer_kind.h"

class PeerAccess {
 public:
  // Every port open to every address.
  PeerAccess() = default;
  // The rules of a settings file's lines; lines of other settings are left alone. A rule that
  // cannot be read is left out (so its port stays closed to what it meant to let in) and said
  // in `problems`.
  static PeerAccess FromConf(const std::vector<ConfLine>& lines,
                             std::vector<std::string>* problems);

  bool restricted() const { return restricted_; }
  bool Allows(PeerKind kind, std::string_view address) const;
  // The start line of a port: "port_eye accepts consoles from any address", or the rules' list
  // ("... from samehost, 192.168.10.0/24"), or "... from no address".
  std::string Describe(PeerKind kind) const;

 private:
  enum class From { kAll, kSameHost, kStaffNet, kRange };
  struct Rule {
    From from = From::kAll;
    AddressRange range;  // kRange
  };
  bool Matches(const Rule& rule, std::string_view address) const;
  static bool InAny(const std::vector<AddressRange>& ranges, std::string_view address);

  bool restricted_ = false;
  std::array<std::vector<Rule>, kAllPeerKinds.size()> rules_;
  std::vector<AddressRange> staff_;  // the staff_network line
  std::vector<AddressRange> host_;   // this machine's addresses
};
