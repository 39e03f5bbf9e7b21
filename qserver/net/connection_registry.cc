/*
 * Keeps one list of shared pointers per peer kind behind a single mutex. Lookups and counts by
 * login copy the list through Snapshot and then read each connection's login text with the
 * registry unlocked, so the registry's lock is never held while a connection's own lock is taken.
 * A result may therefore name a connection that has closed since the copy was made.
 */
#include "qserver/net/connection_registry.h"

#include <algorithm>

namespace {

// The enum value is the list's position, so every PeerKind must stay below the 6 entries of
// lists_.
std::size_t Index(PeerKind kind) {
  return static_cast<std::size_t>(kind);
}

}  // namespace

void ConnectionRegistry::Add(const ConnectionPtr& c) {
  qms::MutexLock lock(mutex_);
  // Shutdown sets gone_ before it calls on_close, so a connection whose close was already handled
  // cannot slip in here afterwards.
  if (!c->gone()) lists_[Index(c->kind())].push_back(c);
}

void ConnectionRegistry::Remove(const ConnectionPtr& c) {
  qms::MutexLock lock(mutex_);
  // Removing a connection that was never added changes nothing.
  std::erase(lists_[Index(c->kind())], c);
}

void ConnectionRegistry::Clear() {
  qms::MutexLock lock(mutex_);
  for (auto& list : lists_) list.clear();
}

std::vector<ConnectionPtr> ConnectionRegistry::Snapshot(PeerKind kind) const {
  qms::MutexLock lock(mutex_);
  return lists_[Index(kind)];
}

int ConnectionRegistry::Count(PeerKind kind) const {
  qms::MutexLock lock(mutex_);
  return static_cast<int>(lists_[Index(kind)].size());
}

// Returns the first match in the order the connections were added, or null.
ConnectionPtr ConnectionRegistry::FindByLogin(PeerKind kind, std::string_view key,
                                              std::string_view value) const {
  for (const ConnectionPtr& c : Snapshot(kind)) {
    if (c->LoginField(key) == value) return c;
  }
  return nullptr;
}

ConnectionPtr ConnectionRegistry::FindCallerByStaffer(std::string_view staffer_id) const {
  return FindByLogin(PeerKind::kCaller, "/Staffer", staffer_id);
}

ConnectionPtr ConnectionRegistry::FindCallerByCounter(std::string_view counter_id) const {
  return FindByLogin(PeerKind::kCaller, "/Counter", counter_id);
}

ConnectionPtr ConnectionRegistry::FindConsoleByController(std::string_view controller_id) const {
  return FindByLogin(PeerKind::kConsole, "/Controller", controller_id);
}

// Appends to users and returns only the number added: with 2 entries already there, 3 logged-in
// callers and 1 console, it returns 4 and leaves 6.
int ConnectionRegistry::GetUserList(std::vector<CWlUserList::User>& users) const {
  const int before = static_cast<int>(users.size());
  for (const ConnectionPtr& c : Snapshot(PeerKind::kCaller)) {
    if (c->login_text().empty()) continue;
    users.push_back({c->LoginField("/Staffer"), c->LoginField("/Name"), "Staffer",
                     c->address() + ":" + c->LoginField("/ChatPort")});
  }
  for (const ConnectionPtr& c : Snapshot(PeerKind::kConsole)) {
    if (c->login_text().empty()) continue;  // a console counts once its controller logged in
    users.push_back({c->LoginField("/Controller"), "", "Controller",
                     c->address() + ":" + c->LoginField("/ChatPort")});
  }
  return static_cast<int>(users.size()) - before;
}

int ConnectionRegistry::CountCallersOfQueue(std::string_view queue_id) const {
  int n = 0;
  for (const ConnectionPtr& c : Snapshot(PeerKind::kCaller)) {
    if (c->login_text().empty()) continue;
    for (const std::string& id : c->LoginCategories()) {
      if (id == queue_id) {
        ++n;
        // Counts a terminal once even if its login repeats the id: categories 3, 5, 3 add 1 for
        // queue 3.
        break;
      }
    }
  }
  return n;
}
