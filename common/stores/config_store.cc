/*
 * Runs each configuration operation as SQL on the connection in db_, with ids and values bound to
 * "?" rather than spliced into the text. Reads open a CADORecordset and hand the current row to
 * the record type's CreateFromDb, mostly through LoadOne and LoadAll. Record saves go through
 * OpenRowForSave, which settles between changing and adding a row, then set columns one after
 * another and end in Update. Deletes and small updates go straight through qms::db::Exec, which
 * dereferences db_, so the store needs a real connection by then. Failures travel back as
 * CDbStatus, while a missing row is a success told apart by a flag.
 */
#include "common/stores/config_store.h"

#include "common/base/operator_report.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/db/sql_text.h"

namespace qms::stores {

namespace {

// The one column list of each configuration table.
constexpr std::string_view kQueueRow = "select * from category_msg";
// Columns are named here instead of "*", so a column that CCounter::CreateFromDb is to read must
// stand in this list. A new field the tools edit also needs its line in SaveCounter.
constexpr std::string_view kCounterRow =
    "select window_id,window_name_show,window_name_call,window_led_addr,window_operator_addr,"
    "window_score_addr,window_last_worker,window_attach_queues,window_media_content,"
    "window_cur_work from counter_msg";
// As for the counters, a column left out of this list is not in the recordset that
// CStaffer::CreateFromDb reads.
constexpr std::string_view kStafferRow =
    "select work_id, work_name, work_dept, work_password, work_next_queue, work_attach_queues, "
    "work_media_content, work_state from staffer_msg";

// Takes the error from the recordset that failed, so callers build the status while that local
// recordset is still alive.
CDbStatus Failed(const CADORecordset& rs) {
  return CDbStatus(rs.last_error());
}

// Three outcomes: a failed statement gives a failed status plus its rendered text; no row gives a
// good status with found false; a row gives found true, yet record is still null if CreateFromDb
// cannot read it. Callers therefore test record before using it. `row` and `key` become part of
// the SQL text and must be constants of the code; only `id` is bound. For a queue the text is
// "select * from category_msg where queue_id=?".
template <typename Record>
Loaded<Record> LoadOne(CADODatabase* db, CWlLog* log, std::string_view row, std::string_view key,
                       std::string_view id) {
  Loaded<Record> result;
  const std::string statement = std::string(row) + " where " + std::string(key) + "=?";
  const std::vector<CDbValue> params{std::string(id)};
  CADORecordset rs(db);
  if (!rs.Open(statement, params)) {
    result.status = Failed(rs);
    result.statement = RenderStatement(statement, params);
    return result;
  }
  // No row is not an error: the default status stays good and found stays false. If several rows
  // share the id, just the first is read below.
  if (rs.IsEOF()) return result;
  result.found = true;
  result.record = Record::CreateFromDb(rs, log);
  return result;
}

// Every row of `row` as a record. A row that cannot be read is left out, or with `complete` ends
// the load (*complete false).
template <typename Record>
CDbStatus LoadAll(CADODatabase* db, CWlLog* log, std::string_view row,
                  std::vector<std::unique_ptr<Record>>& records, bool* complete) {
  records.clear();
  // Set before the statement runs, so it speaks of unreadable rows only. After a failed Open it is
  // still true, and the caller has to look at the returned status first.
  if (complete != nullptr) *complete = true;
  CADORecordset rs(db);
  if (!rs.Open(row)) return Failed(rs);
  for (; !rs.IsEOF(); rs.MoveNext()) {
    std::unique_ptr<Record> r = Record::CreateFromDb(rs, log);
    // With three rows of which the second yields null, a load without `complete` returns the first
    // and third, and one with it returns the first alone. The status is good in both cases.
    if (r != nullptr) {
      records.push_back(std::move(r));
    } else if (complete != nullptr) {
      *complete = false;
      break;
    }
  }
  return CDbStatus();
}

}  // namespace

Loaded<CCategory> ConfigStore::LoadQueue(std::string_view queue_id) const {
  return LoadOne<CCategory>(db_, log_, kQueueRow, "queue_id", queue_id);
}

Loaded<CCounter> ConfigStore::LoadCounter(std::string_view counter_id) const {
  return LoadOne<CCounter>(db_, log_, kCounterRow, "window_id", counter_id);
}

Loaded<CStaffer> ConfigStore::LoadStaffer(std::string_view staffer_id) const {
  return LoadOne<CStaffer>(db_, log_, kStafferRow, "work_id", staffer_id);
}

CDbStatus ConfigStore::LoadQueueIds(std::vector<std::string>& ids) const {
  ids.clear();
  CADORecordset rs(db_);
  if (!rs.Open("select queue_id from category_msg")) return Failed(rs);
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // Declared inside the loop because its content is moved into ids; each row starts from an
    // empty string.
    std::string id;
    rs.GetFieldValue("queue_id", id);
    ids.push_back(std::move(id));
  }
  return CDbStatus();
}

