/*
 * Keeps the time of the last logged line and a count of later refusals for each key, and logs
 * through the given log.
 */
#include "qserver/net/refusal_log.h"

#include "common/base/wl_log.h"

void RefusalLog::Refused(const std::string& key, std::string_view line, Clock::time_point now) {
  if (said_.size() > 4096) {  // many addresses: forget those quiet for a while
    std::erase_if(said_, [&](const auto& s) { return now - s.second.at >= kQuietTime; });
  }
  auto [it, first] = said_.try_emplace(key, Said{now, 0});
  if (!first && now - it->second.at < kQuietTime) {
    // The time stays as it was, so a steady flood still gets a line every 10 seconds.
    ++it->second.left_out;
    return;
  }
  std::string text(line);
  if (it->second.left_out > 0) {
    text += "（上次记下之后另有 " + std::to_string(it->second.left_out) + " 次，未逐一记下）";
  }
  it->second = Said{now, 0};
  LogTo(log_, text, 1);
}
