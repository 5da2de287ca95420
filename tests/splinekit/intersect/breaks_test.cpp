// Intersections at breaks: inner knots of multiplicity order, where the
// pieces on either side need not meet. BScveval takes the knot value for the
// end of the piece on its left, and the next double above it for the start
// of the piece on its right; every parameter that BScvcvint and BScv_slfint
// return names, evaluated so, a point within dist_tol of the point returned
// with it (of the other parameter of a self-intersection), and the end of a
// piece meeting the start of the next across a gap is the break, no
// self-intersection. Knots closer together than the knot tolerance where
// no value stands order times are no break: the curve runs on across them,
// and a crossing on the short spans between them is a self-intersection
// even where no parameter names it within dist_tol.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// A number as %g writes it, for the names of table rows.
std::string num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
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

// How far apart the stretch of a over [c, d] and that of b between e and f
// lie (the larger of the two ways), with their matching ends: each stretch
// cut at the knots it runs over, every piece sampled on its own (a piece
// after a knot from the next double above it, where BScveval starts it), so
// that no sample and no search runs across a jump; each sample of one
// stretch measured from the other by golden sections about every nearest
// sample of a piece.
double record_apart(const TRVbsp_curve &a, double c, double d, const TRVbsp_curve &b, double e, double f) {
  struct Sampled {
    std::vector<double> t;
    std::vector<int> piece;
    std::vector<P3> p;
  };
  auto sampled = [](const TRVbsp_curve &cv, double lo, double hi, int n) {
    std::vector<double> cuts = {lo};
    for (int i = cv.order; i < cv.num_poles; ++i)
      if (cv.knots[i] > cuts.back() && cv.knots[i] < hi) cuts.push_back(cv.knots[i]);
    cuts.push_back(hi);
    Sampled s;
    const int each = std::max(8, n / static_cast<int>(cuts.size() - 1));
    for (size_t j = 0; j + 1 < cuts.size(); ++j) {
      const double x = j == 0 ? cuts[j] : std::nextafter(cuts[j], HUGE_VAL), y = cuts[j + 1];
      for (int i = 0; i <= each; ++i) {
        s.t.push_back(i == each ? y : x + (y - x) * i / each);
        s.piece.push_back(static_cast<int>(j));
        s.p.push_back(at(cv, s.t.back()));
      }
    }
    return s;
  };
  auto from = [&](const TRVbsp_curve &x, double x0, double x1, const TRVbsp_curve &y, double y0, double y1) {
    const Sampled own = sampled(x, x0, x1, 100), other = sampled(y, y0, y1, 1000);
    const size_t m = other.t.size();
    std::vector<double> dd(m);
    double worst = 0.0;
    for (const P3 &p : own.p) {
      for (size_t j = 0; j < m; ++j) dd[j] = dist(other.p[j].data(), p.data());
      double least = *std::min_element(dd.begin(), dd.end());
      for (size_t j = 0; j < m; ++j) {
        const bool before = j > 0 && other.piece[j - 1] == other.piece[j];
        const bool after = j + 1 < m && other.piece[j + 1] == other.piece[j];
        if ((before && dd[j - 1] < dd[j]) || (after && dd[j + 1] < dd[j])) continue;
        double lo = before ? other.t[j - 1] : other.t[j], hi = after ? other.t[j + 1] : other.t[j];
        const double g = 0.5 * (std::sqrt(5.0) - 1.0);
        for (int it = 0; it < 60 && hi > lo; ++it) {
          const double t1 = hi - g * (hi - lo), t2 = lo + g * (hi - lo);
          const double d1 = off(y, t1, p), d2 = off(y, t2, p);
          least = std::min(least, std::min(d1, d2));
          (d1 < d2 ? hi : lo) = d1 < d2 ? t2 : t1;
        }
      }
      worst = std::max(worst, least);
    }
    return worst;
  };
  const double lo = std::min(e, f), hi = std::max(e, f);
  const double ends = std::max(dist(at(a, c).data(), at(b, e).data()), dist(at(a, d).data(), at(b, f).data()));
  return std::max(ends, std::max(from(a, c, d, b, lo, hi), from(b, lo, hi, a, c, d)));
}

