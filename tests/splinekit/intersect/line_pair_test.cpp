// Two curves that share stretches of one straight line: curves lying wholly
// on a line (orders 2 to 5, running one way or turning back, some slightly
// off the line within dist_tol, rational, in a plane or in space, 1e-3 to
// 1e3 long), and curved curves whose straight spans lie along each other.
// Every stretch the two share comes back as an overlap record whose two
// ranges lie within dist_tol of each other, and no point lies inside such a
// stretch. The shared stretches are found independently of the method:
// each curve is sampled densely along the line, cut where it turns back
// (each turn refined by golden section), and every two one-way pieces share
// the part of the line both cover.
#include <string>
#include <vector>

#include "intersect_fixture.h"

using namespace xtest;

namespace line_pair {

// The line: a point on it and its unit direction.
struct Line {
  P3 o, d;
};

double along(const Line &l, const TRVbsp_curve &cv, double t) {
  const P3 p = at(cv, t);
  return (p[0] - l.o[0]) * l.d[0] + (p[1] - l.o[1]) * l.d[1] + (p[2] - l.o[2]) * l.d[2];
}

// A one-way piece of a curve along the line: its parameters, the least and
// the largest x and the sign of its motion.
struct Piece {
  double t0, t1, lo, hi;
  int sign;
};

// The one-way pieces of cv over the parameter range [s, t] that lies on the
// line: dense samples in every knot span (a span short in parameter may run
// far along the line), every local extreme of x refined by golden section.
std::vector<Piece> pieces(const Line &l, const TRVbsp_curve &cv, double s, double t) {
  std::vector<double> cuts = {s};
  for (int i = 0; i < cv.num_knots; ++i)
    if (cv.knots[i] > cuts.back() && cv.knots[i] < t) cuts.push_back(cv.knots[i]);
  cuts.push_back(t);
  const int per_span = std::max(40, 1500 / static_cast<int>(cuts.size() - 1));
  std::vector<double> u = {s};
  for (size_t j = 0; j + 1 < cuts.size(); ++j)
    for (int i = 1; i <= per_span; ++i) u.push_back(cuts[j] + (cuts[j + 1] - cuts[j]) * i / per_span);
  const size_t n = u.size() - 1;
  std::vector<double> x(n + 1);
  for (size_t i = 0; i <= n; ++i) x[i] = along(l, cv, u[i]);
  std::vector<double> turns = {s};
  for (size_t i = 1; i < n; ++i) {
    const double dl = x[i] - x[i - 1], dr = x[i + 1] - x[i];
    if (!((dl > 0 && dr < 0) || (dl < 0 && dr > 0))) continue;
    const int top = dl > 0 ? 1 : -1;
    double a = u[i - 1], b = u[i + 1];
    for (int it = 0; it < 120; ++it) {
      const double m1 = a + 0.382 * (b - a), m2 = a + 0.618 * (b - a);
      if (top * along(l, cv, m1) > top * along(l, cv, m2))
        b = m2;
      else
        a = m1;
    }
    turns.push_back(0.5 * (a + b));
  }
  turns.push_back(t);
  std::vector<Piece> out;
  for (size_t i = 0; i + 1 < turns.size(); ++i) {
    const double x0 = along(l, cv, turns[i]), x1 = along(l, cv, turns[i + 1]);
    out.push_back({turns[i], turns[i + 1], std::min(x0, x1), std::max(x0, x1), x1 >= x0 ? 1 : -1});
  }
  return out;
}

// The parameter of a piece at which it reaches x (bisection).
double param_at(const Line &l, const TRVbsp_curve &cv, const Piece &p, double x) {
  double a = p.t0, b = p.t1;
  for (int it = 0; it < 120; ++it) {
    const double m = 0.5 * (a + b);
    (p.sign * (along(l, cv, m) - x) < 0 ? a : b) = m;
  }
  return 0.5 * (a + b);
}

// The parameter ranges of the two curves that lie on the line.
struct OnLine {
  double a0, a1, b0, b1;
};

// The answer r for curves a and b checked against the line: every record's
// ranges lie within dist_tol of each other (and rounding; sampled both
// ways), no record
// comes twice, every stretch two one-way pieces share (more than 20
// dist_tol long) is covered by a record holding both pieces' parameters
// there wherever their points lie within 0.9 dist_tol of each other (all
// along for curves on the line), and no point lies inside such a stretch.
void expect_shared_stretches(const Line &l, const TRVbsp_curve &a, const TRVbsp_curve &b, const OnLine &on,
                             const Crossings &r, const std::string &what) {
  const double tol = BSparameters[BSTOLDIST];
  ASSERT_EQ(r.rc, 0) << what;
  const std::vector<Piece> pa = pieces(l, a, on.a0, on.a1), pb = pieces(l, b, on.b0, on.b1);
  // Each range sampled evenly and at the turns of its curve inside it
  // (where a stretch that runs on too far lies farthest from the other).
  auto samples = [](double s, double t, const std::vector<Piece> &turns) {
    std::vector<double> out;
    for (int i = 0; i <= 16; ++i) out.push_back(s + (t - s) * i / 16);
    for (const Piece &p : turns)
      if (p.t0 > std::min(s, t) && p.t0 < std::max(s, t)) out.push_back(p.t0);
    return out;
  };
  for (int k = 0; k < r.num_over(); ++k) {
    const double u0 = r.o0[2 * k], u1 = r.o0[2 * k + 1], v0 = r.o1[2 * k], v1 = r.o1[2 * k + 1];
    double worst = 0.0;
    for (double u : samples(u0, u1, pa)) worst = std::max(worst, from_stretch(b, v0, v1, at(a, u)));
    for (double v : samples(v0, v1, pb)) worst = std::max(worst, from_stretch(a, u0, u1, at(b, v)));
    EXPECT_LE(worst, tol * (1.0 + 1e-9)) << what << ": record " << k << " (" << u0 << ", " << u1 << ") over (" << v0
                                          << ", " << v1 << ") pairs stretches " << worst / tol << " dist_tol apart";
    for (int j = 0; j < k; ++j)
      EXPECT_FALSE(r.o0[2 * j] == u0 && r.o0[2 * j + 1] == u1 && r.o1[2 * j] == v0 && r.o1[2 * j + 1] == v1)
          << what << ": record " << k << " repeats record " << j;
  }
  const double slack_a = 1e-9 * (on.a1 - on.a0), slack_b = 1e-9 * (on.b1 - on.b0);
  int shared = 0;
  for (const Piece &p : pa)
    for (const Piece &q : pb) {
      const double lo = std::max(p.lo, q.lo) + 10 * tol, hi = std::min(p.hi, q.hi) - 10 * tol;
      if (!(hi > lo)) continue;
      bool near = false, all_near = true;
      for (int i = 0; i <= 8; ++i) {
        const double x = lo + (hi - lo) * i / 8, u = param_at(l, a, p, x), v = param_at(l, b, q, x);
        if (!(dist(at(a, u).data(), at(b, v).data()) < 0.9 * tol)) {
          all_near = false;
          continue;
        }
        near = true;
        bool covered = false;
        for (int k = 0; k < r.num_over() && !covered; ++k)
          covered = u >= std::min(r.o0[2 * k], r.o0[2 * k + 1]) - slack_a &&
                    u <= std::max(r.o0[2 * k], r.o0[2 * k + 1]) + slack_a &&
                    v >= std::min(r.o1[2 * k], r.o1[2 * k + 1]) - slack_b &&
                    v <= std::max(r.o1[2 * k], r.o1[2 * k + 1]) + slack_b;
        EXPECT_TRUE(covered) << what << ": the stretch shared at (" << u << ", " << v << ") is in no record";
        if (!covered) break;
      }
      shared += near ? 1 : 0;
      for (size_t i = 0; all_near && i < r.pts.size(); ++i) {
        if (r.p0[i] < p.t0 || r.p0[i] > p.t1 || r.p1[i] < q.t0 || r.p1[i] > q.t1) continue;
        const double x = along(l, a, r.p0[i]);
        EXPECT_FALSE(x > lo && x < hi && std::fabs(along(l, b, r.p1[i]) - x) < 2 * tol)
            << what << ": point " << i << " at (" << r.p0[i] << ", " << r.p1[i] << ") inside a shared stretch";
      }
    }
  EXPECT_GT(shared, 0) << what;
}

// Runs the pair with duplicates removed or not and either curve first.
void expect_pair(const Line &l, TRVbsp_curve &a, TRVbsp_curve &b, const OnLine &on, const std::string &row) {
  for (const bool rem_dup : {true, false})
    for (const bool swapped : {false, true}) {
      const std::string what = row + (rem_dup ? " rem_dup" : "") + (swapped ? " swapped" : "");
      const Crossings r = swapped ? intersect_swapped(a, b, rem_dup) : intersect(a, b, rem_dup);
      expect_shared_stretches(l, a, b, on, r, what);
    }
}

// The line of a recorded pair: through the first curve's first pole, along
// its poles.
Line line_of(const TRVbsp_curve &cv) {
  const std::vector<double> p = cartesian(cv);
  Line l;
  size_t far = 1;
  for (size_t i = 1; i < p.size() / 3; ++i)
    if (dist(&p[3 * i], &p[0]) > dist(&p[3 * far], &p[0])) far = i;
  const double len = dist(&p[3 * far], &p[0]);
  for (int c = 0; c < 3; ++c) {
    l.o[c] = p[c];
    l.d[c] = (p[3 * far + c] - p[c]) / len;
  }
  return l;
}

// A curve along the line: poles at the given coordinates x, moved off the
// line by the given lateral offsets (two per pole, along two normals).
Owned along_line(const Line &l, const P3 &n1, const P3 &n2, int order, const std::vector<double> &knots,
                 const std::vector<double> &xs, const std::vector<double> &offs, const std::vector<double> &w) {
  std::vector<double> cart;
  for (size_t i = 0; i < xs.size(); ++i) {
    const double s = offs.empty() ? 0.0 : offs[(2 * i) % offs.size()], t = offs.empty() ? 0.0 : offs[(2 * i + 1) % offs.size()];
    for (int c = 0; c < 3; ++c) cart.push_back(l.o[c] + xs[i] * l.d[c] + s * n1[c] + t * n2[c]);
  }
  return make(order, knots, cart, w);
}

// Clamped knots for n poles of order k, inner knots at the given values (or
// 1, 2, ... when none are given).
std::vector<double> clamped(int k, int n, std::vector<double> inner = {}) {
  if (inner.empty())
    for (int i = 1; i <= n - k; ++i) inner.push_back(i);
  std::vector<double> out(k, 0.0);
  out.insert(out.end(), inner.begin(), inner.end());
  out.insert(out.end(), k, inner.empty() ? 1.0 : inner.back() + 1.0);
  return out;
}

// One curve of a built pair: its order, its poles' coordinates along the
// line (in units of the pair's length), its inner knots (1, 2, ... when
// none are given) and its weights (none: not rational).
struct Side {
  int order;
  std::vector<double> xs, inner, w;
};

// The recorded pair of a file of this folder, checked as expect_pair does
// against the line through the first curve's poles.
void expect_recorded_pair(const char *file) {
  std::vector<Owned> cv = recorded_curves(file);
  ASSERT_EQ(cv.size(), 2u) << file;
  const Line l = line_of(cv[0]->cv);
  const OnLine on{start_of(cv[0]->cv), end_of(cv[0]->cv), start_of(cv[1]->cv), end_of(cv[1]->cv)};
  expect_pair(l, cv[0]->cv, cv[1]->cv, on, file);
}

// The line of the built pairs, with two unit normals to it: the x axis moved
// into space, or turned in the plane (its second normal 0 there).
Line built_line(bool space, P3 *n1, P3 *n2) {
  Line l;
  if (space) {
    const Motion m = motion_into_space();
    const P3 o{0, 0, 0}, d{1, 0, 0}, e1{0, 1, 0}, e2{0, 0, 1};
    l.o = m.apply(o.data());
    const P3 tip = m.apply(d.data()), t1 = m.apply(e1.data()), t2 = m.apply(e2.data());
    for (int c = 0; c < 3; ++c) {
      l.d[c] = tip[c] - l.o[c];
      (*n1)[c] = t1[c] - l.o[c];
      (*n2)[c] = t2[c] - l.o[c];
    }
  } else {
    l = {{-0.3, 0.2, 0}, {std::cos(2.1), std::sin(2.1), 0}};
    *n1 = {-std::sin(2.1), std::cos(2.1), 0};
    *n2 = {0, 0, 0};
  }
  return l;
}

}  // namespace line_pair