CDbStatus ConfigStore::LoadQueuesAttaching(std::string_view queue_id,
                                           std::vector<std::unique_ptr<CCategory>>& queues,
                                           std::string* statement) const {
  queues.clear();
  // The id is matched as literal text, so EscapeLike and the escape clause below must agree on
  // '!'. Unescaped, the "_" in an id such as "A_1" would also match "AB1". The match is still a
  // substring: "1" finds a queue whose text mentions "12", so a caller that needs the exact id
  // checks the attach entries of the result.
  const std::string pattern = "%" + EscapeLike(queue_id) + "%";
  const std::string text = std::string(kQueueRow) + " where queue_attach_queues like ? escape '!'";
  CADORecordset rs(db_);
  if (!rs.Open(text, {pattern})) {
    if (statement != nullptr) *statement = RenderStatement(text, {pattern});
    return Failed(rs);
  }
  for (; !rs.IsEOF(); rs.MoveNext()) {
    // A row that cannot be read is dropped without a sign in the status, as in LoadAll without
    // `complete`.
    if (auto c = CCategory::CreateFromDb(rs, log_)) queues.push_back(std::move(c));
  }
  return CDbStatus();
}

CDbStatus ConfigStore::LoadCounters(std::vector<std::unique_ptr<CCounter>>& counters,
                                    bool* complete) const {
  return LoadAll(db_, log_, kCounterRow, counters, complete);
}

CDbStatus ConfigStore::LoadQueues(std::vector<std::unique_ptr<CCategory>>& queues,
                                  bool* complete) const {
  return LoadAll(db_, log_, kQueueRow, queues, complete);
}

CDbStatus ConfigStore::LoadStaffers(std::vector<std::unique_ptr<CStaffer>>& staffers) const {
  return LoadAll(db_, log_, kStafferRow, staffers, nullptr);
}

std::string ConfigStore::QueueName(std::string_view queue_id, bool* found) const {
  std::string name;
  CADORecordset rs(db_);
  // The order matters: the field may be read only once the statement has opened and a row is
  // there. A failed statement and a missing queue both end as false, so *found cannot tell them
  // apart.
  const bool read = rs.Open("select queue_name_show from category_msg where queue_id=?",
                            {std::string(queue_id)}) &&
                    !rs.IsEOF() && rs.GetFieldValue("queue_name_show", name);
  if (found != nullptr) *found = read;
  return name;
}

namespace {

// Opens the rows of one key and moves onto the first (Edit) or a new one (AddNew, key set).
bool OpenRowForSave(CADORecordset& rs, std::string_view table, std::string_view key,
                    std::string_view id, bool& added) {
  const std::string text =
      "select * from " + std::string(table) + " where " + std::string(key) + "=?";
  if (!rs.Open(text, {std::string(id)})) return false;
  // An empty result selects the add path. For id "A1" without a row, AddNew starts one and the key
  // is set; with a row, Edit works on the first match.
  added = rs.IsEOF();
  // The key is set here because SaveCounter and SaveStaffer do not write their id column
  // themselves; without this a new row would lack its id.
  if (added) return rs.AddNew() && rs.SetFieldValue(key, id);
  return rs.Edit();
}

}  // namespace

