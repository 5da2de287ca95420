// Loop removal from offsets whose self-intersections nest: an overlap (a
// stretch the curve runs along twice) inside the range that a crossing cuts
// out. The cleaned curve is the curve without the crossing's loop, checked
// against the polyline it must be.
#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/splinekit/offset/offset_fixture.h"

#include "bs_offset.h"

namespace {

class OffsetLoops : public EvalTest {};

using XY = std::array<double, 2>;

// A curve of order k (2 or 3) along the polyline pts, each leg a straight
// span over one unit of parameter (order 3: its middle pole halfway, the
// joints double knots).
struct LoopPolyline {
  std::vector<double> poles, knots;
  TRVbsp_curve cv{};
  LoopPolyline(int k, const std::vector<XY> &pts) {
    const int legs = static_cast<int>(pts.size()) - 1;
    auto add = [&](double x, double y) { poles.insert(poles.end(), {x, y, 0.0}); };
    knots.assign(k, 0.0);
    for (int i = 0; i < legs; ++i) {
      add(pts[i][0], pts[i][1]);
      if (k == 3) add(0.5 * (pts[i][0] + pts[i + 1][0]), 0.5 * (pts[i][1] + pts[i + 1][1]));
      for (int c = 0; c < k - 1; ++c) knots.push_back(i + 1.0);
    }
    add(pts[legs][0], pts[legs][1]);
    knots.back() = legs;
    knots.push_back(legs);
    cv.order = static_cast<TRVshort>(k);
    cv.num_poles = static_cast<TRVlong>(poles.size() / 3);
    cv.poles = poles.data();
    cv.num_knots = static_cast<TRVlong>(knots.size());
    cv.knots = knots.data();
    cv.non_uniform = 1;
    cv.planar = 1;
  }
};

// The tolerances loop removal sets (the dependent ones derived from a tenth
// of the basis tolerance) for the scope; the table as it was afterwards.
struct LoopTolerances {
  std::array<double, BS_NUM_PARAMETERS> saved{};
  LoopTolerances() {
    std::memcpy(saved.data(), BSparameters, sizeof BSparameters);
    BSrc rc = 0;
    BSchgdeppar(BSparameters[BSTOLBASIS] / 10.0, &rc);
  }
  ~LoopTolerances() { std::memcpy(BSparameters, saved.data(), sizeof BSparameters); }
  LoopTolerances(const LoopTolerances &) = delete;
  LoopTolerances &operator=(const LoopTolerances &) = delete;
};

double seg_dist(const std::array<double, 3> &p, const XY &a, const XY &b) {
  const double dx = b[0] - a[0], dy = b[1] - a[1];
  const double s = std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(p[0] - a[0] - s * dx, p[1] - a[1] - s * dy);
}

// The cleaned curve runs along the polyline want from its start to its end:
// every sample lies on it, and the samples' chords add up to its length.
void expect_along(const TRVbsp_curve &cv, const std::vector<XY> &want, const std::string &what) {
  double length = 0.0;
  for (size_t i = 1; i < want.size(); ++i) length += std::hypot(want[i][0] - want[i - 1][0], want[i][1] - want[i - 1][1]);
  const auto s = off_point(cv, off_range_lo(cv)), e = off_point(cv, off_range_hi(cv));
  EXPECT_NEAR(s[0], want.front()[0], 1e-9) << what;
  EXPECT_NEAR(s[1], want.front()[1], 1e-9) << what;
  EXPECT_NEAR(e[0], want.back()[0], 1e-9) << what;
  EXPECT_NEAR(e[1], want.back()[1], 1e-9) << what;
  double chords = 0.0, worst = 0.0;
  std::array<double, 3> prev = s;
  for (int sp = cv.order - 1; sp < cv.num_poles; ++sp) {
    const double a = cv.knots[sp], b = cv.knots[sp + 1];
    if (!(b > a)) continue;
    for (int i = 1; i <= 64; ++i) {
      const auto p = off_point(cv, a + (b - a) * i / 64);
      double d = 1e300;
      for (size_t j = 1; j < want.size(); ++j) d = std::min(d, seg_dist(p, want[j - 1], want[j]));
      worst = std::max(worst, d);
      chords += std::hypot(p[0] - prev[0], p[1] - prev[1]);
      prev = p;
    }
  }
  EXPECT_LT(worst, 1e-9) << what << ": a piece off the polyline kept";
  EXPECT_NEAR(chords, length, 1e-9 * length) << what;
}

// A crossing's loop that holds a stretch run along twice (its two runs
// apart at both ends, so that the overlap is kept): the ranges cut out come
// back from BSpreploop ascending and apart, and BSofrmlp3 keeps the curve
// up to the crossing and after it, nothing of the loop. The curve forwards
// and reversed, with a second loop after the first, of orders 2 and 3.
TEST_F(OffsetLoops, OverlapInsideACrossingsLoopIsCutWithIt) {
  const std::vector<XY> loop = {{-10, 0}, {10, 0}, {10, 6}, {0, 6}, {0, 10}, {6, 10}, {6, 14},
                                {2, 14},  {2, 10}, {8, 10}, {8, 20}, {-5, 20}};
  struct Case {
    std::string what;
    std::vector<XY> pts, want;
  };
  std::vector<Case> cases;
  {
    Case c{"one loop", loop, {{-10, 0}, {-5, 0}, {-5, -5}}};
    c.pts.push_back({-5, -5});
    cases.push_back(c);
    Case r{"one loop reversed", {c.pts.rbegin(), c.pts.rend()}, {c.want.rbegin(), c.want.rend()}};
    cases.push_back(r);
    Case two{"and a second loop", loop, {{-10, 0}, {-5, 0}, {-5, -8}, {-8, -8}}};
    two.pts.insert(two.pts.end(), {{-5, -12}, {-1, -12}, {-1, -8}, {-8, -8}});
    cases.push_back(two);
  }
  for (const Case &c : cases)
    for (const int k : {2, 3})
      for (const short code : {0, 1}) {
        const std::string what = c.what + ", order " + std::to_string(k) + ", code " + std::to_string(code);
        LoopPolyline pl(k, c.pts);
        {
          // The analysis under the tolerances BSofrmlp3 sets.
          LoopTolerances tolerances;
          BSrc rc = 0;
          int n = 0, nover = 0;
          double *a = nullptr, *b = nullptr, *cc = nullptr, *d = nullptr, *e = nullptr, *f = nullptr;
          BScv_slfint(&rc, &pl.cv, &n, &a, &b, &nover, &cc, &d, &e, &f);
          EXPECT_EQ(rc, 0) << what;
          EXPECT_GE(nover, 1) << what << ": no overlap to nest";
          int nsets = 0, nloops = 0, *nlp = nullptr;
          double *sets = nullptr, *lp = nullptr;
          BSpreploop(&rc, &pl.cv, &n, a, b, &nover, cc, d, e, f, &nsets, &sets, &nloops, &nlp, &lp);
          EXPECT_EQ(rc, 0) << what;
          EXPECT_GE(nsets, 1) << what;
          for (int i = 0; i < nsets; ++i) {
            EXPECT_LT(sets[2 * i], sets[2 * i + 1]) << what << ": set " << i;
            if (i > 0) {
              EXPECT_LE(sets[2 * i - 1], sets[2 * i]) << what << ": set " << i << " reaches into the one before";
            }
          }
          for (double *p : {a, b, cc, d, e, f, sets, lp})
            if (p) BSdbgfree(p);
          if (nlp) BSdbgfree(nlp);
        }
        OffResult r;
        BSrc rc = 0;
        BSofrmlp3(&pl.cv, code, &r.num, &r.loops, &r.cv, &rc);
        ASSERT_EQ(rc, 0) << what;
        ASSERT_NE(r.cv, nullptr) << what;
        expect_along(*r.cv, c.want, what);
      }
}

// A crossing that the self-intersection gives twice is one crossing. The
// curve runs out along the x axis, up, back over its own leg in a small loop
// (crossing at (4, 2)) and down across its first leg at (3, 0): every pair
// given twice, the loop nested in the cut-out range comes back once, as
// from the pairs given once, and the cleaned curve runs from the start to
// the crossing and down to the end. Twice given, the nested pair had made a
// loop of two empty stretches, which could not be cut (rc -2).
TEST_F(OffsetLoops, CrossingGivenTwiceIsOneCrossing) {
  const std::vector<XY> pts = {{0, 0}, {6, 0}, {6, 3}, {4, 3}, {4, 1}, {5, 1}, {5, 2}, {3, 2}, {3, -1}};
  const std::vector<XY> want = {{0, 0}, {3, 0}, {3, -1}};
  const std::vector<XY> loop = {{4, 2}, {4, 1}, {5, 1}, {5, 2}, {4, 2}};
  for (const int k : {2, 3}) {
    LoopPolyline pl(k, pts);
    // The crossings: (3, 0) halfway along the first leg and two thirds along
    // the last; (4, 2) halfway along the fourth leg and the seventh.
    std::vector<double> a = {0.5, 3.5, 0.5, 3.5}, b = {7.0 + 2.0 / 3.0, 6.5, 7.0 + 2.0 / 3.0, 6.5};
    for (const int n : {2, 4}) {
      const std::string what = "order " + std::to_string(k) + (n == 4 ? ", every pair twice" : ", once");
      int n_int = n, nover = 0;
      OffResult r;
      BSrc rc = 0;
      const TRVboolean ok = BSpartloop2(&rc, &pl.cv, &n_int, a.data(), b.data(), &nover, nullptr, nullptr,
                                        nullptr, nullptr, 1, &r.cv, &r.num, &r.loops);
      ASSERT_EQ(rc, 0) << what;
      ASSERT_TRUE(ok) << what;
      expect_along(*r.cv, want, what);
      ASSERT_EQ(r.num, 1) << what;
      expect_along(*r.loops[0], loop, what + ", the loop");
    }
  }
}

// Two small loops side by side inside the range a crossing cuts out: the
// curve runs out along the x axis, curls up and back across its own leg at
// (3, 0), runs on below, curls again across that run at (6, -1), and comes
// round to cross its first leg at (1, 0). The nested crossings do not nest
// in each other, so each gives a loop of its own; taken as one loop of four
// parameters, the second stretch ran backwards and the loop handed back was
// not closed.
TEST_F(OffsetLoops, LoopsSideBySideInsideACutOutRangeComeBackEachClosed) {
  const std::vector<XY> pts = {{0, 0},  {2, 0},  {4, 0}, {4, 2},  {3, 2},  {3, -1}, {7, -1},
                               {7, 2},  {6, 2},  {6, -2}, {9, -2}, {9, -4}, {1, -4}, {1, 3}};
  const std::vector<XY> want = {{0, 0}, {1, 0}, {1, 3}};
  const std::vector<std::vector<XY>> loops = {{{3, 0}, {4, 0}, {4, 2}, {3, 2}, {3, 0}},
                                              {{6, -1}, {7, -1}, {7, 2}, {6, 2}, {6, -1}}};
  for (const int k : {2, 3}) {
    const std::string what = "order " + std::to_string(k);
    LoopPolyline pl(k, pts);
    // (1, 0) halfway along the first leg and 4/7 along the last; (3, 0)
    // halfway along the second leg and 2/3 along the fifth; (6, -1) 3/4
    // along the sixth and the ninth.
    std::vector<double> a = {0.5, 1.5, 5.75}, b = {12.0 + 4.0 / 7.0, 4.0 + 2.0 / 3.0, 8.75};
    int n_int = 3, nover = 0;
    OffResult r;
    BSrc rc = 0;
    const TRVboolean ok = BSpartloop2(&rc, &pl.cv, &n_int, a.data(), b.data(), &nover, nullptr, nullptr, nullptr,
                                      nullptr, 1, &r.cv, &r.num, &r.loops);
    ASSERT_EQ(rc, 0) << what;
    ASSERT_TRUE(ok) << what;
    expect_along(*r.cv, want, what);
    ASSERT_EQ(r.num, 2) << what;
    for (int i = 0; i < 2; ++i) expect_along(*r.loops[i], loops[i], what + ", loop " + std::to_string(i));
  }
}

// A loop whose crossing lies on a piece that fills a short range of
// parameter (as a corner piece of an offset does): a quadratic that runs
// along the x axis to (4, 0), bends up and back to (2, 0.01), then in a
// curved piece over a parameter range of 2.2e-6 down across its first piece
// to (2, -2), and on to (0, -2). The crossing lies 1.1e-8 into the fast
// piece, within the knot tolerance of its start, yet 0.01 from it: cut at
// the start knot, the junction moved off the crossing and the fast piece's
// first pole was replaced, so that its curve left the input by 2.8e-3.
// The cleaned curve lies on the input curve throughout.
TEST_F(OffsetLoops, CrossingBesideTheKnotOfAFastPieceIsTheJunction) {
  const double fast = 2.2e-6;
  const std::vector<double> knots = {0, 0, 0, 1, 1, 2, 2, 2 + fast, 2 + fast, 3 + fast, 3 + fast, 3 + fast};
  const std::vector<double> cart = {0, 0, 0,  2, 0, 0,  4, 0,  0, 3, 2,  0, 2, 0.01, 0,
                                    3, -1, 0, 2, -2, 0, 1, -2, 0, 0, -2, 0};
  Curve cv(3, knots, cart);
  cv.cv.planar = 1;
  cv.cv.non_uniform = 1;
  // The fast piece (2, 0.01), (3, -1), (2, -2) meets y = 0 where
  // 0.01 - 2.02 t + 0.01 t^2 = 0.
  const double t = (2.02 - std::sqrt(2.02 * 2.02 - 4 * 0.01 * 0.01)) / (2 * 0.01);
  const double x = 2 * (1 - t) * (1 - t) + 6 * t * (1 - t) + 2 * t * t;
  std::vector<double> pars = {x / 4, 2 + fast * t};
  OffResult r;
  BSrc rc = 0;
  {
    // Under the tolerances loop removal sets.
    LoopTolerances tolerances;
    double kt = 0.0;
    BScvkttol2(cv.cv.order, cv.cv.knots, cv.cv.num_poles, cv.cv.poles, cv.cv.weights, &kt, &rc);
    EXPECT_LT(pars[1] - 2.0, kt);
    BSalloccv(3, 3 + cv.cv.num_poles, 0, 0, &r.cv, &rc);
    int n = 1;
    BSremloop(&rc, &cv.cv, &n, pars.data(), r.cv);
  }
  ASSERT_EQ(rc, 0);
  const DenseCurve input(cv.cv, 2000);
  double worst = 0.0;
  for (TRVlong sp = r.cv->order - 1; sp < r.cv->num_poles; ++sp) {
    const double a = r.cv->knots[sp], b = r.cv->knots[sp + 1];
    if (!(b > a)) continue;
    for (int i = 0; i <= 64; ++i) worst = std::max(worst, input.dist(off_point(*r.cv, a + (b - a) * i / 64)));
  }
  EXPECT_LT(worst, 1e-9);
  const auto s = off_point(*r.cv, off_range_lo(*r.cv)), e = off_point(*r.cv, off_range_hi(*r.cv));
  EXPECT_NEAR(s[0], 0.0, 1e-12);
  EXPECT_NEAR(e[0], 0.0, 1e-12);
  EXPECT_NEAR(e[1], -2.0, 1e-12);
}

}  // namespace
