// Chains offset by a distance per curve: where two offsets at different
// distances meet nowhere, the join about their corner keeps the larger
// distance from the corner (an arc of that radius, the nearer offset cut
// where it leaves the circle), so that nothing of it runs into either
// curve's band and a closed chain's offset stays closed. Random chains
// (lines, arcs, splines of orders 2 to 8, tangent and corner joints, sharp
// spikes) are judged against every curve of the chain by samples of their
// own (chain_generator.h).
#include "tests/splinekit/composite/chain_generator.h"
#include "tests/splinekit/eval/eval_fixture.h"

#include "bs_offset.h"

namespace chain_unequal_test {

class CmpChainUnequal : public EvalTest {};

using chainfx::P3;
using chainfx::seg_line;

// A line along x to (4, 0), then one turning 0.2 rad left: offset to the
// left by 0.3 and 0.7, the offsets do not cross (the second starts above
// the first), and a straight piece between their ends would pass nearer the
// second line than 0.3.
std::vector<chainfx::Seg> unequal_bend() {
  return {seg_line({0, 0, 0}, {4, 0, 0}), seg_line({4, 0, 0}, {4 + 4 * std::cos(0.2), 4 * std::sin(0.2), 0})};
}

using chaingen::offset_generated;

TEST_F(CmpChainUnequal, BendJoinedByAnArcOfTheLargerDistance) {
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  for (TRVshort rm_loop : {0, 1}) {
    SCOPED_TRACE("rm_loop " + std::to_string(rm_loop));
    chainfx::Chain ch(unequal_bend());
    chainfx::CmpArgs a;
    a.right_side = 0;
    a.dist = {0.3, 0.7};
    a.rm_loop = rm_loop;
    a.closed = 0;
    chainfx::CmpResult r(ch.n());
    chainfx::run_cmp(ch, a, r);
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.num, 3);
    EXPECT_EQ(r.table[0], 0);
    EXPECT_LT(r.table[1], 0);
    EXPECT_EQ(r.table[2], 1);
    // The first offset ends where it enters the circle of 0.7 about the
    // corner; the arc runs on that circle to the second offset's start.
    const P3 e0 = chainfx::cpoint(*r.off[0], chainfx::chi(*r.off[0]));
    EXPECT_NEAR(e0[0], 4.0 - std::sqrt(0.7 * 0.7 - 0.3 * 0.3), 1e-9);
    EXPECT_NEAR(e0[1], 0.3, 1e-9);
    const P3 s2 = chainfx::cpoint(*r.off[2], chainfx::clo(*r.off[2]));
    EXPECT_NEAR(s2[0], 4.0 - 0.7 * std::sin(0.2), 1e-9);
    EXPECT_NEAR(s2[1], 0.7 * std::cos(0.2), 1e-9);
    for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      const TRVbsp_curve &arc = *r.off[1];
      const P3 p = chainfx::cpoint(arc, chainfx::clo(arc) + f * (chainfx::chi(arc) - chainfx::clo(arc)));
      EXPECT_NEAR(std::hypot(p[0] - 4.0, p[1]), 0.7, 1e-9) << f;
    }
    EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, false), 2 * BSparameters[BSTOLDIST]);
    EXPECT_GE(chainfx::least_margin(r, ch, a.dist), -slack * 1.01);
  }
}

