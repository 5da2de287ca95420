// The cheap screens of span pairs. meet_only_at_join, the proof that two
// Bezier spans joined end to end meet nowhere else: hand-made pairs
// (advancing together, a convex arc turning through three quarters, a span
// coming back across the other, no common end, rational) and neighbouring
// spans of random cubic curves, where every pair it clears must show no
// crossing of fine polylines either. SpanNearest against the certified
// projection BSmdstptcv (rational spans too) and its settled distance against
// its full search, and clearly_not_collinear against BScollinmn2.
// The Bezier pieces the span-pair audit cuts: the cone of a plane piece's
// tangents against the angles of its pole differences, and the hull test on
// pairs apart along a coordinate axis, a leg normal or the line between
// their centres, or touching. shown_without_loops, the span screen of the
// self-intersection, on spans folded at an end. The search beside a joint
// (join_crossings) at hairpins: settled at the join where the two spans
// leave it apart, and a crossing close to it found without halving its
// surroundings down to dist_tol.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../offset/offset_record.h"
#include "intersect_fixture.h"
#include "splinekit/internal/analysis.h"
#include "splinekit/internal/intersect.h"

using namespace xtest;

namespace {

struct Span {
  std::vector<double> poles, knots, weights;
  TRVbsp_curve cv{};
  explicit Span(const std::vector<P3> &p) {
    for (const P3 &q : p) poles.insert(poles.end(), q.begin(), q.end());
    const int k = static_cast<int>(p.size());
    knots.assign(k, 0.0);
    knots.insert(knots.end(), k, 1.0);
    cv.order = static_cast<TRVshort>(k);
    cv.num_poles = k;
    cv.num_knots = 2 * k;
    cv.poles = poles.data();
    cv.knots = knots.data();
  }
  P3 at(double t) const {
    std::vector<P3> w;
    for (size_t i = 0; i < poles.size() / 3; ++i) w.push_back({poles[3 * i], poles[3 * i + 1], poles[3 * i + 2]});
    for (size_t r = 1; r < w.size(); ++r)
      for (size_t i = 0; i + r < w.size(); ++i)
        for (int c = 0; c < 3; ++c) w[i][c] += t * (w[i + 1][c] - w[i][c]);
    return w[0];
  }
};

// Cubic arc of the unit circle from angle a0 to a1 (tangent lengths 4/3 tan(quarter)).
std::vector<P3> arc(double a0, double a1) {
  const double h = 4.0 / 3.0 * std::tan((a1 - a0) / 4.0);
  const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
  return {P3{c0, s0, 0.0}, P3{c0 - h * s0, s0 + h * c0, 0.0}, P3{c1 + h * s1, s1 - h * c1, 0.0}, P3{c1, s1, 0.0}};
}

// Whether segments pq and rs of the xy plane cross properly.
bool segments_cross(const P3 &p, const P3 &q, const P3 &r, const P3 &s) {
  auto side = [](const P3 &a, const P3 &b, const P3 &c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  };
  const double d1 = side(p, q, r), d2 = side(p, q, s), d3 = side(r, s, p), d4 = side(r, s, q);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// A Bezier piece from Cartesian poles and weights (none: weights 1).
splinekit::BezierPiece piece(const std::vector<P3> &p, const std::vector<double> &w = {}) {
  splinekit::BezierPiece x;
  x.n = static_cast<int>(p.size());
  for (int i = 0; i < x.n; ++i) {
    const double wi = w.empty() ? 1.0 : w[i];
    for (int c = 0; c < 3; ++c) {
      x.p[i][c] = p[i][c];
      x.h[i][c] = wi * p[i][c];
    }
    x.h[i][3] = wi;
  }
  x.t0 = 0.0;
  x.t1 = 1.0;
  return x;
}

// The poles of a plane polyline whose legs have the given lengths and
// directions (degrees).
std::vector<P3> legs(const std::vector<double> &degrees, const std::vector<double> &lengths) {
  std::vector<P3> p = {{0.3, -0.2, 0.0}};
  for (size_t i = 0; i < degrees.size(); ++i) {
    const double a = degrees[i] * kPi / 180.0;
    const P3 &q = p.back();
    p.push_back({q[0] + lengths[i] * std::cos(a), q[1] + lengths[i] * std::sin(a), 0.0});
  }
  return p;
}

}  // namespace

TEST(JoinProof, HandMadePairs) {
  struct Case {
    const char *what;
    std::vector<P3> a, b;
    bool rational_b;
    bool cleared;
  };
  const std::vector<Case> cases = {
      {"an s-bend advancing along x", {{0, 0, 0}, {1, 0.2, 0}, {2, 0.2, 0}, {3, 0, 0}},
       {{3, 0, 0}, {4, -0.2, 0}, {5, -0.2, 0}, {6, 0, 0}}, false, true},
      {"three quarters of a circle", arc(0.0, 0.75 * kPi), arc(0.75 * kPi, 1.5 * kPi), false, true},
      {"the same in space", {{0, 0, 0}, {1, 0.2, 0.5}, {2, 0.2, 1}, {3, 0, 1.5}},
       {{3, 0, 1.5}, {4, -0.2, 2}, {5, -0.2, 2.5}, {6, 0, 3}}, false, true},
      {"a span coming back across the other", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
       {{3, 0, 0}, {4, 0, 0}, {2, -4, 0}, {1, 2, 0}}, false, false},
      {"a span turning back onto the other", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
       {{3, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0.5, 0, 0}}, false, false},
      {"a closed loop of two spans", arc(0.0, kPi), arc(kPi, 2.0 * kPi), false, false},
      {"no common end", {{0, 0, 0}, {1, 0.2, 0}, {2, 0.2, 0}, {3, 0, 0}},
       {{3.1, 0, 0}, {4, -0.2, 0}, {5, -0.2, 0}, {6, 0, 0}}, false, false},
      {"a rational span", {{0, 0, 0}, {1, 0.2, 0}, {2, 0.2, 0}, {3, 0, 0}},
       {{3, 0, 0}, {4, -0.2, 0}, {5, -0.2, 0}, {6, 0, 0}}, true, false},
  };
  for (const Case &c : cases) {
    Span a(c.a), b(c.b);
    if (c.rational_b) {
      b.weights.assign(4, 1.0);
      b.cv.rational = 1;
      b.cv.weights = b.weights.data();
    }
    EXPECT_EQ(splinekit::meet_only_at_join(&a.cv, &b.cv), c.cleared) << c.what;
  }
}

TEST(JoinProof, ClearedNeighbouringSpansOfRandomCurvesDoNotCross) {
  std::mt19937 g(4711);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int cleared = 0, pairs = 0;
  for (int curve = 0; curve < 300; ++curve) {
    std::vector<P3> p(8);
    for (P3 &q : p) q = {u(g), u(g), curve % 4 == 0 ? 0.2 * u(g) : 0.0};
    // The Bezier spans of the uniform cubic B-spline on these poles.
    std::vector<std::vector<P3>> spans;
    for (size_t i = 0; i + 3 < p.size(); ++i) {
      std::vector<P3> s(4);
      for (int c = 0; c < 3; ++c) {
        s[0][c] = (p[i][c] + 4 * p[i + 1][c] + p[i + 2][c]) / 6;
        s[1][c] = (2 * p[i + 1][c] + p[i + 2][c]) / 3;
        s[2][c] = (p[i + 1][c] + 2 * p[i + 2][c]) / 3;
        s[3][c] = (p[i + 1][c] + 4 * p[i + 2][c] + p[i + 3][c]) / 6;
      }
      spans.push_back(s);
    }
    for (size_t i = 0; i + 1 < spans.size(); ++i) {
      Span a(spans[i]), b(spans[i + 1]);
      ++pairs;
      if (!splinekit::meet_only_at_join(&a.cv, &b.cv)) continue;
      ++cleared;
      if (curve % 4 == 0) continue;  // the crossing check below is planar
      constexpr int kSeg = 100;
      std::vector<P3> pa(kSeg + 1), pb(kSeg + 1);
      for (int k = 0; k <= kSeg; ++k) {
        pa[k] = a.at(static_cast<double>(k) / kSeg);
        pb[k] = b.at(static_cast<double>(k) / kSeg);
      }
      bool crossed = false;
      for (int x = 0; x < kSeg && !crossed; ++x)
        for (int y = 0; y < kSeg && !crossed; ++y)
          if (!(x == kSeg - 1 && y == 0)) crossed = segments_cross(pa[x], pa[x + 1], pb[y], pb[y + 1]);
      EXPECT_FALSE(crossed) << "curve " << curve << " spans " << i << " and " << i + 1;
    }
  }
  // Most neighbouring spans are cleared, not all.
  EXPECT_GT(cleared, pairs / 3);
  EXPECT_LT(cleared, pairs);
}

TEST(JoinProof, SpanNearestAgreesWithTheCertifiedProjection) {
  std::mt19937 g(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int inside = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int k = 3 + trial % 4;
    std::vector<P3> poles(k);
    for (P3 &q : poles) q = {u(g), u(g), trial % 3 == 0 ? u(g) : 0.0};
    Span s(poles);
    splinekit::SpanNearest near;
    ASSERT_TRUE(near.init(&s.cv));
    const double q[3] = {1.5 * u(g), 1.5 * u(g), 0.5 * u(g)};
    bool interior = false;
    const double mine = near.nearest(q, &interior);
    double par = 0.0, base[3], dist = 0.0;
    BSrc rc = 0;
    BSmdstptcv(&s.cv, q, &par, base, &dist, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    EXPECT_NEAR(mine, dist, near.margin(mine, dist)) << "trial " << trial;
    if (interior) {
      ++inside;
      EXPECT_GT(par, 1e-7) << "trial " << trial;
      EXPECT_LT(par, 1.0 - 1e-7) << "trial " << trial;
    }
  }
  EXPECT_GT(inside, 50);
  Span rational({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  double w[3] = {1.0, 2.0, 1.0};
  rational.cv.rational = 1;
  rational.cv.weights = w;
  splinekit::SpanNearest near;
  EXPECT_FALSE(near.init(&rational.cv));
  EXPECT_TRUE(near.init(&rational.cv, true));
}

// The distance alone (SpanNearest::distance), whose steps towards each foot
// end once they have settled: the least distance of the full search
// (nearest() and the ends) to rounding, a hundredth of margin(), and the
// certified one within margin(); on random spans, some squashed to a few
// millionths across, from points near them and on them.
TEST(JoinProof, SpanNearestSettledDistanceIsTheFullSearchToRounding) {
  std::mt19937 g(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 400; ++trial) {
    const int k = 3 + trial % 6;
    const double across = trial % 2 ? 1e-5 : 1.0;
    std::vector<P3> poles(k);
    for (P3 &q : poles) q = {u(g), across * u(g), trial % 3 == 0 ? across * u(g) : 0.0};
    Span s(poles);
    splinekit::SpanNearest near;
    ASSERT_TRUE(near.init(&s.cv));
    // A point off the span, or one on it (its distance falls to rounding).
    double q[3] = {1.2 * u(g), across * 1.5 * u(g), 0.0};
    if (trial % 5 == 0) {
      const P3 on = s.at(0.5 * (1.0 + u(g)));
      for (int c = 0; c < 3; ++c) q[c] = on[c];
    }
    bool interior = false;
    const double full = std::min({near.nearest(q, &interior), near.from_start(q), near.from_end(q)});
    const double settled = near.distance(q);
    EXPECT_NEAR(settled, full, 1e-2 * near.margin(settled, full)) << "trial " << trial;
    double par = 0.0, base[3], dist = 0.0;
    BSrc rc = 0;
    BSmdstptcv(&s.cv, q, &par, base, &dist, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    EXPECT_NEAR(settled, dist, near.margin(settled, dist)) << "trial " << trial;
  }
}

// Rational spans (asked for): random ones with weights from 1/2 to 2, some
// squashed to a few millionths across, and a squashed quartic that turns
// back just past a point it passes twice, between two samples (the sample
// nearest the point lies beside the turn, where the distance bends the
// wrong way for Newton's steps).
TEST(JoinProof, SpanNearestOnRationalSpansAgreesWithTheCertifiedProjection) {
  struct Trial {
    std::vector<P3> poles;  // as stored: times the weights
    std::vector<double> w;
    P3 q;
  };
  std::vector<Trial> trials;
  trials.push_back({{{-291.31875181726565, -90.177279868357473, 0.0},
                     {-26.056290695924066, -51.133165947730362, 0.0},
                     {-67.828523708099766, -56.495778933019373, 0.0},
                     {-80.528731291873527, -58.228221480254845, 0.0},
                     {-87.343808252834833, -59.952459740664665, 0.0}},
                    {1.3662004089593638, 0.77467579665570752, 0.85592020905646771, 0.88216697712408765,
                     0.90828945365531544},
                    {-85.004441341024332, -66.005893458662769, 0.0}});
  std::mt19937 g(41);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 300; ++trial) {
    const int k = 3 + trial % 5;
    const double across = trial % 2 ? 1e-5 : 1.0;
    Trial t;
    for (int i = 0; i < k; ++i) {
      const double w = std::pow(2.0, u(g));
      t.poles.push_back({w * u(g), w * across * u(g), trial % 3 == 0 ? w * across * u(g) : 0.0});
      t.w.push_back(w);
    }
    t.q = {1.2 * u(g), across * 1.5 * u(g), 0.0};
    trials.push_back(t);
  }
  int inside = 0;
  for (size_t n = 0; n < trials.size(); ++n) {
    Trial &t = trials[n];
    Span s(t.poles);
    s.cv.rational = 1;
    s.cv.weights = t.w.data();
    splinekit::SpanNearest near;
    ASSERT_TRUE(near.init(&s.cv, true));
    bool interior = false;
    const double mine = near.nearest(t.q.data(), &interior);
    double par = 0.0, base[3], dist = 0.0;
    BSrc rc = 0;
    BSmdstptcv(&s.cv, t.q.data(), &par, base, &dist, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    EXPECT_NEAR(mine, dist, near.margin(mine, dist)) << "trial " << n;
    if (interior) {
      ++inside;
      EXPECT_GT(par, 1e-7) << "trial " << n;
      EXPECT_LT(par, 1.0 - 1e-7) << "trial " << n;
    }
  }
  EXPECT_GT(inside, 50);
}

TEST(JoinProof, ClearlyNotCollinearOnlyWhereTheFitSaysSo) {
  std::mt19937 g(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int cleared = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    const int k = 3 + trial % 5;
    // Poles near one line, off it by a spread from 1e-8 to 1.
    const double spread = std::pow(10.0, -8.0 + 8.0 * (trial % 9) / 8.0);
    std::vector<P3> poles(k);
    for (int i = 0; i < k; ++i) {
      const double t = static_cast<double>(i) / (k - 1) + 0.1 * u(g);
      poles[i] = {t, 0.5 * t + spread * u(g), trial % 2 ? spread * u(g) : 0.0};
    }
    Span s(poles);
    TRVboolean collinear = FALSE;
    BSrc rc = 0;
    BScollinmn2(k, s.cv.poles, nullptr, &collinear, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    if (!splinekit::clearly_not_collinear(&s.cv)) continue;
    ++cleared;
    EXPECT_FALSE(collinear) << "trial " << trial;
  }
  EXPECT_GT(cleared, 500);
  Span straight({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
  EXPECT_FALSE(splinekit::clearly_not_collinear(&straight.cv));
}

TEST(JoinProof, TangentConeOfAPlanePieceIsTheLeastOne) {
  // In the plane the least cone holding the pole differences (the legs of a
  // piece with weights 1, every difference of a rational one) is bounded by
  // the two outermost directions: its half angle is half their angle, its
  // axis their bisector. Symmetric legs put the legs' mean on the bisector
  // too, so that both cones tried are the same.
  struct Case {
    const char *what;
    std::vector<double> degrees, lengths, weights;
    double half, bisector;  // degrees; half < 0: no cone
  };
  const std::vector<Case> cases = {
      {"one leg", {25}, {1}, {}, 0, 25},
      {"two legs, symmetric", {-30, 30}, {1, 1}, {}, 30, 0},
      {"two legs of different lengths", {10, 70}, {0.2, 3}, {}, 30, 40},
      {"three legs crowding one side", {0, 10, 80}, {1, 1, 1}, {}, 40, 40},
      {"three legs crowding the other side", {0, 70, 80}, {1, 1, 1}, {}, 40, 40},
      {"four symmetric legs", {-50, -10, 10, 50}, {1, 2, 2, 1}, {}, 50, 0},
      {"six legs, long and short", {100, 120, 125, 130, 160, 175}, {0.1, 2, 0.3, 1, 0.05, 4}, {}, 37.5, 137.5},
      {"a rational piece", {0, 10, 80}, {1, 1, 1}, {1, 4, 0.5, 2}, 40, 40},
      {"legs turning back", {0, 100, 200}, {1, 1, 1}, {}, -1, 0},
  };
  for (const Case &c : cases) {
    const splinekit::BezierPiece x = piece(legs(c.degrees, c.lengths), c.weights);
    double axis[3] = {0, 0, 0}, half = -1.0;
    const bool cone = splinekit::tangent_cone(x, axis, &half);
    if (c.half < 0) {
      EXPECT_FALSE(cone) << c.what;
      continue;
    }
    ASSERT_TRUE(cone) << c.what;
    EXPECT_NEAR(half * 180.0 / kPi, c.half, 1e-6) << c.what;
    const double b = c.bisector * kPi / 180.0;
    EXPECT_NEAR(axis[0], std::cos(b), 1e-12) << c.what;
    EXPECT_NEAR(axis[1], std::sin(b), 1e-12) << c.what;
    EXPECT_EQ(axis[2], 0.0) << c.what;
  }
}

TEST(JoinProof, HullsApartAlongTheAxesTried) {
  const double gap = 1e-3;
  struct Case {
    const char *what;
    std::vector<P3> a, b;
    bool apart;
  };
  const std::vector<Case> cases = {
      {"apart along x", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {{2.5, 0, 0}, {3, 1, 0}, {4, 0, 0}}, true},
      {"apart along z only", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}}, true},
      // Boxes overlap; the leg normal of the first piece separates.
      {"apart across a slanted leg", {{0, 0, 0}, {2, 2, 0}}, {{1.5, 0.5, 0}, {2.5, 0.2, 0}, {3, 1, 0}}, true},
      {"within the gap across a slanted leg", {{0, 0, 0}, {2, 2, 0}},
       {{1.0 + 0.4e-3, 1.0 - 0.4e-3, 0}, {2.5, 0.2, 0}, {3, 1, 0}}, false},
      {"crossing", {{0, 0, 0}, {1, 2, 0}, {2, 0, 0}}, {{0, 1, 0}, {1, -1, 0}, {2, 1, 0}}, false},
      {"touching at an end", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}}, {{2, 0, 0}, {3, 1, 0}, {4, 0, 0}}, false},
  };
  for (const Case &c : cases) {
    const splinekit::BezierPiece a = piece(c.a), b = piece(c.b);
    EXPECT_EQ(splinekit::hulls_apart(a, b, gap), c.apart) << c.what;
    EXPECT_EQ(splinekit::hulls_apart(b, a, gap), c.apart) << c.what << " (swapped)";
    // The same axes from the pieces' boxes, pole centres and leg normals.
    double lo_a[3], hi_a[3], lo_b[3], hi_b[3], ca[3], cb[3], between[3];
    splinekit::piece_box(a, lo_a, hi_a);
    splinekit::piece_box(b, lo_b, hi_b);
    splinekit::pole_centre(a, ca);
    splinekit::pole_centre(b, cb);
    for (int k = 0; k < 3; ++k) between[k] = cb[k] - ca[k];
    splinekit::LegNormals la, lb;
    splinekit::leg_normals(a, &la);
    splinekit::leg_normals(b, &lb);
    const bool split = splinekit::boxes_apart(lo_a, hi_a, lo_b, hi_b, gap) ||
                       splinekit::apart_along(a, b, between, gap) || splinekit::legs_apart(a, b, gap, la, lb);
    EXPECT_EQ(split, c.apart) << c.what << " (boxes, centres and legs)";
  }
}

// farther_than, the hull test of a point against a Bezier piece, on random
// cubic and quartic pieces (rational or not) and points at random distances
// from them: where it says farther, every point of a dense sampling of the
// piece (de Casteljau on the homogeneous poles) lies farther than the
// distance; points far off the piece's box are found farther, and a point
// of the piece itself never is.
TEST(JoinProof, PointFartherThanAPieceOnlyWhereSamplesAreToo) {
  std::mt19937 g(4271);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int told = 0;
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 4 + trial % 2;
    const bool rational = trial % 3 == 0;
    std::vector<P3> p;
    std::vector<double> w;
    for (int i = 0; i < n; ++i) {
      p.push_back({u(g), 0.2 * u(g), trial % 4 == 1 ? 0.1 * u(g) : 0.0});
      w.push_back(rational ? std::pow(2.0, u(g)) : 1.0);
    }
    const splinekit::BezierPiece x = piece(p, w);
    auto point = [&](double t) {
      double h[BS_MAX_SPAN_ORDER][4];
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 4; ++c) h[i][c] = x.h[i][c];
      for (int r = 1; r < n; ++r)
        for (int i = 0; i + r < n; ++i)
          for (int c = 0; c < 4; ++c) h[i][c] += t * (h[i + 1][c] - h[i][c]);
      return P3{h[0][0] / h[0][3], h[0][1] / h[0][3], h[0][2] / h[0][3]};
    };
    const double tol = std::pow(10.0, -1.0 - 3.0 * (0.5 + 0.5 * u(g)));
    const P3 on = point(0.5 + 0.5 * u(g));
    const double q[3] = {on[0] + 0.3 * u(g), on[1] + 0.05 * u(g), on[2]};
    double least = HUGE_VAL;
    for (int i = 0; i <= 10000; ++i) {
      const P3 s = point(i / 10000.0);
      least = std::fmin(least, std::sqrt((s[0] - q[0]) * (s[0] - q[0]) + (s[1] - q[1]) * (s[1] - q[1]) +
                                         (s[2] - q[2]) * (s[2] - q[2])));
    }
    if (splinekit::farther_than(x.h, n, q, tol, 8)) {
      ++told;
      EXPECT_GT(least, tol) << "trial " << trial;
    }
    const double on_piece[3] = {on[0], on[1], on[2]};
    EXPECT_FALSE(splinekit::farther_than(x.h, n, on_piece, tol, 8)) << "trial " << trial;
    const double far_off[3] = {5.0, 5.0, 0.0};
    EXPECT_TRUE(splinekit::farther_than(x.h, n, far_off, tol, 0)) << "trial " << trial;
  }
  // The test decides most points that lie well off the piece.
  EXPECT_GT(told, 100) << told;
}

// Spans that advance throughout but for a fold at an end: the poles near
// an end pole (within half of dist_tol) turned back or aside, as at the
// cusps of a raw offset. They hold no loop the tolerance tells from the end
// point, and the span routine settles them without halving. Each row is
// checked on its own: sampled densely, the curve advances along x
// everywhere but within half of dist_tol of the folded end. Spans that are
// not so are left to the halving: a fold too wide, folds at both ends, a
// rational span, an arch that turns through more than 120 degrees, and a
// hairpin whose legs all advance along one direction only at a grazing
// angle (its near miss within dist_tol is the pair the routine gave before).
namespace {

// The number of pairs BSspnslfint gives for a span (-1 when it fails).
int loop_pairs(TRVbsp_curve *span) {
  int n = 0;
  double *p1 = nullptr, *p2 = nullptr;
  BSrc rc = 0;
  BSspnslfint(&rc, span, &n, &p1, &p2);
  if (p1) BSdbgfree(p1);
  if (p2) BSdbgfree(p2);
  return rc == 0 ? n : -1;
}

}  // namespace

TEST(JoinProof, SpansThatAdvanceButForAFoldHoldNoLoop) {
  const double tol = BSparameters[BSTOLDIST];
  const double kPiHere = std::acos(-1.0);
  struct Row {
    int order;
    bool at_end;     // the fold at the last pole (else at the first)
    int folded;      // poles within the fold besides the end pole
    double size;     // the fold's reach in dist_tol
    double degrees;  // its turn from the advancing direction
    bool shown;
  } rows[] = {
      {4, true, 1, 0.01, 180, true},  {4, true, 1, 0.13, 150, true},  {4, false, 1, 0.1, 90, true},
      {5, true, 2, 0.05, 170, true},  {6, false, 2, 0.2, 120, true},  {8, true, 3, 0.02, 179, true},
      {7, true, 1, 0.3, 100, true},   {4, true, 1, 0.0, 0, true},     {5, true, 1, 0.45, 180, true},
      {4, true, 1, 0.6, 180, false},  {4, false, 1, 2.0, 135, false},
  };
  for (const Row &r : rows) {
    const std::string what = "order " + std::to_string(r.order) + (r.at_end ? " end" : " start") + " fold " +
                             std::to_string(r.size) + " at " + std::to_string(r.degrees);
    const int k = r.order, advancing = k - r.folded;
    // Advancing poles 1e-4 apart along x, bending gently in y.
    std::vector<P3> q(static_cast<size_t>(k));
    for (int i = 0; i < advancing; ++i) q[static_cast<size_t>(i)] = {1e-4 * i, 2e-5 * std::sin(0.7 * i), 0.0};
    const P3 end = q[static_cast<size_t>(advancing - 1)];
    for (int f = 1; f <= r.folded; ++f) {
      const double a = r.degrees * kPiHere / 180.0, reach = r.size * tol * f / r.folded;
      q[static_cast<size_t>(advancing - 1 + f)] = {end[0] + reach * std::cos(a), end[1] + reach * std::sin(a), 0.0};
    }
    if (!r.at_end) {
      std::reverse(q.begin(), q.end());
      for (P3 &p : q) p[0] = -p[0];
    }
    std::vector<double> knots(static_cast<size_t>(k), 0.0), poles;
    knots.insert(knots.end(), static_cast<size_t>(k), 1.0);
    for (const P3 &p : q) poles.insert(poles.end(), p.begin(), p.end());
    Owned span = make(k, knots, poles);
    EXPECT_EQ(splinekit::shown_without_loops(&span->cv), r.shown) << what;
    EXPECT_EQ(loop_pairs(&span->cv), 0) << what;
    if (!r.shown) continue;
    // Along x the samples advance wherever they are farther than half of
    // dist_tol from the folded end.
    const P3 folded_end = at(span->cv, r.at_end ? 1.0 : 0.0);
    const int samples = 200000;
    P3 prev = at(span->cv, 0.0);
    for (int i = 1; i <= samples; ++i) {
      const P3 p = at(span->cv, static_cast<double>(i) / samples);
      const bool near_fold =
          dist(p.data(), folded_end.data()) < 0.5 * tol || dist(prev.data(), folded_end.data()) < 0.5 * tol;
      const double step = p[0] - prev[0];
      if (!near_fold) {
        ASSERT_GT(step, 0.0) << what << " at sample " << i;
      }
      prev = p;
    }
  }
  // Not shown: folds at both ends, a rational span, an arch.
  Owned both = make(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, -0.01 * tol, 0, 0, 1e-4, 0, 0, 1e-4 - 0.01 * tol, 0, 0});
  EXPECT_FALSE(splinekit::shown_without_loops(&both->cv));
  Owned arch = make(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 2, 0, 3, 0, 0});
  EXPECT_FALSE(splinekit::shown_without_loops(&arch->cv));
  Owned line = make(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 0.1, 0, 2, 0.1, 0, 3, 0, 0});
  EXPECT_TRUE(splinekit::shown_without_loops(&line->cv));
  line->cv.rational = 1;
  std::vector<double> w(4, 1.0);
  line->cv.weights = w.data();
  EXPECT_FALSE(splinekit::shown_without_loops(&line->cv));
  line->cv.rational = 0;
  line->cv.weights = nullptr;
  // The hairpin: all its legs advance along the normal of the first, at
  // about 0.2 degrees; its two sides run within dist_tol (1e-7 here) of
  // each other, and the routine reports that near miss as a crossing.
  {
    BSrc prc = 0;
    const double old_tol = BSparameters[BSTOLDIST], old_sq = BSparameters[BSTOLSQDIST];
    BSchangepar(&prc, BSTOLDIST, 1e-7);
    BSchangepar(&prc, BSTOLSQDIST, 1e-14);
    Owned hairpin = make(5, {4.820989072840517, 4.820989072840517, 4.820989072840517, 4.820989072840517,
                             4.820989072840517, 4.828801572840517, 4.828801572840517, 4.828801572840517,
                             4.828801572840517, 4.828801572840517},
                         {8.998637451927017, -4.109901635292003, 0, 8.998819731388064, -4.109837428500665, 0,
                          8.998871765993888, -4.109819170432593, 0, 8.998884680595134, -4.109814595269651, 0,
                          8.998805701570989, -4.109841684137780, 0});
    EXPECT_FALSE(splinekit::shown_without_loops(&hairpin->cv));
    EXPECT_EQ(loop_pairs(&hairpin->cv), 1);
    BSchangepar(&prc, BSTOLDIST, old_tol);
    BSchangepar(&prc, BSTOLSQDIST, old_sq);
  }
}

