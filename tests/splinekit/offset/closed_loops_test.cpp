// Closed offsets with their loops cut: what is kept is the offset's run at
// the distance, wherever the offset starts, and where no point of the raw
// offset lies at the distance from the whole curve there is no offset. Each
// result is checked against the curve by dense sampling: no sample of it
// lies nearer the curve than the distance (less twice the tolerance), and
// every point at the distance from the whole curve on the offset side (the
// curve's points moved along their normals) lies within the tolerance of it.
#include <random>

#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/offset_record.h"

namespace {

class ClosedOffsetLoops : public EvalTest {};

// The offset of a recorded case, checked as the header says; `where`
// limits the points at the distance that must lie on it.
void expect_at_distance(const char *name,
                        const std::function<bool(const std::array<double, 3> &)> &where = nullptr) {
  OffsetRecord rec;
  TRVbsp_curve cv;
  OffResult r;
  ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
  EXPECT_TRUE(r.cv->phy_closed) << name;
  const auto range = off_dist_range(*r.cv, cv, 20);
  EXPECT_GE(range.first, std::fabs(rec.d) - 2.0 * rec.tol) << name;
  double over = 0.0, far = 0.0;
  check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far, where);
  EXPECT_LE(over, rec.tol) << name;
  EXPECT_LE(far, rec.tol) << name;
}

// A closed kidney whose first and last legs run back along one direction
// (a spike at its seam), offset outward: the offset starts in the small
// loop the spike's offset makes. The run round the whole kidney is kept,
// not that loop.
TEST_F(ClosedOffsetLoops, SpikeAtTheSeamKeepsTheRunRoundTheCurve) { expect_at_distance("offset-seam-spike.txt"); }

// A smooth tight turn through the seam of a clamped closed curve, offset
// to the inside of the turn at the offset tolerance 1e-6: the offset starts
// in the swallowtail of the turn, whose cusps the refinement cannot meet
// within the tolerance on spans longer than the knot tolerance. The offset
// is made (within the tolerance but at the cusps), the swallowtail is cut
// out as a loop and the run round the curve kept.
TEST_F(ClosedOffsetLoops, TightTurnThroughTheSeamAtAFineTolerance) {
  expect_at_distance("offset-seam-tight-turn.txt");
}

// A closed quadratic with a corner at its seam offset inward: the offset
// starts on a thin island at the distance in the right lobe, beside the
// triangle at the distance in the left lobe. The triangle is kept; the
// island (x above 0.6), a second piece at the distance that one curve
// cannot hold, is not asked for.
TEST_F(ClosedOffsetLoops, BodyKeptBesideAnIslandAtTheSeam) {
  expect_at_distance("offset-seam-corner-island.txt", [](const std::array<double, 3> &x) { return x[0] < 0.6; });
}

// Periodic curves whose range starts inside a knot of multiplicity
// order - 1 (a corner at the seam), offset outward and inward: the clamped
// copy drops the poles that no longer reach the range, and the offset is
// made round the whole curve.
TEST_F(ClosedOffsetLoops, PeriodicCurvesWithACornerAtTheSeam) {
  expect_at_distance("offset-closed-periodic-corner-at-seam-quintic.txt");
  expect_at_distance("offset-closed-periodic-rational-corner-at-seam.txt");
}

// Whether the point lies inside the closed polyline through the dense
// points of a curve (crossings of a ray to +x counted).
bool inside_polyline(const DenseCurve &c, const std::array<double, 3> &p) {
  bool in = false;
  const size_t n = c.us.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = c.xy[2 * i], yi = c.xy[2 * i + 1], xj = c.xy[2 * j], yj = c.xy[2 * j + 1];
    if ((yi > p[1]) != (yj > p[1]) && p[0] < xj + (p[1] - yj) * (xi - xj) / (yi - yj)) in = !in;
  }
  return in;
}

