// Curves lengthened by an arc length and pairs of curves extended until they
// meet: lengths against the library's arc length and an independent
// quadrature, continuations against the de Casteljau evaluator, meeting
// points in closed form.
#include "tests/splinekit/extend/extend_fixture.h"

namespace {

// Arc length by composite Simpson quadrature of the speed (independent of
// the library's own arc-length routines).
double simpson_length(const TRVbsp_curve &cv, double a, double b, int steps = 4000) {
  // Simpson's rule pairs the intervals, so steps has to be even. The samples are weighted 1, 4, 2,
  // 4, ..., 4, 1 and the sum is scaled by h / 3. Limits given in falling order make h, and so the
  // result, negative.
  double s = 0.0;
  const double h = (b - a) / steps;
  for (int i = 0; i <= steps; ++i) {
    // The speed comes from the library's curve evaluator, so this check is independent of its
    // arc-length code but still relies on its first derivatives.
    const auto d = deriv_of(cv, a + i * h);
    const double f = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    s += f * (i == 0 || i == steps ? 1 : (i % 2 ? 4 : 2));
  }
  return s * h / 3.0;
}

class ExtendByDistance : public EvalTest {};

// Poles of one cubic Bezier span from (0, 0, 0) to (4, -1, 0). The same list is given to Curve and
// to casteljau, so the curves built from it have a single span over [0, 1].
const std::vector<double> kDistanceCubic = {0, 0, 0, 1, 2, 0, 3, 1, 0, 4, -1, 0};

TEST_F(ExtendByDistance, StraightSegmentAtItsEnd) {
  // The segment is 5 long over a parameter length of 1. Adding 2.5 therefore adds 2.5 / 5 = 0.5 to
  // the range, which ends at 1.5 and at the point 1.5 * (3, 4) = (4.5, 6).
  Curve in(2, {0, 0, 1, 1}, {0, 0, 0, 3, 4, 0});
  OutCurve out;
  BSrc rc = 0;
  // The end to work on is named by its point rather than by a flag, so endpt repeats the last
  // pole.
  const double endpt[3] = {3, 4, 0};
  BSpolyxd0(&in.cv, endpt, 2.5, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(out.cv.num_poles, 2);
  EXPECT_DOUBLE_EQ(out.start(), 0.0);
  EXPECT_DOUBLE_EQ(out.end(), 1.5);  // b + d / L
  EXPECT_LT(dist3(point_of(out.cv, 1.5), {4.5, 6, 0}), 1e-12);
}

TEST_F(ExtendByDistance, CubicContinuedByItsPolynomial) {
  for (int end = 0; end < 2; ++end) {
    Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kDistanceCubic);
    OutCurve out;
    BSrc rc = 0;
    const double endpt[3] = {end ? 4.0 : 0.0, end ? -1.0 : 0.0, 0};
    const double dist = 0.8;
    BSpolyxd0(&in.cv, endpt, dist, &out.cv, &rc);
    ASSERT_EQ(rc, 0) << end;
    // The input's range keeps its points; the added piece has the length.
    for (int i = 0; i <= 20; ++i)
      EXPECT_LT(dist3(point_of(out.cv, i / 20.0), point_of(in.cv, i / 20.0)), 1e-12);
    // Only the stretch outside the input's [0, 1] is measured: beyond 1 when the end was worked,
    // before 0 when the start was.
    const double added = end ? simpson_length(out.cv, 1.0, out.end()) : simpson_length(out.cv, out.start(), 0.0);
    EXPECT_NEAR(added, dist, BSparameters[BSTOLARCLEN]);
    const double e0 = end ? 1.0 : out.start(), e1 = end ? out.end() : 0.0;
    for (int i = 0; i <= 10; ++i) {
      const double u = e0 + (e1 - e0) * i / 10.0;
      // casteljau keeps the input's poles over [0, 1] and takes u outside that range, so agreement
      // shows the added piece to be the same cubic, not a tangent line or a fitted piece.
      EXPECT_LT(dist3(point_of(out.cv, u), casteljau(kDistanceCubic, {}, 0, 1, u)), 1e-10) << u;
    }
  }
}

TEST_F(ExtendByDistance, ShorteningKeepsParameters) {
  Curve in(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0.5, 0});
  OutCurve out;
  BSrc rc = 0;
  const double endpt[3] = {4, 0.5, 0};
  const double whole = simpson_length(in.cv, 0, 1);
  // A negative distance takes length off at the named end.
  BSpolyxd0(&in.cv, endpt, -1.0, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_DOUBLE_EQ(out.start(), 0.0);
  // The length is taken on the input up to the output's end parameter. It matches only if the cut
  // keeps the input's parametrization; an output rescaled to [0, 1] would give the whole length
  // here.
  EXPECT_NEAR(simpson_length(in.cv, 0, out.end()), whole - 1.0, BSparameters[BSTOLARCLEN]);
  // Taking off 0.1 more than the whole length would leave no curve, so it is an argument error and
  // not an empty result.
  BSpolyxd0(&in.cv, endpt, -(whole + 0.1), &out.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSpolyxd0(&in.cv, endpt, 0.0, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_LT(dist3(point_of(out.cv, 1.0), {4, 0.5, 0}), 1e-12);
  BSdbginit();
}

TEST_F(ExtendByDistance, TooLongClosedAndRational) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kDistanceCubic);
  OutCurve out;
  BSrc rc = 0;
  const double endpt[3] = {4, -1, 0};
  // A length the continuation cannot reach has its own code, and the output keeps its -777 fill,
  // so nothing partial is handed back.
  BSpolyxd0(&in.cv, endpt, 1e6, &out.cv, &rc);
  EXPECT_EQ(rc, BSEXTSHORT);
  EXPECT_EQ(out.poles[0], -777.0);
  Curve closed(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0});
  closed.cv.phy_closed = 1;
  BSpolyxd0(&closed.cv, endpt, 0.5, &out.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  const double top[3] = {0, 1, 0};
  BSpolyxd0(&arc.cv, top, 0.5, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  // A rational arc has to continue as the same conic, so 41 samples over the old and new range
  // together are held to radius 1.
  for (int i = 0; i <= 40; ++i) {
    const auto p = point_of(out.cv, out.start() + (out.end() - out.start()) * i / 40.0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-10);
  }
  // The weights come back scaled so that the last one is 1.
  EXPECT_NEAR(out.weights[out.cv.num_poles - 1], 1.0, 1e-15);
  BSdbginit();
}

class ExtendToMeet : public EvalTest {};

TEST_F(ExtendToMeet, TwoSegmentsEndAtTheirCrossing) {
  // The first line is y = x and the second y = 4 - x, so they cross at (2, 2), which each reaches
  // at parameter 2, one full length beyond its end.
  Curve s1(2, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 0});
  Curve s2(2, {0, 0, 1, 1}, {4, 0, 0, 3, 1, 0});
  OutCurve x1, x2;
  // One entry per curve: 0 works at its start, 1 at its end. The other end has to stay where it
  // was.
  const int sides[2] = {1, 1};
  BSrc rc = 0;
  BSpolyxcvcv(&s1.cv, &s2.cv, sides, &x1.cv, &x2.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_LT(dist3(point_of(x1.cv, x1.end()), {2, 2, 0}), 1e-9);
  EXPECT_LT(dist3(point_of(x2.cv, x2.end()), {2, 2, 0}), 1e-9);
  EXPECT_LT(dist3(point_of(x1.cv, x1.start()), {0, 0, 0}), 1e-12);
  EXPECT_LT(dist3(point_of(x2.cv, x2.start()), {4, 0, 0}), 1e-12);
}

TEST_F(ExtendToMeet, StartsOfTwoCubics) {
  Curve c1(4, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 0, 0, 2, 0.2, 0, 3, 0.1, 0, 4, 0.5, 0});
  Curve c2(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 1, 0, -0.2, 2, 0, 0.1, 3, 0, -0.3, 4, 0});
  OutCurve x1, x2;
  const int sides[2] = {0, 0};
  BSrc rc = 0;
  BSpolyxcvcv(&c1.cv, &c2.cv, sides, &x1.cv, &x2.cv, &rc);
  ASSERT_EQ(rc, 0);
  const auto e1 = point_of(x1.cv, x1.start()), e2 = point_of(x2.cv, x2.start());
  // The crossing of these cubics has no simple closed form, so the test asks that the two new
  // starts coincide and that the far ends have not moved.
  EXPECT_LT(dist3(e1, e2), 1e-12);
  // The meeting point lies on both continuations.
  EXPECT_LT(dist3(point_of(x1.cv, x1.end()), {4, 0.5, 0}), 1e-12);
  EXPECT_LT(dist3(point_of(x2.cv, x2.end()), {-0.3, 4, 0}), 1e-12);
}

