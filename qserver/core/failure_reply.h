// What the sender of a command that did nothing is told: the one text for a command the database
// refused (it was undone as a whole), and the two forms of a refusal for commands whose own reply
// cannot carry one — a "cmd_failed" data message for envelopes, a "/Cmd CmdFailed" line for an
// outside program's slash texts. Both keep the error numbers the peers know (7005 for a missing
// queue or client, 7008 for what was not stored) and say why in words.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CWlLog;

namespace failure_reply {

// The words of a command that the database refused.
inline constexpr std::string_view kNotStored = "数据库写入失败，请稍后再试";

// <DataContent content="cmd_failed" cmd_name="..."><err msg="...">err</err></DataContent>
std::string Envelope(std::string_view cmd_name, uint32_t err, std::string_view text, CWlLog* log);
// "/Cmd CmdFailed/CmdName %s/Err %d/Msg %s"
std::string Slash(std::string_view cmd, uint32_t err, std::string_view text);

}  // namespace failure_reply
