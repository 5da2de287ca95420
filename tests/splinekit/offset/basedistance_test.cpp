// The distance judge of the offsets' near-stretch trimming (whether a point
// lies at least a mark from the base curve, seen from above) against the
// library's nearest-point search (BSmdstptcv), itself checked against dense
// samples of the curve. A wavy order-8 span whose polyline strays from the
// curve between samples where each interval's midpoint lies near its chord
// must not make the judge find a point too near; nor may random curves of
// orders 2 to 8, rational or not, at marks just above and below the
// distance of points beside them.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "splinekit.h"
#include "splinekit/internal/offset.h"
#include "tests/splinekit/offset/owned_curve.h"

namespace {

struct JudgedCurve : OwnedCurve {
  // Cartesian poles (x, y), heights 0; weights when given.
  JudgedCurve(int order, const std::vector<double> &xy, std::vector<double> kv, std::vector<double> w = {})
      : OwnedCurve(order, std::move(kv), xy_poles(xy), std::move(w)) {}
  void point(double t, double *p, double *tangent = nullptr) const {
    double ev[2][3];
    BSrc rc = 0;
    BScveval(&cv, t, tangent ? 1 : 0, ev, &rc);
    ASSERT_EQ(rc, 0);
    for (int c = 0; c < 3; ++c) p[c] = ev[0][c];
    if (tangent)
      for (int c = 0; c < 3; ++c) tangent[c] = ev[1][c];
  }
  // The least distance by the library's search.
  double distance(const double *p) {
    double q[3] = {p[0], p[1], 0.0}, t = 0.0, foot[3], d = 0.0;
    BSrc rc = 0;
    BSmdstptcv(&cv, q, &t, foot, &d, &rc);
    EXPECT_EQ(rc, 0);
    return d;
  }
  // The least distance of dense samples (never below the true distance).
  double sampled(const double *p) const {
    const double lo = knots[cv.order - 1], hi = knots[cv.num_poles];
    double best = HUGE_VAL;
    for (int i = 0; i <= 20000; ++i) {
      double q[3];
      point(lo + (hi - lo) * i / 20000, q);
      best = std::min(best, std::hypot(q[0] - p[0], q[1] - p[1]));
    }
    return best;
  }
};

// Points beside the curve (along its normal at `steps` + 1 parameters, both
// sides, at the distances given) judged at marks a little below and above
// their distance: the judge must say what the distance says.
void expect_judged_as_measured(JudgedCurve &c, double deviation, int steps, const std::vector<double> &aside,
                               int *judged) {
  splinekit::off::BaseDistance judge;
  BSrc rc = 0;
  ASSERT_TRUE(judge.init(&c.cv, deviation, &rc));
  const double lo = c.knots[c.cv.order - 1], hi = c.knots[c.cv.num_poles];
  for (int i = 0; i <= steps; ++i) {
    const double t = lo + (hi - lo) * i / steps;
    double at[3], tan[3];
    c.point(t, at, tan);
    const double len = std::hypot(tan[0], tan[1]);
    if (!(len > 0.0)) continue;
    for (double s : aside)
      for (double side : {-1.0, 1.0}) {
        const double p[3] = {at[0] - side * s * tan[1] / len, at[1] + side * s * tan[0] / len, 0.0};
        const double d = c.distance(p);
        for (double mark : {d - 1e-7, d + 1e-7, d - 1e-4, d + 1e-4}) {
          if (!(mark > 0.0)) continue;
          bool yes = false;
          ASSERT_TRUE(judge.at_least(p, mark, &yes, &rc));
          EXPECT_EQ(yes, d >= mark) << "t " << t << " aside " << side * s << " distance " << d << " mark " << mark;
          ++*judged;
        }
      }
  }
}

TEST(OffsetDistanceJudge, WavyOrder8SpanIsJudgedByTheCurveNotItsPolyline) {
  // One span whose polyline, sampled by the midpoints of its intervals,
  // strays about 0.0077 from the curve near t = 0.96, nearly three times
  // what those midpoints show: a point 0.02 beside the curve there lies
  // within 0.0124 of the polyline.
  std::vector<double> kv(8, 0.0);
  kv.insert(kv.end(), 8, 1.0);
  JudgedCurve wavy(8, {0.0, 0.0, 0.142, 0.228, 0.257, 0.118, 0.421, 0.07, 0.579, -0.282, 0.716, 0.229,
                       0.89, -0.054, 1.0, 0.0},
                   kv);
  // The reference itself, at the point that misled the polyline.
  double at[3], tan[3];
  wavy.point(0.957, at, tan);
  const double len = std::hypot(tan[0], tan[1]);
  for (double side : {-1.0, 1.0}) {
    const double p[3] = {at[0] - side * 0.02 * tan[1] / len, at[1] + side * 0.02 * tan[0] / len, 0.0};
    const double d = wavy.distance(p);
    EXPECT_NEAR(d, 0.02, 1e-9);
    EXPECT_NEAR(wavy.sampled(p), d, 1e-6);
  }
  int judged = 0;
  expect_judged_as_measured(wavy, 0.002, 200, {0.005, 0.01, 0.02, 0.03, 0.05}, &judged);
  EXPECT_GT(judged, 3000);
}

TEST(OffsetDistanceJudge, RandomCurvesOfOrders2To8AsTheSearchMeasures) {
  std::mt19937 gen(4242);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int judged = 0;
  for (int order = 2; order <= 8; ++order)
    for (int rational = 0; rational < 2; ++rational) {
      const int n = order + 4;
      std::vector<double> xy, w, kv(order, 0.0);
      for (int i = 0; i < n; ++i) {
        xy.insert(xy.end(), {u(gen), u(gen)});
        if (rational) w.push_back(std::pow(2.0, u(gen)));
      }
      double t = 0.0;
      for (int i = order; i < n; ++i) kv.push_back(t += 0.3 + std::fabs(u(gen)));
      kv.insert(kv.end(), order, t + 0.5);
      JudgedCurve c(order, xy, kv, w);
      SCOPED_TRACE("order " + std::to_string(order) + (rational ? " rational" : ""));
      expect_judged_as_measured(c, 0.0005, 60, {0.003, 0.05, 0.2}, &judged);
    }
  EXPECT_GT(judged, 10000);
}

// Points far from the curve, many beyond the box of a closed curve (the
// outward offsets of a closed curve at distances near its size), where the
// polyline's nearest segment is sought through most of the curve: a closed
// quadratic whose weights spread from 0.05 to 20 and a closed cubic.
TEST(OffsetDistanceJudge, PointsFarFromClosedCurvesAsTheSearchMeasures) {
  std::mt19937 gen(60);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int judged = 0;
  for (int order : {3, 4}) {
    const int n = 10;
    std::vector<double> xy, w, kv(order, 0.0);
    for (int i = 0; i < n; ++i) {
      const double a = 2.0 * M_PI * i / (n - 1), r = 1.0 + 0.4 * u(gen);
      xy.insert(xy.end(), {r * std::cos(a), r * std::sin(a)});
      if (order == 3) w.push_back(std::pow(20.0, u(gen)));
    }
    xy[2 * (n - 1)] = xy[0];
    xy[2 * (n - 1) + 1] = xy[1];
    if (!w.empty()) w.back() = w.front();
    for (int i = 1; i <= n - order; ++i) kv.push_back(i);
    kv.insert(kv.end(), order, n - order + 1.0);
    JudgedCurve c(order, xy, kv, w);
    SCOPED_TRACE("order " + std::to_string(order));
    expect_judged_as_measured(c, 1e-4, 40, {0.6, 1.3, 4.0}, &judged);
  }
  EXPECT_GT(judged, 1000);
}

// The polyline of an open curve is searched through its tree of segments
// alone; a closed curve's through its grid of cells first (here made to,
// however many segments its cells hold). Both searches
// must give every answer alike: the same random curves judged both ways,
// at marks about each point's distance and about the bounds the polyline
// decides by.
TEST(OffsetDistanceJudge, TreeAndGridOfThePolylineJudgeAlike) {
  std::mt19937 gen(977);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int judged = 0;
  for (int order = 2; order <= 6; ++order) {
    const int n = order + 12;
    std::vector<double> xy, kv(order, 0.0);
    for (int i = 0; i < n; ++i) xy.insert(xy.end(), {0.3 * i, 0.4 * u(gen)});
    double t = 0.0;
    for (int i = order; i < n; ++i) kv.push_back(t += 0.5 + std::fabs(u(gen)));
    kv.insert(kv.end(), order, t + 0.5);
    JudgedCurve c(order, xy, kv);
    splinekit::off::BaseDistance tree, grid;
    BSrc rc = 0;
    ASSERT_TRUE(tree.init(&c.cv, 1e-5, &rc));
    c.cv.phy_closed = 1;
    ASSERT_TRUE(grid.init(&c.cv, 1e-5, &rc));
    grid.rings_first(true);
    c.cv.phy_closed = 0;
    const double dev = tree.deviation();
    ASSERT_EQ(dev, grid.deviation());
    for (int i = 0; i < 400; ++i) {
      const double p[3] = {0.3 * (n - 1) * (0.5 + 0.6 * u(gen)), 0.8 * u(gen), 0.0};
      const double d = c.distance(p);
      for (double mark : {d - 1e-7, d + 1e-7, d - dev, d + dev, d - 2 * dev, d + 2 * dev, d - 0.05, d + 0.05}) {
        if (!(mark > 0.0)) continue;
        bool by_tree = false, by_grid = false;
        ASSERT_TRUE(tree.at_least(p, mark, &by_tree, &rc));
        ASSERT_TRUE(grid.at_least(p, mark, &by_grid, &rc));
        EXPECT_EQ(by_tree, by_grid) << "order " << order << " distance " << d << " mark " << mark;
        EXPECT_EQ(by_tree, d >= mark) << "order " << order << " distance " << d << " mark " << mark;
        ++judged;
      }
    }
  }
  EXPECT_GT(judged, 10000);
}

// The least distance from p to the curve, independent of the library's
// searches: 1,000 samples, then a golden-section search about every sampled
// local minimum below `near`.
double least_distance(const JudgedCurve &c, const double *p, double near) {
  const double lo = c.knots[c.cv.order - 1], hi = c.knots[c.cv.num_poles];
  constexpr int kSamples = 1000;
  auto dist = [&](double t) {
    double q[3];
    c.point(t, q);
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  std::vector<double> d(kSamples + 1);
  for (int i = 0; i <= kSamples; ++i) d[i] = dist(lo + (hi - lo) * i / kSamples);
  double best = *std::min_element(d.begin(), d.end());
  for (int i = 0; i <= kSamples; ++i) {
    if (!(d[i] < near) || (i > 0 && d[i - 1] < d[i]) || (i < kSamples && d[i + 1] < d[i])) continue;
    double a = lo + (hi - lo) * std::max(0, i - 1) / kSamples, b = lo + (hi - lo) * std::min(kSamples, i + 1) / kSamples;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    for (int it = 0; it < 60; ++it) {
      const double x1 = b - g * (b - a), x2 = a + g * (b - a);
      if (dist(x1) < dist(x2)) b = x2; else a = x1;
    }
    best = std::min({best, dist(a), dist(b)});
  }
  return best;
}

// Where the bound says a curve keeps clear of its exact offset, no point
// C(t) + d N(t) of that offset, to either side, lies nearer the curve than
// |d| by the independent distance above: gently waving curves of orders 2
// to 8, rational or not, with random knots, at distances from well inside
// to far past what the bound allows.
TEST(OffsetClearOfCurve, ProvenOffsetsLieNowhereNearerThanTheDistance) {
  std::mt19937 gen(1905);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int proven = 0, refused = 0;
  for (int order = 2; order <= 8; ++order)
    for (int rational = 0; rational < 2; ++rational)
      for (int trial = 0; trial < 3; ++trial) {
        const int n = order == 2 ? 2 : order + trial + 1;
        std::vector<double> xy, w, kv(order, 0.0);
        const double amp = 0.05 + 0.15 * trial;
        for (int i = 0; i < n; ++i) {
          xy.insert(xy.end(), {static_cast<double>(i), amp * u(gen)});
          if (rational) w.push_back(std::pow(2.0, 0.5 * u(gen)));
        }
        double t = 0.0;
        for (int i = order; i < n; ++i) kv.push_back(t += 0.5 + std::fabs(u(gen)));
        kv.insert(kv.end(), order, t + 0.7);
        JudgedCurve c(order, xy, kv, w);
        const double lo = kv[order - 1], hi = kv[n];
        for (double d : {0.01, 0.1, 0.5, 2.0, 8.0, 30.0}) {
          if (!splinekit::off::offset_clear_of_curve(&c.cv, d)) {
            ++refused;
            continue;
          }
          ++proven;
          SCOPED_TRACE("order " + std::to_string(order) + (rational ? " rational" : "") + " trial " +
                       std::to_string(trial) + " d " + std::to_string(d));
          for (int i = 0; i <= 16; ++i) {
            double at[3], tan[3];
            c.point(lo + (hi - lo) * i / 16, at, tan);
            const double len = std::hypot(tan[0], tan[1]);
            for (double side : {-1.0, 1.0}) {
              const double q[3] = {at[0] - side * d * tan[1] / len, at[1] + side * d * tan[0] / len, 0.0};
              EXPECT_GE(least_distance(c, q, 1.5 * d), d * (1.0 - 1e-9)) << "t " << lo + (hi - lo) * i / 16;
            }
          }
        }
      }
  EXPECT_GT(proven, 100);
  EXPECT_GT(refused, 40);
}

// A polynomial curve is proven wherever the same curve written as a
// rational one with unit weights is: the polynomial bounds take the same
// sums without the weights' terms (which are zero), and add the legs of
// the Bezier pieces. Gently waving curves of orders 2 to 8 with random
// knots, at distances from far inside to far past what the bounds allow.
TEST(OffsetClearOfCurve, PolynomialCurveProvenWhereItsUnitWeightFormIs) {
  std::mt19937 gen(2261);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int both = 0, polynomial_only = 0, neither = 0;
  for (int order = 2; order <= 8; ++order)
    for (int trial = 0; trial < 12; ++trial) {
      const int n = order == 2 ? 2 : order + trial % 6 + 1;
      std::vector<double> xy, kv(order, 0.0);
      const double amp = 0.02 + 0.05 * (trial % 4);
      for (int i = 0; i < n; ++i) xy.insert(xy.end(), {1e3 * i, 1e3 * amp * u(gen)});
      double t = 0.0;
      for (int i = order; i < n; ++i) kv.push_back(t += 0.5 + std::fabs(u(gen)));
      kv.insert(kv.end(), order, t + 0.7);
      JudgedCurve plain(order, xy, kv);
      JudgedCurve unit(order, xy, kv, std::vector<double>(n, 1.0));
      for (double d : {1.0, 30.0, 300.0, 3e3, 3e4, 3e5}) {
        const bool p = splinekit::off::offset_clear_of_curve(&plain.cv, d);
        const bool w = splinekit::off::offset_clear_of_curve(&unit.cv, d);
        EXPECT_TRUE(p || !w) << "order " << order << " trial " << trial << " d " << d;
        (p && w ? both : p ? polynomial_only : neither) += 1;
      }
    }
  EXPECT_GT(both, 100);
  EXPECT_GT(neither, 40);
}

// What the bound must not claim: a quarter circle (a rational quadratic of
// radius 1) whose offset to its inside by more than its radius runs past the
// centre, a hairpin whose legs' offsets meet between them, a corner, and a
// closed curve. A sixth of a circle offset by well under half its radius is
// proven (the bound is near the circle's own curvature there).
TEST(OffsetClearOfCurve, CurvesWhoseOffsetComesNearerAreNotProven) {
  const double h = std::sqrt(0.5);
  std::vector<double> kv3{0, 0, 0, 1, 1, 1};
  JudgedCurve quarter(3, {1.0, 0.0, 1.0, 1.0, 0.0, 1.0}, kv3, {1.0, h, 1.0});
  EXPECT_FALSE(splinekit::off::offset_clear_of_curve(&quarter.cv, 1.01));
  const double c30 = std::cos(M_PI / 6.0);
  JudgedCurve sixth(3, {1.0, 0.0, 1.0, std::tan(M_PI / 6.0), 0.5, c30}, kv3, {1.0, c30, 1.0});
  EXPECT_TRUE(splinekit::off::offset_clear_of_curve(&sixth.cv, 0.3));
  EXPECT_FALSE(splinekit::off::offset_clear_of_curve(&sixth.cv, 1.01));
  JudgedCurve hairpin(3, {0.0, 0.0, 4.0, 0.0, 4.0, 0.2, 0.0, 0.2}, {0, 0, 0, 1, 2, 2, 2});
  EXPECT_FALSE(splinekit::off::offset_clear_of_curve(&hairpin.cv, 0.15));
  JudgedCurve corner(3, {0.0, 0.0, 1.0, 0.0, 2.0, 0.0, 2.5, 0.5, 3.0, 1.0}, {0, 0, 0, 1, 1, 2, 2, 2});
  EXPECT_FALSE(splinekit::off::offset_clear_of_curve(&corner.cv, 0.01));
  JudgedCurve straight(4, {0.0, 0.0, 1.0, 0.01, 2.0, -0.01, 3.0, 0.0}, {0, 0, 0, 0, 1, 1, 1, 1});
  EXPECT_TRUE(splinekit::off::offset_clear_of_curve(&straight.cv, 0.1));
  straight.cv.phy_closed = 1;
  EXPECT_FALSE(splinekit::off::offset_clear_of_curve(&straight.cv, 0.1));
}

}  // namespace

// A fine polyline crowds many segments into each grid cell it crosses, and
// the tree then serves the search before the rings; the side of a point
// kept round a closed curve is told from its nearest segment, which both
// searches must find alike (of segments as near, the one the rings meet
// first). Closed star outlines at a fine deviation, judged with the rings
// made to search first and without, on both sides kept, at points beside
// the curve (on either side, at a vertex of the polyline too) and marks
// about their distance.
TEST(OffsetDistanceJudge, RingsAndTreeOfAFinePolylineTellTheSideAlike) {
  std::mt19937 gen(4711);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int judged = 0, crowded = 0;
  for (int order = 2; order <= 5; ++order) {
    const int n = 12;
    std::vector<double> xy, kv(order, 0.0);
    for (int i = 0; i < n - 1; ++i) {
      const double a = 2.0 * M_PI * i / (n - 1), r = 1.0 + 0.6 * u(gen);
      xy.insert(xy.end(), {r * std::cos(a), r * std::sin(a)});
    }
    xy.insert(xy.end(), {xy[0], xy[1]});
    for (int i = 1; i <= n - order; ++i) kv.push_back(i);
    kv.insert(kv.end(), order, n - order + 1.0);
    JudgedCurve c(order, xy, kv);
    c.cv.phy_closed = 1;
    for (int side : {-1, 1}) {
      splinekit::off::BaseDistance tree, rings;
      BSrc rc = 0;
      ASSERT_TRUE(tree.init(&c.cv, 1e-6, &rc));
      ASSERT_TRUE(rings.init(&c.cv, 1e-6, &rc));
      tree.keep_side(side);
      rings.keep_side(side);
      rings.rings_first(true);
      ASSERT_TRUE(rings.searches_rings_first());
      crowded += tree.searches_rings_first() ? 0 : 1;
      const double dev = tree.deviation();
      const double lo = kv[order - 1], hi = kv[n];
      for (int i = 0; i < 300; ++i) {
        double at[3], tan[3];
        c.point(lo + (hi - lo) * (i + 0.5 * (1.0 + u(gen))) / 300, at, tan);
        const double len = std::hypot(tan[0], tan[1]);
        if (!(len > 0.0)) continue;
        const double s = 0.4 * u(gen);
        const double p[3] = {at[0] - s * tan[1] / len, at[1] + s * tan[0] / len, 0.0};
        const double d = c.distance(p);
        for (double mark : {d - 1e-7, d + 1e-7, d - 2 * dev, d + 2 * dev, 0.5 * d}) {
          if (!(mark > 0.0)) continue;
          bool by_tree = false, by_rings = false;
          ASSERT_TRUE(tree.at_least(p, mark, &by_tree, &rc));
          ASSERT_TRUE(rings.at_least(p, mark, &by_rings, &rc));
          EXPECT_EQ(by_tree, by_rings) << "order " << order << " side " << side << " distance " << d << " mark "
                                       << mark;
          ++judged;
        }
      }
    }
  }
  EXPECT_GT(crowded, 4);
  EXPECT_GT(judged, 8000);
}

namespace {

// The answer of a judge that was asked nothing before.
bool fresh_answer(const OwnedCurve &c, double deviation, const double *p, double mark) {
  splinekit::off::BaseDistance judge;
  BSrc rc = 0;
  EXPECT_TRUE(judge.init(&c.cv, deviation, &rc));
  bool yes = false;
  EXPECT_TRUE(judge.at_least(p, mark, &yes, &rc));
  return yes;
}

}  // namespace

// The judge keeps work from query to query (the curve's nearest-point
// search, the last point measured): an answer must not depend on what was
// asked before. The points of bisections for where a line across the curve
// reaches the mark (each step next to the last, the case the kept work
// serves), and the same points asked again after others, get the answers
// of a judge asked nothing before.
TEST(OffsetDistanceJudge, AnswersDoNotDependOnEarlierQueries) {
  std::mt19937 gen(919);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int judged = 0;
  for (int order : {2, 3, 5, 8})
    for (int rational = 0; rational < 2; ++rational) {
      const int n = order + 3;
      std::vector<double> xy, w, kv(order, 0.0);
      for (int i = 0; i < n; ++i) {
        xy.insert(xy.end(), {u(gen), u(gen)});
        if (rational) w.push_back(std::pow(2.0, u(gen)));
      }
      double t = 0.0;
      for (int i = order; i < n; ++i) kv.push_back(t += 0.3 + std::fabs(u(gen)));
      kv.insert(kv.end(), order, t + 0.5);
      JudgedCurve c(order, xy, kv, w);
      SCOPED_TRACE("order " + std::to_string(order) + (rational ? " rational" : ""));
      const double deviation = 0.0005, mark = 0.1;
      splinekit::off::BaseDistance judge;
      BSrc rc = 0;
      ASSERT_TRUE(judge.init(&c.cv, deviation, &rc));
      std::vector<std::array<double, 3>> asked;
      const double lo = kv[order - 1], hi = kv[n];
      for (int i = 1; i < 6; ++i) {
        double at[3], tan[3];
        c.point(lo + (hi - lo) * i / 6, at, tan);
        const double len = std::hypot(tan[0], tan[1]);
        if (!(len > 0.0)) continue;
        const double nx = -tan[1] / len, ny = tan[0] / len;
        double a = 0.0, b = 3.0 * mark;  // along the normal: a near, b far
        for (int it = 0; it < 40; ++it) {
          const double m = 0.5 * (a + b);
          const std::array<double, 3> p{at[0] + m * nx, at[1] + m * ny, 0.0};
          bool yes = false;
          ASSERT_TRUE(judge.at_least(p.data(), mark, &yes, &rc));
          EXPECT_EQ(yes, fresh_answer(c, deviation, p.data(), mark)) << "t " << i << " step " << it;
          asked.push_back(p);
          ++judged;
          (yes ? b : a) = m;
        }
      }
      // Asked again, in the other order.
      for (auto it = asked.rbegin(); it != asked.rend(); ++it) {
        bool yes = false;
        ASSERT_TRUE(judge.at_least(it->data(), mark, &yes, &rc));
        EXPECT_EQ(yes, fresh_answer(c, deviation, it->data(), mark));
      }
    }
  EXPECT_GT(judged, 1000);
}