using namespace line_pair;

// The recorded pairs: a cubic turning back twice over a quartic (three
// stretches 0.64, 0.34 and 0.16 long, once 63 isolated points), and a cubic
// turning back inside its first span over a cubic (once a record pairing
// stretches 74 dist_tol apart), two polylines whose fast first legs turn
// back at places 27 dist_tol apart (once one record across both turns), and
// two curves each turning back four or five times a few dist_tol from the
// other's turns (once records across turns, 21 dist_tol wide, and records
// given twice).
TEST_F(IntersectTest, RecordedPairsOnALineShareTheirStretches) {
  for (const char *file :
       {"line_pair_turns.txt", "line_pair_wide.txt", "line_pair_fast_turns.txt", "line_pair_turns_apart.txt"})
    expect_recorded_pair(file);
}

// Two curves along a line, one of which leaves it (so that their spans are
// met pair by pair), whose short folds (1.8 and 2.4 dist_tol deep) lie side
// by side: the merge of the span pairs' stretches joined pieces across the
// folds, into a record that paired a stretch of one curve with a standing
// point of the other and one that ran on across a fold, their stretches up
// to 1.8 dist_tol apart. Every record keeps within dist_tol, and every
// stretch the two share along the part of the line both lie on is in one.
TEST_F(IntersectTest, ShortFoldsSideBySideKeepTheirRecordsWithinDistTol) {
  std::vector<Owned> cv = recorded_curves("line_pair_short_folds.txt");
  ASSERT_EQ(cv.size(), 2u);
  const Line l = line_of(cv[0]->cv);
  const OnLine on{start_of(cv[0]->cv), end_of(cv[0]->cv), start_of(cv[1]->cv), 0.6};
  expect_pair(l, cv[0]->cv, cv[1]->cv, on, "line_pair_short_folds.txt");
}

