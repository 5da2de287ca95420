// The merge of raw results (BScvcv_sort) and the routes for point curves,
// segments and polylines.
#include "intersect_fixture.h"

using namespace xtest;

namespace {

static_assert(sizeof(P3) == sizeof(TRVpoint));

struct Raw {
  std::vector<P3> pts, over;  // P3 has the layout of TRVpoint
  std::vector<double> p0, p1, o0, o1;
  void point(const P3 &p, double a, double b) {
    pts.push_back(p);
    p0.push_back(a);
    p1.push_back(b);
  }
  void piece(const P3 &p, const P3 &q, double a0, double a1, double b0, double b1) {
    over.push_back(p);
    over.push_back(q);
    o0.insert(o0.end(), {a0, a1});
    o1.insert(o1.end(), {b0, b1});
  }
};

Crossings sort(TRVbsp_curve &a, TRVbsp_curve &b, Raw &raw, bool rem_dup, bool swapped = false) {
  Crossings r;
  std::vector<TRVpoint> ip(300), ep(300);
  std::vector<double> q0(300), q1(300), v0(300), v1(300);
  int n = 0, m = 0;
  TRVboolean pa = 0, oa = 0;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BScvcv_sort(&a, &b, rem_dup, swapped, 1e-9, 1e-9, static_cast<int>(raw.pts.size()), static_cast<int>(raw.o0.size() / 2),
              reinterpret_cast<TRVpoint *>(raw.pts.data()), raw.p0.data(), raw.p1.data(),
              reinterpret_cast<TRVpoint *>(raw.over.data()), raw.o0.data(), raw.o1.data(), 150, 150,
              ip.data(), q0.data(), q1.data(), ep.data(), v0.data(), v1.data(), &n, &m, &pa, &oa, &xp, &x0, &x1, &xe,
              &y0, &y1, &r.rc);
  EXPECT_EQ(pa, 0);
  EXPECT_EQ(oa, 0);
  for (int i = 0; i < n; ++i) {
    r.pts.push_back({ip[i][0], ip[i][1], ip[i][2]});
    r.p0.push_back(q0[i]);
    r.p1.push_back(q1[i]);
  }
  for (int i = 0; i < 2 * m; ++i) {
    r.ends.push_back({ep[i][0], ep[i][1], ep[i][2]});
    r.o0.push_back(v0[i]);
    r.o1.push_back(v1[i]);
  }
  return r;
}

}  // namespace

