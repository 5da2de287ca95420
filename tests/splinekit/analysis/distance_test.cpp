// Perpendicular feet, nearest points and projections from points to curves,
// and all closest points: closed forms, the tie rules, and a dense-sampling
// reference on random curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "analysis_fixture.h"

namespace {

// Full circle of radius r about the origin in the xy plane (7 poles).
struct Circle {
  std::vector<double> poles = std::vector<double>(21), knots = std::vector<double>(10),
                      weights = std::vector<double>(7);
  TRVbsp_curve cv{};
  explicit Circle(double r) {
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
    const double c[3] = {0, 0, 0}, n[3] = {0, 0, 1};
    double unit[3];
    int type = 0;
    BSrc rc = 0;
    BSprepcirc(&rc, c, &r, n, &cv, unit, &type);
    EXPECT_EQ(rc, BSSUCCESS);
  }
};

void expect_foot(const TRVbsp_curve &cv, double par, const double *p) {
  const auto e = eval_point(cv, par, 1);
  const double w[3] = {e[0] - p[0], e[1] - p[1], e[2] - p[2]};
  const double len = std::sqrt(e[3] * e[3] + e[4] * e[4] + e[5] * e[5]);
  const double wl = dist3(e.data(), p);
  const bool end = par == cv.knots[cv.order - 1] || par == cv.knots[cv.num_poles];
  if (!end && wl > 1e-9 && len > 1e-9) {
    EXPECT_NEAR((w[0] * e[3] + w[1] * e[4] + w[2] * e[5]) / (len * wl), 0.0, 1e-6) << par;
  }
}

}  // namespace

TEST_F(AnalysisTest, PerpaEndsAndSides) {
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, -1, 0, 3, 0, 0});
  const double start[3] = {0, 0, 0}, end[3] = {3, 0, 0};
  TRVshort num = 0;
  double par = -1;
  int side = 9;
  BSrc rc = 1;
  ASSERT_TRUE(BSperpa(&rc, &c.cv, start, end, &num, &par, &side));
  EXPECT_EQ(num, 1);
  EXPECT_EQ(par, 0.0);
  EXPECT_EQ(side, 1);
  ASSERT_TRUE(BSperpa(&rc, &c.cv, end, start, &num, &par, &side));
  EXPECT_EQ(par, 1.0);
  EXPECT_EQ(side, -1);
  // A straight segment and a foot beyond its end: none.
  Curve line(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  const double beyond[3] = {2, 1, 0};
  ASSERT_TRUE(BSperpa(&rc, &line.cv, beyond, beyond, &num, &par, &side));
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(num, 0);
  EXPECT_EQ(side, 0);
}

TEST_F(AnalysisTest, PerpaCentreOfAnArcLetsTheReferenceChoose) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  const double centre[3] = {0, 0, 0};
  TRVshort num = 0;
  double par = -1;
  int side = 9;
  BSrc rc = 1;
  ASSERT_TRUE(BSperpa(&rc, &arc.cv, centre, centre, &num, &par, &side));
  EXPECT_EQ(num, 1);
  EXPECT_DOUBLE_EQ(par, 0.5);
  const double q[3] = {2, 0.3, 0};
  ASSERT_TRUE(BSperpa(&rc, &arc.cv, centre, q, &num, &par, &side));
  const auto p = eval_point(arc.cv, par);
  EXPECT_NEAR(std::atan2(p[1], p[0]), std::atan2(0.3, 2.0), 1e-7);
}

TEST_F(AnalysisTest, PerpaRejectsOrdersBeyondItsBuffers) {
  std::vector<double> knots(34, 0.0), poles(51, 0.0);
  for (int i = 17; i < 34; ++i) knots[i] = 1.0;
  for (int i = 0; i < 17; ++i) poles[3 * i] = i;
  Curve c(17, knots, poles);
  const double p[3] = {3, 1, 0};
  TRVshort num = 1;
  double par = 0;
  int side = 0;
  BSrc rc = 0;
  EXPECT_FALSE(BSperpa(&rc, &c.cv, p, p, &num, &par, &side));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(num, 0);
}

