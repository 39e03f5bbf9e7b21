#include "bench/bench_stats.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <sstream>

#include "common/base/percentile.h"

namespace qms::bench {

Latencies& Latencies::operator=(const Latencies& other) {
  if (this == &other) return *this;
  // The other object's samples are copied under its lock before this one is taken. The two mutexes
  // are never held together, so crossed assignments cannot deadlock.
  std::vector<double> samples = other.Samples();
  std::lock_guard<std::mutex> lock(mutex_);
  ms_ = std::move(samples);
  return *this;
}

std::vector<double> Latencies::Samples() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ms_;
}

void Latencies::Add(double ms) {
  std::lock_guard<std::mutex> lock(mutex_);
  ms_.push_back(ms);
}

std::size_t Latencies::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ms_.size();
}

double Latencies::Percentile(double p) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return qms::Percentile(ms_, p);
}

double Latencies::Max() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ms_.empty() ? 0.0 : *std::max_element(ms_.begin(), ms_.end());
}

double Latencies::Mean() const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ms_.empty()) return 0.0;
  return std::accumulate(ms_.begin(), ms_.end(), 0.0) / static_cast<double>(ms_.size());
}

std::string Latencies::Summary() const {
  return "p50 " + Fixed(Percentile(50), 2) + " ms, p99 " + Fixed(Percentile(99), 2) + " ms, max " +
         Fixed(Max(), 2) + " ms";
}

long PeakResidentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The 6 skips "VmHWM:"; atol passes over the blanks and stops at the unit.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold blanks.
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return -1.0;
  // Skipping ") " makes the first field read the third of the line, hence i starts at 3. Fields 14
  // and 15 are user and system time in clock ticks: 250 and 50 at 100 ticks a second give 3
  // seconds.
  std::istringstream fields(all.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) {
      stime = std::stoull(field);
      return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
  }
  return -1.0;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace qms::bench