TEST_F(IntersectTest, MergeOfRawResults) {
  Owned a = line({0, 0, 0}, {10, 0, 0}), b = line({0, 0, 0}, {10, 0, 0});
  // Four raw copies of one point at a common corner of four span pairs.
  for (bool rem : {true, false}) {
    Raw raw;
    for (int i = 0; i < 4; ++i) raw.point({0.5, 0, 0}, 0.05, 0.05);
    const Crossings r = sort(a->cv, b->cv, raw, rem);
    EXPECT_EQ(r.pts.size(), 1u);
  }
  // One place, two parameter pairs (a curve passing twice through a point).
  for (bool rem : {true, false}) {
    Raw raw;
    raw.point({0.5, 0, 0}, 0.05, 0.05);
    raw.point({0.5, 0, 0}, 0.05, 0.75);
    const Crossings r = sort(a->cv, b->cv, raw, rem);
    EXPECT_EQ(r.pts.size(), rem ? 1u : 2u);
  }
  // Overlap pieces of consecutive span pairs join; pieces that run opposite
  // ways on the second curve stay apart.
  {
    Raw raw;
    raw.piece({1, 0, 0}, {2, 0, 0}, 0.1, 0.2, 0.1, 0.2);
    raw.piece({2, 0, 0}, {3, 0, 0}, 0.2, 0.3, 0.2, 0.3);
    raw.piece({3, 0, 0}, {4, 0, 0}, 0.3, 0.4, 0.3, 0.4);
    raw.piece({4, 0, 0}, {5, 0, 0}, 0.4, 0.5, 0.6, 0.5);
    const Crossings r = sort(a->cv, b->cv, raw, true);
    ASSERT_EQ(r.num_over(), 2);
    EXPECT_EQ(r.o0[0], 0.1);
    EXPECT_EQ(r.o0[1], 0.4);
  }
  // A point inside an overlap goes; one beyond its end by more than the
  // knot tolerance stays; points ascend on the first curve.
  {
    Raw raw;
    raw.piece({1, 0, 0}, {2, 0, 0}, 0.1, 0.2, 0.1, 0.2);
    raw.point({7, 0, 0}, 0.7, 0.3);
    raw.point({1.5, 0, 0}, 0.15, 0.15);
    raw.point({2.1, 0, 0}, 0.21, 0.9);
    const Crossings r = sort(a->cv, b->cv, raw, true);
    ASSERT_EQ(r.pts.size(), 2u);
    EXPECT_EQ(r.p0[0], 0.21);
    EXPECT_EQ(r.p0[1], 0.7);
  }
  // Swapped curves: points ascend on the caller's first curve (here the
  // second argument), overlaps ascend on it too.
  {
    Raw raw;
    raw.point({7, 0, 0}, 0.7, 0.3);
    raw.point({2.5, 0, 0}, 0.25, 0.6);
    raw.piece({1, 0, 0}, {2, 0, 0}, 0.1, 0.2, 0.9, 0.8);
    const Crossings r = sort(a->cv, b->cv, raw, true, true);
    ASSERT_EQ(r.pts.size(), 2u);
    EXPECT_EQ(r.p1[0], 0.3);
    ASSERT_EQ(r.num_over(), 1);
    EXPECT_EQ(r.o1[0], 0.8);
    EXPECT_EQ(r.o1[1], 0.9);
  }
  // 101 raw points: the work arrays come from scratch memory, same answer.
  {
    Raw raw;
    for (int i = 0; i < 101; ++i) raw.point({0.01 * i, 0, 0}, 0.001 * i, 0.001 * i);
    const Crossings r = sort(a->cv, b->cv, raw, true);
    EXPECT_EQ(r.pts.size(), 101u);
  }
}

TEST_F(IntersectTest, OverlapAtASeamFromBothSides) {
  // A circle and an arc across its seam: two overlaps, each ending at the
  // seam, never one joined across it; a point at the seam carries the seam
  // parameter of the overlap that touches it.
  Owned c = circle({0, 0, 0}, 1.0, {0, 0, 1});
  Owned a = arc({std::cos(-0.5), std::sin(-0.5), 0}, {0, 0, 0}, {std::cos(0.5), std::sin(0.5), 0}, {0, 0, 1});
  for (bool rem : {true, false}) {
    const Crossings x = intersect(c->cv, a->cv, rem);
    ASSERT_EQ(x.rc, 0);
    ASSERT_EQ(x.num_over(), 2);
    EXPECT_TRUE(x.pts.empty());
    EXPECT_EQ(x.o0[0], start_of(c->cv));
    EXPECT_EQ(x.o0[3], end_of(c->cv));
  }
}

TEST_F(IntersectTest, PointCurves) {
  std::mt19937 g(8);
  Owned cv = random_curve(g, 3, 6, true);
  const P3 s = at(cv->cv, start_of(cv->cv)), m = at(cv->cv, 1.3);
  // At the start of the other curve: its start parameter exactly.
  Owned p = make(2, {0, 0, 1, 1}, {s[0], s[1], s[2], s[0], s[1], s[2]});
  Crossings x = intersect(p->cv, cv->cv);
  ASSERT_EQ(x.pts.size(), 1u);
  EXPECT_EQ(x.p1[0], start_of(cv->cv));
  // Inside: the point curve's middle and the projection.
  Owned q = make(3, {0, 0, 0, 2, 2, 2}, {m[0], m[1], m[2], m[0], m[1], m[2], m[0], m[1], m[2]});
  x = intersect(cv->cv, q->cv);
  ASSERT_EQ(x.pts.size(), 1u);
  EXPECT_EQ(x.p1[0], 1.0);
  EXPECT_NEAR(x.p0[0], 1.3, 1e-6);
  EXPECT_EQ(x.num_over(), 0);
  // Off the curve by more than dist_tol: nothing.
  Owned r = make(2, {0, 0, 1, 1}, {m[0], m[1], m[2] + 1e-5, m[0], m[1], m[2] + 1e-5});
  x = intersect(r->cv, cv->cv);
  EXPECT_EQ(x.rc, 0);
  EXPECT_TRUE(x.pts.empty());
  // A segment shorter than dist_tol against a segment: a point.
  Owned t = line({1, 1e-7, 0}, {1, 3e-7, 0}), u = line({0, 0, 0}, {2, 0, 0});
  x = intersect(t->cv, u->cv);
  ASSERT_EQ(x.pts.size(), 1u);
  EXPECT_NEAR(x.p1[0], 0.5, 1e-6);
  // A non-rational record comes back with its weights pointer NULL.
  std::vector<double> junk(6, 1.0);
  u->cv.weights = junk.data();
  intersect(t->cv, u->cv);
  EXPECT_EQ(u->cv.weights, nullptr);
}