// Pairs built on one line: orders 2 to 5, each curve running one way or
// turning back (several shared stretches a pair), the same curve twice and a
// curve against itself run backwards, rational, poles off the line by up to
// 0.3 dist_tol, in a plane or in space, 1e-3 to 1e3 long.
TEST_F(IntersectTest, CurvesOnALineShareTheirStretches) {
  const double tol = BSparameters[BSTOLDIST];
  const struct {
    const char *name;
    Side a, b;
    double length;
    bool space, off_line;
    int same;  // 1: b is a itself, 2: a run backwards
  } rows[] = {
      {"segment chain / quadratic turning back", {2, {0, 0.5, 1}, {}, {}}, {3, {0.2, 1.3, -0.1, 0.7}, {}, {}}, 1.0, true, false, 0},
      {"polylines turning back", {2, {0, 1, 0.3, 0.9}, {}, {}}, {2, {0.1, 0.8, 0.2, 1.0, 0.5}, {}, {}}, 1e3, false, false, 0},
      {"cubic / quartic turning back", {4, {0, 0.2, 0.5, 0.7, 1}, {0.4}, {}}, {5, {0.05, 0.9, 1.2, 0.1, -0.2, 0.6}, {}, {}}, 10.0, true, true, 0},
      {"rational quadratics turning back", {3, {0, 1.2, 0.4, 0.9}, {}, {0.7, 1.6, 1.1, 0.8}}, {3, {0.3, 0.1, 1.1, 0.5}, {}, {1.3, 0.6, 1.9, 1.0}}, 1e-3, true, false, 0},
      {"quintic / segment chain", {5, {1, 0.1, 0.8, 0.2, 0.9, 0.4}, {}, {}}, {2, {0, 0.35, 0.7, 1.05}, {0.2, 0.3}, {}}, 0.1, false, true, 0},
      {"cubic once more", {4, {0, 0.9, 0.2, 1.1, 0.3, 0.8}, {0.3, 1.7}, {}}, {4, {}, {}, {}}, 100.0, true, false, 1},
      {"rational quartic run backwards", {5, {0, 1, 0.1, 0.9, 0.2}, {}, {1, 0.6, 1.8, 0.7, 1.2}}, {5, {}, {}, {}}, 3.0, false, true, 2},
      {"quadratic / rational cubic, short uneven spans", {3, {0, 0.3, 1, 0.6, 0.1}, {0.001, 0.002}, {}}, {4, {0.9, 0.2, 0.15, 0.7, 0.05}, {}, {0.8, 1.4, 0.6, 1.1, 1.0}}, 2e-3, true, true, 0},
      {"quartics running one way", {5, {0, 0.1, 0.4, 0.5, 0.9, 1}, {}, {}}, {5, {0.3, 0.35, 0.6, 0.8, 1.4, 1.5}, {}, {}}, 500.0, true, false, 0},
  };
  for (const auto &row : rows) {
    P3 n1, n2;
    const Line l = built_line(row.space, &n1, &n2);
    auto build = [&](const Side &s, const std::vector<double> &offs) {
      std::vector<double> xs = s.xs;
      for (double &x : xs) x *= row.length;
      return along_line(l, n1, n2, s.order, clamped(s.order, static_cast<int>(xs.size()), s.inner), xs, offs, s.w);
    };
    const std::vector<double> offs_a = row.off_line ? std::vector<double>{0.3 * tol, -0.1 * tol, -0.2 * tol} : std::vector<double>{};
    const std::vector<double> offs_b = row.off_line ? std::vector<double>{-0.25 * tol, 0.15 * tol} : std::vector<double>{};
    Owned a = build(row.a, offs_a);
    Owned b = row.same == 1 ? copy(a->cv) : row.same == 2 ? reversed(a->cv) : build(row.b, offs_b);
    const OnLine on{start_of(a->cv), end_of(a->cv), start_of(b->cv), end_of(b->cv)};
    expect_pair(l, a->cv, b->cv, on, row.name);
  }
}

