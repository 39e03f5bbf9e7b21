/*
 * Turns the split lines of the hall's settings file into a NetSettings. The access rules are read
 * first by PeerAccess, then one pass over the same lines picks out the limits and the listen
 * address and passes over other keys. A readable value replaces the one before it, so the last
 * such line wins; an unreadable one changes nothing and is reported if the caller gave a list.
 */
#include "qserver/net/net_settings.h"

#include <charconv>

namespace {

// A whole number from 1 to `most`, or 0.
int Positive(const std::string& text, int most) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so "8x" is caught by the end check;
  // "-3" does parse and falls to the range check.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > most) return 0;
  return value;
}

}  // namespace

NetSettings NetSettings::FromConf(const ConfFile& file, std::vector<std::string>* problems) {
  NetSettings s;
  s.access = PeerAccess::FromConf(file.lines, problems);
  auto problem = [&](const ConfLine& line, const std::string& why) {
    if (problems != nullptr) problems->push_back(HallConfProblem(line, why));
  };
  for (const ConfLine& line : file.lines) {
    const std::string& key = line.words[0];
    if (key == "connections_per_address") {
      const int n = line.words.size() == 2 ? Positive(line.words[1], 1 << 20) : 0;
      if (n == 0) {
        // The value quoted is the one in force now, which an earlier line may have set, not
        // necessarily the default.
        problem(line, "connections_per_address 应为一个正整数，仍为 " +
                          std::to_string(s.connections_per_address));
      } else {
        s.connections_per_address = n;
      }
    } else if (key == "message_timeout") {
      const int seconds = line.words.size() == 2 ? Positive(line.words[1], 86400) : 0;
      if (seconds == 0) {
        problem(
            line,
            "message_timeout 应为 1 到 86400 秒，仍为 " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(s.message_timeout).count()));
      } else {
        s.message_timeout = std::chrono::seconds(seconds);
      }
    } else if (key == "listen_address") {
      std::error_code ec;
      const asio::ip::address address =
          line.words.size() == 2 ? asio::ip::make_address(line.words[1], ec) : asio::ip::address();
      // With a wrong word count nothing was parsed and ec is still clear, so the count has to be
      // tested again.
      if (line.words.size() != 2 || ec) {
        problem(line, "listen_address 应为本机的一个 IPv4 或 IPv6 地址，仍为 " +
                          s.listen_address.to_string());
      } else {
        s.listen_address = address;
      }
    }
  }
  return s;
}
