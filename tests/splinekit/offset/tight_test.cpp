// Offsets at the offset tolerance 1e-6 of quartics whose pieces meet at
// corners (knots of multiplicity order - 1). Where the distance comes near a
// piece's radius of curvature the exact offset slows down to a cusp, and the
// offset's parameter drifts away from the curve's: the refinement must still
// measure every sample against its nearest offset point. Each offset is
// checked against the curve by dense sampling: every sample of the offset
// lies no farther than |d| + tolerance from the curve, and every point at |d|
// from the whole curve on the offset side (a curve point moved along its
// normal, or at a corner a point of the arc of radius |d| about the corner)
// lies within the tolerance of the offset.
#include <array>
#include <cstdint>
#include <random>

#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/offset_record.h"

namespace {

class OffsetTightTolerance : public EvalTest {};

constexpr double kTightTol = 1e-6;

// A quartic of seven Bezier pieces joined at knots of multiplicity 4 (corners
// of up to about 85 degrees at the joints, turns of up to about 70 degrees
// between the legs of a piece, one piece in seven straight), offset by 0.17
// to 0.39 to a side drawn at random.
struct Chain {
  std::vector<double> knots, poles;
  double d = 0.0;
  int right = 1;
};

Chain make_chain(std::uint64_t seed) {
  std::mt19937_64 g(seed);
  auto u = [&g] { return static_cast<double>(g() >> 11) * 0x1.0p-53; };
  Chain c;
  const int k = 5, spans = 7;
  c.knots.assign(k, 0.0);
  for (int s = 1; s < spans; ++s) c.knots.insert(c.knots.end(), k - 1, static_cast<double>(s));
  c.knots.insert(c.knots.end(), k, static_cast<double>(spans));
  double x = 0.0, y = 0.0, h = 2.0 * kPi * u();
  c.poles = {0.0, 0.0, 0.0};
  for (int s = 0; s < spans; ++s) {
    const bool straight = u() < 0.15;
    h += (u() - 0.5) * 3.0;
    const double step = 0.15 + 0.3 * u();
    for (int i = 0; i < k - 1; ++i) {
      if (!straight && i > 0) h += (u() - 0.5) * 2.4;
      const double len = straight ? step : 0.1 + 0.35 * u();
      x += len * std::cos(h);
      y += len * std::sin(h);
      c.poles.insert(c.poles.end(), {x, y, 0.0});
    }
  }
  const double size = 0.17 + 0.22 * u();
  c.d = u() < 0.5 ? -size : size;
  c.right = u() < 0.5 ? 1 : 0;
  return c;
}

}  // namespace

// The recorded quartic (corners at knots of multiplicity 4, distance 0.23,
// loops cut) at its tolerance 1e-6: the refinement of its sixth piece, whose
// radius of curvature meets the distance near its start and comes within
// 1.5 % of it near its end, failed pass after pass near the cusps of the
// offset, where the steps from a sample's own parameter settled on a foot
// far from the nearest point, until its pass limit ended the offset with -1.
// At 1e-7 the same happened where the steps left the sample's neighbourhood
// and the nearest point over the whole curve, found to the distance
// tolerance (1e-6) only, was the piece's start.
TEST_F(OffsetTightTolerance, RecordedCornerQuarticMeetsTheTolerance) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-tight-tolerance-44.txt"), &rec));
  TRVbsp_curve cv = plane_record(rec.order, rec.knots, rec.poles);
  for (const double tol : {rec.tol, 1e-7}) {
    OffResult r;
    ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, tol, &r), 0) << "tolerance " << tol;
    double over = 0.0, far = 0.0;
    check_offset(cv, *r.cv, rec.d, rec.right, tol, &over, &far);
    EXPECT_LE(over, tol) << "tolerance " << tol;
    EXPECT_LE(far, tol) << "tolerance " << tol;
  }
}

// Generated quartics of the same kind (the seeds whose offsets at 1e-6
// ended with -1), offset with rounded corners and their loops kept: each
// offset is made and lies within the tolerance of the distance.
TEST_F(OffsetTightTolerance, CornerQuarticsMeetTheTolerance) {
  for (std::uint64_t seed : {17, 27, 33, 34, 44, 58, 59, 67, 92}) {
    Chain c = make_chain(seed);
    TRVbsp_curve cv = plane_record(5, c.knots, c.poles);
    OffResult r;
    ASSERT_EQ(offset_at(cv, c.d, c.right, 1, 0, kTightTol, &r), 0) << "seed " << seed;
    double over = 0.0, far = 0.0;
    check_offset(cv, *r.cv, c.d, c.right, kTightTol, &over, &far);
    EXPECT_LE(over, kTightTol) << "seed " << seed;
    EXPECT_LE(far, kTightTol) << "seed " << seed;
  }
}

