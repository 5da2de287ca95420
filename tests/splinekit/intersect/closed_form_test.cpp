// BScvcvint against closed forms: two lines, a line and a circle, two
// circles (coplanar and in crossing planes, touching, concentric, the same
// circle), and cubic pairs whose crossings come from exact resultants
// (closed_forms.inc, written by closed_forms.py).
#include "intersect_fixture.h"

using namespace xtest;

namespace {

// A non-rational cubic with n poles, three coordinates each. The arrays hold at most 8 poles,
// which need 8 + 4 = 12 knots.
struct ClosedFormCurve {
  int n;
  double poles[3 * 8];
  double knots[12];
};
// s is the parameter on curve a and t the one on curve b. The point has no z because the test
// takes these pairs to lie in the plane z = 0.
struct ClosedFormCrossing {
  double s, t, x, y;
};
// Only the first num entries of x count. They have to be stored in the order in which intersect
// returns its points, since the test compares them index by index.
struct ClosedFormCase {
  ClosedFormCurve a, b;
  int num;
  ClosedFormCrossing x[16];
};

#include "closed_forms.inc"

// Order 4 needs n + 4 knots, so only the used front part of each fixed array is copied.
Owned from_fixture(const ClosedFormCurve &c) {
  return make(4, std::vector<double>(c.knots, c.knots + c.n + 4), std::vector<double>(c.poles, c.poles + 3 * c.n));
}

// Every point lies on both curves at its parameters within dist_tol / 10.
void expect_on_both(const Crossings &r, const TRVbsp_curve &a, const TRVbsp_curve &b, const std::string &what) {
  // An empty result passes without any check, so callers have to compare the number of points
  // themselves.
  for (size_t i = 0; i < r.pts.size(); ++i) {
    EXPECT_LT(off(a, r.p0[i], r.pts[i]), 1e-7) << what << " point " << i;
    EXPECT_LT(off(b, r.p1[i], r.pts[i]), 1e-7) << what << " point " << i;
  }
}

}  // namespace

TEST_F(IntersectTest, ClosedFormLines) {
  struct Row {
    const char *what;
    P3 a0, a1, b0, b1;
    int points, overlaps;
    // Read only when points is above 0; rows without a point carry zeros as filler. In "end on
    // interior" the meeting point (1, 0, 0) is half way along a and the start of b, hence 0.5 and
    // 0.0.
    double s, t;  // first point's parameters
  } rows[] = {
      {"crossing", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 1, 0, 0.5, 0.5},
      {"crossing in space", {0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 1}, 1, 0, 0.5, 0.5},
      {"skew", {0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1}, 0, 0, 0, 0},
      {"end to end", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, 1, 0, 1.0, 0.0},
      {"end on interior", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 3, 0}, 1, 0, 0.5, 0.0},
      {"collinear overlap", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, 0, 1, 0, 0},
      {"collinear apart", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 0, 0, 0, 0},
      {"collinear sharing one end, away", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1, 0, 1.0, 0.0},
      {"identical", {0, 0, 0}, {1, 2, 3}, {0, 0, 0}, {1, 2, 3}, 0, 1, 0, 0},
      {"parallel", {0, 0, 0}, {1, 0, 0}, {0, 1e-3, 0}, {1, 1e-3, 0}, 0, 0, 0, 0},
  };
  for (const Row &row : rows) {
    Owned a = line(row.a0, row.a1), b = line(row.b0, row.b1);
    const Crossings r = intersect(a->cv, b->cv);
    ASSERT_EQ(r.rc, 0) << row.what;
    EXPECT_EQ(r.pts.size(), static_cast<size_t>(row.points)) << row.what;
    EXPECT_EQ(r.num_over(), row.overlaps) << row.what;
    // The size check above does not stop the test, so the second condition keeps p0[0] from being
    // read when a point is missing.
    if (row.points > 0 && !r.pts.empty()) {
      EXPECT_NEAR(r.p0[0], row.s, 1e-12) << row.what;
      EXPECT_NEAR(r.p1[0], row.t, 1e-12) << row.what;
    }
    expect_on_both(r, a->cv, b->cv, row.what);
    if (r.num_over() == 1) {
      EXPECT_LE(r.o0[0], r.o0[1]) << row.what;
      // One end is checked on each curve. For "collinear overlap" the ends are x = 1 and x = 2: a
      // reaches the first at 0.5, and b reaches the second at 0.5.
      EXPECT_LT(off(a->cv, r.o0[0], r.ends[0]), 1e-9) << row.what;
      EXPECT_LT(off(b->cv, r.o1[1], r.ends[1]), 1e-9) << row.what;
    }
  }
}

