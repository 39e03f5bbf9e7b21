// ResumeStore: what lets a restarted gateway take its counters' logins up again. For each counter
// login it keeps the staff member, the counter and an expiry under a hash of the session's token,
// in a small file of its own (never the token, never a password): a page that comes back after the
// restart with its token finds its login there, and the gateway asks the server to resume it.
//
// Threads: the network thread only.
#pragma once

#include "webhall/pages/layer_guard.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

class CWlLog;

namespace webhall {

class ResumeStore {
 public:
  struct Login {
    std::string staff;
    std::string counter;
  };
  using Clock = std::chrono::system_clock;

  // Reads the file (an empty path keeps nothing); entries past their expiry are dropped.
  ResumeStore(std::string path, CWlLog* log);

  void Keep(const std::string& token, const Login& login, Clock::time_point until);
  void Forget(const std::string& token);
  // The login kept for that token, taken out of the store (a resumed login is kept again).
  std::optional<Login> Take(const std::string& token);

 private:
  struct Entry {
    Login login;
    Clock::time_point until;
  };
  void Save();

  const std::string path_;
  CWlLog* const log_;
  std::map<std::string, Entry> by_hash_;
};

}  // namespace webhall
