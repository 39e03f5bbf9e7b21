/*
 * Makes the random token of a ticket page, checks a text for a token's form and builds the page's
 * address; the functions share only the token length.
 */
#include "common/stores/ticket_token.h"

#include <sodium.h>

#include <array>

namespace qms::stores {

std::string NewTicketToken() {
  // Calling this again is harmless: it returns 1 when the library is already set up, and only a
  // negative result is a failure.
  if (sodium_init() < 0) return {};
  std::array<unsigned char, 16> bits;
  randombytes_buf(bits.data(), bits.size());
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The length includes the terminating zero: 16 bytes give 22 characters plus 1, so 23.
  std::string text(sodium_base64_ENCODED_LEN(bits.size(), variant), '\0');
  sodium_bin2base64(text.data(), text.size(), bits.data(), bits.size(), variant);
  text.resize(kTicketTokenLength);  // the encoding's terminating zero dropped
  return text;
}

bool IsTicketTokenForm(std::string_view text) {
  if (text.size() != kTicketTokenLength) return false;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string TicketUrl(std::string_view hall_address, std::string_view token) {
  while (!hall_address.empty() && hall_address.back() == '/') hall_address.remove_suffix(1);
  if (hall_address.empty() || token.empty()) return {};
  const bool has_scheme =
      hall_address.starts_with("http://") || hall_address.starts_with("https://");
  return std::string(has_scheme ? "" : "http://") + std::string(hall_address) + "/t/" +
         std::string(token);
}

}  // namespace qms::stores
