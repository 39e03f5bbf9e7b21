// CDataFace: calling — choosing the next client for a counter, completing the previous one first,
// and recalling.
#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/db/sql_text.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"

namespace {

constexpr const char* kWaitingOrder =
    "select * from client_pool where c_queue_id=? and (c_cur_staffer is null or c_cur_staffer='') "
    "order by c_float, c_time_enter";
// The head of that order. A call nearly always takes the first waiting client, so the whole line
// is read only when the head holds nobody callable.
constexpr int kHeadRows = 16;
constexpr const char* kWaitingHead =
    "select top 16 * from client_pool where c_queue_id=? and (c_cur_staffer is null or "
    "c_cur_staffer='') order by c_float, c_time_enter";

// Whether a waiting client may be called by the member (`staffer_id` empty: by anybody who does
// not hold a reservation).
bool Callable(const CQClient& c, std::string_view staffer_id) {
  return !c.IsLocked() && (c.queue_next.empty() || c.queue_next == staffer_id);
}

// The first client of a queue's waiting order that passes `accept`.
template <typename Accept>
std::unique_ptr<CQClient> FirstWaiting(CADODatabase& db, std::string_view queue_id, CWlLog* log,
                                       Accept accept) {
  for (const char* statement : {kWaitingHead, kWaitingOrder}) {
    CADORecordset rs(&db);
    if (!rs.Open(statement, {std::string(queue_id)})) {
      LogTo(log, "p_call 数据库表查询失败：" + RenderStatement(statement, {std::string(queue_id)}),
            1);
      return nullptr;
    }
    int rows = 0;
    for (; !rs.IsEOF(); rs.MoveNext(), ++rows) {
      std::unique_ptr<CQClient> c = CQClient::CreateFromDb(rs, -1, log);
      if (c != nullptr && accept(*c)) return c;
    }
    if (rows < kHeadRows) break;  // that was the whole line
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
    if (client == nullptr) {
      reply.err = kErrNoClient;
      reply.msg = "无客户";
    } else {
      db_.Execute("update client_pool set c_cur_staffer=? where c_id=?", {staffer->id, client->id});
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
    std::unique_ptr<CQClient> candidate =
        FirstWaiting(db_, e->id, log_, [&](const CQClient& q) { return Callable(q, staffer->id); });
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
      FirstWaiting(db_, queue_id, log_, [](const CQClient& q) { return Callable(q, {}); });
  return c != nullptr ? c->id : -1;
}

int CDataFace::GetWaitingCount(std::string_view queue_id) {
  CADORecordset rs(&db_);
  int32_t n = 0;
  if (rs.Open("select count(*) as n from client_pool where c_queue_id=? and (c_cur_staffer is "
              "null or c_cur_staffer='')",
              {std::string(queue_id)})) {
    rs.GetFieldValue("n", n);
  }
  return n;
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
  CADORecordset rs(&db_);
  if (!rs.Open(kWaitingOrder, {top->id})) {
    LogTo(log_, "p_call 数据库表查询失败：" + RenderStatement(kWaitingOrder, {top->id}), 1);
    return 0;
  }
  for (int pos = 0; !rs.IsEOF(); rs.MoveNext(), ++pos) {
    std::unique_ptr<CQClient> c = CQClient::CreateFromDb(rs, pos, log_);
    if (c != nullptr && !c->IsLocked()) clients.push_back(std::move(c));
  }
  return static_cast<int>(clients.size());
}

std::unique_ptr<CQClient> CDataFace::GetStafferMsg(const CStaffer& staffer) {
  return LoadFirstClient("select * from client_pool where c_cur_staffer=?", staffer.id);
}

void CDataFace::OnCallBefore(const CStaffer& staffer, const CCounter&, const ConnectionPtr& c) {
  try {
    const char* statement = "select * from client_pool where c_cur_staffer=?";
    CADORecordset rs(&db_);
    if (!rs.Open(statement, {staffer.id})) {
      LogTo(log_, "OnCallBefore 打开数据库失败!sql:" + RenderStatement(statement, {staffer.id}), 1);
      return;
    }
    std::vector<std::unique_ptr<CQClient>> serving;
    for (; !rs.IsEOF(); rs.MoveNext()) {
      if (auto client = CQClient::CreateFromDb(rs, -1, log_)) serving.push_back(std::move(client));
    }
    for (auto& client : serving) {
      std::unique_ptr<CCategory> queue = GetCategory(client->queue_id);
      if (queue != nullptr && queue->tip_time > 0 && !queue->tip_content.empty()) {
        db_.Execute(
            "update client_pool set c_tip_content=?, c_tip_time=? where c_id=?",
            {queue->tip_content, CDbTime(std::time(nullptr) + queue->tip_time), client->id});
      }
      CompleteVisit(*client, queue.get(), c);
    }
  } catch (const std::exception&) {
    LogTo(log_, "CDataFace::OnCallBefore 发生异常", 1);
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
