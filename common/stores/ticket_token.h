// Ticket tokens: the name of a ticket's own page (http://<hall address>/t/<token>). A token is 128
// random bits from the operating system's generator (libsodium), written as 22 characters of
// URL-safe base64 without padding, so that nobody can guess another visitor's page. A token is
// kept in client_pool.c_ticket_token with the time of its issue (c_ticket_time) and is valid until
// the local day of its issue ends.
#pragma once

#include <string>
#include <string_view>

namespace qms::stores {

inline constexpr std::size_t kTicketTokenLength = 22;

// A new token; empty only when the random generator cannot be started.
std::string NewTicketToken();
// Whether the text has a token's form (length and alphabet): anything else is refused before it
// reaches a statement.
bool IsTicketTokenForm(std::string_view text);

// The ticket page's address as phones open it, "http://<hall address>/t/<token>", for the
// placeholder "%TicketUrl%" of a ticket. The hall address is the g_param row "hall_address"
// (CGlobalData::hall_address): a host name or IP address, optionally with ":port", or a whole
// "http://" or "https://" prefix. Empty when the address or the token is empty, so that a hall
// without the setting prints no code.
std::string TicketUrl(std::string_view hall_address, std::string_view token);

}  // namespace qms::stores