// A line extended to meet a curve whose corner is rounded within a
// parameter range (9e-7) shorter than the knot tolerance: the meeting point
// lies in that range, where a cut snapped to either of its knots ends 0.2 or
// more away. Both curves end at the meeting point, on the line and on the
// rounded corner (the quadratic over (1, 0), (1.5, 0), (1.5, 0.5) at
// t = 1 - 1 / sqrt(5)).
TEST_F(ExtendToMeet, MeetingInsideASpanShorterThanTheKnotTolerance) {
  // The short span is centred on 1 and 9e-7 wide. The double knots at a and b make the quadratic
  // pass through (1, 0) and (1.5, 0.5) there, so the three poles between them form a Bezier span
  // of their own.
  const double a = 1.0 - 4.5e-7, b = 1.0 + 4.5e-7;
  Curve line(2, {0, 0, 1, 1}, {1.4, -2, 0, 1.4, -1, 0});
  Curve corner(3, {0, 0, 0, a, a, b, b, 2, 2, 2},
               {0, 0, 0, 0.5, 0, 0, 1, 0, 0, 1.5, 0, 0, 1.5, 0.5, 0, 1.5, 1, 0, 1.5, 2, 0});
  OutCurve x1, x2;
  // The line grows at its end while the corner is cut back at its start: meeting can shorten a
  // curve as well as lengthen it.
  const int sides[2] = {1, 0};
  BSrc rc = 0;
  BSpolyxcvcv(&line.cv, &corner.cv, sides, &x1.cv, &x2.cv, &rc);
  ASSERT_EQ(rc, 0);
  // On the rounded span x = 1 + t - t^2 / 2 and y = t^2 / 2. Setting x = 1.4 gives t^2 - 2t + 0.8
  // = 0, so t = 1 - sqrt(0.2) = 0.5528 and the meeting point is about (1.4, 0.1528).
  const double t = 1.0 - 1.0 / std::sqrt(5.0);
  const std::array<double, 3> meet = {1.0 + t - 0.5 * t * t, 0.5 * t * t, 0.0};
  EXPECT_LT(dist3(point_of(x1.cv, x1.end()), meet), 1e-9);
  EXPECT_LT(dist3(point_of(x2.cv, x2.start()), meet), 1e-9);
  EXPECT_LT(dist3(point_of(x1.cv, x1.start()), {1.4, -2, 0}), 1e-12);
  EXPECT_LT(dist3(point_of(x2.cv, x2.end()), {1.5, 2, 0}), 1e-12);
  // The rest of the rounded corner is kept: its end at (1.5, 0.5).
  EXPECT_LT(dist3(point_of(x2.cv, b), {1.5, 0.5, 0}), 1e-9);
}

