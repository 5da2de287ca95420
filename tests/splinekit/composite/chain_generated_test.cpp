// Generated chains (chain_generator.h) with one distance whose offsets were
// wrong, judged independently: every point of a curve's exact offset that
// lies clear of every curve's distance is on the result, nothing of the
// result comes nearer the chain than the distance, and a closed chain's
// offset closes.
#include "tests/splinekit/composite/chain_generator.h"
#include "tests/splinekit/eval/eval_fixture.h"

#include "bs_offset.h"

namespace chain_generated_test {

class CmpChainGenerated : public EvalTest {};

using chainfx::P3;

using chaingen::OffsetTolerance;

struct Row {
  unsigned seed;
  const char *what;
  bool negate = false;  // the distance negated: the offset to the other side
  bool spike = false;
  int order = 0;  // every spline edge of this order when nonzero
  int rotate = 0;  // the closed chain started at this curve
  bool per_curve = false;  // a distance per curve
};

// The generated chain of row offset at offset_tol 1e-6 and judged: it
// succeeds, its pieces follow each other, every point of the exact offset
// clear of the other curves' distances is on it, and no sample of it lies
// nearer the chain or (following its own curve) farther than the distance.
// *elsewhere, when asked for, counts the points of the exact offset found
// only on what came back with the loops; at least min_points are judged, and
// some lie on the result. With a distance per curve the exact offset's
// points missed are not judged (a piece keeps the smaller of two distances),
// only that the result holds some of them.
void expect_offset_judged_right(const Row &row, int *elsewhere = nullptr, int min_points = 21) {
  SCOPED_TRACE(std::to_string(row.seed) + " " + row.what);
  const OffsetTolerance tol(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]) * 1.01;
  chaingen::GenChain g = chaingen::generate(row.seed, row.per_curve, row.spike, row.order);
  std::rotate(g.segs.begin(), g.segs.begin() + row.rotate, g.segs.end());
  if (g.dist.size() == g.segs.size()) std::rotate(g.dist.begin(), g.dist.begin() + row.rotate, g.dist.end());
  chainfx::Chain ch(g.segs);
  chainfx::CmpResult r(ch.n());
  chaingen::offset_generated(g, ch, r, row.negate);
  ASSERT_EQ(r.rc, 0);
  EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, g.closed), 2 * BSparameters[BSTOLDIST]);
  const double side = (g.right_side ? 1.0 : -1.0) * (row.negate ? -1.0 : 1.0);
  int points = 0, found = 0;
  const double miss = chaingen::cover_miss(r, ch, g.dist, side, slack, elsewhere, &points, 8, nullptr, g.fillet == 0,
                                           &found);
  if (!row.per_curve) EXPECT_LE(miss, slack);
  EXPECT_GE(points, min_points);
  EXPECT_GE(found, 1);
  const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, g.closed, 2);
  EXPECT_GE(v.near, -slack) << "piece " << v.near_piece << " at " << v.near_at[0] << " " << v.near_at[1];
  EXPECT_LE(v.far, slack) << "piece " << v.far_piece << " at " << v.far_at[0] << " " << v.far_at[1];
}

// At offset_tol 1e-6, with sharp corners: a piece's extension missed the
// other piece's end about the corner (an arc's offset continued along its
// circle, a spline's offset continued along its last span, which is short at
// that tolerance) and ran on to cross the other piece away from the corner;
// cutting that piece there dropped a stretch of true offset (lying outside
// the band of the extended piece's curve), and the result followed the
// continued circle instead. About a hook (a spline turning tighter than the
// distance just past a joint), a line's extension crossed the hook's offset
// past its swallowtail: the middle of the stretch cut off lay in the
// swallowtail, within the line's band, and the true offset round the
// pocket between the line and the hook was lost. The pieces are joined by
// the corner piece.
TEST_F(CmpChainGenerated, SharpCornersJoinedAboutTheCorner) {
  const std::vector<Row> rows = {
      {2, "a nearly straight spline into an arc, outward by a negative distance", true},
      {10, "an arc into a cubic spline, its circle crossing the spline's offset 1.1 from the corner", true},
      {171, "open, an arc into an order-8 spline, its circle crossing the spline's offset past the corner", true},
      {258, "closed, a line into a hooked cubic spline, to the other side, a pocket of 0.12 lost", true},
      {351, "closed, a line into a hooked cubic spline, as drawn, a pocket of 0.28 lost"},
  };
  for (const Row &row : rows) expect_offset_judged_right(row);
}

