// The JSON of the pages' messages, built and read with Boost.JSON: Text() makes any text safe to
// put into a message (bytes that are not valid UTF-8 become U+FFFD, so that a browser never drops
// the channel over a bad frame), Wire() writes a message, ReadPageMessage() reads what a page
// sends (an object of string members). Free functions; any thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json.hpp>

namespace webhall {

namespace json = boost::json;

json::string Text(std::string_view text);
std::string Wire(const json::value& message);
// {"ok":false,"msg":...}
std::string Failure(std::string_view msg);
// A page's message: its string members; nullopt when it is not a JSON object.
std::optional<std::map<std::string, std::string>> ReadPageMessage(std::string_view text);

}  // namespace webhall