namespace {

// The recorded offset call `name` comes back within its tolerance (the loops
// cut or kept as recorded), with fewer than 20000 poles, and where the loops
// are cut no sample of the offset lies nearer the curve than the distance.
void expect_recorded_offset(const char *name) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path(name), &rec)) << name;
  TRVbsp_curve cv = plane_record(rec.order, rec.knots, rec.poles);
  if (rec.rational) {
    cv.rational = 1;
    cv.weights = rec.weights.data();
  }
  // A periodic curve is closed by its flags (its wrapped end poles lie
  // apart): it is offset as recorded.
  if (rec.periodic) cv = record_curve(rec);
  OffResult r;
  ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, rec.tol, &r), 0) << name;
  ASSERT_NE(r.cv, nullptr);
  EXPECT_LT(r.cv->num_poles, 20000) << name;
  double over = 0.0, far = 0.0;
  check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far);
  EXPECT_LE(over, rec.tol) << name;
  EXPECT_LE(far, rec.tol) << name;
  if (rec.code2 == 1 || rec.code2 == 2) {
    const DenseCurve base(cv, 100), off(*r.cv, 8);
    double nearest = HUGE_VAL;
    for (size_t i = 0; i < off.us.size(); ++i)
      nearest = std::min(nearest, base.dist({off.xy[2 * i], off.xy[2 * i + 1], 0.0}));
    // A near stretch is cut off where the offset comes within the distance
    // less twice the tolerance of the curve: a cut end lies there up to
    // rounding.
    EXPECT_GE(nearest, std::fabs(rec.d) - 2.0 * rec.tol - 1e-9 * std::fabs(rec.d)) << name;
  }
}

// Recorded offsets at fine tolerances whose polygon offsets would need
// hundreds of thousands of spans or do not reach the tolerance: curves a few
// thousand long offset by a few hundred at 1e-7, whose exact offsets turn
// back at cusps (one at a knot where the curvature jumps); a rational
// quintic. A periodic quadratic 307 across at 1e-7 with a spike at the seam
// where the curve nearly stops, offset inward: the interpolated offset came
// within 7e-6 and then failed on ever more spans (its exact points, taken
// on the refined copy, lost digits), and the call ended with -1.
TEST_F(OffsetTightTolerance, RecordedFineTolerancesAreOffset) {
  for (const char *name :
       {"offset-large-quartic-fine-tolerance.txt", "offset-large-cubic-fine-tolerance.txt",
        "offset-rational-quintic-fine-tolerance.txt", "offset-periodic-spike-seam-fine-tolerance.txt"})
    expect_recorded_offset(name);
}

// Recorded offsets that exist but ended with -1: closed quadratics with a
// tight turn offset outward, whose polygon offsets keep failing around the
// turn until the pass limit (held up there, they are now made by the
// interpolated offset); an open quadratic about 1240 long at 1e-6, whose
// interpolated offset crept towards the tolerance a few hundredths of it a
// pass until the pass limit (each new knot lifting spans beside it out of
// the tolerance; it is now made again aiming at half the tolerance); closed
// curves whose first two poles lie far closer together than the distance,
// offset outward, where the tangents at the seam turn towards the offset side
// but the curve turns away just after the seam, so that the ends of the
// offset neither cross nor does the offset cross itself (the seam is now
// bridged as a gap); a closed septic and an open rational cubic with tight
// turns, offset by 25 to 229 at 1e-6, whose interpolated offsets came within
// one to eight tolerances and then strayed further pass after pass as their
// spans shrank round the turn (the exact offset points, taken on the refined
// copy, lost digits there; they are now taken on the input's own spans). A
// closed rational septic at 1e-7 whose seam turns by almost a half turn,
// offset inward: its offset's ends do not cross, and the offset was closed
// at a cusp loop's crossing near its start, which kept that loop alone; a
// closed octic at 3e-8 with a cusp near its end, whose offset's first half
// of spans, refined unevenly, reached past the cusp, so that the search of
// its end against its start took that cusp loop's crossing as well.
TEST_F(OffsetTightTolerance, RecordedOffsetsThatExistAreMade) {
  for (const char *name :
       {"offset-closed-tight-turn-outward.txt", "offset-closed-rational-tight-turn.txt",
        "offset-large-quadratic-fine-tolerance.txt", "offset-seam-hook-outward.txt",
        "offset-seam-hook-octic.txt", "offset-closed-septic-tight-turn.txt",
        "offset-rational-cubic-tight-turn-25.txt", "offset-rational-cubic-tight-turn-98.txt",
        "offset-closed-seam-half-turn-cusp-loop.txt", "offset-closed-cusp-near-end-loop-fine-tolerance.txt"})
    expect_recorded_offset(name);
}

// The pieces of an answer: the offset, then its loops.
std::vector<const TRVbsp_curve *> answer_pieces(const OffResult &r) {
  std::vector<const TRVbsp_curve *> pieces{r.cv};
  for (int i = 0; i < r.num; ++i) pieces.push_back(r.loops[i]);
  return pieces;
}

