// Span pairs: the general method (node polylines and Newton) with its
// tangent flag, the 16-pole limit of the span records, the largest number
// of crossings two spans of order 16 can have, end contacts, the merge of
// contacts with interior points, point spans, the raw store's growth and
// the chaining of polyline overlap pieces in their store.
#include <cstring>

#include "intersect_fixture.h"

using namespace xtest;

namespace {

// Bezier poles on [-1, 1] of the Chebyshev polynomial T15 (y values of the
// graph t -> (t, T15(t)) with x poles evenly spaced).
std::vector<double> chebyshev_graph(bool transposed) {
  const int n = 15;
  // Power coefficients of T15(2s - 1) in s (shifted Chebyshev polynomial).
  long double a[n + 1];
  for (int k = 0; k <= n; ++k) {
    long double c = n;
    for (int i = 1; i <= n + k - 1; ++i) c *= i;  // (n + k - 1)!
    long double d = 1;
    for (int i = 1; i <= n - k; ++i) d *= i;
    for (int i = 1; i <= 2 * k; ++i) d *= i;
    a[k] = ((n - k) % 2 ? -1.0L : 1.0L) * c / d * std::pow(4.0L, k);
  }
  auto binom = [](int p, int q) {
    long double r = 1;
    for (int i = 1; i <= q; ++i) r = r * (p - q + i) / i;
    return r;
  };
  std::vector<double> poles;
  for (int i = 0; i <= n; ++i) {
    long double b = 0;
    for (int j = 0; j <= i; ++j) b += binom(i, j) / binom(n, j) * a[j];
    const double x = -1.0 + 2.0 * i / n, y = static_cast<double>(b);
    if (transposed) poles.insert(poles.end(), {y, x, 0.0});
    else poles.insert(poles.end(), {x, y, 0.0});
  }
  return poles;
}

std::vector<double> bezier_knots(int k) {
  std::vector<double> kn(k, 0.0);
  kn.insert(kn.end(), k, 1.0);
  return kn;
}

// What BSxbzs4 returns for two spans.
struct SpanPoints {
  BSrc rc = 0;
  TRVshort tangent = 5;  // neither 0 nor 1: the call sets it
  std::vector<P3> pts;
  std::vector<double> u, v;
  int n() const { return static_cast<int>(pts.size()); }
};

SpanPoints span_pair(TRVbsp_curve &a, TRVbsp_curve &b) {
  SpanPoints r;
  int n = 0;
  TRVpoint p[BS_SPAN_PAIR_POINTS];
  double u[BS_SPAN_PAIR_POINTS], v[BS_SPAN_PAIR_POINTS];
  BSxbzs4(&a, &b, &n, p, u, v, &r.tangent, &r.rc);
  for (int i = 0; i < n; ++i) {
    r.pts.push_back({p[i][0], p[i][1], p[i][2]});
    r.u.push_back(u[i]);
    r.v.push_back(v[i]);
  }
  return r;
}

}  // namespace

TEST_F(IntersectTest, GeneralSpanPair) {
  Owned a = line({-1, 0, 0}, {1, 0, 0});
  Owned b = make(3, {0, 0, 0, 1, 1, 1}, {0, -1, 0, 0.1, 0, 0, 0, 1, 0});
  std::vector<double> junk(3, 1.0);
  b->cv.weights = junk.data();  // a non-rational span with a weights pointer
  SpanPoints x = span_pair(a->cv, b->cv);
  ASSERT_EQ(x.rc, 0);
  ASSERT_EQ(x.n(), 1);
  EXPECT_EQ(x.tangent, 0);
  EXPECT_EQ(b->cv.weights, nullptr);
  EXPECT_NEAR(x.pts[0][0], 0.05, 1e-9);
  // Spans whose node polylines stay apart: nothing.
  Owned c = line({-1, 5, 0}, {1, 5, 0});
  x = span_pair(c->cv, b->cv);
  EXPECT_EQ(x.rc, 0);
  EXPECT_EQ(x.n(), 0);
  // A crossing at a small angle is refined as a tangent contact.
  Owned d = make(3, {0, 0, 0, 1, 1, 1}, {-1, 0.02, 0, 0, -0.03, 0, 1, 0.02, 0});
  x = span_pair(a->cv, d->cv);
  EXPECT_EQ(x.rc, 0);
  EXPECT_EQ(x.n(), 2);
  EXPECT_EQ(x.tangent, 1);
}

