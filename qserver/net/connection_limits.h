// ConnectionLimits: how many connections the server holds, from each address and in all. The
// total stays a reserve below the process's descriptor limit, so that the database, the log and
// the listeners always find descriptors however many peers knock.
//
// I/O thread only.
#pragma once

#include <string>
#include <unordered_map>

class ConnectionLimits {
 public:
  // Descriptors kept for everything but the peers' connections.
  static constexpr int kReserve = 128;

  enum class Verdict { kAdmitted, kAddressFull, kTotalFull };

  ConnectionLimits(int per_address, int total) : per_address_(per_address), total_(total) {}
  // The total the descriptor limit leaves (after raising the soft limit as far as allowed).
  static int TotalFromDescriptorLimit();

  // Counts the connection in when there is room for it.
  Verdict Admit(const std::string& address);
  // A connection that was admitted has ended.
  void Release(const std::string& address);

  int per_address() const { return per_address_; }
  int total() const { return total_; }
  int held() const { return held_; }

 private:
  int per_address_;
  int total_;
  int held_ = 0;
  std::unordered_map<std::string, int> by_address_;
};
