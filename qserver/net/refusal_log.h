// RefusalLog: the log lines of refused connections, at most one per address and reason in
// kQuietTime, so that a flood of connections cannot flood the log as well; the next line said
// about that address and reason counts the ones left out meanwhile.
//
// I/O thread only.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

class CWlLog;

class RefusalLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kQuietTime{10};

  explicit RefusalLog(CWlLog* log) : log_(log) {}
  // Logs `line` at level 1 unless a line of the same key was logged less than kQuietTime ago.
  void Refused(const std::string& key, std::string_view line, Clock::time_point now = Clock::now());

 private:
  struct Said {
    Clock::time_point at;
    int left_out = 0;
  };
  CWlLog* log_;
  std::unordered_map<std::string, Said> said_;
};
