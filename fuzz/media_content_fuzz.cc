// Media contents read from any text, then the work the server does with them: placeholders
// replaced, placeholder texts taken out, the content written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/msg/media_content.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CMediaContent media;
  if (!media.Load(std::string_view(reinterpret_cast<const char*>(data), size), nullptr)) return 0;
  media.GetPlaceholderText("%NextClientList");
  if (media.Contains("%ClientNumber%")) media.ReplaceText("%ClientNumber%", "A001");
  media.ReplaceText("%", "%%");
  const std::string text = media.ToText(nullptr);
  CMediaContent again;
  again.Load(text, nullptr);
  return 0;
}