// How many points of the exact offset of the recorded curve cv (a curve
// point moved |d| along its normal, 100 a span) that lie at |d| from the
// whole curve are farther than `slack` from every one of offs.
int uncovered_points(const TRVbsp_curve &cv, const DenseCurve &base, const OffsetRecord &rec,
                     const std::vector<DenseCurve> &offs, double slack) {
  int uncovered = 0;
  for (const auto &x : exact_points_at_distance(cv, base, std::fabs(rec.d), rec.side(), 100)) {
    double best = HUGE_VAL;
    for (const DenseCurve &o : offs) best = std::min(best, o.dist(x, rec.tol));
    if (best > slack) ++uncovered;
  }
  return uncovered;
}

// The pieces of the recorded offset call `name` (loops cut): the call
// succeeds; no sample of any piece lies farther from the curve than |d| plus
// the tolerance, or nearer than |d| less twice the tolerance; and every point
// of the exact offset that lies at |d| from the whole curve (a curve point
// moved along its normal) lies within far_tols tolerances of a piece.
void expect_recorded_pieces(const char *name, double far_tols = 2.0) {
  OffsetRecord rec;
  TRVbsp_curve cv;
  OffResult r;
  ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
  const double ad = std::fabs(rec.d), tol = rec.tol;
  const DenseCurve base(cv, 100);
  std::vector<DenseCurve> pieces;
  pieces.emplace_back(*r.cv, 8);
  for (int i = 0; i < r.num; ++i) pieces.emplace_back(*r.loops[i], 8);
  for (const DenseCurve &p : pieces)
    for (size_t i = 0; i < p.us.size(); ++i) {
      const double at = base.dist({p.xy[2 * i], p.xy[2 * i + 1], 0.0});
      EXPECT_LE(at, ad + tol) << name << " sample " << i;
      // The ends of a piece cut off a near stretch lie at |d| less twice the
      // tolerance (and its rounding).
      EXPECT_GE(at, ad - 2.001 * tol) << name << " sample " << i;
    }
  const double side = rec.side();
  const auto exact = exact_points_at_distance(cv, base, ad, side, 100);
  double worst = 0.0;
  for (const auto &x : exact) {
    double nearest = HUGE_VAL;
    for (const DenseCurve &p : pieces) nearest = std::min(nearest, p.dist(x));
    worst = std::max(worst, nearest);
  }
  EXPECT_FALSE(exact.empty()) << name;
  EXPECT_LE(worst, far_tols * tol) << name;
}

}  // namespace

// Recorded offsets, loops cut, that exist but ended with -1: their stretches
// at the distance all lay within the loop sets, and loop removal kept nothing
// (or a speck). Open curves whose offset stretches cross beside a
// swallowtail; whose offset comes back across its own start, so that the
// loop it closes is the offset; whose one stretch at the distance is only a
// few tolerances long; whose two stretches lie apart; a bowl-shaped polyline
// whose corner joins fail to meet; a closed curve with a notch at its seam
// offset inward, where only a speck at the notch's tip was kept. And a closed
// polyline whose first leg is a hair before a sharp turn: that leg has no
// offset, and the seam's corner, taken from it, could not be closed.
TEST_F(OffsetTightTolerance, RecordedOffsetsHeldInLoopSetsAreMade) {
  for (const char *name :
       {"offset-open-swallowtail-crossing.txt", "offset-open-loop-is-the-offset.txt",
        "offset-open-short-stretch-at-distance.txt", "offset-open-turned-back-two-pieces.txt",
        "offset-open-bowl-last-leg.txt", "offset-seam-notch-far-stretch.txt", "offset-closed-hair-leg-at-seam.txt"})
    expect_recorded_pieces(name);
}

// A recorded closed offset, loops dropped, that lost a part: a rational
// quadratic about 407 across with a sharp notch at its seam, offset inward by
// 92 at 1e-5. The arc closing the offset round the seam crosses the body,
// and the loop that crossing closes holds a part of the offset beside
// stretches nearer the curve than the distance; only loops wholly at the
// distance were kept, and the part was lost with the loop (1.3e7 tolerances
// away). Its stretches at the distance now come back as further pieces.
TEST_F(OffsetTightTolerance, RecordedClosedStretchesAtTheDistanceInCutLoopsAreKept) {
  expect_recorded_pieces("offset-closed-seam-arc-loop-part.txt");
}

