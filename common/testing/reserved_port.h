// Test support: the one way a test gets a port number for a program it starts (or a port where
// nobody listens). Why it holds: the number is kept by a socket bound to it on every address
// with SO_REUSEADDR that never listens. Meanwhile the kernel gives the number to no other socket:
// a bind to port 0 skips ports that are bound, an outgoing connection never takes a bound port as
// its own, and a bind without SO_REUSEADDR fails. A program that binds the number with
// SO_REUSEADDR (every listener of this system, PostgreSQL, chromedriver do) can bind and listen
// beside it, and gets every connection, as a socket that does not listen receives none. Until
// then, and again after the program has gone, connecting is refused; the number stays kept
// across a restart of the program for as long as the object lives.
#pragma once

#include <cstdint>

namespace qms::testing {

class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace qms::testing