namespace {

// The Bezier span j (left knot index) of a recorded curve.
splinekit::BSbezier_info recorded_span(const std::string &file, int j) {
  OffsetRecord rec;
  EXPECT_TRUE(read_offset_record(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/" + file, &rec));
  Owned cv = make(rec.order, rec.knots, rec.poles);
  splinekit::BSbezier_info span;
  BSrc rc = 0;
  EXPECT_TRUE(span.extract(&cv->cv, j, &rc));
  EXPECT_EQ(rc, 0);
  return span;
}

// A span of order k leaving p0 whose legs turn from angle a0 by step each
// (in the plane of x and y, lifted by rise a leg along z), each leg len long;
// reversed, it ends at p0.
Span fan(const P3 &p0, int k, double a0, double step, double rise, double len, bool reversed) {
  std::vector<P3> p{p0};
  for (int i = 1; i < k; ++i) {
    const double a = a0 + (i - 1) * step;
    const P3 &q = p.back();
    p.push_back({q[0] + len * std::cos(a), q[1] + len * std::sin(a), q[2] + len * rise});
  }
  if (reversed) std::reverse(p.begin(), p.end());
  return Span(p);
}

}  // namespace

// Two spans joined at a joint where the curve turns back, short of a full
// reversal by 1e-5 to 0.01 rad, each bending away from the other (so that
// they meet only at the joint), of orders 3 to 7, in the plane and in
// space, 1 and 2e4 long; and the recorded chain whose joint turns back by
// all but 2e-4 rad at 2e4 across. Their branches stay within dist_tol of
// each other all through the search's reach: nothing is found, and the
// search settles at the join itself (it halved them down to dist_tol over
// thousands of pairs). The recorded chain whose hairpin holds a crossing
// 9.6e-4 from its joint at 2e-5 rad: the crossing is found, in a small part
// of the pairs the search may look at (it looked at all 4,096).
TEST(JoinProof, HairpinsSettledAtTheJoin) {
  splinekit::PieceCrossing found[BS_SPAN_PAIR_POINTS];
  int n = -1, pairs = -1;
  BSrc rc = 0;
  {
    splinekit::BSbezier_info a = recorded_span("self_sharp_hairpin.txt", 12), b = recorded_span("self_sharp_hairpin.txt", 18);
    ASSERT_TRUE(splinekit::join_crossings(&a.curve, &b.curve, nullptr, 0, found, BS_SPAN_PAIR_POINTS, &n, &rc, &pairs));
    EXPECT_EQ(n, 0);
    EXPECT_LE(pairs, 16);
  }
  for (int k = 3; k <= 7; ++k)
    for (double gap : {1e-5, 1e-4, 1e-2})
      for (bool space : {false, true})
        for (double size : {1.0, 2e4}) {
          const std::string what = "order " + std::to_string(k) + " gap " + std::to_string(gap) +
                                   (space ? " space" : " plane") + " size " + std::to_string(size);
          const double len = size / (k - 1), bend = 0.2 / (k - 1), rise = space ? 0.05 : 0.0;
          // The span before the joint arrives along -x bending one way, the
          // one after it leaves along +x turned by gap, bending the other way.
          Span x = fan({0, 0, 0}, k, gap / 2, bend, rise, len, true);
          Span y = fan({0, 0, 0}, k, -gap / 2, -bend, -rise, len, false);
          for (double &t : y.knots) t += 1.0;
          ASSERT_TRUE(splinekit::join_crossings(&x.cv, &y.cv, nullptr, 0, found, BS_SPAN_PAIR_POINTS, &n, &rc, &pairs))
              << what;
          EXPECT_EQ(n, 0) << what;
          EXPECT_LE(pairs, 16) << what;
        }
  {
    splinekit::BSbezier_info a = recorded_span("self_hairpin_loop.txt", 6), b = recorded_span("self_hairpin_loop.txt", 12);
    ASSERT_TRUE(splinekit::join_crossings(&a.curve, &b.curve, nullptr, 0, found, BS_SPAN_PAIR_POINTS, &n, &rc, &pairs));
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(found[0].u, 0.99979568754, 1e-10);
    EXPECT_NEAR(found[0].v, 1.00014371244, 1e-10);
    EXPECT_LT(pairs, 2048);
  }
}
