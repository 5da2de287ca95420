// Drawing through the capture path, headless: a grid with a field made
// from a function, the drawing state, and the triangles that a recording
// of the graphics cache holds afterwards.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "display/emitters.h"
#include "display/graphics_cache.h"
#include "display/structured/pipelines.h"
#include "display/structured/structured_drawing.h"
#include "model/field.h"
#include "model/grid.h"
#include "model/status_codes.h"
#include "shading/shader.h"

namespace capture_test {

using Vec = std::array<double, 3>;
struct Tri {
  Vec p[3];
};

inline Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double area(const Tri& t) {
  const Vec n = cross(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0]));
  return 0.5 * std::sqrt(dot(n, n));
}

// Collects the strips of a cache as triangles, in drawing order and winding.
class TriangleSink : public CacheReplaySink {
 public:
  std::vector<Tri> tris;
  std::vector<std::vector<float>> strips;  // raw records, for exact comparisons
  int strip_count = 0;
  int line_count = 0;
  void color(const float*) override {}
  void material(const float*) override {}
  void strip(int n, const float* data, bool normals, bool colors) override {
    ++strip_count;
    const int stride = 3 + (normals ? 3 : 0) + (colors ? 4 : 0);
    strips.emplace_back(data, data + n * stride);
    std::vector<Vec> v(n);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) v[i][c] = data[i * stride + stride - 3 + c];
    for (int m = 0; m + 2 < n; ++m) {
      Tri t;
      if (m % 2 == 0)
        t = {{v[m], v[m + 1], v[m + 2]}};
      else
        t = {{v[m + 1], v[m], v[m + 2]}};
      tris.push_back(t);
    }
  }
  void lines(int, const float*, bool) override { ++line_count; }
  void flush() override {}

  double total_area() const {
    double a = 0;
    for (const auto& t : tris) a += area(t);
    return a;
  }
  // Signed volume enclosed (positive when the triangles face outward).
  double signed_volume() const {
    double v = 0;
    for (const auto& t : tris) v += dot(t.p[0], cross(t.p[1], t.p[2])) / 6.0;
    return v;
  }
  // Every edge of a non-degenerate triangle shared by exactly two triangles.
  bool closed(int* open_edges = nullptr) const {
    std::map<std::pair<Vec, Vec>, int> edges;
    for (const auto& t : tris) {
      if (area(t) == 0.0) continue;
      for (int e = 0; e < 3; ++e) ++edges[std::minmax(t.p[e], t.p[(e + 1) % 3])];
    }
    int bad = 0;
    for (const auto& [edge, count] : edges) bad += count != 2;
    if (open_edges) *open_edges = bad;
    return bad == 0;
  }
  // Every edge of a non-degenerate triangle shared by exactly two
  // triangles, in opposite directions.
  bool closed_and_oriented(int* open_edges = nullptr) const {
    std::map<std::pair<Vec, Vec>, int> directed;
    for (const auto& t : tris) {
      if (area(t) == 0.0) continue;
      for (int e = 0; e < 3; ++e) ++directed[{t.p[e], t.p[(e + 1) % 3]}];
    }
    int bad = 0;
    for (const auto& [edge, count] : directed) {
      auto it = directed.find({edge.second, edge.first});
      if (count != 1 || it == directed.end() || it->second != 1) ++bad;
    }
    if (open_edges) *open_edges = bad;
    return bad == 0;
  }
};

// A structured grid over a box (xmin, xmax, ymin, ymax, zmin, zmax) with
// one float field; i runs along x (fastest), j along y, k along z.
struct GridField {
  StructuredGrid* grid = nullptr;
  Field* field = nullptr;
  GridField(const float box[6], unsigned ni, unsigned nj, unsigned nk, const std::function<double(double, double, double)>& fn,
            const int methods[3] = nullptr) {
    const unsigned dims[3] = {ni, nj, nk};
    const int uniform[3] = {0, 0, 0};
    VMcreate_grid(&grid, box, dims, methods ? methods : uniform);
    VMcreate_field(&field, grid, 0, kNumberFloat32, 1, grid->node_count);
    current() = fn;
    VMfill_field_from_function(grid, field, [](double x, double y, double z) { return current()(x, y, z); });
  }
  // Sets node (i, j, k) to v.
  void set(unsigned i, unsigned j, unsigned k, double v) {
    field->set_value(field, i + grid->dims[0] * (j + std::size_t(grid->dims[1]) * k), v);
  }
  IndexBlock whole() const { return {0, grid->dims[0] - 1, 0, grid->dims[1] - 1, 0, grid->dims[2] - 1}; }
  ~GridField() {
    VMfree_field(field);
    VMfree_grid(grid);
  }
  static std::function<double(double, double, double)>& current() {
    static std::function<double(double, double, double)> f;
    return f;
  }
};

// Records one drawing into a fresh cache and walks it through a new Sink.
template <class Sink, class Draw>
Sink record_into(Draw draw) {
  g_graphicsCaching = 1;
  CacheChunk* cache = nullptr;
  VMcache_begin(&cache);
  draw();
  VMcache_end();
  Sink sink;
  VMcache_walk(cache, sink);
  VMcache_free(cache);
  return sink;
}

// Records one drawing into a fresh cache and returns its triangles.
template <class Draw>
TriangleSink record(Draw draw) {
  return record_into<TriangleSink>(draw);
}

}  // namespace capture_test
