/*
 * Decides by the setting first, then by the peer's address, and reads the header last, so a peer
 * that is not listed never gets its header looked at.
 */
#include "webhall/http/https_origin.h"

#include <strings.h>

#include <algorithm>

namespace webhall {

bool HttpsOrigin::Reached(const Request& req, std::string_view peer) const {
  if (behind_https_) return true;
  // Compared as text: a proxy must be listed in the same spelling as `peer`.
  if (std::find(proxies_.begin(), proxies_.end(), peer) == proxies_.end()) return false;
  const std::optional<std::string_view> proto = Header(req, "X-Forwarded-Proto");
  if (!proto) return false;
  // A chain of proxies lists the browser's own scheme first.
  std::string_view first = proto->substr(0, proto->find(','));
  while (!first.empty() && first.front() == ' ') first.remove_prefix(1);
  while (!first.empty() && first.back() == ' ') first.remove_suffix(1);
  // The length test keeps strncasecmp inside the view and turns "httpsx" away; "HTTPS, http" was
  // cut to "HTTPS" and passes.
  return first.size() == 5 && strncasecmp(first.data(), "https", 5) == 0;
}

std::string HttpsOrigin::CookieFlags(const Request& req, std::string_view peer) const {
  return Reached(req, peer) ? "; Secure" : "";
}

}  // namespace webhall
