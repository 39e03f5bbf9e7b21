#include "webhall/http/https_origin.h"

#include <gtest/gtest.h>

namespace webhall {
namespace {

// A browser's request as it reaches webhall, with the proxy's header when one is given.
Request RequestWith(const char* proto) {
  Request req{boost::beast::http::verb::post, "/api/login", 11};
  if (proto != nullptr) req.set("X-Forwarded-Proto", proto);
  return req;
}

TEST(HttpsOrigin, SecureOnlyWhenToldOrFromAListedProxy) {
  const HttpsOrigin behind(true, {});
  const HttpsOrigin proxied(false, {"10.0.0.5"});
  const HttpsOrigin plain(false, {});
  struct Case {
    const HttpsOrigin* origin;
    const char* peer;
    const char* proto;
    bool secure;
  } const cases[] = {
      {&behind, "192.168.1.9", nullptr, true},  // the setting says so
      {&proxied, "10.0.0.5", "https", true},    // the listed proxy says so
      {&proxied, "10.0.0.5", "HTTPS, http", true},
      {&proxied, "10.0.0.5", "http", false},
      {&proxied, "10.0.0.5", nullptr, false},
      {&proxied, "192.168.1.9", "https", false},  // a browser's own header is not taken
      {&plain, "127.0.0.1", "https", false},
      {&proxied, "10.0.0.5", "httpsx", false},
  };
  for (const Case& c : cases) {
    const Request req = RequestWith(c.proto);
    EXPECT_EQ(c.origin->Reached(req, c.peer), c.secure)
        << c.peer << " " << (c.proto ? c.proto : "-");
    EXPECT_EQ(c.origin->CookieFlags(req, c.peer), c.secure ? "; Secure" : "");
  }
}

}  // namespace
}  // namespace webhall