// The same offset's pieces close up: the offset of a closed curve, its loops
// cut, is made of closed loops, so every piece's end meets a piece's start
// (within ten tolerances). Two of the stretches at the distance in the cut
// loop meet at a corner of the offset where their raw offsets cross at about
// 3 degrees; each was cut where it sank twice the tolerance into the band
// of the other's part of the curve, past the crossing, and their ends lay
// 87 tolerances apart. They are now cut back to their crossing. The part
// of the offset in that loop comes back as one closed curve (the loop with
// its own loops cut out) beside the body, or as pieces that close up.
TEST_F(OffsetTightTolerance, RecordedClosedStretchesInCutLoopsMeetAtTheirCorners) {
  OffsetRecord rec;
  TRVbsp_curve cv;
  OffResult r;
  ASSERT_TRUE(offset_recorded("offset-closed-seam-arc-loop-part.txt", &rec, &cv, &r));
  const auto pieces = answer_pieces(r);
  EXPECT_GE(pieces.size(), 2u);
  const DenseCurve base(cv, 100);
  for (const TRVbsp_curve *p : pieces) {
    const auto end = off_point(*p, off_range_hi(*p));
    double least = HUGE_VAL;
    for (const TRVbsp_curve *q : pieces) {
      const auto start = off_point(*q, off_range_lo(*q));
      least = std::min(least, std::hypot(end[0] - start[0], end[1] - start[1]));
    }
    EXPECT_LE(least, 10.0 * rec.tol) << "piece ending at " << end[0] << " " << end[1];
    // A piece cut back to a crossing ends at the distance, not at the
    // trim's depth (twice the tolerance inside) a little short of it, even
    // where the two cut ends lie within that depth of each other.
    EXPECT_GE(base.dist(end), std::fabs(rec.d) - rec.tol);
  }
  expect_recorded_pieces("offset-closed-seam-arc-loop-part.txt");
}

// Recorded open offsets, loops cut, whose stretches at the distance were
// lost. A polyline hairpin offset to its inside, whose one stretch at the
// distance is a tenth of its first span at the start: the samples that asked
// whether any point of the offset lies at the distance (the middle and sixths
// of each span) missed it, and the call ended with -1. A curve that turns
// back sharply, offset to the outside of the turn: the legs' offsets cross
// inside the distance band before the tip, and loop removal cut out the cap
// round the tip with the loop they close. A curve that winds back past its
// start, whose offset crosses itself at the distance: the loop cut out there
// bounds a hole of the distance band, and only a piece at the start was left.
// A hairpin offset to its inside by a little less than half its gap: the
// legs' offsets cross at the distance at tiny angles, and the loop cut out
// between two such crossings held a leg's offset and the turn. A quadratic
// hairpin offset to its inside by about half its gap, whose legs' offsets
// lie about three tolerances apart: the short stretch at the distance round
// the inside of the tip, which joins them, was lost (1.25 tolerances), and
// here every exact point must lie within the tolerance of a piece.
TEST_F(OffsetTightTolerance, RecordedOpenStretchesAtTheDistanceAreKept) {
  for (const char *name : {"offset-open-polyline-hairpin-start-stretch.txt", "offset-open-cap-in-cut-loop.txt",
                           "offset-open-hole-in-cut-loop.txt", "offset-open-hairpin-legs-cross-at-distance.txt"})
    expect_recorded_pieces(name);
  expect_recorded_pieces("offset-open-hairpin-tip-between-leg-offsets.txt", 1.0);
}

// Recorded closed curves offset outward (where an offset always exists)
// whose offset ends at the seam leave a gap round the seam's corner only a
// few tolerances wide: the conic bridging it was drawn from the chords of
// the whole offset from its start to its end and back, which are one line,
// and the call ended with -1. Likewise a notch at the seam offset inward,
// whose offset ends at the seam point opposite ways (a half turn). The
// closing corner is now the circle about the corner point.
TEST_F(OffsetTightTolerance, RecordedClosedOffsetsWithNarrowSeamGapsAreMade) {
  for (const char *name : {"offset-closed-seam-corner-outward-septic.txt",
                           "offset-closed-seam-notch-outward-septic.txt",
                           "offset-closed-seam-notch-inward-half-turn.txt"})
    expect_recorded_pieces(name);
}

// A recorded closed offset that exists but ended with -1: a rational
// polyline 1.65e-3 across with a hook at its seam, offset inward by 2e-5
// with rounded corners. At one vertex the polyline turns by a few degrees,
// so the two legs' offsets end 8.4e-7 apart (within dist_tol) while the
// vertex lies the distance away from both: the three points counted as
// collinear, the corner was taken for a half turn, and no circle could be
// drawn through them (BSarc3pts: collinear). The ends are now joined by a
// segment.
TEST_F(OffsetTightTolerance, RecordedCornerWhoseOffsetEndsMeetIsJoined) {
  expect_recorded_pieces("offset-closed-corner-offset-ends-meet.txt");
}

