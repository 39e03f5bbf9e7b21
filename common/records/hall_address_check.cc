/*
 * Checks the address typed for visitors' phones and words the reason for a refusal.
 * CheckHallAddress rules out a scheme or path, splits off the port and then tests the host as a
 * name or as a bracketed IPv6 address.
 */
#include "common/records/hall_address_check.h"

#include <algorithm>
#include <cctype>

namespace qms::records {
namespace {

bool IsHostName(std::string_view host) {
  // 253 characters for a name and 63 for a label are the DNS limits.
  if (host.empty() || host.size() > 253) return false;
  std::size_t start = 0;
  while (start <= host.size()) {
    // Without a further dot the label runs to the end, and start then passes size and ends the
    // loop. After a trailing dot start equals size, so one more round finds an empty label and
    // refuses it.
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view label = host.substr(start, dot - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    start = dot + 1;
  }
  return true;
}

bool IsBracketedIpv6(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  for (char c : host.substr(1, host.size() - 2)) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
  }
  return true;
}

bool IsPort(std::string_view port) {
  // Five digits at most also keeps the sum below from overflowing.
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

}  // namespace

Outcome CheckHallAddress(std::string_view address) {
  constexpr std::string_view kExample = "，如 192.168.1.10:8080";
  if (address.empty()) return Outcome::Ok();
  // Must come before the path test, since "://" contains slashes and would get the wrong message.
  if (address.find("://") != std::string_view::npos) {
    return Outcome::Fail("“手机访问地址”不要写 http:// 或 https://，只写主机名或 IP 地址和端口" +
                         std::string(kExample) + "。");
  }
  if (address.find_first_of("/?#") != std::string_view::npos) {
    return Outcome::Fail("“手机访问地址”不能带路径，只写主机名或 IP 地址和端口" +
                         std::string(kExample) + "。");
  }
  std::string_view host = address;
  std::string_view port;
  const std::size_t colon = address.rfind(':');
  const bool ipv6 = !address.empty() && address.front() == '[';
  // Colons inside brackets belong to the address: "[fd00::1]" has no port, while in
  // "[fd00::1]:8080" the last colon follows the bracket. An unbracketed "fd00::1" splits into
  // "fd00:" and "1" and fails as a host name.
  if (colon != std::string_view::npos && (!ipv6 || colon > address.rfind(']'))) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (!IsPort(port))
      return Outcome::Fail("“手机访问地址”的端口要是 1 到 65535 之间的整数" +
                           std::string(kExample) + "。");
  }
  if (!(ipv6 ? IsBracketedIpv6(host) : IsHostName(host))) {
    return Outcome::Fail(
        "“手机访问地址”的主机名只能有字母、数字、“-”和“.”（IPv6 地址写在 [ ] 里）" +
        std::string(kExample) + "。");
  }
  return Outcome::Ok();
}

}  // namespace qms::records