// Whether the parameters p and q lie on two sides of the break at brk.
bool across(double p, double q, double brk) { return std::min(p, q) < brk && std::max(p, q) > brk; }

// Overlaps of a curve whose two pieces lie along another curve and jump
// apart at the break at 1 by gap (half dist_tol, 1.2 and 3 dist_tol): against
// a curve that runs on across the jump by a straight piece (from the left
// end to the right start), against the curve itself on other knots, and a
// curve run twice (after its right piece it jumps back to its start),
// against itself. The stretches of every record keep within dist_tol of
// each other, and a record whose curve jumps by more than dist_tol ends at
// the jump: two records, where the curve that does not jump runs on in one
// (the pieces on either side, their ends a few dist_tol apart, were once
// joined into one record, its stretches 1.5 dist_tol apart beside the
// straight piece).
TEST_F(BreakTest, OverlapsEndAtAJump) {
  const double tol = BSparameters[BSTOLDIST];
  const P3 L{0.0, 0.0, 0.0};
  for_each_case([&](int k, double g, auto weights, const std::string &what) {
    if (g > 3.0) return;
    const P3 R{0.0, -g * tol, 0.0};
    const auto left = piece(k, {-1.0, 0.2, 0.0}, L, 0.15), right = piece(k, R, {1.0, -0.7, 0.0}, -0.1);
    Owned c = pieces_curve(k, {left, right}, weights(2));
    const bool jumps = g > 1.0;
    Owned bridged = pieces_curve(k, {left, piece(k, L, R, 0.0), right}, weights(3));
    Owned moved = rescaled(c->cv, 2.0, -3.0);
    const struct {
      const char *name;
      TRVbsp_curve *other;
      double other_break[2];  // where the other curve jumps (none: 1e300)
    } others[] = {{"bridged", &bridged->cv, {1e300, 1e300}}, {"on other knots", &moved->cv, {-1.0, -1.0}}};
    for (const auto &o : others)
      for (const bool swapped : {false, true}) {
        const std::string how = what + ", " + o.name + (swapped ? ", swapped" : "");
        const Crossings r = swapped ? intersect_swapped(c->cv, *o.other) : intersect(c->cv, *o.other);
        ASSERT_EQ(r.rc, 0) << how;
        EXPECT_EQ(r.num_over(), jumps ? 2 : 1) << how;
        for (int i = 0; i < r.num_over(); ++i) {
          const double c0 = r.o0[2 * i], d0 = r.o0[2 * i + 1], e1 = r.o1[2 * i], f1 = r.o1[2 * i + 1];
          EXPECT_LE(record_apart(c->cv, c0, d0, *o.other, e1, f1), tol * (1.0 + 1e-9)) << how << ", record " << i;
          if (jumps) {
            EXPECT_FALSE(across(c0, d0, 1.0)) << how << ", record " << i << " runs across the jump";
            EXPECT_FALSE(across(e1, f1, o.other_break[0])) << how << ", record " << i << " runs across the jump";
          }
        }
      }
    // Run twice: left, right, then the left and right pieces again (the
    // jump back to the start is far).
    Owned twice = pieces_curve(k, {left, right, left, right}, weights(4));
    const SelfCut r = self_cut(twice->cv);
    ASSERT_EQ(r.rc, 0) << what << ", run twice";
    EXPECT_EQ(r.c.size(), jumps ? 2u : 1u) << what << ", run twice";
    for (size_t i = 0; i < r.c.size(); ++i) {
      EXPECT_LE(record_apart(twice->cv, r.c[i], r.d[i], twice->cv, r.e[i], r.f[i]), tol * (1.0 + 1e-9))
          << what << ", run twice, record " << i;
      if (jumps)
        for (const double brk : {1.0, 3.0})
          EXPECT_FALSE(across(r.c[i], r.d[i], brk) || across(r.e[i], r.f[i], brk))
              << what << ", run twice, record " << i << " runs across the jump at " << brk;
    }
  });
}