// Closed curves with a thin notch or spike at their seam, offset to their
// inside with the loops cut. Notch, sharp corners: the extensions of the
// legs' offsets meet far out beyond the curve's other side and cut the
// inside in two; what is kept is a part of the inside at the distance, not
// the wedge outside the curve (which lies farther than the distance from
// it). Spike, rounded corners: no stretch nearer than the distance is kept
// where the pieces beside it do not cross. Every sample of the result, and
// of the open pieces that follow the loops, lies inside the curve and no
// nearer it than the distance (less twice the tolerance).
TEST_F(ClosedOffsetLoops, NotchOrSpikeAtTheSeamKeepsToTheInside) {
  for (const char *name : {"offset-seam-notch-sharp-tip.txt", "offset-seam-thin-spike-rounded.txt"}) {
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
    const DenseCurve base(cv, 100);
    std::vector<const TRVbsp_curve *> kept{r.cv};
    for (int i = 0; i < r.num; ++i)
      if (!r.loops[i]->phy_closed) kept.push_back(r.loops[i]);
    for (const TRVbsp_curve *k : kept) {
      const auto range = off_dist_range(*k, cv, 20);
      EXPECT_GE(range.first, std::fabs(rec.d) - 2.0 * rec.tol) << name;
      const DenseCurve out(*k, 20);
      int outside = 0;
      for (size_t i = 0; i < out.us.size(); ++i)
        outside += !inside_polyline(base, {out.xy[2 * i], out.xy[2 * i + 1], 0.0});
      EXPECT_EQ(outside, 0) << name;
    }
  }
}

// A closed blob with a thin spike beside its seam, offset inward with sharp
// corners and the loops returned: along the smooth wall opposite the spike
// the offset lies at the distance, and nothing of it is cut there. The
// offset comes back closed, its ends meeting, and no sample of it lies
// nearer the curve than the distance (less twice the tolerance).
TEST_F(ClosedOffsetLoops, StretchAtTheDistanceAlongASmoothWallIsKept) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-wall-judged-near.txt"), &rec));
  TRVbsp_curve cv = record_curve(rec);
  OffResult r;
  ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, rec.tol, &r), 0);
  ASSERT_NE(r.cv, nullptr);
  EXPECT_TRUE(r.cv->phy_closed);
  const auto s = off_point(*r.cv, r.start()), e = off_point(*r.cv, r.end());
  EXPECT_LE(std::hypot(s[0] - e[0], s[1] - e[1]), rec.tol);
  const auto range = off_dist_range(*r.cv, cv, 20);
  EXPECT_GE(range.first, std::fabs(rec.d) - 2.0 * rec.tol);
}

// A closed polyline with a thin spike (its base two vertices 2.3 apart),
// offset inward by 52.5 at 1e-4 with rounded corners: the arcs about the
// spike's base vertices cross each other at the distance, and that crossing
// closes the loop the spike's offset makes. Each arc is a corner piece given
// a few times 1e-8 of parameter at parameters about 7 and 9, where
// neighbouring parameters give points of the arc microns apart, so the
// crossing could not be found within the distance tolerance: the loop was
// not cut there, and the near trim left the offset open with the arc from
// the crossing to the next leg's offset (12.4 long) lost. The offset comes
// back closed, at the distance, with every point at the distance on it.
TEST_F(ClosedOffsetLoops, CornerArcsShortInParameterCutAtTheirCrossing) {
  expect_at_distance("offset-closed-spike-base-corner-arcs-cross.txt");
}

// A closed quadratic polygon about 433 across with a notch on a leg, offset
// outward by 144 at 1e-4. The rounded corner that ends the offset, about 88
// long on 2e-9 of parameter, crosses the offset's start inside the distance
// band of the notch, and the crossing was not found: the trim cut both ends
// twice the tolerance into the band, and the offset came back open, its
// ends 8.7 tolerances apart. The ends are now cut back to their crossing,
// searched on the two end parts each on a range of its own, and the offset
// is closed there.
TEST_F(ClosedOffsetLoops, OffsetLeftOpenByTheTrimClosedAtItsCrossing) {
  expect_at_distance("offset-closed-seam-arc-crosses-start.txt");
}

// A closed polyline about 0.065 across with a narrow notch at its seam,
// offset outward by 3.3e-3 at 1e-4: the offset turns back at the seam, and
// its end and start cross on the rounded corner about the notch's mouth
// vertex, which has about 2e-6 of parameter. The closing cut took the
// crossing's parameter to the corner's end knot, within the knot tolerance,
// so the corner was lost and a segment 27 tolerances long closed the
// offset, 1.15 tolerances from the exact offset. The cut is now made at the
// crossing itself, where the offset closes.
TEST_F(ClosedOffsetLoops, ClosingCrossingOnAShortCornerCutThere) {
  expect_at_distance("offset-closed-seam-notch-closing-crossing.txt");
}

