/*
 * Moves a counter between its database row, a CCounter and an XML element. CreateFromDb reads the
 * plain columns and then the stored announcement content and queue list; ToXml writes the plain
 * fields as attributes and those two parts as child elements.
 */
#include "common/records/counter.h"

#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/records/record_load.h"

std::unique_ptr<CCounter> CCounter::CreateFromDb(const CADORecordset& rs, CWlLog* log) {
  return qms::records::ReadGuarded<CCounter>(
      log, "CCounter::CreateFromDb 产生错误！", [&](CCounter* c) {
        rs.GetFieldValue("window_id", c->id);
        rs.GetFieldValue("window_name_show", c->name_show);
        rs.GetFieldValue("window_name_call", c->name_call);
        rs.GetFieldValue("window_led_addr", c->led_addr);
        rs.GetFieldValue("window_operator_addr", c->operator_addr);
        rs.GetFieldValue("window_score_addr", c->score_addr);
        rs.GetFieldValue("window_cur_work", c->cur_staffer);
        // The media and queue columns hold structured content, so they go through a shared reader
        // that also receives the log.
        qms::records::ReadMediaAndQueues(rs, "window_media_content", "window_attach_queues",
                                         c->media, c->attach, log);
      });
}

bool CCounter::ToXml(DomXml::CXmlNode node, CWlLog* log) const {
  if (node.IsNull()) {
    LogTo(log, "CCounter::ToXml 发生错误!", 1);
    return false;
  }
  node.SetAttr("id", id);
  node.SetAttr("led_addr", led_addr);
  node.SetAttr("name_show", name_show);
  node.SetAttr("name_call", name_call);
  node.SetAttr("addr", operator_addr);
  node.SetAttr("score_addr", score_addr);
  node.SetAttr("cur_staffer", cur_staffer);
  // The queue list comes first, and if it fails the media element is not appended. By then the
  // attributes are already set, so a false result can leave a partly filled node.
  return attach.ToNode(node.AppendChild(CCategoryAttach::kElementName), log) &&
         media.ToNode(node.AppendChild(CMediaContent::kElementName), log);
}
