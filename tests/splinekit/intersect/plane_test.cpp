// BSpl_cv_int: closed forms (a circle against planes through and off its
// centre, a helix against planes through its axis, a planar curve in its own
// plane), the table of the routine's rules (crossings on knots once, end
// poles at exactly the range ends, a touching parabola once, an in-plane
// stretch between two crossings, equal weights, a zero normal, a closed
// curve's seam) and the capacity of the caller's arrays.
#include "cut_fixture.h"

using namespace xtest;

namespace {

// Every point lies on the curve at its parameter and on the plane.
void expect_on(const PlaneCut &r, const TRVbsp_curve &cv, const P3 &point, double tol, const std::string &what) {
  for (size_t i = 0; i < r.pts.size(); ++i) {
    EXPECT_LT(off(cv, r.u[i], r.pts[i]), tol) << what << " point " << i;
    EXPECT_LT(plane_dist(r.pts[i], point, r.normal), 1e-6) << what << " point " << i;
  }
  for (size_t j = 0; j < r.a.size(); ++j) EXPECT_LT(r.a[j], r.b[j]) << what << " segment " << j;
}

bool has_point(const PlaneCut &r, const P3 &p, double tol) {
  for (const P3 &q : r.pts)
    if (dist(q.data(), p.data()) < tol) return true;
  return false;
}

}  // namespace

TEST_F(IntersectTest, PlaneClosedFormCircle) {
  const double R = 2.0;
  Owned c = circle({1, -1, 0.5}, R, {0, 0, 1});
  const P3 centre{1, -1, 0.5};
  // Planes x = x0 (and tilted about z): the crossings at distance h from the
  // centre are at +-sqrt(R^2 - h^2) along the line of the plane.
  for (double h : {0.0, 0.7, -1.3, 1.999}) {
    for (double ang : {0.0, 0.4, 2.2}) {
      const P3 n{std::cos(ang), std::sin(ang), 0};
      const P3 pt{centre[0] + h * n[0], centre[1] + h * n[1], centre[2]};
      const PlaneCut r = plane_cut(c->cv, pt, n);
      const std::string what = "h " + std::to_string(h) + " angle " + std::to_string(ang);
      ASSERT_EQ(r.rc, 0) << what;
      ASSERT_EQ(r.pts.size(), 2u) << what;
      EXPECT_TRUE(r.a.empty()) << what;
      const double s = std::sqrt(R * R - h * h);
      const P3 along{-n[1], n[0], 0};
      for (int sign : {-1, 1}) {
        const P3 q{pt[0] + sign * s * along[0], pt[1] + sign * s * along[1], pt[2]};
        EXPECT_TRUE(has_point(r, q, 1e-7)) << what << " sign " << sign;
      }
      expect_on(r, c->cv, pt, 1e-9, what);
    }
  }
  // Tangent plane: one point; beyond it: none; the circle's own plane: one
  // segment over the whole range; a parallel plane: nothing.
  {
    const PlaneCut r = plane_cut(c->cv, {centre[0], centre[1] + R, 0}, {0, 1, 0});
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_LT(dist(r.pts[0].data(), P3{centre[0], centre[1] + R, centre[2]}.data()), 1e-6);
  }
  {
    const PlaneCut r = plane_cut(c->cv, {centre[0], centre[1] + R + 1e-3, 0}, {0, 1, 0});
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.pts.empty());
    EXPECT_TRUE(r.a.empty());
  }
  {
    const PlaneCut r = plane_cut(c->cv, {5, 5, 0.5}, {0, 0, 3});
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.pts.empty());
    ASSERT_EQ(r.a.size(), 1u);
    EXPECT_EQ(r.a[0], start_of(c->cv));
    EXPECT_EQ(r.b[0], end_of(c->cv));
    EXPECT_NEAR(r.normal[2], 1.0, 1e-15) << "the normal comes back normalised";
  }
  {
    const PlaneCut r = plane_cut(c->cv, {0, 0, 0.5 + 2e-6}, {0, 0, 1});
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.pts.empty());
    EXPECT_TRUE(r.a.empty());
  }
}

