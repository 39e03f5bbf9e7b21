/*
 * Applies the web forms that edit hall settings, queues, counters, staff and media content to the
 * queue database, and renders those records as text for the audit rows. Each change opens one
 * transaction, loads what is stored, lays the checked form fields over it, then writes the record
 * and its audit row before Commit. The Read helpers return an empty string for success or the
 * message to show, which Refuse turns into *reason and a false result. Counters and staff share
 * ChangeRecord, while queues have their own path because the number of visitors in a queue is
 * checked before a delete or a rename.
 */
#include "webhall/pages/config_admin.h"

#include <algorithm>
#include <ctime>
#include <tuple>

#include "common/db/ado_database.h"
#include "common/db/password.h"
#include "common/db/transaction.h"
#include "common/records/config_checks.h"
#include "common/records/hall_address_check.h"
#include "common/stores/audit_store.h"
#include "common/stores/config_store.h"
#include "webhall/http/web_text.h"
#include "webhall/pages/media_form.h"

namespace webhall {

using qms::records::CheckText;
using qms::records::CheckWholeNumber;
using qms::records::TextRule;
using qms::stores::AuditEntry;
using qms::stores::AuditStore;
using qms::stores::ConfigStore;

namespace {

// Stores the message and returns false, so a failing branch can be a single return statement. The
// reason pointer must not be null. It is written only on failure, so callers go by the returned
// bool and not by the text.
bool Refuse(std::string* reason, std::string text) {
  *reason = std::move(text);
  return false;
}

// The routing and the follow-up tip as catsetup edits them; a field left out keeps its value.
std::string ReadQueueRouting(const Form& form, CCategory* queue) {
  // Each tuple joins a form key, the label for messages and the member to set. Fields handled
  // before a refused one stay changed, so the caller must drop the queue when a problem comes
  // back.
  for (const auto& [key, name, member] :
       {std::tuple{"area", "区域", &CCategory::area},
        std::tuple{"same_kind", "同等队列", &CCategory::same_kind},
        std::tuple{"tip_content", "提示内容", &CCategory::tip_content}}) {
    if (!form.contains(key)) continue;
    const std::string value = FormValue(form, key);
    if (std::string problem = CheckText(name, value, {}).reason(); !problem.empty()) return problem;
    queue->*member = value;
  }
  struct Number {
    const char* key;
    const char* name;
    int32_t CCategory::*member;
    int32_t max;
  };
  // Every number here starts at 0, and only print_count has a tighter ceiling, 99.
  // CheckWholeNumber puts the parsed number into the member it is given, which is why the loop has
  // no assignment.
  const Number numbers[] = {{"priority", "级别", &CCategory::priority, INT32_MAX},
                            {"second_doing", "用时", &CCategory::second_doing, INT32_MAX},
                            {"min_count", "下限", &CCategory::min_count, INT32_MAX},
                            {"print_count", "打印张数", &CCategory::print_count, 99}};
  for (const Number& n : numbers) {
    if (!form.contains(n.key)) continue;
    if (std::string problem =
            CheckWholeNumber(n.name, FormValue(form, n.key), queue->*n.member, 0, n.max).reason();
        !problem.empty()) {
      return problem;
    }
  }
  if (form.contains("tip_minutes")) {
    // Parsed into a local first, because the member holds seconds and must not receive the typed
    // minutes.
    int32_t minutes = 0;
    if (std::string problem = CheckWholeNumber("提示间隔（分钟）", FormValue(form, "tip_minutes"),
                                               minutes, 0, 9999999)
                                  .reason();
        !problem.empty()) {
      return problem;
    }
    // 5 minutes are stored as 300. The limit of 9999999 keeps the product at 599999940 or less,
    // which fits int32_t; a higher limit needs that checked again.
    queue->tip_time = minutes * 60;
  }
  return {};
}

// The form's fields put into the queue, each checked as catsetup checks it.
std::string ReadQueueForm(const Form& form, CCategory* queue) {
  struct Text {
    const char* key;
    const char* name;
    TextRule rule;
    std::string CCategory::*member;
  };
  // The key is new_id, not id: the form's id names the stored queue, and new_id becomes queue->id.
  // ChangeQueue compares the two afterwards to detect a rename.
  const Text texts[] = {{"new_id", "业务 ID", qms::records::RecordIdRule(), &CCategory::id},
                        {"name_show", "业务名称", {}, &CCategory::name_show},
                        {"name_call", "呼叫名称", {}, &CCategory::name_call},
                        {"prefix", "ID 前缀", {}, &CCategory::prefix}};
  // There is no contains() test for these fields or for the three numbers below, so leaving one
  // out does not skip it as it does in ReadQueueRouting.
  for (const Text& t : texts) {
    const std::string value = FormValue(form, t.key);
    if (std::string problem = CheckText(t.name, value, t.rule).reason(); !problem.empty())
      return problem;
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
            CheckWholeNumber(n.name, FormValue(form, n.key), queue->*n.member, 0).reason();
        !problem.empty()) {
      return problem;
    }
  }
  // The range can be judged only once both ends have been read, so this follows the loop.
  if (std::string p = qms::records::CheckLastNumber(queue->first_id, queue->last_id).reason();
      !p.empty()) {
    return p;
  }
  return ReadQueueRouting(form, queue);
}

// Appends one audit row stamped with the current time and the actor's account and address. Callers
// run it after the write and before Commit, and a false result stops them from committing, so a
// change whose audit row fails is not committed either.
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

// The form's attached queues ("A:2,B:1"), each an existing queue with a whole-number priority.
std::string ReadAttach(const Form& form, const std::vector<std::string>& queue_ids,
                       CCategoryAttach* attach) {
  // The form replaces the whole list instead of adding to it. Starting empty also means that the
  // duplicate test below sees only entries from this form.
  attach->entries.clear();
  const std::string text = FormValue(form, "attach");
  size_t start = 0;
  // For "A:2,B:1" the first pass takes "A:2" and moves start to 4, the second takes "B:1" and
  // moves it to 8, past the end. A trailing comma is accepted, since start then equals the size,
  // but an empty item between two commas has no colon and is refused.
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    start = end + 1;
    // Splitting at the last colon lets a queue id contain colons itself: "X:Y:3" gives id "X:Y"
    // and priority 3.
    const size_t colon = item.rfind(':');
    const std::string id = item.substr(0, colon);
    int32_t priority = 0;
    // The colon test has to come first. With npos, colon + 1 wraps to 0 and the whole item would
    // be parsed as the priority.
    if (colon == std::string::npos ||
        !CheckWholeNumber("级别", item.substr(colon + 1), priority, 0).ok()) {
      return "“附属队列”：每项写成“队列ID:级别”（级别是 0 或更大的整数），用逗号隔开。";
    }
    if (std::find(queue_ids.begin(), queue_ids.end(), id) == queue_ids.end()) {
      return "“附属队列”：没有队列 " + id + "。";
    }
    if (attach->Contains(id)) return "“附属队列”：队列 " + id + " 出现了两次。";
    attach->entries.emplace_back(id, priority);
  }
  return {};
}