CDbStatus ConfigStore::SaveQueue(const CCategory& q) const {
  CADORecordset rs(db_);
  bool added = false;
  if (!OpenRowForSave(rs, "category_msg", "queue_id", q.id, added)) return Failed(rs);
  std::string print_xml;
  q.print_content.ToXml(print_xml, log_);
  // The chain stops at the first column that fails, so Update is not reached and Failed reports
  // that step. For an existing row, "!added ||" skips the next number: if the row holds 9 and a
  // stale record says 1, the row keeps 9. Dropping that test would let a tool's save send the
  // queue back to numbers already issued.
  bool ok =
      rs.SetFieldValue("queue_id", q.id) && rs.SetFieldValue("queue_same_kind", q.same_kind) &&
      rs.SetFieldValue("queue_name_show", q.name_show) &&
      rs.SetFieldValue("queue_name_call", q.name_call) &&
      rs.SetFieldValue("queue_pre_fix_id", q.prefix) &&
      rs.SetFieldValue("queue_first_client_id", q.first_id) &&
      rs.SetFieldValue("queue_last_client_id", q.last_id) &&
      (!added || rs.SetFieldValue("queue_next_client_id", q.next_id)) &&
      rs.SetFieldValue("queue_max_client", q.max_count) &&
      rs.SetFieldValue("queue_min_client", q.min_count) &&
      rs.SetFieldValue("queue_print_count", q.print_count) &&
      rs.SetFieldValue("queue_print_msg", print_xml) && rs.SetFieldValue("queue_area", q.area) &&
      rs.SetFieldValue("queue_priority", q.priority) &&
      rs.SetFieldValue("queue_second_doing", q.second_doing) &&
      rs.SetFieldValue("queue_next_queue", q.next_queue) &&
      rs.SetFieldValue("queue_flag", q.flag) && rs.SetFieldValue("queue_tip_time", q.tip_time) &&
      rs.SetFieldValue("queue_tip_content", q.tip_content) &&
      rs.SetFieldValue("queue_attach_queues", q.attach.ToText(log_)) &&
      rs.SetFieldValue("queue_media", q.media.ToText(log_)) && rs.Update();
  return ok ? CDbStatus() : Failed(rs);
}

CDbStatus ConfigStore::SaveCounter(const CCounter& c) const {
  CADORecordset rs(db_);
  bool added = false;
  if (!OpenRowForSave(rs, "counter_msg", "window_id", c.id, added)) return Failed(rs);
  // A field of c that is not in this chain is silently not saved. In particular cur_staffer is
  // ignored here; SetCounterStaffer and ClearCounterStaffer change it.
  bool ok = rs.SetFieldValue("window_name_show", c.name_show) &&
            rs.SetFieldValue("window_name_call", c.name_call) &&
            rs.SetFieldValue("window_operator_addr", c.operator_addr) &&
            rs.SetFieldValue("window_score_addr", c.score_addr) &&
            rs.SetFieldValue("window_attach_queues", c.attach.ToText(log_)) &&
            rs.SetFieldValue("window_media_content", c.media.ToText(log_)) && rs.Update();
  return ok ? CDbStatus() : Failed(rs);
}

CDbStatus ConfigStore::SaveStaffer(const CStaffer& s) const {
  CADORecordset rs(db_);
  bool added = false;
  if (!OpenRowForSave(rs, "staffer_msg", "work_id", s.id, added)) return Failed(rs);
  // Every column of the chain is written even if its value did not change. A caller editing one
  // field starts from a loaded record, since a fresh CStaffer with just a name would overwrite the
  // department and password with its defaults.
  bool ok = rs.SetFieldValue("work_name", s.name) && rs.SetFieldValue("work_dept", s.dept) &&
            rs.SetFieldValue("work_password", s.password) &&
            rs.SetFieldValue("work_attach_queues", s.attach.ToText(log_)) && rs.Update();
  return ok ? CDbStatus() : Failed(rs);
}

