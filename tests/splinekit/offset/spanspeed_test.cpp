// The bound on a curve's speed over one span from its polygon legs alone
// (span_speed_above), by which the offset leaves out the search for points
// inside a span where the curve stops: where it answers yes, dense samples
// of the derivative agree; a span that holds such a point is never passed;
// and the spans of smooth curves, rational ones among them, are passed
// without any search.
#include <cmath>
#include <random>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/offset.h"
#include "tests/splinekit/offset/owned_curve.h"

namespace {

// Cartesian poles (x, y pairs); with weights they are stored multiplied.
struct SpeedCurve : OwnedCurve {
  SpeedCurve(int order, std::vector<double> knots, const std::vector<double> &xy, std::vector<double> weights = {})
      : OwnedCurve(order, std::move(knots), xy_poles(xy), std::move(weights)) {}
};

// The least speed on span s from 2,000 samples.
double sampled_least_speed(const TRVbsp_curve &cv, TRVlong s) {
  const double a = cv.knots[s], b = cv.knots[s + 1];
  double least = HUGE_VAL;
  for (int m = 0; m <= 2000; ++m) {
    double pt[3], der[3];
    BSrc rc = 0;
    EXPECT_TRUE(splinekit::off::eval1(&cv, a + (b - a) * m / 2000.0, pt, der, &rc));
    least = std::min(least, std::hypot(der[0], der[1]));
  }
  return least;
}

std::vector<double> clamped_knots(int order, int poles) {
  std::vector<double> k(static_cast<size_t>(order), 0.0);
  for (int i = 1; i < poles - order + 1; ++i) k.push_back(static_cast<double>(i));
  k.insert(k.end(), static_cast<size_t>(order), static_cast<double>(poles - order + 1));
  return k;
}

TEST(SpanSpeedBound, AgreesWithDenseSamplesOnRandomCurves) {
  std::mt19937 gen(20261218);
  std::uniform_real_distribution<double> step(0.2, 1.0), turn(-1.2, 1.2), weight(0.3, 3.0);
  int passed = 0, spans = 0;
  for (int c = 0; c < 120; ++c) {
    const int order = 3 + c % 4, n = order + 4;
    const bool rational = c % 3 == 0;
    std::vector<double> xy, w;
    double x = 0, y = 0, dir = 0;
    for (int i = 0; i < n; ++i) {
      xy.insert(xy.end(), {x, y});
      dir += turn(gen);
      const double l = step(gen);
      x += l * std::cos(dir), y += l * std::sin(dir);
      if (rational) w.push_back(weight(gen));
    }
    SpeedCurve sc(order, clamped_knots(order, n), xy, w);
    const double floor = rational ? 0.0 : 0.05;
    for (TRVlong s = order - 1; s < n; ++s, ++spans) {
      if (!splinekit::off::span_speed_above(&sc.cv, s, floor)) continue;
      ++passed;
      EXPECT_GT(sampled_least_speed(sc.cv, s), floor) << "curve " << c << " span " << s;
    }
  }
  // The bound settles a good share of the spans of these wandering curves.
  EXPECT_GT(passed, spans / 4);
}

TEST(SpanSpeedBound, SpansWhereTheCurveStopsAreNeverPassed) {
  // A cubic whose derivative vanishes at the middle of its one span, with
  // no equal poles: its hodograph 3 ((1, 1), (-1, 0), (1, -1)) is zero at
  // t = 1/2. Given equal weights, the rational curve is the same one.
  const std::vector<double> cusp = {0, 0, 1, 1, 0, 1, 1, 0};
  SpeedCurve poly(4, {0, 0, 0, 0, 1, 1, 1, 1}, cusp);
  SpeedCurve rat(4, {0, 0, 0, 0, 1, 1, 1, 1}, cusp, {2, 2, 2, 2});
  EXPECT_FALSE(splinekit::off::span_speed_above(&poly.cv, 3, 0.0));
  EXPECT_FALSE(splinekit::off::span_speed_above(&rat.cv, 3, 0.0));
  EXPECT_LT(sampled_least_speed(poly.cv, 3), 1e-12);
  // The same cubic with knots inserted at 0.2 and 0.7: the stop at 1/2
  // lies inside the middle span, away from its knots.
  std::vector<double> kn = {0, 0, 0, 0, 0.2, 0.7, 1, 1, 1, 1}, pl(18), wl;
  TRVbsp_curve longer{};
  longer.order = 4, longer.num_poles = 6, longer.num_knots = 10, longer.poles = pl.data(), longer.knots = kn.data();
  longer.planar = 1;
  BSrc rc = 0;
  BSadd_kts(&poly.cv, 6, kn.data(), &longer, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_LT(sampled_least_speed(longer, 4), 1e-12);
  EXPECT_FALSE(splinekit::off::span_speed_above(&longer, 4, 0.0));
  // A quadratic whose legs turn back by exactly a half turn stops at the
  // middle of its span: not passed either.
  SpeedCurve back(3, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 0});
  EXPECT_FALSE(splinekit::off::span_speed_above(&back.cv, 2, 0.0));
}

TEST(SpanSpeedBound, SmoothRationalSpansArePassed) {
  // The full circle as nine poles of a rational quadratic, and a rational
  // cubic wave: every span's legs point into one half-plane.
  const double h = std::sqrt(0.5);
  SpeedCurve circle(3, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4},
                    {1, 0, 1, 1, 0, 1, -1, 1, -1, 0, -1, -1, 0, -1, 1, -1, 1, 0}, {1, h, 1, h, 1, h, 1, h, 1});
  for (TRVlong s = 2; s < 9; ++s) {
    if (circle.cv.knots[s + 1] > circle.cv.knots[s]) {
      EXPECT_TRUE(splinekit::off::span_speed_above(&circle.cv, s, 0.0)) << s;
    }
  }
  SpeedCurve wave(4, clamped_knots(4, 7), {0, 0, 1, 0.5, 2, 0.2, 3, -0.4, 4, 0.1, 5, 0.6, 6, 0}, {1, 1.5, 0.7, 2, 1, 0.8, 1});
  for (TRVlong s = 3; s < 7; ++s) EXPECT_TRUE(splinekit::off::span_speed_above(&wave.cv, s, 0.0)) << s;
}

}  // namespace