// Curved curves with a straight span along one line: each is a chain of
// three Bezier spans joined with continuity C0, the middle one straight
// (running one way, or turning back inside the span), the others leaving
// the line at an angle. Orders 3 to 5, rational, in a plane and in space.
TEST_F(IntersectTest, StraightSpansOfCurvedCurvesShareTheirStretches) {
  struct Side {
    int order;
    std::vector<double> xs, w;  // the straight span's pole coordinates along the line; weights of all poles
  };
  const struct {
    const char *name;
    Side a, b;
    bool space;
  } rows[] = {
      {"cubic turning back / cubic one way", {4, {0, 0.9, -0.3, 0.6}, {}}, {4, {0.1, 0.4, 0.7, 1.0}, {}}, false},
      {"quadratics turning back", {3, {0, 1.1, 0.2}, {}}, {3, {0.9, -0.2, 0.6}, {}}, true},
      {"quartic / rational cubic, both turning back", {5, {0.2, 1.0, 0.1, 0.9, 0.5}, {}},
       {4, {1, -0.1, 1.2, 0.3}, {1, 1.2, 0.7, 1.5, 0.9, 1.3, 0.8, 1.1, 1.0, 0.6}}, true},
  };
  const Motion m = motion_into_space();
  for (const auto &row : rows) {
    // The chain in the plane z = 0 along the x axis, then moved.
    auto chain = [&](const Side &s, double bend) {
      const int k = s.order;
      std::vector<double> cart;
      for (int i = 0; i < k - 1; ++i) {  // first span: comes down to the line
        const double f = static_cast<double>(k - 1 - i) / (k - 1);
        cart.insert(cart.end(), {s.xs.front() - 0.3 * f, bend * f * (1.0 + 0.2 * i), 0.0});
      }
      for (int i = 0; i < k; ++i) cart.insert(cart.end(), {s.xs[i], 0.0, 0.0});
      for (int i = 1; i < k; ++i) {  // last span: leaves it
        const double f = static_cast<double>(i) / (k - 1);
        cart.insert(cart.end(), {s.xs.back() + 0.3 * f, -bend * f * (1.0 + 0.1 * i), 0.0});
      }
      std::vector<double> knots(k, 0.0);
      knots.insert(knots.end(), k - 1, 1.0);
      knots.insert(knots.end(), k - 1, 2.0);
      knots.insert(knots.end(), k, 3.0);
      std::vector<double> w = s.w;
      w.resize(s.w.empty() ? 0 : cart.size() / 3, 1.0);
      Owned plain = make(k, knots, cart, w);
      return row.space ? moved(plain->cv, m) : moved(plain->cv, motion_in_plane());
    };
    Owned a = chain(row.a, 0.4), b = chain(row.b, -0.5);
    const Motion &mm = row.space ? m : motion_in_plane();
    const P3 o{0, 0, 0}, d{1, 0, 0};
    Line l;
    l.o = mm.apply(o.data());
    const P3 tip = mm.apply(d.data());
    for (int c = 0; c < 3; ++c) l.d[c] = tip[c] - l.o[c];
    expect_pair(l, a->cv, b->cv, OnLine{1.0, 2.0, 1.0, 2.0}, row.name);
  }
}

