// NetSettings: what the hall's settings file (Lib\hall.conf, see conf_file.h) says about the
// server's network: who may connect to each port (PeerAccess), how many connections one address
// may hold ("connections_per_address N"), how long a peer may take to finish a message it
// has begun ("message_timeout SECONDS"), and the address every port listens on
// ("listen_address ADDRESS": an IPv4 or IPv6 address of this machine; 0.0.0.0, every IPv4
// address, by default).
#pragma once

#include <asio/ip/address.hpp>
#include <chrono>
#include <string>
#include <vector>

#include "common/base/conf_file.h"
#include "qserver/net/peer_access.h"

struct NetSettings {
  static constexpr int kDefaultPerAddress = 256;
  static constexpr std::chrono::seconds kDefaultMessageTimeout{30};

  PeerAccess access;
  int connections_per_address = kDefaultPerAddress;
  std::chrono::milliseconds message_timeout = kDefaultMessageTimeout;
  asio::ip::address listen_address = asio::ip::address_v4::any();

  // From the file's lines; a value that cannot be read keeps its default and is said in
  // `problems`.
  static NetSettings FromConf(const ConfFile& file, std::vector<std::string>* problems);
};
