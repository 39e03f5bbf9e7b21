#include "common/base/percentile.h"

#include <gtest/gtest.h>

namespace qms {
namespace {

TEST(Percentile, NearestRank) {
  struct Case {
    std::vector<double> values;
    double p, expected;
  };
  const Case cases[] = {
      {{}, 50, 0},
      {{7}, 90, 7},
      {{42}, 90, 42},
      {{5, 1, 3, 2, 4}, 50, 3},  // unsorted input
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 90, 9},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 50, 5},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 50, 5},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 90, 9},
      {{10, 20}, 90, 20},
      {{10, 20}, 50, 10},
      {{3, 1, 2}, 100, 3},
      {{3, 1, 2}, 1, 1},  // a rank below one is the smallest value
      {{1, 2, 3, 4}, 99, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Percentile(c.values, c.p), c.expected)
        << "p" << c.p << " of " << c.values.size() << " values";
  }
}

}  // namespace
}  // namespace qms