// The id fields of a counter or staff member: `new_id` under `rule`, not taken by another.
template <class Record>
std::string ReadId(const Form& form, const qms::records::TextRule& rule, std::string_view noun,
                   const std::vector<std::unique_ptr<Record>>& all, Record* record) {
  // The form's id is the record being edited, empty for a new one, and new_id is the id it shall
  // have.
  const std::string old_id = FormValue(form, "id"), id = FormValue(form, "new_id");
  if (std::string problem = CheckText("ID", id, rule).reason(); !problem.empty()) return problem;
  // A record that keeps its id would find itself in the list, so the search runs only when the id
  // changes. For a new record old_id is empty, and any stored id counts as taken.
  if (id != old_id &&
      std::any_of(all.begin(), all.end(), [&id](const auto& r) { return r->id == id; })) {
    return qms::records::DuplicateIdMessage("ID", noun, id);
  }
  record->id = id;
  return {};
}

// One save or delete of a counter or staff member, with its audit row, in one transaction.
template <class Record, class Load, class Read, class Save, class Delete, class Describe>
bool ChangeRecord(CADODatabase& db, const Actor& actor, const Form& form, std::string_view noun,
                  Load load, Read read, Save save, Delete remove, Describe describe,
                  std::string* reason) {
  const std::string op = FormValue(form, "op"), id = FormValue(form, "id");
  // The operation is settled before the transaction opens; past this point anything that is not a
  // delete is a save.
  if (op != "save" && op != "delete") return Refuse(reason, "未知的操作");
  // Opened before loading, so that the checks on existing ids and queues and the writes that rely
  // on them belong to one transaction. Every refusal below returns without reaching Commit.
  CTransaction tx(db);
  if (!tx.ok()) return Refuse(reason, "无法写入排队数据库");
  const ConfigStore store(&db, nullptr);
  std::vector<std::unique_ptr<Record>> all;
  std::vector<std::unique_ptr<CCategory>> queues;
  if (!load(store, all) || !store.LoadQueues(queues)) {
    return Refuse(reason, "无法读取排队数据库");
  }
  const auto existing =
      std::find_if(all.begin(), all.end(), [&id](const auto& r) { return r->id == id; });
  // An empty id asks for a new record. An id that is no longer stored is refused, so a form left
  // open while the record was deleted does not create it again.
  if (!id.empty() && existing == all.end()) {
    return Refuse(reason, "没有" + std::string(noun) + " " + id);
  }
  const std::string before = existing != all.end() ? describe(**existing) : "";
  const std::string what = std::string(noun) + " ";
  if (op == "delete") {
    if (id.empty()) return Refuse(reason, "没有选择要删除的" + std::string(noun));
    // The && chain fixes the order: delete, audit row, commit. The first failure skips the rest,
    // so Commit is reached only when both writes succeeded.
    if (!remove(store, id) || !Audited(db, actor, what + id, before, "") || !tx.Commit()) {
      return Refuse(reason, "无法写入排队数据库");
    }
    return true;
  }
  Record record;
  // Starting from the stored copy carries over whatever the form does not edit, such as a staff
  // member's password when that field is empty.
  if (existing != all.end()) record = **existing;
  std::vector<std::string> queue_ids;
  for (const auto& q : queues) queue_ids.push_back(q->id);
  // The callback gets the full list for the duplicate test and the queue ids for the attached
  // queues. Nothing has been written yet, so a refused form costs only the local record.
  if (std::string problem = read(all, queue_ids, &record); !problem.empty()) {
    return Refuse(reason, problem);
  }
  // A new id is a new row: the old one goes.
  if (!id.empty() && record.id != id && !remove(store, id)) {
    return Refuse(reason, "无法写入排队数据库");
  }
  // Changing id 3 to 5 deletes row 3, saves row 5 and leaves one audit row: it is titled with 5,
  // and its before text still shows ID 3. If the save fails, the earlier delete is not committed.
  if (!save(store, record) || !Audited(db, actor, what + record.id, before, describe(record)) ||
      !tx.Commit()) {
    return Refuse(reason, "无法写入排队数据库");
  }
  return true;
}

