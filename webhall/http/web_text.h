// Small text helpers of the web gateway: form and query decoding, and the
// checks every value from a page passes before it is used. Free functions; any thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace webhall {

// Decodes "a=1&b=x%20y" (application/x-www-form-urlencoded, "+" is a blank). A later key
// replaces an earlier one. Undecodable escapes are kept as they are.
std::map<std::string, std::string> ParseForm(std::string_view body);

// The value of `key` in a decoded form, empty when absent.
std::string FormValue(const std::map<std::string, std::string>& form, std::string_view key);

// An identifier a page may send (queue, counter, staff account): 1 to 32 characters of
// letters, digits, "_", "-", "@" and ".". Everything else is refused before it reaches the server.
bool IsSafeId(std::string_view id);

// A free text a page may send (a password): 0 to `max_bytes` bytes of valid UTF-8 without
// control characters.
bool IsSafeText(std::string_view text, std::size_t max_bytes);

// The local time now, through strftime's `format` ("%H:%M:%S", "%Y-%m-%d").
std::string LocalTimeText(const char* format);

// "YYYY-MM-DD" with a real calendar date.
bool IsDateText(std::string_view text);

}  // namespace webhall
