// Against SISL: rho-conics from two end points, the apex and the shape factor
// (s1011) sampled and compared as points with the library's construction.
#include <gtest/gtest.h>
#include <sisl.h>

#include <cmath>
#include <string>
#include <vector>

#include "splinekit.h"

namespace {

std::vector<double> eval(const TRVbsp_curve &cv, double t) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(&cv, t, 0, e, &rc);
  return {e[0][0], e[0][1], e[0][2]};
}

double dist(const std::vector<double> &a, const double *p) {
  return std::sqrt((a[0] - p[0]) * (a[0] - p[0]) + (a[1] - p[1]) * (a[1] - p[1]) +
                   (a[2] - p[2]) * (a[2] - p[2]));
}

// Samples the curve at 2001 parameters on [0, 1], then narrows the interval around the nearest
// sample by golden section. The curve must have [0, 1] as its domain, and the distance should have
// a single minimum between the neighbours of the best sample.
double dist_to_curve(const TRVbsp_curve &cv, const double *p) {
  const int n = 2000;
  int best = 0;
  double bd = 1e300;
  for (int i = 0; i <= n; ++i) {
    const double d = dist(eval(cv, double(i) / n), p);
    if (d < bd) {
      bd = d;
      best = i;
    }
  }
  // Clamping keeps the bracket inside the domain: best = 0 gives [0, 0.0005] rather than a
  // negative start.
  double a = std::fmax(0.0, (best - 1.0) / n), b = std::fmin(1.0, (best + 1.0) / n);
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int it = 0; it < 80; ++it) {
    const double x1 = b - g * (b - a), x2 = a + g * (b - a);
    if (dist(eval(cv, x1), p) < dist(eval(cv, x2), p))
      b = x2;
    else
      a = x1;
  }
  return std::fmin(bd, dist(eval(cv, 0.5 * (a + b)), p));
}

}  // namespace

TEST(ConstructSisl, RhoConicsMatchThePeer) {
  struct Case {
    double p0[3], p1[3], p2[3], rho;
    int type;
  };
  // The expected type follows from rho: below 0.5 an ellipse (8), at 0.5 a parabola (6), above it
  // a hyperbola (7). The fourth case is a circle (9), since its legs are equal and perpendicular
  // and rho / (1 - rho) = 0.7071 is the cosine of 45 degrees.
  const Case cases[] = {
      {{0, 0, 0}, {2, 3, 0}, {5, 0, 0}, 0.3, 8},
      {{0, 0, 0}, {2, 3, 0}, {5, 0, 0}, 0.5, 6},
      {{0, 0, 0}, {2, 3, 0}, {5, 0, 0}, 0.7, 7},
      {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, std::sqrt(2.0) - 1, 9},
      {{1, 2, 3}, {2, 4, 1}, {4, 1, 2}, 0.42, 8},
      {{1, 2, 3}, {2, 4, 1}, {4, 1, 2}, 0.9, 7},
  };
  for (const Case &c : cases) {
    SISLCurve *peer = nullptr;
    int stat = 0;
    double s0[3], s1[3], s2[3];
    for (int k = 0; k < 3; ++k) {
      s0[k] = c.p0[k];
      s1[k] = c.p1[k];
      s2[k] = c.p2[k];
    }
    s1011(s0, s1, s2, c.rho, 3, &peer, &stat);
    ASSERT_GE(stat, 0);
    ASSERT_NE(peer, nullptr);
    std::vector<double> poles(21), knots(10), weights(7);
    TRVbsp_curve cv{};
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
    const int span = 1;
    int type = 0;
    double nrm[3];
    BSrc rc = 7;
    ASSERT_TRUE(BSconicgen0(&rc, &cv));
    ASSERT_TRUE(BSconicgen4(&rc, &cv, &span, &type, &c.rho, &c.rho, c.p0, c.p1, c.p2, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nrm))
        << rc << " " << BSfile_name[0].rc << " " << std::string(BSfile_name[0].name, 8);
    EXPECT_EQ(type, c.type);
    if (!cv.rational) cv.weights = nullptr;
    // The SISL domain runs from et[ik - 1] to et[in], with ik the order and in the pole count. The
    // two parametrizations need not agree, so a peer point is measured against the whole curve,
    // not at an equal parameter.
    const double a = peer->et[peer->ik - 1], b = peer->et[peer->in];
    for (int i = 0; i <= 16; ++i) {
      double p[3];
      int left = 0;
      s1221(peer, 0, a + (b - a) * i / 16.0, &left, p, &stat);
      ASSERT_GE(stat, 0);
      EXPECT_LT(dist_to_curve(cv, p), 1e-10) << c.rho << " " << i;
    }
    freeCurve(peer);
  }
}
