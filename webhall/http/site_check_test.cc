/*
 * Checks SiteCheck with a fixed list of names, with the machine's own names, and with combinations
 * of Host, Origin and Sec-Fetch-Site.
 */
#include "webhall/http/site_check.h"

#include <gtest/gtest.h>

namespace webhall {
namespace {

TEST(SiteCheck, HostsAreTheConfiguredNames) {
  // One IPv6 address is configured with brackets and one without; both must match the bracketed
  // form a Host header uses.
  const SiteCheck check({"hall.clinic.local", "192.168.5.20", "[fe80::1]", "fd00::7"});
  for (const char* ok : {"hall.clinic.local", "HALL.clinic.local:8080", "192.168.5.20:80",
                         "[fe80::1]:8080", "[fd00::7]", "127.0.0.1:8080", "127.9.9.9"}) {
    EXPECT_TRUE(check.HostAllowed(ok)) << ok;
  }
  for (const char* bad : {"evil.example", "hall.clinic.local.evil.example", "192.168.5.21", "",
                          "[fe80::2]:8080", "128.0.0.1"}) {
    EXPECT_FALSE(check.HostAllowed(bad)) << bad;
  }
}

TEST(SiteCheck, TheMachinesOwnNamesByDefault) {
  const SiteCheck check;
  for (const std::string& name : SiteCheck::MachineNames()) {
    // A name containing a colon is an IPv6 address and gets the brackets a Host header would have.
    EXPECT_TRUE(check.HostAllowed(name.find(':') != std::string::npos ? "[" + name + "]" : name))
        << name;
  }
  EXPECT_TRUE(check.HostAllowed("localhost:8080"));
  EXPECT_FALSE(check.HostAllowed("evil.example"));
}

TEST(SiteCheck, ChangesComeFromTheHallsOwnPagesOrNoBrowser) {
  const SiteCheck check({"hall"});
  struct Case {
    const char* host;
    std::optional<std::string_view> origin, fetch_site;
    bool allowed;
  };
  // Each case differs from an accepted one in a single point where possible. In the last, Origin
  // and Host agree and the browser reports the same origin, so only the list of names can refuse
  // it.
  for (const Case& c : {
           Case{"hall:8080", std::nullopt, std::nullopt, true},  // not a browser
           Case{"hall:8080", "http://hall:8080", "same-origin", true},
           Case{"hall:8080", "https://hall:8080", std::nullopt, true},
           Case{"hall:8080", std::nullopt, "none", true},  // typed into the address bar
           Case{"hall:8080", "http://evil.example", std::nullopt, false},
           Case{"hall:8080", "null", std::nullopt, false},
           Case{"hall:8080", "http://hall:9090", std::nullopt, false},
           Case{"hall:8080", std::nullopt, "cross-site", false},
           Case{"hall:8080", "http://hall:8080", "cross-site", false},
           Case{"evil.example", "http://evil.example", "same-origin", false},  // rebinding
       }) {
    EXPECT_EQ(check.FromOwnSite(c.host, c.origin, c.fetch_site), c.allowed)
        << c.host << " " << c.origin.value_or("-") << " " << c.fetch_site.value_or("-");
  }
}

}  // namespace
}  // namespace webhall
