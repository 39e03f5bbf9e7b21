// How the hardware host translates between the devices and the queue server, as pure functions:
//
// keypad command (devcaller)      -> slash text to the outside-program port
//   CALLER_LOGIN (data: user id)  -> "/Cmd Login/CA <counter>/UserId <data>"
//   CALLER_NEXT                   -> "/Cmd Call/CA <counter>"
//   CALLER_RECALL                 -> "/Cmd CallAgain/CA <counter>"
//   CALLER_CLOSE, CALLER_OUT      -> "/Cmd LogOff/CA <counter>"
//   CALLER_START, CALLER_SEARCH   -> "/Cmd Refurbish/CA <counter>"
//
// Every such command is answered with the server's "/MSG PhyMsg/CA .../Str .../Beep .../WaitCount
// ..." notice, made once the command has run, and a login and a call also with an XML reply;
// CKeypadAnswers (keypad_answers.h) pairs them in whichever order they arrive. The display uses
// the command's own notice: for a call, the one made after the client was called, so WaitCount
// and Beep count that client. The keypads of that counter then show (dev_oper, device type 1):
//   Login, "Login" err 0       -> "CALLER_ REPLY_LOGIN" "<user id>|<WaitCount>"
//   Login, any other answer    -> "CALLER_ REPLY_LOGIN" "<err>|--"
//   Call, "CurClient" err 0 with a number
//                              -> "SHOW_NUM" "m1|<last 4 characters of the number>|<WaitCount>"
//                                 ("m7", with the prompt tone, when Beep is 1)
//   CallAgain (the server sends no reply to a recall): the same for the number the counter's
//                                 last call showed, when there is one
//   Call/CallAgain, otherwise  -> "CALLER_REPLY_OUT" "0" (dashes)
//   LogOff                     -> "CALLER_REPLY_OUT" "0"
//   Refurbish                  -> "Caller_Show" <Str>
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qms::devhost {

// The slash command a keypad command becomes, or nullopt when it has none.
std::optional<std::string> SlashForKeypad(std::string_view command, std::string_view data,
                                          std::string_view counter);
// The "/Cmd" value of a slash text made by SlashForKeypad.
std::string SlashCommandName(std::string_view slash);

// What an XML message from the server says, as far as the keypads care.
struct CServerReply {
  std::string content;  // "Login", "CurClient", ...
  int err = 0;
  std::string number;  // the called client's number (CurClient)
};
// nullopt for a text that is not a server data message.
std::optional<CServerReply> ParseReply(std::string_view xml);

struct CPhyMsg {
  std::string ca, str;
  int beep = 0;
  int wait_count = 0;
};
// nullopt for a text that is not a "/MSG PhyMsg" notice.
std::optional<CPhyMsg> ParsePhyMsg(std::string_view text);

// The envelope (XML) a keypad of the counter is given once its command is answered; `recalled`
// is the number the counter's last call showed (for CallAgain).
std::string KeypadDisplay(std::string_view slash_command, std::string_view user_id,
                          const std::vector<CServerReply>& replies, const CPhyMsg& notice,
                          std::string_view recalled = {});

// The media_msg element of a "media" data message, as XML text; empty for other messages.
std::string MediaOf(std::string_view xml);

}  // namespace qms::devhost
