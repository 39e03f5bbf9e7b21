// CConfigReads: loading queues, counters and staff, with the command's copies.
#include "qserver/core/config_reads.h"

#include "common/base/wl_log.h"

namespace {

// One record by its id: the failure line with the statement when it cannot run, the missing line
// with the id when there is no row.
template <typename Record>
std::unique_ptr<Record> LoggedRecord(qms::stores::Loaded<Record> loaded, std::string_view id,
                                     CWlLog* log, std::string_view failed, std::string_view missing,
                                     int missing_grade = 1) {
  // The status is tested first, because "not found" means something only when the statement ran.
  // In both cases the caller is left with whatever record was loaded, normally null.
  if (!loaded.status) {
    LogTo(log, std::string(failed) + loaded.statement, 1);
  } else if (!loaded.found) {
    LogTo(log, std::string(missing).append(id), missing_grade);
  }
  return std::move(loaded.record);
}

// A Loaded owns its record through a unique_ptr, so the record is duplicated by hand. The caller
// may change its copy or move it away, as GetWndMsg does, without touching the cache.
template <typename Record>
qms::stores::Loaded<Record> CopyOf(const qms::stores::Loaded<Record>& loaded) {
  qms::stores::Loaded<Record> copy;
  if (loaded.record != nullptr) copy.record = std::make_unique<Record>(*loaded.record);
  copy.found = loaded.found;
  copy.status = loaded.status;
  copy.statement = loaded.statement;
  return copy;
}

// The row of `id` from the command's cache, read through `load` the first time.
template <typename Record, typename Load>
qms::stores::Loaded<Record> Cached(
    bool in_command, std::map<std::string, qms::stores::Loaded<Record>, std::less<>>& cache,
    std::string_view id, const Load& load) {
  // Outside a command the cache is neither read nor filled.
  if (!in_command) return load();
  auto it = cache.find(id);
  if (it == cache.end()) {
    qms::stores::Loaded<Record> loaded = load();
    // A failed read is not kept, so the next one tries the database again. A row that does not
    // exist is kept: asking for it twice in one command costs one query.
    if (!loaded.status) return loaded;
    it = cache.emplace(std::string(id), std::move(loaded)).first;
  }
  return CopyOf(it->second);
}

}  // namespace

void CConfigReads::EndCommand() {
  in_command_ = false;
  cache_.Clear();
}

qms::stores::Loaded<CCategory> CConfigReads::LoadQueue(std::string_view queue_id) {
  return Cached(in_command_, cache_.queues, queue_id, [&] { return config_.LoadQueue(queue_id); });
}

qms::stores::Loaded<CCounter> CConfigReads::LoadCounter(std::string_view counter_id) {
  return Cached(in_command_, cache_.counters, counter_id,
                [&] { return config_.LoadCounter(counter_id); });
}

qms::stores::Loaded<CStaffer> CConfigReads::LoadStaffer(std::string_view staffer_id) {
  return Cached(in_command_, cache_.staff, staffer_id,
                [&] { return config_.LoadStaffer(staffer_id); });
}

// False means there is no usable copy: no command is running, the queue has not been read yet, or
// it does not exist.
bool CConfigReads::Counter(std::string_view queue_id, qms::stores::NumberCounter& counter) {
  if (!in_command_) return false;
  auto it = cache_.queues.find(queue_id);
  if (it == cache_.queues.end() || !it->second.found || it->second.record == nullptr) {
    return false;
  }
  // The same row and columns the store's counter read gives.
  const CCategory& q = *it->second.record;
  counter = qms::stores::NumberCounter{q.prefix, q.first_id, q.last_id, q.next_id};
  return true;
}

