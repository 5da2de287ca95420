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

namespace {

// A rest of cv as a cut at knot index last leaves it: order - 1 poles of its
// own (given), then cv's poles from last on; knots: the cut knot order
// times, then cv's knots after last.
Owned rest_of(const TRVbsp_curve &cv, int last, const std::vector<double> &head, const std::vector<double> &head_w) {
  const int k = cv.order;
  std::vector<double> knots(k, cv.knots[last]);
  knots.insert(knots.end(), cv.knots + last + 1, cv.knots + cv.num_knots);
  std::vector<double> cart = head, all = cartesian(cv), w = head_w;
  cart.insert(cart.end(), all.begin() + 3 * last, all.end());
  if (cv.rational) w.insert(w.end(), cv.weights + last, cv.weights + cv.num_poles);
  Owned rest = make(k, knots, cart, w);
  // The shared poles as cv stores them (weights multiplied in), bit for bit.
  std::copy(cv.poles + 3 * last, cv.poles + 3 * cv.num_poles, rest->cv.poles + 3 * (k - 1));
  return rest;
}

// A random curve with its poles scaled about the origin; with tiny_steps,
// its inner knot steps drawn from 1 and steps of 1e-9 down to 1e-16 (which
// lower the knot tolerance in turn, or lie below the close-to-zero
// tolerance).
Owned scaled_curve(std::mt19937 &gen, int k, int n, bool planar, bool rational, double scale,
                   bool tiny_steps = false) {
  Owned cv = random_curve(gen, k, n, planar, rational);
  std::vector<double> cart = cartesian(cv->cv), knots = knots_of(cv->cv);
  for (double &x : cart) x *= scale;
  if (tiny_steps) {
    const double steps[] = {1.0, 1e-9, 1e-11, 1e-12, 1e-13, 1e-14, 1e-16, 1.0};
    for (int i = k; i < n + k; ++i) knots[i] = knots[i - 1] + (i < n ? steps[gen() % 8] : 0.0);
  }
  return make(k, knots, cart, weights_of(cv->cv));
}

}  // namespace

// The knot tolerance of a rest of a curve, with the polygon length summed
// from the curve's legs, is BScvkttol2's to the last bit: plane and space,
// rational and not, polygons shorter and longer than 1 (where the length
// is taken as 1), knot steps that lower the tolerance in turn; a rest whose
// shared poles or knots are not the curve's (a pole moved by one ulp, a
// weight changed, the end knot moved) gets BScvkttol2's own answer.
TEST(SelfScreen, RestKnotToleranceFromTheCurvesLegsIsBScvkttol2s) {
  std::mt19937 gen(20261216);
  std::uniform_real_distribution<double> coord(0.0, 1.0), wt(0.5, 2.0);
  int fast = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const int k = 2 + trial % 5, n = k + 1 + static_cast<int>(gen() % 12);
    const bool rational = trial % 3 == 0;
    const double scale = trial % 4 == 0 ? 1e-3 : trial % 4 == 1 ? 1e3 : 1.0;
    Owned cv = scaled_curve(gen, k, n, trial % 2 == 0, rational, scale, trial % 5 < 2);
    splinekit::WholeSums sums;
    // The legs sum to BScumdist's length.
    {
      std::vector<double> own(static_cast<size_t>(n));
      const double *w = cv->cv.rational ? cv->cv.weights : nullptr;
      const double len = splinekit::polygon_legs(n, cv->cv.poles, w, own.data());
      BSrc rc = 0;
      TRVlong np = n;
      double ref = -1.0;
      BScumdist(&rc, &np, cv->cv.poles, w, &ref);
      EXPECT_EQ(len, ref);
      double sum = 0.0;
      for (int i = 0; i + 1 < n; ++i) sum += own[static_cast<size_t>(i)];
      EXPECT_EQ(sum, ref);
    }
    for (int last = k; last < n; ++last) {
      std::vector<double> head, head_w;
      for (int i = 0; i < 3 * (k - 1); ++i) head.push_back(scale * coord(gen));
      if (rational)
        for (int i = 0; i < k - 1; ++i) head_w.push_back(wt(gen));
      for (int variant = 0; variant < 4; ++variant) {
        if (variant == 2 && !rational) continue;
        Owned rest = rest_of(cv->cv, last, head, head_w);
        TRVbsp_curve &r = rest->cv;
        const int moved = k - 1 + static_cast<int>(gen() % static_cast<unsigned>(n - last));
        if (variant == 1) r.poles[3 * moved] = std::nextafter(r.poles[3 * moved], 1e300);
        if (variant == 2) r.weights[moved] *= 1.5;
        if (variant == 3) r.knots[r.num_knots - 1] += 0.5;
        splinekit::NearRest near;
        near.known = true;
        near.key_base = last;
        near.whole = &cv->cv;
        near.whole_sums = &sums;
        BSrc rc = 7, ref_rc = 7;
        const double t = splinekit::rest_knot_tolerance(&r, near, &rc);
        const double ref = splinekit::knot_tolerance(&r, &ref_rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ref_rc, 0);
        EXPECT_EQ(t, ref) << "trial " << trial << " last " << last << " variant " << variant;
        if (variant == 0) ++fast;
        // Without the legs, or without the summary, the plain answer.
        near.whole_sums = nullptr;
        EXPECT_EQ(splinekit::rest_knot_tolerance(&r, near, &rc), ref);
      }
    }
    EXPECT_EQ(sums.legs.size(), static_cast<size_t>(n)) << "the shared sums are found";
  }
  EXPECT_GT(fast, 1000);
}

// BScvkttol2 is the knot tolerance for the curve's polygon length.
TEST(SelfScreen, KnotToleranceOfLengthIsBScvkttol2s) {
  std::mt19937 gen(7);
  for (int trial = 0; trial < 200; ++trial) {
    const int k = 2 + trial % 6, n = k + static_cast<int>(gen() % 10);
    const double scale = trial % 3 == 0 ? 1e-3 : trial % 3 == 1 ? 1e3 : 1.0;
    Owned cv = scaled_curve(gen, k, n, trial % 2 == 0, trial % 4 == 0, scale);
    const TRVbsp_curve &c = cv->cv;
    const double *w = c.rational ? c.weights : nullptr;
    BSrc rc = 0;
    double ref = 0.0;
    BScvkttol2(c.order, c.knots, c.num_poles, c.poles, w, &ref, &rc);
    ASSERT_EQ(rc, 0);
    const double len = splinekit::polygon_legs(c.num_poles, c.poles, w, nullptr);
    EXPECT_EQ(splinekit::knot_tol_of_length(c.order, c.knots, c.num_poles, len), ref);
  }
}