// Closed chains about a sharp spike whose loop removal left nothing at the
// distance (the loop sets were cut at the wrong crossings, the stretches at
// the distance lying in what they cut out), and the call failed with
// BSNOSOLUTION although the offset exists. The offset is made from the raw
// chain by the near trim instead.
TEST_F(CmpChainGenerated, NothingLeftByLoopRemovalOffsetFromTheRawChain) {
  const std::vector<Row> rows = {
      {289, "closed, a spike, one distance as drawn"},
      {166, "closed, a spike on every chain, to the other side", true, true},
  };
  for (const Row &row : rows) expect_offset_judged_right(row);
}

// Chains whose neighbouring offsets run together within dist_tol about
// their joints: the crossings the joints and loop removal are made from
// are the points where the offsets meet, not a shared stretch traced as an
// overlap (which left the loop sets without their crossings, and the call
// ended with BSNOSOLUTION).
TEST_F(CmpChainGenerated, OffsetsRunningTogetherAtJointsMeetAtPoints) {
  const std::vector<Row> rows = {
      {51, "closed, one distance as drawn"},
      {10, "closed, order-3 splines, as drawn", false, false, 3},
      {235, "open, to the other side", true},
  };
  for (const Row &row : rows) expect_offset_judged_right(row);
}

// At offset_tol 1e-6, the raw offset about a cusp can cross itself many
// times in a cluster of tiny loops (sizes of 1e-6 to 1e-4), more loops than
// the caller's 2 x num_cvs + 1 arrays hold, and the call failed with
// BSINARG although the offset exists. The stretches cut out are handed back
// whole instead: the offset is the one made with the loops dropped, and
// what was cut off is all handed back. Where the stretches, a curve for
// each piece they run over, do not fit either, each stretch is handed back
// as one curve.
TEST_F(CmpChainGenerated, MoreLoopsThanTheArraysHoldHandedBackAsTheStretchesCutOut) {
  struct LoopRow {
    Row row;
    bool loops_beyond;  // the loops alone are more than the arrays hold
  };
  const std::vector<LoopRow> table = {
      {{61, "open, to the other side, 18 loops for 11 places", true}, true},
      {{57, "open, order-5 splines, 18 loops for 15 places", false, false, 5}, true},
      {{169, "closed, a spike, 19 loops, 17 stretches over 22 pieces for 21 places", false, true}, false},
  };
  const OffsetTolerance tol(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]) * 1.01;
  for (const LoopRow &lr : table) {
    const Row &row = lr.row;
    SCOPED_TRACE(std::to_string(row.seed) + " " + row.what);
    const chaingen::GenChain g = chaingen::generate(row.seed, false, row.spike, row.order);
    chainfx::Chain ch(g.segs);
    chainfx::CmpResult dropped(ch.n());
    chaingen::offset_generated(g, ch, dropped, row.negate, 2);
    ASSERT_EQ(dropped.rc, 0);
    if (lr.loops_beyond) ASSERT_GT(dropped.num_loops, 2 * ch.n() + 1);
    chainfx::CmpResult r(ch.n());
    chaingen::offset_generated(g, ch, r, row.negate, 1);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(chainfx::signature(r), chainfx::signature(dropped));
    EXPECT_GE(r.num_loops, 1);
    EXPECT_LE(r.num_loops, 2 * ch.n() + 1);
    // The result and the stretches handed back together hold every point of
    // the exact offset.
    const double side = (g.right_side ? 1.0 : -1.0) * (row.negate ? -1.0 : 1.0);
    int elsewhere = 0, points = 0;
    EXPECT_LE(chaingen::cover_miss(r, ch, g.dist, side, slack, &elsewhere, &points, 8, nullptr, g.fillet == 0),
              slack);
    EXPECT_GT(points, 20);
    const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, g.closed, 2);
    EXPECT_GE(v.near, -slack);
    EXPECT_FALSE(v.gap);
  }
}