TEST_F(IntersectTest, PlaneClosedFormHelix) {
  // Two turns of a helix of radius 1.5 and rise 0.2 per radian: planes
  // through its axis at angle phi cut it where the angle is phi + k pi.
  const double R = 1.5, c = 0.2, turns = 4 * kPi;
  Owned h = helix(R, c, turns, 160);
  for (double phi : {0.3, 1.0, 2.9}) {
    const P3 n{-std::sin(phi), std::cos(phi), 0};
    const PlaneCut r = plane_cut(h->cv, {0, 0, 0}, n);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.pts.size(), 4u) << "phi " << phi;
    for (int k = 0; k < 4; ++k) {
      const double a = phi + k * kPi;
      const P3 q{R * std::cos(a), R * std::sin(a), c * a};
      EXPECT_TRUE(has_point(r, q, 2e-6)) << "phi " << phi << " k " << k;
    }
    expect_on(r, h->cv, {0, 0, 0}, 1e-9, "helix");
  }
  // A plane across the axis at height z0 meets it once, at angle z0 / c.
  const PlaneCut r = plane_cut(h->cv, {0, 0, 1.1}, {0, 0, 1});
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.pts.size(), 1u);
  const double a = 1.1 / c;
  EXPECT_LT(dist(r.pts[0].data(), P3{R * std::cos(a), R * std::sin(a), 1.1}.data()), 2e-6);
}

TEST_F(IntersectTest, PlanarCurveInItsPlaneIsOneSegment) {
  std::mt19937 gen(5);
  for (int i = 0; i < 20; ++i) {
    Owned cv = random_curve(gen, 2 + i % 4, 6 + i % 5, true, i % 3 == 0);
    const Motion m{{1, 2, -1}, 0.3 * i, {1, 2, 3}};
    Owned moved_cv = moved(cv->cv, m);
    const P3 o = m.apply(P3{0, 0, 0}.data()), z = m.apply(P3{0, 0, 1}.data());
    const PlaneCut r = plane_cut(moved_cv->cv, o, {z[0] - o[0], z[1] - o[1], z[2] - o[2]});
    ASSERT_EQ(r.rc, 0) << i;
    EXPECT_TRUE(r.pts.empty()) << i;
    ASSERT_EQ(r.a.size(), 1u) << i;
    EXPECT_EQ(r.a[0], start_of(moved_cv->cv));
    EXPECT_EQ(r.b[0], end_of(moved_cv->cv));
  }
}