// Recorded closed polylines about 1.5e-3 across offset at tolerances below
// dist_tol (1.4e-7 and 1.7e-7), one inward with inner corners turning 21
// degrees and less, one outward past an inner corner turning 2.4 degrees.
// The offsets of the legs about such a corner run past their crossing by
// |d| tan(turn / 2), at so small an angle that each end lies within dist_tol
// of the other leg's offset: the intersection gave the stretch between as
// an overlap, and the legs were cut at its end, their own ends. At the seam,
// of the three meetings given (the true crossing and each end within
// dist_tol of the other leg), the one at the end was taken. Those corners
// lay up to 5.7 tolerances nearer the curve than the distance. They are now
// cut at the legs' crossings: no sample lies nearer than the distance less
// the tolerance, nor farther than the distance plus the tolerance.
TEST_F(ClosedOffsetLoops, InnerCornersTurningLittleCutAtTheirCrossingsAtFineTolerances) {
  for (const char *name :
       {"offset-closed-inner-corners-small-turns.txt", "offset-closed-hook-inner-corner-small-turn.txt"}) {
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
    EXPECT_TRUE(r.cv->phy_closed) << name;
    EXPECT_EQ(r.num, 0) << name;
    const auto range = off_dist_range(*r.cv, cv, 20);
    EXPECT_GE(range.first, std::fabs(rec.d) - rec.tol) << name;
    double over = 0.0, far = 0.0;
    check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far);
    EXPECT_LE(over, rec.tol) << name;
    EXPECT_LE(far, rec.tol) << name;
  }
}

// A corner followed by a bend tighter than the distance, offset inward
// with sharp corners and the loops returned: the offsets of the pieces on
// either side of the corner cross three times near it, twice where the
// second piece's offset runs through the swallowtail of the bend. They are
// cut at the crossing at the distance from both pieces; the swallowtail is
// cut out as a loop.
TEST_F(ClosedOffsetLoops, CornerBeforeATightBendCutAtItsCrossingAtTheDistance) {
  expect_at_distance("offset-corner-tight-bend.txt");
  // The same corner through the two-piece join, at the last joint of a
  // chain: both offsets end at the crossing, which lies at the distance
  // from both pieces.
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-corner-tight-bend.txt"), &rec));
  TRVbsp_curve cv = record_curve(rec);
  BSrc rc = 0;
  int n = 0;
  TRVbsp_curve **pieces = nullptr;
  const TRVboolean planar = 1;
  ASSERT_TRUE(BSbreakcv(&rc, &cv, &n, &pieces, &planar));
  ASSERT_EQ(n, 2);
  const double saved = BSparameters[BSTOLOFFSET];
  BSparameters[BSTOLOFFSET] = rec.tol;
  OffResult o1, o2;
  BSalloccv(pieces[0]->order, pieces[0]->num_poles, 0, 0, &o1.cv, &rc);
  BSalloccv(pieces[1]->order, pieces[1]->num_poles, 0, 0, &o2.cv, &rc);
  double normal[3] = {0, 0, 1}, ret[3] = {0, 0, 0};
  TRVshort after = 0, gap = 0;
  TRVbsp_curve *corner = nullptr;
  int degen = 0;
  // The side the record asks for: right, with a negative distance.
  BS2cvsoffpg(pieces[0], pieces[1], 1, rec.d, 0, 1, normal, &after, ret, o1.cv, o2.cv, &gap, &corner, &degen, &rc);
  BSparameters[BSTOLOFFSET] = saved;
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(corner, nullptr);
  EXPECT_EQ(after, 1);
  const DenseCurve second(*pieces[1], 400), first(*pieces[0], 400);
  const auto end = off_point(*o1.cv, o1.end());
  EXPECT_LE(std::hypot(end[0] - ret[0], end[1] - ret[1]), 1e-9);
  EXPECT_GE(second.dist(end), std::fabs(rec.d) - 2.0 * rec.tol);
  EXPECT_GE(first.dist(end), std::fabs(rec.d) - 2.0 * rec.tol);
  for (int i = 0; i < n; ++i) BSfreecv(&rc, pieces[i]);
  BSdbgfree(pieces);
}