// The same bend in a closed outline offset inward: the offset closes and
// keeps every curve's distance.
TEST_F(CmpChainUnequal, ClosedOutlineWithTheBendStaysClosed) {
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  const double x2 = 4 + 4 * std::cos(0.2), y2 = 4 * std::sin(0.2);
  chainfx::Chain ch({seg_line({0, 0, 0}, {4, 0, 0}), seg_line({4, 0, 0}, {x2, y2, 0}), seg_line({x2, y2, 0}, {x2, 5, 0}),
                     seg_line({x2, 5, 0}, {0, 5, 0}), seg_line({0, 5, 0}, {0, 0, 0})});
  for (TRVshort rm_loop : {1, 2}) {
    SCOPED_TRACE("rm_loop " + std::to_string(rm_loop));
    chainfx::CmpArgs a;
    a.right_side = 0;
    a.dist = {0.3, 0.7, 0.5, 0.4, 0.6};
    a.rm_loop = rm_loop;
    a.closed = 1;
    chainfx::CmpResult r(ch.n());
    chainfx::run_cmp(ch, a, r);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.num_loops, 0);
    EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, true), 2 * BSparameters[BSTOLDIST]);
    EXPECT_EQ(chainfx::cnct_gaps(r, true), 0);
    const chaingen::Verdict v = chaingen::judge(r, ch, a.dist, true);
    EXPECT_GE(v.near, -slack * 1.01);
    EXPECT_LE(v.far, slack * 1.01);
  }
}

// Generated closed chains (at offset_tol 1e-6) whose offsets came back
// open. With a distance per curve: joins between different distances, or
// offsets beside a sharp spike, came nearer a curve than its distance; the
// offsets close and keep every distance, also where the near cut took a
// stretch about a corner that only a bridge following the distance (arcs
// about the corner, the nearer curve's offset) can close again, and where a
// sharp corner's polyline ran across a neighbouring curve (it gives way to
// the arc of the larger distance). With one
// distance: a sharp spike pointing into the outline is a slit narrower than
// twice the distance, and a sharp corner at its mouth continued the offset
// of the slit's far side (all of it in the band of the near side) along its
// end tangent, across the offsets before it, so that loop removal kept that
// continuation and cut off what it crossed; the corner there is rounded,
// and the offset passes the mouth by an arc of the distance.
struct SeedRow {
  unsigned seed;
  const char *what;
  bool per_curve = true, spike = false;
};

TEST_F(CmpChainUnequal, GeneratedClosedChainsStayClosed) {
  const std::vector<SeedRow> rows = {
      {11, "splines, rounded corners, inward"},
      {16, "sharp spike, outward"},
      {17, "arcs and a spline, inward"},
      {19, "sharp spike between splines, outward"},
      {145, "extension past an inner corner between different distances, outward"},
      {311, "rounded corners, the corner between an arc and a spline, inward"},
      {327, "arc of the larger distance entering the nearer curve's band, outward"},
      {387, "sharp corner of a spline and an arc whose end tangents meet across the arc, inward"},
      {32, "one distance, a slit between a line and an arc, outward, sharp corners", false, true},
  };
  const chaingen::OffsetTolerance tolerance(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  for (const SeedRow &row : rows) {
    SCOPED_TRACE(std::to_string(row.seed) + " " + row.what);
    const chaingen::GenChain g = chaingen::generate(row.seed, row.per_curve, row.spike);
    ASSERT_TRUE(g.closed);
    chainfx::Chain ch(g.segs);
    chainfx::CmpResult r(ch.n());
    offset_generated(g, ch, r);
    ASSERT_EQ(r.rc, 0);
    const P3 e = chainfx::cpoint(*r.off[r.num - 1], chainfx::chi(*r.off[r.num - 1]));
    const P3 b = chainfx::cpoint(*r.off[0], chainfx::clo(*r.off[0]));
    EXPECT_LE(chainfx::dist3(e, b), 2 * slack) << "the offset came back open";
    EXPECT_EQ(chainfx::cnct_gaps(r, true), 0);
    const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, true, 2);
    EXPECT_GE(v.near, -slack * 1.01) << "piece " << v.near_piece << " at " << v.near_at[0] << " " << v.near_at[1];
  }
}

