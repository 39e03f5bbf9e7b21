// The command envelope read from any text. An envelope that was read writes back to a text that
// reads as the same command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/msg/wl_cmd_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CWlCmdMsg envelope;
  if (!envelope.Init(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  std::string text;
  if (!envelope.to_str(text)) std::abort();
  CWlCmdMsg again;
  if (!again.Init(text) || again.cmd_name != envelope.cmd_name) std::abort();
  return 0;
}
