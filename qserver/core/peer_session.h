// PeerSession: what a connected peer has logged in as, for its rights (the login text keeps the
// protocol's own record of a staff or controller login): the counters logged in at through it (a
// caller terminal's one counter, or the keypads an outside program relays), whether a controller
// login is stored, and whether the login presented the hall's gateway secret. The core's logins
// write it; the dispatch's access policy and the broadcasts to consoles read it. A caller terminal
// the gateway holds for a counter page carries a hold: when its connection goes, the login waits
// that long for the gateway to take it up again before the counter is logged off. Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "common/base/thread_annotations.h"

// Header-only: the network service, which knows the core's port headers alone, holds one per
// connection.
class PeerSession {
 public:
  void LoggedInAt(std::string counter_id) QMS_EXCLUDES(mutex_) {
    qms::MutexLock lock(mutex_);
    counters_.insert(std::move(counter_id));
  }
  void LoggedOffAt(std::string_view counter_id) QMS_EXCLUDES(mutex_) {
    qms::MutexLock lock(mutex_);
    if (auto it = counters_.find(counter_id); it != counters_.end()) counters_.erase(it);
  }
  bool HoldsCounter(std::string_view counter_id) const QMS_EXCLUDES(mutex_) {
    qms::MutexLock lock(mutex_);
    return counters_.find(counter_id) != counters_.end();
  }

  // The gateway holds this caller terminal's login for `grace` after its connection goes.
  void HoldFor(std::chrono::seconds grace) QMS_EXCLUDES(mutex_) {
    qms::MutexLock lock(mutex_);
    hold_ = grace;
  }
  std::chrono::seconds hold() const QMS_EXCLUDES(mutex_) {
    qms::MutexLock lock(mutex_);
    return hold_;
  }

  // Set before a controller login runs: whether it presented the gateway secret.
  void SetPresentsGatewaySecret(bool presents) QMS_EXCLUDES(mutex_) {
    qms::MutexLock lock(mutex_);
    gateway_secret_ = presents;
  }
  // A controller login was stored.
  void ControllerLoggedIn() QMS_EXCLUDES(mutex_) {
    qms::MutexLock lock(mutex_);
    controller_ = true;
  }
  bool controller() const QMS_EXCLUDES(mutex_) {
    qms::MutexLock lock(mutex_);
    return controller_;
  }
  // A controller that logged in with the gateway secret: the hall's own gateway.
  bool gateway() const QMS_EXCLUDES(mutex_) {
    qms::MutexLock lock(mutex_);
    return controller_ && gateway_secret_;
  }

 private:
  mutable qms::Mutex mutex_;
  std::set<std::string, std::less<>> counters_ QMS_GUARDED_BY(mutex_);
  bool controller_ QMS_GUARDED_BY(mutex_) = false;
  bool gateway_secret_ QMS_GUARDED_BY(mutex_) = false;
  std::chrono::seconds hold_ QMS_GUARDED_BY(mutex_){0};
};