// A corner after a short piece of a closed star, offset to the side where
// only a small offset lies at the distance: the short piece's offset
// crosses the long next piece's offset beside the joint and again near
// that piece's far end. The joint is cut where the next offset goes on at
// the distance from the short piece, so the small offset is made.
TEST_F(ClosedOffsetLoops, CornerAfterAShortPieceKeepsTheNextOffsetsBody) {
  expect_at_distance("offset-corner-short-piece.txt");
}

// A closed quadratic offset with its loops returned apart: two crossings a
// hair apart bound a nested loop, one of whose stretches is shorter than the
// knot tolerance. The loop is the other stretch alone; the offset comes back
// at the distance.
TEST_F(ClosedOffsetLoops, NestedLoopWithAHairStretchIsReturnedWhole) {
  expect_at_distance("offset-loop-hair-stretch.txt");
}

// A closed curve with a cusp at its seam, offset outward with sharp corners
// and the loops cut: the square end made at the cusp runs along the offset
// ends' last legs, which the cusp has turned, and crosses into the curve's
// distance band. What lies nearer than the distance is cut off; the cut
// leaves the offset open round the tip. Every piece that comes back keeps
// to the distance, and every point at the distance away from the tip lies
// on the offset.
TEST_F(ClosedOffsetLoops, SquareEndAtACuspInsideTheDistanceIsCut) {
  OffsetRecord rec;
  ASSERT_TRUE(read_offset_record(offset_record_path("offset-seam-cusp-square-end.txt"), &rec));
  TRVbsp_curve cv = record_curve(rec);
  const auto tip = off_point(cv, off_range_lo(cv));
  const double ad = std::fabs(rec.d);
  for (int code2 : {1, 2}) {
    OffResult r;
    ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, code2, rec.tol, &r), 0) << code2;
    ASSERT_NE(r.cv, nullptr);
    EXPECT_FALSE(r.cv->phy_closed) << code2;
    std::vector<const TRVbsp_curve *> pieces{r.cv};
    for (int i = 0; i < r.num; ++i)
      if (!r.loops[i]->phy_closed) pieces.push_back(r.loops[i]);
    for (const TRVbsp_curve *piece : pieces) {
      const auto range = off_dist_range(*piece, cv, 20);
      EXPECT_GE(range.first, ad - 2.0 * rec.tol - 1e-9 * ad) << code2;
    }
    double over = 0.0, far = 0.0;
    check_offset(cv, *r.cv, rec.d, rec.right, rec.tol, &over, &far,
                 [&](const std::array<double, 3> &x) { return std::hypot(x[0] - tip[0], x[1] - tip[1]) > 1.5 * ad; });
    EXPECT_LE(far, rec.tol) << code2;
  }
}

// Closed offsets whose kept runs are joined, or cut, where the split of the
// offset takes the parameter to a knot of a corner piece of almost no
// parameter length (an arc or square end joined in between its crossings),
// away from the point at the parameter. Each join lies at its crossing and
// each cut end at the distance, so no sample of a result lies nearer the
// curve than the distance (less twice the tolerance), and with rounded
// corners none lies farther than the distance (plus the tolerance): the
// arc at the corner is not bent out by an end pole moved onto the crossing.
// A polyline with spikes out and back offset outward by 30.5 (the arc round
// a spike's tip bent out by 0.0095, 950 tolerances), a septic with a thin
// notch at its seam offset inward with sharp corners (a stretch 0.08
// nearer), a quintic with tight turns whose cut end lay 3.9 tolerances
// nearer, and a quadratic with tight turns whose cut end the split took
// past the distance to a knot 0.17 tolerances on.
TEST_F(ClosedOffsetLoops, RunsJoinedAndCutAtTheirOwnPointsOnCornerPieces) {
  for (const char *name : {"offset-crossing-on-corner-arc.txt", "offset-seam-notch-crossing-cut.txt",
                           "offset-tight-turns-cut-end.txt", "offset-cut-end-past-knot.txt"}) {
    OffsetRecord rec;
    TRVbsp_curve cv;
    OffResult r;
    ASSERT_TRUE(offset_recorded(name, &rec, &cv, &r));
    const double ad = std::fabs(rec.d);
    std::vector<const TRVbsp_curve *> kept{r.cv};
    for (int i = 0; i < r.num; ++i)
      if (!r.loops[i]->phy_closed) kept.push_back(r.loops[i]);
    // Dense samples of the curve with a local search between them (a
    // sparse start may settle on the wrong leg at a cusp).
    const DenseCurve base(cv, 60);
    for (const TRVbsp_curve *k : kept) {
      const DenseCurve out(*k, 10);
      double lo = HUGE_VAL, hi = 0.0;
      for (size_t i = 0; i < out.us.size(); ++i) {
        const double dd = base.dist({out.xy[2 * i], out.xy[2 * i + 1], 0.0});
        lo = std::min(lo, dd);
        hi = std::max(hi, dd);
      }
      EXPECT_GE(lo, ad - 2.0 * rec.tol - 1e-12 * ad) << name;
      if (rec.code1 == 1) EXPECT_LE(hi, ad + rec.tol) << name;
    }
  }
}