// A joint where the chain turns back almost on itself (176 degrees between
// the tangents of two order-7 splines) just after crossing itself: the
// offsets on the inside of the turn run apart and never cross, and the joint
// was taken as an overlap; extended or cut against a neighbour, the stretch
// of offset through the joint was trimmed away, and the result broke there
// with a gap of 1.34. The offsets are joined by the arc about the joint
// point.
TEST_F(CmpChainGenerated, JointTurningBackOnItselfJoinedRoundItsPoint) {
  const std::vector<Row> rows = {
      {16, "closed, order-7 splines, the offsets of a joint turning back run apart", false, false, 7},
  };
  for (const Row &row : rows) expect_offset_judged_right(row);
}

// A closed chain whose seam joint turns inwards at a small angle: the
// offset's two ends reach past their crossing by less than the start test
// looks in from the start, so the start lay in the small loop about the
// seam while the test saw the outer run. Loop removal then took the whole
// offset but that loop as the loop, and a speck of 1e-4 came back as the
// offset. The start is moved onto the outer run.
TEST_F(CmpChainGenerated, StartInASmallLoopAboutTheSeamMovedOntoTheOuterRun) {
  const std::vector<Row> rows = {
      {0, "closed, order-8 splines, as drawn", false, false, 8},
  };
  for (const Row &row : rows) expect_offset_judged_right(row);
}

// With sharp corners the offsets about a joint are extended to meet. Where
// one offset's extension crosses the other offset before that one's end
// (the curve curls towards the joint), they meet at that crossing, and the
// corner they make covers the stretch of the curled offset between the
// crossing and its end, which lies between the curves' band and the corner.
TEST_F(CmpChainGenerated, SharpJointsCoverTheCurledOffsetTheyCut) {
  const std::vector<Row> rows = {
      {5, "closed, order-5 splines, to the other side, a line's extension crossing the last curve's offset", true,
       false, 5},
  };
  for (const Row &row : rows) expect_offset_judged_right(row);
}

// With sharp corners, the tip of a narrow spike (two lines out and back at
// a few degrees) turning away from the offset's side was continued to where
// the two offsets' tangents meet: a point 12 to 60 long that reached across
// other curves of the chain. Loop removal then kept that point and cut away
// the offset about the tip (and the stretches of other curves' offsets the
// point's wedge covered) with the loops. The tip is rounded about its point
// where the continuation would run into the chain's band.
TEST_F(CmpChainGenerated, SpikeTipWhosePointReachesAcrossTheChainRounded) {
  const std::vector<Row> rows = {
      {164, "closed, to the other side, the point 60 long across the chain", true, true},
      {167, "open, as drawn, the point 12 long across the curves before the spike", false, true},
      {255, "closed, to the other side, the point crossing the chain's next corner", true, true},
  };
  for (const Row &row : rows) expect_offset_judged_right(row);
}

// About a narrow spike (or a zigzag of a line out and back) whose tip
// turns away from the offset's side, the offset round the tip is cut off
// from the rest by the bands of the curves about it: a run of its own. Loop
// removal cut it out with the stretch from one crossing of the raw offset
// to the other, and handed back only the small loops found nested in that
// stretch, so the run was lost. What the nested loops leave of the stretch
// now comes back with the loops too.
TEST_F(CmpChainGenerated, RunRoundASpikeTipCutOutWithNestedLoopsHandedBack) {
  const std::vector<Row> rows = {
      {343, "open, as drawn, two sibling loops nested in the stretch"},
      {356, "open, a spike, as drawn, nine small loops at a joint nested in the stretch", false, true},
  };
  for (const Row &row : rows) {
    int elsewhere = 0;
    expect_offset_judged_right(row, &elsewhere);
    EXPECT_GE(elsewhere, 1) << row.seed;
  }
}

