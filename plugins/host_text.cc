#include "plugins/host_text.h"

#include "common/base/text_codec.h"

std::string HostText(const char* text) {
  return text != nullptr ? HostText(std::string_view(text)) : std::string();
}

std::string HostText(std::string_view text) {
  return qms::DecodeFileText(text);
}
