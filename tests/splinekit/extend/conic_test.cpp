// Conic arcs continued on their own conic and lengthened by an arc length:
// every point checked against the conic's implicit equation.
#include "tests/splinekit/extend/extend_fixture.h"

namespace {

// Checks two ways of lengthening a conic arc: continuing it along its own conic, either as one
// curve or as a left and a right piece, and extending or shortening one end by a given arc length.
// Tests build a small rational quadratic arc, pass it with a numeric type (9 for circles, 8
// ellipses, 7 hyperbolas, 6 parabolas) and sample the result against the conic's implicit
// equation. Tests that expect a refusal or a warning check the return code and end with BSdbginit.
class ConicContinuation : public EvalTest {};

// Hyperbola x y = 1 from (0.5, 2) to (2, 0.5) through (1, 1).
const std::vector<double> kHypPoles = {0.5, 2, 0, 0.8, 0.8, 0, 2, 0.5, 0};
// With end weights of 1, a middle weight above 1 makes the arc a hyperbola. At u = 0.5 both x and
// y come to 1.125 / 1.125 = 1, the point (1, 1).
const std::vector<double> kHypWeights = {1, 1.25, 1};
// Parabola y = x^2 from (-1, 1) to (1, 1).
const std::vector<double> kParPoles = {-1, 1, 0, 0, -1, 0, 1, 1, 0};
// Ellipse x^2 / 4 + y^2 = 1, the quarter from (2, 0) to (0, 1).
const std::vector<double> kEllPoles = {2, 0, 0, 2, 1, 0, 0, 1, 0};

// The tolerance bounds the residual of f, which is a true distance only for circle_eq. For the
// other conics it grows with the coordinates, so long parabolas get a looser bound.
void expect_on(const TRVbsp_curve &cv, double (*f)(const std::array<double, 3> &), double tol,
               int samples = 200) {
  // The valid range of a B-spline runs from knot order - 1 to knot num_poles; outside it the basis
  // functions no longer sum to one.
  const double a = cv.knots[cv.order - 1], b = cv.knots[cv.num_poles];
  for (int i = 0; i <= samples; ++i) {
    const double u = a + (b - a) * i / samples;
    EXPECT_NEAR(f(point_of(cv, u)), 0.0, tol) << "u " << u;
  }
}

double circle_eq(const std::array<double, 3> &p) { return std::hypot(p[0], p[1]) - 1.0; }
double hyper_eq(const std::array<double, 3> &p) { return p[0] * p[1] - 1.0; }
double parab_eq(const std::array<double, 3> &p) { return p[1] - p[0] * p[0]; }
double ellipse_eq(const std::array<double, 3> &p) { return p[0] * p[0] / 4 + p[1] * p[1] - 1.0; }

TEST_F(ConicContinuation, QuarterCircleBecomesTheWholeCircle) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  OutCurve out;
  BSrc rc = 0;
  const TRVshort type = 9;
  ASSERT_TRUE(BSconextend(&rc, &type, &arc.cv, &out.cv)) << rc;
  EXPECT_TRUE(out.cv.phy_closed);
  expect_on(out.cv, circle_eq, 1e-10);
  EXPECT_LT(dist3(point_of(out.cv, 0.0), {1, 0, 0}), 1e-12);
  // Start and end are both (1, 0, 0), so the full circle is parametrised over 0 to 1 with its seam
  // at the arc's start.
  EXPECT_LT(dist3(point_of(out.cv, 1.0), {1, 0, 0}), 1e-12);
  // It runs in the arc's direction.
  EXPECT_GT(point_of(out.cv, 0.05)[1], 0.0);
}

