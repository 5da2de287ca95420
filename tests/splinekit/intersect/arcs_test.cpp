// Lines, circles and arcs in closed form: a line against a sphere, two
// coplanar circles (concentric ones tested before anything divides by their
// centre distance), arc spans against arc and straight spans, and two
// analytically given arcs with their common pieces.
#include "intersect_fixture.h"

using namespace xtest;

namespace {

// An arc (or a full circle when sweep is 2 pi) with its analytic record.
struct GeomArc {
  Owned cv;
  BSgeom_bsp_curve g{};
};

// Angles start from the direction x0 (in the plane) and run counter-
// clockwise about normal.
std::unique_ptr<GeomArc> geom_arc(const P3 &c, double r, const P3 &normal, double start, double sweep,
                                  const P3 &x0 = {1, 0, 0}) {
  auto a = std::make_unique<GeomArc>();
  double w[3] = {normal[0], normal[1], normal[2]}, e1[3] = {x0[0], x0[1], x0[2]}, e2[3];
  BSrc rc = 0;
  BSnorvec(&rc, w);
  BSnorvec(&rc, e1);
  BScrossp(&rc, w, e1, e2);
  auto point = [&](double ang) {
    P3 p;
    for (int i = 0; i < 3; ++i) p[i] = c[i] + r * (std::cos(ang) * e1[i] + std::sin(ang) * e2[i]);
    return p;
  };
  const P3 s = point(start), e = point(start + sweep);
  const bool full = sweep >= 2 * kPi - 1e-12;
  a->cv = full ? nullptr : arc(s, c, e, {w[0], w[1], w[2]});
  if (full) {
    std::vector<double> poles(21), knots(10), wt(7);
    TRVbsp_curve cv{};
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = wt.data();
    double unit[3];
    int type = 0;
    BSprepcircp(&rc, c.data(), s.data(), w, &cv, unit, &type);
    EXPECT_EQ(rc, 0);
    a->cv = copy(cv);
    a->cv->cv.phy_closed = 1;
  }
  BSgeom_bsp_curve &g = a->g;
  g.type = full ? 2 : 1;
  for (int i = 0; i < 3; ++i) {
    g.pt1[i] = c[i];
    g.pt2[i] = s[i];
    g.pt3[i] = e[i];
    g.vec1[i] = w[i];
    g.vec2[i] = (s[i] - c[i]) / r;
    g.vec3[i] = (e[i] - c[i]) / r;
  }
  g.len1 = r;
  g.len2 = full ? 2 * kPi : sweep;
  g.bspcv = &a->cv->cv;
  return a;
}

struct ArcResult {
  BSrc rc = 0;
  std::vector<P3> pts, ends;
  std::vector<double> p0, p1, o0, o1;
  bool over_alloc = false;
};

ArcResult run(GeomArc &a, GeomArc &b, int cap_over = 4, double on_tol = 1e-9) {
  ArcResult r;
  TRVpoint ip[4], ep[8];
  double q0[4], q1[4], v0[8], v1[8];
  int n = 0, m = 0;
  TRVboolean pa = 0, oa = 0;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BSx2gmcarcs(&a.g, &b.g, 4, cap_over, ip, q0, q1, ep, v0, v1, &n, &m, &pa, &oa, &xp, &x0, &x1, &xe, &y0, &y1, &r.rc);
  r.over_alloc = oa != 0;
  for (int i = 0; i < n; ++i) {
    const TRVpoint *P = pa ? xp : ip;
    r.pts.push_back({P[i][0], P[i][1], P[i][2]});
    r.p0.push_back(pa ? x0[i] : q0[i]);
    r.p1.push_back(pa ? x1[i] : q1[i]);
  }
  for (int i = 0; i < 2 * m; ++i) {
    const TRVpoint *E = oa ? xe : ep;
    r.ends.push_back({E[i][0], E[i][1], E[i][2]});
    r.o0.push_back(oa ? y0[i] : v0[i]);
    r.o1.push_back(oa ? y1[i] : v1[i]);
  }
  for (void *p : {static_cast<void *>(xp), static_cast<void *>(x0), static_cast<void *>(x1), static_cast<void *>(xe),
                  static_cast<void *>(y0), static_cast<void *>(y1)})
    if (p) BSdbgfree(p);
  // Everything returned lies on both curves at its parameters.
  for (size_t i = 0; i < r.pts.size(); ++i) {
    EXPECT_LT(off(a.cv->cv, r.p0[i], r.pts[i]), on_tol);
    EXPECT_LT(off(b.cv->cv, r.p1[i], r.pts[i]), on_tol);
  }
  for (size_t i = 0; i < r.ends.size(); ++i) {
    EXPECT_LT(off(a.cv->cv, r.o0[i], r.ends[i]), 1e-9) << "overlap end " << i;
    EXPECT_LT(off(b.cv->cv, r.o1[i], r.ends[i]), 1e-9) << "overlap end " << i;
  }
  for (size_t k = 0; 2 * k < r.o0.size(); ++k) EXPECT_LT(r.o0[2 * k], r.o0[2 * k + 1]);
  return r;
}

}  // namespace

