// Distances between a drawn polyline and a densely sampled curve, for the
// tests of the curves of attached design files.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "exchange/design/reference/reference_list.h"
#include "exchange/design/translator.h"

namespace curve_test {

// The positions of a converted line strip or polygon.
inline std::vector<DesignPoint> Positions(const CadReferenceElement& el) {
  std::vector<DesignPoint> out;
  for (int k = 0; k < el.slot_count; ++k)
    out.push_back({el.vertices[3 * k], el.vertices[3 * k + 1], el.vertices[3 * k + 2]});
  return out;
}

inline double PointSegment(const DesignPoint& p, const DesignPoint& a, const DesignPoint& b) {
  const double d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  const double v[3] = {p.x - a.x, p.y - a.y, p.z - a.z};
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  double t = dd > 0 ? (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / dd : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  const double e[3] = {v[0] - t * d[0], v[1] - t * d[1], v[2] - t * d[2]};
  return std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
}

inline double ToPolyline(const DesignPoint& p, const std::vector<DesignPoint>& line) {
  if (line.size() == 1) return PointSegment(p, line[0], line[0]);
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i + 1 < line.size(); ++i) best = std::min(best, PointSegment(p, line[i], line[i + 1]));
  return best;
}

// How far polyline `a` strays from polyline `b`: the largest distance to
// `b` of `a`'s vertices and of eight points along each of its segments.
inline double Distance(const std::vector<DesignPoint>& a, const std::vector<DesignPoint>& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int steps = i + 1 < a.size() ? 8 : 1;
    for (int s = 0; s < steps; ++s) {
      const double t = static_cast<double>(s) / 8;
      const DesignPoint p = i + 1 < a.size() ? DesignPoint{a[i].x + t * (a[i + 1].x - a[i].x),
                                                          a[i].y + t * (a[i + 1].y - a[i].y),
                                                          a[i].z + t * (a[i + 1].z - a[i].z)}
                                             : a[i];
      worst = std::max(worst, ToPolyline(p, b));
    }
  }
  return worst;
}

// The diagonal of the points' box.
inline double Diagonal(const std::vector<DesignPoint>& points) {
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (const DesignPoint& p : points) {
    const double v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
  }
  return std::hypot(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]);
}

}  // namespace curve_test
