// CNextClient: the waiting order a counter calls from.
#include "qserver/core/next_client.h"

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

}  // namespace

int CNextClient::ChooseNextClient(const CStaffer* staffer, const CCounter* counter) {
  if (staffer == nullptr || counter == nullptr) return -1;
  std::vector<const CAttachCategory*> entries;
  for (const CAttachCategory& e : counter->attach.entries) entries.push_back(&e);
  for (const CAttachCategory& e : staffer->attach.entries) entries.push_back(&e);

  const CAttachCategory* best_entry = nullptr;
  std::unique_ptr<CQClient> best;
  for (const CAttachCategory* e : entries) {
    std::unique_ptr<CQClient> candidate = FirstWaiting(
        order_, e->id, log_, [&](const CQClient& q) { return Callable(q, staffer->id); });
    if (candidate == nullptr) continue;
    // Priority first, then the earlier arrival; the first entry wins a tie.
    if (best == nullptr || e->priority > best_entry->priority ||
        (e->priority == best_entry->priority && candidate->time_enter < best->time_enter)) {
      best_entry = e;
      best = std::move(candidate);
    }
  }
  return best != nullptr ? best->id : -1;
}

int CNextClient::GetFirstWaiting(std::string_view queue_id) {
  std::unique_ptr<CQClient> c =
      FirstWaiting(order_, queue_id, log_, [](const CQClient& q) { return Callable(q, {}); });
  return c != nullptr ? c->id : -1;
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
