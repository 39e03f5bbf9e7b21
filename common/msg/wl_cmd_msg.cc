/*
 * Converts the command envelope between its XML text and the fields of CWlCmdMsg. Init reads the
 * same child names that to_str writes, so the output of one is input for the other. Both catch
 * std::exception, log the failure and return false.
 */
#include "common/msg/wl_cmd_msg.h"

#include "common/base/wl_log.h"
#include "common/xml/dom_xml.h"

bool CWlCmdMsg::Init(std::string_view text) {
  valid = false;
  try {
    DomXml::CXmlDocument doc;
    if (doc.LoadXml(text)) {
      DomXml::CXmlNode root = doc.GetRoot();
      // The member's present value is the fallback, so a fresh message without the attribute stays
      // at 100.
      version = root.GetAttrInt("version", version);
      auto child = [&root](std::string_view name) { return root.GetChild(name).GetText(); };
      cmd_name = child("cmd_name");
      cmd_data = child("cmd_data");
      P1 = child("P1");
      P2 = child("P2");
      P3 = child("P3");
      P4 = child("P4");
      valid = true;
      return true;
    }
  } catch (const std::exception&) {
  }
  LogTo(log, std::string("CWlCmdMsg::Init: xml 解释发生错误：").append(text), 3);
  return false;
}

bool CWlCmdMsg::to_str(std::string& out) const {
  try {
    DomXml::CXmlDocument doc;
    DomXml::CXmlNode root = doc.CreateDocument("cmd");
    root.SetAttrInt("version", version);
    root.AppendChild("cmd_name").SetText(cmd_name);
    root.AppendChild("cmd_data").SetText(cmd_data);
    const std::pair<const char*, const std::string*> extras[] = {
        {"P1", &P1}, {"P2", &P2}, {"P3", &P3}, {"P4", &P4}};
    for (const auto& [name, value] : extras) {
      if (!value->empty()) root.AppendChild(name).SetText(*value);
    }
    // Assigned only when the tree is complete, so an exception while building leaves out as it
    // was.
    out = root.GetXml();
    return true;
  } catch (const std::exception&) {
    LogTo(log, "CWlCmdMsg::to_str: xml 生成发生错误", 1);
    return false;
  }
}