std::string DescribedCounter(const CCounter& c) {
  return "ID " + c.id + "，显示名称 " + c.name_show + "，呼叫名称 " + c.name_call + "，附属队列 " +
         AttachText(c.attach);
}

// Never the password: only whether one is set.
std::string DescribedStaffer(const CStaffer& s) {
  return "ID " + s.id + "，姓名 " + s.name + "，部门 " + s.dept + "，附属队列 " +
         AttachText(s.attach) + "，" + (s.password.empty() ? "没有密码" : "有密码");
}

// The form keys of HallNumbers, in its order.
constexpr const char* kHallNumberKeys[] = {
    "port_play",     "port_viropr", "port_eye",    "port_3pary", "port_hard", "port_print",
    "number_length", "name_length", "count_alarm", "hold_day",   "first_id",  "last_id"};

// Joins the settings as "key value" pairs. It goes through HallSettingsFields, so a field added
// there also appears in the audit text.
std::string DescribedSettings(const CGlobalData& data) {
  std::string text;
  for (const auto& [key, value] : HallSettingsFields(data)) {
    if (!text.empty()) text += "，";
    text += key + " " + value;
  }
  return text;
}

}  // namespace

// Returns form keys with their current values, numbers first and then the three texts. The keys
// are the ones ChangeHallSettings reads back.
std::vector<std::pair<std::string, std::string>> HallSettingsFields(const CGlobalData& data) {
  std::vector<std::pair<std::string, std::string>> fields;
  const auto& numbers = qms::records::HallNumbers();
  // Key and number are matched by position alone. Inserting or reordering an entry in HallNumbers
  // needs the same change in kHallNumberKeys, or values appear under the wrong key.
  for (size_t i = 0; i < numbers.size(); ++i) {
    fields.emplace_back(kHallNumberKeys[i], std::to_string(data.*numbers[i].member));
  }
  fields.emplace_back("prefix", data.prefix);
  fields.emplace_back("organ", data.organ);
  fields.emplace_back("hall_address", data.hall_address);
  return fields;
}