// A closed chain whose curve turns back at a cusp (a spike within one
// curve), offset to the outside: the offsets of the cusp's two legs end on
// either side of its tip, two distances apart, and the straight piece or
// the arcs along a chord between them would cross the tip. The bridge
// rounds the tip about its point, turning the way the legs' offsets turn,
// and the offset closes (a gap of 1.13 before).
TEST_F(CmpChainGenerated, OffsetsEndingOnEitherSideOfACuspsTipJoinedRoundIt) {
  expect_offset_judged_right({373, "closed, a spike, to the other side, the cusp's tip rounded", true, true});
}

// The same chain offset to the inside, where it is narrow but for one
// part: two offsets crossing twice about the narrow part bound the inner
// offset there, and loop removal cut it out as a loop, leaving only the arc
// round the cusp's tip (which lies outside the chain) to come back as the
// offset, open. The raw chain trimmed by the near cut alone, its runs closed
// where their ends cross across the near stretches between, gives the
// closed inner offset; the arc comes back with the loops.
TEST_F(CmpChainGenerated, InnerOffsetCutOutWithALoopComesBackClosed) {
  int elsewhere = 0;
  expect_offset_judged_right({373, "closed, a spike, as drawn, the inner offset", false, true}, &elsewhere, 10);
  EXPECT_LE(elsewhere, 1);
}

// A closed chain that crosses itself just before a sharp joint turning back
// on itself (176 degrees), its tip a sliver beyond the crossing. To the side
// outside the sliver the two offsets there leave a gap about the tip and
// cross each other only beyond the chain's crossing: the joint took that
// crossing for their meeting and cut both back to it, dropping the offset
// about the tip (1.24 uncovered), at the seam and at an inner joint alike.
// The offset about the tip is a run of its own, handed back with the loops;
// at the seam the start is moved off it. To the other side the offsets run
// apart about the tip: the closing joint cut or lengthened them instead of
// joining them round the joint point as an inner joint does, the near trim
// left them 0.46 apart on either side of the tip, and a bridge along the
// chord between them would run through the sliver: the chain was left open
// there. The seam joint is rounded as the inner joints are, and a bridge
// between ends about a tip is taken round it. The same chain started at
// either leg of its spike (legs closer than the distance): the raw offset
// there is a lobe round the spike's tip from the crossing of the offsets
// beside the spike, holding the seam but not the crossing the seam checks
// look for; the loop sets taken from there kept the lobe and handed back
// the offset with the loops (a piece of 0.48 left open). The start is moved
// where the loop sets keep the offset at the distance.
TEST_F(CmpChainGenerated, JointTurningBackPastTheChainsCrossingKeepsTheOffsetAboutItsTip) {
  const std::vector<Row> rows = {
      {181, "closed, as drawn, the tip at the seam"},
      {181, "closed, as drawn, the tip at an inner joint", false, false, 0, 2},
      {181, "closed, to the other side, the tip at the seam", true},
      {181, "closed, as drawn, the seam at the base of the spike, before it", false, false, 0, 1},
      {181, "closed, as drawn, the seam at the base of the spike, after it", false, false, 0, 3},
  };
  for (const Row &row : rows) expect_offset_judged_right(row);
}

