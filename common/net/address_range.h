// AddressRange: one address or one network of IPv4 or IPv6 addresses ("192.168.10.7",
// "192.168.10.0/24", "::1", "fd00::/8"), and whether an address lies in it. An IPv4 address
// written as IPv6 ("::ffff:10.0.0.1") is taken as the IPv4 address it maps, on both sides.
//
// A plain value; safe to share between threads once made.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/base/outcome.h"

class AddressRange {
 public:
  // Reads "ADDRESS" or "ADDRESS/PREFIX"; fails on anything else (a name, a prefix longer than
  // the address, bits set beyond the prefix), saying why.
  static qms::Result<AddressRange> Parse(std::string_view text);

  // Whether the address (as text) lies in the range; false for a text that is no address.
  bool Contains(std::string_view address) const;
  // As it is written back: the address, and "/PREFIX" for a network.
  std::string ToString() const;

 private:
  struct Bytes {
    bool v6 = false;
    std::array<uint8_t, 16> b{};
  };
  static bool ReadAddress(std::string_view text, Bytes& out);

  Bytes base_;
  int prefix_ = 0;  // bits that must match
};
