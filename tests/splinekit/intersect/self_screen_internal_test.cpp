// may_cross_itself, the screens of the self-intersection routines: a curve
// whose control polygon does not cross itself and whose end poles lie
// outside the box of the other poles is passed as free only when its legs
// all advance along one direction (found as the chord, or as the middle of
// the least wedge of the legs about the polygon's normal). Hand-made curves
// on either side of a half turn, in space, with repeated poles, rational, of
// order 2; and random curves, where every curve passed as free shows no
// crossing of a fine polyline.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "intersect_fixture.h"
#include "splinekit/internal/intersect.h"

using namespace xtest;

namespace {

bool may_cross(const TRVbsp_curve &cv) {
  bool may = false;
  BSrc rc = 0;
  EXPECT_TRUE(splinekit::may_cross_itself(&cv, &may, &rc));
  EXPECT_EQ(rc, 0);
  return may;
}

// Whether the polyline of per_span points a span crosses itself in the plane
// (segments that are not neighbours crossing properly).
bool polyline_crosses(const TRVbsp_curve &cv, int per_span) {
  std::vector<P3> p;
  for (int s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], b = cv.knots[s + 1];
    if (!(b > a)) continue;
    for (int i = p.empty() ? 0 : 1; i <= per_span; ++i) p.push_back(at(cv, a + (b - a) * i / per_span));
  }
  auto side = [&](size_t i, size_t j) {
    return (p[i + 1][0] - p[i][0]) * (p[j][1] - p[i][1]) - (p[i + 1][1] - p[i][1]) * (p[j][0] - p[i][0]);
  };
  for (size_t i = 0; i + 1 < p.size(); ++i)
    for (size_t j = i + 2; j + 1 < p.size(); ++j) {
      if (std::max(p[i][0], p[i + 1][0]) < std::min(p[j][0], p[j + 1][0]) ||
          std::max(p[j][0], p[j + 1][0]) < std::min(p[i][0], p[i + 1][0]))
        continue;
      const double d1 = side(i, j), d2 = side(i, j + 1), d3 = side(j, i), d4 = side(j, i + 1);
      if ((d1 < 0) != (d2 < 0) && d1 != 0 && d2 != 0 && (d3 < 0) != (d4 < 0) && d3 != 0 && d4 != 0) return true;
    }
  return false;
}

std::vector<double> bezier_knots(int k) {
  std::vector<double> knots(k, 0.0);
  knots.insert(knots.end(), k, 1.0);
  return knots;
}

}  // namespace

TEST(SelfScreen, CurvesTheScreensPassAreFreeOnlyWhenTheyAdvance) {
  struct Row {
    const char *what;
    int order;
    std::vector<double> knots, cart, w;
    bool may;
  } rows[] = {
      {"arch", 4, bezier_knots(4), {0, 0, 0, 1, 2, 0, 2, 2, 0, 3, 0, 0}, {}, false},
      // Legs at about 6, 120 and 170 degrees: the chord falls behind the
      // first leg, the middle of the wedge advances with all three.
      {"legs within 164 degrees", 4, bezier_knots(4), {0, -0.1, 0, 1, 0, 0, 0.5, 0.8660254, 0, -1.4696155, 1.2133218, 0},
       {}, false},
      // The last leg at 190 degrees: no direction advances with all.
      {"legs over 184 degrees", 4, bezier_knots(4), {0, -0.1, 0, 1, 0, 0, 0.5, 0.8660254, 0, -1.4696155, 0.518729, 0},
       {}, true},
      {"three quarters of a circle", 5, bezier_knots(5), {0, -1, 0, 10, 0, 0, 10, 10, 0, 0, 10, 0, -1, 5, 0}, {}, true},
      {"repeated poles", 4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0}, {}, false},
      {"rational", 5, bezier_knots(5), {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 1, 0, 4, 0, 0}, {1, 5, 0.2, 5, 1}, false},
      // In space, turning a full circle about its axis while rising along it.
      {"rising spiral",
       5,
       {0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5, 5},
       {1, 0, 0, 0.6967067, 0.7173561, 0.3, -0.0291995, 0.9995736, 0.6, -0.7373937, 0.6754632, 0.9, -0.9983, -0.0583741,
        1.2, -0.6536436, -0.7568025, 1.5, 0.0874989, -0.9961646, 1.8, 0.7755659, -0.6312666, 2.1, 0.9931849,
        0.1165492, 2.4},
       {},
       false},
      // Order 2: the curve is its polygon, which the first screen tested.
      {"polyline turning back", 2, {0, 0, 1, 2, 3, 3}, {0, -1, 0, 10, 0, 0, 10, 10, 0, -1, 5, 0}, {}, false},
  };
  for (const Row &r : rows) {
    Owned cv = make(r.order, r.knots, r.cart, r.w);
    EXPECT_EQ(may_cross(cv->cv), r.may) << r.what;
  }
  // A curve whose poles all coincide: the end pole lies in the box of the
  // others, as before.
  Owned point = make(4, bezier_knots(4), {1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0});
  EXPECT_TRUE(may_cross(point->cv));
}

// Random curves drawn as walks that turn by up to a chosen angle at each
// pole (some rational): every one the screens pass as free has no crossing
// of a fine polyline, and some that the cheap screens alone would have
// passed are sent on.
TEST(SelfScreen, CurvesPassedAsFreeDoNotCross) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int free = 0, sent_on = 0;
  for (int i = 0; i < 600; ++i) {
    const int k = 3 + i % 4, n = k + i % 5;
    const double turn = 0.5 + 2.5 * (i % 7) / 6.0;
    std::vector<double> cart, w, knots(k, 0.0);
    double x = 0, y = 0, heading = 0;
    for (int j = 0; j < n; ++j) {
      cart.insert(cart.end(), {x, y, 0.0});
      if (i % 3 == 0) w.push_back(std::exp(unit(gen)));
      heading += turn * unit(gen);
      const double len = std::exp(unit(gen));
      x += len * std::cos(heading);
      y += len * std::sin(heading);
    }
    for (int j = 1; j <= n - k; ++j) knots.push_back(j);
    knots.insert(knots.end(), k, n - k + 1.0);
    Owned cv = make(k, knots, cart, w);
    const std::vector<double> pts = cartesian(cv->cv);
    TRVboolean crosses = TRUE, inbox = TRUE;
    BSrc rc = 0;
    BSls_slfint(&rc, n, pts.data(), &crosses);
    BSendptinbx(&rc, &cv->cv, &inbox);
    if (may_cross(cv->cv)) {
      if (!crosses && !inbox) ++sent_on;
      continue;
    }
    ++free;
    EXPECT_FALSE(polyline_crosses(cv->cv, 100)) << "curve " << i;
  }
  EXPECT_GT(free, 0);
  EXPECT_GT(sent_on, 0);
}
