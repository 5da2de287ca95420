// The threaded evaluation's scratch is a ring of chunks, whatever the size
// of the target: the largest allocation the engine makes while it grids a
// million nodes stays far below the target's size. The program replaces
// the global operator new to see every allocation (and only records while
// a test asks it to).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "gridding/interp/gridding.h"
#include "interp_support.h"

namespace {

std::atomic<bool> g_recording{false};
std::atomic<std::size_t> g_largest{0};

void note(std::size_t bytes) {
  if (!g_recording.load(std::memory_order_relaxed)) return;
  std::size_t seen = g_largest.load();
  while (bytes > seen && !g_largest.compare_exchange_weak(seen, bytes)) {
  }
}

}  // namespace

// The replacements below pair malloc with free, which the compiler cannot
// see through the operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t bytes) {
  note(bytes);
  if (void* p = std::malloc(bytes ? bytes : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using interp_test::Job;
using interp_test::random_points;
namespace gs = gridding_status;

TEST(GriddingScratch, ThreadedEvaluationAllocatesPerChunkNotPerTarget) {
  const auto pts = random_points(50, 3, [](double x, double y, double z) { return x + y * z; });
  for (int method : {0, 1}) {
    for (int threads : {2, 4, 8}) {
      SCOPED_TRACE("method " + std::to_string(method) + " threads " + std::to_string(threads));
      Job j(pts, method);
      j.job.thread_count = threads;
      j.lattice(1000, 1000, 1);  // 8 MB of results, the caller's
      g_largest = 0;
      g_recording = true;
      const int status = j.run();
      g_recording = false;
      ASSERT_EQ(status, gs::kSuccess);
      EXPECT_LT(g_largest.load(), std::size_t{256} << 10);
      if (method == 0) {
        for (double r : j.results) ASSERT_EQ(r, pts.v[0]);
      }
    }
  }
}

}  // namespace