// A closed polyline of 30 vertices whose long thin spikes all start near
// one point, offset outward with rounded corners: its offset crosses
// itself 35 times, and two of its loops, cut from the seam, cross inside
// the distance band. Cut by that crossing, the loop set took the cap round
// the longest spike with it, and the offset came back open without it
// (missing it by 1.24). The loops are cut by the crossings at the distance:
// the offset comes back closed, round every spike, at the distance.
TEST_F(ClosedOffsetLoops, CapRoundALongSpikeIsKept) {
  expect_at_distance("offset-polyline-long-spike-cap.txt");
}

// Points at distance ad from the whole of a closed curve on its side
// (right: to the right of increasing parameter) among its points moved
// along their normals, 60 a span.
int points_at_distance(const TRVbsp_curve &cv, double ad, bool right) {
  const DenseCurve base(cv, 60);
  return static_cast<int>(exact_points_at_distance(cv, base, ad, right ? 1.0 : -1.0, 60).size());
}

// The largest inscribed radius of a closed curve: the largest distance to
// it from points of a grid over its box that it winds round.
double inscribed_radius(const TRVbsp_curve &cv) {
  const DenseCurve base(cv, 20);
  const size_t n = base.us.size();
  double x0 = HUGE_VAL, x1 = -HUGE_VAL, y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (size_t i = 0; i < n; ++i) {
    x0 = std::min(x0, base.xy[2 * i]), x1 = std::max(x1, base.xy[2 * i]);
    y0 = std::min(y0, base.xy[2 * i + 1]), y1 = std::max(y1, base.xy[2 * i + 1]);
  }
  double best = 0.0;
  for (int i = 1; i < 40; ++i)
    for (int j = 1; j < 40; ++j) {
      const double x = x0 + (x1 - x0) * i / 40, y = y0 + (y1 - y0) * j / 40;
      double wind = 0.0;
      for (size_t k = 0; k + 1 < n; ++k) {
        const double ax = base.xy[2 * k] - x, ay = base.xy[2 * k + 1] - y;
        const double bx = base.xy[2 * k + 2] - x, by = base.xy[2 * k + 3] - y;
        wind += std::atan2(ax * by - ay * bx, ax * bx + ay * by);
      }
      if (std::fabs(wind) > 3.0) best = std::max(best, base.dist({x, y, 0.0}));
    }
  return best;
}

// A recorded case with no point of its raw offset at the distance from the
// whole curve (by dense sampling): with the loops cut, either way, no curve
// and no loops come back and the call ends with BSNOSOLUTION.
void expect_no_offset(const char *name, OffsetRecord *rec) {
  ASSERT_TRUE(read_offset_record(offset_record_path(name), rec)) << name;
  TRVbsp_curve cv = record_curve(*rec);
  ASSERT_EQ(points_at_distance(cv, std::fabs(rec->d), (rec->right != 0) == (rec->d > 0.0)), 0) << name;
  for (int code2 : {1, 2}) {
    OffResult r;
    r.num = 5;
    EXPECT_EQ(offset_at(cv, rec->d, rec->right, rec->code1, code2, rec->tol, &r), BSNOSOLUTION)
        << name << " " << code2;
    EXPECT_EQ(r.cv, nullptr) << name << " " << code2;
    EXPECT_EQ(r.num, 0) << name << " " << code2;
  }
}

