// The end matching of the planar offset after a corner cut at a crossing,
// called directly: in a whole offset the crossing leaves the two ends at one
// point, so the fallback for ends that no longer meet cannot be reached from
// the exported routines. The start trimming under both its names, and the
// record of conic corner pieces the trimming of a closed offset consults.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "splinekit.h"
#include "bs_conic.h"
#include "splinekit/internal/offset.h"

namespace {

struct SeamLine {
  std::vector<double> p, k{0, 0, 1, 1};
  TRVbsp_curve cv{};
  SeamLine(double x0, double y0, double x1, double y1) : p{x0, y0, 0, x1, y1, 0} {
    cv.order = 2;
    cv.num_poles = 2;
    cv.num_knots = 4;
    cv.poles = p.data();
    cv.knots = k.data();
  }
};

TEST(OffsetEndMatching, FirstPairWithinToleranceElseTheNearestEnds) {
  struct Row {
    const char *what;
    double a[4], b[4];
    int pair;
    double p1[2], p2[2];
  } rows[] = {
      {"end to start", {0, 0, 1, 0}, {1, 0, 2, 1}, 0, {1, 0}, {1, 0}},
      {"end to end before start to start", {0, 0, 1, 0}, {0, 0, 1, 5e-7}, 1, {1, 0}, {1, 5e-7}},
      {"start to end", {0, 0, 1, 0}, {3, 3, 0, 0}, 2, {0, 0}, {0, 0}},
      {"start to start", {0, 0, 1, 0}, {0, 0, 0, 3}, 3, {0, 0}, {0, 0}},
      // None within the tolerance: the nearest ends of these two pieces.
      {"nearest: end to start", {0, 0, 1, 0}, {1.1, 0.1, 3, 2}, 0, {1, 0}, {1.1, 0.1}},
      {"nearest: end to end", {0, 0, 1, 0}, {4, 4, 1.2, 0}, 1, {1, 0}, {1.2, 0}},
      {"nearest: start to end", {0, 0, 1, 0}, {5, 5, -0.01, 0}, 2, {0, 0}, {-0.01, 0}},
      {"nearest: start to start", {0, 0, 1, 0}, {0, 0.3, -2, 2}, 3, {0, 0}, {0, 0.3}},
  };
  for (const Row &r : rows) {
    SeamLine a(r.a[0], r.a[1], r.a[2], r.a[3]), b(r.b[0], r.b[1], r.b[2], r.b[3]);
    double p1[3] = {9, 9, 9}, p2[3] = {9, 9, 9};
    EXPECT_EQ(splinekit::off::match_endsBSxycvoff(&a.cv, &b.cv, 1e-6, p1, p2), r.pair) << r.what;
    EXPECT_EQ(p1[0], r.p1[0]) << r.what;
    EXPECT_EQ(p1[1], r.p1[1]) << r.what;
    EXPECT_EQ(p2[0], r.p2[0]) << r.what;
    EXPECT_EQ(p2[1], r.p2[1]) << r.what;
  }
}

// The start-trimming routine under the single-chain offset's name: the
// start cut at the foot (in the xy-plane) of the point given, the range
// kept; the same as the shared routine.
TEST(OffsetStartTrim, SingleChainNameCutsTheStart) {
  SeamLine a(0, 0, 4, 2), b(0, 0, 4, 2);
  const double at[3] = {2, 1, 5};  // above the line's middle
  BSrc rc = 1;
  splinekit::off::trim1BScmpcvoff1(&a.cv, at, &rc);
  ASSERT_EQ(rc, 0);
  rc = 1;
  splinekit::off::trim1BScmpextoff(&b.cv, at, &rc);
  ASSERT_EQ(rc, 0);
  const double *p = a.cv.poles;
  EXPECT_NEAR(p[0], 2.0, 1e-12);
  EXPECT_NEAR(p[1], 1.0, 1e-12);
  EXPECT_NEAR(p[3], 4.0, 1e-12);
  EXPECT_NEAR(p[4], 2.0, 1e-12);
  EXPECT_EQ(a.cv.knots[1], 0.0);
  EXPECT_EQ(a.cv.knots[2], 1.0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.cv.poles[i], b.cv.poles[i]) << i;
}

}  // namespace

