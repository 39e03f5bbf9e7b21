#include "common/records/category.h"

#include "common/base/wl_log.h"
#include "common/db/ado_recordset.h"
#include "common/records/record_load.h"

std::unique_ptr<CCategory> CCategory::CreateFromDb(const CADORecordset& rs, CWlLog* log) {
  return qms::records::ReadGuarded<CCategory>(
      log, "CCategory::CreateFromDb 发生异常！！", [&](CCategory* c) {
        rs.GetFieldValue("queue_pre_fix_id", c->prefix);
        rs.GetFieldValue("queue_id", c->id);
        rs.GetFieldValue("queue_name_show", c->name_show);
        rs.GetFieldValue("queue_name_call", c->name_call);
        rs.GetFieldValue("queue_first_client_id", c->first_id);
        rs.GetFieldValue("queue_last_client_id", c->last_id);
        rs.GetFieldValue("queue_next_client_id", c->next_id);
        rs.GetFieldValue("queue_max_client", c->max_count);
        rs.GetFieldValue("queue_min_client", c->min_count);
        rs.GetFieldValue("queue_print_count", c->print_count);
        rs.GetFieldValue("queue_next_queue", c->next_queue);
        rs.GetFieldValue("queue_area", c->area);
        rs.GetFieldValue("queue_priority", c->priority);
        rs.GetFieldValue("queue_second_doing", c->second_doing);
        rs.GetFieldValue("queue_flag", c->flag);
        rs.GetFieldValue("queue_tip_time", c->tip_time);
        rs.GetFieldValue("queue_tip_content", c->tip_content);
        rs.GetFieldValue("queue_same_kind", c->same_kind);

        std::string xml;
        // An unreadable print layout does not cost the record: the content is cleared so that no
        // half-read layout stays, the error is logged, and loading goes on. The log text uses
        // c->id, so queue_id has to be read before this point. An empty column skips the parsing.
        if (rs.GetFieldValue("queue_print_msg", xml) && !xml.empty() &&
            !c->print_content.FromXml(xml, log)) {
          c->print_content.Clear();
          LogTo(log, "CCategory::CreatefromDb 打印内容装载出现错误！queue_id=" + c->id, 1);
        }
        qms::records::ReadMediaAndQueues(rs, "queue_media", "queue_attach_queues", c->media,
                                         c->attach, log);
      });
}

bool CCategory::ToXml(DomXml::CXmlNode node, CWlLog* log) const {
  if (node.IsNull()) {
    LogTo(log, "CCategory::ToXml 发生异常", 1);
    return false;
  }
  node.SetAttr("same_kind", same_kind);
  node.SetAttr("name_show", name_show);
  node.SetAttr("name_call", name_call);
  node.SetAttrInt("print_count", print_count);
  node.SetAttr("next_queue", next_queue);
  node.SetAttr("area_id", area);
  node.SetAttrInt("priority", priority);
  node.SetAttrInt("second_doing", second_doing);
  node.AppendChild("Id").SetText(id);
  node.SetAttrInt("first_id", first_id);
  node.SetAttrInt("last_id", last_id);
  node.SetAttrInt("next_id", next_id);
  node.SetAttrInt("max_count", max_count);
  node.SetAttrInt("min_count", min_count);
  node.SetAttrInt("flag", flag);
  node.SetAttrInt("tip_time", tip_time);
  node.SetAttr("tip_content", tip_content);
  print_content.ToXml(node.AppendChild(CPrintContent::kElementName), log);
  return attach.ToNode(node.AppendChild(CCategoryAttach::kElementName), log) &&
         media.ToNode(node.AppendChild(CMediaContent::kElementName), log);
}