TEST_F(IntersectTest, PlaneTableOfRules) {
  // A crossing exactly at an interior knot: once, at the knot.
  {
    Owned cv = make(4, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, {0, 1, 0, 1, 2, 0, 2, 0, 0, 3, -1, 0, 4, -2, 0, 5, 0, 0});
    const P3 p = at(cv->cv, 2.0);
    const PlaneCut r = plane_cut(cv->cv, p, {0.3, 1, 0});
    ASSERT_EQ(r.rc, 0);
    int at_knot = 0;
    for (double t : r.u) at_knot += std::fabs(t - 2.0) < 1e-9;
    EXPECT_EQ(at_knot, 1);
    expect_on(r, cv->cv, p, 1e-9, "knot");
  }
  // End poles on the plane: parameters exactly t_s and t_e.
  {
    Owned cv = make(3, {0.5, 0.5, 0.5, 1, 2, 2.5, 2.5, 2.5}, {0, 0, 0, 1, 1, 0, 2, -1, 0, 3, 2, 0, 4, 0, 0});
    const PlaneCut r = plane_cut(cv->cv, {0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(r.rc, 0);
    ASSERT_GE(r.pts.size(), 2u);
    EXPECT_EQ(r.u.front(), 0.5);
    EXPECT_EQ(r.u.back(), 2.5);
    expect_on(r, cv->cv, {0, 0, 0}, 1e-9, "ends");
  }
  // A parabola touching the plane: once.
  {
    Owned cv = make(3, {0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
    const PlaneCut r = plane_cut(cv->cv, {0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_NEAR(r.u[0], 0.5, 1e-3);
    EXPECT_LT(std::fabs(r.pts[0][1]), 1e-6);
  }
  // An in-plane stretch between two crossings that the zero finder does not
  // see as vanishing (it lies 3e-7 off the plane): one segment.
  {
    Owned cv = make(2, {0, 0, 1, 2, 3, 4, 4}, {-1, 1, 0, 0, 0, 0, 1, 3e-7, 0, 2, 0, 0, 3, 1, 0});
    const PlaneCut r = plane_cut(cv->cv, {0, 0, 0}, {0, 1, 0});
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.pts.empty());
    ASSERT_EQ(r.a.size(), 1u);
    EXPECT_NEAR(r.a[0], 1.0, 1e-9);
    EXPECT_NEAR(r.b[0], 3.0, 1e-9);
  }
  // A two-pole line in the plane: one segment on its knots.
  {
    Owned cv = make(2, {-1, -1, 2, 2}, {0, 0, 1, 3, 4, 1});
    const PlaneCut r = plane_cut(cv->cv, {0, 0, 1}, {0, 0, 1});
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.pts.empty());
    ASSERT_EQ(r.a.size(), 1u);
    EXPECT_EQ(r.a[0], -1.0);
    EXPECT_EQ(r.b[0], 2.0);
  }
  // Equal weights give what no weights give.
  {
    std::mt19937 gen(8);
    for (int i = 0; i < 10; ++i) {
      Owned plain = random_curve(gen, 4, 9, false);
      Owned weighted = make(4, knots_of(plain->cv), cartesian(plain->cv), std::vector<double>(9, 2.5));
      const P3 p{0.5, 0.5, 0.1}, n{0.2, 1, 0.4};
      const PlaneCut r0 = plane_cut(plain->cv, p, n), r1 = plane_cut(weighted->cv, p, n);
      ASSERT_EQ(r0.rc, 0);
      ASSERT_EQ(r1.rc, 0);
      ASSERT_EQ(r0.pts.size(), r1.pts.size()) << i;
      ASSERT_EQ(r0.a.size(), r1.a.size()) << i;
      for (size_t j = 0; j < r0.pts.size(); ++j) {
        EXPECT_NEAR(r0.u[j], r1.u[j], 1e-9) << i;
        EXPECT_LT(dist(r0.pts[j].data(), r1.pts[j].data()), 1e-9) << i;
      }
    }
  }
  // A zero normal: BSDEGENERATE, nothing found, entry 6 as it was.
  {
    Owned cv = make(2, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1});
    const double before = BSparameters[BSTOLPARAM];
    const PlaneCut r = plane_cut(cv->cv, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(r.rc, BSDEGENERATE);
    EXPECT_TRUE(r.pts.empty());
    EXPECT_EQ(BSparameters[BSTOLPARAM], before);
  }
  // A curve parallel to the plane farther than dist_tol: nothing, code 0.
  {
    Owned cv = make(4, clamped_knots(4, 6), {0, 0, 2e-6, 1, 2, 2e-6, 2, -1, 2e-6, 3, 0, 2e-6, 4, 1, 2e-6, 5, 0, 2e-6});
    const PlaneCut r = plane_cut(cv->cv, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.pts.empty());
    EXPECT_TRUE(r.a.empty());
  }
}

TEST_F(IntersectTest, PlaneAtAClosedCurvesSeam) {
  // The seam crossed transversally: found at both range ends by the zero
  // finder, reported once with the first parameter.
  Owned c = circle({0, 0, 0}, 1.0, {0, 0, 1});
  const P3 seam = at(c->cv, start_of(c->cv));
  const P3 n{-seam[1], seam[0], 0};  // the plane through the centre and the seam
  const PlaneCut r = plane_cut(c->cv, {0, 0, 0}, n);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.pts.size(), 2u);
  int at_seam = 0;
  for (size_t i = 0; i < r.pts.size(); ++i)
    if (dist(r.pts[i].data(), seam.data()) < 1e-9) {
      ++at_seam;
      EXPECT_EQ(r.u[i], start_of(c->cv));
    }
  EXPECT_EQ(at_seam, 1);

  // A closed polyline whose closing point lies on the plane (9e-7 off it)
  // where the zero finder finds no zero: the point at both ends of the range.
  Owned poly = polyline({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {1, -1, 0}, {0, 0, 0}});
  poly->cv.phy_closed = 1;
  const PlaneCut q = plane_cut(poly->cv, {-9e-7, 0, 0}, {1, 0, 0});
  ASSERT_EQ(q.rc, 0);
  ASSERT_EQ(q.pts.size(), 2u);
  EXPECT_EQ(q.u[0], start_of(poly->cv));
  EXPECT_EQ(q.u[1], end_of(poly->cv));
}

TEST_F(IntersectTest, PlaneResultsBeyondTheCallersRoom) {
  // A polyline zig-zagging through the plane with its vertices on it: each
  // vertex is a zero at a knot, found from both neighbouring spans; after
  // de-duplication one point per vertex remains, within the room.
  std::vector<P3> zig;
  for (int i = 0; i < 120; ++i) zig.push_back({0.1 * i, i % 2 ? 0.5 : 0.0, 0.0});
  Owned cv = polyline(zig);
  const PlaneCut r = plane_cut(cv->cv, {0, 0, 0}, {0, 1, 0});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.pts.size(), 60u);
  expect_on(r, cv->cv, {0, 0, 0}, 1e-12, "zig-zag");

  // Every other vertex on the plane and the polyline lying along it between
  // them: segments, no more than the poles.
  std::vector<P3> comb;
  for (int i = 0; i < 40; ++i) comb.push_back({0.1 * i, (i % 4 == 3) ? 0.5 : 0.0, 0.0});
  Owned cb = polyline(comb);
  const PlaneCut s = plane_cut(cb->cv, {0, 0, 0}, {0, 1, 0});
  ASSERT_EQ(s.rc, 0);
  EXPECT_FALSE(s.a.empty());
  for (size_t j = 0; j < s.a.size(); ++j) {
    const P3 m = at(cb->cv, 0.5 * (s.a[j] + s.b[j]));
    EXPECT_LT(std::fabs(m[1]), 1e-6);
  }
}

namespace {

// Bernstein coefficients of a polynomial given by its power coefficients
// (degree = size - 1), on [0, 1].
std::vector<double> plane_bernstein(const std::vector<double> &power) {
  const int n = static_cast<int>(power.size()) - 1;
  auto binom = [](int a, int b) {
    double r = 1.0;
    for (int k = 1; k <= b; ++k) r = r * (a - b + k) / k;
    return r;
  };
  std::vector<double> b(power.size(), 0.0);
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= i; ++j) b[i] += binom(i, j) / binom(n, j) * power[j];
  return b;
}

}  // namespace

TEST_F(IntersectTest, PlaneStretchesAreReallyInThePlane) {
  // The curve leaves the plane at both ends and comes back to within 5e-7
  // of it only at the middle of its range (height 10 t (1 - t) (t - 1/2)^2
  // + 2e-6 t (1 - t) over x = t): two points, no segment.
  const std::vector<double> z = plane_bernstein({0.0, 2.5 + 2e-6, -12.5 - 2e-6, 20.0, -10.0});
  std::vector<double> poles;
  for (int i = 0; i < 5; ++i) poles.insert(poles.end(), {i / 4.0, 0.0, z[static_cast<size_t>(i)]});
  Owned cv = make(5, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, poles);
  ASSERT_NEAR(at(cv->cv, 0.5)[2], 5e-7, 1e-12);
  ASSERT_GT(at(cv->cv, 0.25)[2], 0.1);
  const PlaneCut r = plane_cut(cv->cv, {0, 0, 0}, {0, 0, 1});
  ASSERT_EQ(r.rc, 0);
  EXPECT_TRUE(r.a.empty()) << "a stretch reported in the plane";
  ASSERT_EQ(r.pts.size(), 2u);
  expect_on(r, cv->cv, {0, 0, 0}, 1e-9, "dip");
  // The same curve lowered by 5e-7 touches the plane at its middle as well;
  // still no segment.
  std::vector<double> lowered = poles;
  for (size_t i = 2; i < lowered.size(); i += 3) lowered[i] -= 5e-7;
  Owned low = make(5, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}, lowered);
  const PlaneCut s = plane_cut(low->cv, {0, 0, 0}, {0, 0, 1});
  ASSERT_EQ(s.rc, 0);
  EXPECT_TRUE(s.a.empty());
  expect_on(s, low->cv, {0, 0, 0}, 1e-9, "touch");
}

