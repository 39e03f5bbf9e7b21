/*
 * Turns the fields of the general message kinds into XML below a root that already carries content
 * and err. The base class's to_xml calls each WriteBody last and catches standard exceptions, so
 * these bodies return nothing. Referenced records write themselves into an element that is
 * appended for them here.
 */
#include "common/msg/wl_data_msg.h"

#include "common/records/counter.h"
#include "common/records/staffer.h"

void CWlMsgDataMsg::WriteBody(DomXml::CXmlNode root, CWlLog*) const {
  DomXml::CXmlNode m = root.AppendChild("message");
  m.SetAttr("type", type);
  m.SetAttrLong("ClientId", client_id);
  m.SetAttr("Staffer", staffer);
  m.SetAttr("Counter", counter);
  m.SetAttr("Category", category);
  m.SetAttr("str", str);
}

void CWlUserList::WriteBody(DomXml::CXmlNode root, CWlLog*) const {
  // Elements keep the order of the vector; with no users the message ends after err.
  for (const User& u : users) {
    DomXml::CXmlNode e = root.AppendChild("LoginUser");
    e.SetAttr("id", u.id);
    e.SetAttr("name", u.name);
    e.SetAttr("type", u.type);
    e.SetAttr("ip", u.ip);
  }
}

void CWlChatMsg::WriteBody(DomXml::CXmlNode root, CWlLog*) const {
  DomXml::CXmlNode e = root.AppendChild("chat_msg");
  e.SetAttr("text", text);
  e.SetAttr("aim", aim);
  e.SetAttr("source", source);
  e.SetAttr("source_name", source_name);
  e.SetAttr("type", type);
}

void CWlMediaDataMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  DomXml::CXmlNode e = root.AppendChild(CMediaContent::kElementName);
  // The element is already appended, so null media still sends an empty one, unlike the login
  // body, which omits the element of a null record.
  if (media != nullptr) media->ToNode(e, log);
}

void CWlPrintContentDataMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  DomXml::CXmlNode e = root.AppendChild(CPrintContent::kElementName);
  if (print != nullptr) print->ToXml(e, log);
}

void CWlLoginDataMsg::WriteBody(DomXml::CXmlNode root, CWlLog* log) const {
  if (staffer != nullptr) staffer->ToXml(root.AppendChild("Staffer"), log);
  if (counter != nullptr) counter->ToXml(root.AppendChild("Counter"), log);
}

void CWlLogoutDataMsg::WriteBody(DomXml::CXmlNode root, CWlLog*) const {
  root.SetAttr("staffer_id", staffer_id);
  root.SetAttr("counter_id", counter_id);
}

void CWlCmdFailedMsg::WriteBody(DomXml::CXmlNode root, CWlLog*) const {
  // Only the command name is left to write, because the constructor put the refusal's number and
  // text into err and msg, which the base writes.
  root.SetAttr("cmd_name", cmd_name);
}
