#include "webhall/queue_admin.h"

#include <algorithm>
#include <ctime>

#include "common/db/ado_database.h"
#include "common/db/transaction.h"
#include "common/records/config_checks.h"
#include "common/stores/audit_store.h"
#include "common/stores/config_store.h"
#include "webhall/web_text.h"

namespace webhall {

using qms::records::TextProblem;
using qms::records::TextRule;
using qms::records::WholeNumberProblem;
using qms::stores::AuditEntry;
using qms::stores::AuditStore;
using qms::stores::ConfigStore;

namespace {

bool Refuse(std::string* reason, std::string text) {
  *reason = std::move(text);
  return false;
}

// The form's fields put into the queue, each checked as catsetup checks it.
std::string ReadQueueForm(const Form& form, CCategory* queue) {
  struct Text {
    const char* key;
    const char* name;
    TextRule rule;
    std::string CCategory::*member;
  };
  const Text texts[] = {{"new_id", "业务 ID", qms::records::RecordIdRule(), &CCategory::id},
                        {"name_show", "业务名称", {}, &CCategory::name_show},
                        {"name_call", "呼叫名称", {}, &CCategory::name_call},
                        {"prefix", "ID 前缀", {}, &CCategory::prefix}};
  for (const Text& t : texts) {
    const std::string value = FormValue(form, t.key);
    if (std::string problem = TextProblem(t.name, value, t.rule); !problem.empty()) return problem;
    queue->*t.member = value;
  }
  struct Number {
    const char* key;
    const char* name;
    int32_t CCategory::*member;
  };
  const Number numbers[] = {{"first_id", "开始数字", &CCategory::first_id},
                            {"last_id", "结束数字", &CCategory::last_id},
                            {"max_count", "数量上限", &CCategory::max_count}};
  for (const Number& n : numbers) {
    if (std::string problem =
            WholeNumberProblem(n.name, FormValue(form, n.key), queue->*n.member, 0);
        !problem.empty()) {
      return problem;
    }
  }
  return qms::records::LastNumberProblem(queue->first_id, queue->last_id);
}

bool Audited(CADODatabase& db, const Actor& actor, const std::string& what, std::string before,
             std::string after) {
  AuditEntry entry;
  entry.when = std::time(nullptr);
  entry.account = actor.account;
  entry.address = actor.address;
  entry.what = what;
  entry.before = std::move(before);
  entry.after = std::move(after);
  return static_cast<bool>(AuditStore(&db).Append(&entry));
}

}  // namespace

std::string DescribedQueue(const CCategory& q) {
  return "ID " + q.id + "，名称 " + q.name_show + "，呼叫名称 " + q.name_call + "，前缀 " +
         q.prefix + "，号码 " + std::to_string(q.first_id) + " 到 " + std::to_string(q.last_id) +
         "，数量上限 " + std::to_string(q.max_count);
}

CDbStatus ListQueues(CADODatabase& db, std::vector<QueueRow>* rows) {
  const ConfigStore store(&db, nullptr);
  std::vector<std::unique_ptr<CCategory>> queues;
  if (CDbStatus s = store.LoadQueues(queues); !s) return s;
  rows->clear();
  for (auto& q : queues) {
    QueueRow row{std::move(q), 0};
    if (CDbStatus s = store.CountQueueVisitors(row.queue->id, row.visitors); !s) return s;
    rows->push_back(std::move(row));
  }
  return {};
}

bool ChangeQueue(CADODatabase& db, const Actor& actor, const Form& form, std::string* reason) {
  const std::string op = FormValue(form, "op"), id = FormValue(form, "id");
  if (op != "save" && op != "delete") return Refuse(reason, "未知的操作");
  CTransaction tx(db);
  if (!tx.ok()) return Refuse(reason, "无法写入排队数据库");
  const ConfigStore store(&db, nullptr);
  std::vector<std::unique_ptr<CCategory>> queues;
  if (!store.LoadQueues(queues)) return Refuse(reason, "无法读取排队数据库");
  auto find = [&queues](const std::string& key) {
    return std::find_if(queues.begin(), queues.end(),
                        [&key](const auto& q) { return q->id == key; });
  };
  const auto existing = id.empty() ? queues.end() : find(id);
  if (!id.empty() && existing == queues.end()) return Refuse(reason, "没有队列 " + id);
  int32_t visitors = 0;
  if (!id.empty() && !store.CountQueueVisitors(id, visitors)) {
    return Refuse(reason, "无法确认队列“" + id + "”里有没有客户");
  }

  if (op == "delete") {
    if (std::string refusal = qms::records::QueueDeleteRefusal(id, visitors); !refusal.empty()) {
      return Refuse(reason, refusal);
    }
    if (id.empty()) return Refuse(reason, "没有选择要删除的队列");
    const std::string before = DescribedQueue(**existing);
    if (!store.DeleteQueue(id) || !Audited(db, actor, "队列 " + id, before, "") || !tx.Commit()) {
      return Refuse(reason, "无法写入排队数据库");
    }
    return true;
  }

  CCategory queue;
  queue.second_doing = 10;  // a new queue as catsetup makes one
  if (existing != queues.end()) queue = **existing;
  const std::string before = existing != queues.end() ? DescribedQueue(queue) : "";
  if (std::string problem = ReadQueueForm(form, &queue); !problem.empty()) {
    return Refuse(reason, problem);
  }
  if (queue.id != id && find(queue.id) != queues.end()) {
    return Refuse(reason, qms::records::DuplicateIdProblem("业务 ID", "队列", queue.id));
  }
  if (!id.empty() && queue.id != id) {
    if (std::string refusal = qms::records::QueueRenameRefusal(id, visitors); !refusal.empty()) {
      return Refuse(reason, refusal);
    }
    if (!store.RenameQueue(id, queue.id)) return Refuse(reason, "无法写入排队数据库");
  }
  if (!store.SaveQueue(queue) ||
      !Audited(db, actor, "队列 " + queue.id, before, DescribedQueue(queue)) || !tx.Commit()) {
    return Refuse(reason, "无法写入排队数据库");
  }
  return true;
}

}  // namespace webhall
