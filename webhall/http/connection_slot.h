// ConnectionSlot: one connection's share of its address's allowance (see Listener), given back
// when the connection ends, from any thread.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace webhall {

class Listener;

class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<Listener> listener, std::string address)
      : listener_(std::move(listener)), address_(std::move(address)) {}
  ~ConnectionSlot();
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  const std::string& address() const { return address_; }

 private:
  std::shared_ptr<Listener> listener_;
  std::string address_;
};

}  // namespace webhall