TEST_F(ConicContinuation, EllipseArcClosesOnItsEllipse) {
  // A quarter circle's weights, with cos 45 degrees in the middle, also serve a quarter ellipse,
  // because stretching x by 2 moves poles but leaves weights alone.
  Curve arc(3, {0, 0, 0, 1, 1, 1}, kEllPoles, {1, std::sqrt(0.5), 1});
  OutCurve out;
  BSrc rc = 0;
  const TRVshort type = 8;
  ASSERT_TRUE(BSconextend(&rc, &type, &arc.cv, &out.cv)) << rc;
  expect_on(out.cv, ellipse_eq, 1e-10);
}

TEST_F(ConicContinuation, LongEllipseArcIsCompletedOppositeItsMiddle) {
  // 270 degrees of x^2 + 4 y^2 = 1: the complement's shoulder lies opposite
  // the middle of the part between the antipodes of the arc's ends.
  OutCurve arc(7);
  const double begin[3] = {1, 0, 0}, centre[3] = {0, 0, 0}, end[3] = {0, -1, 0}, normal[3] = {0, 0, 1};
  double plane[3];
  int type = 0;
  BSrc rc = 0;
  ASSERT_TRUE(BSprepcarc(&rc, begin, centre, end, normal, &arc.cv, plane, &type));
  // Halving y in the poles alone maps the whole circular arc onto the ellipse; its end moves from
  // (0, -1) to (0, -0.5).
  for (int i = 0; i < arc.cv.num_poles; ++i) arc.poles[3 * i + 1] *= 0.5;
  auto ell = [](const std::array<double, 3> &p) { return p[0] * p[0] + 4 * p[1] * p[1] - 1.0; };
  OutCurve out;
  const TRVshort t8 = 8;
  ASSERT_TRUE(BSconextend(&rc, &t8, &arc.cv, &out.cv)) << rc;
  const double a = out.start(), b = out.end();
  for (int i = 0; i <= 200; ++i)
    EXPECT_NEAR(ell(point_of(out.cv, a + (b - a) * i / 200.0)), 0.0, 1e-10);
  EXPECT_TRUE(out.cv.phy_closed);
}

TEST_F(ConicContinuation, ParabolaPiecesReachFiveAndAHalf) {
  Curve arc(3, {0, 0, 0, 1, 1, 1}, kParPoles);
  Curve l(3, {0, 0, 0, 1, 1, 1}, std::vector<double>(9, 0.0));
  Curve r(3, {0, 0, 0, 1, 1, 1}, std::vector<double>(9, 0.0));
  BSrc rc = 0;
  const TRVshort type = 6;
  ASSERT_TRUE(BSphypxtnd(&rc, &type, &arc.cv, &l.cv, &r.cv)) << rc;
  // These poles give x = 2u - 1, so u = 5.5 is the point (10, 100) and u = -4.5 is (-10, 100):
  // both pieces reach equally far from the axis.
  EXPECT_LT(dist3(point_of(r.cv, 1.0), casteljau(kParPoles, {}, 0, 1, 5.5)), 1e-12);
  EXPECT_LT(dist3(point_of(l.cv, 0.0), casteljau(kParPoles, {}, 0, 1, -4.5)), 1e-12);
  expect_on(l.cv, parab_eq, 1e-10);
  expect_on(r.cv, parab_eq, 1e-10);
  OutCurve out;
  ASSERT_TRUE(BSconextend(&rc, &type, &arc.cv, &out.cv)) << rc;
  expect_on(out.cv, parab_eq, 1e-9);
}

TEST_F(ConicContinuation, HyperbolaPiecesStayOnTheBranch) {
  Curve arc(3, {0, 0, 0, 1, 1, 1}, kHypPoles, kHypWeights);
  OutCurve l(3), r(3);
  BSrc rc = 0;
  const TRVshort type = 7;
  ASSERT_TRUE(BSphypxtnd(&rc, &type, &arc.cv, &l.cv, &r.cv)) << rc;
  expect_on(l.cv, hyper_eq, 1e-10);
  expect_on(r.cv, hyper_eq, 1e-10);
  // Short of the asymptotes: the branch stays in the first quadrant.
  for (int i = 0; i <= 50; ++i) {
    // The left piece runs from (0.5, 2) towards the y axis, so x is the coordinate that could
    // reach zero; on the right piece it is y.
    EXPECT_GT(point_of(l.cv, i / 50.0)[0], 0.0);
    EXPECT_GT(point_of(r.cv, i / 50.0)[1], 0.0);
  }
}