// Offset inward by more than it is wide, a closed curve has no offset: no
// point of its raw offset lies at the distance from the whole curve. With
// the loops cut, no curve comes back and the call ends with BSNOSOLUTION,
// instead of a stretch of the raw offset lying nearer the curve. Recorded:
// a small quadratic star offset inward by 0.678. Generated: small closed
// quadratic stars offset inward by 1.1 to 3 times their largest inscribed
// radius (no point at the distance, checked by sampling), both with the
// distance's sign and the side turned; at 0.6 times that radius their
// offsets exist and come back.
TEST_F(ClosedOffsetLoops, NoOffsetInwardPastItsWidth) {
  OffsetRecord rec;
  ASSERT_NO_FATAL_FAILURE(expect_no_offset("offset-inward-past-its-width.txt", &rec));
  TRVbsp_curve cv = record_curve(rec);
  // The raw offset, loops kept, is still made.
  OffResult raw;
  EXPECT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, 0, rec.tol, &raw), 0);
  EXPECT_NE(raw.cv, nullptr);

  std::mt19937 gen(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int shape = 0; shape < 5; ++shape) {
    const int n = 13 + 2 * shape;
    std::vector<double> poles, knots{0, 0, 0};
    for (int i = 0; i + 1 < n; ++i) {
      const double t = 2.0 * kPi * i / (n - 1), radius = 0.3 + 1.3 * unit(gen);
      poles.insert(poles.end(), {radius * std::cos(t), radius * std::sin(t), 0.0});
    }
    poles.insert(poles.end(), {poles[0], poles[1], 0.0});
    for (int i = 1; i < n - 2; ++i) knots.push_back(static_cast<double>(i) / (n - 2));
    knots.insert(knots.end(), {1, 1, 1});
    TRVbsp_curve star = plane_record(3, knots, poles);
    star.phy_closed = 1;
    const double r_in = inscribed_radius(star), tol = 1e-3;
    // Counter-clockwise: the inside is to the left.
    for (const double f : {1.1, 1.5, 3.0})
      for (const bool turned : {false, true}) {
        const double d = (turned ? -1.0 : 1.0) * f * r_in;
        const int right = turned ? 1 : 0;
        if (points_at_distance(star, f * r_in, false) != 0) continue;  // a grid point missed the widest place
        OffResult r;
        EXPECT_EQ(offset_at(star, d, right, 0, 2, tol, &r), BSNOSOLUTION) << shape << " " << f << " " << turned;
        EXPECT_EQ(r.cv, nullptr);
      }
    OffResult r;
    ASSERT_EQ(offset_at(star, 0.6 * r_in, 0, 1, 2, tol, &r), 0) << shape;
    EXPECT_TRUE(r.cv->phy_closed) << shape;
  }
}

// Offset inward by about its width, a closed cubic star's raw offset
// reaches the distance only in a speck a few tolerances wide (dense
// sampling finds no point at the distance). What loop removal keeps round
// it lies far nearer the curve than the distance: no curve comes back and
// the call ends with BSNOSOLUTION. The same where the raw offset holds a
// long stretch far from the curve, but beyond it: a thin spike into a
// closed curve at its seam, whose legs' offsets, extended to their sharp
// corner, run out through the far wall.
TEST_F(ClosedOffsetLoops, NoOffsetWhereOnlyASpeckReachesTheDistance) {
  for (const char *name : {"offset-inward-speck.txt", "offset-seam-spike-extended-beyond.txt"}) {
    OffsetRecord rec;
    expect_no_offset(name, &rec);
  }
}

