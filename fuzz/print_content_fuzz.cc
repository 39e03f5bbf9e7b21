// Ticket layouts read from any text and written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/msg/print_content.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CPrintContent layout;
  if (!layout.FromXml(std::string_view(reinterpret_cast<const char*>(data), size), nullptr)) {
    return 0;
  }
  for (CPrintItem& item : layout.items) item.Move(3, -4);
  std::string text;
  layout.ToXml(text, nullptr);
  // The second read has its result ignored: the run looks for crashes in reading back what ToXml
  // wrote, not for equality with the first layout.
  CPrintContent again;
  again.FromXml(text, nullptr);
  return 0;
}