// The queue's client_pool rows are not touched; CountQueueVisitors lets a caller ask beforehand
// whether there are any.
CDbStatus ConfigStore::DeleteQueue(std::string_view queue_id) const {
  return qms::db::Exec(*db_, "delete from category_msg where queue_id=?", {std::string(queue_id)});
}

CDbStatus ConfigStore::CountQueueVisitors(std::string_view queue_id, int32_t& count) const {
  CADORecordset rs(db_);
  // Zeroed first, so a failed statement also leaves 0 here. The caller must check the status
  // before taking 0 to mean an empty queue.
  count = 0;
  if (!rs.Open("select count(*) as n from client_pool where c_queue_id=?",
               {std::string(queue_id)}) ||
      (!rs.IsEOF() && !rs.GetFieldValue("n", count))) {
    return CDbStatus(rs.last_error());
  }
  return {};
}

CDbStatus ConfigStore::DeleteCounter(std::string_view counter_id) const {
  return qms::db::Exec(*db_, "delete from counter_msg where window_id=?",
                       {std::string(counter_id)});
}

CDbStatus ConfigStore::DeleteStaffer(std::string_view staffer_id) const {
  return qms::db::Exec(*db_, "delete from staffer_msg where work_id=?", {std::string(staffer_id)});
}

// The old id can still stand in queue_next_queue, in the attached queues of queues, counters and
// staff, and in client_pool's c_queue_id. LoadQueuesAttaching with the old id finds the queues
// that mention it.
CDbStatus ConfigStore::RenameQueue(std::string_view old_id, std::string_view new_id) const {
  return qms::db::Exec(*db_, "update category_msg set queue_id=? where queue_id=?",
                       {std::string(new_id), std::string(old_id)});
}

bool ConfigStore::LoadGlobalData(CGlobalData& data) const {
  static constexpr std::string_view kCaption = "qserver";
  // The one way to get false. Past this point a failed or empty z_global is reported to the
  // operator and the result is still true, so the caller cannot learn of it from the return value.
  if (db_ == nullptr || !db_->IsOpen()) return false;

  CADORecordset z(db_);
  if (!z.Open("select * from z_global")) {
    qms::ReportToOperator("CGlobalData::FromDb 打开表失败。", kCaption, log_);
  } else if (z.IsEOF()) {
    qms::ReportToOperator("CGlobalData::FromDb 没有数据", kCaption, log_);
  } else {
    // Each entry names a column and points to the member that holds it, through `number` or else
    // through `text`. SaveGlobalData walks the same list, so one new entry covers both directions.
    for (const CGlobalData::Column& column : CGlobalData::Columns()) {
      if (column.number != nullptr) {
        z.GetFieldValue(column.name, data.*column.number);
      } else {
        z.GetFieldValue(column.name, data.*column.text);
      }
    }
  }

  // The four display names, whatever the g_param rows hold.
  data.hard_show.resize(4);
  CADORecordset p(db_);
  if (p.Open("select * from g_param")) {
    for (; !p.IsEOF(); p.MoveNext()) {
      std::string name, value;
      p.GetFieldValue("p_name", name);
      p.GetFieldValue("p_value", value);
      // All parameters are matched here, including those not marked `saved`, which is how the
      // device word is read although SaveGlobalData does not write it. Rows with a name not in the
      // list are ignored.
      for (const CGlobalData::Param& param : CGlobalData::Params()) {
        if (name == param.name) data.SetParam(param, value);
      }
    }
  }
  return true;
}

CDbStatus ConfigStore::SaveDeviceWord(std::string_view word) const {
  // Deleting first leaves one row however many there were. The insert is not tried after a failed
  // delete, since it could then add a second row of the same name.
  if (CDbStatus cleared = qms::db::Exec(*db_, "delete from g_param where p_name='device_word'");
      !cleared) {
    return cleared;
  }
  return qms::db::Exec(*db_, "insert into g_param (p_name, p_value) values ('device_word',?)",
                       {std::string(word)});
}

