// The span offset's pass limit: a result that meets the tolerance on the last
// allowed refinement pass is accepted, one pass fewer is a failure (-1), and
// the refinement splits spans by their deviation so that small tolerances are
// reached in few passes.
#include <cmath>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/offset.h"

namespace {

struct SpnPassCurve {
  std::vector<double> p, k, w;
  TRVbsp_curve cv{};
  // Cartesian poles; with weights the record stores them multiplied.
  SpnPassCurve(int order, std::vector<double> knots, std::vector<double> poles, std::vector<double> weights = {})
      : p(std::move(poles)), k(std::move(knots)), w(std::move(weights)) {
    cv.order = static_cast<TRVshort>(order);
    cv.num_poles = static_cast<TRVlong>(p.size() / 3);
    cv.num_knots = static_cast<TRVlong>(k.size());
    for (size_t i = 0; i < w.size(); ++i)
      for (int c = 0; c < 3; ++c) p[3 * i + c] *= w[i];
    cv.poles = p.data();
    cv.knots = k.data();
    cv.rational = w.empty() ? 0 : 1;
    cv.weights = w.empty() ? nullptr : w.data();
    cv.planar = 1;
  }
};

// Runs the limited span offset; rc, the passes made and (when asked) the
// most spans that the whole-curve searches of a pass sought feet on.
BSrc spnpass_run(SpnPassCurve &c, double d, double tol, int limit, int *passes, long *sought = nullptr,
                 long sought_floor = splinekit::off::kSpanOffsetSoughtFloor) {
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = tol;
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  BSalloccv(c.cv.order, c.cv.num_poles, 0, 0, &out, &rc);
  double n[3] = {0, 0, 1};
  splinekit::off::span_offset_limited(&c.cv, d, n, 1, out, limit, sought_floor, passes, sought, &rc);
  BSparameters[BSTOLOFFSET] = saved;
  BSrc f = 0;
  BSfreecv(&f, out);
  return rc;
}

TEST(SpanOffsetPasses, MetOnTheLastAllowedPassIsAccepted) {
  struct Row {
    const char *name;
    int order;
    std::vector<double> knots, poles;
    double tol;
  };
  const std::vector<Row> rows = {
      {"cubic 1e-5", 4, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
       {0, 0, 0, 1, 0.6, 0, 2, -0.3, 0, 3, 0.45, 0, 4, 0, 0, 5, 0.3, 0}, 1e-5},
      {"cubic 1e-7", 4, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
       {0, 0, 0, 1, 0.6, 0, 2, -0.3, 0, 3, 0.45, 0, 4, 0, 0, 5, 0.3, 0}, 1e-7},
      {"quintic 1e-7", 6, {0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 2},
       {0, 0, 0, 1, 0.5, 0, 2, 0.2, 0, 3, -0.4, 0, 4, 0.1, 0, 5, 0.6, 0, 6, 0, 0}, 1e-7},
  };
  for (const Row &r : rows) {
    SpnPassCurve c(r.order, r.knots, r.poles);
    int need = -1;
    ASSERT_EQ(spnpass_run(c, 0.3, r.tol, 15, &need), 0) << r.name;
    // Split by their deviation, the spans reach even 1e-7 in a few passes.
    EXPECT_GE(need, 1) << r.name;
    EXPECT_LE(need, 8) << r.name;
    int made = -1;
    EXPECT_EQ(spnpass_run(c, 0.3, r.tol, need, &made), 0) << r.name;
    EXPECT_EQ(made, need) << r.name;
    EXPECT_EQ(spnpass_run(c, 0.3, r.tol, need - 1, &made), BSNOSOLUTION) << r.name;
    EXPECT_EQ(made, need - 1) << r.name;
  }
  BSdbginit();
}

}  // namespace

namespace {

// A quadratic of five poles about 20 across.
SpnPassCurve spnpass_small_quadratic() {
  return SpnPassCurve(3, {1, 1, 1, 2, 3, 4, 4, 4},
                      {0, 0, 0, 0, 20, 0, 3, -1, 0, 4, 3, 0, 6, 0, 0});
}

}  // namespace

