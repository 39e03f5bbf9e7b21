/*
 * Turns text and JSON values into message strings and reads a page's message back into a flat map
 * of strings.
 */
#include "webhall/http/page_json.h"

#include "common/base/text_codec.h"

namespace webhall {

json::string Text(std::string_view text) {
  // Valid text is passed on as it is; only the rest goes through the GBK conversion.
  if (qms::IsValidUtf8(text)) return json::string(text);
  return json::string(qms::GbkToUtf8(qms::Utf8ToGbk(text)));
}

std::string Wire(const json::value& message) {
  return json::serialize(message);
}

std::string Failure(std::string_view msg) {
  return Wire(json::object{{"ok", false}, {"msg", Text(msg)}});
}

std::optional<std::map<std::string, std::string>> ReadPageMessage(std::string_view text) {
  boost::system::error_code ec;
  json::value value = json::parse(text, ec);
  if (ec || !value.is_object()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& [key, member] : value.as_object()) {
    // Other members are dropped without an error: {"op":"add","n":1} yields only "op", and {} an
    // empty map.
    if (member.is_string()) out.emplace(std::string(key), std::string(member.as_string()));
  }
  return out;
}

}  // namespace webhall
