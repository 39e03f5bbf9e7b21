/*
 * Binds an IPv4 TCP socket to a port the kernel picks and holds it open for the object's lifetime;
 * the open descriptor is the reservation.
 */
#include "common/testing/reserved_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qms::testing {

ReservedPort::ReservedPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  const int on = 1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof addr;
  // sin_port is still 0 at the bind, which asks for any free port; getsockname then fills in the
  // number given.
  if (setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // A constructor that throws gets no destructor call, so the socket is closed here.
    close(fd_);
    throw std::runtime_error("no port to reserve");
  }
  port_ = ntohs(addr.sin_port);
}

ReservedPort::~ReservedPort() {
  close(fd_);
}

}  // namespace qms::testing