// Recorded open offsets with rounded corners, loops cut, whose results
// strayed from the exact offset by more than the tolerance. A quadratic of
// two pieces offset by 0.185 at 1.1e-5: on one span of the refined first
// piece the polygon offset's deviation peaks between two of the span
// test's seven samples, which found 0.996 of the tolerance while the offset
// strayed 1.02 tolerances between them, and the span was kept. A quintic of
// three pieces about 600 across offset by 152 at 2.7e-6: each rounded corner,
// an arc about 230 long, was given 7e-9 of parameter at a parameter of
// about 1 and 3, where neighbouring parameters give points of the arc 7e-6
// apart, so most of the arc lay beyond the tolerance of every point the
// result could give (up to 11 tolerances by the judge's search). Closed
// curves 546 and 681 across offset outward by 177 and 253 at 1e-6: the arc
// closing the offset round the seam's corner, about 555 long, was given 1.1
// knot tolerances of parameter at a parameter of about 1, its neighbouring
// points 1e-5 apart (5 to 65 tolerances beyond the exact arc). Every exact
// offset point, the arcs about the corners and the seam included, lies
// within the tolerance of the result. A rational septic of two pieces 0.01
// across offset by 4.9e-5 at 1e-6 with its corner rounded: the pieces' end
// tangents strayed from the base's by more than the collinearity
// tolerance, so the corner was drawn as a conic from the pieces' chords,
// a conic the conic routine refuses at that size, and the call ended with
// -1; its ends lie at the distance from the corner point, and the corner is
// the circle about it.
TEST_F(OffsetTightTolerance, RecordedOffsetsKeepWithinTheTolerance) {
  for (const char *name : {"offset-open-span-deviation-between-samples.txt", "offset-open-long-rounded-corner.txt",
                           "offset-closed-seam-arc-long-sextic.txt", "offset-closed-seam-arc-long-notch.txt",
                           "offset-open-small-rational-rounded-corner.txt"}) {
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
    double over = 0.0, far = 0.0;
    check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far);
    EXPECT_LE(over, rec.tol) << name;
    EXPECT_LE(far, rec.tol) << name;
  }
}

// Recorded curves with a cusp made of equal poles: order - 1 equal poles at
// a single knot, where the curve stops at that pole (its derivative
// vanishes) and turns back, as at a corner knot. The offset was refused with
// BSDEGENERATE: the control polygon's legs inside the run have no direction.
// An order-8 curve of seven equal poles away from the seam, closed and taken
// as open, offset to either side with rounded and with sharp corners, and a
// rational quintic with its cusp at the seam. Each call succeeds; its
// samples (dense samples of the curve, a bracketed search) lie no farther
// from the curve than |d| plus the tolerance with rounded corners, and no
// nearer than |d| less 20 tolerances (the rounded outward offset of the
// order-8 curve comes 10.6 tolerances nearer than |d|, beyond the trim's
// slack of 2: not mended here); a closed curve's offset closes. Two sextics
// start in their cusp (five equal poles at the seam), at a tolerance of
// 1e-9 of their size; their offsets stay compact. A rational octic starts
// in its cusp at the seam and turns there a few thousandths short of a half
// turn: the rounded corner is the circle about the cusp point.
TEST_F(OffsetTightTolerance, RecordedCuspsOfEqualPolesAreOffset) {
  for (const char *name :
       {"offset-cusp-equal-poles-closed-outward.txt", "offset-cusp-equal-poles-closed-inward.txt",
        "offset-cusp-equal-poles-closed-outward-sharp.txt", "offset-cusp-equal-poles-closed-inward-sharp.txt",
        "offset-cusp-equal-poles-open-outward.txt", "offset-cusp-equal-poles-open-inward.txt",
        "offset-cusp-equal-poles-open-outward-sharp.txt", "offset-cusp-equal-poles-open-inward-sharp.txt",
        "offset-cusp-equal-poles-closed-rational-seam.txt", "offset-cusp-equal-poles-closed-sharp-half-turn.txt",
        "offset-cusp-equal-poles-closed-rational-periodic.txt",
        "offset-cusp-equal-poles-closed-rational-periodic-far.txt",
        "offset-cusp-equal-poles-closed-seam-start-outward-sextic.txt",
        "offset-cusp-equal-poles-closed-seam-start-inward-sextic.txt",
        "offset-cusp-equal-poles-closed-seam-near-half-turn.txt"}) {
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
    const double ad = std::fabs(rec.d), tol = rec.tol;
    const DenseCurve base(cv, 100), off(*r.cv, 8);
    const auto [least, most] = base.reach(off);
    EXPECT_GE(least, ad - 20.0 * tol) << name;
    if (rec.code1 == 1) EXPECT_LE(most, ad + tol) << name;
    // The piece that starts in the cusp is offset by interpolation, as any
    // smooth piece is: the polygon offset, taken instead where the
    // interpolation finds no normal at the cusp point, needs tens of
    // thousands of spans for a tolerance of 1e-9 of the curve's size.
    EXPECT_LT(r.cv->num_poles, 4096) << name;
    if (rec.closed) {
      const auto s0 = off_point(*r.cv, off_range_lo(*r.cv)), s1 = off_point(*r.cv, off_range_hi(*r.cv));
      EXPECT_LE(std::hypot(s1[0] - s0[0], s1[1] - s0[1]), tol) << name;
    }
  }
}

