// Percentiles of measured figures (waits, service times, latencies), by the nearest-rank method:
// the smallest value with at least p percent of the values at or below it. Pure function.
#pragma once

#include <vector>

namespace qms {

// 0 for no values; p in (0, 100].
double Percentile(std::vector<double> values, double p);

}  // namespace qms