TEST_F(IntersectTest, ClosedFormLineAndCircle) {
  const double r = 2.0;
  // Lines y = h through the circle x^2 + y^2 = r^2 (and in space, tilted).
  for (double h : {0.0, 0.5, 1.5, 1.999, 2.0, 2.5}) {
    // Each height runs once in place and once with both curves moved alike. The motion must change
    // neither the number of points nor the parameters.
    for (const Motion &m : {Motion{}, Motion{{1, 2, 3}, 0.7, {0.3, -1.0, 2.0}}}) {
      Owned c = moved(circle({0, 0, 0}, r, {0, 0, 1})->cv, m);
      Owned l = moved(line({-3, h, 0}, {3, h, 0})->cv, m);
      const Crossings x = intersect(l->cv, c->cv);
      ASSERT_EQ(x.rc, 0) << h;
      // The margin keeps the tangent line out of the two-point case: h = 2.0 is not below 2 - 1e-9
      // but is not above r, so one point is expected, while h = 1.999 still gives two.
      const size_t expect = h < r - 1e-9 ? 2 : (h <= r ? 1 : 0);
      ASSERT_EQ(x.pts.size(), expect) << "h " << h;
      if (expect == 2) {
        // Half the chord length. The line runs from x = -3 to x = 3, so the point at -dx comes
        // first, at parameter (3 - dx) / 6; for h = 0, dx is 2 and the parameter 1/6.
        const double dx = std::sqrt(r * r - h * h);
        const P3 p = m.apply(P3{-dx, h, 0}.data()), q = m.apply(P3{dx, h, 0}.data());
        EXPECT_LT(dist(x.pts[0].data(), p.data()), 1e-9) << h;
        EXPECT_LT(dist(x.pts[1].data(), q.data()), 1e-9) << h;
        EXPECT_NEAR(x.p0[0], (3.0 - dx) / 6.0, 1e-9);
      }
      expect_on_both(x, l->cv, c->cv, "line and circle");
    }
  }
}

TEST_F(IntersectTest, ClosedFormCircles) {
  struct Row {
    const char *what;
    P3 c2;
    double r2;
    P3 n2;
    // The first circle always has radius 2 about the origin in the plane z = 0. Centres 3 apart
    // touch outside (2 + 1) and 1 apart touch inside (2 - 1). With normal x, a circle of radius 1
    // centred at y = 3.5 comes no nearer than y = 2.5 and misses, while one centred at y = 3
    // touches at y = 2.
    int points, overlaps;
  } rows[] = {
      {"two crossings", {1.5, 0, 0}, 1.0, {0, 0, 1}, 2, 0},
      {"touching outside", {3.0, 0, 0}, 1.0, {0, 0, 1}, 1, 0},
      {"touching inside", {1.0, 0, 0}, 1.0, {0, 0, 1}, 1, 0},
      {"apart", {4.0, 0, 0}, 1.0, {0, 0, 1}, 0, 0},
      {"inside", {0.2, 0, 0}, 1.0, {0, 0, 1}, 0, 0},
      {"concentric", {0, 0, 0}, 1.0, {0, 0, 1}, 0, 0},
      {"crossing planes, two points", {0, 0, 0}, 2.0, {1, 0, 0}, 2, 0},
      {"crossing planes, apart", {0, 3.5, 0}, 1.0, {1, 0, 0}, 0, 0},
      {"crossing planes, touching", {0, 3.0, 0}, 1.0, {1, 0, 0}, 1, 0},
      {"the same circle", {0, 0, 0}, 2.0, {0, 0, 1}, 0, 1},
  };
  for (const Row &row : rows) {
    Owned a = circle({0, 0, 0}, 2.0, {0, 0, 1}), b = circle(row.c2, row.r2, row.n2);
    const Crossings x = intersect(a->cv, b->cv);
    ASSERT_EQ(x.rc, 0) << row.what;
    EXPECT_EQ(x.pts.size(), static_cast<size_t>(row.points)) << row.what;
    EXPECT_EQ(x.num_over(), row.overlaps) << row.what;
    expect_on_both(x, a->cv, b->cv, row.what);
    // Checks against the circles' own centres and radii, which does not depend on the curve
    // evaluation that expect_on_both uses.
    for (const P3 &p : x.pts) {
      EXPECT_NEAR(std::hypot(p[0], p[1]), 2.0, 1e-9) << row.what;
      EXPECT_NEAR(dist(p.data(), row.c2.data()), row.r2, 1e-9) << row.what;
    }
  }
}

TEST_F(IntersectTest, ClosedFormCubicPairsFromResultants) {
  double worst = 0.0;
  for (const ClosedFormCase &c : kClosedForms) {
    Owned a = from_fixture(c.a), b = from_fixture(c.b);
    for (int order = 0; order < 2; ++order) {
      // Both argument orders are held to the same s and t, so intersect_swapped has to return p0
      // for a and p1 for b, in the same order of points.
      const Crossings x = order == 0 ? intersect(a->cv, b->cv) : intersect_swapped(a->cv, b->cv);
      ASSERT_EQ(x.rc, 0);
      // Stops the test on a wrong count, because the loop below indexes the results up to c.num.
      ASSERT_EQ(static_cast<int>(x.pts.size()), c.num) << "order " << order;
      for (int i = 0; i < c.num; ++i) {
        const P3 p = {c.x[i].x, c.x[i].y, 0.0};
        EXPECT_NEAR(x.p0[i], c.x[i].s, 1e-7) << i;
        EXPECT_NEAR(x.p1[i], c.x[i].t, 1e-7) << i;
        EXPECT_LT(dist(x.pts[i].data(), p.data()), 1e-7) << i;
        worst = std::max(worst, dist(x.pts[i].data(), p.data()));
      }
    }
  }
  std::printf("largest distance from a resultant crossing: %.3g\n", worst);
}
