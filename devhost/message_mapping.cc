/*
 * Translates in both directions without keeping state between calls. A keypad command becomes
 * slash text, whose name, read back by SlashCommandName, later selects the display. The server's
 * answers are parsed into plain structs, and KeypadDisplay combines them into one envelope. What a
 * later display needs from an earlier one, such as the number to recall, has to be passed in by
 * the caller.
 */
#include "devhost/message_mapping.h"

#include "common/base/param_string.h"
#include "common/base/slash_writer.h"
#include "common/proto/data_items.h"
#include "common/proto/envelope.h"

namespace qms::devhost {

using qms::proto::Envelope;

std::optional<std::string> SlashForKeypad(std::string_view command, std::string_view data,
                                          std::string_view counter) {
  std::string_view name;
  if (command == "CALLER_LOGIN") {
    // A login without a user id becomes no command at all; for the other commands data is ignored.
    if (data.empty()) return std::nullopt;
    name = "Login";
  } else if (command == "CALLER_NEXT") {
    name = "Call";
  } else if (command == "CALLER_RECALL") {
    name = "CallAgain";
  } else if (command == "CALLER_CLOSE" || command == "CALLER_OUT") {
    name = "LogOff";
  } else if (command == "CALLER_START" || command == "CALLER_SEARCH") {
    name = "Refurbish";
  } else {
    return std::nullopt;
  }
  qms::SlashWriter slash("/Cmd", name);
  slash.Field("/CA", counter);
  if (name == "Login") slash.Field("/UserId", data);
  return slash.Take();
}

std::string SlashCommandName(std::string_view slash) {
  return GetParamText(slash, "/Cmd");
}

std::optional<CServerReply> ParseReply(std::string_view xml) {
  const std::optional<qms::proto::DataMessage> m = qms::proto::DataMessage::Parse(xml);
  if (!m) return std::nullopt;
  CServerReply r;
  r.content = m->content();
  r.err = static_cast<int>(m->err());
  // Without a client in the message the number stays empty, which KeypadDisplay shows as dashes.
  if (const auto client = qms::proto::ReadClientOf(*m)) r.number = client->number;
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

std::string KeypadDisplay(std::string_view slash_command, std::string_view user_id,
                          const std::vector<CServerReply>& replies, const CPhyMsg& notice,
                          std::string_view recalled) {
  const std::string waiting = std::to_string(notice.wait_count);
  // Returns the first reply with this content, as a pointer into replies, or nullptr when none
  // came.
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
    // Err 5 shows as "5|--"; with no Login reply at all the text is "----|--".
    return Envelope("CALLER_ REPLY_LOGIN",
                    (login != nullptr ? std::to_string(login->err) : std::string("----")) + "|--");
  }
  if (slash_command == "Call" || slash_command == "CallAgain") {
    // Starts empty for Call, so a missing reply, an err other than 0 or an empty number ends in
    // the dashes below.
    std::string_view number = slash_command == "CallAgain" ? recalled : std::string_view();
    if (const CServerReply* called = find("CurClient");
        slash_command == "Call" && called != nullptr && called->err == 0) {
      number = called->number;
    }
    if (number.empty()) return Envelope("CALLER_REPLY_OUT", "0");
    // "A1024" becomes "1024", while "A12" is short enough to stay whole.
    const std::string_view four = number.size() > 4 ? number.substr(number.size() - 4) : number;
    return Envelope("SHOW_NUM", std::string(notice.beep == 1 ? "m7" : "m1") + "|" +
                                    std::string(four) + "|" + waiting);
  }
  if (slash_command == "LogOff") return Envelope("CALLER_REPLY_OUT", "0");
  // Reached by Refurbish and by any name not handled above.
  return Envelope("Caller_Show", notice.str);
}

std::string MediaOf(std::string_view xml) {
  const std::optional<qms::proto::DataMessage> m = qms::proto::DataMessage::Parse(xml);
  return m && m->content() == "media" ? qms::proto::MediaXml(*m) : std::string();
}

}  // namespace qms::devhost