TEST_F(IntersectTest, PlaneOnUnclampedKnots) {
  // Uniform knots 0..5, order 3: the curve runs from (1, 0, 0) at t = 2 to
  // (2, 1, 0) at t = 3; its first pole (0, 0, 0) is not on it.
  Owned cv = make(3, {0, 1, 2, 3, 4, 5}, {0, 0, 0, 2, 0, 0, 2, 2, 0});
  struct Row {
    const char *what;
    P3 point, normal;
    int num;
    double par;  // of the single point
  } rows[] = {
      {"through the first pole only", {0, 0, 0}, {1, 0, 0}, 0, 0.0},
      {"through the last pole only", {2, 2, 0}, {0, 1, 0}, 0, 0.0},
      {"through the start point", {1, 0, 0}, {1, 0, 0}, 1, 2.0},
      {"through the end point", {2, 1, 0}, {0, 1, 0}, 1, 3.0},
  };
  for (const Row &row : rows) {
    const PlaneCut r = plane_cut(cv->cv, row.point, row.normal);
    ASSERT_EQ(r.rc, 0) << row.what;
    EXPECT_TRUE(r.a.empty()) << row.what;
    ASSERT_EQ(static_cast<int>(r.pts.size()), row.num) << row.what;
    if (row.num == 1) {
      EXPECT_NEAR(r.u[0], row.par, 1e-9) << row.what;
    }
    expect_on(r, cv->cv, row.point, 1e-9, row.what);
  }
}
