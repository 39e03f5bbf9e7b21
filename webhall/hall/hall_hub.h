// HallHub: the one place the hall's shared state lives: what the pages show (HallState), whether
// the server is there, the last calls' sounds, the kiosk tickets waiting for their client, and the
// pages that listen. Messages from the server are applied here; each update becomes one immutable
// payload, made under the lock and handed to the pages that want it after the lock is released
// (each page writes it from its own bounded queue).
//
// Thread-safe: the server link's strand applies messages, the pages join and leave from the
// network thread, workers store sounds.
#pragma once

#include "webhall/hall/layer_guard.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/base/thread_annotations.h"
#include "webhall/hall/hall_state.h"

namespace webhall {

class KioskTicket;

// A page as the hub sees it.
class HallPage {
 public:
  virtual ~HallPage() = default;
  // One payload to send; called outside the hub's lock, from any thread.
  virtual void Deliver(std::shared_ptr<const std::string> payload) = 0;
  // Closes the page (the gateway stops); any thread.
  virtual void Shut() = 0;
};

// What a page hears: the updates its filter wants, in the staff form (with names) or the public
// one; a counter page before its login hears only whether the server is there.
struct Audience {
  PageFilter filter;
  bool staff = false;
  bool listening = true;
  // A ticket page: its client's state only (TicketJson), sent when it changes.
  int64_t ticket = 0;
  int near_places = 3;
  bool Wants(const PageUpdate& u) const;
};

class HallHub {
 public:
  // Joins with the page's snapshot sent first (none for a page that is not listening).
  void Join(const std::shared_ptr<HallPage>& page, Audience audience);
  // A new audience (a counter page's login), with its snapshot.
  void Retune(HallPage* page, Audience audience);
  void Leave(HallPage* page);
  // Every page that listens now.
  std::vector<std::shared_ptr<HallPage>> Pages() const;

  // The server link's messages and its coming and going.
  void Apply(std::string_view xml);
  void SetServerUp(bool up);
  // Updates made elsewhere (a call's sound is ready).
  void Publish(const std::vector<PageUpdate>& updates);

  bool server_up() const;
  // Reads the state under the lock.
  template <class Fn>
  auto Read(Fn fn) const {
    qms::MutexLock lock(mutex_);
    return fn(state_, server_up_);
  }

  // The waiting clients' wait estimates ("预计等候约 12 分钟"), by client id; ticket pages get
  // them.
  void SetEstimates(std::map<int64_t, std::string> texts);

  // The last calls' sounds (WAV), by call sequence number.
  void StoreSpeech(int64_t seq, std::string wav);
  std::shared_ptr<const std::string> Speech(int64_t seq) const;

  // Kiosk tickets that wait for their client_add and their place in the queue's list.
  void Watch(const std::shared_ptr<KioskTicket>& ticket);
  void Unwatch(KioskTicket* ticket);
  // Lets a ticket look at the state again (its printed ticket came).
  void Recheck(KioskTicket* ticket);

  // Called (outside the lock) for each new call with its speech text; set before the first
  // message.
  using CallFn = std::function<void(const std::string& counter, int64_t seq, const std::string&)>;
  void set_on_call(CallFn fn) { on_call_ = std::move(fn); }

 private:
  struct Member {
    std::weak_ptr<HallPage> page;
    Audience audience;
    std::string ticket_json = {};  // what a ticket page was sent last
  };
  using Sends =
      std::vector<std::pair<std::shared_ptr<HallPage>, std::shared_ptr<const std::string>>>;
  std::string SnapshotLocked(const Audience& audience) const QMS_REQUIRES(mutex_);
  void Fan(const std::vector<PageUpdate>& updates, Sends& sends) const QMS_REQUIRES(mutex_);
  void FanTickets(Sends& sends) QMS_REQUIRES(mutex_);
  static void Send(Sends& sends);

  CallFn on_call_;

  mutable qms::Mutex mutex_;
  HallState state_ QMS_GUARDED_BY(mutex_);
  bool server_up_ QMS_GUARDED_BY(mutex_) = false;
  std::map<HallPage*, Member> pages_ QMS_GUARDED_BY(mutex_);
  std::map<int64_t, std::shared_ptr<const std::string>> speech_ QMS_GUARDED_BY(mutex_);
  std::map<int64_t, std::string> estimates_ QMS_GUARDED_BY(mutex_);
  std::set<std::shared_ptr<KioskTicket>> tickets_ QMS_GUARDED_BY(mutex_);
};

}  // namespace webhall
