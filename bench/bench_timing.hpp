// Timing helpers of the job benchmarks: the median wall times of two pieces
// of work run in turn, so that a busy moment of the machine or its warming up
// weighs on both sides of a ratio alike, and one slow run decides nothing.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

namespace lorvane::bench {

namespace detail {

template <class Work>
double seconds_of(int repeats, Work& work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) work();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return took.count() / repeats;
}

inline double median(std::vector<double> times) {
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  return times[times.size() / 2];
}

}  // namespace detail

// The median times in seconds (per repetition) of `a` and of `b` over `runs`
// rounds, each round timing `repeats` repetitions of each (a first in even
// rounds, b first in odd ones), after one untimed round that warms caches and
// the allocator up.
template <class WorkA, class WorkB>
std::pair<double, double> median_seconds_in_turn(int runs, int repeats, WorkA&& a, WorkB&& b) {
  a();
  b();
  std::vector<double> times_a, times_b;
  for (int run = 0; run < runs; ++run) {
    if (run % 2 == 0) {
      times_a.push_back(detail::seconds_of(repeats, a));
      times_b.push_back(detail::seconds_of(repeats, b));
    } else {
      times_b.push_back(detail::seconds_of(repeats, b));
      times_a.push_back(detail::seconds_of(repeats, a));
    }
  }
  return {detail::median(times_a), detail::median(times_b)};
}

// Prints the ratio against its limit and answers the program's exit status.
inline int report_ratio(const char* name, double ratio, double limit) {
  std::printf("%s: %.3f (limit %.2f): %s\n", name, ratio, limit,
              ratio <= limit ? "ok" : "TOO SLOW");
  return ratio <= limit ? 0 : 1;
}

}  // namespace lorvane::bench