// Two spans of an order-2 polyline that cross, each of them or one of them
// shorter in parameter than the knot tolerance and long in space (as the
// corner spans of an offset polyline are): the curve moves farther than
// dist_tol from one double to the next there, so no parameter names the
// crossing within dist_tol, but the curve runs on across those knots without
// a jump (no knot stands twice). The self-intersection returns the pair,
// each parameter within a few rounding steps of the closed-form crossing's.
// Spans 1e-10 to 5e-7 long in parameter, curves 10 and 600 across, the
// tolerances as they are and a tenth of them (as the offset's loop removal
// sets them).
TEST_F(BreakTest, SelfCrossingOfSpansShorterThanTheKnotTolerance) {
  const double xy[6][2] = {{-5, 5}, {0, 0}, {10, 0.3}, {8, 5}, {3.7, -5}, {0, -10}};
  // Closed form: span 1 (poles 1, 2) meets span 3 (poles 3, 4) at the
  // fractions s and t of them.
  const double ux = xy[2][0] - xy[1][0], uy = xy[2][1] - xy[1][1];
  const double vx = xy[4][0] - xy[3][0], vy = xy[4][1] - xy[3][1];
  const double wx = xy[3][0] - xy[1][0], wy = xy[3][1] - xy[1][1];
  const double den = ux * vy - uy * vx;
  const double s = (wx * vy - wy * vx) / den, t = (wx * uy - wy * ux) / den;
  std::array<double, BS_NUM_PARAMETERS> saved{};
  std::memcpy(saved.data(), BSparameters, sizeof BSparameters);
  const double basis = BSparameters[BSTOLBASIS];
  for (const double tighten : {1.0, 10.0})
    for (const double scale : {1.0, 60.0})
      for (const bool both : {false, true})
        for (const double h : {1e-10, 1e-9, 3e-9, 1e-8, 3e-8, 1e-7, 5e-7}) {
          const std::string what = "tolerances / " + num(tighten) + ", scale " + num(scale) +
                                   (both ? ", both spans" : ", one span") + " of " + num(h);
          std::vector<double> poles;
          for (const auto &q : xy) poles.insert(poles.end(), {scale * q[0], scale * q[1], 0.0});
          const double b0 = 1.1, b1 = both ? 1.1 + h : 1.5;
          Owned c = make(2, {0.0, 0.0, 0.78, 0.78 + h, b0, b1, 2.3, 2.3}, poles);
          BSrc rc = 0;
          BSchgdeppar(basis / tighten, &rc);
          const SelfCut r = self_cut(c->cv);
          std::memcpy(BSparameters, saved.data(), sizeof BSparameters);
          EXPECT_EQ(r.rc, 0) << what;
          EXPECT_TRUE(r.c.empty()) << what;
          EXPECT_EQ(r.a.size(), 1u) << what;
          if (r.a.size() != 1) continue;
          EXPECT_NEAR(r.a[0], 0.78 + s * h, 4e-16) << what;
          EXPECT_NEAR(r.b[0], b0 + t * (b1 - b0), 4e-16) << what;
        }
}

// A curve of straight pieces of order k (poles evenly along each, so that
// the parameter runs evenly along it): piece i from ends[i][0] to ends[i][1]
// over a knot interval of length lengths[i]; every inner knot has k copies.
Owned straight_pieces(int k, const std::vector<std::array<P3, 2>> &ends, const std::vector<double> &lengths) {
  std::vector<double> knots(k, 0.0), poles;
  double t = 0.0;
  for (size_t p = 0; p < ends.size(); ++p) {
    t += lengths[p];
    for (int c = 0; c < k; ++c) knots.push_back(t);
    for (int i = 0; i < k; ++i) {
      const double s = static_cast<double>(i) / (k - 1);
      for (int c = 0; c < 3; ++c) poles.push_back(ends[p][0][c] + s * (ends[p][1][c] - ends[p][0][c]));
    }
  }
  return make(k, knots, poles);
}

