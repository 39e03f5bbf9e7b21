// CDataFace: loading queues, counters and staff.
#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/db/sql_text.h"
#include "qserver/core/data_face.h"

namespace {

// Opens a one-value statement; logs "<failure>sql=<statement>" when it cannot run.
bool OpenOne(CADORecordset& rs, std::string_view statement, const std::string& value, CWlLog* log,
             std::string_view failure) {
  // The value is bound to the placeholder and never becomes part of the SQL; RenderStatement fills
  // it in for the log line only.
  if (rs.Open(statement, {value})) return true;
  LogTo(log, std::string(failure) + RenderStatement(statement, {value}), 1);
  return false;
}

}  // namespace

namespace {

// One record by its id: the failure line with the statement when it cannot run, the missing line
// with the id when there is no row.
template <typename Record>
std::unique_ptr<Record> LoadRecord(CADODatabase& db, std::string_view statement,
                                   std::string_view id, CWlLog* log, std::string_view failed,
                                   std::string_view missing) {
  CADORecordset rs(&db);
  if (!OpenOne(rs, statement, std::string(id), log, failed)) return nullptr;
  // A statement that ran but found no row is logged with the id alone, so the log tells an unknown
  // id from a database failure. The caller gets null in both cases.
  if (rs.IsEOF()) {
    LogTo(log, std::string(missing).append(id), 1);
    return nullptr;
  }
  return Record::CreateFromDb(rs, log);
}

}  // namespace

std::unique_ptr<CCategory> CDataFace::GetCategory(std::string_view queue_id) {
  return LoadRecord<CCategory>(db_, "select * from category_msg where queue_id=?", queue_id, log_,
                               "装载业务资料失败，sql=", "装载业务资料失败,找不到业务队列：");
}

std::unique_ptr<CStaffer> CDataFace::GetStaffer(std::string_view staffer_id) {
  return LoadRecord<CStaffer>(
      db_,
      "select work_id, work_name, work_dept, work_password, work_next_queue, work_attach_queues, "
      "work_media_content, work_state from staffer_msg where work_id=?",
      staffer_id, log_, "装载员工资料失败，sql=", "装载员工资料失败:");
}

std::unique_ptr<CCounter> CDataFace::GetCounter(std::string_view counter_id) {
  return LoadRecord<CCounter>(
      db_,
      "select window_id,window_name_show,window_name_call,window_led_addr,window_operator_addr,"
      "window_score_addr,window_last_worker,window_attach_queues,window_media_content,"
      "window_cur_work from counter_msg where window_id=?",
      counter_id, log_, "装载窗口资料失败，sql=", "装载窗口资料失败：");
}

// Has three outcomes callers must tell apart: both pointers null when the counter cannot be
// loaded, a counter without staffer when its cur_staffer cannot be loaded, or both set. The
// staffer is never set without the counter.
void CDataFace::GetWndMsg(std::string_view counter_id, std::unique_ptr<CStaffer>& staffer,
                          std::unique_ptr<CCounter>& counter) {
  // Cleared before the first return, so pointers reused from an earlier call cannot keep that
  // call's records.
  staffer.reset();
  counter.reset();
  CADORecordset rs(&db_);
  if (!OpenOne(rs, "select * from counter_msg where window_id=?", std::string(counter_id), log_,
               "CDataFace::GetWndMsg 无法打开数据库,sql:")) {
    return;
  }
  if (rs.IsEOF()) {
    LogTo(log_, std::string("找不到窗口：").append(counter_id), 2);
    return;
  }
  counter = CCounter::CreateFromDb(rs, log_);
  if (counter == nullptr) {
    LogTo(log_, "CDataFace::GetWndMsg 发生异常", 1);
    return;
  }
  CADORecordset st(&db_);
  // The second lookup needs cur_staffer from the counter just read, hence the order. An empty
  // cur_staffer is looked up like any other value.
  if (!OpenOne(st, "select * from staffer_msg where work_id=?", counter->cur_staffer, log_,
               "CDataFace::GetWndMsg 无法打开数据库,sql:")) {
    return;
  }
  if (st.IsEOF()) {
    LogTo(log_, "找不到员工：" + counter->cur_staffer, 2);
    return;
  }
  staffer = CStaffer::CreateFromDb(st, log_);
}

// False means the statement could not run; a table without rows gives true and an empty list.
bool CDataFace::GetAllCategoryId(std::vector<std::string>& ids) {
  ids.clear();
  CADORecordset rs(&db_);
  if (!rs.Open("select queue_id from category_msg")) {
    LogTo(log_, "CDataFace::GetAllCategoryId 产生异常.", 1);
    return false;
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::string id;
    rs.GetFieldValue("queue_id", id);
    ids.push_back(std::move(id));
  }
  return true;
}

// Matches the id as a substring of the stored attach text, not as a whole id: "1" also finds
// queues that attach "11" or "21". A caller that needs exact matches has to check the attach
// entries of the queues returned.
int CDataFace::GetAttachingCategories(std::string_view queue_id,
                                      std::vector<std::unique_ptr<CCategory>>& queues) {
  queues.clear();
  // The escaping belongs with the escape '!' clause below: a percent sign in the id then stands
  // for itself instead of matching every text.
  const std::string pattern = "%" + EscapeLike(queue_id) + "%";
  const std::string_view statement =
      "select * from category_msg where queue_attach_queues like ? escape '!'";
  CADORecordset rs(&db_);
  if (!rs.Open(statement, {pattern})) {
    LogTo(log_, "装载业务资料失败，sql=" + RenderStatement(statement, {pattern}), 1);
    return 0;
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // A row that cannot be turned into a record is left out, so the result counts the queues
    // delivered, not the rows matched. A failed statement also gives 0.
    if (auto c = CCategory::CreateFromDb(rs, log_)) queues.push_back(std::move(c));
  }
  return static_cast<int>(queues.size());
}
