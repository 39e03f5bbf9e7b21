// CDataFace: calling — choosing the next client for a counter, completing the previous one first,
// and recalling.
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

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

int CDataFace::p_call(const CWlCmdMsg& msg, const ConnectionPtr& c) {
  LogTo(log_, "开始呼叫", 5);
  CWlCurClientMsg reply;
  std::unique_ptr<CStaffer> staffer;
  std::unique_ptr<CCounter> counter;
  std::unique_ptr<CQClient> client;
  GetWndMsg(msg.P2, staffer, counter);
  if (staffer == nullptr || counter == nullptr) {
    LogTo(log_, "呼叫的柜员号码错误，或者没有登录，或者没有此窗口", 2);
    reply.err = kErrNotLoggedIn;
    reply.msg = "未登录，或者其他的设备变动";
  } else {
    OnCallBefore(*staffer, *counter, c);
    const int32_t named = qms::AtolLike(msg.cmd_data);
    if (named >= 1) {
      client = LoadClient(named);
      if (client != nullptr && !client->cur_staffer.empty() && client->cur_staffer != staffer->id) {
        return -1;  // served by another member: left alone, nothing said
      }
    } else {
      const int chosen =
          msg.P1.empty() ? ChooseNextClient(staffer.get(), counter.get()) : GetFirstWaiting(msg.P1);
      if (chosen >= 0) client = LoadClient(chosen);
    }
    // A client that cannot be marked as served is not announced: another counter could call it
    // as well.
    if (client != nullptr &&
        !Logged("CDataFace::p_call", clients_.SetServedBy(client->id, staffer->id))) {
      client = nullptr;
    }
    if (client == nullptr) {
      reply.err = kErrNoClient;
      reply.msg = "无客户";
    } else {
      client->cur_staffer = staffer->id;
      AnnounceCall(counter.get(), staffer.get(), client.get());
      reply.client = client.get();
    }
  }
  if (c != nullptr) {
    std::string text;
    if (reply.to_xml(text, log_)) {
      net_->SendText(c, text);
      net_->SendToConsoles(text);
    }
  }
  SendQueueWaitCounts();
  LogTo(log_, "开始呼叫-完毕", 5);
  return 0;
}

int CDataFace::ChooseNextClient(const CStaffer* staffer, const CCounter* counter) {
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

int CDataFace::GetFirstWaiting(std::string_view queue_id) {
  std::unique_ptr<CQClient> c =
      FirstWaiting(order_, queue_id, log_, [](const CQClient& q) { return Callable(q, {}); });
  return c != nullptr ? c->id : -1;
}

int CDataFace::GetNextClients(const CStaffer& staffer, const CCounter& counter,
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

std::unique_ptr<CQClient> CDataFace::GetStafferMsg(const CStaffer& staffer) {
  return clients_.LoadServedBy(staffer.id);
}

void CDataFace::OnCallBefore(const CStaffer& staffer, const CCounter&, const ConnectionPtr& c) {
  try {
    std::vector<std::unique_ptr<CQClient>> serving;
    std::string statement;
    if (!clients_.LoadEveryServedBy(staffer.id, serving, &statement)) {
      LogTo(log_, "OnCallBefore 打开数据库失败!sql:" + statement, 1);
      return;
    }
    for (auto& client : serving) {
      std::unique_ptr<CCategory> queue = GetCategory(client->queue_id);
      if (queue != nullptr && queue->tip_time > 0 && !queue->tip_content.empty()) {
        // Logged on failure; the visit ends all the same, without its tip.
        (void)Logged("CDataFace::OnCallBefore",
                     clients_.SetFollowUpTip(client->id, queue->tip_content,
                                             std::time(nullptr) + queue->tip_time));
      }
      CompleteVisit(*client, queue.get(), c);
    }
  } catch (const std::exception& e) {
    LogTo(log_, "CDataFace::OnCallBefore 发生异常", 1);
    LogTo(log_, std::string("  ") + e.what(), 1);
  }
}

void CDataFace::p_recall(const CWlCmdMsg& msg, const ConnectionPtr&) {
  LogTo(log_, "重呼", 5);
  std::unique_ptr<CStaffer> staffer;
  std::unique_ptr<CCounter> counter;
  GetWndMsg(msg.P2, staffer, counter);
  if (staffer == nullptr || counter == nullptr) {
    LogTo(log_, "重呼的柜员号码错误，或者没有登录，或者没有此窗口", 2);
    return;
  }
  if (std::unique_ptr<CQClient> client = GetStafferMsg(*staffer)) {
    AnnounceCall(counter.get(), staffer.get(), client.get());
  }
}