// Recorded pairs whose poles lie up to 8.4e-7 off one line, so that the two
// curves lie within dist_tol of each other along the stretches they share
// only where their offsets from the line agree: an order-7 curve with a
// fast piece beside a quadratic turning back inside its span (once the
// quadratic's whole range paired three times, records 4,150 dist_tol wide),
// an order-8 curve with a fast piece beside a rational order-7 curve (once
// rc -1), and two order-5 curves along each other over a stretch 9 long
// (once 26 points and no overlap).
TEST_F(IntersectTest, RecordedPairsNearALineShareTheirStretches) {
  for (const char *file : {"line_pair_inspan_turn.txt", "line_pair_near_fast.txt", "line_pair_near_points.txt"})
    expect_recorded_pair(file);
}

// Recorded pairs whose poles lie up to 5 to 10 dist_tol off one common line,
// so that the curves keep within dist_tol of each other over parts of the
// stretch they share and part by a few dist_tol elsewhere: a single cubic
// span that strays from the line in its middle beside a quadratic chain
// (its shared run 1.1e5 dist_tol long), and two noisy chains with bulges.
// Once these came back as points only (three of them), each long shared
// run in no record.
TEST_F(IntersectTest, RecordedPairsStrayingFromALineShareTheirStretches) {
  for (const char *file : {"pair_span_strays_from_segment_line.txt", "pair_near_line_apart_in_places.txt"})
    expect_recorded_pair(file);
}

