// A minimal fork-join loop for the engine's independent work items.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/sys/process.h"

namespace gridding_detail {

// Threads to use for a requested count: 0 means one per processor the
// process may run on (its affinity, which may be fewer than the machine
// has: more threads than that only take turns).
inline int resolve_threads(int requested) {
  if (requested > 0) return requested;
  return quandor::sys::usable_processors();
}

// Calls body(item) for every item in 0..count-1, items handed out in blocks
// of `grain` to `threads` threads (the calling thread is one of them). The
// body must not depend on which thread runs it. A thread that cannot be
// started leaves its share to the others.
template <class Body>
void parallel_for(int threads, std::int64_t count, std::int64_t grain, Body body) {
  if (count <= 0) return;
  grain = std::max<std::int64_t>(grain, 1);
  const std::int64_t blocks = (count + grain - 1) / grain;
  threads = static_cast<int>(std::min<std::int64_t>(std::max(threads, 1), blocks));
  if (threads <= 1) {
    for (std::int64_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<std::int64_t> next{0};
  auto run = [&] {
    for (;;) {
      const std::int64_t b = next.fetch_add(1);
      if (b >= blocks) return;
      const std::int64_t end = std::min(count, (b + 1) * grain);
      for (std::int64_t i = b * grain; i < end; ++i) body(i);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads - 1));
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(run);
    } catch (...) {
      break;
    }
  }
  run();
  for (auto& th : pool) th.join();
}

}  // namespace gridding_detail