TEST_F(AnalysisTest, PerprFindsEveryFootOfAUShapedSpan) {
  // A parabola y = x^2 on [-1, 1] as one quadratic Bezier span; from (0, 1)
  // the feet lie at x = 0 and x = +-1/sqrt(2).
  Curve c(3, {0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
  const int j = 2;
  int deg = 0, nc = 0;
  BSpoly rows;
  BSrc rc = 1;
  ASSERT_TRUE(BSspnpow01(&rc, &c.cv, &j, &deg, &nc, rows));
  const TRVshort ncs = static_cast<TRVshort>(nc);
  const double p[3] = {0, 1, 0}, zero = 0, one = 1;
  TRVshort num = 0;
  double roots[5];
  ASSERT_TRUE(BSperpr(&rc, &ncs, rows, &zero, &one, p, &num, roots));
  ASSERT_EQ(num, 3);
  std::vector<double> r(roots, roots + 3);
  std::sort(r.begin(), r.end());
  const double x = 1.0 / std::sqrt(2.0);
  EXPECT_NEAR(r[0], (1 - x) / 2, 1e-9);
  EXPECT_NEAR(r[1], 0.5, 1e-9);
  EXPECT_NEAR(r[2], (1 + x) / 2, 1e-9);
  const TRVshort one_row = 1;
  EXPECT_FALSE(BSperpr(&rc, &one_row, rows, &zero, &one, p, &num, roots));
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(AnalysisTest, NearestPointOnRandomCurvesMatchesDenseSampling) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> coord(-0.5, 1.5);
  for (int trial = 0; trial < 12; ++trial) {
    const int k = 2 + trial % 4;
    std::unique_ptr<Curve> c(random_curve(gen, k, k + 3 + trial % 5, trial % 2 == 1));
    std::vector<double> pts(3 * 8);
    for (double &x : pts) x = coord(gen);
    std::vector<double> u(8), base(24), d(8);
    TRVboolean on = 5;
    BSrc rc = 1;
    BSmdstptscv(8, pts.data(), &c->cv, u.data(), base.data(), d.data(), &on, &rc);
    ASSERT_EQ(rc, BSSUCCESS) << trial;
    for (int i = 0; i < 8; ++i) {
      const double ref = brute_distance(c->cv, &pts[3 * i]);
      EXPECT_NEAR(d[i], ref, 1e-7) << "trial " << trial << " point " << i;
      const auto q = eval_point(c->cv, u[i]);
      EXPECT_NEAR(dist3(q.data(), &base[3 * i]), 0.0, 1e-9);
      EXPECT_NEAR(dist3(q.data(), &pts[3 * i]), d[i], 1e-9);
      if (k > 2) expect_foot(c->cv, u[i], &pts[3 * i]);
    }
  }
}

// The nearest points of many points at once against each point alone (to
// the last bit), and never farther than dense sampling finds. From the
// second point of a call on, the spans of a long curve are taken from a
// tree of their boxes: a rational curve's in BSperpa's order, a
// non-rational curve's nearest bound first, seeking feet only on spans that
// can hold one as near as the answer; one point alone takes them in
// BSperpa's order.
// with_brute: each answer also no farther than the densely sampled distance.
void expect_together_as_one_by_one(Curve &c, const std::vector<double> &pts, const char *what,
                                   bool with_brute = true) {
  const int num = static_cast<int>(pts.size() / 3);
  std::vector<double> u(num), base(3 * num), d(num);
  TRVboolean on = 0;
  BSrc rc = 1;
  BSmdstptscv(num, pts.data(), &c.cv, u.data(), base.data(), d.data(), &on, &rc);
  ASSERT_EQ(rc, BSSUCCESS) << what;
  for (int i = 0; i < num; ++i) {
    double u1 = 0, b1[3], d1 = 0;
    BSmdstptscv(1, &pts[3 * i], &c.cv, &u1, b1, &d1, &on, &rc);
    ASSERT_EQ(rc, BSSUCCESS) << what;
    EXPECT_EQ(u[i], u1) << what << " point " << i;
    EXPECT_EQ(d[i], d1) << what << " point " << i;
    for (int q = 0; q < 3; ++q) EXPECT_EQ(base[3 * i + q], b1[q]) << what << " point " << i;
    if (with_brute) EXPECT_LE(d[i], brute_distance(c.cv, &pts[3 * i]) + 1e-9) << what << " point " << i;
  }
}

// A long curve whose points crowd: a sawtooth of poles about a circle (the
// kind whose offsets have many small loops), with points beside it (as the
// exact points of an offset lie) and a few far off.
TEST_F(AnalysisTest, NearestPointsOfACrowdedCurveTogetherAsOneByOne) {
  struct Shape {
    int k;
    int n;
    bool rational;
  } shapes[] = {{4, 120, false}, {6, 90, false}, {4, 80, true}};
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> jitter(-1.0, 1.0), wt(0.5, 2.0), side(-0.6, 0.6);
  for (const Shape &s : shapes) {
    std::vector<double> cart, w, knots;
    for (int i = 0; i < s.n; ++i) {
      const double a = 6.0 * i / s.n + 0.02 * jitter(gen), r = 10.0 + i % 5 + jitter(gen);
      cart.insert(cart.end(), {r * std::cos(a), r * std::sin(a), 0.0});
      if (s.rational) w.push_back(wt(gen));
    }
    for (int i = 0; i < s.n + s.k; ++i) knots.push_back(i);
    Curve c(s.k, knots, cart, w);
    std::vector<double> pts;
    const int num = 120;
    for (int i = 0; i < num; ++i) {
      const double u = c.start() + (c.end() - c.start()) * (i + 0.5) / num;
      const auto e = eval_point(c.cv, u, 1);
      const double len = std::hypot(e[3], e[4]), off = i % 10 == 9 ? 30.0 : side(gen);
      pts.insert(pts.end(), {e[0] + off * e[4] / len, e[1] - off * e[3] / len, 0.0});
    }
    const std::string what = "order " + std::to_string(s.k) + (s.rational ? " rational" : "");
    expect_together_as_one_by_one(c, pts, what.c_str());
  }
}

// Feet that tie or nearly tie on different spans: a crowded sawtooth that is
// its own mirror image across the y axis (knots a tenth apart, so that a
// foot at the end of a span and one at the start of the next differ in the
// last bits), with points on the axis, where the mirrored feet lie equally
// far up to rounding, points on the curve and beside it at its knots, where
// both spans meeting there have a foot, and points at the middle of the
// crowded teeth. The earlier span in BSperpa's order must win every tie, and
// no span whose foot comes within rounding of the answer may be passed over.
TEST_F(AnalysisTest, NearestPointsThatTieAcrossSpansTogetherAsOneByOne) {
  const int k = 4, half = 60, n = 2 * half;
  std::vector<double> cart(3 * n), knots;
  for (int i = 0; i < half; ++i) {
    const double a = M_PI / 2 + 2.8 * (half - i) / half, r = 10.0 + (i % 5) * 0.9;
    cart[3 * i] = r * std::cos(a);
    cart[3 * i + 1] = r * std::sin(a);
    cart[3 * (n - 1 - i)] = -cart[3 * i];
    cart[3 * (n - 1 - i) + 1] = cart[3 * i + 1];
  }
  for (int i = 0; i < n + k; ++i) knots.push_back(0.1 * i);
  Curve c(k, knots, cart);
  std::vector<double> pts;
  for (int i = 0; i <= 40; ++i) pts.insert(pts.end(), {0.0, 6.0 + 0.25 * i, 0.0});
  for (int j = k; j < n; j += 3) {
    const auto e = eval_point(c.cv, knots[j], 1);
    const double len = std::hypot(e[3], e[4]);
    for (double off : {0.0, 0.3, -0.45, 1.7})
      pts.insert(pts.end(), {e[0] + off * e[4] / len, e[1] - off * e[3] / len, 0.0});
  }
  for (int i = 2; i + 2 < n; i += 5)
    pts.insert(pts.end(), {(cart[3 * i] + cart[3 * i + 6]) / 2, (cart[3 * i + 1] + cart[3 * i + 7]) / 2, 0.0});
  expect_together_as_one_by_one(c, pts, "mirrored sawtooth");
}

// A heap of tiny spans far from the origin, as the polygon offset piles them
// up at a cusp: poles within 1e-5 of a point about 1,300 out, turning every
// way, with points around the heap from 1e-9 to 1e-4 away and on the curve.
// Many spans come nearer a point than its answer but have no foot that
// near; they must be passed over exactly as the one-by-one search decides.
// (At a billionth of the coordinates the feet are not compared with dense
// sampling: there the search answers feet its rounding cannot tell apart.)
TEST_F(AnalysisTest, NearestPointsAtAHeapOfTinySpansTogetherAsOneByOne) {
  const double at[2] = {1292.5117181435003, -24.068435740577627};
  std::mt19937 gen(23);
  std::uniform_real_distribution<double> turn(0.0, 2.0 * M_PI), scale(-9.0, -5.0);
  for (int k : {3, 4, 6}) {
    const int n = 160;
    std::vector<double> cart, knots;
    for (int i = 0; i < n; ++i) {
      const double r = std::pow(10.0, -7.0 + 2.0 * std::fabs(std::sin(0.37 * i))), a = 2.4 * i + 0.3 * turn(gen);
      cart.insert(cart.end(), {at[0] + r * std::cos(a), at[1] + r * std::sin(a), 0.0});
    }
    for (int i = 0; i < n + k; ++i) knots.push_back(i < k ? 0.0 : (i >= n ? n - k + 1.0 : i - k + 1.0));
    Curve c(k, knots, cart);
    std::vector<double> pts;
    for (int i = 0; i < 150; ++i) {
      const double r = std::pow(10.0, scale(gen) + (i % 3 == 0 ? 1.0 : 0.0)), a = turn(gen);
      pts.insert(pts.end(), {at[0] + r * std::cos(a), at[1] + r * std::sin(a), 0.0});
    }
    for (int i = 0; i < 30; ++i) {
      const auto e = eval_point(c.cv, c.start() + (c.end() - c.start()) * (i + 0.31) / 30, 0);
      pts.insert(pts.end(), {e[0], e[1], 0.0});
    }
    expect_together_as_one_by_one(c, pts, ("heap of order " + std::to_string(k)).c_str(), false);
  }
}

// Short curves (up to 16 spans) that wind over themselves, as the bases of
// offsets with loops do: from the second point of a call on, a non-rational
// curve's spans, and a rational one's when every weight is positive, are
// taken nearest bound first and passed over where they cannot hold a foot
// as near as the answer, and each span's exact factor is kept. Points
// beside the curve at offset distances (where feet on several spans come
// near each other) and anywhere around it.
TEST_F(AnalysisTest, NearestPointsOfShortWindingCurvesTogetherAsOneByOne) {
  struct Shape {
    int k, n;
    bool rational, closed;
    double spread;  // the weights range over 2^-spread .. 2^spread
  } shapes[] = {{4, 12, false, false, 0.0}, {3, 10, false, true, 0.0}, {6, 14, false, false, 0.0},
                {5, 11, true, false, 1.0},  {3, 10, true, true, 4.3},  {8, 16, true, false, 2.0}};
  std::mt19937 gen(127);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (const Shape &s : shapes) {
    std::vector<double> cart, w, knots(s.k, 0.0);
    for (int i = 0; i < s.n; ++i) {
      cart.insert(cart.end(), {u(gen), u(gen), 0.0});
      if (s.rational) w.push_back(std::pow(2.0, s.spread * u(gen)));
    }
    if (s.closed) {
      for (int c = 0; c < 3; ++c) cart[3 * (s.n - 1) + c] = cart[c];
      if (s.rational) w.back() = w.front();
    }
    for (int i = 1; i <= s.n - s.k; ++i) knots.push_back(i);
    knots.insert(knots.end(), s.k, s.n - s.k + 1.0);
    Curve c(s.k, knots, cart, w);
    std::vector<double> pts;
    for (int i = 0; i < 90; ++i) {
      const double t = c.start() + (c.end() - c.start()) * (i + 0.37) / 90;
      const auto e = eval_point(c.cv, t, 1);
      const double len = std::hypot(e[3], e[4]);
      const double off = i % 3 == 0 ? 0.05 : (i % 3 == 1 ? -0.15 : 0.6);
      if (len > 0.0) pts.insert(pts.end(), {e[0] + off * e[4] / len, e[1] - off * e[3] / len, 0.0});
    }
    for (int i = 0; i < 30; ++i) pts.insert(pts.end(), {1.5 * u(gen), 1.5 * u(gen), 0.0});
    const std::string what = "order " + std::to_string(s.k) + (s.rational ? " rational" : "") +
                             (s.closed ? " closed" : "");
    expect_together_as_one_by_one(c, pts, what.c_str());
  }
}

TEST_F(AnalysisTest, NearestPointOnACircleIsRadial) {
  Circle circle(2.0);
  const double p[3] = {3 * std::cos(1.0), 3 * std::sin(1.0), 0.5};
  double par = 0, base[3], dist = 0;
  BSrc rc = 1;
  BSmdstptcv(&circle.cv, p, &par, base, &dist, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_NEAR(dist, std::sqrt(1.0 + 0.25), 1e-9);
  EXPECT_NEAR(std::atan2(base[1], base[0]), 1.0, 1e-9);
}

TEST_F(AnalysisTest, TieRulesForEquidistantEnds) {
  // A symmetric arch: start (0,0), end (2,0); the point (1,-1) is equally far
  // from both ends and has no nearer point.
  const double p[3] = {1, -5, 0};
  double par = -1, base[3], dist = 0;
  BSrc rc = 1;
  Curve arch(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 0, 0});
  BSmdstptcv(&arch.cv, p, &par, base, &dist, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(par, 0.0) << "orders above 2: the start wins";
  Curve poly(2, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 2, 0, 2, 0, 0});
  BSmdstptcv(&poly.cv, p, &par, base, &dist, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(par, 2.0) << "polylines: the last pole is the first candidate";
}

TEST_F(AnalysisTest, PolylineVerticesSegmentsAndFlag) {
  Curve poly(2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 2, 0, 0, 2, 2, 0, 4, 2, 0});
  struct Case {
    double p[3];
    double par, dist;
  } cases[] = {
      {{1, 0.5, 0}, 0.5, 0.5},   // inside segment 0
      {{2.5, -0.5, 0}, 1.0, std::sqrt(0.5)},  // nearest the vertex (2,0)
      {{2, 1, 0}, 1.5, 0.0},     // on segment 1
      {{4, 2, 0}, 3.0, 0.0},     // the last pole
      {{3, 2.0005, 0}, 2.5, 0.0005},
  };
  for (const auto &k : cases) {
    double par = 0, base[3], dist = 0;
    BSrc rc = 1;
    BSmdstptcv(&poly.cv, k.p, &par, base, &dist, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    EXPECT_NEAR(par, k.par, 1e-9) << k.p[0] << " " << k.p[1];
    EXPECT_NEAR(dist, k.dist, 1e-9);
  }
  // The all-on-curve flag: 2 chrdht_tol (2e-3) is the limit.
  const double near[6] = {1, 0.0015, 0, 2, 1, 0}, far[6] = {1, 0.0025, 0, 2, 1, 0};
  double u[2], b[6], d[2];
  TRVboolean on = 0;
  BSrc rc = 1;
  BSmdstptscv(2, near, &poly.cv, u, b, d, &on, &rc);
  EXPECT_EQ(on, 1);
  BSmdstptscv(2, far, &poly.cv, u, b, d, &on, &rc);
  EXPECT_EQ(on, 0);
}

// A rational polyline whose weights differ along a segment: the point at
// chord position s of segment (P0, P1) with weights w0, w1 has the curve
// parameter fraction tau = w0 s / (w0 s + w1 (1 - s)), not s. The returned
// parameter must evaluate to the returned base point, on and off the curve.
TEST_F(AnalysisTest, RationalPolylineGivesTheExactSegmentParameter) {
  Curve poly(2, {0, 0, 1, 3, 3}, {0, 0, 0, 4, 0, 0, 4, 4, 0}, {1.0, 3.0, 0.5});
  struct Case {
    double p[3];
    double tau;  // expected parameter
  } cases[] = {
      {{1, 0, 0}, 1.0 * 0.25 / (1.0 * 0.25 + 3.0 * 0.75)},            // on segment 0, s = 0.25
      {{3, 0, 0}, 1.0 * 0.75 / (1.0 * 0.75 + 3.0 * 0.25)},            // s = 0.75
      {{4, 1, 0}, 1.0 + 2.0 * (3.0 * 0.25 / (3.0 * 0.25 + 0.5 * 0.75))},  // segment 1, s = 0.25
      {{2, 5e-7, 0}, 1.0 * 0.5 / (1.0 * 0.5 + 3.0 * 0.5)},           // within dist_tol of the chord
  };
  for (const auto &k : cases) {
    double par = 0, base[3], dist = 0;
    BSrc rc = 1;
    BSmdstptcv(&poly.cv, k.p, &par, base, &dist, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    EXPECT_NEAR(par, k.tau, 1e-12) << k.p[0] << " " << k.p[1];
    const std::vector<double> at = eval_point(poly.cv, par);
    EXPECT_LT(dist3(at.data(), base), 1e-12) << "the parameter does not give the base point";
  }
  // Off the chord by more than dist_tol (the span refinement path) as well.
  const double off[3] = {1.5, 0.3, 0};
  double par = 0, base[3], dist = 0;
  BSrc rc = 1;
  BSmdstptcv(&poly.cv, off, &par, base, &dist, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  const std::vector<double> at = eval_point(poly.cv, par);
  EXPECT_LT(dist3(at.data(), base), 1e-9);
  EXPECT_NEAR(base[0], 1.5, 1e-9);
  EXPECT_NEAR(dist, 0.3, 1e-9);
}

TEST_F(AnalysisTest, CornerKnotAnswersItsOuterRegion) {
  // Order 3 with a double knot at 1 through the corner pole (2,0).
  Curve c(3, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0});
  const double p[3] = {3, -1, 0};
  double par = 0, base[3], dist = 0;
  BSrc rc = 1;
  BSmdstptcv(&c.cv, p, &par, base, &dist, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(par, 1.0);
  EXPECT_NEAR(dist, std::sqrt(2.0), 1e-12);
}

TEST_F(AnalysisTest, ChkuvparsSnapsAndChoosesTheSeam) {
  struct Case {
    const char *what;
    TRVshort opt;
    TRVboolean closed;
    std::vector<double> in, out;
  } cases[] = {
      {"single value kept", 0, 1, {1e-9}, {1e-9}},
      {"open snaps", 0, 0, {1e-9, 0.5, 1 - 1e-9}, {0, 0.5, 1}},
      {"closed rising run ends at the end", 0, 1, {0.8, 0.9, 1e-9}, {0.8, 0.9, 1}},
      {"closed falling run ends at the start", 0, 1, {0.2, 0.1, 1 - 1e-9}, {0.2, 0.1, 0}},
      {"first point, later points rising", 0, 1, {1 - 1e-9, 0.1, 0.2, 0.3}, {0, 0.1, 0.2, 0.3}},
      {"first point, two points, upper half", 0, 1, {1e-9, 0.7}, {1, 0.7}},
      {"second point after an upper value", 0, 1, {0.7, 1e-9}, {0.7, 1}},
      {"surface pair, neighbours both at the seam", 1, 1, {1e-9, 0.5, 1 - 1e-9, 0.5},
       {1e-9, 0.5, 1e-9, 0.5}},
      {"other opt: u only", 2, 0, {1e-9, 1e-9, 0.5, 1 - 1e-9}, {0, 1e-9, 0.5, 1 - 1e-9}},
  };
  for (auto &k : cases) {
    std::vector<double> v = k.in;
    const int num = k.opt == 0 ? static_cast<int>(v.size()) : static_cast<int>(v.size() / 2);
    BSrc rc = 1;
    BSchkuvpars(k.opt, 0, 1, 0, 1, k.closed, 0, 1e-6, num, v.data(), &rc);
    EXPECT_EQ(rc, BSSUCCESS);
    for (size_t i = 0; i < v.size(); ++i) EXPECT_EQ(v[i], k.out[i]) << k.what << " " << i;
  }
}

TEST_F(AnalysisTest, ProjectionBoxTest) {
  Curve line(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  double par = -7;
  TRVboolean on = 5;
  BSrc rc = 1;
  const double outside[3] = {0.5, 1e-5, 0};
  EXPECT_TRUE(BSprptoncv(&rc, &line.cv, outside, &par, &on));
  EXPECT_EQ(on, 0);
  EXPECT_EQ(par, -7);
  const double just[3] = {0.5, 5e-7, 0};
  EXPECT_TRUE(BSprptoncv(&rc, &line.cv, just, &par, &on));
  EXPECT_EQ(on, 1);
  EXPECT_NEAR(par, 0.5, 1e-12);
  const double inside_off[3] = {0.5, 0, 0};
  EXPECT_TRUE(BSprptoncv(&rc, &line.cv, inside_off, &par, &on));
  EXPECT_EQ(on, 1);
}

TEST_F(AnalysisTest, CentreOfAFullCircleIsOneInterval) {
  Circle circle(1.5);
  const double o[3] = {0, 0, 0};
  TRVshort n = 0, k = 0;
  double *pars = reinterpret_cast<double *>(0x1), *inpars = reinterpret_cast<double *>(0x1);
  BSrc rc = 1;
  ASSERT_TRUE(BSnormals(&rc, &circle.cv, o, &n, &pars, &k, &inpars));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(pars, nullptr);
  ASSERT_EQ(k, 1);
  EXPECT_EQ(inpars[0], 0.0);
  EXPECT_EQ(inpars[1], 1.0);
  BSdbgfree(inpars);
  double dist = 0;
  pars = inpars = reinterpret_cast<double *>(0x1);
  BSmdistptcv(&circle.cv, o, &k, &n, &pars, &dist, &inpars, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(pars, nullptr);
  ASSERT_EQ(k, 1);
  EXPECT_NEAR(dist, 1.5, 1e-12);
  BSdbgfree(inpars);
}

TEST_F(AnalysisTest, AllClosestPointsOfASymmetricArch) {
  // A circle arc of radius 1 about the origin from angle 30 to 150 degrees
  // seen from below the centre: both ends are nearest.
  Circle circle(1.0);
  const double p[3] = {0, -0.2, 0};
  TRVshort n = 0, k = 0;
  double *pars = nullptr, *inpars = nullptr, dist = 0;
  BSrc rc = 1;
  BSmdistptcv(&circle.cv, p, &k, &n, &pars, &dist, &inpars, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(dist, 0.8, 1e-9);
  BSdbgfree(pars);
  // Parabola y = x^2 from (0, 1): feet at x = +-1/sqrt 2 equally near.
  Curve c(3, {0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
  const double q[3] = {0, 1, 0};
  BSmdistptcv(&c.cv, q, &k, &n, &pars, &dist, &inpars, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(inpars, nullptr);
  const double x = 1.0 / std::sqrt(2.0);
  EXPECT_NEAR(pars[0], (1 - x) / 2, 1e-9);
  EXPECT_NEAR(pars[1], (1 + x) / 2, 1e-9);
  EXPECT_NEAR(dist, std::sqrt(0.5 + 0.25), 1e-9);
  BSdbgfree(pars);
}

TEST_F(AnalysisTest, AllClosestPointsCuspsEndsAndFarIntervals) {
  // The corner curve: from outside the corner only the corner knot is nearest.
  Curve c(3, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0});
  const double p[3] = {3, -1, 0};
  TRVshort n = 0, k = 0;
  double *pars = nullptr, *inpars = nullptr, dist = 0;
  BSrc rc = 1;
  BSmdistptcv(&c.cv, p, &k, &n, &pars, &dist, &inpars, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(pars[0], 1.0);
  BSdbgfree(pars);
  // An end without a foot.
  const double q[3] = {-1, -1, 0};
  BSmdistptcv(&c.cv, q, &k, &n, &pars, &dist, &inpars, &rc);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(pars[0], 0.0);
  EXPECT_NEAR(dist, std::sqrt(2.0), 1e-12);
  BSdbgfree(pars);
  // A quarter arc about the origin joined to a line that comes nearer.
  Curve j(3, {0, 0, 0, 1, 1, 2, 2, 2},
          {1, 0, 0, 1, 1, 0, 0, 1, 0, -0.25, 0.5, 0, -0.5, 0, 0}, {1, std::sqrt(0.5), 1, 1, 1});
  const double o[3] = {0, 0, 0};
  BSmdistptcv(&j.cv, o, &k, &n, &pars, &dist, &inpars, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(inpars, nullptr);
  EXPECT_EQ(n, 1);
  EXPECT_NEAR(dist, 1.0 / std::sqrt(5.0), 1e-9);
  if (pars) BSdbgfree(pars);
}

// Recorded short pieces (extent 1e-7 to 1e-5 at coordinates up to 10) and
// points within dist_tol of them: the product of a span's difference from
// the point and its derivative is of the size of its extent squared, below
// the root search's zero threshold, so every point of the span passed for a
// foot and the middle of the span was taken; the nearest point then fell
// back on an end of the piece, farther by more than dist_tol. The answer is
// judged against dense sampling of the curve refined by golden sections.
TEST_F(AnalysisTest, NearestPointOfAShortPieceIsNoFartherThanTheSampledOne) {
  const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/analysis/nearest_short_pieces.txt";
  FILE *f = std::fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr) << path;
  std::array<double, BS_NUM_PARAMETERS> saved{};
  std::memcpy(saved.data(), BSparameters, sizeof BSparameters);
  int cases = 0;
  char line[512];
  std::vector<std::string> words;
  auto next = [&]() -> std::string {
    while (words.empty()) {
      if (!std::fgets(line, sizeof line, f)) return {};
      if (line[0] == '#') continue;
      for (char *w = std::strtok(line, " \n"); w; w = std::strtok(nullptr, " \n")) words.emplace_back(w);
      std::reverse(words.begin(), words.end());
    }
    std::string w = words.back();
    words.pop_back();
    return w;
  };
  for (std::string head = next(); !head.empty(); head = next()) {
    const int k = std::stoi(head), n = std::stoi(next()), rational = std::stoi(next());
    const double tol = std::strtod(next().c_str(), nullptr);
    std::vector<double> knots(static_cast<size_t>(n + k)), poles(static_cast<size_t>(3 * n)), w(static_cast<size_t>(n));
    for (double &t : knots) t = std::strtod(next().c_str(), nullptr);
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < 3; ++c) poles[static_cast<size_t>(3 * i + c)] = std::strtod(next().c_str(), nullptr);
      w[static_cast<size_t>(i)] = std::strtod(next().c_str(), nullptr);
    }
    double p[3];
    for (double &v : p) v = std::strtod(next().c_str(), nullptr);
    // The Cartesian poles (Curve weights them again).
    std::vector<double> cart(poles);
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) cart[static_cast<size_t>(3 * i + c)] /= w[static_cast<size_t>(i)];
    Curve cv(k, knots, cart, rational ? w : std::vector<double>{});
    ++cases;
    BSrc rc = 0;
    BSchgdeppar(tol, &rc);
    double par = 0, base[3], dist = 0;
    BSmdstptcv(&cv.cv, p, &par, base, &dist, &rc);
    std::memcpy(BSparameters, saved.data(), sizeof BSparameters);
    ASSERT_EQ(rc, BSSUCCESS) << "case " << cases;
    // The judge: 2000 samples a span, the best refined by golden sections.
    auto d_at = [&](double t) { return dist3(eval_point(cv.cv, t, 0).data(), p); };
    double best = HUGE_VAL;
    for (int j = k - 1; j < n; ++j) {
      const double a = knots[static_cast<size_t>(j)], b = knots[static_cast<size_t>(j + 1)];
      if (!(b > a)) continue;
      int at = 0;
      double least = HUGE_VAL;
      for (int m = 0; m <= 2000; ++m) {
        const double v = d_at(a + (b - a) * m / 2000);
        if (v < least) {
          least = v;
          at = m;
        }
      }
      double lo = a + (b - a) * std::max(at - 1, 0) / 2000, hi = a + (b - a) * std::min(at + 1, 2000) / 2000;
      for (int it = 0; it < 60; ++it) {
        const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
        if (d_at(m1) < d_at(m2)) hi = m2;
        else lo = m1;
      }
      best = std::min({best, least, d_at(0.5 * (lo + hi))});
    }
    EXPECT_LE(dist, best + tol / 100) << "case " << cases << ": par " << par;
    EXPECT_NEAR(d_at(par), dist, 1e-15 * 16) << "case " << cases;
  }
  std::fclose(f);
  EXPECT_EQ(cases, 10);
}