TEST_F(IntersectTest, MostCrossingsOfTwoSpansOfOrder16) {
  Owned a = make(16, bezier_knots(16), chebyshev_graph(false));
  Owned b = make(16, bezier_knots(16), chebyshev_graph(true));
  const SpanPoints s = span_pair(a->cv, b->cv);
  ASSERT_EQ(s.rc, 0);
  // All 225 crossings of y = T15(x) and x = T15(y) are real, and each is
  // found once, also near the corners, where they crowd closer than the
  // merge distance of the span pair (a fraction of the spans' legs).
  const std::vector<RefPoint> ref = reference_crossings(a->cv, b->cv);
  EXPECT_EQ(ref.size(), 225u);
  EXPECT_EQ(s.n(), 225);
  for (const RefPoint &r : ref) {
    int hits = 0;
    for (const P3 &p : s.pts) hits += dist(p.data(), r.p.data()) < 1e-6;
    EXPECT_EQ(hits, 1) << r.p[0] << ", " << r.p[1];
  }
  // Crossings lie on both spans within dist_tol / 10; at the corners, where
  // both graphs end within rounding of (+-1, +-1), within dist_tol.
  for (int i = 0; i < s.n(); ++i) {
    const bool corner = (s.u[i] == 0.0 || s.u[i] == 1.0) && (s.v[i] == 0.0 || s.v[i] == 1.0);
    EXPECT_LT(off(a->cv, s.u[i], s.pts[i]), corner ? 1e-6 : 1e-7)
        << s.u[i] << " " << s.v[i] << " " << s.pts[i][0] << " " << s.pts[i][1];
    EXPECT_LT(off(b->cv, s.v[i], s.pts[i]), corner ? 1e-6 : 1e-7);
  }
  const Crossings x = intersect(a->cv, b->cv);
  EXPECT_EQ(x.rc, 0);
  EXPECT_EQ(x.pts.size(), s.pts.size());
}

TEST_F(IntersectTest, OrdersAbove16AreRefused) {
  std::vector<double> poles;
  for (int i = 0; i < 17; ++i) poles.insert(poles.end(), {0.1 * i, (i % 2) * 0.1, 0.0});
  Owned big = make(17, bezier_knots(17), poles), l = line({0, 0.05, 0}, {2, 0.05, 0});
  int n = 3;
  TRVpoint p[BS_SPAN_PAIR_POINTS];
  double u[BS_SPAN_PAIR_POINTS], v[BS_SPAN_PAIR_POINTS];
  u[0] = -7.0;
  TRVshort tangent = 0;
  TRVboolean overlap = 1;
  BSrc rc = 0;
  BSxbzs4(&big->cv, &l->cv, &n, p, u, v, &tangent, &rc);
  EXPECT_EQ(rc, BSOUTOFDESN);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(u[0], -7.0);
  BSxspnspn(&l->cv, &big->cv, 2, 3, &n, p, u, v, &overlap, &rc);
  EXPECT_EQ(rc, BSOUTOFDESN);
  EXPECT_EQ(overlap, 0);
  EXPECT_EQ(u[0], -7.0);
  // The curve-curve intersection: code, cleared outputs, caller arrays untouched.
  TRVpoint ip[4];
  double q0[4] = {-7, -7, -7, -7}, q1[4], v0[8], v1[8];
  TRVpoint ep[8];
  int ni = 5, no = 5;
  TRVboolean pa = 3, oa = 3;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BScvcvint(&big->cv, &l->cv, 1, 4, 4, ip, q0, q1, ep, v0, v1, &ni, &no, &pa, &oa, &xp, &x0, &x1, &xe, &y0, &y1, &rc);
  EXPECT_EQ(rc, BSOUTOFDESN);
  EXPECT_EQ(ni, 0);
  EXPECT_EQ(no, 0);
  EXPECT_EQ(pa, 0);
  EXPECT_EQ(xp, nullptr);
  EXPECT_EQ(q0[0], -7.0);
}

