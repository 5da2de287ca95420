// Shared pieces of the surface and knot-operation tests: surface records that
// own their arrays, random curves and surfaces (orders 2 to 16, rational and
// not, repeated interior knots, clamped and open ends), curves whose arrays
// come from the tracked heap path (so insertions may grow them), and
// comparisons of geometry sampled on the parameter range.
#pragma once

#include <algorithm>
#include <memory>

#include "../eval/eval_fixture.h"

// A surface whose arrays live in vectors; Cartesian poles are given, rational
// poles are stored multiplied by their weights.
struct Surface {
  std::vector<double> poles, uknots, vknots, weights;
  TRVbsp_surface sf{};

  Surface(int ku, int kv, const std::vector<double> &uk, const std::vector<double> &vk,
          const std::vector<double> &cart, const std::vector<double> &w = {})
      : poles(cart), uknots(uk), vknots(vk), weights(w) {
    const int nu = static_cast<int>(uk.size()) - ku, nv = static_cast<int>(vk.size()) - kv;
    if (!weights.empty())
      for (int i = 0; i < nu * nv; ++i)
        for (int c = 0; c < 3; ++c) poles[3 * i + c] *= weights[i];
    sf.u_order = static_cast<TRVshort>(ku);
    sf.v_order = static_cast<TRVshort>(kv);
    sf.u_num_poles = nu;
    sf.v_num_poles = nv;
    sf.u_num_knots = static_cast<TRVlong>(uk.size());
    sf.v_num_knots = static_cast<TRVlong>(vk.size());
    sf.poles = poles.data();
    sf.u_knots = uknots.data();
    sf.v_knots = vknots.data();
    sf.rational = weights.empty() ? 0 : 1;
    sf.weights = weights.empty() ? nullptr : weights.data();
  }
  Surface(const Surface &) = delete;
  Surface &operator=(const Surface &) = delete;
  double u0() const { return uknots[sf.u_order - 1]; }
  double u1() const { return uknots[sf.u_num_poles]; }
  double v0() const { return vknots[sf.v_order - 1]; }
  double v1() const { return vknots[sf.v_num_poles]; }
};

struct RandomShape {
  int ku, kv;  // orders (kv ignored for curves)
  int nu, nv;  // pole counts
  bool rational;
  bool clamped;
  int max_mult;
};

inline std::unique_ptr<Surface> random_surface(std::mt19937 &gen, const RandomShape &s) {
  std::uniform_real_distribution<double> coord(-3, 3), weight(0.3, 3.0);
  const auto uk = random_knots(gen, s.ku, s.nu, s.clamped, s.max_mult);
  const auto vk = random_knots(gen, s.kv, s.nv, s.clamped, s.max_mult);
  std::vector<double> cart(3 * s.nu * s.nv), w;
  for (double &c : cart) c = coord(gen);
  if (s.rational) {
    w.resize(s.nu * s.nv);
    for (double &x : w) x = weight(gen);
  }
  return std::make_unique<Surface>(s.ku, s.kv, uk, vk, cart, w);
}

// A curve record allocated by BSalloccv (tracked heap path) and freed with it.
struct HeapCurve {
  TRVbsp_curve *cv = nullptr;
  HeapCurve(const TRVbsp_curve &src) {
    BSrc rc = 0;
    BSalloccv(src.order, src.num_poles, src.rational, 0, &cv, &rc);
    EXPECT_EQ(rc, 0);
    BScv_copy(&rc, &src, cv);
    EXPECT_EQ(rc, 0);
  }
  ~HeapCurve() {
    BSrc rc = 0;
    if (cv) BSfreecv(&rc, cv);
  }
  HeapCurve(const HeapCurve &) = delete;
  HeapCurve &operator=(const HeapCurve &) = delete;
};

// A surface record allocated by BSallocsf, filled from src.
struct HeapSurface {
  TRVbsp_surface *sf = nullptr;
  HeapSurface(const TRVbsp_surface &src) {
    BSrc rc = 0;
    BSallocsf(src.u_order, src.v_order, src.u_num_poles, src.v_num_poles, src.rational, 0, &sf, &rc);
    EXPECT_EQ(rc, 0);
    BSsf_copy(&rc, &src, sf);
    EXPECT_EQ(rc, 0);
  }
  ~HeapSurface() {
    BSrc rc = 0;
    if (sf) BSfreesf(&rc, sf);
  }
  HeapSurface(const HeapSurface &) = delete;
  HeapSurface &operator=(const HeapSurface &) = delete;
};

inline std::unique_ptr<Curve> random_curve(std::mt19937 &gen, const RandomShape &s) {
  std::uniform_real_distribution<double> coord(-3, 3), weight(0.3, 3.0);
  const auto knots = random_knots(gen, s.ku, s.nu, s.clamped, s.max_mult);
  std::vector<double> cart(3 * s.nu), w;
  for (double &c : cart) c = coord(gen);
  if (s.rational) {
    w.resize(s.nu);
    for (double &x : w) x = weight(gen);
  }
  return std::make_unique<Curve>(s.ku, knots, cart, w);
}

// Size of a pole set (largest coordinate magnitude, at least 1).
inline double pole_size(const double *poles, const double *weights, int n) {
  double m = 1.0;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) m = std::max(m, std::fabs(poles[3 * i + c] / (weights ? weights[i] : 1.0)));
  return m;
}

inline std::array<double, 3> curve_point(const TRVbsp_curve &cv, double t) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(&cv, t, 0, e, &rc);
  EXPECT_EQ(rc, 0);
  return {e[0][0], e[0][1], e[0][2]};
}

inline std::array<double, 3> surface_point(const TRVbsp_surface &sf, double u, double v) {
  double e[1][3];
  BSrc rc = 0;
  BSsfeval(&sf, u, v, 0, e, &rc);
  EXPECT_EQ(rc, 0);
  return {e[0][0], e[0][1], e[0][2]};
}

// Samples of a range: its ends, every knot inside it and random points.
inline std::vector<double> samples(std::mt19937 &gen, const double *knots, int k, int n, int count) {
  const double a = knots[k - 1], b = knots[n];
  std::vector<double> s{a, b};
  for (int i = k; i < n; ++i) s.push_back(knots[i]);
  std::uniform_real_distribution<double> d(a, b);
  for (int i = 0; i < count; ++i) s.push_back(d(gen));
  return s;
}

// Max distance between two curves at the given parameters (the second curve's
// parameter is map(t)).
template <class Map>
double curve_gap(const TRVbsp_curve &a, const TRVbsp_curve &b, const std::vector<double> &ts, Map map) {
  double gap = 0;
  for (double t : ts) {
    const auto p = curve_point(a, t), q = curve_point(b, map(t));
    for (int c = 0; c < 3; ++c) gap = std::max(gap, std::fabs(p[c] - q[c]));
  }
  return gap;
}