// Fault mended: hyperbola asked for with the weights of an ellipse took the
// root of a negative number: now -2.
TEST_F(ConicContinuation, HyperbolaTypeWithEllipseWeightsRefused) {
  // The middle weight squared is 0.5, below the product 1 of the end weights, which marks an
  // ellipse; a hyperbola needs it above 1, as with 1.25 squared.
  Curve arc(3, {0, 0, 0, 1, 1, 1}, kEllPoles, {1, std::sqrt(0.5), 1});
  OutCurve l(3), r(3);
  BSrc rc = 0;
  const TRVshort type = 7;
  EXPECT_FALSE(BSphypxtnd(&rc, &type, &arc.cv, &l.cv, &r.cv));
  EXPECT_EQ(rc, BSINARG);
  // A refused call must leave the output poles as they were.
  EXPECT_EQ(l.poles[0], -777.0);
  BSdbginit();
}

TEST_F(ConicContinuation, OtherTypeGivesNoContinuation) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  OutCurve out;
  BSrc rc = 0;
  const TRVshort type = 5;
  EXPECT_FALSE(BSconextend(&rc, &type, &arc.cv, &out.cv));
  // An unsupported type has its own code here, whereas BScncxtdst answers the same type 5 with
  // BSINARG.
  EXPECT_EQ(rc, BSNOCONICCONT);
  BSdbginit();
}

TEST_F(ConicContinuation, ArcLengthParametrisationOfPieces) {
  // Three straight pieces of lengths 1, 2 and 3 joined at double knots.
  Curve cv(3, {0, 0, 0, 0.5, 0.5, 0.6, 0.6, 1, 1, 1},
           {0, 0, 0, 0.5, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4.5, 0, 0, 6, 0, 0});
  BSrc rc = 0;
  ASSERT_TRUE(BSarclnparc(&rc, &cv.cv));
  // The knots are rewritten in place as fractions of the total length 6: the first joint goes from
  // 0.5 to 1/6, the second from 0.6 to (1 + 2) / 6 = 0.5. Both copies of a double knot must move
  // together.
  EXPECT_NEAR(cv.knots[3], 1.0 / 6, 1e-15);
  EXPECT_NEAR(cv.knots[4], 1.0 / 6, 1e-15);
  EXPECT_NEAR(cv.knots[5], 0.5, 1e-15);
  EXPECT_NEAR(cv.knots[6], 0.5, 1e-15);
}

class ConicExtension : public EvalTest {};

TEST_F(ConicExtension, QuarterCircleToHalfCircleAtEitherEnd) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  // The parameter picks the end to move: 0.9 lies nearer the arc's end, 0.1 nearer its start. On a
  // unit circle the length pi / 2 adds 90 degrees.
  for (double cpar : {0.9, 0.1}) {
    OutCurve out;
    BSrc rc = 0;
    BScncxtdst(9, &arc.cv, M_PI / 2, cpar, &out.cv, &rc);
    ASSERT_EQ(rc, 0) << cpar;
    expect_on(out.cv, circle_eq, 1e-10);
    const auto s = point_of(out.cv, out.start()), e = point_of(out.cv, out.end());
    if (cpar > 0.5) {
      EXPECT_LT(dist3(s, {1, 0, 0}), 1e-9);
      // The moved end is found by arc length and gets a looser tolerance than the end that stays
      // put.
      EXPECT_LT(dist3(e, {-1, 0, 0}), 1e-6);
    } else {
      EXPECT_LT(dist3(s, {0, -1, 0}), 1e-6);
      EXPECT_LT(dist3(e, {0, 1, 0}), 1e-9);
    }
  }
}