TEST_F(ExtendToMeet, DivergingCurvesDoNotMeet) {
  Curve s1(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  Curve s2(2, {0, 0, 1, 1}, {0, 1, 0, 1, 0.5, 0});
  OutCurve x1, x2;
  // The lines do cross at (2, 0), ahead of the ends, but the starts are the ones worked. Going
  // backwards the gap only grows, so the answer is BSPARALLEL.
  const int sides[2] = {0, 0};
  BSrc rc = 0;
  BSpolyxcvcv(&s1.cv, &s2.cv, sides, &x1.cv, &x2.cv, &rc);
  EXPECT_EQ(rc, BSPARALLEL);
  BSdbginit();
}

TEST_F(ExtendToMeet, SegmentsOnOneLineMeetMidway) {
  Curve s1(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  Curve s2(2, {0, 0, 1, 1}, {3, 0, 0, 2, 0, 0});
  OutCurve x1, x2;
  // The worked ends (1, 0) and (2, 0) face each other across a gap of 1. Lines that coincide have
  // no single crossing, so a midpoint is chosen.
  const int sides[2] = {1, 1};
  BSrc rc = 0;
  BSpolyxcvcv(&s1.cv, &s2.cv, sides, &x1.cv, &x2.cv, &rc);
  ASSERT_EQ(rc, 0);
  // Midway between the first worked end (1, 0) and the point of the first
  // extension nearest the second worked end (2, 0).
  EXPECT_LT(dist3(point_of(x1.cv, x1.end()), {1.5, 0, 0}), 1e-9);
  EXPECT_LT(dist3(point_of(x2.cv, x2.end()), {1.5, 0, 0}), 1e-9);
}

TEST_F(ExtendToMeet, ClosedCurveRefused) {
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 2, 0, 0, 2, 2, 0, 0, 0, 0});
  c.cv.phy_closed = 1;
  Curve s(2, {0, 0, 1, 1}, {5, 0, 0, 6, 0, 0});
  OutCurve x1, x2;
  const int sides[2] = {1, 0};
  BSrc rc = 0;
  BSpolyxcvcv(&c.cv, &s.cv, sides, &x1.cv, &x2.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
}

}  // namespace