// The judge of what the result covers: a closed chain's right offset with
// its result and its loops exchanged, as a call that keeps a lobe and hands
// the offset back with the loops answers. No point of the exact offset
// lies on that result, every one judged lies on the loops: the judge counts
// them found elsewhere and none found, which callers take for the wrong
// run. The answer as made has them all found.
TEST_F(CmpChainGenerated, JudgeFindsNoneOfTheOffsetOnAResultThatIsTheLoops) {
  const OffsetTolerance tol(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]) * 1.01;
  const chaingen::GenChain g = chaingen::generate(104, false, true);
  ASSERT_TRUE(g.closed);
  chainfx::Chain ch(g.segs);
  chainfx::CmpResult r(ch.n());
  chaingen::offset_generated(g, ch, r);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GE(r.num_loops, 1);
  const double side = g.right_side ? 1.0 : -1.0;
  int elsewhere = -1, points = 0, found = 0;
  EXPECT_LE(chaingen::cover_miss(r, ch, g.dist, side, slack, &elsewhere, &points, 8, nullptr, g.fillet == 0, &found),
            slack);
  EXPECT_GT(points, 20);
  EXPECT_EQ(found, points);
  EXPECT_EQ(elsewhere, 0);
  // The same curves, the result and the loops exchanged.
  chainfx::CmpResult x(ch.n());
  const int num = r.num, loops = r.loop_curves();
  ASSERT_LE(num, static_cast<int>(x.loops.size()));
  for (int i = 0; i < loops; ++i) std::swap(x.off[i], r.loops[i]);
  for (int i = 0; i < num; ++i) std::swap(x.loops[i], r.off[i]);
  x.num = loops;
  x.num_loops = 1;
  x.numcvs_lp[0] = num;
  int found_x = -1, points_x = 0;
  elsewhere = 0;
  chaingen::cover_miss(x, ch, g.dist, side, slack, &elsewhere, &points_x, 8, nullptr, g.fillet == 0, &found_x);
  EXPECT_EQ(points_x, points);
  EXPECT_EQ(found_x, 0);
  EXPECT_EQ(elsewhere, points);
}

// Closed chains with a distance per curve started at their curve 1, whose
// raw offset crosses itself about the seam, so that it is restarted on its
// outer run before the loops are cut. The chain restarts only at a piece's
// start or inside its first piece: the start of the piece holding a chosen
// restart lay just before a crossing, inside the loop again, and where a
// piece's start held the restart the outer run there was the offset round a
// spike's tip, a run of its own at the distance. The loops cut from there
// kept a lobe, and the offset came back with the loops (gaps of 0.41 to
// 1.84, or a closed lobe holding none of the offset). The restart is taken
// at the next piece's start where no crossing lies between, and a restart
// in a stretch at the distance that keeps markedly more of the offset is
// preferred.
TEST_F(CmpChainGenerated, RestartAboutTheSeamKeepsTheOffsetNotALobe) {
  const std::vector<Row> rows = {
      {16, "closed, to the other side, a piece's start before the crossing", true, false, 0, 1, true},
      {36, "closed, as drawn, the run round a spike's tip", false, false, 0, 1, true},
      {215, "closed, as drawn, the run round a spike's tip", false, false, 0, 1, true},
      {294, "closed, as drawn, a closed lobe returned", false, false, 0, 1, true},
  };
  for (const Row &row : rows) expect_offset_judged_right(row, nullptr, 16);
}

// Closed chains with a spike, a distance per curve, started at a curve
// where the offset's start lies at the distance, but on the run round the
// spike's tip that the bands of the curves about the spike cut off from the
// rest: the start was taken as it was, and the loop sets kept that run (two
// pieces with a gap of 1.2 to 2.9 between them) while the offset came back
// with the loops. The stretches between the crossings are now judged from
// every start, and the restart moves onto the longer run.
TEST_F(CmpChainGenerated, RestartAboutTheSeamLooksIntoAStartAtTheDistance) {
  const std::vector<Row> rows = {
      {173, "started at curve 1, to the other side", true, false, 0, 1, true},
      {31, "started at curve 2, to the other side", true, false, 0, 2, true},
      {83, "started at curve 2, as drawn", false, false, 0, 2, true},
      {37, "started at curve 3, as drawn", false, false, 0, 3, true},
      {111, "started at curve 3, to the other side, the offset handed back as loops", true, false, 0, 3, true},
  };
  for (const Row &row : rows) expect_offset_judged_right(row);
}