// Keeps the copy in step with the database. With next_id 12 in the copy, Advanced(id, 13, true)
// makes it 13; with stored false the copy is dropped, as its number can no longer be relied on,
// and the next LoadQueue reads the row afresh. Outside a command the cache is empty, so nothing
// happens.
void CConfigReads::Advanced(std::string_view queue_id, int32_t next, bool stored) {
  auto it = cache_.queues.find(queue_id);
  if (it == cache_.queues.end()) return;
  if (stored && it->second.record != nullptr) {
    it->second.record->next_id = next;
  } else {
    cache_.queues.erase(it);
  }
}

// Goes through LoadQueue and so shares the command's copies; a missing queue is logged at each
// call, even when the answer comes from the cache.
std::unique_ptr<CCategory> CConfigReads::GetCategory(std::string_view queue_id) {
  return LoggedRecord(LoadQueue(queue_id), queue_id, log_,
                      "装载业务资料失败，sql=", "装载业务资料失败,找不到业务队列：");
}

std::unique_ptr<CStaffer> CConfigReads::GetStaffer(std::string_view staffer_id) {
  return LoggedRecord(LoadStaffer(staffer_id), staffer_id, log_,
                      "装载员工资料失败，sql=", "装载员工资料失败:");
}

std::unique_ptr<CCounter> CConfigReads::GetCounter(std::string_view counter_id) {
  return LoggedRecord(LoadCounter(counter_id), counter_id, log_,
                      "装载窗口资料失败，sql=", "装载窗口资料失败：");
}

void CConfigReads::GetWndMsg(std::string_view counter_id, std::unique_ptr<CStaffer>& staffer,
                             std::unique_ptr<CCounter>& counter) {
  // Both results are cleared first, so an early return cannot leave the caller with records from
  // an earlier call.
  staffer.reset();
  counter.reset();
  qms::stores::Loaded<CCounter> at = LoadCounter(counter_id);
  if (!at.status) {
    LogTo(log_, "CConfigReads::GetWndMsg 无法打开数据库,sql:" + at.statement, 1);
    return;
  }
  if (!at.found) {
    LogTo(log_, std::string("找不到窗口：").append(counter_id), 2);
    return;
  }
  // Handed over before the staff lookup: if that fails, the caller still gets the counter, with a
  // null staffer.
  counter = std::move(at.record);
  if (counter == nullptr) {
    LogTo(log_, "CConfigReads::GetWndMsg 发生异常", 1);
    return;
  }
  qms::stores::Loaded<CStaffer> member = LoadStaffer(counter->cur_staffer);
  if (!member.status) {
    LogTo(log_, "CConfigReads::GetWndMsg 无法打开数据库,sql:" + member.statement, 1);
    return;
  }
  if (!member.found) {
    LogTo(log_, "找不到员工：" + counter->cur_staffer, 2);
    return;
  }
  staffer = std::move(member.record);
}

bool CConfigReads::GetAllCategoryId(std::vector<std::string>& ids) {
  if (!config_.LoadQueueIds(ids)) {
    LogTo(log_, "CConfigReads::GetAllCategoryId 产生异常.", 1);
    return false;
  }
  return true;
}

bool CConfigReads::CopiedQueueName(std::string_view queue_id, std::string& name) const {
  if (!in_command_) return false;
  auto it = cache_.queues.find(queue_id);
  // A row that was found but has no record gives no name to report, so it counts as not read. A
  // queue known to be missing passes this test and yields true with an empty name.
  if (it == cache_.queues.end() || (it->second.found && it->second.record == nullptr)) return false;
  name = it->second.record != nullptr ? it->second.record->name_show : std::string();
  return true;
}

int CConfigReads::GetAttachingCategories(std::string_view queue_id,
                                         std::vector<std::unique_ptr<CCategory>>& queues) {
  std::string statement;
  // This read goes past the command's copies and does not add to them, so its rows may be newer
  // than what LoadQueue returns in the same command. A result of 0 can mean no match or a failed
  // read; the log line tells them apart.
  if (!config_.LoadQueuesAttaching(queue_id, queues, &statement)) {
    LogTo(log_, "装载业务资料失败，sql=" + statement, 1);
    return 0;
  }
  return static_cast<int>(queues.size());
}
