// SiteCheck: which requests come from the hall's own pages. The Host a request names must be one
// of the gateway's own names (a setting; by default this machine's host name, "localhost" and
// every address of its interfaces), so that a page of another site whose name was pointed at the
// hall's address (DNS rebinding) is refused. A request that changes something (a POST, a
// WebSocket upgrade) is refused when the browser says it comes from elsewhere: an Origin other
// than the hall's own (also "null", a sandboxed or file page) or "Sec-Fetch-Site: cross-site". A
// request with neither header does not come from a browser and meets only the other rules.
// Immutable after construction; any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace webhall {

class SiteCheck {
 public:
  // `names`: host names or addresses the gateway answers to; empty: MachineNames().
  explicit SiteCheck(const std::vector<std::string>& names = {});

  // This machine's host name (its full name, its ".local" name), "localhost", and its
  // interfaces' addresses.
  static std::vector<std::string> MachineNames();

  // `host`: the Host header ("name", "name:port", "[v6]:port").
  bool HostAllowed(std::string_view host) const;
  // The request's Origin and Sec-Fetch-Site headers (nullopt: absent).
  bool FromOwnSite(std::string_view host, std::optional<std::string_view> origin,
                   std::optional<std::string_view> fetch_site) const;

 private:
  std::set<std::string> names_;  // lower case, without brackets
};

}  // namespace webhall