// Every returned point of a plane cut lies within dist_tol of the plane and
// of the curve point its parameter names, and every segment end on the
// plane; true when a point lies within 2 dist_tol of x.
bool expect_on_plane(TRVbsp_curve &cv, const P3 &x, const P3 &normal, const std::string &how) {
  const double tol = BSparameters[BSTOLDIST], slack = tol * (1.0 + 1e-9);
  const PlaneCut r = plane_cut(cv, x, normal);
  EXPECT_EQ(r.rc, 0) << how;
  bool found = false;
  for (size_t i = 0; i < r.u.size(); ++i) {
    EXPECT_LE(off(cv, r.u[i], r.pts[i]), slack) << how << ": point " << i << " at " << r.u[i];
    EXPECT_LE(plane_dist(r.pts[i], x, r.normal), slack) << how << ": point " << i << " at " << r.u[i];
    EXPECT_LE(plane_dist(at(cv, r.u[i]), x, r.normal), slack) << how << ": curve at " << r.u[i];
    found = found || dist(r.pts[i].data(), x.data()) < 2 * tol;
  }
  for (size_t j = 0; j < r.a.size(); ++j) {
    EXPECT_LE(plane_dist(at(cv, r.a[j]), x, r.normal), slack) << how << ": segment start " << r.a[j];
    EXPECT_LE(plane_dist(at(cv, r.b[j]), x, r.normal), slack) << how << ": segment end " << r.b[j];
  }
  return found;
}

// A plane crossing a piece next to a break, delta in parameter after the
// break (on the piece after it) or before it (on the piece before it); the
// other piece at the break ends gap dist_tol off the crossing piece's end,
// along the normal towards the side the crossing piece runs to, so that
// for the larger gaps the curve jumps back across the plane there (no
// crossing). Long pieces of little length before and after make the knot
// tolerance larger than delta, the crossing piece runs at 0.8 across the
// plane per unit of parameter. Orders 2 to 6, gaps 0 to 1e3 dist_tol, delta
// from 6e-8 to 3.8e-6. Each returned point lies on the plane and on the
// curve point its parameter names (within dist_tol); the crossing is found.
TEST_F(BreakTest, PlaneRootNextToABreak) {
  const double tol = BSparameters[BSTOLDIST];
  const P3 n{0.0, 0.0, 1.0}, V{0.6, 0.0, 0.8}, side{0.1, 0.25, 0.0};
  for (int k = 2; k <= 6; ++k)
    for (const double g : {0.0, 0.5, 3.0, 30.0, 1e3})
      for (const double delta : {6e-8, 1.5e-7, 3e-7, 6e-7, 1e-6, 1.6e-6, 2.5e-6, 3.8e-6})
        for (const bool after : {true, false}) {
          const P3 X{0.1, 0.2, 0.0};
          std::vector<std::array<P3, 2>> ends;
          // The crossing piece over [20, 21] (before) or [21, 22] (after),
          // the crossing at 21 - delta or 21 + delta.
          const double s0 = after ? -delta : -(1.0 - delta);
          const P3 A = plus(X, times(s0, V)), B = plus(X, times(s0 + 1.0, V));
          // The other piece's end at the break, and the piece's other end
          // farther from the plane on the same side.
          const P3 J = after ? plus(A, times(g * tol, n)) : plus(B, times(-g * tol, n));
          const double sign = J[2] > 0.0 ? 1.0 : -1.0;
          const P3 far = plus(J, plus(times(after ? -1.0 : 1.0, side), times(0.05 * sign, n)));
          if (after) {
            const P3 start = plus(far, {-0.05, 0.0, 0.1 * sign});
            ends = {{start, far}, {far, J}, {A, B}, {B, plus(B, {0.1, 0.1, 0.2})}};
          } else {
            const P3 start = plus(A, {-0.1, -0.1, -0.2});
            ends = {{start, A}, {A, B}, {J, far}, {far, plus(far, {0.05, 0.0, 0.1 * sign})}};
          }
          Owned c = straight_pieces(k, ends, {20.0, 1.0, 1.0, 20.0});
          const std::string how = "order " + std::to_string(k) + ", gap " + num(g) + " dist_tol, " +
                                  (after ? "after" : "before") + " the break by " + num(delta);
          EXPECT_TRUE(expect_on_plane(c->cv, X, n, how)) << how << ": missed";
        }
}

