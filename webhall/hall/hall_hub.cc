/*
 * Turns server messages and gateway events into payloads for the pages that listen. The public
 * methods change the shared state under mutex_, collect page and payload pairs in a Sends list
 * through Fan and FanTickets, and call Send once the lock is released. Ordinary pages get updates
 * by filter, while ticket pages get their own client's state whenever its text changes. Pages are
 * held weakly, so the hub does not keep them alive; kiosk tickets are held strongly while they
 * wait.
 */
#include "webhall/hall/hall_hub.h"

#include <optional>

#include "common/proto/data_items.h"
#include "webhall/hall/kiosk_ticket.h"
#include "webhall/hall/ticket_view.h"
#include "webhall/http/web_text.h"

namespace webhall {

namespace {

// With sounds 1 to 32 stored, storing 33 drops 1: the map is ordered by sequence number and the
// lowest goes first.
constexpr std::size_t kSpeechKept = 32;

}  // namespace

bool Audience::Wants(const PageUpdate& u) const {
  // A ticket page refuses even updates meant for everyone, such as reload and eta; FanTickets
  // brings it its state and estimate instead.
  if (!listening || ticket) return u.kind == PageUpdate::Kind::kServer;
  return filter.Wants(u);
}

void HallHub::Join(const std::shared_ptr<HallPage>& page, Audience audience) {
  Sends sends;
  {
    qms::MutexLock lock(mutex_);
    if (audience.listening && !audience.ticket) {
      // The snapshot and the registration below share one lock, so a change is either in the
      // snapshot or fanned out to the page, with none lost between them.
      sends.emplace_back(page, std::make_shared<const std::string>(SnapshotLocked(audience)));
    }
    pages_[page.get()] = {page, std::move(audience)};
    // Looks at every ticket page, but those whose text is unchanged are skipped. A new ticket page
    // starts with an empty ticket_json and so gets its state at once.
    FanTickets(sends);
  }
  Send(sends);
}

void HallHub::Retune(HallPage* page, Audience audience) {
  Sends sends;
  {
    qms::MutexLock lock(mutex_);
    auto it = pages_.find(page);
    if (it == pages_.end()) return;
    it->second.audience = std::move(audience);
    if (auto p = it->second.page.lock()) {
      sends.emplace_back(p,
                         std::make_shared<const std::string>(SnapshotLocked(it->second.audience)));
    }
  }
  Send(sends);
}

void HallHub::Leave(HallPage* page) {
  qms::MutexLock lock(mutex_);
  // The raw pointer serves as an identity only and is never dereferenced; pages are reached
  // through the weak pointer in Member.
  pages_.erase(page);
}

std::vector<std::shared_ptr<HallPage>> HallHub::Pages() const {
  std::vector<std::shared_ptr<HallPage>> pages;
  qms::MutexLock lock(mutex_);
  for (const auto& [key, member] : pages_) {
    if (auto p = member.page.lock()) pages.push_back(std::move(p));
  }
  return pages;
}

void HallHub::Apply(std::string_view xml) {
  std::vector<PageUpdate> updates;
  Sends sends;
  std::vector<std::shared_ptr<KioskTicket>> waiting;
  {
    qms::MutexLock lock(mutex_);
    // The state changes first, so that the tickets and payloads below are worked out from the new
    // state.
    state_.Apply(xml, LocalTimeText("%H:%M:%S"), updates);
    // A kiosk ticket wakes for its client_add (which changes no page) and for its queue's list.
    std::optional<qms::proto::ClientItem> added;
    // The cheap checks come first: the message is parsed here only when a kiosk ticket waits and a
    // client was added.
    if (!tickets_.empty() && qms::proto::ContentOf(xml) == "client_add") {
      if (auto m = qms::proto::DataMessage::Parse(xml)) added = qms::proto::ReadClientOf(*m);
    }
    for (auto it = tickets_.begin(); it != tickets_.end();) {
      // A true result means the ticket needs no further messages and leaves the set. OnHall runs
      // with mutex_ held.
      if ((*it)->OnHall(added ? &*added : nullptr, state_, false)) {
        it = tickets_.erase(it);
      } else {
        ++it;
      }
    }
    Fan(updates, sends);
    // Runs even when updates is empty, since a message may move a client's place without changing
    // a page.
    FanTickets(sends);
  }
  Send(sends);
  // Called after the lock is released, so the callback may use the hub itself, for example
  // StoreSpeech or Publish, which take mutex_.
  if (on_call_) {
    for (const PageUpdate& u : updates) {
      if (u.kind == PageUpdate::Kind::kCall && !u.speech.empty()) on_call_(u.id, u.seq, u.speech);
    }
  }
}

void HallHub::SetServerUp(bool up) {
  const std::string text = Wire(json::object{{"t", "server"}, {"up", up}});
  std::vector<PageUpdate> updates = {{PageUpdate::Kind::kServer, "", text, text}};
  // Back: every page's whole state again.
  if (up) {
    const std::string reload = Wire(json::object{{"t", "reload"}});
    // Order matters: pages hear that the server is back, then get their state. Fan swaps this text
    // for a snapshot, so the reload text itself is not sent.
    updates.push_back({PageUpdate::Kind::kAll, "", reload, reload});
  }
  Sends sends;
  {
    qms::MutexLock lock(mutex_);
    // Set before Fan, because the snapshots made there carry this flag.
    server_up_ = up;
    Fan(updates, sends);
  }
  Send(sends);
}

void HallHub::Publish(const std::vector<PageUpdate>& updates) {
  Sends sends;
  {
    qms::MutexLock lock(mutex_);
    Fan(updates, sends);
  }
  Send(sends);
}

void HallHub::SetEstimates(std::map<int64_t, std::string> texts) {
  Sends sends;
  {
    qms::MutexLock lock(mutex_);
    // The whole map is replaced, so a client missing from the new one loses its estimate.
    estimates_ = std::move(texts);
    FanTickets(sends);
    const std::string etas =
        Wire(json::object{{"t", "eta"}, {"queues", state_.QueueEtas(estimates_)}});
    Fan({PageUpdate{.kind = PageUpdate::Kind::kAll, .id = {}, .json = etas, .staff_json = etas}},
        sends);
  }
  Send(sends);
}

bool HallHub::server_up() const {
  qms::MutexLock lock(mutex_);
  return server_up_;
}

void HallHub::StoreSpeech(int64_t seq, std::string wav) {
  // Shared, so a reader that already has the sound can finish with it after the hub drops it.
  auto sound = std::make_shared<const std::string>(std::move(wav));
  qms::MutexLock lock(mutex_);
  speech_[seq] = std::move(sound);
  while (speech_.size() > kSpeechKept) speech_.erase(speech_.begin());
}

std::shared_ptr<const std::string> HallHub::Speech(int64_t seq) const {
  qms::MutexLock lock(mutex_);
  auto it = speech_.find(seq);
  // Null for a call whose sound was never stored or has already been dropped.
  return it == speech_.end() ? nullptr : it->second;
}

void HallHub::Watch(const std::shared_ptr<KioskTicket>& ticket) {
  qms::MutexLock lock(mutex_);
  // The ticket looks at the current state first, as its client may already be there. Doing both
  // under one lock means no message slips by between the look and the insert.
  if (!ticket->OnHall(nullptr, state_, false)) tickets_.insert(ticket);
}

void HallHub::Unwatch(KioskTicket* ticket) {
  qms::MutexLock lock(mutex_);
  std::erase_if(tickets_, [ticket](const auto& t) { return t.get() == ticket; });
}

void HallHub::Recheck(KioskTicket* ticket) {
  qms::MutexLock lock(mutex_);
  for (auto it = tickets_.begin(); it != tickets_.end(); ++it) {
    if (it->get() != ticket) continue;
    // The erase invalidates the iterator, which is why the loop is left right after it.
    if ((*it)->OnHall(nullptr, state_, false)) tickets_.erase(it);
    return;
  }
}

std::string HallHub::SnapshotLocked(const Audience& audience) const {
  json::object snap = state_.Snapshot(audience.filter, audience.staff);
  snap["server"] = server_up_;
  snap["eta"] = state_.QueueEtas(estimates_);
  return Wire(snap);
}

void HallHub::Fan(const std::vector<PageUpdate>& updates, Sends& sends) const {
  static const std::string kReload = Wire(json::object{{"t", "reload"}});
  for (const PageUpdate& u : updates) {
    // Recognised by its exact text, so a reload must be built from the same JSON as in
    // SetServerUp.
    const bool reload = u.kind == PageUpdate::Kind::kAll && u.json == kReload;
    // One payload per form, shared by every page that gets it.
    auto public_form = std::make_shared<const std::string>(u.json);
    // When both forms read the same, staff and public pages share a single string.
    auto staff_form =
        u.staff_json == u.json ? public_form : std::make_shared<const std::string>(u.staff_json);
    for (const auto& [key, member] : pages_) {
      if (!member.audience.Wants(u)) continue;
      auto page = member.page.lock();
      // A page that is gone but has not called Leave is skipped; its entry stays until then.
      if (!page) continue;
      if (reload) {
        // Made per page, because the filter and the staff form differ between audiences.
        sends.emplace_back(page,
                           std::make_shared<const std::string>(SnapshotLocked(member.audience)));
      } else {
        sends.emplace_back(page, member.audience.staff ? staff_form : public_form);
      }
    }
  }
}

void HallHub::FanTickets(Sends& sends) {
  std::optional<TicketPlaces> places;  // found once, for the first ticket page
  for (auto& [key, member] : pages_) {
    if (!member.audience.ticket) continue;
    // Built on the first ticket page met, so a hall without ticket pages pays nothing for it.
    if (!places) places.emplace(state_);
    json::object ticket = places->TicketJson(member.audience.ticket, member.audience.near_places);
    auto eta = estimates_.find(member.audience.ticket);
    // A client no longer waiting gets no estimate, even while the map still has one.
    if (eta != estimates_.end() && ticket.at("state") == "waiting")
      ticket["eta"] = Text(eta->second);
    std::string now = Wire(ticket);
    // The estimate is part of the compared text, so a new estimate alone is enough to send the
    // ticket again.
    if (now == member.ticket_json) continue;
    member.ticket_json = now;
    if (auto page = member.page.lock()) {
      sends.emplace_back(page, std::make_shared<const std::string>(std::move(now)));
    }
  }
}

void HallHub::Send(Sends& sends) {
  // The list holds strong references, so each page lives through its Deliver. Callers declare it
  // outside the locked block, so these references are also released without the lock.
  for (auto& [page, payload] : sends) page->Deliver(std::move(payload));
  sends.clear();
}

}  // namespace webhall