TEST_F(IntersectTest, ShortFirstSpanReturnsAllItsContacts) {
  // An order-2 span shorter than dist_tol whose two ends each touch an end
  // of a loop: both contacts come back, each with its own point.
  Owned a = line({0, 0, 0}, {5e-7, 0, 0});
  Owned b = make(4, bezier_knots(4), {-0.9e-6, 0, 0, 0.5, 1, 0, 0.5, -1, 0, 1.4e-6, 0, 0});
  int n = 0;
  TRVpoint p[BS_SPAN_PAIR_POINTS];
  double u[BS_SPAN_PAIR_POINTS], v[BS_SPAN_PAIR_POINTS];
  TRVboolean overlap = 1;
  BSrc rc = 0;
  BSbzbz_int(&a->cv, &b->cv, &n, p, u, v, &overlap, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(overlap, 0);
  EXPECT_DOUBLE_EQ(u[0], 0.0);
  EXPECT_DOUBLE_EQ(u[1], 1.0);
  EXPECT_DOUBLE_EQ(v[0], 0.0);
  EXPECT_DOUBLE_EQ(v[1], 1.0);
  EXPECT_NEAR(p[1][0], 0.95e-6, 1e-12);
}

TEST_F(IntersectTest, EndContacts) {
  TRVpoint p[4];
  double u[4], v[4];
  int n = 0;
  BSrc rc = 0;
  // Two spans meeting only at a common end: one contact, although two end
  // pairs see it when a span is tiny... here one end pair.
  Owned a = make(3, bezier_knots(3), {0, 0, 0, 1, 1, 0, 2, 0, 0});
  Owned b = make(3, bezier_knots(3), {2, 0, 0, 3, -1, 0, 4, 0, 0});
  ASSERT_TRUE(BSendpoint(&rc, &a->cv, &b->cv, &n, p, u, v));
  ASSERT_EQ(n, 1);
  EXPECT_EQ(u[0], 1.0);
  EXPECT_EQ(v[0], 0.0);
  // Sharing both end points and coinciding: the pair is an overlap.
  Owned c = make(3, bezier_knots(3), {0, 0, 0, 1, 1, 0, 2, 0, 0});
  TRVboolean overlap = 0;
  TRVpoint q[BS_SPAN_PAIR_POINTS];
  double qu[BS_SPAN_PAIR_POINTS], qv[BS_SPAN_PAIR_POINTS];
  BSbzbz_int(&a->cv, &c->cv, &n, q, qu, qv, &overlap, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(overlap, 1);
  EXPECT_EQ(n, 2);
  // Sharing both end points but bulging apart: two points.
  Owned d = make(3, bezier_knots(3), {0, 0, 0, 1, -1, 0, 2, 0, 0});
  BSbzbz_int(&a->cv, &d->cv, &n, q, qu, qv, &overlap, &rc);
  EXPECT_EQ(overlap, 0);
  EXPECT_EQ(n, 2);
  // Straight spans touching end to interior: one contact from the projection.
  Owned e = line({0, 0, 0}, {2, 0, 0}), f = line({1, 0, 0}, {1, 1, 0});
  ASSERT_TRUE(BSendpoint(&rc, &e->cv, &f->cv, &n, p, u, v));
  ASSERT_EQ(n, 1);
  EXPECT_NEAR(u[0], 0.5, 1e-12);
  // A contact within the overlap tolerance but not within dist_tol, alone: dropped.
  double saved = BSparameters[BSTOLOVERLAP];
  BSchangepar(&rc, BSTOLOVERLAP, 1e-4);
  Owned g = line({1, 5e-5, 0}, {1, 1, 0});
  BSendpoint(&rc, &e->cv, &g->cv, &n, p, u, v);
  BSchangepar(&rc, BSTOLOVERLAP, saved);
  EXPECT_EQ(n, 0);
}

TEST_F(IntersectTest, ContactsMergedWithInteriorPoints) {
  const TRVpoint ends[2] = {{0, 0, 0}, {4, 0, 0}}, inner[3] = {{0, 5e-7, 0}, {1, 0, 0}, {3.9995, 0, 0}};
  const double e1[2] = {0.0, 1.0}, e2[2] = {0.0, 1.0}, p1[3] = {0.0, 0.25, 0.999}, p2[3] = {0.0, 0.5, 0.998};
  int n = 0;
  TRVpoint out[8];
  double o1[8], o2[8];
  BSrc rc = 0;
  BScvcv_comb(2, 3, 0, ends, inner, e1, e2, p1, p2, &n, out, o1, o2, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(n, 4);  // the interior point at the first contact is dropped
  EXPECT_EQ(o1[0], 0.0);
  EXPECT_EQ(o1[1], 0.25);
  EXPECT_EQ(o1[2], 0.999);
  EXPECT_EQ(o1[3], 1.0);
  // After a tangent contact the thousandfold distance applies.
  BScvcv_comb(2, 3, 1, ends, inner, e1, e2, p1, p2, &n, out, o1, o2, &rc);
  EXPECT_EQ(n, 3);
}

TEST_F(IntersectTest, PointSpans) {
  Owned a = make(2, {0, 0, 1, 1}, {1, 1, 1, 1, 1, 1}), b = make(3, bezier_knots(3), {1, 1, 1, 1, 1, 1, 1, 1, 1});
  int n = 0;
  TRVpoint p[1];
  double u = -1, v = -1;
  BSrc rc = 0;
  ASSERT_TRUE(BSpt_pt(&rc, &a->cv, &b->cv, &n, p, &u, &v));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(p[0][0], 1.0);
  // Two points within dist_tol but not equal: their middle, at the middle
  // of both ranges.
  Owned e = make(2, {0, 0, 1, 1}, {1 + 4e-7, 1, 1, 1 + 4e-7, 1, 1});
  ASSERT_TRUE(BSpt_pt(&rc, &e->cv, &b->cv, &n, p, &u, &v));
  EXPECT_EQ(n, 1);
  EXPECT_NEAR(p[0][0], 1 + 2e-7, 3e-7);
  Owned c = make(2, {0, 0, 1, 1}, {2, 1, 1, 2, 1, 1});
  ASSERT_TRUE(BSpt_pt(&rc, &a->cv, &c->cv, &n, p, &u, &v));
  EXPECT_EQ(n, 0);
}

TEST_F(IntersectTest, RawStoreGrows) {
  TRVpoint fixed_pts[100], fixed_over[200];
  double f0[100], f1[100], g0[200], g1[200];
  TRVpoint *pts = fixed_pts, *over = fixed_over;
  double *p0 = f0, *p1 = f1, *o0 = g0, *o1 = g1;
  int np = 0, no = 0, pa = 0, oa = 0;
  BSrc rc = 0;
  for (int i = 0; i < 250; ++i) {
    const TRVpoint q[2] = {{1.0 * i, 0, 0}, {1.0 * i, 1, 0}};
    const double a[2] = {1.0 * i, 1.0 * i + 0.5}, b[2] = {-1.0 * i, -1.0 * i - 0.5};
    BSspnspnmem(1, q, a, b, 0, 1e-12, &np, &pts, &p0, &p1, &no, &over, &o0, &o1, &pa, &oa, &rc);
    ASSERT_EQ(rc, 0);
    BSspnspnmem(2, q, a, b, 1, 1e-12, &np, &pts, &p0, &p1, &no, &over, &o0, &o1, &pa, &oa, &rc);
    ASSERT_EQ(rc, 0);
  }
  EXPECT_EQ(np, 250);
  EXPECT_EQ(no, 250);
  EXPECT_GT(pa, 0);
  EXPECT_GT(oa, 0);
  EXPECT_NE(pts, fixed_pts);
  for (int i = 0; i < 250; ++i) {
    EXPECT_EQ(p0[i], i);
    EXPECT_EQ(o1[2 * i + 1], -1.0 * i - 0.5);
    EXPECT_EQ(over[2 * i + 1][1], 1.0);
  }
  for (void *p : {static_cast<void *>(pts), static_cast<void *>(p0), static_cast<void *>(p1), static_cast<void *>(over),
                  static_cast<void *>(o0), static_cast<void *>(o1)})
    BSdbgfree(p);
}

TEST_F(IntersectTest, MergedRunOffTheSpansKeepsItsCrossing) {
  // y = 10 (x^2 - d^2) on [-1, 1] against y = 0: the crossings at -d and +d
  // lie closer than the merge distance, and their middle (0, 0) lies
  // 10 d^2 > dist_tol off the parabola, so it does not project onto it. The
  // run still gives its crossings, on both spans (it used to end the merge
  // with success and nothing for the run), both of them, since the curves
  // part by 10 dist_tol between them.
  const double d = 1e-3;
  Owned parabola = make(3, bezier_knots(3), {-1, 10 * (1 - d * d), 0, 0, -10 * (1 + d * d), 0, 1, 10 * (1 - d * d), 0});
  Owned axis = line({-2, 0, 0}, {3, 0, 0});
  ASSERT_NEAR(at(parabola->cv, 0.5)[1], -10.0 * d * d, 1e-14);
  const SpanPoints x = span_pair(parabola->cv, axis->cv);
  ASSERT_EQ(x.rc, 0);
  ASSERT_EQ(x.n(), 2);
  for (int k = 0; k < 2; ++k) {
    EXPECT_LT(off(parabola->cv, x.u[k], x.pts[k]), 1e-7);
    EXPECT_LT(off(axis->cv, x.v[k], x.pts[k]), 1e-7);
    EXPECT_NEAR(std::fabs(x.pts[k][0]), d, 1e-6);
  }
  EXPECT_LT(x.pts[0][0] * x.pts[1][0], 0.0);
}

// Two crossings of one pair of spans a short way apart: every Newton run
// started from the spans' node segments there may end on the same one of
// them, or the run of candidates merged into one point may stand for both.
// Pairs of cubic spans built so: a long stroke that starts just across a
// hook, crossing it right after its start and again 0.9 further on; and a
// narrow tip laid over a wave, crossing it twice 0.006 apart (closer than
// the span pair's merge distance). Both crossings come back, each once and
// on both curves where the reference finds them: from the span pair and
// from the whole curves in either order, with either duplicate rule.
TEST_F(IntersectTest, TwoCloseCrossingsOfOneSpanPair) {
  struct Row {
    const char *what;
    std::vector<double> a, b;
  } rows[] = {
      {"stroke starting across a hook",
       {-1.6, 11.3, 0, -3.8, 10.6, 0, 0.6, -8.6, 0, 3.5, -7.7, 0},
       {-1.9, 11, 0, -4.2, 9.1, 0, 9.2, -5.6, 0, 11.8, -4.4, 0}},
      {"narrow tip over a wave",
       {0, 0, 0, 1, -1.9, 0, 2, -1.7, 0, 3, 0, 0},
       {1, 0.85, 0, 1.775, -2.2, 0, 0.825, -2.2, 0, 2.1, 1.55, 0}},
  };
  for (const Row &row : rows) {
    Owned a = make(4, bezier_knots(4), row.a), b = make(4, bezier_knots(4), row.b);
    const std::vector<RefPoint> ref = reference_crossings(a->cv, b->cv);
    ASSERT_EQ(ref.size(), 2u) << row.what;
    // Each reference crossing matched by exactly one point, lying on both
    // curves at its parameters.
    auto check = [&](const std::vector<P3> &pts, const std::vector<double> &u, const std::vector<double> &v,
                     const std::string &how) {
      ASSERT_EQ(pts.size(), 2u) << row.what << ", " << how;
      for (const RefPoint &r : ref) {
        int hits = 0;
        for (const P3 &p : pts) hits += dist(p.data(), r.p.data()) < 1e-6;
        EXPECT_EQ(hits, 1) << row.what << ", " << how << ": crossing at " << r.p[0] << ", " << r.p[1];
      }
      for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_LT(off(a->cv, u[i], pts[i]), 1e-7) << row.what << ", " << how;
        EXPECT_LT(off(b->cv, v[i], pts[i]), 1e-7) << row.what << ", " << how;
      }
    };
    const SpanPoints s = span_pair(a->cv, b->cv);
    ASSERT_EQ(s.rc, 0) << row.what;
    check(s.pts, s.u, s.v, "span pair");
    for (bool rem_dup : {true, false}) {
      const std::string rule = rem_dup ? "duplicates by distance" : "duplicates by parameters";
      const Crossings x = intersect(a->cv, b->cv, rem_dup);
      ASSERT_EQ(x.rc, 0) << row.what;
      check(x.pts, x.p0, x.p1, "curves, " + rule);
      const Crossings y = intersect_swapped(a->cv, b->cv, rem_dup);
      ASSERT_EQ(y.rc, 0) << row.what;
      check(y.pts, y.p0, y.p1, "curves exchanged, " + rule);
    }
  }
}

// The node polyline of a span follows the span's poles and the tolerance
// table on every call, also when the same record comes back with other
// content or the basis tolerance changed in between.
TEST_F(IntersectTest, NodePolylineFollowsPolesAndTolerances) {
  std::vector<double> poles = {0, 0, 0, 1, 2, 0, 2, -1, 0, 3, 0, 0};
  std::vector<double> knots = bezier_knots(4);
  TRVbsp_curve span{};
  span.order = 4;
  span.num_poles = 4;
  span.num_knots = 8;
  span.poles = poles.data();
  span.knots = knots.data();
  TRVpoint pts[76];
  double pars[76], tol = 0.0;
  int num = 0;
  BSrc rc = 0;
  auto nodes = [&] {
    BSspnndptpr(&span, &num, pts, pars, &tol, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
  };
  nodes();
  EXPECT_EQ(num, 10);  // two values between neighbouring node values
  const double first_tol = tol;
  const double first_y = pts[5][1];
  // The same record with a pole moved: new nodes.
  poles[4] = 3.0;
  nodes();
  EXPECT_EQ(num, 10);
  EXPECT_NE(pts[5][1], first_y);
  EXPECT_NE(tol, first_tol);
  poles[4] = 2.0;
  nodes();
  EXPECT_EQ(pts[5][1], first_y);
  EXPECT_EQ(tol, first_tol);
  // A coarser basis tolerance: one value between neighbours.
  const double basis = BSparameters[BSTOLBASIS];
  BSparameters[BSTOLBASIS] = 1e-4;
  nodes();
  BSparameters[BSTOLBASIS] = basis;
  EXPECT_EQ(num, 7);
  nodes();
  EXPECT_EQ(num, 10);
}

// The store of the polyline intersection chains a segment pair's overlap
// onto a stored one only where it starts at the same place of both
// polylines (the same parameters) and runs the same way on both, or the
// opposite way on both: a polyline folding back at the joint, or passing
// the joint's point again elsewhere, keeps the two pieces apart.
TEST_F(IntersectTest, PolylineStoreChainsPiecesAtOnePlaceOfBothCurves) {
  const struct {
    const char *name;
    double a0, a1, b0, b1;  // the second piece (the first: 0 -> 1 over 5 -> 4)
    int pieces;
  } cases[] = {
      {"continues on both", 1.0, 2.0, 4.0, 3.0, 1},
      {"turns back on both at one place", 1.0, 0.8, 4.0, 4.2, 1},
      {"the second curve folds back", 1.0, 2.0, 4.0, 4.5, 2},
      {"the first curve folds back", 1.0, 0.5, 4.0, 3.5, 2},
      {"the second curve passes the point again", 1.0, 2.0, 7.0, 6.0, 2},
      {"both turn back, the second elsewhere", 1.0, 0.8, 7.0, 7.2, 2},
  };
  for (const auto &cs : cases) {
    SCOPED_TRACE(cs.name);
    TRVpoint fixed_pts[4], fixed_over[8];
    double f0[4], f1[4], g0[8], g1[8];
    TRVpoint *pts = fixed_pts, *over = fixed_over;
    double *p0 = f0, *p1 = f1, *o0 = g0, *o1 = g1;
    int np = 0, no = 0, pa = 0, oa = 0;
    BSrc rc = 0;
    const TRVpoint first[2] = {{0, 0, 0}, {1, 0, 0}}, second[2] = {{1, 0, 0}, {cs.a1, 0, 0}};
    const double a[2] = {0.0, 1.0}, b[2] = {5.0, 4.0}, c[2] = {cs.a0, cs.a1}, d[2] = {cs.b0, cs.b1};
    BSlslsmem(2, first, a, b, 1e-12, &np, &pts, &p0, &p1, &no, &over, &o0, &o1, &pa, &oa, &rc);
    BSlslsmem(2, second, c, d, 1e-12, &np, &pts, &p0, &p1, &no, &over, &o0, &o1, &pa, &oa, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(np, 0);
    EXPECT_EQ(no, cs.pieces);
    if (cs.pieces == 1 && no == 1) {
      EXPECT_EQ(o0[0], 0.0);
      EXPECT_EQ(o0[1], cs.a1);
      EXPECT_EQ(o1[0], 5.0);
      EXPECT_EQ(o1[1], cs.b1);
    }
    EXPECT_EQ(pa, 0);
    EXPECT_EQ(oa, 0);
  }
}