// A span shorter than the knot tolerance between two breaks, rising across
// the plane from 0.1 below to 0.1 above it, met at fraction f of it: the
// crossing is found, and every returned point lies on the plane and on its
// curve point. Orders 2 to 6.
TEST_F(BreakTest, PlaneRootOnAShortSpan) {
  const P3 n{0.0, 0.0, 1.0};
  for (int k = 2; k <= 6; ++k)
    for (const double h : {1e-8, 1e-7, 1e-6})
      for (const double f : {0.1, 0.5, 0.9}) {
        const P3 A{0.0, 0.0, -0.1}, B{0.1, 0.0, 0.1};
        const P3 X = plus(A, times(f, plus(B, times(-1.0, A))));
        Owned c = straight_pieces(k, {{P3{-1.0, 0.0, -1.0}, A}, {A, B}, {B, P3{1.0, 0.0, 1.0}}}, {1.0, h, 1.0});
        const std::string how = "order " + std::to_string(k) + ", span " + num(h) + ", at " + num(f);
        EXPECT_TRUE(expect_on_plane(c->cv, X, n, how)) << how << ": missed";
      }
}

// A curve with breaks at 1, 1 + s, ..., each a jump, s from 2e-6 (more than
// the knot tolerance bound of the pieces' range) down to a few and one
// rounding step, with the short pieces between them off the line y = 0,
// z = 0; the piece after the last break starts 0.3 dist_tol below the line
// and rises across it. In the other kind the first short piece (the piece
// after the first break) starts on the line and leaves it (the fuzz input's
// kind). Against the line as an order-2 and an order-3 curve, in both
// argument orders: every parameter names its point (BScveval), and the
// crossing of the last piece is found. Orders 2 to 5, one to three breaks.
TEST_F(BreakTest, CurveCurveAtCloseBreaks) {
  const double tol = BSparameters[BSTOLDIST];
  for (int k = 2; k <= 5; ++k)
    for (int breaks = 1; breaks <= 3; ++breaks)
      for (const int ulps : {0, 1, 4})
        for (const double s : {2e-6, 1e-7})
          for (const bool short_start : {false, true}) {
            if (ulps > 0 && s != 2e-6) continue;
            if (short_start && breaks == 1) continue;
            std::vector<double> brk{1.0};
            for (int i = 1; i < breaks; ++i) {
              double b = brk.back() + (ulps > 0 ? 0.0 : s);
              for (int u = 0; u < ulps; ++u) b = std::nextafter(b, 2.0);
              brk.push_back(b);
            }
            std::vector<double> knots(k, 0.0), poles;
            auto add_piece = [&](const P3 &a, const P3 &b, double end) {
              for (int i = 0; i < k; ++i) {
                const double f = static_cast<double>(i) / (k - 1);
                for (int c = 0; c < 3; ++c) poles.push_back(a[c] + f * (b[c] - a[c]));
              }
              for (int i = 0; i < k; ++i) knots.push_back(end);
            };
            add_piece({-1.0, -1.0, 0.0}, {0.0, -2.0, 0.0}, brk[0]);
            for (int i = 1; i < breaks; ++i) {
              const P3 a = short_start && i == 1 ? P3{0.0, 0.0, 0.0} : P3{0.2 * i, 0.5 + 0.1 * i, 0.0};
              add_piece(a, {0.2 * i + 0.3, 0.9, 0.0}, brk[i]);
            }
            const P3 R{0.5, -0.3 * tol, 0.0};
            add_piece(R, {1.5, 1.0, 0.0}, 3.0);
            Owned c = make(k, knots, poles);
            const P3 X{0.5 + 0.3 * tol / 1.0, 0.0, 0.0};
            for (const int lk : {2, 3}) {
              Owned d = pieces_curve(lk, {through(lk, {0.5, 0.0, 0.0}, {2.5, 0.0, 0.0})});
              const std::string how = "order " + std::to_string(k) + ", " + std::to_string(breaks) + " breaks " +
                                      (ulps ? std::to_string(ulps) + " rounding steps" : num(s)) +
                                      " apart" + (short_start ? ", a short piece from the line" : "") +
                                      ", line of order " + std::to_string(lk);
              EXPECT_TRUE(expect_named(c->cv, d->cv, X, how)) << how << ": missed";
            }
          }
}

