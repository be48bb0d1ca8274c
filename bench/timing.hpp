// Timing helpers shared by the benchmark programs: wall time of one call in
// milliseconds and the median of a series.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace lorvane::bench {

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <class F>
double time_ms(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace lorvane::bench