// Pairs near one line, each of a chain of order 5 to 7 with a fast piece
// (a knot interval of 1e-7 to 1e-5 running as far along the line as the
// others) and a quadratic or cubic lying over it, turning back inside its
// span or not. The inner poles of both lie 5e-7 to 9e-7 off the line on one
// side, so that the curves keep within 0.9 dist_tol of each other while
// each strays from the line by more than half of it.
TEST_F(IntersectTest, CurvesNearALineShareTheirStretches) {
  const struct {
    const char *name;
    Side a, b;
    double length;
    bool space;
  } rows[] = {
      {"C0 quintic chain, fast middle piece / quadratic turning back",
       {5, {0, 0.1, 0.25, 0.3, 0.45, 0.6, 0.9, 0.7, 0.95, 0.8, 0.5, 0.3, 0.1},
        {0.4, 0.4, 0.4, 0.4, 0.4000005, 0.4000005, 0.4000005, 0.4000005}, {}},
       {3, {0.05, 1.1, 0.2}, {}, {}}, 10.0, false},
      {"sextic chain, fast first piece / rational cubic",
       {6, {0, 0.3, 0.2, 0.6, 0.5, 0.9, 0.9, 0.8, 0.6, 0.55, 0.3, 0.25}, {1e-5, 1e-5, 1e-5, 1e-5, 1e-5, 1e-5}, {}},
       {4, {0.95, 0.6, 0.4, 0.1}, {}, {1, 1.7, 0.6, 1.2}}, 1.0, true},
      {"C0 septic chain, fast last piece / rational quadratic turning back",
       {7, {0, 0.1, 0.05, 0.3, 0.35, 0.5, 0.6, 0.2, 1.0, 0.9, 0.4, 0.1, 0.7}, {0.7, 0.7, 0.7, 0.7, 0.7, 0.7}, {}},
       {3, {0.9, -0.3, 0.6}, {}, {1.2, 0.5, 0.9}}, 100.0, true},
      {"rational quintic chain, fast piece turning back / cubic turning back twice",
       {5, {0, 0.2, 0.1, 0.4, 0.5, 0.9, 0.3, 1.1, 0.2, 0.35, 0.6, 0.55, 0.8},
        {0.5, 0.5, 0.5, 0.5, 0.5000001, 0.5000001, 0.5000001, 0.5000001},
        {1, 1.4, 0.7, 1.1, 0.9, 1.3, 0.8, 1.5, 1, 0.6, 1.2, 1, 1}},
       {4, {0.05, 1.2, -0.4, 0.9}, {}, {}}, 1e-2, false},
  };
  const double offsets[] = {6e-7, 9e-7, 5e-7, 8e-7, 7e-7, 5.5e-7, 8.5e-7};
  for (const auto &row : rows) {
    P3 n1, n2;
    const Line l = built_line(row.space, &n1, &n2);
    int next = 0;
    auto build = [&](const Side &sd) {
      std::vector<double> xs = sd.xs, offs;
      for (double &x : xs) x *= row.length;
      for (size_t i = 0; i < xs.size(); ++i) {
        const bool inner = i > 0 && i + 1 < xs.size();
        offs.insert(offs.end(), {inner ? offsets[next++ % 7] : 0.0, 0.0});
      }
      return along_line(l, n1, n2, sd.order, clamped(sd.order, static_cast<int>(xs.size()), sd.inner), xs, offs,
                        sd.w);
    };
    Owned a = build(row.a), b = build(row.b);
    const OnLine on{start_of(a->cv), end_of(a->cv), start_of(b->cv), end_of(b->cv)};
    expect_pair(l, a->cv, b->cv, on, row.name);
  }
}