TEST_F(IntersectTest, EndContactsOfPoleSequences) {
  const double a[6] = {0, 0, 0, 1, 0, 0}, b[6] = {1, 0, 0, 1 + 5e-7, 0, 0}, w[2] = {1, 1};
  TRVpoint p[4];
  double e1[4], e2[4];
  int n = 0;
  BSrc rc = 0;
  // The end of a meets both ends of the tiny b: one contact, the nearer pair.
  BSendpt_int(2, 2, 0, 0, a, b, w, w, 1, 1e-12, &n, p, e1, e2, &rc);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(e1[0], 1.0);
  EXPECT_EQ(e2[0], 0.0);
}

TEST_F(IntersectTest, SegmentEndContacts) {
  TRVpoint p[2];
  double u[2], v[2];
  int n = 0;
  TRVboolean within = 0;
  BSrc rc = 0;
  const double a0[3] = {0, 0, 0}, a1[3] = {2, 0, 0}, b0[3] = {1, 0, 0}, b1[3] = {3, 0, 0};
  BSlnendpt(a0, a1, b0, b1, &n, p, u, v, &within, &rc);
  ASSERT_EQ(n, 2);
  EXPECT_TRUE(within);
  EXPECT_EQ(u[0], 0.5);
  EXPECT_EQ(u[1], 1.0);
  // A segment shorter than basis_tol: -6.
  const double c0[3] = {0, 0, 0}, c1[3] = {1e-8, 0, 0};
  BSlnendpt(c0, c1, b0, b1, &n, p, u, v, &within, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
}

TEST_F(IntersectTest, Polylines) {
  // Two polylines sharing a run of several collinear segments: one overlap.
  Owned a = polyline({{0, 1, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 1, 0}});
  Owned b = polyline({{0.5, -1, 0}, {1.5, 0, 0}, {2.5, 0, 0}, {3.5, 0, 0}, {4.5, -1, 0}, {4.5, 5, 0}});
  for (int order = 0; order < 2; ++order) {
    const Crossings x = order == 0 ? intersect(a->cv, b->cv) : intersect_swapped(a->cv, b->cv);
    ASSERT_EQ(x.rc, 0);
    ASSERT_EQ(x.num_over(), 1) << order;
    EXPECT_NEAR(x.o0[0], 1.5, 1e-12);
    EXPECT_NEAR(x.o0[1], 3.5, 1e-12);
    EXPECT_NEAR(x.o1[0], 1.0, 1e-12);
    EXPECT_NEAR(x.o1[1], 3.0, 1e-12);
    ASSERT_EQ(x.pts.size(), 1u) << order;  // b's last leg crosses a's last leg
    EXPECT_LT(off(a->cv, x.p0[0], x.pts[0]), 1e-12);
    EXPECT_LT(off(b->cv, x.p1[0], x.pts[0]), 1e-12);
  }
}

// Order-2 curves whose crossings lie at known fractions of their segments.
// A rational segment with end weights wa, wb reaches the fraction t of its
// chord at the local parameter s = wa t / (wa t + wb (1 - t)) (its point is
// (wa (1 - s) A + wb s B) / (wa (1 - s) + wb s)); without weights, or with
// equal ones, s = t exactly. Every returned point is the crossing and lies on
// each curve at its returned parameter, whichever curve comes first.
TEST_F(IntersectTest, RationalPolylineParametersReachTheirPoints) {
  struct Side {
    std::vector<double> knots, poles, weights;
  };
  struct Hit {
    P3 pt;
    double par0, par1;
  };
  struct Row {
    const char *what;
    Side a, b;
    std::vector<Hit> hits;
  };
  auto local = [](double wa, double wb, double t) { return wa * t / (wa * t + wb * (1 - t)); };
  const std::vector<double> ka = {0, 0, 1, 2, 2}, kb = {0, 0, 1, 2, 2};
  const std::vector<double> pa = {0, 0, 0, 4, 0, 0, 4, 4, 0}, pb = {1, -1, 0, 1, 3, 0, 5, 2, 0};
  // a meets b at (1, 0) (a: 1/4 along segment 0, b: 1/4 along segment 0)
  // and at (4, 2.25) (a: 9/16 along segment 1, b: 3/4 along segment 1).
  const Row rows[] = {
      {"polylines without weights", {ka, pa, {}}, {kb, pb, {}},
       {{{1, 0, 0}, 0.25, 0.25}, {{4, 2.25, 0}, 1.5625, 1.75}}},
      {"polylines with equal weights", {ka, pa, {2, 2, 2}}, {kb, pb, {}},
       {{{1, 0, 0}, 0.25, 0.25}, {{4, 2.25, 0}, 1.5625, 1.75}}},
      {"a rational 1:5:1", {ka, pa, {1, 5, 1}}, {kb, pb, {}},
       {{{1, 0, 0}, local(1, 5, 0.25), 0.25}, {{4, 2.25, 0}, 1 + local(5, 1, 0.5625), 1.75}}},
      {"both rational", {ka, pa, {1, 5, 1}}, {{0, 0, 2, 3, 3}, pb, {0.5, 3, 1}},
       {{{1, 0, 0}, local(1, 5, 0.25), 2 * local(0.5, 3, 0.25)},
        {{4, 2.25, 0}, 1 + local(5, 1, 0.5625), 2 + local(3, 1, 0.75)}}},
      {"two rational segments", {{0, 0, 1, 1}, {0, 0, 0, 4, 0, 0}, {1, 5}},
       {{0, 0, 1, 1}, {1, -1, 0, 1, 3, 0}, {3, 1}}, {{{1, 0, 0}, local(1, 5, 0.25), local(3, 1, 0.25)}}},
      {"a point on a rational segment", {{0, 0, 1, 1}, {4, 0, 0, 0, 0, 0}, {5, 1}},
       {{0, 0, 1, 1}, {1, 0, 0, 1, 0, 0}, {}}, {{{1, 0, 0}, local(5, 1, 0.75), 0.5}}},
  };
  const double tol = BSparameters[BSTOLDIST];
  for (const Row &row : rows) {
    Owned a = make(2, row.a.knots, row.a.poles, row.a.weights);
    Owned b = make(2, row.b.knots, row.b.poles, row.b.weights);
    for (int order = 0; order < 2; ++order) {
      const std::string what = std::string(row.what) + (order ? ", swapped" : "");
      const Crossings x = order == 0 ? intersect(a->cv, b->cv) : intersect_swapped(a->cv, b->cv);
      ASSERT_EQ(x.rc, 0) << what;
      EXPECT_EQ(x.num_over(), 0) << what;
      ASSERT_EQ(x.pts.size(), row.hits.size()) << what;
      for (size_t i = 0; i < x.pts.size(); ++i) {
        const Hit &h = row.hits[i];
        EXPECT_LT(dist(x.pts[i].data(), h.pt.data()), 1e-12) << what << " " << i;
        EXPECT_NEAR(x.p0[i], h.par0, 1e-12) << what << " " << i;
        EXPECT_NEAR(x.p1[i], h.par1, 1e-12) << what << " " << i;
        EXPECT_LT(off(a->cv, x.p0[i], x.pts[i]), tol) << what << " " << i;
        EXPECT_LT(off(b->cv, x.p1[i], x.pts[i]), tol) << what << " " << i;
      }
    }
  }
}

// Overlap pieces join where they continue each other at the same place of
// both curves. Where the second curve runs back over the first, the pieces
// of two stretches come in turns along the first curve, and each piece still
// joins the stretch it continues. Two pieces that only meet at a point the
// second curve passes twice stay apart: one record over both would hold the
// second curve's whole way between its two passes.
TEST_F(IntersectTest, MergeJoinsPiecesThatContinueEachOther) {
  Owned a = line({0, 0, 0}, {10, 0, 0});
  Owned b = polyline({{0, 0, 0}, {10, 0, 0}, {0, 0, 0}, {10, 0, 0}});
  for (const bool rem : {true, false}) {
    {
      Raw raw;
      raw.piece({1, 0, 0}, {2, 0, 0}, 0.1, 0.2, 0.1, 0.2);
      raw.piece({1.5, 0, 0}, {2, 0, 0}, 0.15, 0.2, 1.85, 1.8);
      raw.piece({2, 0, 0}, {3, 0, 0}, 0.2, 0.3, 0.2, 0.3);
      raw.piece({2, 0, 0}, {3, 0, 0}, 0.2, 0.3, 1.8, 1.7);
      const Crossings r = sort(a->cv, b->cv, raw, rem);
      ASSERT_EQ(r.num_over(), 2) << rem;
      const double want[2][4] = {{0.1, 0.3, 0.1, 0.3}, {0.15, 0.3, 1.85, 1.7}};
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(r.o0[2 * k], want[k][0]) << rem << " " << k;
        EXPECT_EQ(r.o0[2 * k + 1], want[k][1]) << rem << " " << k;
        EXPECT_EQ(r.o1[2 * k], want[k][2]) << rem << " " << k;
        EXPECT_EQ(r.o1[2 * k + 1], want[k][3]) << rem << " " << k;
      }
    }
    {
      Raw raw;
      raw.piece({1, 0, 0}, {2, 0, 0}, 0.1, 0.2, 0.1, 0.2);
      raw.piece({2, 0, 0}, {3, 0, 0}, 0.2, 0.3, 2.2, 2.3);
      const Crossings r = sort(a->cv, b->cv, raw, rem);
      ASSERT_EQ(r.num_over(), 2) << rem;
      EXPECT_EQ(r.o1[1], 0.2) << rem;
      EXPECT_EQ(r.o1[2], 2.2) << rem;
    }
  }
}

