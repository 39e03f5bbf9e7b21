// The one writer of slash-format texts ("/Cmd AddClient/Queue 01/Name 王五"): every program that
// sends or stores a parameter string builds it here, so that a value holding "/" is written with
// the "/" doubled and GetParamText reads it back whole instead of splitting it into other fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qms {

class SlashWriter {
 public:
  SlashWriter() = default;
  // Starts the text with a first field, as in SlashWriter("/Cmd", "AddClient").
  SlashWriter(std::string_view key, std::string_view value) { Field(key, value); }

  // Appends `key` (which starts with "/", e.g. "/Name") a blank and the escaped value.
  SlashWriter& Field(std::string_view key, std::string_view value);
  SlashWriter& Field(std::string_view key, int64_t number);
  SlashWriter& Field(std::string_view key, int number) { return Field(key, int64_t{number}); }
  // Appends text that is already a slash text (a trailing "/" or a nested record) unchanged.
  SlashWriter& Raw(std::string_view text);

  const std::string& text() const { return text_; }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace qms