// Parameters over [s, t] (either order): 16 in each knot interval met, so
// that a fast interval is seen.
std::vector<double> knot_samples(const TRVbsp_curve &cv, double s, double t) {
  if (s > t) std::swap(s, t);
  std::vector<double> cuts = {s};
  for (int i = 0; i < cv.num_knots; ++i)
    if (cv.knots[i] > cuts.back() && cv.knots[i] < t) cuts.push_back(cv.knots[i]);
  cuts.push_back(t);
  std::vector<double> out = {s};
  for (size_t j = 0; j + 1 < cuts.size(); ++j)
    for (int i = 1; i <= 16; ++i) out.push_back(cuts[j] + (cuts[j + 1] - cuts[j]) * i / 16);
  return out;
}

// Whether some record of r holds [u0, u1] of the first curve over [v0, v1]
// of the second (either way round), within slack of each end.
bool has_record(const Crossings &r, double u0, double u1, double v0, double v1, double slack) {
  for (int k = 0; k < r.num_over(); ++k) {
    const double a0 = r.o0[2 * k], a1 = r.o0[2 * k + 1], b0 = r.o1[2 * k], b1 = r.o1[2 * k + 1];
    const bool same_way = (a1 - a0) * (b1 - b0) * (u1 - u0) * (v1 - v0) > 0.0;
    if (same_way && std::min(a0, a1) <= std::min(u0, u1) + slack && std::max(a0, a1) >= std::max(u0, u1) - slack &&
        std::min(b0, b1) <= std::min(v0, v1) + slack && std::max(b0, b1) >= std::max(v0, v1) - slack)
      return true;
  }
  return false;
}

// Pairs where one curve runs away from the other inside a fast or straight
// span that the other passes: two C0 chains along one line, one the other
// run backwards except that it leaves the line by 0.5 and comes back inside
// a fast span of 1.4e-6 (once a record paired its whole range, spike and
// all, with the other), and a straight rational span that runs 1.7e-4 past
// its end pole and back, against the segment to that pole (once the whole
// span was paired with the segment). Every record's stretches lie within
// dist_tol of each other, and the stretches the curves share are there.
TEST_F(IntersectTest, OverlapsLeaveOutWhereACurveRunsAway) {
  const double tol = BSparameters[BSTOLDIST];
  const struct {
    const char *file;
    std::vector<std::array<double, 4>> shared;  // (u0, u1, v0, v1)
  } rows[] = {
      {"pair_fast_spike.txt", {{0, 2.2890202, 4.6419988, 2.4816393}, {2.4816380, 2.4816393, 2.2890261, 2.2890202}}},
      {"pair_overshooting_span.txt", {{0, 0.49934, 0, 1}}},
  };
  for (const auto &row : rows) {
    std::vector<Owned> cv = recorded_curves(row.file);
    ASSERT_EQ(cv.size(), 2u) << row.file;
    TRVbsp_curve &a = cv[0]->cv, &b = cv[1]->cv;
    for (const bool swapped : {false, true}) {
      const std::string what = std::string(row.file) + (swapped ? " swapped" : "");
      const Crossings r = swapped ? intersect_swapped(a, b) : intersect(a, b);
      ASSERT_EQ(r.rc, 0) << what;
      for (int k = 0; k < r.num_over(); ++k) {
        const double u0 = r.o0[2 * k], u1 = r.o0[2 * k + 1], v0 = r.o1[2 * k], v1 = r.o1[2 * k + 1];
        double worst = 0.0;
        for (double u : knot_samples(a, u0, u1)) worst = std::max(worst, from_stretch(b, v0, v1, at(a, u)));
        for (double v : knot_samples(b, v0, v1)) worst = std::max(worst, from_stretch(a, u0, u1, at(b, v)));
        EXPECT_LE(worst, tol * (1.0 + 1e-9)) << what << ": record " << k << " (" << u0 << ", " << u1 << ") over ("
                                              << v0 << ", " << v1 << ") pairs stretches " << worst / tol
                                              << " dist_tol apart";
      }
      for (const auto &s : row.shared)
        EXPECT_TRUE(has_record(r, s[0], s[1], s[2], s[3], 1e-6))
            << what << ": no record holds (" << s[0] << ", " << s[1] << ") over (" << s[2] << ", " << s[3] << ")";
    }
  }
}