TEST_F(IntersectTest, LineAndSphere) {
  const P3 c = {1, 2, 3};
  TRVpoint p[2];
  TRVshort n = 0;
  BSrc rc = 0;
  // Touching within dist_tol: the foot of the perpendicular.
  const P3 a = {1 - 5, 2 + 2 + 4e-7, 3}, b = {1 + 5, 2 + 2 + 4e-7, 3};
  BSxlnsph(a.data(), b.data(), c.data(), 2.0, &n, p, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(p[0][0], 1.0, 1e-12);
  // Through the centre: two points at the radius, the first further along a -> b.
  const P3 d = {-4, 2, 3}, e = {6, 2, 3};
  BSxlnsph(d.data(), e.data(), c.data(), 2.0, &n, p, &rc);
  ASSERT_EQ(n, 2);
  EXPECT_NEAR(p[0][0], 3.0, 1e-12);
  EXPECT_NEAR(p[1][0], -1.0, 1e-12);
  // Apart.
  const P3 f = {-4, 5, 3}, g = {6, 5, 3};
  BSxlnsph(f.data(), g.data(), c.data(), 2.0, &n, p, &rc);
  EXPECT_EQ(n, 0);
}

TEST_F(IntersectTest, TwoCoplanarCircles) {
  const P3 o = {0, 0, 0}, z = {0, 0, 1}, mz = {0, 0, -1}, x = {1, 0, 0};
  TRVpoint p[2];
  TRVshort n = 5;
  BSrc rc = 0;
  struct Row {
    const char *what;
    P3 c2;
    double r2;
    P3 n2;
    BSrc rc;
    int num;
  } rows[] = {
      {"concentric, other radius", o, 1.5, z, 0, 0},
      {"the same circle", o, 2.0, z, BSSAMECIRCLE, 0},
      {"the same circle, opposite normal", o, 2.0, mz, BSSAMECIRCLE, 0},
      {"centres within dist_tol, same radius", {4e-7, 0, 0}, 2.0, z, BSSAMECIRCLE, 0},
      {"one centre, same radius, other plane", o, 2.0, x, 0, 0},
      {"touching outside", {3, 0, 0}, 1.0, z, 0, 1},
      {"touching inside", {1, 0, 0}, 1.0, z, 0, 1},
      {"crossing", {2, 0, 0}, 2.0, z, 0, 2},
      {"apart", {5, 0, 0}, 1.0, z, 0, 0},
      {"one inside the other", {0.5, 0, 0}, 1.0, z, 0, 0},
  };
  for (const Row &row : rows) {
    BSxarcarc(o.data(), 2.0, z.data(), row.c2.data(), row.r2, row.n2.data(), &n, p, &rc);
    EXPECT_EQ(rc, row.rc) << row.what;
    EXPECT_EQ(n, row.num) << row.what;
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(std::hypot(p[i][0], p[i][1]), 2.0, 1e-9) << row.what;
      EXPECT_NEAR(dist(p[i], row.c2.data()), row.r2, 1e-9) << row.what;
    }
  }
}

