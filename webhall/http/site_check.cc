/*
 * Decides whether a request's Host, Origin and Sec-Fetch-Site values belong to this site. The
 * constructor reduces each configured name to one normal form through HostName, and HostAllowed
 * reduces the request's Host the same way, so a plain set lookup decides. FromOwnSite asks
 * HostAllowed first and then weighs the two browser headers.
 */
#include "webhall/http/site_check.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace webhall {

namespace {

std::string Lower(std::string_view text) {
  // Only ASCII letters change, whatever the locale; other bytes pass as they are.
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The name part of a Host value: without the port and an IPv6 address's brackets.
std::string HostName(std::string_view host) {
  // "[fe80::1]:8080" has its "]" at index 8, so the seven characters between the brackets remain.
  // An unclosed bracket gives an empty name, which the constructor never stores, so it matches
  // nothing.
  if (!host.empty() && host.front() == '[') {
    const std::size_t end = host.find(']');
    return end == std::string_view::npos ? std::string() : Lower(host.substr(1, end - 1));
  }
  const std::size_t colon = host.find(':');
  if (colon != host.rfind(':')) return Lower(host);  // a bare IPv6 address (a setting's form)
  return Lower(host.substr(0, colon));
}

}  // namespace

SiteCheck::SiteCheck(const std::vector<std::string>& names) {
  for (const std::string& n : names.empty() ? MachineNames() : names) {
    const std::string name = HostName(n);
    if (!name.empty()) names_.insert(name);
  }
}

std::vector<std::string> SiteCheck::MachineNames() {
  std::vector<std::string> out = {"localhost"};
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) == 0 && name[0]) {
    out.emplace_back(name);
    out.emplace_back(std::string(name) + ".local");  // its mDNS name
    // Needs a resolver; when the lookup fails, the names found so far still stand.
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* info = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &info) == 0) {
      if (info && info->ai_canonname) out.emplace_back(info->ai_canonname);
      freeaddrinfo(info);
    }
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) == 0) {
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      // An interface may be listed without an address.
      if (!a->ifa_addr) continue;
      char text[INET6_ADDRSTRLEN] = {};
      if (a->ifa_addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
      } else if (a->ifa_addr->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text,
                  sizeof text);
      }
      if (text[0]) out.emplace_back(text);
    }
    freeifaddrs(list);
  }
  return out;
}

bool SiteCheck::HostAllowed(std::string_view host) const {
  const std::string name = HostName(host);
  if (names_.count(name)) return true;
  // Any loopback address reaches only this machine.
  in_addr v4{};
  return inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool SiteCheck::FromOwnSite(std::string_view host, std::optional<std::string_view> origin,
                            std::optional<std::string_view> fetch_site) const {
  if (!HostAllowed(host)) return false;
  if (fetch_site && Lower(*fetch_site) == "cross-site") return false;
  if (!origin) return true;
  const std::string o = Lower(*origin);
  const std::string h = Lower(host);
  return o == "http://" + h || o == "https://" + h;
}

}  // namespace webhall