// A segment and one quadratic span whose end poles lie on the segment's line
// and whose middle pole lies 7e-6 off it, so that the span strays up to 3.5
// dist_tol from the segment in its middle: the span keeps within dist_tol of
// the segment along [0, 0.07737] and [0.92251, 1] of its span (from the
// quadratic, 11,200 dist_tol each). Once only the two ends came back, as
// points. Both stretches come back as records (either argument order), each
// within dist_tol all along (the quadratic's distance from the segment's
// line in closed form) and each ending where the span leaves dist_tol.
TEST_F(IntersectTest, SingleSpanStrayingFromACommonLineKeepsItsStretches) {
  Owned seg = make(2, {0.87473897608702189, 0.87473897608702189, 2.7711467721547534, 2.7711467721547534},
                   {-0.75828441758921428, -1.780590937140188, 0, -0.58620200843490577, -1.4610713588751496, 0});
  const double s0 = -0.92967790611693824, s1 = 1.3288508315533036;
  Owned quad = make(3, {s0, s0, s0, s1, s1, s1},
                    {-0.71789569986127422, -1.7055978767958575, 0, -0.68365566548680767, -1.6420068310400899, 0,
                     -0.64940331014015362, -1.5784224209421522, 0});
  const double tol = BSparameters[BSTOLDIST];
  // The span's distance from the segment's line at its parameter t.
  const std::vector<double> a = cartesian(seg->cv);
  const double dx = a[3] - a[0], dy = a[4] - a[1], len = std::hypot(dx, dy);
  auto away = [&](double t) {
    const P3 p = at(quad->cv, t);
    return std::fabs((p[0] - a[0]) * dy - (p[1] - a[1]) * dx) / len;
  };
  const double want[2][2] = {{-0.9296779, -0.7549423}, {1.1538261, 1.3288508}};
  for (const bool swap : {false, true}) {
    const Crossings r = swap ? intersect(quad->cv, seg->cv) : intersect(seg->cv, quad->cv);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.pts.empty()) << (swap ? "swapped" : "");
    ASSERT_EQ(r.num_over(), 2) << (swap ? "swapped" : "");
    for (int k = 0; k < 2; ++k) {
      // The records ascend on the first curve; on the quadratic they are
      // its two ends' stretches.
      const double *q = swap ? &r.o0[2 * k] : &r.o1[2 * k];
      const double lo = std::min(q[0], q[1]), hi = std::max(q[0], q[1]);
      const int w = lo < 0.0 ? 0 : 1;
      EXPECT_NEAR(lo, want[w][0], 2e-6) << "record " << k;
      EXPECT_NEAR(hi, want[w][1], 2e-6) << "record " << k;
      for (int i = 0; i <= 200; ++i) EXPECT_LE(away(lo + (hi - lo) * i / 200), tol * (1.0 + 1e-9)) << "record " << k;
      for (int e = 0; e < 2; ++e)
        EXPECT_LT(off(seg->cv, swap ? r.o1[2 * k + e] : r.o0[2 * k + e], r.ends[2 * k + e]), tol) << "record " << k;
    }
  }
}
