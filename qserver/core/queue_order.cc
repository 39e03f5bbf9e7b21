#include "qserver/core/queue_order.h"

#include "common/base/wl_log.h"
#include "qserver/core/logged_status.h"

namespace {

constexpr double kEmptyQueueKey = 1000.0;
constexpr double kNoAnswerKey = 9999.0;
// Places beyond this index are after the last client.
constexpr int kFarthestIndex = 1 << 20;

}  // namespace

double CQueueOrder::GetFloat(std::string_view queue_id, int index) {
  if (queue_id.empty() || index < -1) {
    LogTo(log_, "CDataFace::GetFloat 函数队列ID为空或者 index值错误", 1);
    return 0.0;
  }
  // No queue holds that many clients in a day: such a place is after the last.
  if (index > kFarthestIndex) index = -1;
  double key = kNoAnswerKey;
  if (KeyBetweenNeighbours(queue_id, index, &key)) return key;
  // The neighbours' keys have met (or a key is no longer positive): the queue is renumbered in its
  // order, after which every gap is 1.0 wide again.
  if (!LoggedStatus(log_, "CDataFace::GetFloat 队列重新排号失败", order_.Renumber(queue_id))) {
    return key;
  }
  LogTo(log_, "队列 " + std::string(queue_id) + " 的排序键已重新编号", 3);
  (void)KeyBetweenNeighbours(queue_id, index, &key);
  return key;
}

bool CQueueOrder::KeyBetweenNeighbours(std::string_view queue_id, int index, double* result) {
  double key = 0.0;
  bool found = false;
  if (index == -1) {
    if (!order_.LastKey(queue_id, &key, &found)) return true;  // unanswered: kNoAnswerKey
    *result = found ? key + 1.0 : kEmptyQueueKey;
    return !found || *result > key;
  }
  if (index == 0) {
    if (!order_.FirstKey(queue_id, &key, &found)) return true;
    *result = found ? key * 0.5 : kEmptyQueueKey;
    return !found || (*result > 0.0 && *result < key);
  }
  std::vector<double> keys;
  if (!order_.FirstKeys(queue_id, index + 1, keys)) return true;
  if (keys.empty()) {
    *result = kEmptyQueueKey;
    return true;
  }
  if (static_cast<int>(keys.size()) <= index) {
    *result = keys.back() + 1.0;
    return *result > keys.back();
  }
  const double before = keys[index - 1];
  const double after = keys[index];
  *result = (before + after) * 0.5;
  return *result > before && *result < after;
}

int CQueueOrder::GetClientIndex(int client_id) {
  std::string queue;
  double key = 0.0;
  bool found = false;
  if (!clients_.LoadPlace(client_id, &queue, &key, &found) || !found) {
    LogTo(log_, "CDataFace::GetClientIndex 函数发生异常", 1);
    return -1;
  }
  return IndexAt(queue, key);
}

int CQueueOrder::GetClientIndex(const CQClient& client) {
  return IndexAt(client.queue_id, client.key);
}

int CQueueOrder::IndexAt(const std::string& queue, double key) {
  int index;
  if (queue != CQClient::kDoneQueue) {
    index = order_.CountBelow(queue, key);
  } else {
    // A finished visit goes to the end of "@Done", which holds the whole day: the few behind it
    // are counted and taken from the queue's count.
    index = order_.CountDoneBelow(key);
  }
  if (index < 0) LogTo(log_, "CDataFace::GetClientIndex 函数发生异常", 1);
  return index;
}

// Finished visits pile up in "@Done" all day, so no count reads them: the counts of whole queues
// come from the per-queue counts the schema's triggers keep.
int CQueueOrder::CountUnfinished() {
  return order_.CountUnfinished();
}

int CQueueOrder::CountInQueue(std::string_view queue_id) {
  if (queue_id != CQClient::kDoneQueue) return order_.CountIn(queue_id);
  return order_.CountDone();
}

bool CQueueOrder::CountEveryQueue(std::map<std::string, int, std::less<>>& counts) {
  // "@Done" is added separately, with an entry even when its count is 0. If that count fails, the
  // map already holds the working queues, so its contents count only on true.
  if (!order_.CountPerWorkingQueue(counts)) return false;
  const int done = order_.CountDone();
  if (done < 0) return false;
  counts[std::string(CQClient::kDoneQueue)] = done;
  return true;
}

bool CQueueOrder::GetWaitingClients(std::string_view queue_id,
                                    std::vector<std::unique_ptr<CQClient>>& clients) {
  std::string statement;
  if (!order_.LoadWaitingList(queue_id, clients, &statement)) {
    LogTo(log_, "CDataFace::p_get_client_list 打开数据表失败,sql:" + statement, 1);
    return false;
  }
  return true;
}

int CQueueOrder::GetWaitingCount(std::string_view queue_id) {
  const int n = order_.CountWaitingIn(queue_id);
  // A failed count looks the same as an empty queue here, unlike in CountInQueue.
  return n < 0 ? 0 : n;
}

int CQueueOrder::PriorityPosition(std::string_view queue_id) {
  int count = 0;
  const CDbStatus s =
      order_.VisitStates(queue_id, [&count](int32_t state, const std::string& staffer) {
        // The first client who is being served or has no priority ends the run, so priority
        // clients further back are not counted: priority, priority, normal, priority gives 2. That
        // has the form of a GetFloat index, between the second and third client.
        if (!staffer.empty() || (state & CQClient::kPriority) == 0) return false;
        ++count;
        return true;
      });
  return s ? count : -1;
}