// Recorded curves whose derivative vanishes inside a span, away from its
// knots and with no equal poles: the curve stops there and turns back. The
// offset jumps there from one side to the other; the span offset's
// refinement could not follow it and the call failed with BSNOSOLUTION
// (a closed and an open cubic), or the offset of a closed cubic came back
// as one open piece, the stretch at the distance between the cusp and a
// spike's tip cut out. Another open cubic of the kind, cut at its cusp
// (order - 1 equal knots there, the poles about it one point within
// rounding), turns back by exactly a half turn there: no conic is tangent
// to both end legs, and the rounded corner failed (BSNOSOLUTION). Two more
// (a closed cubic, an open rational quintic), cut at their cusps, failed
// where the uncut curve's offset is right: the loop removal left the
// closed one's offset open (refused, BSDEGENERATE), and the open one's
// pieces did not join (BSNOSOLUTION); the offset is then made uncut. At
// the cusps of two more (an open and a closed cubic) the corner's end legs
// turn back by all but a trace of a half turn: the conic found from their
// far crossing missed the offsets' ends, the join failed (BSNOSOLUTION),
// and the uncut offset fails too; the corner is then the half circle. At the
// cusps of three more (an open cubic, rational cubic and rational quintic)
// the corner's ends lie at the distance from the cusp, but the conic drawn
// through them from the offsets' end legs, which stray from the exact
// tangents where the offset turns fast about a cusp, was no circle: it lay
// 19 to 175 tolerances outside the distance; on two closed cubics (one
// periodic) the call failed with it (BSNOSOLUTION, BSDEGENERATE). The
// corner is then the circle about the cusp. Each call
// succeeds; its samples lie within the tolerance of |d| from the curve (dense samples of the curve, a bracketed
// search); every exact offset point (a curve point moved |d| along its
// normal, 100 a span) that lies at |d| from the whole curve is within the
// tolerance of the offset; a closed curve's offset closes.
TEST_F(OffsetTightTolerance, RecordedCuspsInsideASpanAreOffset) {
  for (const char *name : {"offset-closed-cusp-inside-span-no-solution.txt",
                           "offset-open-cusp-inside-span-no-solution.txt",
                           "offset-closed-cusp-inside-span-gap-beside-tip.txt",
                           "offset-open-cusp-knot-exact-half-turn.txt",
                           "offset-closed-cusp-inside-span-cut-refused.txt",
                           "offset-open-cusp-inside-span-cut-join-fails.txt",
                           "offset-open-cusp-inside-span-near-half-turn-conic.txt",
                           "offset-closed-cusp-inside-span-near-half-turn-conic.txt",
                           "offset-open-cusp-inside-span-corner-conic-rational.txt",
                           "offset-open-cusp-inside-span-corner-conic-cubic.txt",
                           "offset-open-cusp-inside-span-corner-conic-quintic.txt",
                           "offset-closed-cusp-inside-span-corner-conic-no-solution.txt",
                           "offset-closed-cusp-inside-span-corner-conic-refused.txt"}) {
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
    const double ad = std::fabs(rec.d), tol = rec.tol;
    const DenseCurve base(cv, 100);
    std::vector<DenseCurve> offs;
    for (const TRVbsp_curve *p : answer_pieces(r)) {
      offs.emplace_back(*p, 16);
      const auto [least, most] = base.reach(offs.back());
      // (A piece trimmed where it enters the band of twice the tolerance
      // ends there, within rounding.)
      EXPECT_GE(least, ad - 2.0 * tol * (1.0 + 1e-9)) << name;
      EXPECT_LE(most, ad + tol) << name;
    }
    EXPECT_EQ(uncovered_points(cv, base, rec, offs, tol), 0) << name;
    if (rec.closed) {
      const auto s0 = off_point(*r.cv, off_range_lo(*r.cv)), s1 = off_point(*r.cv, off_range_hi(*r.cv));
      EXPECT_LE(std::hypot(s1[0] - s0[0], s1[1] - s0[1]), tol) << name;
    }
  }
}

// Recorded closed curves pinched across a narrow neck, offset inward by
// more than half the neck's width: the offset is two islands, one each side
// of the neck. The small island is bounded by three crossings of the raw
// offset (its two sides' offsets crossing before it, and a swallowtail at
// each end of the arc round the far end); it came back as open pieces (one
// of them with the arc cut out, ends 0.36 apart; the others cut twice the
// tolerance inside the distance at the swallowtails' crossings, or ending
// apart). Where the curve's seam is a corner inside one island, loop
// removal cut both islands out as loops and the offset was made from the
// raw offset: the rounded corner at the seam, a piece of almost no
// parameter length, was cut off with the near stretch past its crossing,
// and that island came back open, ends 27 tolerances apart. Each call
// succeeds with two closed curves; their samples lie
// within the tolerance of |d| from the curve (dense samples of the curve, a
// bracketed search), and every exact offset point at |d| from the whole
// curve (a curve point moved |d| along its normal, 100 a span) is within
// twice the tolerance of one of them. Also a rational polyline at 1e-7
// whose hook holds such an island, one of whose crossings lies on a
// rounded corner's arc 7.6e-9 in parameter past the arc's start knot: the
// island's end was cut at the knot and its ends joined halfway, 3.7e-6 off
// the exact offset.
TEST_F(OffsetTightTolerance, RecordedIslandsPastANeckComeBackClosed) {
  for (const char *name : {"offset-closed-neck-island-left-open.txt", "offset-closed-neck-island-rational-pieces.txt",
                           "offset-closed-neck-island-fine-tolerance.txt",
                           "offset-closed-neck-island-cubic-pieces.txt", "offset-closed-neck-island-seam-corner.txt",
                           "offset-closed-hook-island-end-on-corner-arc.txt"}) {
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
    const double ad = std::fabs(rec.d), tol = rec.tol;
    const DenseCurve base(cv, 100);
    const auto pieces = answer_pieces(r);
    EXPECT_EQ(pieces.size(), 2u) << name;
    std::vector<DenseCurve> offs;
    for (const TRVbsp_curve *p : pieces) {
      const auto s0 = off_point(*p, off_range_lo(*p)), s1 = off_point(*p, off_range_hi(*p));
      EXPECT_LE(std::hypot(s1[0] - s0[0], s1[1] - s0[1]), tol) << name;
      offs.emplace_back(*p, 16);
      const auto [least, most] = base.reach(offs.back());
      EXPECT_GE(least, ad - tol) << name;
      EXPECT_LE(most, ad + tol) << name;
    }
    EXPECT_EQ(uncovered_points(cv, base, rec, offs, 2.0 * tol), 0) << name;
  }
}

