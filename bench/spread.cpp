/*
 * Sorts its own copy of the values once and reads the median, quartiles and extremes from that
 * order; Median takes the same path and keeps one field.
 */
#include "spread.h"

#include <algorithm>
#include <cmath>

namespace quorvel::bench {
namespace {

// Linear between the two nearest of the sorted values.
double Quantile(const std::vector<double>& sorted, double q) {
  // With four values and q 0.25 this is 0.75, three quarters of the way from the first value to
  // the second.
  const double at = q * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  // With a single value, below is already the last index, so above must stay there too.
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

}  // namespace

double Median(std::vector<double> values) { return SpreadOf(std::move(values)).median; }

Spread SpreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return {.median = Quantile(values, 0.5),
          .lowest = values.front(),
          .highest = values.back(),
          .lowerQuartile = Quantile(values, 0.25),
          .upperQuartile = Quantile(values, 0.75),
          .runs = static_cast<int>(values.size())};
}

}  // namespace quorvel::bench