namespace {

class ExtendByPolynomial : public EvalTest {};

// Length by the library's own routine, to set beside simpson_length. The check is an EXPECT
// because ASSERT macros return void and cannot be used in a function that returns a value.
double length_of(TRVbsp_curve &cv, double s, double e) {
  double len = 0.0;
  BSrc rc = 0;
  EXPECT_TRUE(BSarclength(&rc, &cv, &s, &e, &len));
  return len;
}

const std::vector<double> kBend = {0, 0, 0, 1, 2, 0, 3, 1, 0, 4, -1, 0};

TEST_F(ExtendByPolynomial, ZeroDistanceGivesTheCurve) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kBend);
  OutCurve out;
  const double endpt[3] = {4, -1, 0};
  // reached and rc start at values a successful call cannot leave, so the checks below show that
  // both were written.
  double reached = -1.0;
  BSrc rc = -1;
  BSpolxtdst0(&in.cv, endpt, 0.0, &out.cv, &reached, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(reached, 0.0);
  ASSERT_EQ(out.cv.num_poles, 4);
  // Exact equality is meant: for distance 0 the 12 coordinates and 8 knots are copied, not
  // recomputed.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.cv.poles[i], kBend[i]);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.cv.knots[i], in.knots[i]);
}

TEST_F(ExtendByPolynomial, CubicLengthenedAtEitherEnd) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kBend);
  const double whole = length_of(in.cv, 0.0, 1.0);
  for (int at_end = 0; at_end < 2; ++at_end)
    for (double dist : {0.05, 0.3, 2.5}) {
      OutCurve out;
      const double endpt[3] = {at_end ? 4.0 : 0.0, at_end ? -1.0 : 0.0, 0};
      double reached = -1.0;
      BSrc rc = -1;
      BSpolxtdst0(&in.cv, endpt, dist, &out.cv, &reached, &rc);
      ASSERT_EQ(rc, 0) << dist;
      EXPECT_EQ(reached, dist);
      // The end that was not worked keeps its parameter exactly.
      EXPECT_EQ(at_end ? out.start() : out.end(), at_end ? 0.0 : 1.0);
      // Arc lengths are measured to arclen_tol relative to the length.
      EXPECT_NEAR(simpson_length(out.cv, out.start(), out.end()) - whole, dist,
                  BSparameters[BSTOLARCLEN] * (whole + dist));
      for (int i = 0; i <= 20; ++i) {
        const double u = out.start() + (out.end() - out.start()) * i / 20.0;
        EXPECT_LT(dist3(point_of(out.cv, u), casteljau(kBend, {}, 0, 1, u)), 1e-10) << u;
      }
      OutCurve plain;
      BSpolyxtdst(&in.cv, endpt, dist, &plain.cv, &rc);
      ASSERT_EQ(rc, 0);
      // The variant without a reached length has to take the same path, down to an identical end
      // parameter.
      EXPECT_EQ(plain.end(), out.end());
    }
}

TEST_F(ExtendByPolynomial, ShortenedOrRefused) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kBend);
  const double whole = length_of(in.cv, 0.0, 1.0);
  const double endpt[3] = {4, -1, 0};
  OutCurve out;
  double reached = 0.0;
  BSrc rc = -1;
  BSpolxtdst0(&in.cv, endpt, -1.0, &out.cv, &reached, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(out.start(), 0.0);
  EXPECT_NEAR(length_of(out.cv, out.start(), out.end()), whole - 1.0, BSparameters[BSTOLARCLEN]);
  BSpolxtdst0(&in.cv, endpt, -(whole + 0.1), &out.cv, &reached, &rc);
  EXPECT_EQ(rc, BSINARG);
  // The end points still differ, so it is the flag that makes the curve closed and the call
  // refused.
  in.cv.phy_closed = 1;
  BSpolxtdst0(&in.cv, endpt, 0.5, &out.cv, &reached, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
}

TEST_F(ExtendByPolynomial, RationalContinuationStoppedByItsWeights) {
  // w(t) = 1 - t + 0.1 t^2 falls to 0.004 at t = 1.1218: the lengthening
  // stops there, short of the asked length, with rc 0.
  Curve in(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0}, {1, 0.5, 0.1});
  OutCurve out;
  const double endpt[3] = {2, 0, 0};
  double reached = 0.0;
  BSrc rc = -1;
  BSpolxtdst0(&in.cv, endpt, 1e5, &out.cv, &reached, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_LT(reached, 1e5);
  EXPECT_GT(reached, 0.0);
  // Setting w = 0.004 gives t^2 - 10t + 9.96 = 0, whose smaller root is 5 - sqrt(25 - 9.96) =
  // 1.1218. The weight itself reaches zero a little later, at 5 - sqrt(15) = 1.1270.
  EXPECT_NEAR(out.end(), 5.0 - std::sqrt(25.0 - 9.96), 2e-3);
  // reached has to report the length really added, not the 1e5 asked for, since rc 0 alone does
  // not tell the caller that the extension was cut short.
  EXPECT_NEAR(length_of(out.cv, 0.0, out.end()) - length_of(in.cv, 0.0, 1.0), reached,
              BSparameters[BSTOLARCLEN] * reached);
  EXPECT_EQ(out.cv.weights[out.cv.num_poles - 1], 1.0);
}

}  // namespace