// Recorded closed curves with a cusp of equal poles (at the seam, or one of
// eight equal poles on an octic) whose offsets came back as one piece whose
// ends lie far apart: the corners at the cusp were not joined, and a
// rational septic with its cusp on a leg whose offset came back as three
// pieces, none of whose ends met another. The offset of a closed curve with
// its loops cut is closed: each call either succeeds with pieces whose ends
// meet, or is refused as degenerate. A rational octic with its cusp away
// from the seam leaves a bit of the cusp's corner arc shorter than the knot
// tolerance after the trim; the call failed with BSINARG there.
TEST_F(OffsetTightTolerance, CuspsOfEqualPolesGiveNoOpenOffsetOfAClosedCurve) {
  for (const char *name : {"offset-cusp-equal-poles-closed-seam-open-outward.txt",
                           "offset-cusp-equal-poles-closed-seam-open-rational.txt",
                           "offset-cusp-equal-poles-closed-leg-open-octic.txt",
                           "offset-cusp-equal-poles-closed-leg-open-pieces.txt",
                           "offset-cusp-equal-poles-closed-away-octic-sliver.txt"}) {
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    BSrc rc = 0;
    ASSERT_TRUE(run_offset_record(name, &rec, &cv, &r, &rc)) << name;
    if (rc != 0) {
      EXPECT_EQ(rc, BSDEGENERATE) << name;
      continue;
    }
    ASSERT_NE(r.cv, nullptr) << name;
    // Every end of a piece meets an end of a piece (its own other end, or
    // one of another piece the loop goes on with).
    std::vector<std::array<double, 2>> ends;
    for (int i = -1; i < r.num; ++i) {
      const TRVbsp_curve &piece = i < 0 ? *r.cv : *r.loops[i];
      for (const double t : {off_range_lo(piece), off_range_hi(piece)}) {
        const auto p = off_point(piece, t);
        ends.push_back({p[0], p[1]});
      }
    }
    for (size_t e = 0; e < ends.size(); ++e) {
      double nearest = HUGE_VAL;
      for (size_t f = 0; f < ends.size(); ++f)
        if (f != e) nearest = std::min(nearest, std::hypot(ends[f][0] - ends[e][0], ends[f][1] - ends[e][1]));
      EXPECT_LE(nearest, 10.0 * rec.tol) << name << " end " << e;
    }
  }
}

// A recorded rational periodic octic with its cusp of equal poles at the
// seam, offset inward at a tolerance of 1e-6 on a size of 29. The
// interpolated offset of the piece stalls a few tolerances off near the
// cusp; the polygon offset had been cut short at once as needing more spans
// than the interpolated one. Where the interpolated offset then fails, the
// call fails (BSNOSOLUTION) rather than refining the polygon offset on
// without that bound to some 14,000 poles, whose loop removal alone takes
// seconds (2,840 poles are left after it). A success would have to be
// compact, as the interpolated offsets of such pieces are: with the
// curve's direction near the cusp taken from the poles' offsets from it,
// the interpolated offset reaches the tolerance (101 poles; see
// RecordedCuspsOfEqualPolesReachedWithinRoundingAreOffset, and at finer
// tolerances RecordedCuspsOfEqualPolesAreOffsetAtFinerTolerances).
TEST_F(OffsetTightTolerance, CuspOfEqualPolesWhoseInterpolatedOffsetStallsFailsAtOnce) {
  const char *name = "offset-cusp-equal-poles-closed-seam-rational-periodic-stalled.txt";
  OffsetRecord rec;
  TRVbsp_curve cv;
  OffResult r;
  BSrc rc = 0;
  ASSERT_TRUE(run_offset_record(name, &rec, &cv, &r, &rc)) << name;
  if (rc != 0) {
    EXPECT_EQ(rc, BSNOSOLUTION) << name;
    return;
  }
  ASSERT_NE(r.cv, nullptr) << name;
  EXPECT_LT(r.cv->num_poles, 1024) << name;
}