TEST_F(IntersectTest, ArcSpans) {
  // Two arcs of one circle: success without a point (overlaps are the
  // span pair's concern).
  Owned a = arc({1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
  Owned b = arc({std::cos(0.5), std::sin(0.5), 0}, {0, 0, 0}, {-1, 0, 0}, {0, 0, 1});
  const double c[3] = {0, 0, 0};
  TRVshort n = 9;
  TRVpoint p[2];
  double pa[2], pb[2];
  BSrc rc = 0;
  BSxbzarcarc(&a->cv, c, 1.0, &b->cv, c, 1.0, &n, p, pa, pb, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(n, 0);
  // Arcs in crossing planes whose circles meet on the planes' common line.
  Owned d = arc({0, 1, 0}, {0, 0, 0}, {0, -1, 0}, {1, 0, 0});  // in the yz plane through +z... half circle
  BSxbzarcarc(&a->cv, c, 1.0, &d->cv, c, 1.0, &n, p, pa, pb, &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(p[0][1], 1.0, 1e-9);
  // A straight span crossing the arc's circle outside the arc: no point;
  // one crossing it on the arc: its point; one ending on the arc: returned.
  Owned l1 = line({-2, -0.5, 0}, {2, -0.5, 0}), l2 = line({-2, 0.5, 0}, {2, 0.5, 0});
  const double h = std::sqrt(0.75);
  Owned l3 = line({h, 0.5, 0}, {h, 3, 0});
  const double cen[3] = {0, 0, 0};
  BSxbzlnarc(&l1->cv, &a->cv, cen, 1.0, &n, p, pa, pb, &rc);
  EXPECT_EQ(n, 0);
  BSxbzlnarc(&l2->cv, &a->cv, cen, 1.0, &n, p, pa, pb, &rc);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(p[0][0], h, 1e-9);
  BSxbzlnarc(&l3->cv, &a->cv, cen, 1.0, &n, p, pa, pb, &rc);
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(pa[0], 0.0, 1e-9);
  EXPECT_EQ(rc, 0);
  BSxbzlnarc(nullptr, &a->cv, cen, 1.0, &n, p, pa, pb, &rc);
  EXPECT_EQ(rc, BSNULL);
}

TEST_F(IntersectTest, AnalyticArcs) {
  const P3 o = {0, 0, 0}, z = {0, 0, 1}, mz = {0, 0, -1};
  // Two coplanar full circles in two points, ascending on curve 1.
  {
    auto a = geom_arc(o, 1.0, z, 0.3, 2 * kPi), b = geom_arc({1, 0, 0}, 1.0, z, 2.0, 2 * kPi);
    const ArcResult r = run(*a, *b);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.pts.size(), 2u);
    EXPECT_LT(r.p0[0], r.p0[1]);
    EXPECT_TRUE(r.ends.empty());
  }
  // Crossing planes whose common line cuts circle 1 but misses circle 2.
  {
    auto a = geom_arc(o, 1.0, z, 0.0, 2 * kPi), b = geom_arc({0, 3, 0}, 1.0, {1, 0, 0}, 0.0, 2 * kPi);
    const ArcResult r = run(*a, *b);
    EXPECT_EQ(r.rc, 0);
    EXPECT_TRUE(r.pts.empty());
  }
  // One full circle twice with different seams: two overlaps covering it.
  {
    auto a = geom_arc(o, 1.0, z, 0.0, 2 * kPi), b = geom_arc(o, 1.0, z, 1.0, 2 * kPi);
    const ArcResult r = run(*a, *b);
    ASSERT_EQ(r.ends.size(), 4u);
    EXPECT_TRUE(r.pts.empty());
    EXPECT_DOUBLE_EQ(r.o0[0], 0.0);
    EXPECT_DOUBLE_EQ(r.o0[3], 1.0);
    EXPECT_NEAR(r.o0[1], r.o0[2], 1e-12);
    EXPECT_DOUBLE_EQ(r.o1[1], 1.0);  // the first piece ends at curve 2's seam
    EXPECT_DOUBLE_EQ(r.o1[2], 0.0);
  }
  // The same circles run opposite ways with the same seam: one overlap,
  // descending on curve 2.
  {
    auto a = geom_arc(o, 1.0, z, 0.0, 2 * kPi), b = geom_arc(o, 1.0, mz, 0.0, 2 * kPi);
    const ArcResult r = run(*a, *b);
    ASSERT_EQ(r.ends.size(), 2u);
    EXPECT_GT(r.o1[0], r.o1[1]);
  }
  // A full circle and an arc starting at its seam: one overlap, the arc's ends.
  {
    auto a = geom_arc(o, 1.0, z, 0.0, 2 * kPi), b = geom_arc(o, 1.0, z, 0.0, 2.0);
    const ArcResult r = run(*a, *b);
    ASSERT_EQ(r.ends.size(), 2u);
    EXPECT_DOUBLE_EQ(r.o1[0], 0.0);
    EXPECT_DOUBLE_EQ(r.o1[1], 1.0);
    EXPECT_DOUBLE_EQ(r.o0[0], 0.0);
  }
  // An arc across a full circle's seam: split at the seam into two.
  {
    auto a = geom_arc(o, 1.0, z, 0.0, 2 * kPi), b = geom_arc(o, 1.0, z, -1.0, 2.0);
    const ArcResult r = run(*a, *b);
    ASSERT_EQ(r.ends.size(), 4u);
    EXPECT_DOUBLE_EQ(r.o0[0], 0.0);
    EXPECT_DOUBLE_EQ(r.o0[3], 1.0);
  }
  // Two arcs sharing one end and running opposite ways, overlapping on the
  // far side: one point and one overlap.
  {
    // b starts at a's start and runs clockwise about z.
    auto a = geom_arc(o, 1.0, z, 0.0, 4.0), b = geom_arc(o, 1.0, mz, 0.0, 4.0);
    const ArcResult r = run(*a, *b);
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.pts.size(), 1u);
    EXPECT_EQ(r.ends.size(), 2u);
    EXPECT_DOUBLE_EQ(r.p0[0], 0.0);
    EXPECT_DOUBLE_EQ(r.p1[0], 0.0);
  }
  // Complementary arcs: two points, no overlap.
  {
    auto a = geom_arc(o, 1.0, z, 0.0, 2.5), b = geom_arc(o, 1.0, z, 2.5, 2 * kPi - 2.5);
    const ArcResult r = run(*a, *b);
    EXPECT_EQ(r.pts.size(), 2u);
    EXPECT_TRUE(r.ends.empty());
  }
  // The same arc, and the same arc run backwards.
  {
    auto a = geom_arc(o, 1.0, z, 0.4, 1.5), b = geom_arc(o, 1.0, z, 0.4, 1.5);
    const ArcResult r = run(*a, *b);
    ASSERT_EQ(r.ends.size(), 2u);
    EXPECT_DOUBLE_EQ(r.o1[0], 0.0);
    EXPECT_DOUBLE_EQ(r.o1[1], 1.0);
  }
  // One arc inside the other; a partial overlap.
  {
    auto a = geom_arc(o, 1.0, z, 0.0, 3.0), b = geom_arc(o, 1.0, z, 1.0, 1.0);
    const ArcResult r = run(*a, *b);
    ASSERT_EQ(r.ends.size(), 2u);
    EXPECT_DOUBLE_EQ(r.o1[0], 0.0);
    EXPECT_DOUBLE_EQ(r.o1[1], 1.0);
    auto c = geom_arc(o, 1.0, z, 2.0, 2.0);
    const ArcResult s = run(*a, *c);
    ASSERT_EQ(s.ends.size(), 2u);
    EXPECT_DOUBLE_EQ(s.o0[1], 1.0);
    EXPECT_DOUBLE_EQ(s.o1[0], 0.0);
  }
  // Two overlaps that do not fit: both in allocated arrays.
  {
    auto a = geom_arc(o, 1.0, z, 0.0, 2 * kPi), b = geom_arc(o, 1.0, z, 1.0, 2 * kPi);
    const ArcResult r = run(*a, *b, 1);
    EXPECT_TRUE(r.over_alloc);
    EXPECT_EQ(r.ends.size(), 4u);
  }
}

namespace {

// A unit vector perpendicular to n (for the start direction of a circle).
P3 crossing_arcs_perp(const P3 &n) {
  const P3 t = std::fabs(n[0]) < 0.6 ? P3{1, 0, 0} : P3{0, 1, 0};
  const double d = t[0] * n[0] + t[1] * n[1] + t[2] * n[2];
  P3 p = {t[0] - d * n[0], t[1] - d * n[1], t[2] - d * n[2]};
  const double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
  for (double &x : p) x /= l;
  return p;
}

P3 crossing_arcs_unit(const P3 &v) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

}  // namespace

// Two circles of one sphere in crossing planes meet where the planes'
// common line cuts the sphere: two points in closed form. Planes at small
// angles, short chords, far centres, small and large circles, seams on the
// crossing points and arcs holding both points.
TEST_F(IntersectTest, AnalyticArcsOnOneSphere) {
  struct Row {
    const char *what;
    P3 o;        // sphere centre
    double R;    // sphere radius
    P3 n1, n2;   // plane normals
    double d1, d2;  // plane offsets from the centre along the normals
    double start1, start2;  // start angles (NaN: start on the first crossing point)
    double sweep1, sweep2;  // 2 pi for full circles
  };
  std::vector<Row> rows = {
      {"great circles at right angles", {0, 0, 0}, 1.0, {0, 0, 1}, {1, 0, 0}, 0.0, 0.0, 0.3, 0.7, 2 * kPi, 2 * kPi},
      {"small circles", {1, 2, 3}, 2.0, {0, 0, 1}, {0, 1, 0}, 0.5, -0.4, 0.0, 1.0, 2 * kPi, 2 * kPi},
      {"oblique planes", {-3, 1, 2}, 5.0, {1, 2, 2}, {-2, 1, 0.5}, 1.0, 2.0, 2.0, 4.0, 2 * kPi, 2 * kPi},
      {"planes at 1e-3 rad", {0, 0, 0}, 1.0, {0, 0, 1}, {0, std::sin(1e-3), std::cos(1e-3)}, 0.2, 0.2, 0.0, 0.0,
       2 * kPi, 2 * kPi},
      {"planes at 1e-5 rad", {0, 0, 0}, 1.0, {0, 0, 1}, {0, std::sin(1e-5), std::cos(1e-5)}, 0.0, 0.0, 1.0, 2.0,
       2 * kPi, 2 * kPi},
      {"opposite normals, small angle", {0, 0, 0}, 2.0, {0, 0, 1}, {0, -std::sin(0.01), -std::cos(0.01)}, 0.5,
       -0.5, 0.0, 0.0, 2 * kPi, 2 * kPi},
      {"short chord", {0, 0, 0}, 1.0, {0, 0, 1}, {1, 0, 0}, 0.6, 0.8 - 1e-4, 0.0, 0.0, 2 * kPi, 2 * kPi},
      {"far from the origin", {1e3, -2e3, 5e2}, 3.0, {0, 1, 1}, {1, 0, -1}, 1.0, 0.5, 0.5, 0.5, 2 * kPi, 2 * kPi},
      {"a small and a large circle", {0, 0, 0}, 10.0, {0, 0, 1}, {1, 1, 0}, 9.0, 3.0, 0.0, 0.0, 2 * kPi,
       2 * kPi},
      {"seams on the crossing points", {0, 0, 0}, 1.0, {0, 0, 1}, {1, 0, 1}, 0.3, 0.2, NAN, NAN, 2 * kPi,
       2 * kPi},
      {"arcs holding both points", {0, 0, 0}, 1.0, {0, 0, 1}, {0, 1, 0}, 0.0, 0.0, -2.0, -2.5, 5.5, 5.9},
      // Planes at an angle below the cross-product tolerance whose common
      // line (y = 5, z = 0) lies inside the sphere: their centres are more
      // than dist_tol apart across the planes.
      {"planes at 4e-7 rad", {0, 0, 0}, 10.0, {0, 0, 1}, {0, -std::sin(4e-7), std::cos(4e-7)}, 0.0,
       -5.0 * std::sin(4e-7), 0.0, 1.0, 2 * kPi, 2 * kPi},
      {"planes at 1e-7 rad", {1, 2, 3}, 30.0, {0, 0, 1}, {0, -std::sin(1e-7), std::cos(1e-7)}, 0.0,
       -25.0 * std::sin(1e-7), 2.0, 1.0, 2 * kPi, 2 * kPi},
  };
  // Random spheres and planes through them whose common line cuts the sphere.
  std::mt19937 gen(149);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  while (rows.size() < 160) {
    const double R = 0.1 + 5.0 * (unit(gen) + 1.0);
    const P3 o = {10 * unit(gen), 10 * unit(gen), 10 * unit(gen)};
    const P3 n1 = {unit(gen), unit(gen), unit(gen)}, n2 = {unit(gen), unit(gen), unit(gen)};
    if (std::sqrt(n1[0] * n1[0] + n1[1] * n1[1] + n1[2] * n1[2]) < 0.1 ||
        std::sqrt(n2[0] * n2[0] + n2[1] * n2[1] + n2[2] * n2[2]) < 0.1)
      continue;
    const double d1 = 0.95 * R * unit(gen), d2 = 0.95 * R * unit(gen);
    const P3 u1 = crossing_arcs_unit(n1), u2 = crossing_arcs_unit(n2);
    const double g = u1[0] * u2[0] + u1[1] * u2[1] + u1[2] * u2[2];
    if (std::fabs(g) > 0.999) continue;
    const double a = (d1 - g * d2) / (1 - g * g), b = (d2 - g * d1) / (1 - g * g);
    const double h2 = a * a + b * b + 2 * a * b * g;
    if (h2 > 0.98 * R * R) continue;
    const double seam = std::uniform_int_distribution<int>(0, 3)(gen) == 0 ? NAN : 0.0;
    rows.push_back({"random", o, R, n1, n2, d1, d2, std::isnan(seam) ? seam : 3 * unit(gen),
                    std::isnan(seam) ? seam : 3 * unit(gen), 2 * kPi, 2 * kPi});
  }
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.what) + " " + std::to_string(&r - rows.data()));
    const P3 n1 = crossing_arcs_unit(r.n1), n2 = crossing_arcs_unit(r.n2);
    P3 c1, c2;
    for (int i = 0; i < 3; ++i) {
      c1[i] = r.o[i] + r.d1 * n1[i];
      c2[i] = r.o[i] + r.d2 * n2[i];
    }
    const double r1 = std::sqrt(r.R * r.R - r.d1 * r.d1), r2 = std::sqrt(r.R * r.R - r.d2 * r.d2);
    // The planes' common line: x = o + a n1 + b n2 + t (n1 x n2).
    const double g = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
    double w[3];
    BSrc rc0 = 0;
    BScrossp(&rc0, n1.data(), n2.data(), w);
    const double ww = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];  // 1 - g^2 without cancellation
    const double a = (r.d1 - g * r.d2) / ww, b = (r.d2 - g * r.d1) / ww;
    const P3 u = crossing_arcs_unit({w[0], w[1], w[2]});
    P3 q;
    for (int i = 0; i < 3; ++i) q[i] = r.o[i] + a * n1[i] + b * n2[i];
    const double h2 = (q[0] - r.o[0]) * (q[0] - r.o[0]) + (q[1] - r.o[1]) * (q[1] - r.o[1]) +
                      (q[2] - r.o[2]) * (q[2] - r.o[2]);
    ASSERT_LT(h2, r.R * r.R);
    const double half = std::sqrt(r.R * r.R - h2);
    const P3 x0 = {q[0] + half * u[0], q[1] + half * u[1], q[2] + half * u[2]};
    const P3 x1 = {q[0] - half * u[0], q[1] - half * u[1], q[2] - half * u[2]};
    // Start directions: a fixed perpendicular, or towards the first crossing point.
    auto start_dir = [&](const P3 &c, double rad, const P3 &n, double start, double *ang) {
      if (!std::isnan(start)) {
        *ang = start;
        return crossing_arcs_perp(n);
      }
      *ang = 0.0;
      return P3{(x0[0] - c[0]) / rad, (x0[1] - c[1]) / rad, (x0[2] - c[2]) / rad};
    };
    double s1 = 0.0, s2 = 0.0;
    const P3 e1 = start_dir(c1, r1, n1, r.start1, &s1), e2 = start_dir(c2, r2, n2, r.start2, &s2);
    auto A = geom_arc(c1, r1, n1, s1, r.sweep1, e1), B = geom_arc(c2, r2, n2, s2, r.sweep2, e2);
    // At small angles the common line moves by rounding over the angle.
    const double on_tol = std::min(1e-6, 1e-15 * r.R / std::sqrt(ww) + 1e-9);
    const ArcResult res = run(*A, *B, 4, on_tol);
    ASSERT_EQ(res.rc, 0);
    EXPECT_TRUE(res.ends.empty());
    ASSERT_EQ(res.pts.size(), 2u);
    EXPECT_LT(res.p0[0], res.p0[1]);
    const double tol = 1e-7 * (1.0 + std::fabs(r.o[0]) + std::fabs(r.o[1]) + std::fabs(r.o[2])) + on_tol;
    for (const P3 &x : {x0, x1}) {
      const double d = std::min(dist(res.pts[0].data(), x.data()), dist(res.pts[1].data(), x.data()));
      EXPECT_LT(d, tol) << "closed-form point missed";
    }
  }
}
