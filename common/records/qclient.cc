/*
 * Carries a visitor's record from the database row into CQClient, back into row columns, and out
 * as XML. Times that are not set hold a marker value in memory and null in the database; ReadTime
 * and Stored translate between the two, and code that shows or tests a time has to allow for the
 * marker. ToXml mostly omits what is empty, so a reader of the XML must treat many attributes and
 * elements as optional.
 */
#include "common/records/qclient.h"

#include "common/base/param_string.h"
#include "common/base/time_text.h"
#include "common/base/wl_log.h"
#include "common/db/ado_database.h"
#include "common/db/ado_recordset.h"
#include "common/records/record_load.h"

namespace {

std::time_t ReadTime(const CADORecordset& rs, std::string_view column) {
  CDbTime t;
  rs.GetFieldValue(column, t);
  return t.value_or(CQClient::NoTime());
}

// The marker goes back to the database as null, so that "is not null" keeps meaning "set".
CDbTime Stored(std::time_t t) {
  return CQClient::IsSet(t) ? CDbTime(t) : CDbTime();
}

}  // namespace

std::time_t CQClient::NoTime() {
  // Built from local time once and kept, so comparisons with the marker use the same value for the
  // whole run.
  static const std::time_t marker = qms::MakeLocalTime(1977, 7, 7, 7, 7, 7);
  return marker;
}

// The times start at the marker, because a zero time_t would be a real moment in 1970 and not
// "unset".
CQClient::CQClient() : score_time(NoTime()), time_lock(NoTime()), time_enter(NoTime()) {}

std::unique_ptr<CQClient> CQClient::CreateFromDb(const CADORecordset& rs, int position,
                                                 CWlLog* log) {
  return qms::records::ReadGuarded<CQClient>(
      log, "CQClient:Load 数据库产生异常。", [&](CQClient* c) {
        rs.GetFieldValue("c_id", c->id);
        rs.GetFieldValue("c_number", c->number);
        rs.GetFieldValue("c_name", c->name);
        rs.GetFieldValue("c_card", c->card);
        rs.GetFieldValue("c_phone", c->phone);
        rs.GetFieldValue("c_state", c->state);
        rs.GetFieldValue("c_hard_no", c->hard_no);
        rs.GetFieldValue("c_queue_id", c->queue_id);
        rs.GetFieldValue("c_cur_staffer", c->cur_staffer);
        rs.GetFieldValue("c_score_value", c->score_value);
        rs.GetFieldValue("c_score_counter", c->score_counter);
        rs.GetFieldValue("c_score_staffer", c->score_staffer);
        c->score_time = ReadTime(rs, "c_score_time");
        rs.GetFieldValue("c_ticket_token", c->ticket_token);
        rs.GetFieldValue("c_tip_index", c->tip_index);
        rs.GetFieldValue("c_tip_content", c->tip_content);
        c->time_lock = ReadTime(rs, "c_time_lock");
        c->time_enter = ReadTime(rs, "c_time_enter");
        rs.GetFieldValue("c_queues_will_pass", c->will_pass);
        rs.GetFieldValue("c_queues_passed", c->passed);
        rs.GetFieldValue("c_queue_next", c->queue_next);
        rs.GetFieldValue("c_float", c->key);
        // The place in the queue is not read from a column; the caller supplies it.
        c->position = position;
      });
}

// Fills the columns of the record set's current row and reports whether every assignment
// succeeded.
bool CQClient::SetColumns(CADORecordset& rs) const {
  bool ok = rs.SetFieldValue("c_number", number);
  // The call stands before "&& ok" on purpose: the other way round, one failure would skip all the
  // columns after it.
  ok = rs.SetFieldValue("c_queue_id", queue_id) && ok;
  ok = rs.SetFieldValue("c_cur_staffer", cur_staffer) && ok;
  ok = rs.SetFieldValue("c_state", state) && ok;
  ok = rs.SetFieldValue("c_hard_no", hard_no) && ok;
  ok = rs.SetFieldValue("c_time_enter", Stored(time_enter)) && ok;
  ok = rs.SetFieldValue("c_name", name) && ok;
  ok = rs.SetFieldValue("c_card", card) && ok;
  ok = rs.SetFieldValue("c_phone", phone) && ok;
  ok = rs.SetFieldValue("c_queue_next", queue_next) && ok;
  ok = rs.SetFieldValue("c_queues_will_pass", will_pass) && ok;
  ok = rs.SetFieldValue("c_queues_passed", passed) && ok;
  ok = rs.SetFieldValue("c_float", key) && ok;
  ok = rs.SetFieldValue("c_tip_content", tip_content) && ok;
  ok = rs.SetFieldValue("c_tip_index", tip_index) && ok;
  ok = rs.SetFieldValue("c_time_lock", Stored(time_lock)) && ok;
  ok = rs.SetFieldValue("c_score_value", score_value) && ok;
  ok = rs.SetFieldValue("c_score_staffer", score_staffer) && ok;
  ok = rs.SetFieldValue("c_score_counter", score_counter) && ok;
  return ok;
}

