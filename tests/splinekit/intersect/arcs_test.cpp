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

ArcResult run(GeomArc &a, GeomArc &b, int cap_over = 4) {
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
    EXPECT_LT(off(a.cv->cv, r.p0[i], r.pts[i]), 1e-9);
    EXPECT_LT(off(b.cv->cv, r.p1[i], r.pts[i]), 1e-9);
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