bool ChangeHallSettings(CADODatabase& db, const Actor& actor, const Form& form,
                        std::string* reason) {
  CTransaction tx(db);
  if (!tx.ok()) return Refuse(reason, "无法写入排队数据库");
  const ConfigStore store(&db, nullptr);
  CGlobalData data;
  if (!store.LoadGlobalData(data)) return Refuse(reason, "无法读取排队数据库");
  // Taken now because the form is applied to data in place, and the old values are gone after
  // that.
  const std::string before = DescribedSettings(data);
  const auto& numbers = qms::records::HallNumbers();
  // Adding or removing a key stops the build here until the count is changed as well; it does not
  // check the order.
  static_assert(std::size(kHallNumberKeys) == 12);
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (!form.contains(kHallNumberKeys[i])) continue;
    const auto& n = numbers[i];
    if (std::string p = CheckWholeNumber(n.name, FormValue(form, kHallNumberKeys[i]),
                                         data.*n.member, n.min, n.max)
                            .reason();
        !p.empty()) {
      return Refuse(reason, p);
    }
  }
  // Checked on the merged settings, not on the form: if only last_id was posted, it is compared
  // with the stored first_id. The port check below likewise covers ports the form left out.
  if (std::string p = qms::records::CheckLastNumber(data.first_id, data.last_id).reason();
      !p.empty()) {
    return Refuse(reason, p);
  }
  if (std::string p = qms::records::CheckPortClash(qms::records::HallPorts(data)).reason();
      !p.empty()) {
    return Refuse(reason, p);
  }
  for (const auto& [key, name, member] : {std::tuple{"prefix", "号码前缀", &CGlobalData::prefix},
                                          std::tuple{"organ", "机构代码", &CGlobalData::organ}}) {
    if (!form.contains(key)) continue;
    const std::string value = FormValue(form, key);
    if (std::string p = CheckText(name, value, {}).reason(); !p.empty()) return Refuse(reason, p);
    data.*member = value;
  }
  if (form.contains("hall_address")) {
    const std::string address = FormValue(form, "hall_address");
    if (std::string p = qms::records::CheckHallAddress(address).reason(); !p.empty()) {
      return Refuse(reason, p);
    }
    data.hall_address = address;
  }
  // The device word is a secret: changed only when typed, and its audit row never holds it.
  const std::string word = FormValue(form, "device_word");
  // The word is checked here but kept out of data, because DescribedSettings(data) goes into the
  // audit row.
  if (!word.empty()) {
    if (std::string p = qms::records::CheckDeviceWord(word).reason(); !p.empty()) {
      return Refuse(reason, p);
    }
  }
  std::string after = DescribedSettings(data);
  if (!word.empty()) after += "，device_word 已修改";
  // SaveDeviceWord runs only when a word was typed; otherwise the empty test ends that part and
  // the stored word is left alone. Settings, word and audit row share one Commit.
  if (!store.SaveGlobalData(data, nullptr) || (!word.empty() && !store.SaveDeviceWord(word)) ||
      !Audited(db, actor, "全局设置", before, after) || !tx.Commit()) {
    return Refuse(reason, "无法写入排队数据库");
  }
  return true;
}

bool ChangeMedia(CADODatabase& db, const Actor& actor, const Form& form, std::string* reason) {
  const std::string kind = FormValue(form, "kind");
  const std::string id = FormValue(form, "id");
  // Needed before the choice at the end, which treats every kind other than "queue" as a counter.
  if (kind != "queue" && kind != "counter") return Refuse(reason, "未知的种类");
  CTransaction tx(db);
  if (!tx.ok()) return Refuse(reason, "无法写入排队数据库");
  const ConfigStore store(&db, nullptr);
  // The queue or the counter, its media content changed and saved by the setup tools' save.
  auto change = [&](auto loaded, const char* noun, auto save) {
    // A failed read and a missing record are told apart: status covers the first, and an empty
    // record the second.
    if (!loaded.status) return Refuse(reason, "无法读取排队数据库");
    if (!loaded.record) return Refuse(reason, std::string("没有") + noun + " " + id);
    auto& record = *loaded.record;
    const std::string before = record.media.ToText(nullptr);
    // The form is read into a separate object with the stored media at hand, so the record changes
    // only after the whole form is accepted.
    CMediaContent media;
    if (std::string p = ReadMediaForm(form, record.media, &media); !p.empty()) {
      return Refuse(reason, p);
    }
    record.media = std::move(media);
    const std::string after = record.media.ToText(nullptr);
    // save is a pointer to a ConfigStore member, which lets the same steps serve queues and
    // counters. The complete record is written back, with only its media replaced.
    if (!(store.*save)(record) ||
        !Audited(db, actor, std::string("媒体内容 ") + noun + " " + id, before, after) ||
        !tx.Commit()) {
      return Refuse(reason, "无法写入排队数据库");
    }
    return true;
  };
  return kind == "queue" ? change(store.LoadQueue(id), "队列", &ConfigStore::SaveQueue)
                         : change(store.LoadCounter(id), "诊室", &ConfigStore::SaveCounter);
}