// A straight curve of order k from (0.2, 0.5) to (1.2, -0.5) whose first
// or last knot (or both) stands extra times more than the order: the extra
// poles at that end reach no span and lie off the curve, on the line y = 0
// (z = 0) that the curve crosses at (0.7, 0). The plane y = 0 and that line
// (of order 2 and 3, both argument orders) meet the curve only at the
// crossing: every returned point lies on the curve point its parameter
// names (and on the plane), and the crossing is found. Orders 2 to 5.
TEST_F(BreakTest, EndPolesReachingNoSpan) {
  const P3 S{0.2, 0.5, 0.0}, E{1.2, -0.5, 0.0}, X{0.7, 0.0, 0.0};
  for (int k = 2; k <= 5; ++k)
    for (const int extra : {1, 2})
      for (const int ends : {1, 2, 3}) {
        const bool at_start = ends & 1, at_end = ends & 2;
        std::vector<double> knots, poles;
        for (int i = 0; i < k + (at_start ? extra : 0); ++i) knots.push_back(0.0);
        for (int i = 0; i < k + (at_end ? extra : 0); ++i) knots.push_back(1.0);
        for (int i = 0; at_start && i < extra; ++i) poles.insert(poles.end(), {-0.5 * i, 0.0, 0.0});
        for (int i = 0; i < k; ++i) {
          const double f = static_cast<double>(i) / (k - 1);
          for (int c = 0; c < 3; ++c) poles.push_back(S[c] + f * (E[c] - S[c]));
        }
        for (int i = 0; at_end && i < extra; ++i) poles.insert(poles.end(), {2.0 + 0.5 * i, 0.0, 0.0});
        Owned c = make(k, knots, poles);
        const std::string how = "order " + std::to_string(k) + ", " + std::to_string(extra) + " more " +
                                (ends == 1 ? "first" : ends == 2 ? "last" : "first and last") + " knots";
        EXPECT_TRUE(expect_on_plane(c->cv, X, {0.0, 1.0, 0.0}, how + ", plane")) << how << ": plane missed";
        for (const int lk : {2, 3}) {
          Owned d = pieces_curve(lk, {through(lk, {0.0, 0.0, 0.0}, {3.0, 0.0, 0.0})});
          EXPECT_TRUE(expect_named(c->cv, d->cv, X, how + ", line")) << how << ": line missed";
        }
      }
}