// Generated open chains with a distance per curve whose join between two
// offsets at different distances (a straight piece, where they met nowhere)
// was left hanging at the end of the offset once the near cut parted it
// from the offset after it: a piece between offsets keeps the smaller of
// their distances only while it joins both, so what is left of it keeps the
// distance of the offset it still joins, and nothing of the result comes
// nearer a curve than that.
TEST_F(CmpChainUnequal, GeneratedOpenChainsKeepNoHangingJoinNearerThanItsOffset) {
  const std::vector<SeedRow> rows = {
      {185, "inner corner between splines, the chain's start cut off"},
      {335, "ending in a sharp spike, its last offset within the band of the spike's side"},
      {362, "inner corner between splines"},
  };
  const chaingen::OffsetTolerance tolerance(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  for (const SeedRow &row : rows) {
    SCOPED_TRACE(std::to_string(row.seed) + " " + row.what);
    const chaingen::GenChain g = chaingen::generate(row.seed, true);
    ASSERT_FALSE(g.closed);
    chainfx::Chain ch(g.segs);
    chainfx::CmpResult r(ch.n());
    offset_generated(g, ch, r);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(chainfx::cnct_gaps(r, false), 0);
    const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, false, 2);
    EXPECT_FALSE(v.gap);
    EXPECT_GE(v.near, -slack * 1.01) << "piece " << v.near_piece << " at " << v.near_at[0] << " " << v.near_at[1];
  }
}

// Generated chains with a distance per curve whose offsets turn back almost
// on themselves at a joint between different distances: the tangent lines
// of the two offsets' ends meet, but the triangle of the ends and that
// meeting point is a sliver and the rounding conic's shoulder (taken on the
// ray from the chain's corner) falls outside it, so no conic could be made
// and the call failed with BSNOSOLUTION at an inner joint (BScmpextoff) or
// at the closing joint (BScmpoffcls). The corner is the cubic tangent to
// both offsets; the offset is made, nothing of it nearer the chain than its
// distance.
// A generated chain with a distance per curve (seed, to the other side when
// negate) offset at offset_tol 1e-6 and judged: it succeeds, its pieces
// follow each other, and no sample comes nearer the chain than the distance
// or (following its own curve) lies farther than its own.
struct GenRow {
  unsigned seed;
  const char *what;
  bool negate;
};
void expect_within_distances(const GenRow &row) {
  SCOPED_TRACE(std::to_string(row.seed) + " " + row.what);
  const chaingen::OffsetTolerance tolerance(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  const chaingen::GenChain g = chaingen::generate(row.seed, true);
  chainfx::Chain ch(g.segs);
  chainfx::CmpResult r(ch.n());
  offset_generated(g, ch, r, row.negate);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GE(r.num, 1);
  EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, g.closed), 2 * BSparameters[BSTOLDIST]);
  const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, g.closed, 2);
  EXPECT_GE(v.near, -slack * 1.01) << "piece " << v.near_piece << " at " << v.near_at[0] << " " << v.near_at[1];
  EXPECT_LE(v.far, slack * 1.01) << "piece " << v.far_piece << " at " << v.far_at[0] << " " << v.far_at[1];
}

TEST_F(CmpChainUnequal, GeneratedJointsTurningBackBetweenDistancesAreRounded) {
  const std::vector<GenRow> rows = {
      {15, "open, a sharp spike, inner joint", false},
      {107, "open, inner joint", false},
      {158, "closed, the closing joint", false},
      {229, "open, to the other side", true},
  };
  for (const GenRow &row : rows) expect_within_distances(row);
}

// Generated closed chains whose closing joint is smooth (within 3 degrees)
// between a nearer offset ending and a farther one starting, the two
// neither crossing nor meeting by extension: the nearer offset's last pole
// was moved onto the farther one's start, bending its last span out up to
// 0.28 beyond its distance. The offsets step from one distance to the other
// as at the inner joints (rounded about the joint point at the larger
// distance).
TEST_F(CmpChainUnequal, GeneratedSmoothClosingJointsBetweenDistancesKeepTheirDistances) {
  const std::vector<GenRow> rows = {
      {18, "0.51 into 0.66, 0.072 too far before", false},
      {184, "0.33 into 0.47, 0.096 too far before", false},
      {275, "to the other side, 0.37 into 0.77, 0.28 too far before", true},
      {329, "to the other side, 0.31 into 0.78, 0.19 too far before", true},
  };
  for (const GenRow &row : rows) expect_within_distances(row);
}