CDbStatus ConfigStore::SaveGlobalData(const CGlobalData& data, const ErrorSink& on_error) const {
  CDbStatus result;
  // Passes every failure to on_error but keeps only the first in `result`. An empty on_error is
  // allowed and simply not called.
  auto note = [&](const CDbStatus& status, std::string_view statement) {
    if (status) return;
    if (on_error) on_error(status, statement);
    if (result) result = status;
  };
  {
    constexpr std::string_view kGlobalRow = "select * from z_global";
    // The surrounding block ends this recordset's life before the g_param statements run on the
    // same connection.
    CADORecordset rs(db_);
    if (!rs.Open(kGlobalRow)) {
      note(Failed(rs), kGlobalRow);
    } else {
      bool ok = rs.IsEOF() ? rs.AddNew() : rs.Edit();
      for (const CGlobalData::Column& column : CGlobalData::Columns()) {
        // Leaves at the first failure; otherwise a later column that succeeds would overwrite `ok`
        // and Update would run on a partly filled row.
        if (!ok) break;
        ok = column.number != nullptr ? rs.SetFieldValue(column.name, data.*column.number)
                                      : rs.SetFieldValue(column.name, data.*column.text);
      }
      ok = ok && rs.Update();
      if (!ok) note(Failed(rs), kGlobalRow);
    }
  }
  std::vector<std::pair<std::string_view, std::string>> values;
  for (const CGlobalData::Param& param : CGlobalData::Params()) {
    if (param.saved) values.emplace_back(param.name, data.ParamValue(param));
  }
  // Rows of other names (the keypad's device word, values of other programs) stay.
  std::string clear = "delete from g_param where p_name in (";
  // Grows in step with the placeholders, and its emptiness decides the comma: two saved names give
  // "in (?,?)". At least one parameter must be marked saved, because an empty "in ()" is not valid
  // in PostgreSQL.
  std::vector<CDbValue> names;
  for (const auto& [name, value] : values) {
    clear += names.empty() ? "?" : ",?";
    names.emplace_back(std::string(name));
  }
  clear += ")";
  // Must come before the inserts, which would otherwise have their new rows removed again.
  note(qms::db::Exec(*db_, clear, names), clear);
  constexpr std::string_view kInsert = "insert into g_param (p_name, p_value) values (?,?)";
  for (const auto& [name, value] : values) {
    const std::vector<CDbValue> params{std::string(name), value};
    note(qms::db::Exec(*db_, kInsert, params), RenderStatement(kInsert, params));
  }
  return result;
}

CDbStatus ConfigStore::SetCounterStaffer(std::string_view counter_id,
                                         std::string_view staffer_id) const {
  return qms::db::Exec(*db_, "update counter_msg set window_cur_work=? where window_id=?",
                       {std::string(staffer_id), std::string(counter_id)});
}

CDbStatus ConfigStore::ClearCounterStaffer(std::string_view counter_id) const {
  return qms::db::Exec(*db_, "update counter_msg set window_cur_work='' where window_id=?",
                       {std::string(counter_id)});
}

// Writes null where ClearCounterStaffer writes an empty string; both mean nobody is logged in, and
// CountStaffedCounters leaves out both.
CDbStatus ConfigStore::ClearEveryCounterStaffer() const {
  return qms::db::Exec(*db_, "update counter_msg set window_cur_work=null");
}

