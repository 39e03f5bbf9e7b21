#include "devhost/message_mapping.h"

#include "common/base/param_string.h"
#include "common/msg/wl_cmd_msg.h"
#include "common/xml/dom_xml.h"

namespace devhost {

std::optional<std::string> SlashForKeypad(std::string_view command, std::string_view data,
                                          std::string_view counter) {
  const std::string ca = "/CA " + EscapeParamValue(counter);
  if (command == "CALLER_LOGIN") {
    if (data.empty()) return std::nullopt;
    return "/Cmd Login" + ca + "/UserId " + EscapeParamValue(data);
  }
  if (command == "CALLER_NEXT") return "/Cmd Call" + ca;
  if (command == "CALLER_RECALL") return "/Cmd CallAgain" + ca;
  if (command == "CALLER_CLOSE" || command == "CALLER_OUT") return "/Cmd LogOff" + ca;
  if (command == "CALLER_START" || command == "CALLER_SEARCH") return "/Cmd Refurbish" + ca;
  return std::nullopt;
}

std::string SlashCommandName(std::string_view slash) {
  return GetParamText(slash, "/Cmd");
}

std::optional<CServerReply> ParseReply(std::string_view xml) {
  DomXml::CXmlDocument doc;
  if (!doc.LoadXml(xml)) return std::nullopt;
  DomXml::CXmlNode root = doc.GetRoot();
  if (root.IsNull() || root.GetName() != "DataContent") return std::nullopt;
  CServerReply r;
  r.content = root.GetAttr("content");
  if (DomXml::CXmlNode err = root.GetChild("err"); !err.IsNull()) r.err = err.GetTextInt(0);
  if (DomXml::CXmlNode client = root.GetChild("client"); !client.IsNull()) {
    r.number = client.GetAttr("number");
  }
  return r;
}

std::optional<CPhyMsg> ParsePhyMsg(std::string_view text) {
  if (GetParamText(text, "/MSG") != "PhyMsg") return std::nullopt;
  CPhyMsg m;
  m.ca = GetParamText(text, "/CA");
  m.str = GetParamText(text, "/Str");
  m.beep = GetParamNumber(text, "/Beep ");
  m.wait_count = GetParamNumber(text, "/WaitCount ");
  return m;
}

std::string Envelope(std::string_view name, std::string_view data, std::string_view p1,
                     std::string_view p2, std::string_view p3, std::string_view p4) {
  CWlCmdMsg m;
  m.cmd_name = name;
  m.cmd_data = data;
  m.P1 = p1;
  m.P2 = p2;
  m.P3 = p3;
  m.P4 = p4;
  std::string text;
  m.to_str(text);
  return text;
}

std::string KeypadDisplay(std::string_view slash_command, std::string_view user_id,
                          const std::vector<CServerReply>& replies, const CPhyMsg& notice,
                          std::string_view recalled) {
  const std::string waiting = std::to_string(notice.wait_count);
  auto find = [&](std::string_view content) -> const CServerReply* {
    for (const CServerReply& r : replies) {
      if (r.content == content) return &r;
    }
    return nullptr;
  };
  if (slash_command == "Login") {
    const CServerReply* login = find("Login");
    if (login != nullptr && login->err == 0) {
      return Envelope("CALLER_ REPLY_LOGIN", std::string(user_id) + "|" + waiting);
    }
    return Envelope("CALLER_ REPLY_LOGIN",
                    (login != nullptr ? std::to_string(login->err) : std::string("----")) + "|--");
  }
  if (slash_command == "Call" || slash_command == "CallAgain") {
    std::string_view number = slash_command == "CallAgain" ? recalled : std::string_view();
    if (const CServerReply* called = find("CurClient");
        slash_command == "Call" && called != nullptr && called->err == 0) {
      number = called->number;
    }
    if (number.empty()) return Envelope("CALLER_REPLY_OUT", "0");
    const std::string_view four = number.size() > 4 ? number.substr(number.size() - 4) : number;
    return Envelope("SHOW_NUM", std::string(notice.beep == 1 ? "m7" : "m1") + "|" +
                                    std::string(four) + "|" + waiting);
  }
  if (slash_command == "LogOff") return Envelope("CALLER_REPLY_OUT", "0");
  return Envelope("Caller_Show", notice.str);
}

std::string MediaOf(std::string_view xml) {
  DomXml::CXmlDocument doc;
  if (!doc.LoadXml(xml)) return {};
  DomXml::CXmlNode root = doc.GetRoot();
  if (root.IsNull() || root.GetAttr("content") != "media") return {};
  DomXml::CXmlNode media = root.GetChild("media_msg");
  return media.IsNull() ? std::string() : media.GetXml();
}

}  // namespace devhost