// A generated closed chain with a distance per curve, to the other side,
// whose near trim put bridges between the stretches it kept: 12 pieces for
// the caller's 2 x 5 + 1 places, and the call failed with BSINARG. A corner
// piece and the bridge after it are joined into one piece to fit; the
// pieces follow each other and keep their distances.
TEST_F(CmpChainUnequal, GeneratedPiecesBeyondTheArrayJoinedToFit) {
  const chaingen::OffsetTolerance tolerance(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  const chaingen::GenChain g = chaingen::generate(181, true);
  ASSERT_TRUE(g.closed);
  chainfx::Chain ch(g.segs);
  chainfx::CmpResult r(ch.n());
  offset_generated(g, ch, r, true);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GE(r.num, 1);
  EXPECT_LE(r.num, 2 * ch.n() + 1);
  EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, false), 2 * BSparameters[BSTOLDIST]);
  const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, g.closed, 2);
  EXPECT_GE(v.near, -slack * 1.01) << "piece " << v.near_piece << " at " << v.near_at[0] << " " << v.near_at[1];
  EXPECT_LE(v.far, slack * 1.01) << "piece " << v.far_piece << " at " << v.far_at[0] << " " << v.far_at[1];
}

// Generated closed chains with a distance per curve and their closing
// joints. 181, to the other side: the joint turns back on itself just past
// a crossing of its two curves (0.51 and 0.67), the offsets lie outside the
// turn, and the arc of the larger distance about the joint point sweeps 224
// degrees, from where the nearer offset enters its circle behind the joint.
// Such an arc was not made (more than half a circle), the connecting line ran
// through the band and was cut off, and the result was open at the seam by
// 1.22. 399, as drawn: a smooth joint (0.21 into 0.75) where the farther
// offset was cut short of the joint; an arc through its cut end is no arc
// about the joint and bulges 1.5 from the chain. Each result closes, keeps
// its distances, and its pieces put between offsets about the closing joint
// lie no farther from the chain than the larger distance.
TEST_F(CmpChainUnequal, GeneratedClosingJointsRoundedOnlyAboutTheJoint) {
  struct Case {
    unsigned seed;
    bool negate;
  };
  const chaingen::OffsetTolerance tolerance(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  for (const Case c : {Case{181, true}, Case{399, false}}) {
    SCOPED_TRACE(c.seed);
    const chaingen::GenChain g = chaingen::generate(c.seed, true);
    ASSERT_TRUE(g.closed);
    chainfx::Chain ch(g.segs);
    chainfx::CmpResult r(ch.n());
    offset_generated(g, ch, r, c.negate);
    ASSERT_EQ(r.rc, 0);
    ASSERT_GE(r.num, 1);
    EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, true), 2 * BSparameters[BSTOLDIST]);
    const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, g.closed, 2);
    EXPECT_GE(v.near, -slack * 1.01) << "piece " << v.near_piece << " at " << v.near_at[0] << " " << v.near_at[1];
    EXPECT_LE(v.far, slack * 1.01) << "piece " << v.far_piece << " at " << v.far_at[0] << " " << v.far_at[1];
    const chainfx::Sampled chain(chainfx::chain_tracks(ch), 64);
    const double dmax = *std::max_element(g.dist.begin(), g.dist.end());
    // The pieces put between offsets about the closing joint (an end of
    // theirs within twice the larger distance of the joint point).
    const chainfx::P3 joint = chainfx::cpoint(*ch.cvs[0], chainfx::clo(*ch.cvs[0]));
    for (int i = 0; i < r.num; ++i) {
      if (r.table[i] >= 0) continue;
      const TRVbsp_curve &pc = *r.off[i];
      if (std::min(chainfx::dist3(chainfx::cpoint(pc, chainfx::clo(pc)), joint),
                   chainfx::dist3(chainfx::cpoint(pc, chainfx::chi(pc)), joint)) > 2 * dmax + slack)
        continue;
      for (int q = 0; q <= 32; ++q) {
        const chainfx::P3 p = chainfx::cpoint(pc, chainfx::clo(pc) + (chainfx::chi(pc) - chainfx::clo(pc)) * q / 32);
        EXPECT_LE(chain.distance(p), dmax + slack) << "piece " << i << " at " << p[0] << " " << p[1];
      }
    }
  }
}