// The recorded plane case: an order-3 curve with breaks at
// 1.2955882833816583 and 1.914112143636929 whose piece after the first break
// the plane meets 6.06e-8 in parameter above the knot. The crossing is
// returned on that piece, its point on the plane.
TEST_F(BreakTest, RecordedPlaneRootNextToABreak) {
  const double knot = 1.2955882833816583;
  Owned c = make(3, {0.6770644231263876, 0.6770644231263876, 0.6770644231263876, 1.1634013914394647, 1.2259950896960974, 1.2955882833816583, 1.2955882833816583, 1.2955882833816583, 1.3035876910777149, 1.65534407002512, 1.914112143636929, 1.914112143636929, 1.914112143636929, 1.9252635466446104, 2.4164774626559664, 2.5326360038921996, 2.5326360038921996, 2.5326360038921996},
                 {-1.0, 0.49429859342559246, 0.0,
                  -0.7407972847081533, 0.3119981501395034, 0.036335072671333846,
                  -0.5961191974176184, 0.5389853044225987, 0.19459810484277396,
                  -0.3440376607875753, 0.24836485706623768, 0.38076302114841326,
                  -0.09508982202500832, 0.023280540697856178, 0.31261342672328485,
                  -0.09508953853096683, 0.023280636766284866, 0.31261340667371007,
                  0.16638975556097194, 0.15686858116501926, 0.23598344405915145,
                  0.3018959426736997, 0.04308164475712414, 0.1958270614571107,
                  0.515738843122389, 0.1809034611860095, 0.29714401302445836,
                  0.620859034143388, -0.025965175592499, 0.441259537672049,
                  0.62085890255536, -0.025964909259567445, 0.44125957952130773,
                  0.7147968396309756, 0.14605436035963892, 0.49133354565609516,
                  0.8934875768018232, 0.039560652032207544, 0.6417323786292577,
                  1.142933129598194, -0.23630252613405844, 0.8218252077891881,
                  1.2585381981916297, -0.42763704827740207, 0.9765423948187231});
  const P3 x{-0.09508557649586319, 0.023282660942103035, 0.31261224554696365}, n{0.6688154790195009, -0.5313265462098815, -0.519978803718569};
  expect_on_plane(c->cv, x, n, "recorded");
  const PlaneCut r = plane_cut(c->cv, x, n);
  bool found = false;
  for (size_t i = 0; i < r.u.size(); ++i)
    found = found || (r.u[i] > knot && r.u[i] < knot + 1e-6 &&
                      plane_dist(at(c->cv, r.u[i]), x, r.normal) <= BSparameters[BSTOLDIST]);
  EXPECT_TRUE(found) << "the crossing after the break";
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

// Copies of a knot a few rounding steps apart (1 and 4 steps) are the knot
// they round to, which a valid curve may hold. A polyline along the x axis
// that jumps back at 0.5 (0 to 1, then 0.4 to 0.8, the jump between knot
// copies) against a segment along the same axis: the two stretches, each
// paired with the segment's stretch under it, and nothing that pairs the
// jump (a standing point of the polyline with a stretch of the segment)
// once gave a third record; the answer with an exact double knot. A chain
// of order 5 whose last inner knot stands as copies 4 steps apart: the
// self-intersection returns, as with the copies made one knot.
TEST_F(BreakTest, KnotCopiesRoundingStepsApartAreOneKnot) {
  for (const int ulps : {0, 1, 4}) {
    double second = 0.5;
    for (int u = 0; u < ulps; ++u) second = std::nextafter(second, 1.0);
    Owned poly = make(2, {0.0, 0.0, 0.5, second, 1.0, 1.0}, {0, 0, 0, 1, 0, 0, 0.4, 0, 0, 0.8, 0, 0});
    Owned seg = line({-1.0, 0.0, 0.0}, {2.0, 0.0, 0.0});
    for (const bool swap : {false, true}) {
      const Crossings r = swap ? intersect_swapped(poly->cv, seg->cv) : intersect(poly->cv, seg->cv);
      const std::string how = std::to_string(ulps) + " steps apart" + (swap ? ", swapped" : "");
      ASSERT_EQ(r.rc, 0) << how;
      EXPECT_TRUE(r.pts.empty()) << how;
      ASSERT_EQ(r.num_over(), 2) << how;
      const double want[2][4] = {{0.0, 0.5, 1.0 / 3.0, 2.0 / 3.0}, {0.5, 1.0, 1.4 / 3.0, 1.8 / 3.0}};
      for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(r.o0[2 * k], want[k][0], 1e-12) << how << " record " << k;
        EXPECT_NEAR(r.o0[2 * k + 1], want[k][1], 1e-12) << how << " record " << k;
        EXPECT_NEAR(r.o1[2 * k], want[k][2], 1e-9) << how << " record " << k;
        EXPECT_NEAR(r.o1[2 * k + 1], want[k][3], 1e-9) << how << " record " << k;
        for (int e = 0; e < 2; ++e) EXPECT_LT(off(seg->cv, r.o1[2 * k + e], r.ends[2 * k + e]), 1e-9) << how;
      }
    }
  }
  OffsetRecord rec;
  ASSERT_TRUE(
      read_offset_record(std::string(QUANDOR_SOURCE_DIR) + "/tests/splinekit/intersect/self_knot_copies.txt", &rec));
  Owned copies = make(rec.order, rec.knots, rec.poles);
  std::vector<double> one = rec.knots;
  for (double &k : one)
    if (k > 0.75 && k < 0.75 + 1e-15) k = 0.75;
  Owned exact = make(rec.order, one, rec.poles);
  const SelfCut r = self_cut(copies->cv), want = self_cut(exact->cv);
  ASSERT_EQ(want.rc, 0);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.a.size(), want.a.size());
  ASSERT_EQ(r.c.size(), want.c.size());
  for (size_t k = 0; k < r.a.size(); ++k) {
    EXPECT_NEAR(r.a[k], want.a[k], 1e-12);
    EXPECT_NEAR(r.b[k], want.b[k], 1e-12);
  }
  for (size_t k = 0; k < r.c.size(); ++k) {
    EXPECT_NEAR(r.c[k], want.c[k], 1e-12);
    EXPECT_NEAR(r.d[k], want.d[k], 1e-12);
    EXPECT_NEAR(r.e[k], want.e[k], 1e-12);
    EXPECT_NEAR(r.f[k], want.f[k], 1e-12);
  }
}

}  // namespace
