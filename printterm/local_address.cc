/*
 * Resolves the machine's own host name to IPv4 and formats the first address found; print jobs are
 * later matched against this text.
 */
#include "printterm/local_address.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

qms::Result<std::string> FindLocalAddress() {
  char host[256] = {};
  // The last byte is held back and stays zero, so the name is terminated even if it was cut.
  if (gethostname(host, sizeof host - 1) != 0) {
    return qms::Outcome::Fail(std::string("网络失败：\ngethostname(") + std::to_string(errno) +
                              "): " + std::strerror(errno));
  }
  addrinfo hints{};
  // Restricting the lookup to IPv4 is what makes the sockaddr_in cast below valid.
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host, nullptr, &hints, &found);
  if (rc != 0 || found == nullptr) {
    return qms::Outcome::Fail(std::string("网络失败：\ngetaddrinfo(") + std::to_string(rc) +
                              "): " + gai_strerror(rc));
  }
  const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const uint32_t a = ntohl(in->sin_addr.s_addr);
  freeaddrinfo(found);
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
         std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
}
