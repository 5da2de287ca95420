// Crossings found alike whatever the knot range: a curve's knots moved and
// scaled by one affine map give the same points, so BScv_slfint and
// BScvcvint must find the same crossings in space, also where the range is
// tiny beside the knot values (spans 1e-3 wide at 1e6, 1e-9 wide at 1).
// The curves are prolate cycloids, whose loops close and whose mirror
// images cross at points known in closed form.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cut_fixture.h"

using namespace xtest;

namespace {

// x = s - a sin s, y = y0 + m a cos s (m = -1: the loops open upwards).
Owned trochoid(double a, double y0, double m, double s0, double s1, int pieces) {
  return hermite([=](double s) { return P3{s - a * std::sin(s), y0 + m * a * std::cos(s), 0.0}; },
                 [=](double s) { return P3{1 - a * std::cos(s), -m * a * std::sin(s), 0.0}; }, s0, s1, pieces);
}

// The knot maps: each span of the curve made width wide, its range
// starting at `at`.
struct KnotMap {
  const char *name;
  double at, width;
};
const KnotMap kMaps[] = {{"as made", 0.0, 0.0},    {"1e6, 1e-3", 1e6, 1e-3},  {"1, 1e-9", 1.0, 1e-9},
                         {"-1e4, 1e-6", -1e4, 1e-6}, {"1e3, 1e-8", 1e3, 1e-8}, {"1e8, 1", 1e8, 1.0}};

struct Mapped {
  Owned cv;
  double scale = 1.0, offset = 0.0;
  double back(double t) const { return (t - offset) / scale; }
};

Mapped map_knots(const TRVbsp_curve &cv, int spans, const KnotMap &m) {
  Mapped r;
  if (m.width > 0.0) {
    r.scale = m.width * spans / (end_of(cv) - start_of(cv));
    r.offset = m.at - start_of(cv) * r.scale;
  }
  r.cv = m.width > 0.0 ? rescaled(cv, r.scale, r.offset) : copy(cv);
  return r;
}

// How far a point may lie from its place for the rounding of parameters at
// the map's knot values: four dist_tol, and four rounding steps of the
// parameter at the largest speed.
double place_tol(const Mapped &m, double speed) {
  const double top = std::max(std::fabs(start_of(m.cv->cv)), std::fabs(end_of(m.cv->cv)));
  return 4e-6 + 4.0 * speed * top * std::numeric_limits<double>::epsilon() / m.scale;
}

}  // namespace

TEST_F(IntersectTest, SelfCrossingsAlikeWhateverTheKnotRange) {
  // Three loops, about 2 pi k (k = 1, 2, 3), each closing at (2 pi k,
  // 1 - a cos sigma) on the cycloid; the cubic through it lies within 1e-4
  // of it. Every map finds the crossings found on the knots as made.
  const double a = 2.0;
  double sigma = 2.0;
  for (int i = 0; i < 60; ++i) sigma -= (sigma - a * std::sin(sigma)) / (1 - a * std::cos(sigma));
  const int spans = 96;
  Owned made = trochoid(a, 1.0, -1.0, 1.0, 8 * kPi - 1.0, spans);
  std::vector<P3> made_points;
  for (const KnotMap &km : kMaps) {
    const Mapped m = map_knots(made->cv, spans, km);
    const double tol = place_tol(m, 1.0 + a);
    const SelfCut r = self_cut(m.cv->cv);
    ASSERT_EQ(r.rc, 0) << km.name;
    EXPECT_EQ(r.a.size(), 3u) << km.name;
    EXPECT_TRUE(r.c.empty()) << km.name;
    std::vector<P3> pts;
    for (size_t i = 0; i < r.a.size(); ++i) {
      const P3 p = at(made->cv, m.back(r.a[i])), q = at(made->cv, m.back(r.b[i]));
      EXPECT_LT(dist(p.data(), q.data()), tol) << km.name << ": pair " << i << " apart";
      pts.push_back(p);
    }
    if (made_points.empty()) made_points = pts;
    for (const P3 &want : made_points) {
      bool found = false;
      for (const P3 &p : pts) found = found || dist(p.data(), want.data()) < tol;
      EXPECT_TRUE(found) << km.name << ": crossing at (" << want[0] << ", " << want[1] << ") lost";
    }
    for (int k = 1; k <= 3; ++k) {
      const P3 want{2 * kPi * k, 1 - a * std::cos(sigma), 0.0};
      bool found = false;
      for (const P3 &p : pts) found = found || dist(p.data(), want.data()) < 1e-4;
      EXPECT_TRUE(found) << km.name << ": loop " << k << " not closed";
    }
  }
}

TEST_F(IntersectTest, CurveCrossingsAlikeWhateverTheKnotRange) {
  // The trochoid and its mirror image in y = 1 cross at s = pi / 2 + j pi
  // (cos s = 0), at (s - a sin s, 1), among other places: every crossing
  // found on the knots as made is found on every map, and those on y = 1
  // within 1e-4 of their closed-form places (the cubics lie that near the
  // trochoids).
  const double a = 1.6;
  const int spans = 64;
  Owned up = trochoid(a, 1.0, -1.0, 0.0, 4 * kPi, spans), down = trochoid(a, 1.0, 1.0, 0.0, 4 * kPi, spans);
  std::vector<P3> made_points;
  for (const KnotMap &km : kMaps) {
    const Mapped m0 = map_knots(up->cv, spans, km), m1 = map_knots(down->cv, spans, km);
    const double tol = place_tol(m0, 1.0 + a);
    const Crossings r = intersect(m0.cv->cv, m1.cv->cv, true, 64, 8);
    ASSERT_EQ(r.rc, 0) << km.name;
    EXPECT_EQ(r.num_over(), 0) << km.name;
    std::vector<P3> pts;
    for (size_t i = 0; i < r.p0.size(); ++i) {
      const P3 p = at(up->cv, m0.back(r.p0[i])), q = at(down->cv, m1.back(r.p1[i]));
      EXPECT_LT(dist(p.data(), q.data()), tol) << km.name << ": crossing " << i << " apart";
      pts.push_back(p);
    }
    if (made_points.empty()) {
      made_points = pts;
      ASSERT_GE(made_points.size(), 4u);
    }
    EXPECT_EQ(pts.size(), made_points.size()) << km.name;
    for (const P3 &want : made_points) {
      bool found = false;
      for (const P3 &p : pts) found = found || dist(p.data(), want.data()) < tol;
      EXPECT_TRUE(found) << km.name << ": crossing at (" << want[0] << ", " << want[1] << ") lost";
    }
    for (int j = 0; j < 4; ++j) {
      const double s = kPi / 2 + j * kPi;
      const P3 want{s - a * std::sin(s), 1.0, 0.0};
      bool found = false;
      for (const P3 &p : pts) found = found || dist(p.data(), want.data()) < 1e-4;
      EXPECT_TRUE(found) << km.name << ": crossing at s = " << s << " lost";
    }
  }
}
