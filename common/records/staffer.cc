/*
 * Moves a staff member from a database row into a record and from the record into an XML element.
 * Both directions hand the media template and the attached queues to their own classes.
 */
#include "common/records/staffer.h"

#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/records/record_load.h"

std::unique_ptr<CStaffer> CStaffer::CreateFromDb(const CADORecordset& rs, CWlLog* log) {
  return qms::records::ReadGuarded<CStaffer>(
      log, "CStaffer::CreateFromDb 产生错误！", [&](CStaffer* s) {
        rs.GetFieldValue("work_id", s->id);
        rs.GetFieldValue("work_name", s->name);
        rs.GetFieldValue("work_dept", s->dept);
        rs.GetFieldValue("work_password", s->password);
        rs.GetFieldValue("work_next_queue", s->next_queue);
        rs.GetFieldValue("work_state", s->state);
        qms::records::ReadMediaAndQueues(rs, "work_media_content", "work_attach_queues", s->media,
                                         s->attach, log);
      });
}

bool CStaffer::ToXml(DomXml::CXmlNode node, CWlLog* log) const {
  if (node.IsNull()) {
    LogTo(log, "CStaffer::ToXml 产生错误!", 1);
    return false;
  }
  node.SetAttr("id", id);
  node.SetAttr("name", name);
  node.SetAttr("dept", dept);
  // The attribute stays in the element but carries an empty value.
  node.SetAttr("pw", "");
  node.SetAttr("next_queue", next_queue);
  node.SetAttr("state", state);
  node.SetAttr("account", account);
  // The queues element is written first; if that fails, && stops before the media element is
  // appended, and the attributes set above remain in the node.
  return attach.ToNode(node.AppendChild(CCategoryAttach::kElementName), log) &&
         media.ToNode(node.AppendChild(CMediaContent::kElementName), log);
}
