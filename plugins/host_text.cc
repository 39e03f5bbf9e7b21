#include "plugins/host_text.h"

#include "common/base/text_codec.h"

std::string HostText(const char* text) {
  return text != nullptr ? qms::DecodeFileText(text) : std::string();
}