// Writes the list in the form that ReadAttach parses: entries A with 2 and B with 1 give
// "A:2,B:1". The two must keep the same separators.
std::string AttachText(const CCategoryAttach& attach) {
  std::string text;
  for (const CAttachCategory& a : attach.entries) {
    if (!text.empty()) text += ",";
    text += a.id + ":" + std::to_string(a.priority);
  }
  return text;
}

// Supplies the counter's load, read, save and delete steps to ChangeRecord, which owns the
// transaction and the order of the steps.
bool ChangeCounter(CADODatabase& db, const Actor& actor, const Form& form, std::string* reason) {
  return ChangeRecord<CCounter>(
      db, actor, form, "诊室",
      [](const ConfigStore& store, auto& all) { return store.LoadCounters(all); },
      [&form](const auto& all, const std::vector<std::string>& queue_ids, CCounter* c) {
        // Sets the id as well as checking it. ChangeRecord relies on that when it compares
        // record.id with the form's id to find a rename.
        if (std::string p = ReadId(form, qms::records::CounterIdRule(), "诊室", all, c);
            !p.empty()) {
          return p;
        }
        for (const auto& [key, name, member] :
             {std::tuple{"name_show", "显示名称", &CCounter::name_show},
              std::tuple{"name_call", "呼叫名称", &CCounter::name_call}}) {
          const std::string value = FormValue(form, key);
          if (std::string p = CheckText(name, value, {}).reason(); !p.empty()) return p;
          c->*member = value;
        }
        return ReadAttach(form, queue_ids, &c->attach);
      },
      [](const ConfigStore& store, const CCounter& c) { return store.SaveCounter(c); },
      [](const ConfigStore& store, const std::string& id) { return store.DeleteCounter(id); },
      DescribedCounter, reason);
}

// Follows the same path as ChangeCounter, with the password as the one field that is not stored as
// typed.
bool ChangeStaffer(CADODatabase& db, const Actor& actor, const Form& form, std::string* reason) {
  return ChangeRecord<CStaffer>(
      db, actor, form, "员工",
      [](const ConfigStore& store, auto& all) { return store.LoadStaffers(all); },
      [&form](const auto& all, const std::vector<std::string>& queue_ids, CStaffer* s) {
        if (std::string p = ReadId(form, qms::records::RecordIdRule(), "员工", all, s);
            !p.empty()) {
          return p;
        }
        for (const auto& [key, name, member] : {std::tuple{"name", "姓名", &CStaffer::name},
                                                std::tuple{"dept", "部门", &CStaffer::dept}}) {
          const std::string value = FormValue(form, key);
          if (std::string p = CheckText(name, value, {}).reason(); !p.empty()) return p;
          s->*member = value;
        }
        if (std::string p = ReadAttach(form, queue_ids, &s->attach); !p.empty()) return p;
        // As stfsetup stores it: the server checks the hash; an empty field keeps what is stored.
        const std::string password = FormValue(form, "password");
        if (std::string p = CheckText("密码", password, {}).reason(); !p.empty()) return p;
        if (!password.empty()) {
          // Only the hash reaches the record, and the hash is what gets saved.
          s->password = qms::db::HashPassword(password);
          // An empty hash counts as a failure; saving it would leave the staff member without a
          // password. The explicit std::string keeps the lambda's return type the same in every
          // branch.
          if (s->password.empty()) return std::string("密码无法加密保存，请重试。");
        }
        return std::string();
      },
      [](const ConfigStore& store, const CStaffer& s) { return store.SaveStaffer(s); },
      [](const ConfigStore& store, const std::string& id) { return store.DeleteStaffer(id); },
      DescribedStaffer, reason);
}

