/*
 * Reads the port rules of the settings file into one rule list per kind of peer and answers
 * whether an address may connect to a kind's port. Rules only ever allow: an address gets in when
 * at least one rule of the port matches, so their order does not matter to Allows. The words
 * samehost and staffnet are kept as such in a rule and looked up in host_ and staff_ when an
 * address is checked, so a staff_network line may stand before or after the rules that use it.
 */
#include "qserver/net/peer_access.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <sys/socket.h>

namespace {

constexpr std::string_view kStaffNetworkKey = "staff_network";

// Loopback and the addresses of this machine's interfaces now.
std::vector<AddressRange> HostAddresses() {
  std::vector<AddressRange> host;
  for (const char* loop : {"127.0.0.0/8", "::1"}) host.push_back(AddressRange::Parse(loop).value());
  ifaddrs* list = nullptr;
  // If the interfaces cannot be listed, samehost still means loopback.
  if (getifaddrs(&list) != 0) return host;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // getifaddrs also lists interfaces that have no address; their ifa_addr is null.
    if (i->ifa_addr == nullptr) continue;
    const int family = i->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    char text[NI_MAXHOST] = {};
    const socklen_t size = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (getnameinfo(i->ifa_addr, size, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) {
      continue;
    }
    if (qms::Result<AddressRange> r = AddressRange::Parse(text); r.ok()) host.push_back(r.value());
  }
  freeifaddrs(list);
  return host;
}

// The pointer is into kAllPeerKinds, not to a copy. Null means the key is no port's, which is so
// for "all" too; the caller tells the two apart.
const PeerKind* KindOfKey(std::string_view key) {
  for (const PeerKind& kind : kAllPeerKinds) {
    if (InfoOf(kind).port_key == key) return &kind;
  }
  return nullptr;
}

}  // namespace

PeerAccess PeerAccess::FromConf(const std::vector<ConfLine>& lines,
                                std::vector<std::string>* problems) {
  PeerAccess access;
  auto problem = [&](const ConfLine& line, const std::string& why) {
    if (problems != nullptr) problems->push_back(HallConfProblem(line, why));
  };
  for (const ConfLine& line : lines) {
    const std::string& key = line.words[0];
    if (key == kStaffNetworkKey) {
      for (std::size_t i = 1; i < line.words.size(); ++i) {
        qms::Result<AddressRange> r = AddressRange::Parse(line.words[i]);
        if (r.ok()) {
          // Networks are judged one by one: an unreadable one is reported and the others on its
          // line still count. Several staff_network lines add up.
          access.staff_.push_back(r.value());
        } else {
          problem(line, r.reason());
        }
      }
      continue;
    }
    const PeerKind* kind = KindOfKey(key);
    if (kind == nullptr && key != "all") continue;  // another setting
    // Set before the rule is read, so that a faulty rule closes ports rather than leaving them
    // open: a lone "port_eye" with no address still restricts. It holds for all ports, so one rule
    // for one port shuts those without any.
    access.restricted_ = true;
    if (line.words.size() != 2) {
      problem(line, "规则应为“端口 地址”两项，此行未采用");
      continue;
    }
    Rule rule;
    const std::string& from = line.words[1];
    if (from == "all") {
      rule.from = From::kAll;
    } else if (from == "samehost") {
      rule.from = From::kSameHost;
    } else if (from == "staffnet") {
      rule.from = From::kStaffNet;
    } else if (qms::Result<AddressRange> r = AddressRange::Parse(from); r.ok()) {
      rule.from = From::kRange;
      rule.range = r.value();
    } else {
      problem(line, r.reason() + "，此行未采用");
      continue;
    }
    for (PeerKind k : kAllPeerKinds) {
      // A null kind stands for "all" here, and the rule is copied to every port's list.
      if (kind == nullptr || *kind == k) access.rules_[static_cast<std::size_t>(k)].push_back(rule);
    }
  }
  // Taken once, after all lines are read; an address the machine gains later is not part of
  // samehost until the settings are read again.
  if (access.restricted_) access.host_ = HostAddresses();
  return access;
}

bool PeerAccess::InAny(const std::vector<AddressRange>& ranges, std::string_view address) {
  for (const AddressRange& r : ranges) {
    if (r.Contains(address)) return true;
  }
  return false;
}

bool PeerAccess::Matches(const Rule& rule, std::string_view address) const {
  switch (rule.from) {
    case From::kAll:
      // The address is not parsed for this rule, so it matches whatever the text is.
      return true;
    case From::kSameHost:
      return InAny(host_, address);
    case From::kStaffNet:
      return InAny(staff_, address);
    case From::kRange:
      return rule.range.Contains(address);
  }
  return false;
}

bool PeerAccess::Allows(PeerKind kind, std::string_view address) const {
  if (!restricted_) return true;
  for (const Rule& rule : rules_[static_cast<std::size_t>(kind)]) {
    if (Matches(rule, address)) return true;
  }
  return false;
}

std::string PeerAccess::Describe(PeerKind kind) const {
  const PeerKindInfo& info = InfoOf(kind);
  std::string line = std::string(info.port_key) + " accepts " + std::string(info.plural) + " from ";
  const std::vector<Rule>& rules = rules_[static_cast<std::size_t>(kind)];
  // Must come before the test for empty rules: an unrestricted value has empty lists as well, and
  // there they mean any address, not none.
  if (!restricted_) return line + "any address";
  if (rules.empty()) return line + "no address";
  std::string list;
  for (const Rule& rule : rules) {
    if (!list.empty()) list += ", ";
    switch (rule.from) {
      case From::kAll:
        // One such rule opens the port whatever the others say, so the list gathered so far is
        // dropped.
        return line + "any address";
      case From::kSameHost:
        list += "samehost";
        break;
      case From::kStaffNet: {
        std::string nets;
        for (const AddressRange& r : staff_) nets += (nets.empty() ? "" : " ") + r.ToString();
        // A staffnet rule without networks matches nobody; "not set" makes that visible in the
        // start line.
        list += "staffnet (" + (nets.empty() ? std::string("not set") : nets) + ")";
        break;
      }
      case From::kRange:
        list += rule.range.ToString();
        break;
    }
  }
  return line + list;
}