// Closed curves with a hook, offset inward with the loops dropped (code2
// 2): the offset is made of several closed curves, the one round the body
// and one inside the hook, apart from it. Every point at the distance from
// the whole curve inside it lies near one of the curves returned (the result
// and the pieces in the array), and none of them runs nearer the curve than
// the distance less twice the tolerance.
TEST_F(ClosedOffsetLoops, PartsOfTheOffsetApartFromTheBodyAreKept) {
  for (const char *name : {"offset-closed-hook-two-parts.txt", "offset-closed-hook-pocket.txt",
                           "offset-closed-periodic-hook-part.txt"}) {
    OffsetRecord rec;
    ASSERT_TRUE(read_offset_record(offset_record_path(name), &rec)) << name;
    TRVbsp_curve cv = record_curve(rec);
    OffResult r;
    ASSERT_EQ(offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, rec.tol, &r), 0) << name;
    ASSERT_NE(r.cv, nullptr) << name;
    std::vector<const TRVbsp_curve *> parts{r.cv};
    for (int i = 0; i < r.num; ++i) parts.push_back(r.loops[i]);
    EXPECT_GE(parts.size(), 2u) << name;
    const double ad = std::fabs(rec.d), sign = rec.side();
    const DenseCurve base(cv, 100);
    std::vector<DenseCurve> dense;
    for (const TRVbsp_curve *p : parts) {
      dense.emplace_back(*p, 16);
      const DenseCurve &d = dense.back();
      for (size_t i = 0; i < d.us.size(); ++i)
        EXPECT_GE(base.dist({d.xy[2 * i], d.xy[2 * i + 1], 0.0}), ad - 2.0 * rec.tol) << name;
    }
    double far = 0.0;
    for (const auto &x : exact_points_at_distance(cv, base, ad, sign, 40)) {
      if (winding_about(base, x[0], x[1]) == 0) continue;  // inward: inside only
      double best = HUGE_VAL;
      for (const DenseCurve &d : dense) best = std::min(best, d.dist(x, 0.1 * rec.tol));
      far = std::max(far, best);
    }
    // Within the trim's slack (twice the tolerance): before, the parts
    // apart from the body were missing, 183 to 1e7 tolerances away.
    EXPECT_LE(far, 2.0 * rec.tol) << name;
  }
}

// The offset poles of a control polygon at a run of poles that are one
// point only within rounding (a rational curve's repeated pole divided by
// different weights, or knot insertion into such a run, leaves them a unit
// in the last place apart). A leg between two of them has no direction: the
// end pole and a pole inside the run move perpendicular to the leg from the
// run to the first pole apart from it, not across a leg of rounding. Before,
// the end pole moved straight down (perpendicular to a leg of one unit in
// x) and the run's inner pole straight up.
TEST_F(ClosedOffsetLoops, PolesOfARunApartByRoundingMovePerpendicularToTheLegOutOfIt) {
  const double x = 0.1 + 0.017, y = 0.75;
  // Order 4: the run x, x + 1 ulp, x (three poles, one point), then two
  // poles apart from it.
  std::vector<double> poles = {x, y, 0, std::nextafter(x, 1.0), y, 0, x, y, 0,
                               x - 0.2, y - 0.8, 0, x + 0.3, y - 1.0, 0};
  std::vector<double> knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  TRVbsp_curve cv = plane_record(4, knots, poles);
  std::vector<double> qpoles(poles.size(), 0.0), qknots = knots;
  TRVbsp_curve q = plane_record(4, qknots, qpoles);
  const double d = 0.25;
  double normal[3] = {0, 0, 1};
  // The leg out of the run, and the point d to its right.
  const double lx = -0.2, ly = -0.8, l = std::hypot(lx, ly);
  const double ex = x + d * ly / l, ey = y - d * lx / l;
  for (const int right : {1, -1}) {
    BSrc rc = 0;
    BSsetspn(3, &cv, d, normal, right, &q, &rc);
    ASSERT_EQ(rc, 0);
    const double wx = right == 1 ? ex : 2 * x - ex, wy = right == 1 ? ey : 2 * y - ey;
    // The end pole and the two inside the run alike.
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(qpoles[3 * i], wx, 1e-12) << "pole " << i << " side " << right;
      EXPECT_NEAR(qpoles[3 * i + 1], wy, 1e-12) << "pole " << i << " side " << right;
    }
  }
}

