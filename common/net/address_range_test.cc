/*
 * Checks the range type through its public calls: which addresses a prefix covers, which texts
 * Parse refuses, and what ToString gives back. Each test walks a table and streams the text at
 * hand into its failure message, so a failing row can be told from the others.
 */
#include "common/net/address_range.h"

#include <gtest/gtest.h>

namespace {

TEST(AddressRange, ContainsWhatItsPrefixCovers) {
  struct Case {
    const char* range;
    const char* address;
    bool inside;
  };
  // Several rows sit on either side of a prefix that ends inside a byte. With 2001:db8::/33, four
  // bytes match whole and the mask is 0x80: 0x7f masks to 0 and is inside, 0x80 keeps its bit and
  // is outside.
  const Case cases[] = {
      {"192.168.10.7", "192.168.10.7", true},
      {"192.168.10.7", "192.168.10.8", false},
      {"192.168.10.0/24", "192.168.10.255", true},
      {"192.168.10.0/24", "192.168.11.0", false},
      {"10.0.0.0/8", "10.255.1.2", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"172.16.0.0/12", "172.31.255.255", true},
      {"172.16.0.0/12", "172.32.0.0", false},
      {"192.168.10.128/25", "192.168.10.127", false},
      {"192.168.10.128/25", "192.168.10.200", true},
      {"0.0.0.0/0", "203.0.113.5", true},
      {"0.0.0.0/0", "::1", false},  // an IPv4 range holds no IPv6 address
      {"127.0.0.0/8", "127.5.6.7", true},
      {"127.0.0.0/8", "::ffff:127.0.0.1", true},  // mapped IPv4 is IPv4
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      {"2001:db8::/33", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "2001:db8:8000::1", false},
      {"10.0.0.0/8", "not-an-address", false},
      {"10.0.0.0/8", "", false},
  };
  for (const Case& c : cases) {
    const qms::Result<AddressRange> r = AddressRange::Parse(c.range);
    // Ends the test at a range that does not parse, before value() is used; the EXPECT below lets
    // later rows run.
    ASSERT_TRUE(r.ok()) << c.range << ": " << r.reason();
    EXPECT_EQ(r.value().Contains(c.address), c.inside) << c.range << " " << c.address;
  }
}

TEST(AddressRange, RefusesWhatIsNoAddressOrNetwork) {
  for (const char* bad :
       {"", "hall.local", "192.168.10", "192.168.10.0/", "192.168.10.0/33", "192.168.10.0/-1",
        "192.168.10.0/24x", "192.168.10.1/24", "::1/129", "10.0.0.0/8/8", "fe80::1%eth0",
        "::ffff:10.1.0.0/112"}) {  // a mapped address is IPv4: 32 bits at most
    EXPECT_FALSE(AddressRange::Parse(bad).ok()) << bad;
  }
}

TEST(AddressRange, WritesBackAsWritten) {
  for (const char* text : {"192.168.10.7", "10.0.0.0/8", "::1", "fd00::/8", "0.0.0.0/0"}) {
    const qms::Result<AddressRange> r = AddressRange::Parse(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(r.value().ToString(), text);
  }
  // The mapped spelling is not kept, since only the four IPv4 bytes are stored.
  EXPECT_EQ(AddressRange::Parse("::ffff:10.0.0.1").value().ToString(), "10.0.0.1");
}

}  // namespace