// The audit text of a queue. tip_time is turned back into whole minutes, so a stored 90 seconds
// reads as 1.
std::string DescribedQueue(const CCategory& q) {
  return "ID " + q.id + "，名称 " + q.name_show + "，呼叫名称 " + q.name_call + "，前缀 " +
         q.prefix + "，号码 " + std::to_string(q.first_id) + " 到 " + std::to_string(q.last_id) +
         "，数量上限 " + std::to_string(q.max_count) + "，附属队列 " + AttachText(q.attach) +
         "，区域 " + q.area + "，级别 " + std::to_string(q.priority) + "，用时 " +
         std::to_string(q.second_doing) + " 秒，下限 " + std::to_string(q.min_count) +
         "，同等队列 " + q.same_kind + "，打印张数 " + std::to_string(q.print_count) + "，提示 " +
         std::to_string(q.tip_time / 60) + " 分钟 " + q.tip_content;
}

CDbStatus ListQueues(CADODatabase& db, std::vector<QueueRow>* rows) {
  const ConfigStore store(&db, nullptr);
  std::vector<std::unique_ptr<CCategory>> queues;
  // A failed load returns before the clear, so the caller's rows are untouched. If a count fails
  // later, rows holds the queues handled up to then, and the status must be checked before using
  // them.
  if (CDbStatus s = store.LoadQueues(queues); !s) return s;
  rows->clear();
  for (auto& q : queues) {
    QueueRow row{std::move(q), 0};
    // The id is read through row.queue because q was moved from and is null by now.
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
  // Returns an iterator into queues, so the vector must not be changed while existing is in use.
  auto find = [&queues](const std::string& key) {
    return std::find_if(queues.begin(), queues.end(),
                        [&key](const auto& q) { return q->id == key; });
  };
  const auto existing = id.empty() ? queues.end() : find(id);
  if (!id.empty() && existing == queues.end()) return Refuse(reason, "没有队列 " + id);
  int32_t visitors = 0;
  // The count guards both delete and rename, and a count that cannot be read refuses the whole
  // change, even a plain save. A new queue skips the query and stays at 0.
  if (!id.empty() && !store.CountQueueVisitors(id, visitors)) {
    return Refuse(reason, "无法确认队列“" + id + "”里有没有客户");
  }

  if (op == "delete") {
    if (std::string refusal = qms::records::CheckQueueDelete(id, visitors).reason();
        !refusal.empty()) {
      return Refuse(reason, refusal);
    }
    // Must come before the next line: with an empty id, existing is the end iterator and must not
    // be dereferenced.
    if (id.empty()) return Refuse(reason, "没有选择要删除的队列");
    const std::string before = DescribedQueue(**existing);
    if (!store.DeleteQueue(id) || !Audited(db, actor, "队列 " + id, before, "") || !tx.Commit()) {
      return Refuse(reason, "无法写入排队数据库");
    }
    return true;
  }

  CCategory queue;
  queue.second_doing = 10;  // a new queue as catsetup makes one
  // Copying the stored queue overwrites the default set above, so the 10 survives only for a new
  // queue whose form has no second_doing.
  if (existing != queues.end()) queue = **existing;
  const std::string before = existing != queues.end() ? DescribedQueue(queue) : "";
  std::vector<std::string> queue_ids;
  for (const auto& q : queues) queue_ids.push_back(q->id);
  // Puts new_id into queue.id, so from here on id is the stored name and queue.id the wanted one.
  if (std::string problem = ReadQueueForm(form, &queue); !problem.empty()) {
    return Refuse(reason, problem);
  }
  if (std::string problem = ReadAttach(form, queue_ids, &queue.attach); !problem.empty()) {
    return Refuse(reason, problem);
  }
  // An unchanged id is left out, since the search would find the queue itself.
  if (queue.id != id && find(queue.id) != queues.end()) {
    return Refuse(reason, qms::records::DuplicateIdMessage("业务 ID", "队列", queue.id));
  }
  if (!id.empty() && queue.id != id) {
    if (std::string refusal = qms::records::CheckQueueRename(id, visitors).reason();
        !refusal.empty()) {
      return Refuse(reason, refusal);
    }
    // Runs before SaveQueue, which then writes the remaining fields under the new id. Unlike
    // ChangeRecord, a queue is renamed through its own store call and not deleted and saved anew.
    if (!store.RenameQueue(id, queue.id)) return Refuse(reason, "无法写入排队数据库");
  }
  // The audit row is titled with the new id, and the old one appears in its before text. A rename
  // made above becomes permanent only with this Commit.
  if (!store.SaveQueue(queue) ||
      !Audited(db, actor, "队列 " + queue.id, before, DescribedQueue(queue)) || !tx.Commit()) {
    return Refuse(reason, "无法写入排队数据库");
  }
  return true;
}

}  // namespace webhall
