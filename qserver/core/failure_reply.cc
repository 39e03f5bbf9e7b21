/*
 * Renders a refused command as text in either wire form; neither function sends anything, so the
 * caller delivers the returned string.
 */
#include "qserver/core/failure_reply.h"

#include "common/base/slash_writer.h"
#include "common/msg/wl_data_msg.h"

namespace failure_reply {

std::string Envelope(std::string_view cmd_name, uint32_t err, std::string_view text, CWlLog* log) {
  std::string xml;
  (void)CWlCmdFailedMsg(std::string(cmd_name), err, std::string(text)).to_xml(xml, log);
  return xml;
}

std::string Slash(std::string_view cmd, uint32_t err, std::string_view text) {
  // Widening to int64_t keeps every uint32_t error number non-negative in the line.
  return qms::SlashWriter("/Cmd", "CmdFailed")
      .Field("/CmdName", cmd)
      .Field("/Err", int64_t{err})
      .Field("/Msg", text)
      .Take();
}

}  // namespace failure_reply