// A generated closed chain with a distance per curve (seed 63) that caught
// two faults:
// - its line's offset (0.21), lengthened, meets the order-2 spline's offset
//   (0.73) inside the rounded corner of its first kink, which takes a
//   parameter range shorter than the knot tolerance. The cut there snapped
//   to the corner's knot, both ends moved to the mean of the two points, and
//   the line's offset tilted to lie 0.131 beyond its distance;
// - its near cut looked for a crossing of two stretches, one of them too
//   short to be cut out of its piece (its ends within the knot tolerance):
//   the cut failed with BSINARG and so did the call. Such a stretch crosses
//   nothing.
// The offset is made and closed, its pieces meet, and nothing of it lies
// nearer the chain than its distance or farther.
TEST_F(CmpChainUnequal, GeneratedOffsetsMeetingInsideATinyCornerSpanKeepTheirDistances) {
  const chaingen::OffsetTolerance tolerance(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  const chaingen::GenChain g = chaingen::generate(63, true);
  ASSERT_TRUE(g.closed);
  chainfx::Chain ch(g.segs);
  chainfx::CmpResult r(ch.n());
  offset_generated(g, ch, r);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GE(r.num, 1);
  EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, true), 2 * BSparameters[BSTOLDIST]);
  EXPECT_EQ(chainfx::cnct_gaps(r, true), 0);
  const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, g.closed, 2);
  EXPECT_GE(v.near, -slack * 1.01) << "piece " << v.near_piece << " at " << v.near_at[0] << " " << v.near_at[1];
  EXPECT_LE(v.far, slack * 1.01) << "piece " << v.far_piece << " at " << v.far_at[0] << " " << v.far_at[1];
}

