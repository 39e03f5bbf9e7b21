/*
 * Parses an address or network into network-order bytes plus a prefix length, then tests other
 * addresses against it bit by bit. Parse and Contains both read text through ReadAddress, so
 * mapped IPv4 is reduced to four bytes on either side before families are compared.
 */
#include "common/net/address_range.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

bool AddressRange::ReadAddress(std::string_view text, Bytes& out) {
  // inet_pton needs a zero-terminated string, which a string_view does not promise.
  const std::string s(text);
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    out.v6 = false;
    std::memcpy(out.b.data(), &v4, 4);
    return true;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return false;
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(v6.s6_addr, kMapped, sizeof kMapped) == 0) {
    out.v6 = false;
    std::memcpy(out.b.data(), v6.s6_addr + 12, 4);
  } else {
    out.v6 = true;
    std::memcpy(out.b.data(), v6.s6_addr, 16);
  }
  return true;
}

qms::Result<AddressRange> AddressRange::Parse(std::string_view text) {
  AddressRange r;
  const std::size_t slash = text.find('/');
  // Without a slash, find gives npos and substr takes the whole text.
  if (!ReadAddress(text.substr(0, slash), r.base_)) {
    return qms::Outcome::Fail("不是地址：" + std::string(text));
  }
  const int bits = r.base_.v6 ? 128 : 32;
  r.prefix_ = bits;
  if (slash != std::string_view::npos) {
    const std::string_view p = text.substr(slash + 1);
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), r.prefix_);
    // Requiring the number to end where the text ends refuses "24x" and "8/8".
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || r.prefix_ < 0 ||
        r.prefix_ > bits) {
      return qms::Outcome::Fail("网络前缀长度不对：" + std::string(text));
    }
  }
  for (int i = r.prefix_; i < bits; ++i) {
    if ((r.base_.b[i / 8] >> (7 - i % 8)) & 1) {
      return qms::Outcome::Fail("网络地址在前缀之后还有位：" + std::string(text));
    }
  }
  return r;
}

bool AddressRange::Contains(std::string_view address) const {
  Bytes a;
  if (!ReadAddress(address, a) || a.v6 != base_.v6) return false;
  const int whole = prefix_ / 8;
  if (std::memcmp(a.b.data(), base_.b.data(), static_cast<std::size_t>(whole)) != 0) return false;
  const int rest = prefix_ % 8;
  // Also keeps a /128 from reading b[16], past the array.
  if (rest == 0) return true;
  const uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a.b[whole] & mask) == (base_.b[whole] & mask);
}

std::string AddressRange::ToString() const {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(base_.v6 ? AF_INET6 : AF_INET, base_.b.data(), text, sizeof text);
  std::string s = text;
  if (prefix_ != (base_.v6 ? 128 : 32)) s += "/" + std::to_string(prefix_);
  return s;
}
