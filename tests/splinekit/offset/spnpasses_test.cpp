// The span offset's pass limit: a result that meets the tolerance on the last
// allowed refinement pass is accepted, one pass fewer is a failure (-1), and
// the refinement splits spans by their deviation so that small tolerances are
// reached in few passes.
#include <cmath>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/offset.h"
#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/offset_record.h"

namespace {

struct SpnPassCurve {
  std::vector<double> p, k, w;
  TRVbsp_curve cv{};
  // Cartesian poles; with weights the record stores them multiplied.
  // homogeneous: the poles are given multiplied by their weights already.
  SpnPassCurve(int order, std::vector<double> knots, std::vector<double> poles, std::vector<double> weights = {},
               bool homogeneous = false)
      : p(std::move(poles)), k(std::move(knots)), w(std::move(weights)) {
    cv.order = static_cast<TRVshort>(order);
    cv.num_poles = static_cast<TRVlong>(p.size() / 3);
    cv.num_knots = static_cast<TRVlong>(k.size());
    for (size_t i = 0; i < w.size() && !homogeneous; ++i)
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
// With `kept` given, the offset record is handed over there (the caller
// frees it) instead of being freed.
BSrc spnpass_run(SpnPassCurve &c, double d, double tol, int limit, int *passes, long *sought = nullptr,
                 long sought_floor = splinekit::off::kSpanOffsetSoughtFloor, int right_side = 1,
                 TRVbsp_curve **kept = nullptr) {
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = tol;
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  BSalloccv(c.cv.order, c.cv.num_poles, 0, 0, &out, &rc);
  double n[3] = {0, 0, 1};
  splinekit::off::span_offset_limited(&c.cv, d, n, right_side, out, limit, sought_floor, passes, sought, &rc);
  BSparameters[BSTOLOFFSET] = saved;
  if (kept) {
    *kept = out;
    return rc;
  }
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

// Two periodic rational curves (orders 7 and 8, opened at their seam) whose
// cusp is made of repeated poles: the polygon offset's deviation stays above
// what it was at the first pass, pass after pass, until the span estimate
// cuts it short, and the interpolated offset fails too. Before, the polygon
// refinement then ran again without the estimate, stalling on ever more
// spans whose samples needed whole-curve searches (202,717 and 66,197 spans
// sought in a pass, 10 s and 3.5 s), to end with -1 at the search limit or
// with -6 on a degenerate leg. It now fails at once, its searches seeking
// feet on a few thousand spans in a pass at most.
TEST(SpanOffsetPasses, StalledRefinementFailsWithoutRunningOn) {
  struct Row {
    const char *name;
    int order;
    double d;
    int right_side;
    double tol;
    std::vector<double> knots, poles, weights;  // poles multiplied by their weights
  };
  const std::vector<Row> rows = {
      {"septic", 7, 40.086955440925749, -1, 0.001,
       {6, 6, 6, 6, 6, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 26,
        26, 26, 26, 26, 26},
       {2106.0841108891836, 549.33933213367106, 0, 1897.8613757812811, 494.04546488676164, 0,
        1440.1163596454344, 374.88668322741319, 0, 846.3050647206951, 220.30754430830575, 0,
        1253.8861666988678, 326.40780936215924, 0, 1992.5015364486333, 518.6819018628878, 0,
        1709.6209838199866, 445.04330216626283, 0, 2294.1477559429768, 1463.6334448233613, 0,
        757.50340028687629, 411.13121816319102, 0, 2570.3855023783635, 1649.0840195374394, 0,
        2537.6408042395246, 1905.4790327570404, 0, 5203.6962861754346, 4624.627178358639, 0,
        1026.3983593194807, 1192.6452985276196, 0, 1488.6750274006611, 2074.8308192871573, 0,
        1744.1052135572932, 3767.4289843443462, 0, 259.74879832375831, 759.15105545510551, 0,
        1916.8519862546275, 4985.3541564891348, 0, 255.71450444263405, 669.78336967592259, 0,
        377.63454325110933, 540.77832527931685, 0, 3280.7452248179929, 2978.9323376369152, 0,
        2063.3664294626392, 1321.9019567234329, 0, 1806.5930848710241, 601.08223652528295, 0,
        2911.5681519372179, 784.08960113821149, 0, 2689.4527702928494, 706.64988670886999, 0,
        2314.3068459970859, 604.63319938058055, 0, 2106.0841108891836, 549.33933213367106, 0},
       {1.4049404957688851, 1.2659972781405795, 0.96065150741913441, 0.56454065722894109, 0.83642382652179181,
        1.3291284358408257, 1.1404286634355087, 1.5592747527630588, 0.42392586196571191, 1.2766427587157854,
        1.2256713008196782, 2.3870583142508286, 0.55687281619182782, 0.95241522623518726, 1.5715118994449357,
        0.35052373725594232, 2.8105892692565519, 0.46277957145283999, 0.47449466789159161, 3.0220213248107828,
        1.4088555212651248, 1.210524640980011, 1.9432876441956628, 1.7943108131889691, 1.5438837133971908,
        1.4049404957688851}},
      {"octic", 8, 0.74647347068038628, 1, 0.0001,
       {7, 7, 7, 7, 7, 7, 7, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
        28, 29, 30, 31, 32, 33, 33, 33, 33, 33, 33, 33, 33},
       {-26.716860159485535, -9.9302757529377246, 0, -27.964117758799329, -10.391438339091009, 0,
        -30.506647769927106, -11.336239961792266, 0, -34.251146044117625, -12.72769179527053, 0,
        -38.63345814967883, -14.356154613957596, 0, -43.872607453558558, -16.303017283116066, 0,
        -21.560531330633832, -8.0118719929872348, 0, -9.4446348355862639, -3.5096169089169043, 0,
        -19.878226274480298, -18.985888784440466, 0, -50.292463990740401, -35.786331985354664, 0,
        -13.278866724832559, -11.256455958152486, 0, -30.0680070698489, -26.371788324434974, 0,
        -17.664336593794058, -20.375656560768988, 0, -27.836271208532835, -34.644206532338501, 0,
        -35.817243620897209, -52.734270390749295, 0, -60.314316293948558, -101.6835181195959, 0,
        -20.206512163474084, -45.60013478252317, 0, -9.4260483500128665, -24.297483603274408, 0,
        -26.179354357534994, -78.694863178673074, 0, -4.3405840341434434, -17.132707911611089, 0,
        -18.751077303650526, -73.921595655907979, 0, -2.4244824387779151, -9.0379758793525937, 0,
        -8.1173656105267575, -22.726315196900622, 0, -5.2716817130976441, -10.401212317399944, 0,
        -9.5012199826828354, -13.206165465103334, 0, -10.193559054071441, -11.162906239903403, 0,
        -19.977824812160627, -19.101908294804236, 0, -22.355707671708192, -9.9756685116110173, 0,
        -17.243992496764982, -6.6859020868534094, 0, -19.710737212355536, -7.3801006649464984, 0,
        -23.023102174044336, -8.5692644448725588, 0, -25.469602560171737, -9.4691131667844388, 0,
        -26.716860159485535, -9.9302757529377246, 0},
       {1.0639600400743849, 1.1136032868839074, 1.2148533889545132, 1.3639689670620172, 1.5384839368170879,
        1.7471203735392922, 0.8585959608613879, 0.37610971628159467, 0.91933242357254341, 1.7897727291823695,
        0.45269109836486437, 0.87884491568271361, 0.60222451742216832, 0.91612880206587677,
        1.3023251401321843, 2.5734694703251337, 1.0576123216126683, 0.61745481406920966, 2.0743492297386905,
        0.50424343090140034, 2.4214306535577315, 0.33488653242826638, 0.90534644550858256,
        0.47299606019156853, 0.7937824547049146, 0.55952533199295651, 0.92543617784155963,
        0.90881445808036898, 0.68979233984477673, 0.78555080605392547, 0.91699390809737924,
        1.0143167932648627, 1.0639600400743849}}};
  for (const Row &r : rows) {
    SpnPassCurve c(r.order, r.knots, r.poles, r.weights, true);
    int made = -1;
    long sought = -1;
    EXPECT_EQ(spnpass_run(c, r.d, r.tol, 15, &made, &sought, splinekit::off::kSpanOffsetSoughtFloor,
                          r.right_side),
              BSNOSOLUTION)
        << r.name;
    EXPECT_GE(sought, 0) << r.name;
    EXPECT_LE(sought, 20000) << r.name;
  }
  BSdbginit();
}

// The piece the planar offset hands the span offset for a recorded rational
// periodic octic with its cusp of seven equal poles at the seam (opened
// there), offset by 12.1 on a size of 29 at tolerances of 1e-7 to 1e-8.
// Within about a tenth of a span of the cusp the curve moves with the
// seventh power of the parameter, and its derivative taken from the poles
// themselves carries their rounding: its direction strayed by some 1e-8 of
// a radian, the exact offset points by 2e-7, and the interpolated offset's
// refinement stalled a couple of tolerances off beside the cusp until it
// gave up (-1). The tangent there is taken from the poles' offsets from the
// cusp point, and the piece is offset within each tolerance in a few
// passes, with no whole-curve searches to speak of. No sample of the result
// lies farther from the piece than the distance plus the tolerance (dense
// samples of the piece and a golden-section search; nearer samples lie on
// the loops the trim cuts, and the offset through BScvoffsetd is judged
// both ways by RecordedCuspsOfEqualPolesAreOffsetAtFinerTolerances). Pieces whose
// interpolated offset truly stalls still fail at once
// (StalledRefinementFailsWithoutRunningOn).
TEST(SpanOffsetPasses, CuspPieceIsOffsetAtFineTolerances) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-span-cusp-equal-poles-interpolated-stalls.txt"), &rec));
  SpnPassCurve c(rec.order, rec.knots, rec.poles, rec.weights, true);
  for (const double tol : {1e-7, 3e-8, 1e-8}) {
    int made = -1;
    long sought = -1;
    TRVbsp_curve *off = nullptr;
    EXPECT_EQ(spnpass_run(c, rec.d, tol, 15, &made, &sought, splinekit::off::kSpanOffsetSoughtFloor, rec.right,
                          &off),
              0)
        << tol;
    EXPECT_GE(sought, 0) << tol;
    EXPECT_LE(sought, 2000) << tol;
    EXPECT_LE(made, 8) << tol;
    if (off && off->num_poles >= off->order) {
      EXPECT_LT(off->num_poles, 1024) << tol;
      EXPECT_LE(off_dist_range(*off, c.cv, 8).second, std::fabs(rec.d) + tol) << tol;
    }
    BSrc f = 0;
    if (off) BSfreecv(&f, off);
  }
  BSdbginit();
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

// A rational order-7 span whose last six poles are one point (a straight
// leg run into a cusp of equal poles, cut there), offset by 4.25 at 1e-5:
// the offset is the leg moved along its normal, made at once. The polygon
// offset's refinement made poles a rounding apart near the run, whose
// legs' directions are noise: its deviation jumped between 1e-12 and the
// distance from pass to pass, with whole-curve searches in every pass,
// until the span estimate cut it short at 672 poles.
TEST(SpanOffsetPasses, StraightLegIntoACuspOfEqualPolesIsMovedAlongItsNormal) {
  const double u1 = 0.021469363156329357;
  SpnPassCurve c(7, {0, 0, 0, 0, 0, 0, 0, u1, u1, u1, u1, u1, u1, u1},
                 {-33.665019463517147, -24.180682106837256, 0, -66.953189926816663, -36.336040105165758, 0,
                  -58.604366268465704, -31.805065679415634, 0, -56.604057196837417, -30.719481695607556, 0,
                  -58.871739658694594, -31.950171390450915, 0, -63.91123189200524, -34.685144766617178, 0,
                  -70.646415660278834, -38.340383714711415, 0},
                 {0.37728888221883677, 0.7568388922998428, 0.66246378550508445, 0.63985229076251482,
                  0.66548617444148128, 0.72245259715832988, 0.79858711783147251},
                 true);
  const double d = 4.2546643368273704, tol = 1e-5;
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = tol;
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  BSalloccv(c.cv.order, c.cv.num_poles, 1, 0, &out, &rc);
  ASSERT_EQ(rc, 0);
  double n[3] = {0, 0, 1};
  int made = -1;
  long sought = -1;
  splinekit::off::span_offset_limited(&c.cv, d, n, 1, out, 15, splinekit::off::kSpanOffsetSoughtFloor, &made,
                                      &sought, &rc);
  BSparameters[BSTOLOFFSET] = saved;
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(made, 0);
  EXPECT_EQ(sought, 0);
  EXPECT_EQ(out->num_poles, c.cv.num_poles);
  // The leg's direction and its normal to the right (the side of right_side
  // 1 about +z).
  double e0[2][3], e1[2][3];
  BScveval(&c.cv, 0.0, 0, e0, &rc);
  BScveval(&c.cv, u1, 0, e1, &rc);
  const double lx = e1[0][0] - e0[0][0], ly = e1[0][1] - e0[0][1], l = std::hypot(lx, ly);
  const double nx = ly / l, ny = -lx / l;
  for (int i = 0; i <= 20 && rc == 0; ++i) {
    const double u = u1 * i / 20;
    double p[2][3], q[2][3];
    BScveval(&c.cv, u, 0, p, &rc);
    BScveval(out, u, 0, q, &rc);
    EXPECT_NEAR(q[0][0], p[0][0] + d * nx, 1e-9) << u;
    EXPECT_NEAR(q[0][1], p[0][1] + d * ny, 1e-9) << u;
  }
  EXPECT_EQ(rc, 0);
  BSfreecv(&rc, out);
  BSdbginit();
}
