// CDataFace: the list requests (queues, counters, waiting clients, users, visit nodes) and chat.
#include <unordered_set>

#include "common/base/param_string.h"
#include "common/base/wl_log.h"
#include "common/msg/wl_data_msg.h"
#include "qserver/core/data_face.h"
#include "qserver/core/guarded_step.h"

namespace {

void Reply(Outbox& out, const PeerPtr& c, const CWlDataMsg& msg, CWlLog* log) {
  std::string text;
  if (msg.to_xml(text, log)) out.SendText(c, text);
}

// The queues of one waiting-list request: a hall has some dozens, so a longer list is no
// console's request; each is read and answered once however often it is named.
constexpr std::size_t kMaxListQueues = 1000;

std::vector<std::string> UniqueIds(const std::vector<std::string>& ids) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> unique;
  for (const std::string& id : ids) {
    if (seen.insert(id).second) unique.push_back(id);
  }
  return unique;
}

}  // namespace

void CDataFace::SendCategoryList(const PeerPtr& c) {
  GuardedStep(log_, *this, "CDataFace::p_get_category_list 发生异常", [&] {
    if (!logins_.SendCategoryList(c)) {
      LogTo(log_, "CDataFace::p_get_category_list 打开数据表失败,sql:select * from category_msg",
            1);
    }
  });
}

void CDataFace::SendCounterList(const PeerPtr& c) {
  GuardedStep(log_, *this, "CDataFace::p_get_counter_list 发生异常", [&] {
    CWlCounterListMsg list;
    bool complete = true;
    if (!config_.LoadCounters(list.counters, &complete)) {
      LogTo(log_, "CDataFace::p_get_counter_list 打开数据表失败,sql:select * from counter_msg", 1);
      return;
    }
    // The list goes out with the counters before a row that could not be read.
    if (!complete) LogTo(log_, "CWlCounterListMsg::load (record) 发生异常", 1);
    Reply(out_, c, list, log_);
  });
}

void CDataFace::SendClientLists(const std::vector<std::string>& queue_ids, const PeerPtr& c) {
  const std::vector<std::string> ids = UniqueIds(queue_ids);
  if (ids.size() > kMaxListQueues) {
    CWlClientListMsg refused("");
    refused.err = kErrTooLarge;
    refused.msg = "一次最多请求 " + std::to_string(kMaxListQueues) + " 个队列的名单";
    LogTo(log_,
          "CDataFace::p_get_client_list 请求了 " + std::to_string(ids.size()) + " 个队列，超过 " +
              std::to_string(kMaxListQueues) + " 个，未执行" +
              (c != nullptr ? "：" + c->address() : std::string()),
          1);
    Reply(out_, c, refused, log_);
    return;
  }
  GuardedStep(log_, *this, "CDataFace::p_get_client_list 发生异常", [&] {
    for (const std::string& id : ids) {
      CWlClientListMsg list(id);
      bool found = false;
      list.name = config_.QueueName(id, &found);
      if (!found) continue;  // no such queue
      bool complete = true;
      std::string statement;
      if (!order_.LoadQueueList(id, list.clients, &complete, &statement)) {
        LogTo(log_, "CDataFace::p_get_client_list 打开数据表失败,sql:" + statement, 1);
        continue;
      }
      // The list goes out with the clients before a row that could not be read.
      if (!complete) LogTo(log_, "CWlClientListMsg::load(record) 发生异常", 1);
      Reply(out_, c, list, log_);
    }
  });
}

void CDataFace::Chat(const CWlChatMsg& chat, const PeerPtr& c) {
  std::string text;
  if (!chat.to_xml(text, log_)) return;
  std::vector<std::string> aims;
  SplitText(chat.aim, ";", false, aims);
  for (const std::string& id : aims) {
    out_.SendText(peers_.FindCallerByStaffer(id), text);
    out_.SendText(peers_.FindConsoleByController(id), text);
  }
  out_.SendText(c, text);
}

bool CDataFace::SendUserList(const PeerPtr& c) {
  CWlUserList list;
  if (peers_.GetUserList(list.users) == 0) return false;
  Reply(out_, c, list, log_);
  return true;
}

void CDataFace::SendClientNodes(int32_t client_id, const PeerPtr& c) {
  std::unique_ptr<CQClient> client = clients_.Load(client_id);
  if (client != nullptr) (void)nodes_.LoadHistory(*client);
  Reply(out_, c, CWlClientNodeMsg(client.get()), log_);
}
