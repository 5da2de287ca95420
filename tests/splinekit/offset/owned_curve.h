// A curve record that owns its arrays, for tests that build curves by hand.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "splinekit.h"

struct OwnedCurve {
  std::vector<double> poles, knots, weights;  // poles stored multiplied by their weights
  TRVbsp_curve cv{};
  // Poles x, y, z (Cartesian); rational when weights are given.
  OwnedCurve(int order, std::vector<double> kv, std::vector<double> xyz, std::vector<double> w = {})
      : poles(std::move(xyz)), knots(std::move(kv)), weights(std::move(w)) {
    const size_t n = poles.size() / 3;
    for (size_t i = 0; i < n && !weights.empty(); ++i)
      for (size_t c = 0; c < 3; ++c) poles[3 * i + c] *= weights[i];
    cv.order = static_cast<TRVshort>(order);
    cv.num_poles = static_cast<TRVlong>(n);
    cv.num_knots = static_cast<TRVlong>(knots.size());
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.rational = weights.empty() ? 0 : 1;
    cv.weights = weights.empty() ? nullptr : weights.data();
    cv.non_uniform = 1;
    cv.planar = 1;
  }
  // The record points into the arrays: not copied.
  OwnedCurve(const OwnedCurve &) = delete;
  OwnedCurve &operator=(const OwnedCurve &) = delete;
};

// x, y pairs as poles x, y, 0.
inline std::vector<double> xy_poles(const std::vector<double> &xy) {
  std::vector<double> xyz;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) xyz.insert(xyz.end(), {xy[i], xy[i + 1], 0.0});
  return xyz;
}
