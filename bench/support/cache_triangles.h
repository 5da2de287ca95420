// The triangles a graphics cache holds, for the benchmarks that draw
// through the capture path: every strip of n vertices is n - 2 triangles.
#pragma once

#include "display/graphics_cache.h"

namespace bench {

inline double recorded_triangles(const CacheChunk* cache) {
  struct Count : CacheReplaySink {
    double triangles = 0;
    void color(const float*) override {}
    void material(const float*) override {}
    void strip(int n, const float*, bool, bool) override { triangles += n - 2; }
    void lines(int, const float*, bool) override {}
    void flush() override {}
  } count;
  VMcache_walk(cache, count);
  return count.triangles;
}

}  // namespace bench
