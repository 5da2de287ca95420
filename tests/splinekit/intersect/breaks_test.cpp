// Intersections at breaks: inner knots of multiplicity order, where the
// pieces on either side need not meet. BScveval takes the knot value for the
// end of the piece on its left, and the next double above it for the start
// of the piece on its right; every parameter that BScvcvint and BScv_slfint
// return names, evaluated so, a point within dist_tol of the point returned
// with it (of the other parameter of a self-intersection), and the end of a
// piece meeting the start of the next across a gap is the break, no
// self-intersection.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../offset/offset_record.h"
#include "cut_fixture.h"

using namespace xtest;

namespace {

using BreakTest = IntersectTest;

// A curve of Bezier pieces of order k, one on each of [0, 1], [1, 2], ...:
// every inner knot has k copies. pieces holds the Cartesian poles of each
// piece (k points); weights, when given, 2 k or 3 k of them.
Owned pieces_curve(int k, const std::vector<std::vector<P3>> &pieces, const std::vector<double> &weights = {}) {
  std::vector<double> knots, poles;
  for (size_t p = 0; p <= pieces.size(); ++p)
    for (int c = 0; c < k; ++c) knots.push_back(static_cast<double>(p));
  for (const auto &piece : pieces)
    for (const P3 &q : piece) poles.insert(poles.end(), q.begin(), q.end());
  return make(k, knots, poles, weights);
}

// The k poles of a piece from a to b bowed sideways by bow (its inner poles
// moved off the chord along its normal in the plane z = 0).
std::vector<P3> piece(int k, const P3 &a, const P3 &b, double bow) {
  std::vector<P3> out;
  const double nx = -(b[1] - a[1]), ny = b[0] - a[0];
  for (int i = 0; i < k; ++i) {
    const double s = static_cast<double>(i) / (k - 1);
    const double lift = i == 0 || i == k - 1 ? 0.0 : bow;
    out.push_back({a[0] + s * (b[0] - a[0]) + lift * nx, a[1] + s * (b[1] - a[1]) + lift * ny, 0.0});
  }
  return out;
}

// A straight piece of order k through x, from x - v to x + v (its middle at x).
std::vector<P3> through(int k, const P3 &x, const P3 &v) {
  return piece(k, {x[0] - v[0], x[1] - v[1], 0.0}, {x[0] + v[0], x[1] + v[1], 0.0}, 0.0);
}

P3 plus(const P3 &a, const P3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
P3 times(double s, const P3 &a) { return {s * a[0], s * a[1], s * a[2]}; }

// Every returned parameter of both curves names a point within dist_tol of
// the returned point (points and overlap ends), in both argument orders and
// with duplicates removed or kept; true when some point lies within
// 2 dist_tol of x (the crossing is found).
bool expect_named(TRVbsp_curve &c, TRVbsp_curve &d, const P3 &x, const std::string &what) {
  const double tol = BSparameters[BSTOLDIST] * (1.0 + 1e-9);
  bool found = false;
  for (const bool rem_dup : {true, false})
    for (const bool swapped : {false, true}) {
      TRVbsp_curve &a = swapped ? d : c, &b = swapped ? c : d;
      const Crossings r = intersect(a, b, rem_dup);
      const std::string how = what + (rem_dup ? "" : ", duplicates kept") + (swapped ? ", swapped" : "");
      EXPECT_EQ(r.rc, 0) << how;
      for (size_t i = 0; i < r.pts.size(); ++i) {
        EXPECT_LE(off(a, r.p0[i], r.pts[i]), tol) << how << ": point " << i << " at " << r.p0[i];
        EXPECT_LE(off(b, r.p1[i], r.pts[i]), tol) << how << ": point " << i << " at " << r.p1[i];
        if (i > 0) {
          EXPECT_LE(r.p0[i - 1], r.p0[i]) << how;
        }
        found = found || dist(r.pts[i].data(), x.data()) < 2 * BSparameters[BSTOLDIST];
      }
      for (size_t i = 0; i < r.ends.size(); ++i) {
        EXPECT_LE(off(a, r.o0[i], r.ends[i]), tol) << how << ": overlap end " << i;
        EXPECT_LE(off(b, r.o1[i], r.ends[i]), tol) << how << ": overlap end " << i;
      }
    }
  return found;
}

// Pairs of a self-intersection name one point twice (within dist_tol) and
// none is the break at brk seen across its gap (both parameters at it within
// the knot tolerance: one place of the curve named twice).
void expect_pairs_named(const TRVbsp_curve &cv, const SelfCut &r, double brk, const std::string &what) {
  EXPECT_EQ(r.rc, 0) << what;
  double knot_tol = 0.0;
  BSrc rc = 0;
  BScvkttol2(cv.order, cv.knots, cv.num_poles, cv.poles, cv.rational ? cv.weights : nullptr, &knot_tol, &rc);
  EXPECT_EQ(rc, 0);
  for (size_t k = 0; k < r.a.size(); ++k) {
    EXPECT_LE(r.a[k], r.b[k]) << what;
    EXPECT_LE(dist(at(cv, r.a[k]).data(), at(cv, r.b[k]).data()), BSparameters[BSTOLDIST])
        << what << ": pair " << r.a[k] << " " << r.b[k];
    EXPECT_FALSE(std::fabs(r.a[k] - brk) <= knot_tol && std::fabs(r.b[k] - brk) <= knot_tol)
        << what << ": the break returned as the pair " << r.a[k] << " " << r.b[k];
  }
}

bool has_pair_at(const TRVbsp_curve &cv, const SelfCut &r, const P3 &x) {
  for (size_t k = 0; k < r.a.size(); ++k)
    if (off(cv, r.a[k], x) < 2 * BSparameters[BSTOLDIST] && off(cv, r.b[k], x) < 2 * BSparameters[BSTOLDIST])
      return true;
  return false;
}

// The cases of the tables: f(k, rational, g, weights, what) for orders 3
// and 4, the order-3 curve also rational, and gaps g (in dist_tol) below
// dist_tol, just above it (the recorded case, 1.2), well above it, and jumps
// of 1e-3 and 1. weights(m) gives the weights of m pieces (none when not
// rational).
template <class F>
void for_each_case(F f) {
  for (const int k : {3, 4})
    for (const bool rational : {false, true})
      for (const double g : {0.5, 1.2, 3.0, 1e3, 1e6}) {
        if (rational && k == 4) continue;
        auto weights = [&](int m) {
          std::vector<double> w;
          for (int i = 0; rational && i < m * k; ++i) w.push_back(i % k == 1 ? 2.2 : 1.0);
          return w;
        };
        f(k, g, weights,
          "order " + std::to_string(k) + (rational ? " rational" : "") + ", gap " + std::to_string(g) + " dist_tol");
      }
}

// Two curves, one or both with a break at 1 where it jumps by gap: crossings
// at the start of the right piece, next to it, at the end of the left piece;
// the left end of one meeting the right start of the other (both breaks);
// orders 3 and 4, one rational.
TEST_F(BreakTest, CurveCurveAtAJump) {
  const double tol = BSparameters[BSTOLDIST];
  const P3 L{0.0, 0.0, 0.0};
  for_each_case([&](int k, double g, auto weights, const std::string &what) {
    // The left piece arrives at L from the left, the right piece starts
    // at R below it and goes off to the lower right.
    const P3 R{0.0, -g * tol, 0.0};
    const auto left = piece(k, {-1.0, 0.2, 0.0}, L, 0.15), right = piece(k, R, {1.0, -0.7, 0.0}, -0.1);
    Owned c = pieces_curve(k, {left, right}, weights(2));
    struct Other {
      const char *name;
      P3 x;  // where it meets c
      P3 v;  // its direction there
    } others[] = {
        {"through the right start", R, {-0.4, 0.5, 0.0}},
        {"across the right piece next to its start", plus(R, times(0.3 * tol, {0.8, -0.6, 0.0})), {0.5, 0.5, 0.0}},
        {"through the left end", L, {0.3, 0.6, 0.0}},
    };
    for (const Other &o : others) {
      Owned d = pieces_curve(k, {through(k, o.x, o.v)});
      EXPECT_TRUE(expect_named(c->cv, d->cv, o.x, what + ", " + o.name)) << what << ", " << o.name << ": missed";
    }
    // A second curve whose right piece starts on c's left end (and whose
    // left piece ends far off): both parameters at breaks.
    Owned d = pieces_curve(k, {piece(k, {-0.5, 1.0, 0.0}, {-0.2, 1.3, 0.0}, 0.1), piece(k, L, {0.6, 0.9, 0.0}, 0.1)});
    EXPECT_TRUE(expect_named(c->cv, d->cv, L, what + ", a right start on the left end"))
        << what << ": the right start on the left end missed";
  });
}

// A curve with a break at 1 where it jumps by gap, cut by planes (normal in
// the curve's plane z = 0, so they cross it): through the right start,
// through the left end, across the right piece next to its start, and a
// plane holding the straight right piece (a segment from the break). Every
// returned parameter names, evaluated by BScveval, a point within dist_tol
// of its point, which lies on the plane; segment ends lie on the plane.
TEST_F(BreakTest, PlaneAtAJump) {
  const double tol = BSparameters[BSTOLDIST], slack = tol * (1.0 + 1e-9);
  const P3 L{0.0, 0.0, 0.0};
  for_each_case([&](int k, double g, auto weights, const std::string &what) {
    const P3 R{0.0, -g * tol, 0.0}, E = plus(R, {1.0, -0.7, 0.0});
    const auto left = piece(k, {-1.0, 0.2, 0.0}, L, 0.15);
    struct Plane {
      const char *name;
      double bow;  // of the right piece
      P3 x;        // a point of the plane, on the curve
      P3 n;        // its normal
      bool segment;
    } planes[] = {
        {"through the right start", -0.1, R, {0.6, 0.8, 0.0}, false},
        {"through the left end", -0.1, L, {0.8, -0.6, 0.0}, false},
        {"across the right piece next to its start", -0.1, plus(R, times(0.3 * tol, {0.8, -0.6, 0.0})),
         {0.6, 0.8, 0.0}, false},
        {"holding the right piece", 0.0, R, {0.7, 1.0, 0.0}, true},
    };
    for (const Plane &pl : planes) {
      const std::string how = what + ", " + pl.name;
      Owned c = pieces_curve(k, {left, piece(k, R, E, pl.bow)}, weights(2));
      const PlaneCut r = plane_cut(c->cv, pl.x, pl.n);
      EXPECT_EQ(r.rc, 0) << how;
      // Found: a point or a segment end at x (a small gap puts the left
      // end within dist_tol of the plane too, and the stretch of the left
      // piece up to it becomes a segment); the right piece, a segment.
      bool found = false, held = !pl.segment;
      for (size_t i = 0; i < r.u.size(); ++i) {
        EXPECT_LE(off(c->cv, r.u[i], r.pts[i]), slack) << how << ": point " << i << " at " << r.u[i];
        EXPECT_LE(plane_dist(r.pts[i], pl.x, r.normal), slack) << how << ": point " << i;
        found = found || dist(r.pts[i].data(), pl.x.data()) < 2 * tol;
      }
      for (size_t j = 0; j < r.a.size(); ++j) {
        EXPECT_LE(plane_dist(at(c->cv, r.a[j]), pl.x, r.normal), slack) << how << ": segment start " << r.a[j];
        EXPECT_LE(plane_dist(at(c->cv, r.b[j]), pl.x, r.normal), slack) << how << ": segment end " << r.b[j];
        found = found || off(c->cv, r.a[j], pl.x) < 2 * tol || off(c->cv, r.b[j], pl.x) < 2 * tol;
        held = held || off(c->cv, r.b[j], E) < 2 * tol;
      }
      EXPECT_TRUE(found && held) << how << ": missed";
    }
  });
}

// A curve with a break at 1 where it jumps by a gap. Two kinds: a cusp split
// by the gap (the gap runs back along the left piece's last tangent, so that
// the left end runs past the right start, and the right piece turns back at
// an angle), whose two ends are no pair; and a jump sideways (the right
// piece goes on ahead beside the left one's line), crossed by a third piece
// after a break at 2 at the right start, next to it, or next to the left
// end, which is found. Every pair names its point twice.
TEST_F(BreakTest, SelfIntersectionAtAJump) {
  const double tol = BSparameters[BSTOLDIST];
  const P3 L{0.0, 0.0, 0.0};
  for_each_case([&](int k, double g, auto weights, const std::string &what) {
    // A left piece fast at its end (its last leg the longest), so that
    // a right start within dist_tol of it lies within the knot
    // tolerance of its end for the smaller gaps.
    std::vector<P3> left = {{-1.0, 0.4, 0.0}};
    for (int i = 1; i < k - 1; ++i) left.push_back({-1.0 + 0.1 * i, 0.4 - 0.06 * i, 0.0});
    left.push_back(L);
    // The unit tangent at L and a normal.
    const double tx = -left[k - 2][0], ty = -left[k - 2][1], tn = std::hypot(tx, ty);
    const P3 u{tx / tn, ty / tn, 0.0}, nrm{-u[1], u[0], 0.0};
    {
      const P3 R = times(-g * tol, u);
      Owned c = pieces_curve(k, {left, piece(k, R, {-0.8, -0.3, 0.0}, 0.1)}, weights(2));
      const SelfCut r = self_cut(c->cv);
      expect_pairs_named(c->cv, r, 1.0, what + ", cusp");
      if (g < 2) {
        EXPECT_TRUE(r.a.empty()) << what << ", cusp";
      }
    }
    const P3 R = times(g * tol, nrm);
    const auto right = piece(k, R, plus(R, {0.9, -0.1, 0.0}), -0.1);
    const P3 along{right[1][0] - R[0], right[1][1] - R[1], 0.0};
    const P3 xs[] = {R, plus(R, times(0.4 * tol / std::hypot(along[0], along[1]), along)), times(-0.3 * tol, u)};
    const char *names[] = {"through the right start", "across the right piece next to its start",
                           "across the left piece next to its end"};
    for (int x = 0; x < 3; ++x) {
      // Across at 70 degrees to the left piece's end.
      const P3 v = plus(times(0.6 * std::cos(1.22), u), times(-0.6 * std::sin(1.22), nrm));
      Owned c = pieces_curve(k, {left, right, through(k, xs[x], v)}, weights(3));
      const SelfCut r = self_cut(c->cv);
      expect_pairs_named(c->cv, r, 1.0, what + ", " + names[x]);
      EXPECT_TRUE(has_pair_at(c->cv, r, xs[x])) << what << ", " << names[x] << ": missed";
    }
  });
}

// The recorded cases. A fuzz input of two curves whose breaks meet: the left
// end of the first lies on the right start of the second, 14.4 from where
// BScveval puts the second's knot. A rational order-5 curve whose gap at its
// break (1.2e-6, dist_tol 1e-6) BScv_slfint returned as a pair besides its
// one crossing.
TEST_F(BreakTest, RecordedBreaks) {
  {
    const std::string path = std::string(QUANDOR_SOURCE_DIR) + "/fuzz/corpus/bsintersect/regression-break-right-start";
    FILE *fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr) << path;
    TRVbsp_curve *a = nullptr, *b = nullptr;
    BSrc rc = 0, frc = 0;
    BSreadcv(fp, &a, &rc);
    EXPECT_EQ(rc, 0);
    if (rc == 0) BSreadcv(fp, &b, &rc);
    EXPECT_EQ(rc, 0);
    std::fclose(fp);
    if (rc == 0) {
      EXPECT_TRUE(expect_named(*a, *b, {-0.65629960949999999, 1.1221721382999998, 0.0}, "fuzz input"));
      // The break meeting is the point at the knot 1 of both.
      const Crossings r = intersect(*a, *b);
      int at_breaks = 0;
      for (size_t i = 0; i < r.pts.size(); ++i)
        at_breaks += std::fabs(r.p0[i] - 1.0) < 1e-12 && std::fabs(r.p1[i] - 1.0) < 1e-12;
      EXPECT_EQ(at_breaks, 1);
    }
    if (a) BSfreecv(&frc, a);
    if (b) BSfreecv(&frc, b);
  }
  OffsetRecord rec;
  ASSERT_TRUE(
      read_offset_record(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/self_break_contact.txt", &rec));
  std::vector<double> cart = rec.poles;  // stored times the weights
  for (size_t i = 0; i < rec.weights.size(); ++i)
    for (int d = 0; d < 3; ++d) cart[3 * i + d] /= rec.weights[i];
  Owned cv = make(rec.order, rec.knots, cart, rec.weights);
  const SelfCut r = self_cut(cv->cv);
  expect_pairs_named(cv->cv, r, 1.8825084756411776, "recorded gap");
  ASSERT_EQ(r.a.size(), 1u);
  EXPECT_NEAR(r.a[0], 1.810572417967123, 1e-8);
  EXPECT_NEAR(r.b[0], 1.9693882145494863, 1e-8);
}

}  // namespace
