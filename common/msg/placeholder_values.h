// PlaceholderValues: the values a template's placeholders ("%ClientName%", "%Year%", ...) stand
// for, put into a text in one pass from left to right. What a value brings in is never read again
// for placeholders, so a visitor whose name reads like a placeholder is spoken as written and
// cannot pull another visitor's details into an announcement. A placeholder without a value
// stays as it is.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "common/msg/media_content.h"
#include "common/msg/print_content.h"

class PlaceholderValues {
 public:
  // `key` with its "%" marks; a later value of the same key replaces the earlier one.
  void Set(std::string key, std::string value);
  std::string Fill(std::string_view text) const;
  // Every item text and every address of every sound and show slice.
  void FillIn(CMediaContent& media) const;
  // Every item text.
  void FillIn(CPrintContent& print) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};