CDbStatus ConfigStore::ReadNumberCounter(std::string_view queue_id, NumberCounter& counter,
                                         bool& found, std::string* statement) const {
  found = false;
  // An empty id selects the hall's counter. Both statements rename their columns to the same four
  // aliases, so the reads below serve either table.
  const bool hall = queue_id.empty();
  const std::string_view text =
      hall ? "Select g_pre_fix_client_id as afix,g_first_client_id as afirst, g_last_client_id "
             "as alast, g_next_client_id as anext from z_global"
           : "Select queue_pre_fix_id as afix,queue_first_client_id as afirst, "
             "queue_last_client_id as alast, queue_next_client_id as anext from category_msg "
             "where queue_id=? ";
  // The hall's statement has no "?", so it must get no parameters.
  const std::vector<CDbValue> params =
      hall ? std::vector<CDbValue>{} : std::vector<CDbValue>{std::string(queue_id)};
  CADORecordset rs(db_);
  if (!rs.Open(text, params)) {
    if (statement != nullptr) *statement = RenderStatement(text, params);
    return Failed(rs);
  }
  // `counter` keeps the caller's values here, so `found` has to be checked before using it.
  if (rs.IsEOF()) return CDbStatus();
  found = true;
  // Starts from the defaults so that nothing of an earlier call remains in a field that cannot be
  // read.
  counter = NumberCounter{};
  rs.GetFieldValue("afix", counter.prefix);
  rs.GetFieldValue("afirst", counter.first);
  rs.GetFieldValue("alast", counter.last);
  rs.GetFieldValue("anext", counter.next);
  return CDbStatus();
}

// Stores `next` as given, without comparing it to the first or last number; keeping it in range is
// up to the caller.
CDbStatus ConfigStore::SetNextNumber(std::string_view queue_id, int32_t next) const {
  if (queue_id.empty()) {
    return qms::db::Exec(*db_, "update z_global set g_next_client_id=? where 1=1", {next});
  }
  return qms::db::Exec(*db_, "update category_msg set queue_next_client_id=? where queue_id=?",
                       {next, std::string(queue_id)});
}

CDbStatus ConfigStore::RestartNumbers() const {
  // Every step is tried; the first failure is the outcome.
  CDbStatus result;
  CADORecordset queues(db_);
  if (!queues.Open(kQueueRow)) result = Failed(queues);
  // IsOpen ends the loop at once when the statement above failed, and the hall's counter is still
  // restarted below.
  for (; queues.IsOpen() && !queues.IsEOF(); queues.MoveNext()) {
    int32_t first = 0;
    queues.GetFieldValue("queue_first_client_id", first);
    // Each queue goes back to its own first number: queues starting at 100 and 1 get 100 and 1 as
    // their next. A failure on one row does not stop the rows after it.
    if (!queues.Edit() || !queues.SetFieldValue("queue_next_client_id", first) ||
        !queues.Update()) {
      if (result) result = Failed(queues);
    }
  }
  CDbStatus hall = qms::db::Exec(*db_, "update z_global set g_next_client_id=1");
  if (result && !hall) result = hall;
  return result;
}

// `found` must not be null, unlike in QueueName. On a failure or a missing queue `weights` keeps
// what the caller passed in.
CDbStatus ConfigStore::LoadQueueWeights(std::string_view queue_id, QueueWeights& weights,
                                        bool* found) const {
  *found = false;
  CADORecordset rs(db_);
  if (!rs.Open("select queue_area, queue_priority, queue_max_client, queue_min_client, "
               "queue_second_doing from category_msg where queue_id=? ",
               {std::string(queue_id)})) {
    return Failed(rs);
  }
  if (rs.IsEOF()) return CDbStatus();
  *found = true;
  rs.GetFieldValue("queue_area", weights.area);
  rs.GetFieldValue("queue_priority", weights.priority);
  rs.GetFieldValue("queue_max_client", weights.max_count);
  rs.GetFieldValue("queue_min_client", weights.min_count);
  rs.GetFieldValue("queue_second_doing", weights.second_doing);
  return CDbStatus();
}

int ConfigStore::CountStaffedCounters() const {
  CADORecordset rs(db_);
  int32_t n = -1;
  // Null and the empty string both count as unstaffed, matching the two ways a counter is cleared.
  // The result 0 means no one is logged in, and -1 means the count is unknown.
  if (!rs.Open("select count(*) as n from counter_msg where window_cur_work is not null and "
               "window_cur_work<>''") ||
      rs.IsEOF() || !rs.GetFieldValue("n", n)) {
    return -1;
  }
  return n;
}

}  // namespace qms::stores
