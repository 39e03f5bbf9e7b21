// HttpsOrigin: whether a browser reached the pages over https, for the session cookie's Secure
// flag. webhall itself speaks plain HTTP; behind an https proxy it is told so by a setting
// (/Data Web/Https 1), or it takes the proxy's "X-Forwarded-Proto: https", but only from the
// proxies' addresses it is given (/Data Web/Proxies): from anywhere else the header is ignored,
// since any browser can send it. Immutable after construction; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "webhall/http/http_reply.h"

namespace webhall {

class HttpsOrigin {
 public:
  HttpsOrigin(bool behind_https, std::vector<std::string> proxies)
      : behind_https_(behind_https), proxies_(std::move(proxies)) {}

  // `peer`: the address the request came from.
  bool Reached(const Request& req, std::string_view peer) const;
  // The attributes a session cookie of that request ends with: "; Secure" when it came by https.
  std::string CookieFlags(const Request& req, std::string_view peer) const;

 private:
  bool behind_https_;
  std::vector<std::string> proxies_;
};

}  // namespace webhall
