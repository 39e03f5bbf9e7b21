/*
 * Keeps the login tokens in one map under one mutex, each with a steady-clock expiry. Add stores a
 * fresh token, Use finds it and moves its expiry on, Alive only looks, and the calls that take an
 * account walk the whole map. An expired entry stays until an Add sweeps it out or Use meets it.
 */
#include "webhall/http/dashboard_logins.h"

#include <sodium.h>

#include <utility>

namespace webhall {

std::string DashboardLogins::Add(WebLogin login) {
  unsigned char bytes[24];
  randombytes_buf(bytes, sizeof bytes);
  static const char* kHex = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    // High half first: the byte 0xA7 becomes "a7", so 24 bytes give 48 characters.
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  qms::MutexLock lock(mutex_);
  const auto now = Clock::now();
  std::erase_if(tokens_, [now](const auto& t) { return t.second.expiry < now; });
  tokens_[token] = Entry{now + lifetime_, std::move(login)};
  return token;
}

std::optional<WebLogin> DashboardLogins::Use(const std::string& token) {
  if (token.empty()) return std::nullopt;
  qms::MutexLock lock(mutex_);
  auto it = tokens_.find(token);
  const auto now = Clock::now();
  if (it == tokens_.end()) return std::nullopt;
  if (it->second.expiry < now) {
    tokens_.erase(it);
    return std::nullopt;
  }
  it->second.expiry = now + lifetime_;
  // The caller gets a copy, so a role set later by SetRole shows only at the next Use.
  return it->second.login;
}

bool DashboardLogins::Alive(const std::string& token) {
  qms::MutexLock lock(mutex_);
  auto it = tokens_.find(token);
  return it != tokens_.end() && it->second.expiry >= Clock::now();
}

void DashboardLogins::Remove(const std::string& token) {
  qms::MutexLock lock(mutex_);
  tokens_.erase(token);
}

}  // namespace webhall

namespace webhall {

void DashboardLogins::Forget(const std::string& account) {
  qms::MutexLock lock(mutex_);
  std::erase_if(tokens_, [&](const auto& t) { return t.second.login.account == account; });
}

void DashboardLogins::SetRole(const std::string& account, qms::stores::AccountRole role) {
  qms::MutexLock lock(mutex_);
  for (auto& [token, entry] : tokens_) {
    if (entry.login.account == account) entry.login.role = role;
  }
}

}  // namespace webhall
