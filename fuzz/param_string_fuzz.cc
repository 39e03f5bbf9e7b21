// Parameter strings: looking up keys, numbers, splitting and escaping, on any bytes. A value
// written with EscapeParamValue reads back as itself (blanks at its ends stripped, "#(20)" read
// as a blank), wherever the field stands in the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/base/param_string.h"
#include "common/base/program_paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // The first line is the key, the rest the text.
  const std::size_t newline = input.find('\n');
  const std::string key = input.substr(0, newline);
  const std::string text = newline == std::string::npos ? input : input.substr(newline + 1);

  GetParamText(text, key);
  GetParamNumber(text, key);
  std::vector<std::string> pieces;
  SplitText(text, key, false, pieces);
  SplitText(text, key, true, pieces);
  std::vector<uint32_t> numbers;
  SplitNumbers(text, key, numbers);
  qms::AtolLike(text);
  qms::AtoiLow32(text);

  const std::string expected = qms::ReplaceAll(std::string(qms::StripBlanks(text)), "#(20)", " ");
  for (const std::string& written :
       {"/Key " + EscapeParamValue(text), "/Data X/Key " + EscapeParamValue(text) + "/Next 1"}) {
    if (GetParamText(written, "/Key") != expected) std::abort();
  }
  return 0;
}
