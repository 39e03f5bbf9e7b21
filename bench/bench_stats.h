// Figures for the load programs: latency samples and what /proc tells about the server process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace qms::bench {

// Latency samples in milliseconds; Add may be called from several threads.
class Latencies {
 public:
  Latencies() = default;
  Latencies(const Latencies& other) : ms_(other.Samples()) {}
  Latencies& operator=(const Latencies& other);
  void Add(double ms);
  void Add(std::chrono::steady_clock::duration d) {
    Add(std::chrono::duration<double, std::milli>(d).count());
  }
  std::size_t count() const;
  // The p-th percentile (0..100) by the nearest-rank rule; 0 without samples.
  double Percentile(double p) const;
  double Max() const;
  double Mean() const;
  // "p50 1.23 ms, p99 4.56 ms, max 7.89 ms"
  std::string Summary() const;

 private:
  std::vector<double> Samples() const;

  mutable std::mutex mutex_;
  std::vector<double> ms_;
};

// The peak resident set ("VmHWM") of a process in kB; -1 when it cannot be read.
long PeakResidentKb(pid_t pid);
// The processor time (user + system) a process has used so far, in seconds; -1 when unknown.
double CpuSeconds(pid_t pid);

// A number with `decimals` places.
std::string Fixed(double value, int decimals);

}  // namespace qms::bench
