#pragma once

#include <vector>

namespace quorvel::bench {

// What several runs of one measurement came to: the middle one and how far the others strayed.
struct Spread {
  double median = 0;
  double lowest = 0;
  double highest = 0;
  double lowerQuartile = 0;
  double upperQuartile = 0;
  int runs = 0;
};

// Of `values` (not empty).
double Median(std::vector<double> values);
Spread SpreadOf(std::vector<double> values);

}  // namespace quorvel::bench