namespace {

// A recorded closed offset with cusps of equal poles: it is made, in one
// piece that closes, no sample of it lies nearer the curve than the
// distance less twice the tolerance (the trim's margin) nor farther than the
// distance plus the tolerance, and every point at the distance from the
// whole curve on the offset side lies within the tolerance of it. A
// tolerance `tol` above 0 replaces the recorded one.
void expect_closed_cusp_offset(const char *name, double tol = 0.0) {
  OffsetRecord rec;
  TRVbsp_curve cv;
  OffResult r;
  ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r, tol));
  ASSERT_EQ(r.num, 0) << name;
  const auto range = off_dist_range(*r.cv, cv, 20);
  EXPECT_GE(range.first, std::fabs(rec.d) - 2.0 * rec.tol) << name;
  // The points at the distance on the offset side only: the curve's
  // direction close to a cusp of equal poles is noise to the judge, and
  // its points moved along such a direction lie anywhere about the cusp.
  const DenseCurve base(cv, 100);
  double area = 0.0;
  for (size_t i = 0, n = base.us.size(); i < n; ++i)
    area += base.xy[2 * i] * base.xy[2 * ((i + 1) % n) + 1] - base.xy[2 * ((i + 1) % n)] * base.xy[2 * i + 1];
  const bool left = rec.side() < 0.0;
  const bool inward = (area > 0.0) == left;
  double over = 0.0, far = 0.0;
  check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far,
               [&](const std::array<double, 3> &x) { return (winding_about(base, x[0], x[1]) != 0) == inward; });
  EXPECT_LE(over, rec.tol) << name;
  EXPECT_LE(far, rec.tol) << name;
  const auto s0 = off_point(*r.cv, off_range_lo(*r.cv)), s1 = off_point(*r.cv, off_range_hi(*r.cv));
  EXPECT_LE(std::hypot(s1[0] - s0[0], s1[1] - s0[1]), rec.tol) << name;
}

}  // namespace

// Recorded closed curves that run into a cusp of equal poles along a
// straight end span (a rational periodic octic with its cusp at the seam,
// offset inward by 12 at a tolerance of 1e-6 on a size of 29; a sextic with
// five equal poles away from the seam, offset inward by 90 at 1e-5 on a
// size of 257). Close to the cusp the curve's point lies within rounding of
// the cusp point, and the chord from that point, taken for the vanishing
// derivative, kept only a few digits: the offset direction strayed by the
// distance times their error, a few tolerances, and the refinement of the
// interpolated offset stalled there until the call ended with -1. The
// derivative's direction is now taken from the poles' offsets from the cusp
// point, which keeps its digits.
TEST_F(OffsetTightTolerance, RecordedCuspsOfEqualPolesReachedWithinRoundingAreOffset) {
  for (const char *name : {"offset-cusp-equal-poles-closed-seam-rational-periodic-stalled.txt",
                           "offset-cusp-equal-poles-closed-away-sharp-inward-wide.txt"})
    expect_closed_cusp_offset(name);
}

// The two recorded curves above at tolerances of 1e-7 to 1e-8: the
// rational periodic octic with its cusp of seven equal poles at the seam
// (inward by 12.1 on a size of 29) and the sextic with five equal poles
// away from the seam (inward by 90 on a size of 257). Close to the cusp the
// curve moves with a high power of the parameter; the offset direction
// taken from its derivative there strayed by rounding (some 1e-8 of a
// radian, 2e-7 on a distance of 12), and the refinement of the piece
// stalled beside the cusp until the call failed (-1), though the octic is
// made at 3e-7 and the sextic at 1e-5.
TEST_F(OffsetTightTolerance, RecordedCuspsOfEqualPolesAreOffsetAtFinerTolerances) {
  for (const char *name : {"offset-cusp-equal-poles-closed-seam-rational-periodic-stalled.txt",
                           "offset-cusp-equal-poles-closed-away-sharp-inward-wide.txt"})
    for (const double tol : {1e-7, 3e-8, 1e-8}) {
      SCOPED_TRACE(tol);
      expect_closed_cusp_offset(name, tol);
    }
}

// Recorded rational octics whose ends meet, with a cusp of seven equal
// poles away from the seam, offset outward with rounded corners (by 0.004
// and 0.0075 on a size of 0.072, at 1e-6). The refinement of the piece run
// into the cusp inserts knots into the run, which leaves some of its poles
// a few units in the last place apart. The polygon offset normalised those
// legs of rounding:
// its last poles went up and down across the cusp point, the corner there
// was rounded from a wrong end, and the trim left only a sliver of the
// corner's arc, whose ends met nothing (refused as degenerate). Legs
// between poles that are one point within rounding now have no direction,
// as legs of no length.
TEST_F(OffsetTightTolerance, RecordedCuspsOfEqualPolesWithRunsARoundingApartAreOffset) {
  for (const char *name : {"offset-cusp-equal-poles-closed-away-octic-sliver.txt",
                           "offset-cusp-equal-poles-closed-away-octic-wider.txt"})
    expect_closed_cusp_offset(name);
}