TEST_F(ConicExtension, MoreThanTheWholeCircleWarns) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  OutCurve out;
  BSrc rc = 0;
  // Only 3 pi / 2, about 4.71, is left on the circle, so a request for 10 gives the closed circle
  // together with a warning code.
  BScncxtdst(9, &arc.cv, 10.0, 0.9, &out.cv, &rc);
  EXPECT_EQ(rc, BSEXTSHORT);
  EXPECT_TRUE(out.cv.phy_closed);
  expect_on(out.cv, circle_eq, 1e-10);
  BSdbginit();
}

TEST_F(ConicExtension, ShorteningAndRefusals) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  OutCurve out;
  BSrc rc = 0;
  // A negative length shortens: 90 degrees less 45 leaves the end at 45 degrees.
  BScncxtdst(9, &arc.cv, -M_PI / 4, 0.9, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_LT(dist3(point_of(out.cv, out.end()), {std::sqrt(0.5), std::sqrt(0.5), 0}), 1e-6);
  // Taking off pi / 2 would leave no arc at all, and 1e-9 is too small a change to be accepted.
  for (double d : {-M_PI / 2, 1e-9}) {
    BScncxtdst(9, &arc.cv, d, 0.9, &out.cv, &rc);
    EXPECT_EQ(rc, BSINARG) << d;
  }
  BScncxtdst(5, &arc.cv, 1.0, 0.9, &out.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  // All three poles coincide, so the arc has no length or direction to extend.
  Curve point(3, {0, 0, 0, 1, 1, 1}, {1, 1, 0, 1, 1, 0, 1, 1, 0}, {1, 1, 1});
  BScncxtdst(9, &point.cv, 1.0, 0.9, &out.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  // A curve flagged as closed has no free end, so extending it is refused.
  Curve closed(3, {0, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 1, 0, 1, 0, 0}, {1, 0.5, 1});
  closed.cv.phy_closed = 1;
  BScncxtdst(9, &closed.cv, 1.0, 0.9, &out.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
}

TEST_F(ConicExtension, ParabolaAndEllipseStayOnTheirConic) {
  Curve par(3, {0, 0, 0, 1, 1, 1}, kParPoles);
  OutCurve out;
  BSrc rc = 0;
  BScncxtdst(6, &par.cv, 1.0, 0.9, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  expect_on(out.cv, parab_eq, 1e-8);
  Curve ell(3, {0, 0, 0, 1, 1, 1}, kEllPoles, {1, std::sqrt(0.5), 1});
  // The output is reused after a parabola without weights, so its weight array is attached again
  // before the rational ellipse result is written.
  out.cv.weights = out.weights.data();
  BScncxtdst(8, &ell.cv, 2.0, 0.1, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  expect_on(out.cv, ellipse_eq, 1e-9);
  Curve hyp(3, {0, 0, 0, 1, 1, 1}, kHypPoles, kHypWeights);
  out.cv.weights = out.weights.data();
  BScncxtdst(7, &hyp.cv, 0.5, 0.9, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  expect_on(out.cv, hyper_eq, 1e-9);
}

TEST_F(ConicExtension, WalkPastTheSeamOfAClosedCurve) {
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  OutCurve circle;
  BSrc rc = 0;
  const TRVshort type = 9;
  ASSERT_TRUE(BSconextend(&rc, &type, &arc.cv, &circle.cv));
  // Two and a half turns from (1, 0, 0) cross the seam repeatedly and finish half a turn away, at
  // (-1, 0, 0).
  const double base = 0.0, dir[3] = {0.7, 0.7, 0}, d = 2.5 * 2 * M_PI;
  double q[3];
  ASSERT_TRUE(BSptsdlcv(&rc, &circle.cv, &base, dir, &d, q)) << rc;
  EXPECT_NEAR(q[0], -1.0, 1e-6);
  EXPECT_NEAR(q[1], 0.0, 1e-6);
}

}  // namespace
