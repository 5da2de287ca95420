// An independent reference for the minimum distance of two curves: dense
// sampling of both, Newton on the squared distance from the best sample
// pairs, and every end point's distance to the other curve.
#pragma once

#include <algorithm>
#include <vector>

#include "../intersect/intersect_fixture.h"

namespace xtest {

// Finds the closest approach by brute force and then sharpens it: a grid of sample pairs yields
// starting points, Newton polishes each, and the four curve ends are searched against the opposite
// curve. Later stages can only lower the running minimum, which is always a distance between
// points on the curves, so apart from rounding the result does not fall below the true one.
inline double reference_distance(const TRVbsp_curve &a, const TRVbsp_curve &b) {
  const int n = 1500;
  std::vector<P3> pa(n + 1), pb(n + 1);
  std::vector<double> ua(n + 1), ub(n + 1);
  for (int i = 0; i <= n; ++i) {
    ua[i] = start_of(a) + (end_of(a) - start_of(a)) * i / n;
    ub[i] = start_of(b) + (end_of(b) - start_of(b)) * i / n;
    pa[i] = at(a, ua[i]);
    pb[i] = at(b, ub[i]);
  }
  struct Cand {
    double d;
    int i, j;
  };
  std::vector<Cand> best;
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j) {
      const double d = dist(pa[i].data(), pb[j].data());
      // The size test comes first so that back() is not read from an empty list. The list stays
      // sorted, so its last entry is the one to beat and to drop.
      if (best.size() < 40 || d < best.back().d) {
        best.push_back({d, i, j});
        std::sort(best.begin(), best.end(), [](const Cand &x, const Cand &y) { return x.d < y.d; });
        if (best.size() > 40) best.pop_back();
      }
    }
  double out = best.front().d;
  for (const Cand &c : best) {
    double u = ua[c.i], v = ub[c.j];
    for (int it = 0; it < 50; ++it) {
      double ea[3][3], eb[3][3];
      BSrc rc = 0;
      BScveval(&a, u, 2, ea, &rc);
      BScveval(&b, v, 2, eb, &rc);
      double d[3], g1 = 0, g2 = 0, h11 = 0, h22 = 0, h12 = 0;
      for (int k = 0; k < 3; ++k) d[k] = ea[0][k] - eb[0][k];
      // Gradient and Hessian of half the squared distance; d runs from b to a, which gives the b
      // terms their minus signs.
      for (int k = 0; k < 3; ++k) {
        g1 += ea[1][k] * d[k];
        g2 -= eb[1][k] * d[k];
        h11 += ea[1][k] * ea[1][k] + ea[2][k] * d[k];
        h22 += eb[1][k] * eb[1][k] - eb[2][k] * d[k];
        h12 -= ea[1][k] * eb[1][k];
      }
      const double det = h11 * h22 - h12 * h12;
      // Parallel straight lines have no unique minimum: with unit tangents det is 1 * 1 - 1 * 1 =
      // 0. The negated test also stops on NaN, and u and v keep their last values.
      if (!(det > 0)) break;
      u = std::clamp(u - (g1 * h22 - g2 * h12) / det, start_of(a), end_of(a));
      v = std::clamp(v - (g2 * h11 - g1 * h12) / det, start_of(b), end_of(b));
    }
    out = std::min(out, dist(at(a, u).data(), at(b, v).data()));
  }
  // Ends: golden-section refinement of each end's distance to the other curve.
  auto end_to = [](const TRVbsp_curve &cv, const P3 &p) {
    const int m = 3000;
    double bt = start_of(cv), bd = 1e300;
    for (int i = 0; i <= m; ++i) {
      const double t = start_of(cv) + (end_of(cv) - start_of(cv)) * i / m;
      const double d = dist(at(cv, t).data(), p.data());
      if (d < bd) {
        bd = d;
        bt = t;
      }
    }
    const double h = (end_of(cv) - start_of(cv)) / m;
    double lo = std::max(start_of(cv), bt - h), hi = std::min(end_of(cv), bt + h);
    // Each round keeps two thirds of the bracket, so 100 rounds scale it by about 2.5e-18, down to
    // rounding.
    for (int it = 0; it < 100; ++it) {
      const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
      if (dist(at(cv, m1).data(), p.data()) < dist(at(cv, m2).data(), p.data())) hi = m2;
      else lo = m1;
    }
    return std::min(bd, dist(at(cv, 0.5 * (lo + hi)).data(), p.data()));
  };
  out = std::min({out, end_to(b, at(a, start_of(a))), end_to(b, at(a, end_of(a))), end_to(a, at(b, start_of(b))),
                  end_to(a, at(b, end_of(b)))});
  return out;
}

}  // namespace xtest
