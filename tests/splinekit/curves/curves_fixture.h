// Shared pieces of the curve-operation tests: output records with room, the
// random shapes (orders 2 to 16, rational and not, clamped and open ends,
// repeated interior knots), closed curves and comparisons of sampled points.
#pragma once

#include "../surfaces/surface_fixture.h"

// An output record whose arrays live in vectors of the given capacity.
struct Out {
  std::vector<double> poles, knots, weights;
  TRVbsp_curve cv{};
  explicit Out(int cap_poles, int cap_knots) : poles(3 * cap_poles), knots(cap_knots), weights(cap_poles) {
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
  }
  // Points the arrays back (routines null the weights of non-rational results).
  void reset() {
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
  }
};

inline const std::vector<RandomShape> &curve_shapes() {
  static const std::vector<RandomShape> shapes = {
      {2, 0, 5, 0, false, true, 1},  {3, 0, 7, 0, true, true, 2},   {4, 0, 9, 0, false, false, 3},
      {4, 0, 8, 0, true, false, 2},  {5, 0, 12, 0, true, true, 4},  {7, 0, 15, 0, false, true, 6},
      {9, 0, 20, 0, true, false, 3}, {12, 0, 26, 0, true, true, 5}, {16, 0, 34, 0, false, false, 8},
      {16, 0, 20, 0, true, true, 15}, {3, 0, 40, 0, true, true, 2},  {6, 0, 110, 0, true, false, 5}};
  return shapes;
}

inline double tol_of(const TRVbsp_curve &cv) {
  return 1e-12 * pole_size(cv.poles, cv.rational ? cv.weights : nullptr, cv.num_poles);
}

// Point-by-point distance of b(map(t)) from a(t) over ts.
template <class Map>
double gap(const TRVbsp_curve &a, const TRVbsp_curve &b, const std::vector<double> &ts, Map map) {
  return curve_gap(a, b, ts, map);
}

inline std::vector<double> range_samples(std::mt19937 &gen, double a, double b, const TRVbsp_curve &cv,
                                         int count = 25) {
  std::vector<double> s{a, b};
  for (int i = cv.order; i < cv.num_poles; ++i)
    if (cv.knots[i] > a && cv.knots[i] < b) s.push_back(cv.knots[i]);
  std::uniform_real_distribution<double> d(a, b);
  for (int i = 0; i < count; ++i) s.push_back(d(gen));
  return s;
}

// A closed curve: a random clamped curve whose last pole is its first.
inline std::unique_ptr<Curve> random_closed(std::mt19937 &gen, RandomShape s) {
  s.clamped = true;
  auto c = random_curve(gen, s);
  const int n = c->n();
  const double wl = c->cv.rational ? c->weights[n - 1] : 1.0, w0 = c->cv.rational ? c->weights[0] : 1.0;
  for (int k = 0; k < 3; ++k) c->poles[3 * (n - 1) + k] = c->poles[k] / w0 * wl;
  c->cv.phy_closed = 1;
  return c;
}

inline double t0_of(const TRVbsp_curve &cv) { return cv.knots[cv.order - 1]; }
inline double tn_of(const TRVbsp_curve &cv) { return cv.knots[cv.num_poles]; }