// Recorded rational closed curves with a cusp of equal poles (at the seam,
// or on a leg beside it; clamped and periodic), offset outward. Their runs
// of poles are one point only within rounding: the polygon offset of the
// piece that starts or ends in the cusp moved its end pole across a leg of
// rounding, its refinement ran its offset round the cusp point on the wrong
// side, the trim cut that stretch, and the open body was refused with
// BSDEGENERATE. Each offset is closed and runs at the distance (within the
// tolerance beyond it, within the trim's slack of two tolerances inside it),
// and every point at the distance from the whole curve outside it, along the
// curve's normals and on the arc about the cusp point, lies within the
// tolerance of it.
TEST_F(ClosedOffsetLoops, RationalCuspsWhoseRunsDifferByRoundingAreOffset) {
  for (const char *name : {"offset-cusp-equal-poles-closed-rational-seam-outward.txt",
                           "offset-cusp-equal-poles-closed-rational-seam-small.txt",
                           "offset-cusp-equal-poles-closed-rational-leg-sharp.txt",
                           "offset-cusp-equal-poles-closed-rational-periodic-leg-sharp.txt",
                           "offset-cusp-equal-poles-closed-rational-periodic-leg.txt"}) {
    OffsetRecord rec;
    ASSERT_TRUE(read_offset_record(offset_record_path(name), &rec)) << name;
    TRVbsp_curve cv = record_curve(rec);
    OffResult r;
    const BSrc rc = offset_at(cv, rec.d, rec.right, rec.code1, rec.code2, rec.tol, &r);
    EXPECT_EQ(rc, 0) << name;
    EXPECT_NE(r.cv, nullptr) << name;
    if (rc != 0 || !r.cv) continue;
    const double ad = std::fabs(rec.d), tol = rec.tol;
    const double sign = rec.side();
    const DenseCurve base(cv, 100);
    std::vector<const TRVbsp_curve *> parts{r.cv};
    for (int i = 0; i < r.num; ++i) parts.push_back(r.loops[i]);
    std::vector<DenseCurve> dense;
    std::vector<std::array<double, 3>> ends;
    for (const TRVbsp_curve *p : parts) {
      dense.emplace_back(*p, 8);
      const DenseCurve &o = dense.back();
      const auto [least, most] = base.reach(o);
      EXPECT_GE(least, ad - 2.0 * tol) << name;
      EXPECT_LE(most, ad + tol) << name;
      ends.push_back(off_point(*p, off_range_lo(*p)));
      ends.push_back(off_point(*p, off_range_hi(*p)));
    }
    // Every end meets another end.
    for (size_t e = 0; e < ends.size(); ++e) {
      double nearest = HUGE_VAL;
      for (size_t f = 0; f < ends.size(); ++f)
        if (f != e) nearest = std::min(nearest, std::hypot(ends[f][0] - ends[e][0], ends[f][1] - ends[e][1]));
      EXPECT_LE(nearest, tol) << name << " end " << e;
    }
    // The points at the distance outside the curve: along its normals, and
    // on the circle about the cusp point (the pole repeated order - 1
    // times) where that point is the nearest of the curve.
    std::vector<std::array<double, 3>> want = exact_points_at_distance(cv, base, ad, sign, 20);
    const int k = cv.order;
    std::vector<double> at(cv.poles, cv.poles + 3 * cv.num_poles);
    for (TRVlong i = 0; i < cv.num_poles; ++i)
      for (int c = 0; c < 3; ++c) at[3 * i + c] /= cv.weights[i];
    int cusps = 0;
    for (TRVlong i = 0; i + k - 2 < cv.num_poles; ++i) {
      const double *c = at.data() + 3 * i;
      bool run = true;
      for (TRVlong j = i + 1; j < i + k - 1 && run; ++j)
        run = std::hypot(at[3 * j] - c[0], at[3 * j + 1] - c[1]) <= 1e-12 * (1.0 + std::hypot(c[0], c[1]));
      if (!run) continue;
      ++cusps;
      for (int j = 0; j < 360; ++j) {
        const double t = 2.0 * kPi * j / 360.0;
        const std::array<double, 3> x{c[0] + ad * std::cos(t), c[1] + ad * std::sin(t), 0.0};
        if (base.dist(x, ad - 1e-9) >= ad - 1e-9) want.push_back(x);
      }
      i += k - 2;
    }
    EXPECT_GE(cusps, 1) << name;
    double far = 0.0;
    size_t judged = 0;
    for (const auto &x : want) {
      if (winding_about(base, x[0], x[1]) != 0) continue;  // outward: outside only
      ++judged;
      double best = HUGE_VAL;
      for (const DenseCurve &o : dense) best = std::min(best, o.dist(x, 0.1 * tol));
      far = std::max(far, best);
    }
    EXPECT_GT(judged, 100u) << name;
    EXPECT_LE(far, tol) << name;
  }
}

}  // namespace