// Closed chains with a spike, a distance per curve, started at curve 1,
// whose run at the distance to keep lies between two crossings inside
// pieces: a restart at a piece's start fell on the other side of a
// crossing, inside the lobe round the spike's tip again, and the result was
// that lobe (two pieces, gaps of 1.66 and 1.51) with the offset handed back
// as loops. The chain restarts inside the piece, at the point chosen.
TEST_F(CmpChainGenerated, RestartAboutTheSeamInsideAPiece) {
  const std::vector<Row> rows = {
      {161, "started at curve 1, to the other side", true, false, 0, 1, true},
      {196, "started at curve 1, as drawn", false, false, 0, 1, true},
  };
  for (const Row &row : rows) expect_offset_judged_right(row, nullptr, 16);
}

// The judge's own distance: a point beside the long leg of a sharp V, near
// its tip, where the short leg's samples lie nearer than any of the long
// leg's. The distance is found on the long leg, not on the short one.
TEST_F(CmpChainGenerated, JudgeFindsALongLegPassingBetweenFarSamples) {
  const auto v = chainfx::seg_record(chainfx::seg_spline(
      2, {0, 0, 1, 2, 2},
      {2.03518719, -4.95386965, 0, 2.31368677, -5.34706155, 0, 3.09119413, -1.81378249, 0}));
  const chaingen::CurveDistance judge(&v->cv);
  // On the long leg, 0.066 from the tip; the short leg is 0.049 away.
  const P3 tip{2.31368677, -5.34706155, 0}, far{3.09119413, -1.81378249, 0};
  const double along = 0.0663 / chainfx::dist3(tip, far);
  const P3 p{tip[0] + along * (far[0] - tip[0]), tip[1] + along * (far[1] - tip[1]), 0};
  EXPECT_LT(judge(p), 1e-9);
}

// The judge's own distance: a point of the result of the generated chain
// per 281 (distances per curve, to the side drawn) near the swallowtail of
// the offset of its order-7 curve, whose bend there is about as tight as
// the distance (0.472). Seen from the point, the distance to the curve has
// two valleys within one of the judge's sample steps, 2.1e-6 apart in
// height; the golden sections settled in the higher, and the judge took
// the point for one lying 2.13e-6 beyond the distance. It lies 6.9e-7
// inside it, as the dense search here finds.
TEST_F(CmpChainGenerated, JudgeFindsTheLowerOfTwoValleysInOneStep) {
  const chaingen::GenChain g = chaingen::generate(281, true);
  chainfx::Chain ch(g.segs);
  ASSERT_GE(ch.n(), 6);
  const TRVbsp_curve &cv = *ch.cvs[5];
  ASSERT_EQ(cv.order, 7);
  const chaingen::CurveDistance judge(&cv);
  const P3 p{3.31105591, 3.81661901, 0};
  auto f = [&](double t) {
    const P3 q = chainfx::cpoint(cv, t);
    return std::hypot(q[0] - p[0], q[1] - p[1]);
  };
  const double lo = chainfx::clo(cv), hi = chainfx::chi(cv);
  constexpr int kDense = 20000;
  int at = 0;
  double nearest = f(lo);
  for (int i = 1; i <= kDense; ++i) {
    const double v = f(lo + (hi - lo) * i / kDense);
    if (v < nearest) nearest = v, at = i;
  }
  const chainfx::GoldenBracket b = chainfx::golden_section(
      f, lo + (hi - lo) * std::max(at - 1, 0) / kDense, lo + (hi - lo) * std::min(at + 1, kDense) / kDense);
  const double dense = std::min(b.f1, b.f2);
  EXPECT_LT(dense, g.dist[5]);
  EXPECT_NEAR(judge(p), dense, 1e-9);
}

}  // namespace chain_generated_test