bool CQClient::IsLocked() const {
  static const std::time_t floor = qms::MakeLocalTime(2000, 1, 1, 1, 1, 1);
  // A lock is a time in the future, so it ends by itself without being cleared. The floor matters
  // when the clock is badly wrong: at a reading of 1970 the 1977 marker would otherwise pass for a
  // lock.
  return time_lock > std::time(nullptr) && time_lock > floor;
}

// Adds a queue to the semicolon-separated list of queues passed, once. With "A" stored, adding "B"
// gives "A;B;".
void CQClient::AddPassed(std::string_view queue) {
  if (queue.empty()) return;
  std::vector<std::string> pieces;
  SplitText(passed, ";", false, pieces);
  for (const std::string& p : pieces) {
    // Whole pieces are compared, so "A" is not mistaken for "A1". A queue already listed leaves
    // the text exactly as it was.
    if (p == queue) return;
  }
  pieces.emplace_back(queue);
  passed.clear();
  for (const std::string& p : pieces) passed.append(p).push_back(';');
}

bool CQClient::ToXml(DomXml::CXmlNode node, CWlLog* log) const {
  if (node.IsNull()) {
    LogTo(log, "CQClient::ToXml 发生异常", 1);
    return false;
  }
  auto optional_attr = [&node](const char* attr, const std::string& value) {
    if (!value.empty()) node.SetAttr(attr, value);
  };
  // The id is sent as unsigned 32-bit, so a value of -1 would appear as 4294967295.
  node.SetAttrULong("id", static_cast<uint32_t>(id));
  node.SetAttr("number", number);
  node.SetAttr("categoryid", queue_id);
  node.SetAttrInt("state", state);
  node.SetAttr("hard_no", hard_no);
  node.SetAttr("time_enter", FormatTimeText(time_enter));
  optional_attr("staffer", cur_staffer);
  optional_attr("name", name);
  optional_attr("card", card);
  optional_attr("phone", phone);
  optional_attr("nq", queue_next);
  optional_attr("wp", will_pass);
  optional_attr("passed", passed);

  DomXml::CXmlNode pos = node.AppendChild("pos");
  pos.SetTextInt(position);
  // The sort key travels beside the position as an attribute of the same element.
  pos.SetAttrFloat("float", key);
  if (!tip_content.empty()) {
    DomXml::CXmlNode tip = node.AppendChild("tip");
    tip.SetText(tip_content);
    tip.SetAttrInt("position", tip_index);
  }
  // Depends on the time being set and not on IsLocked, so a lock that has already run out is still
  // written.
  if (IsSet(time_lock)) node.AppendChild("lock").SetText(FormatTimeText(time_lock));
  // The score text decides whether the element exists; the time, counter and staff member are
  // written only with it.
  if (!score_value.empty()) {
    DomXml::CXmlNode score = node.AppendChild("score");
    score.SetText(score_value);
    score.SetAttr("time", FormatTimeText(score_time));
    score.SetAttr("wnd", score_counter);
    score.SetAttr("staffer", score_staffer);
  }
  // CreateFromDb does not fill the history, so these elements appear only if the caller has added
  // the records.
  for (const CNodeRecord& n : history) {
    DomXml::CXmlNode e = node.AppendChild("node");
    e.SetText(n.queue_id);
    e.SetAttr("enter", FormatTimeText(n.enter));
    e.SetAttr("leave", FormatTimeText(n.leave));
    if (!n.wnd.empty()) e.SetAttr("wnd", n.wnd);
    if (!n.staffer.empty()) e.SetAttr("staffer", n.staffer);
    // A visit may not have begun or ended yet, and the check keeps the marker date out of the XML.
    if (IsSet(n.begin)) e.SetAttr("begin", FormatTimeText(n.begin));
    if (IsSet(n.end)) e.SetAttr("end", FormatTimeText(n.end));
  }
  return true;
}
