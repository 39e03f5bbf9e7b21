/*
 * Keeps login tokens in one map from token to expiry time, under one mutex. Add makes a token, Use
 * checks and prolongs it, Alive checks without prolonging, and Remove forgets it.
 */
#include "webhall/dashboard_logins.h"

#include <sodium.h>

namespace webhall {

std::string CDashboardLogins::Add() {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  static const char* kHex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  qms::MutexLock lock(mutex_);
  const auto now = Clock::now();
  // Browsers that went away without logging out leave tokens behind; each new login sweeps out the
  // expired ones, so the map does not keep growing.
  std::erase_if(tokens_, [now](const auto& t) { return t.second < now; });
  tokens_[token] = now + lifetime_;
  return token;
}

bool CDashboardLogins::Use(const std::string& token) {
  if (token.empty()) return false;
  qms::MutexLock lock(mutex_);
  auto it = tokens_.find(token);
  const auto now = Clock::now();
  if (it == tokens_.end()) return false;
  if (it->second < now) {
    tokens_.erase(it);
    return false;
  }
  it->second = now + lifetime_;
  return true;
}

bool CDashboardLogins::Alive(const std::string& token) {
  qms::MutexLock lock(mutex_);
  auto it = tokens_.find(token);
  return it != tokens_.end() && it->second >= Clock::now();
}

void CDashboardLogins::Remove(const std::string& token) {
  qms::MutexLock lock(mutex_);
  tokens_.erase(token);
}

}  // namespace webhall