// A polyline whose inner knot stands twice jumps there from one pole to the
// next: the segment between them is no part of the curve. Crossed by a line
// string at (0.5, 0), on that jump at (1.5, 0) and at (2.5, 0), it meets the
// line string at the first and the last only, each point on both curves at
// its parameters.
TEST_F(IntersectTest, PolylineJumpIsNoPartOfTheCurve) {
  Owned a = polyline({{0, 0, 0}, {1.5, 0, 0}, {3, 0, 0}});
  Owned b = make(2, {0, 0, 1, 1, 2, 2}, {0.5, -1, 0, 0.5, 1, 0, 2.5, -1, 0, 2.5, 1, 0});
  for (int order = 0; order < 2; ++order) {
    const Crossings x = order == 0 ? intersect(a->cv, b->cv) : intersect_swapped(a->cv, b->cv);
    ASSERT_EQ(x.rc, 0);
    EXPECT_EQ(x.num_over(), 0);
    ASSERT_EQ(x.pts.size(), 2u) << order;
    for (size_t i = 0; i < x.pts.size(); ++i) {
      EXPECT_NEAR(x.pts[i][0], i == 0 ? 0.5 : 2.5, 1e-12) << order;
      EXPECT_LT(off(a->cv, x.p0[i], x.pts[i]), 1e-12) << order;
      EXPECT_LT(off(b->cv, x.p1[i], x.pts[i]), 1e-12) << order;
    }
  }
}
