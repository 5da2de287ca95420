// One robustness table for BScvcvint: every row in both argument orders, as
// given, after a rigid motion and with its knots scaled and shifted. Rows:
// tangent contacts, near tangency, overlaps (identical curves, a sub-curve,
// reversed, across several spans, a closed curve's seam from both sides),
// zero knot intervals, collapsed poles, point curves, crossings on knots,
// rational weights, periodic curves and more candidate spans than the span
// cache holds.
#include <cstdio>
#include <functional>

#include "intersect_fixture.h"

using namespace xtest;

namespace {

// A periodic curve of order k through the closed control polygon pts (the
// first k - 1 poles repeated at the end) on uniform knots.
Owned periodic(const std::vector<P3> &pts, int k) {
  std::vector<double> p;
  const int n = static_cast<int>(pts.size()) + k - 1;
  for (int i = 0; i < n; ++i) {
    const P3 &q = pts[i % pts.size()];
    p.insert(p.end(), q.begin(), q.end());
  }
  std::vector<double> knots;
  for (int i = 0; i < n + k; ++i) knots.push_back(static_cast<double>(i));
  Owned c = make(k, knots, p);
  c->cv.periodic = 1;
  c->cv.phy_closed = 1;
  return c;
}

// The part of a curve between two parameters (BSactivsplt).
Owned part(const TRVbsp_curve &cv, double s0, double s1) {
  std::vector<double> p(3 * (cv.num_poles + 2 * cv.order)), w(cv.num_poles + 2 * cv.order),
      k(cv.num_poles + 3 * cv.order);
  TRVbsp_curve out{};
  out.poles = p.data();
  out.knots = k.data();
  out.weights = w.data();
  const TRVboolean no = 0;
  BSrc rc = 0;
  TRVbsp_curve src = cv;
  BSactivsplt(&rc, &src, &s0, &s1, &out, &no);
  EXPECT_EQ(rc, BSSUCCESS);
  if (!out.rational) out.weights = nullptr;
  return copy(out);
}

Owned parabola(double a, double c, double half = 1.0) {  // y = a x^2 + c on [-half, half] as a Bezier quadratic
  return make(3, {0, 0, 0, 1, 1, 1}, {-half, a * half * half + c, 0, 0, -a * half * half + c, 0, half, a * half * half + c, 0});
}

struct Row {
  std::string what;
  std::function<std::pair<Owned, Owned>()> make;
  int min_points, max_points, overlaps;
  double on_tol;  // points on both curves within this distance
};

std::vector<Row> rows() {
  std::vector<Row> r;
  r.push_back({"tangent line and circle",
               [] { return std::make_pair(line({-3, 2, 0}, {3, 2, 0}), circle({0, 0, 0}, 2.0, {0, 0, 1})); }, 1, 1, 0,
               1e-6});
  r.push_back({"tangent parabola and line",
               [] { return std::make_pair(parabola(1.0, 0.0), line({-2, 0, 0}, {3, 0, 0})); }, 1, 1, 0, 1e-6});
  r.push_back({"two parabolas touching", [] { return std::make_pair(parabola(1.0, 0.0), parabola(-0.5, 0.0)); }, 1,
               1, 0, 1e-6});
  r.push_back({"crossings 1e-4 apart",
               [] { return std::make_pair(parabola(1.0, -2.5e-9), line({-2, 0, 0}, {3, 0, 0})); }, 1, 2, 0, 1e-6});
  r.push_back({"a miss by 1e-7", [] { return std::make_pair(parabola(1.0, 1e-7), line({-2, 0, 0}, {3, 0, 0})); }, 1,
               1, 0, 1e-6});
  r.push_back({"a miss by 1e-5", [] { return std::make_pair(parabola(1.0, 1e-5), line({-2, 0, 0}, {3, 0, 0})); }, 0,
               0, 0, 1e-6});
  r.push_back({"identical cubics", [] {
                 std::mt19937 g(3);
                 Owned a = random_curve(g, 4, 9, true);
                 return std::make_pair(copy(a->cv), std::move(a));
               },
               0, 0, 1, 1e-6});
  r.push_back({"a sub-curve across several spans", [] {
                 // A wave along x (no crossing of its own) and its part.
                 std::vector<double> p, k = {0, 0, 0, 0};
                 for (int i = 0; i < 12; ++i) p.insert(p.end(), {0.3 * i, 0.25 * std::sin(1.7 * i), 0.1 * std::cos(i)});
                 for (int i = 1; i < 9; ++i) k.push_back(i);
                 k.insert(k.end(), 4, 9.0);
                 Owned a = make(4, k, p);
                 Owned b = part(a->cv, 1.3, 6.6);
                 return std::make_pair(std::move(a), std::move(b));
               },
               0, 0, 1, 1e-6});
  r.push_back({"a reversed sub-curve", [] {
                 std::mt19937 g(5);
                 Owned a = random_curve(g, 3, 8, false);
                 Owned b = reversed(part(a->cv, 0.5, 4.25)->cv);
                 return std::make_pair(std::move(a), std::move(b));
               },
               0, 0, 1, 1e-6});
  // A part of a curve against the curve: one overlap over the part, its
  // ends no points of their own.
  for (int seed = 1; seed <= 6; ++seed)
    r.push_back({"the stretch 2.92 to 5.55 of a random curve, seed " + std::to_string(seed), [seed] {
                   std::mt19937 g(static_cast<unsigned>(seed));
                   Owned a = random_curve(g, 3 + seed % 3, 10, false, seed % 2 == 0);
                   Owned b = part(a->cv, 2.92, 5.55);
                   return std::make_pair(std::move(a), std::move(b));
                 },
                 0, 0, 1, 1e-6});
  r.push_back({"a closed curve's seam from both sides", [] {
                 const double c = std::cos(0.5), s = std::sin(0.5);
                 return std::make_pair(circle({0, 0, 0}, 1.0, {0, 0, 1}), arc({c, -s, 0}, {0, 0, 0}, {c, s, 0}, {0, 0, 1}));
               },
               0, 0, 2, 1e-6});
  r.push_back({"zero knot intervals", [] {
                 Owned a = make(4, {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2},
                                {0, 0, 0, 1, 2, 0, 2, -1, 0, 3, 0, 0, 4, 1, 0, 5, -1, 0, 6, 0, 0});
                 return std::make_pair(std::move(a), line({0, 0.2, 0}, {6, 0.2, 0}));
               },
               4, 4, 0, 1e-7});
  r.push_back({"collapsed poles", [] {
                 Owned a = make(4, {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4},
                                {0, 0, 0, 1, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 3, -1, 0});
                 return std::make_pair(std::move(a), line({0, 0.5, 0}, {4, 0.5, 0}));
               },
               2, 2, 0, 1e-7});
  r.push_back({"a point curve on a cubic", [] {
                 std::mt19937 g(6);
                 Owned a = random_curve(g, 4, 7, true);
                 const P3 p = at(a->cv, 1.7);
                 Owned b = make(3, {0, 0, 0, 1, 1, 1}, {p[0], p[1], p[2], p[0], p[1], p[2], p[0], p[1], p[2]});
                 return std::make_pair(std::move(a), std::move(b));
               },
               1, 1, 0, 1e-6});
  r.push_back({"a crossing on knots of both curves", [] {
                 // b is a turned a quarter round a's point at its knot 2.
                 std::mt19937 g(7);
                 Owned a = random_curve(g, 4, 7, true);
                 const P3 p = at(a->cv, 2.0);
                 std::vector<double> q = cartesian(a->cv);
                 for (int i = 0; i < 7; ++i) {
                   const double x = q[3 * i] - p[0], y = q[3 * i + 1] - p[1];
                   q[3 * i] = p[0] - y;
                   q[3 * i + 1] = p[1] + x;
                 }
                 Owned b = make(4, knots_of(a->cv), q);
                 return std::make_pair(std::move(a), std::move(b));
               },
               1, 9, 0, 1e-7});
  r.push_back({"rational weights", [] {
                 Owned a = make(3, {0, 0, 0, 1, 1, 1}, {-1, 0, 0, 0, 3, 0, 1, 0, 0}, {1.0, 4.0, 1.0});
                 Owned b = make(4, {0, 0, 0, 0, 1, 1, 1, 1}, {-1, 1, 0, -0.3, 0.2, 0, 0.3, 3, 0, 1, 0.5, 0},
                                {1.0, 0.3, 3.0, 1.0});
                 return std::make_pair(std::move(a), std::move(b));
               },
               1, 9, 0, 1e-7});
  r.push_back({"periodic curve and a line through its seam", [] {
                 Owned a = periodic({{1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}, 4);
                 const P3 s = at(a->cv, 3.0);
                 return std::make_pair(std::move(a), line({s[0] - 2, s[1], 0}, {s[0] + 2, s[1], 0}));
               },
               2, 2, 0, 1e-7});
  r.push_back({"more than 32 candidate spans", [] {
                 std::vector<double> p, k = {0, 0, 0, 0};
                 for (int i = 0; i < 103; ++i) p.insert(p.end(), {0.1 * i, (i % 2 ? 0.3 : -0.3), 0.0});
                 for (int i = 1; i < 100; ++i) k.push_back(i);
                 k.insert(k.end(), 4, 100.0);
                 Owned a = make(4, k, p);
                 return std::make_pair(std::move(a), line({-1, 0.01, 0}, {11, 0.02, 0}));
               },
               90, 110, 0, 1e-7});
  return r;
}

struct Variant {
  const char *name;
  Motion motion;
  double scale, offset;
};

}  // namespace

TEST_F(IntersectTest, RobustnessTable) {
  const Variant variants[] = {
      {"as given", Motion{}, 1.0, 0.0},
      {"moved", Motion{{1, 2, 3}, 0.9, {10, -3, 7}}, 1.0, 0.0},
      {"knots x1000", Motion{}, 1000.0, 5.0},
      {"knots x0.001", Motion{{0, 0, 1}, -2.1, {0.5, 0.5, 0}}, 0.001, -2.0},
  };
  double worst_cross = 0.0, worst_tangent = 0.0;
  for (const Row &row : rows()) {
    auto [a0, b0] = row.make();
    int reference_points = -1;
    for (const Variant &v : variants) {
      Owned a = rescaled(moved(a0->cv, v.motion)->cv, v.scale, v.offset);
      Owned b = rescaled(moved(b0->cv, v.motion)->cv, v.scale, v.offset);
      a->cv.phy_closed = a0->cv.phy_closed;
      b->cv.phy_closed = b0->cv.phy_closed;
      a->cv.periodic = a0->cv.periodic;
      b->cv.periodic = b0->cv.periodic;
      for (int order = 0; order < 2; ++order) {
        const std::string what = row.what + ", " + v.name + (order ? ", exchanged" : "");
        const Crossings x = order == 0 ? intersect(a->cv, b->cv) : intersect_swapped(a->cv, b->cv);
        ASSERT_EQ(x.rc, 0) << what;
        EXPECT_GE(static_cast<int>(x.pts.size()), row.min_points) << what;
        EXPECT_LE(static_cast<int>(x.pts.size()), row.max_points) << what;
        if (reference_points < 0) reference_points = static_cast<int>(x.pts.size());
        EXPECT_EQ(static_cast<int>(x.pts.size()), reference_points) << what << ": not as in the first run";
        EXPECT_EQ(x.num_over(), row.overlaps) << what;
        for (size_t i = 0; i < x.pts.size(); ++i) {
          const double d = std::max(off(a->cv, x.p0[i], x.pts[i]), off(b->cv, x.p1[i], x.pts[i]));
          EXPECT_LT(d, row.on_tol) << what << " point " << i;
          (row.on_tol > 1e-7 ? worst_tangent : worst_cross) = std::max(row.on_tol > 1e-7 ? worst_tangent : worst_cross, d);
          if (i > 0) EXPECT_LE(x.p0[i - 1], x.p0[i]) << what;
        }
        for (int k = 0; k < x.num_over(); ++k) {
          EXPECT_LE(x.o0[2 * k], x.o0[2 * k + 1]) << what;
          for (int e = 0; e < 2; ++e) {
            EXPECT_LT(off(a->cv, x.o0[2 * k + e], x.ends[2 * k + e]), 1e-6) << what << " overlap " << k;
            EXPECT_LT(off(b->cv, x.o1[2 * k + e], x.ends[2 * k + e]), 1e-6) << what << " overlap " << k;
          }
          // The middle of the overlap on a lies on b.
          const P3 m = at(a->cv, 0.5 * (x.o0[2 * k] + x.o0[2 * k + 1]));
          double best = 1e300;
          for (int s = 0; s <= 2000; ++s) {
            const double t = x.o1[2 * k] + (x.o1[2 * k + 1] - x.o1[2 * k]) * s / 2000.0;
            best = std::min(best, dist(at(b->cv, t).data(), m.data()));
          }
          EXPECT_LT(best, 1e-3 * (1.0 + std::fabs(x.o1[2 * k + 1] - x.o1[2 * k]))) << what << " overlap " << k;
        }
      }
    }
  }
  std::printf("largest distance of a crossing from a curve %.3g, of a tangent contact %.3g\n", worst_cross,
              worst_tangent);
}

// Recorded pairs of valid curves squashed onto a line: a curve with a near
// copy of itself whose knot intervals include one too short for the basis
// with derivatives (beside one just long enough; the two run along each
// other, so there is a record), and two spans of a zig-zag that meet at
// their join, each turning back within itself, the first crossing the
// second's return leg; a short stretch of a zig-zag beside the mouth of a
// hairpin span of its copy on other knots, and a zig-zag beside a fold
// along the same line, where records were once made of stretches that part
// across a turn; a fold polyline whose tip a near copy does not reach, once
// inside a record joined across it, and a zig-zag beside a moved copy whose
// record once ran on past a meeting; a curve and a copy, and two folded
// curves and copies, that keep within dist_tol over part of a span pair
// that does not coincide as a whole (the share of the first curve's range
// they keep within dist_tol / 2 by dense samples, each row's shared, once
// came back as points); folded curves and copies that keep together
// through the fold's tip, where a walk along the run has its foot pass to
// the other leg (the records once stopped at the tip); and a copy whose last
// span turns back in a narrow hook just past a double knot (the record
// stopped at the knot): in both argument orders, with
// duplicates removed or not, the call succeeds, every point lies within
// dist_tol of both curves at its parameters, and every record's two
// stretches lie within dist_tol of each other (sampled both ways, at every
// knot inside them too).
TEST_F(IntersectTest, RecordedSquashedPairsSucceedWithinDistTol) {
  // samples: of each record's stretch; a bulge narrower than a span pair's
  // own samples needs many. shared: the share of the first curve's range
  // that the records must cover (the pair is a curve and a copy of it that
  // keeps within dist_tol but for a narrow bulge).
  const struct {
    const char *file;
    bool record;
    int samples;
    double shared;
  } pairs[] = {{"pair_short_span_squashed.txt", true, 64, 0.0},
               {"pair_fold_legs_at_join.txt", false, 64, 0.0},
               {"pair_short_stretch_beside_hairpin.txt", true, 64, 0.0},
               {"pair_stretch_apart_across_turn.txt", true, 64, 0.0},
               {"pair_spike_inside_joined_stretch.txt", true, 64, 0.0},
               {"pair_stretch_past_meeting.txt", true, 64, 0.0},
               {"pair_narrow_bulge_copy.txt", true, 1024, 0.63},
               {"pair_narrow_bulge_flank.txt", true, 1024, 0.99},
               {"pair_copy_shares_part_of_span.txt", true, 256, 0.45},
               {"pair_fold_copy_shares_part_of_span.txt", true, 256, 0.2},
               {"pair_fold_copy_short_shared_run.txt", true, 256, 0.02},
               {"pair_copy_hook_at_span_start.txt", true, 256, 0.9993},
               {"pair_fold_copy_foot_past_tip.txt", true, 256, 0.95},
               {"pair_fold_copy_foot_past_tip_2.txt", true, 256, 0.85},
               {"pair_fold_copy_foot_past_tip_3.txt", true, 256, 0.85}};
  for (const auto &[file, record, samples_per, shared] : pairs) {
    std::vector<Owned> cv = recorded_curves(file);
    ASSERT_EQ(cv.size(), 2u) << file;
    TRVbsp_curve &a = cv[0]->cv, &b = cv[1]->cv;
    // dist_tol and the rounding of coordinates at the curves' size.
    double size = 1.0;
    for (const TRVbsp_curve *c : {&a, &b})
      for (double x : cartesian(*c)) size = std::max(size, std::fabs(x));
    const double tol = BSparameters[BSTOLDIST] * (1.0 + 1e-9) + 1e-12 * size;
    for (const bool rem_dup : {true, false})
      for (const bool swapped : {false, true}) {
        const std::string what = std::string(file) + (rem_dup ? " rem_dup" : "") + (swapped ? " swapped" : "");
        const Crossings r = swapped ? intersect_swapped(a, b, rem_dup) : intersect(a, b, rem_dup);
        ASSERT_EQ(r.rc, 0) << what;
        for (size_t i = 0; i < r.pts.size(); ++i) {
          EXPECT_LE(off(a, r.p0[i], r.pts[i]), tol) << what << ": point " << i;
          EXPECT_LE(off(b, r.p1[i], r.pts[i]), tol) << what << ": point " << i;
        }
        if (record) EXPECT_GT(r.num_over(), 0) << what;
        double covered = 0.0;
        for (int k = 0; k < r.num_over(); ++k)
          covered += std::fabs(r.o0[2 * k + 1] - r.o0[2 * k]);
        EXPECT_GE(covered, shared * (end_of(a) - start_of(a))) << what;
        for (int k = 0; k < r.num_over(); ++k) {
          const double u0 = r.o0[2 * k], u1 = r.o0[2 * k + 1], v0 = r.o1[2 * k], v1 = r.o1[2 * k + 1];
          // Samples of each stretch: evenly spread, and at every knot
          // inside it (where a polyline or a short span turns).
          auto samples = [&samples_per](const TRVbsp_curve &cv, double s, double t) {
            std::vector<double> at_knots;
            for (int i = 0; i <= samples_per; ++i) at_knots.push_back(s + (t - s) * i / samples_per);
            for (int i = 0; i < cv.num_knots; ++i)
              if (cv.knots[i] > std::min(s, t) && cv.knots[i] < std::max(s, t)) at_knots.push_back(cv.knots[i]);
            return at_knots;
          };
          double worst = 0.0;
          for (double u : samples(a, u0, u1)) worst = std::max(worst, from_stretch(b, v0, v1, at(a, u)));
          for (double v : samples(b, v0, v1)) worst = std::max(worst, from_stretch(a, u0, u1, at(b, v)));
          EXPECT_LE(worst, tol) << what << ": record " << k << " (" << u0 << ", " << u1 << ") over (" << v0 << ", "
                                << v1 << ")";
        }
      }
  }
}

// Recorded pairs of a sharply folded curve and a copy with moved poles,
// whose fold tips lie a little apart: one tip runs on 1.06 and 1.5
// dist_tol past the other's, over a stretch far narrower than the samples
// of the run the two share. A record over the tip once held it. In both
// argument orders, every record's stretches lie within dist_tol of each
// other, judged on dense samples with the largest distance about each of
// their local maxima found by golden sections, and the records still cover
// the run on either side of the tip.
TEST_F(IntersectTest, RecordsEndAtAFoldTipPastTheOther) {
  const struct {
    const char *file;
    double shared;  // the share of the first curve's range the records cover
  } pairs[] = {{"pair_fold_tip_past_copy.txt", 0.0}, {"pair_fold_tip_past_copy_rational.txt", 0.9}};
  constexpr int kDense = 512;
  for (const auto &[file, shared] : pairs) {
    std::vector<Owned> cv = recorded_curves(file);
    ASSERT_EQ(cv.size(), 2u) << file;
    const double tol = BSparameters[BSTOLDIST] * (1.0 + 1e-9) + 1e-11;
    for (const bool swapped : {false, true}) {
      TRVbsp_curve &a = cv[0]->cv, &b = cv[1]->cv;
      const std::string what = std::string(file) + (swapped ? " swapped" : "");
      const Crossings r = swapped ? intersect_swapped(a, b) : intersect(a, b);
      ASSERT_EQ(r.rc, 0) << what;
      double covered = 0.0;
      for (int k = 0; k < r.num_over(); ++k) {
        const double u[2] = {r.o0[2 * k], r.o0[2 * k + 1]}, v[2] = {r.o1[2 * k], r.o1[2 * k + 1]};
        covered += std::fabs(u[1] - u[0]);
        for (int side = 0; side < 2; ++side) {
          const TRVbsp_curve &from = side == 0 ? a : b, &onto = side == 0 ? b : a;
          const double *s = side == 0 ? u : v, *t = side == 0 ? v : u;
          auto gap = [&](double x) { return from_stretch(onto, t[0], t[1], at(from, x)); };
          std::vector<double> d(kDense + 1);
          for (int i = 0; i <= kDense; ++i) d[i] = gap(s[0] + (s[1] - s[0]) * i / kDense);
          double worst = *std::max_element(d.begin(), d.end());
          for (int i = 1; i < kDense; ++i) {
            if (d[i] < d[i - 1] || d[i] < d[i + 1] || d[i] < 0.1 * tol) continue;
            double lo = s[0] + (s[1] - s[0]) * (i - 1) / kDense, hi = s[0] + (s[1] - s[0]) * (i + 1) / kDense;
            for (int it = 0; it < 50; ++it) {
              const double m1 = lo + 0.382 * (hi - lo), m2 = lo + 0.618 * (hi - lo);
              if (gap(m1) > gap(m2))
                hi = m2;
              else
                lo = m1;
            }
            worst = std::max(worst, gap(0.5 * (lo + hi)));
          }
          EXPECT_LE(worst, tol) << what << ": record " << k << " side " << side << " (" << s[0] << ", " << s[1]
                                << ") over (" << t[0] << ", " << t[1] << ")";
        }
      }
      EXPECT_GE(covered, shared * (end_of(a) - start_of(a))) << what;
    }
  }
}

// The folded curve and copy above keep within dist_tol / 2 of each other
// from the start to 0.706 of the first curve's range (dense samples), up to
// the fold's tip. A walk along the shared run from a point on it passes the
// tip of one while its foot on the other turns back; such a walk was once
// dropped whole and the run came back as a dozen points in one argument
// order. In both orders the records cover that run, but for the tip's own
// neighbourhood.
TEST_F(IntersectTest, SharedRunUpToAFoldTipIsOneRecord) {
  std::vector<Owned> cv = recorded_curves("pair_fold_tip_past_copy.txt");
  ASSERT_EQ(cv.size(), 2u);
  TRVbsp_curve &a = cv[0]->cv, &b = cv[1]->cv;
  for (const bool swapped : {false, true}) {
    const Crossings r = swapped ? intersect_swapped(a, b) : intersect(a, b);
    ASSERT_EQ(r.rc, 0) << swapped;
    // The share of [0, 0.7] of a that the records cover.
    std::vector<std::pair<double, double>> on_a;
    for (int k = 0; k < r.num_over(); ++k)
      on_a.push_back({std::min(r.o0[2 * k], r.o0[2 * k + 1]), std::max(r.o0[2 * k], r.o0[2 * k + 1])});
    constexpr int kSteps = 7000;
    int covered = 0;
    for (int i = 0; i < kSteps; ++i) {
      const double t = 0.7 * (i + 0.5) / kSteps;
      for (const auto &[lo, hi] : on_a)
        if (t >= lo && t <= hi) {
          ++covered;
          break;
        }
    }
    EXPECT_GE(covered, kSteps * 99 / 100) << (swapped ? "swapped" : "as given");
  }
}

// Recorded pairs of a curve and a changed copy that keep within dist_tol / 2
// of each other along a stretch through a single meeting: from the start of
// a copy of a part (twice), and about a crossing at 0.16 degrees. The spans
// that carry the change are short, so the two bend apart there faster than
// beside a span of the base's size; each stretch once came back as its
// meeting point alone. Two more whose curvatures at the meeting differ
// beyond that gate: from the start of a copy of a part whose change lies
// beside it, and from the end of a span pair back round a fold's tip, the
// stretch beyond the meeting running on within dist_tol far longer than the
// curvatures there foretell; each stretch once lay in no record. Judged on dense samples of each curve, each measured
// from the whole other curve (from every sample nearer than its neighbours,
// by golden sections): every run within dist_tol / 2 longer than 20
// dist_tol lies in the records but for 10 dist_tol, in both argument
// orders, and every record's stretches keep within dist_tol.
TEST_F(IntersectTest, CopiesRunningOnThroughOneMeetingGiveRecords) {
  constexpr int kPerSpan = 96;
  for (const char *file : {"pair_copy_runs_on_from_its_end.txt", "pair_copy_runs_on_from_its_end_2.txt",
                           "pair_copy_crossing_at_tiny_angle.txt", "pair_copy_starts_on_base_bending_apart.txt",
                           "pair_fold_copy_run_round_tip.txt"}) {
    std::vector<Owned> cv = recorded_curves(file);
    ASSERT_EQ(cv.size(), 2u) << file;
    const double tol = BSparameters[BSTOLDIST];
    for (const bool swapped : {false, true}) {
      const std::string what = std::string(file) + (swapped ? " swapped" : "");
      TRVbsp_curve &a = cv[0]->cv, &b = cv[1]->cv;
      const Crossings r = swapped ? intersect_swapped(a, b) : intersect(a, b);
      ASSERT_EQ(r.rc, 0) << what;
      EXPECT_GT(r.num_over(), 0) << what;
      for (int side = 0; side < 2; ++side) {
        const TRVbsp_curve &from = side == 0 ? a : b, &onto = side == 0 ? b : a;
        const std::vector<double> &rec = side == 0 ? r.o0 : r.o1;
        std::vector<double> ts;
        for (int j = from.order - 1; j < from.num_poles; ++j) {
          const double s = from.knots[j], t = from.knots[j + 1];
          if (!(t > s)) continue;
          for (int i = 0; i < kPerSpan; ++i) ts.push_back(s + (t - s) * i / kPerSpan);
        }
        ts.push_back(end_of(from));
        auto covered = [&](double t) {
          for (size_t k = 0; k + 1 < rec.size(); k += 2)
            if (t >= std::min(rec[k], rec[k + 1]) && t <= std::max(rec[k], rec[k + 1])) return true;
          return false;
        };
        double run = 0.0, lost = 0.0, worst = 0.0;
        bool near_before = false;
        for (size_t i = 0; i < ts.size(); ++i) {
          const bool near = from_stretch(onto, start_of(onto), end_of(onto), at(from, ts[i])) <= 0.5 * tol;
          if (near && near_before) {
            const double step = dist(at(from, ts[i - 1]).data(), at(from, ts[i]).data());
            run += step;
            lost = covered(ts[i - 1]) || covered(ts[i]) ? 0.0 : lost + step;
            if (run > 20.0 * tol) worst = std::max(worst, lost);
          } else if (!near) {
            run = lost = 0.0;
          }
          near_before = near;
        }
        EXPECT_LE(worst, 10.0 * tol) << what << " side " << side << ": a stretch within dist_tol / 2 in no record";
      }
      for (int k = 0; k < r.num_over(); ++k) {
        double apart = 0.0;
        for (int i = 0; i <= 64; ++i) {
          const double u = r.o0[2 * k] + (r.o0[2 * k + 1] - r.o0[2 * k]) * i / 64;
          const double v = r.o1[2 * k] + (r.o1[2 * k + 1] - r.o1[2 * k]) * i / 64;
          apart = std::max(apart, from_stretch(b, r.o1[2 * k], r.o1[2 * k + 1], at(a, u)));
          apart = std::max(apart, from_stretch(a, r.o0[2 * k], r.o0[2 * k + 1], at(b, v)));
        }
        EXPECT_LE(apart, tol * (1.0 + 1e-9) + 1e-12) << what << ": record " << k;
      }
    }
  }
}