namespace {

// The conic corner pieces noted while a recorder is active: a point on a
// conic rounding a corner of the curve (nowhere nearer the curve than the
// corner point) is told from a point off it; nothing is noted without a
// recorder, and a recorder made inside another takes the notes until it
// goes.
TEST(OffsetCornerConics, PointsOnANotedConicRoundingItsCorner) {
  // The curve: legs from (-1, -1) and to (1, -1) meeting at the corner
  // (0, 0); the conic from (-0.5, 0.5) to (0.5, 0.5) above it, tangent to
  // lines through (0, 0.8).
  std::vector<double> p{-1, -1, 0, 0, 0, 0, 1, -1, 0}, k{0, 0, 1, 2, 2};
  TRVbsp_curve base{};
  base.order = 2;
  base.num_poles = 3;
  base.num_knots = 5;
  base.poles = p.data();
  base.knots = k.data();
  splinekit::off::OwnedCurve conic;
  BSrc rc = 0;
  ASSERT_TRUE(conic.alloc(3, 9, 1, &rc));
  const double p0[3] = {-0.5, 0.5, 0}, x[3] = {0, 0.8, 0}, p2[3] = {0.5, 0.5, 0}, corner[3] = {0, 0, 0};
  BStransconc(p0, x, p2, corner, conic.cv, &rc);
  ASSERT_EQ(rc, 0);
  splinekit::off::BaseDistance judge;
  ASSERT_TRUE(judge.init(&base, 1e-8, &rc));
  double on_conic[3];
  ASSERT_TRUE(splinekit::off::eval0(conic.cv, 0.5 * (conic.cv->knots[2] + conic.cv->knots[conic.cv->num_poles]), on_conic, &rc));
  const double off_conic[3] = {on_conic[0], on_conic[1] + 1e-3, 0};
  bool on = true;
  // Nothing noted without a recorder.
  splinekit::off::CornerConics::note(conic.cv, corner);
  {
    splinekit::off::CornerConics outer;
    ASSERT_TRUE(outer.rounds_corner(on_conic, 1e-9, judge, 1e-6, &on, &rc));
    EXPECT_FALSE(on);
    {
      splinekit::off::CornerConics inner;
      splinekit::off::CornerConics::note(conic.cv, corner);
      ASSERT_TRUE(inner.rounds_corner(on_conic, 1e-9, judge, 1e-6, &on, &rc));
      EXPECT_TRUE(on);
      ASSERT_TRUE(inner.rounds_corner(off_conic, 1e-9, judge, 1e-6, &on, &rc));
      EXPECT_FALSE(on);
      ASSERT_TRUE(outer.rounds_corner(on_conic, 1e-9, judge, 1e-6, &on, &rc));
      EXPECT_FALSE(on);
    }
    splinekit::off::CornerConics::note(conic.cv, corner);
    ASSERT_TRUE(outer.rounds_corner(on_conic, 1e-9, judge, 1e-6, &on, &rc));
    EXPECT_TRUE(on);
  }
}

// A part cut within the knot tolerance of a knot: the split takes the cut to
// the knot, harmless where the knot's point lies at the cut's, but on a span
// of almost no parameter length that turns a corner (a rounded corner of an
// offset polyline) the knot's point lies far away. The part starts and ends
// at the points of the parameters asked for.
TEST(OffsetPartOf, CutsNearAKnotOfAShortCornerSpanLieWhereAsked) {
  struct Row {
    const char *what;
    bool tail;    // the short span is the curve's last one
    double rise;  // how far the short span turns the corner
    bool past;    // the cut lies on the next span, within the knot tolerance
  };
  const Row rows[] = {
      {"a cut inside an interior short span", false, 5.0, false},
      {"a cut just past an interior short span", false, 5.0, true},
      {"a cut inside the last span, at the curve's end", true, 5.0, false},
      {"a short span that moves less than dist_tol", false, 1e-9, false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    // An order-2 curve (0,0) -> (1,0) -> (1,rise) [-> (2,rise)], the leg up
    // to (1,rise) on a parameter range below the smallest knot interval the
    // knot tolerance heeds.
    std::vector<double> p = {0, 0, 0, 1, 0, 0, 1, row.rise, 0};
    if (!row.tail) p.insert(p.end(), {2, row.rise, 0});
    const int n = static_cast<int>(p.size() / 3);
    std::vector<double> k = {0, 0, 1, 1, 2, 2};
    if (row.tail) k = {0, 0, 1, 1, 1};
    TRVbsp_curve cv{};
    cv.order = 2;
    cv.num_poles = n;
    cv.num_knots = n + 2;
    cv.poles = p.data();
    cv.knots = k.data();
    BSrc rc = 0;
    double t = 0;
    const double e = 0.5 * BSparameters[BSTOLCLOSETOZERO];
    k[3] = 1 + e;
    if (row.tail) k[4] = 1 + e;
    ASSERT_TRUE(splinekit::off::knot_tol(&cv, &t, &rc));
    ASSERT_LT(e, t);
    const double cut = row.past ? 1 + e + t / 3 : 1 + 0.5 * e;
    const double s0 = row.tail ? 0.5 : cut, s1 = row.tail ? cut : 2.0;
    splinekit::off::OwnedCurve part;
    ASSERT_TRUE(splinekit::off::part_of(&cv, s0, s1, &part, &rc)) << rc;
    double want[3], got[3];
    ASSERT_TRUE(splinekit::off::eval0(&cv, cut, want, &rc));
    const TRVbsp_curve *pc = part.cv;
    const double end = row.tail ? pc->knots[pc->num_poles] : pc->knots[pc->order - 1];
    ASSERT_TRUE(splinekit::off::eval0(pc, end, got, &rc));
    EXPECT_LE(std::hypot(got[0] - want[0], got[1] - want[1]), BSparameters[BSTOLDIST])
        << "at (" << got[0] << ", " << got[1] << "), asked (" << want[0] << ", " << want[1] << ")";
    // The other end lies where asked too.
    const double other = row.tail ? s0 : s1;
    ASSERT_TRUE(splinekit::off::eval0(&cv, other, want, &rc));
    ASSERT_TRUE(splinekit::off::eval0(pc, row.tail ? pc->knots[pc->order - 1] : pc->knots[pc->num_poles], got, &rc));
    EXPECT_LE(std::hypot(got[0] - want[0], got[1] - want[1]), BSparameters[BSTOLDIST]);
  }
}

}  // namespace
