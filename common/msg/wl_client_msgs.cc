// The data messages about single clients.
#include "common/msg/wl_data_msg.h"
#include "common/records/qclient.h"

// Adds the bodies of the single-client messages to a root that to_xml has already given its
// content attribute and err child, so whatever is appended here follows err. Client records are
// only read through a pointer; a null one leaves out the client element, while the update and
// transfer kinds still write their own data. The position and route kinds put everything on the
// root as attributes.
void CWlClientBodyMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  if (client != nullptr) client->ToXml(root.AppendChild("client"), log);
}

void CWlClientAddMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  if (client == nullptr) return;
  DomXml::CXmlNode node = root.AppendChild("client");
  client->ToXml(node, log);
  // Set on the element the record was just written to; a client without a token gets no attribute.
  if (with_token && !client->ticket_token.empty()) node.SetAttr("token", client->ticket_token);
}

void CWlClientUpdateMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  root.SetAttr("cmd_name", cmd_name);
  // The qualified name matters: an unqualified call would dispatch back here and recurse without
  // end.
  CWlClientBodyMsg::WriteBody(root, log);
}

void CWlClientTransferMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  DomXml::CXmlNode t = root.AppendChild("transfer");
  t.SetText(target_queue_id);
  t.SetAttr("source_queue_id", source_queue_id);
  t.SetAttrInt("pos", pos);
  if (client != nullptr) client->ToXml(root.AppendChild("client"), log);
}

void CWlClientPositionMsg::WriteBody(DomXml::CXmlNode root, CWlLog*) const {
  root.SetAttr("categoryid", category_id);
  root.SetAttr("counterid", counter_id);
  root.SetAttrInt("position", position);
  root.SetAttr("client_card", client_card);
  root.SetAttr("client_name", client_name);
}

void CWlClientPassCategoryMsg::WriteBody(DomXml::CXmlNode root, CWlLog*) const {
  root.SetAttr("passed", passed);
  root.SetAttr("all", all);
  root.SetAttr("current", current);
  root.SetAttrInt("current_pos", current_pos);
  root.SetAttr("client_card", client_card);
  root.SetAttr("client_name", client_name);
}