// A distance so large against the curve that the spans the tolerance asks for
// exceed any record the refinement may grow to fails after the first sample
// test, instead of refining pass after pass (before, 1.2e9 refined for
// minutes and hundreds of megabytes); a moderate distance is still met.
TEST(SpanOffsetPasses, UnreachableToleranceFailsAtTheFirstPass) {
  struct Row {
    double d;
    int limit;  // passes allowed
    BSrc rc;
    int max_made;  // most passes made
  } rows[] = {{1.2e9, 4, BSNOSOLUTION, 0}, {-1.2e9, 4, BSNOSOLUTION, 0},
              {1e8, 4, BSNOSOLUTION, 0},   {1e12, 4, BSNOSOLUTION, 0},
              {1.0, 15, 0, 10},            {100.0, 15, 0, 15}};
  for (const Row &r : rows) {
    SpnPassCurve c = spnpass_small_quadratic();
    int made = -1;
    EXPECT_EQ(spnpass_run(c, r.d, 1e-3, r.limit, &made), r.rc) << r.d;
    EXPECT_GE(made, 0) << r.d;
    EXPECT_LE(made, r.max_made) << r.d;
  }
  // The same through the public offset entry.
  SpnPassCurve c = spnpass_small_quadratic();
  double q[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
  TRVshort right = 1;
  TRVbsp_curve *off = nullptr, **loops = nullptr;
  int num = 0;
  BSrc rc = 0;
  BScvoffsetd(&c.cv, 1.2e9, q, 1, 0, 0, &right, normal, &off, &num, &loops, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(off, nullptr);
  EXPECT_EQ(num, 0);
  BSdbginit();
}

// A rational quadratic whose last weight is 3.3e17 reaches its last pole
// within a parameter of about 1e-8 and then stands nearly still while its
// normal turns: the polygon offset cannot follow, and every pass multiplies
// the failing spans while their deviations do not come down. The refinement
// stops after the third pass (before, it grew the curve threefold a pass
// with a closest-point search over the whole curve per sample: hours for the
// fifteen passes); a moderate weight there still converges.
TEST(SpanOffsetPasses, DivergingRefinementStops) {
  struct Row {
    double weight;
    BSrc rc;
    int max_made;
  } rows[] = {{3.3e17, BSNOSOLUTION, 3}, {3.0, 0, 15}};
  for (const Row &r : rows) {
    SpnPassCurve c(3, {0, 0, 0, 1, 1, 1}, {4, 0, 0, 4, 1, 0, 0, 1, 0}, {4.0, 0.7071067811865476, r.weight});
    int made = -1;
    EXPECT_EQ(spnpass_run(c, -0.6, 1e-3, 6, &made), r.rc) << r.weight;
    EXPECT_GE(made, 0) << r.weight;
    EXPECT_LE(made, r.max_made) << r.weight;
  }
  BSdbginit();
}

// A smooth cubic about 4e6 long offset by 1e6: outward the refinement
// converges without a search over the whole curve; inward the distance
// exceeds the curve's radius of curvature, and the polygon offset's spans
// around the cusps of the exact offset would keep failing, their samples
// needing whole-curve searches by the thousand (before, it failed only in its
// fourteenth pass, after 15 s). Both need far more spans of the polygon
// offset than the interpolated offset needs, which takes over at once and
// meets the tolerance with no search over the whole curve.
TEST(SpanOffsetPasses, WholeCurveSearchesAreBounded) {
  struct Row {
    double d;
    long floor;
    BSrc rc;
    long min_sought, max_sought;
  } rows[] = {{1e6, splinekit::off::kSpanOffsetSoughtFloor, 0, 0, 0},
              {1e6, 20000, 0, 0, 0},
              {-1e6, 20000, 0, 0, 0}};
  for (const Row &r : rows) {
    SpnPassCurve c(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1e6, 1, 0, 2e6, -1e6, 0, 3e6, 0, 0, 4e6, 1e6, 0});
    int made = -1;
    long sought = -1;
    EXPECT_EQ(spnpass_run(c, r.d, 1e-3, 15, &made, &sought, r.floor), r.rc) << r.d;
    EXPECT_GE(sought, r.min_sought) << r.d;
    EXPECT_LE(sought, r.max_sought) << r.d;
  }
  BSdbginit();
}
