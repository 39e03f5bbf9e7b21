// The base of every data message: its root, kind and error. Apart from the kinds (qms_datamsg),
// so that the peers' protocol client writes and reads messages without the record classes.
#include "common/msg/wl_data_msg.h"

#include "common/base/wl_log.h"

bool CWlDataMsg::ToXml(DomXml::CXmlNode root, CWlLog* log) const {
  if (root.IsNull()) {
    LogTo(log, "CWlDataMsg::ToXml 产生错误！", 1);
    return false;
  }
  root.SetAttr("content", content);
  DomXml::CXmlNode e = root.AppendChild("err");
  e.SetTextULong(err);
  e.SetAttr("msg", msg);
  return true;
}

bool CWlDataMsg::to_xml(std::string& out, CWlLog* log) const {
  try {
    DomXml::CXmlDocument doc;
    DomXml::CXmlNode root = doc.CreateDocument("DataContent");
    if (!ToXml(root, log)) return false;
    WriteBody(root, log);
    out = root.GetXml();
    return true;
  } catch (const std::exception&) {
    LogTo(log, FailureLine(), 1);
    return false;
  }
}

void CWlDataMsg::WriteBody(DomXml::CXmlNode, CWlLog*) const {}