// Generated chains with a distance per curve whose inner joint between a
// farther and a nearer distance first cut the farther offset short of its
// curve's end (at its crossing with the nearer offset, continued, outside
// the circle of the larger distance about the joint point): the arc about
// the joint ran through that point off the circle and bulged up to 0.11
// farther from the chain than the larger distance. No piece between
// offsets lies farther from the chain than the larger distance of the
// offsets it joins.
TEST_F(CmpChainUnequal, GeneratedCornerPiecesKeepWithinTheLargerDistance) {
  const std::vector<GenRow> rows = {
      {399, "closed, 0.761 into 0.330 about an inner joint, 0.806 away before", false},
      {331, "closed, a corner piece 0.071 too far and a gap of 0.48 before", false},
  };
  const chaingen::OffsetTolerance tolerance(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  for (const GenRow &row : rows) {
    SCOPED_TRACE(std::to_string(row.seed) + " " + row.what);
    const chaingen::GenChain g = chaingen::generate(row.seed, true);
    chainfx::Chain ch(g.segs);
    chainfx::CmpResult r(ch.n());
    offset_generated(g, ch, r, row.negate);
    ASSERT_EQ(r.rc, 0);
    EXPECT_LE(chainfx::worst_joint_gap(r.off, r.num, g.closed), 2 * BSparameters[BSTOLDIST]);
    std::vector<chaingen::CurveDistance> base;
    for (int i = 0; i < ch.n(); ++i) base.emplace_back(ch.cvs[i]);
    for (int k = 0; k < r.num; ++k) {
      if (r.table[k] >= 0) continue;
      // The larger distance of the offsets before and after the piece.
      double larger = 0.0;
      for (int step : {-1, 1}) {
        const int m = k + step;
        if (!g.closed && (m < 0 || m >= r.num)) continue;
        const int mm = (m + r.num) % r.num;
        if (r.table[mm] >= 0 && r.table[mm] < ch.n()) larger = std::max(larger, g.dist[r.table[mm]]);
      }
      if (!(larger > 0.0)) continue;
      const TRVbsp_curve *cv = r.off[k];
      const double lo = chainfx::clo(*cv), hi = chainfx::chi(*cv);
      double worst = -1e300;
      for (int q = 0; q <= 64; ++q) {
        const chainfx::P3 p = chainfx::cpoint(*cv, lo + (hi - lo) * q / 64);
        double nearest = 1e300;
        for (const chaingen::CurveDistance &b : base) {
          bool in = false;
          nearest = std::min(nearest, b.measure(p, &in));
        }
        worst = std::max(worst, nearest - larger);
      }
      EXPECT_LE(worst, slack * 1.01) << "piece " << k << " entry " << r.table[k];
    }
  }
}

// Generated closed chains with a distance per curve where the near trim cut
// a lengthened offset back on both sides of a neighbour's band, leaving its
// two stretches farther apart than the larger distance (2.2 and 0.42
// distances): the gap stayed open. The bridge that follows the distance
// between them is made where every point of it keeps the distance: its arcs
// are split where one comes nearer, each point of the chord goes onto the
// distance of the curve it lies nearest to beside what it must keep, and
// the whole bridge is checked finer than its arcs are.
TEST_F(CmpChainUnequal, GeneratedGapsAcrossANeighboursBandBridged) {
  const std::vector<GenRow> rows = {
      {379, "to the other side, 0.298 apart before", true},
      {397, "0.474 apart before", false},
      {307, "open, a corner of the chain reaches in between an arc's checks", false},
  };
  for (const GenRow &row : rows) expect_within_distances(row);
}

// A generated closed chain with a distance per curve, to the other side,
// two of whose curves meet nearly in line with distances 0.23 and 0.80: the
// sharp corner's polyline through the meeting point of their offsets' end
// tangents ran 24 out and back, across the band of a curve 3 farther on,
// between two of the few points it was checked at. Loop removal then cut
// the farther offset out with a loop and the near trim left a gap of 0.774
// about that curve's narrow wedge. The polyline is checked as densely as a
// continuation, and gives way to the arc of the larger distance.
TEST_F(CmpChainUnequal, GeneratedLongCornerPolylineAcrossANeighboursBandRounded) {
  expect_within_distances({193, "to the other side, 0.774 apart before", true});
}

// A generated closed chain with a distance per curve, to the other side,
// whose sharp tip between two curves made a long spike of two offsets run
// on along their end tangents to meet (29 long), out past the chain. The
// near trim parted it from the rest, and being the longest run it came back
// as the offset, nowhere at the distance (0.225 beyond it at its nearest).
// The run kept is the one that lies at the distance the longest.
TEST_F(CmpChainUnequal, GeneratedRunKeptIsTheOneAtTheDistance) {
  const chaingen::OffsetTolerance tolerance(1e-6);
  const double slack = std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
  const chaingen::GenChain g = chaingen::generate(193, true);
  chainfx::Chain ch(g.segs);
  chainfx::CmpResult r(ch.n());
  offset_generated(g, ch, r, true);
  ASSERT_EQ(r.rc, 0);
  ASSERT_GE(r.num, 1);
  const chaingen::Verdict v = chaingen::judge(r, ch, g.dist, g.closed, 2);
  EXPECT_GE(v.near, -slack * 1.01) << "piece " << v.near_piece << " at " << v.near_at[0] << " " << v.near_at[1];
  EXPECT_LE(v.near, slack) << "nothing of the offset lies at its distance";
  EXPECT_LE(v.far, slack * 1.01) << "piece " << v.far_piece << " at " << v.far_at[0] << " " << v.far_at[1];
  EXPECT_EQ(chainfx::cnct_gaps(r, false), 0);
}

}  // namespace chain_unequal_test
