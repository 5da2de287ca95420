// A cache walker that keeps the position of every vertex of the strips a
// display's body recorded, for tests that check where a display is drawn.
#pragma once

#include <array>
#include <vector>

#include "display/graphics_cache.h"

struct StripPoints : CacheReplaySink {
  std::vector<std::array<float, 3>> points;
  void color(const float*) override {}
  void material(const float*) override {}
  // Per vertex: colour (4, when given), normal (3, when given), position (3).
  void strip(int n, const float* d, bool normals, bool colors) override {
    const int stride = (colors ? 4 : 0) + (normals ? 3 : 0) + 3;
    for (int v = 0; v < n; ++v)
      points.push_back({d[v * stride + stride - 3], d[v * stride + stride - 2], d[v * stride + stride - 1]});
  }
  void lines(int, const float*, bool) override {}
  void flush() override {}
};
