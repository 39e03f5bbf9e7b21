// The command envelope read from any text. An envelope that was read writes back to a text that
// reads as the same command, up to what XML itself does to text: line ends become "\n" and a
// text of blanks alone is dropped (as every XML reader of the peers does by default).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/base/program_paths.h"
#include "common/msg/wl_cmd_msg.h"

namespace {

std::string AsXmlKeepsIt(const std::string& text) {
  std::string kept = qms::ReplaceAll(qms::ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
  return kept.find_first_not_of(" \t\n") == std::string::npos ? std::string() : kept;
}

bool Same(const CWlCmdMsg& a, const CWlCmdMsg& b) {
  const std::string CWlCmdMsg::*fields[] = {&CWlCmdMsg::cmd_name, &CWlCmdMsg::cmd_data,
                                            &CWlCmdMsg::P1,       &CWlCmdMsg::P2,
                                            &CWlCmdMsg::P3,       &CWlCmdMsg::P4};
  for (auto field : fields) {
    if (AsXmlKeepsIt(a.*field) != b.*field) return false;
  }
  return a.version == b.version;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CWlCmdMsg envelope;
  if (!envelope.Init(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  std::string text;
  if (!envelope.to_str(text)) std::abort();
  CWlCmdMsg again;
  if (!again.Init(text) || !Same(envelope, again)) std::abort();
  return 0;
}
