#include "common/base/slash_writer.h"

#include "common/base/param_string.h"

namespace qms {

SlashWriter& SlashWriter::Field(std::string_view key, std::string_view value) {
  text_.append(key);
  text_.push_back(' ');
  text_ += EscapeParamValue(value);
  return *this;
}

SlashWriter& SlashWriter::Field(std::string_view key, int64_t number) {
  text_.append(key);
  text_.push_back(' ');
  text_ += std::to_string(number);
  return *this;
}

SlashWriter& SlashWriter::Raw(std::string_view text) {
  text_.append(text);
  return *this;
}

}  // namespace qms
