// Timing for the benchmarks: the best of a few runs, measured as wall-clock
// seconds or as processor milliseconds (the latter is steadier on a shared
// machine).
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>

namespace bench {

// Shortest wall-clock time of `reps` runs of fn, in seconds.
template <typename Fn>
double best_wall_seconds(Fn &&fn, int reps = 3) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Shortest processor time of `reps` runs of fn, in milliseconds.
template <typename Fn>
double best_cpu_ms(Fn &&fn, int reps) {
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const std::clock_t t0 = std::clock();
    fn();
    best = std::min(best, 1000.0 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC);
  }
  return best;
}

}  // namespace bench
