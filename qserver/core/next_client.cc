// CNextClient: the waiting order a counter calls from.
#include "qserver/core/next_client.h"

#include <algorithm>

#include "common/base/wl_log.h"

namespace {

// Whether a waiting client may be called by the member (`staffer_id` empty: by anybody who does
// not hold a reservation).
bool Callable(const CQClient& c, std::string_view staffer_id) {
  return !c.IsLocked() && (c.queue_next.empty() || c.queue_next == staffer_id);
}

// The first client of a queue's waiting order that passes `accept`.
template <typename Accept>
std::unique_ptr<CQClient> FirstWaiting(const qms::stores::QueueOrderStore& order,
                                       std::string_view queue_id, CWlLog* log, Accept accept) {
  for (const bool head_only : {true, false}) {
    std::unique_ptr<CQClient> found;
    int rows = 0;
    std::string statement;
    const CDbStatus s = order.VisitWaiting(
        queue_id, head_only,
        [&](std::unique_ptr<CQClient> c, int) {
          if (c != nullptr && accept(*c)) found = std::move(c);
          return found == nullptr;
        },
        &rows, &statement);
    if (!s) {
      LogTo(log, "p_call 数据库表查询失败：" + statement, 1);
      return nullptr;
    }
    if (found != nullptr) return found;
    if (rows < qms::stores::QueueOrderStore::kWaitingHeadRows) break;  // that was the whole line
  }
  return nullptr;
}

// Hands out the row of the client found (as a single client's row reads, with no position) and
// its id; -1 when there is none.
int Chosen(std::unique_ptr<CQClient> found, std::unique_ptr<CQClient>* chosen) {
  const int id = found != nullptr ? found->id : -1;
  if (found != nullptr) found->position = -1;
  if (chosen != nullptr) *chosen = std::move(found);
  return id;
}

}  // namespace

int CNextClient::ChooseNextClient(const CStaffer* staffer, const CCounter* counter,
                                  std::unique_ptr<CQClient>* chosen) {
  if (chosen != nullptr) chosen->reset();
  if (staffer == nullptr || counter == nullptr) return -1;
  std::vector<const CAttachCategory*> entries;
  for (const CAttachCategory& e : counter->attach.entries) entries.push_back(&e);
  for (const CAttachCategory& e : staffer->attach.entries) entries.push_back(&e);

  // Each queue's first callable client, by queue: a queue attached to both the counter and the
  // member is read once.
  std::vector<std::pair<std::string, std::unique_ptr<CQClient>>> firsts;
  const CAttachCategory* best_entry = nullptr;
  std::unique_ptr<CQClient>* best = nullptr;  // an entry of firsts, filled before it is taken
  firsts.reserve(entries.size());             // so that `best` stays valid
  for (const CAttachCategory* e : entries) {
    auto read = std::find_if(firsts.begin(), firsts.end(),
                             [e](const auto& first) { return first.first == e->id; });
    if (read == firsts.end()) {
      firsts.emplace_back(e->id, FirstWaiting(order_, e->id, log_, [&](const CQClient& q) {
                            return Callable(q, staffer->id);
                          }));
      read = firsts.end() - 1;
    }
    std::unique_ptr<CQClient>& candidate = read->second;
    if (candidate == nullptr) continue;
    // Priority first, then the earlier arrival; the first entry wins a tie.
    if (best == nullptr || e->priority > best_entry->priority ||
        (e->priority == best_entry->priority && candidate->time_enter < (*best)->time_enter)) {
      best_entry = e;
      best = &candidate;
    }
  }
  return Chosen(best != nullptr ? std::move(*best) : nullptr, chosen);
}

int CNextClient::GetFirstWaiting(std::string_view queue_id, std::unique_ptr<CQClient>* chosen) {
  return Chosen(
      FirstWaiting(order_, queue_id, log_, [](const CQClient& q) { return Callable(q, {}); }),
      chosen);
}

int CNextClient::GetNextClients(const CStaffer& staffer, const CCounter& counter,
                                std::vector<std::unique_ptr<CQClient>>& clients) {
  clients.clear();
  const CAttachCategory* top = nullptr;
  for (const auto* list : {&staffer.attach.entries, &counter.attach.entries}) {
    for (const CAttachCategory& e : *list) {
      if (top == nullptr || e.priority > top->priority) top = &e;
    }
  }
  if (top == nullptr) return 0;
  int rows = 0;
  std::string statement;
  const CDbStatus s = order_.VisitWaiting(
      top->id, false,
      [&clients](std::unique_ptr<CQClient> c, int) {
        if (c != nullptr && !c->IsLocked()) clients.push_back(std::move(c));
        return true;
      },
      &rows, &statement);
  if (!s) {
    LogTo(log_, "p_call 数据库表查询失败：" + statement, 1);
    return 0;
  }
  return static_cast<int>(clients.size());
}

std::unique_ptr<CQClient> CNextClient::GetStafferMsg(const CStaffer& staffer) {
  return clients_.LoadServedBy(staffer.id);
}
