// Spans continued as their own polynomial, curves continued by polar values,
// and curves extended to a target point, against an independent de Casteljau
// evaluator and closed forms.
#include "tests/splinekit/extend/extend_fixture.h"

namespace {

class SpanExtension : public EvalTest {};

const std::vector<double> kCubic = {0, 0, 0, 1, 2, 0, 3, 1, 0, 4, -1, 0};

TEST_F(SpanExtension, CubicAtEitherEndContinuesItsPolynomial) {
  // Side 0 extends before the start and side 1 beyond the end.
  for (TRVshort side : {TRVshort{0}, TRVshort{1}}) {
    Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kCubic);
    OutCurve out;
    BSrc rc = -99;
    ASSERT_TRUE(BSpoly_ext(&rc, &in.cv, &side, &out.cv));
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out.cv.num_poles, 4);
    // A cubic span is lengthened by its own parameter length: [0, 1] becomes [-1, 1] or [0, 2]. It
    // stays one polynomial, hence still four poles.
    EXPECT_DOUBLE_EQ(out.start(), side == 0 ? -1.0 : 0.0);
    EXPECT_DOUBLE_EQ(out.end(), side == 0 ? 1.0 : 2.0);
    for (int i = 0; i <= 40; ++i) {
      const double u = out.start() + (out.end() - out.start()) * i / 40.0;
      // The reference always uses the input's poles over [0, 1], so outside that range it is the
      // input's polynomial carried on.
      const auto want = casteljau(kCubic, {}, 0.0, 1.0, u);
      EXPECT_LT(dist3(point_of(out.cv, u), want), 1e-10) << "u " << u;
      // Inside the old range the tolerance is tighter, because there the result is compared with
      // the input itself and no extrapolation is involved.
      if (u >= 0.0 && u <= 1.0) EXPECT_LT(dist3(point_of(out.cv, u), point_of(in.cv, u)), 1e-12);
    }
  }
}

TEST_F(SpanExtension, StraightSegmentTakesTenLengths) {
  // The range starts at 2, not 0, so a result that forgot the offset would show. Ten lengths
  // counts the segment itself: 2 + 10 * 1 = 12 at the end, 3 - 10 * 1 = -7 at the start.
  Curve in(2, {2, 2, 3, 3}, {0, 0, 0, 1, 1, 0});
  OutCurve out;
  BSrc rc = 0;
  TRVshort side = 1;
  ASSERT_TRUE(BSpoly_ext(&rc, &in.cv, &side, &out.cv));
  EXPECT_DOUBLE_EQ(out.start(), 2.0);
  EXPECT_DOUBLE_EQ(out.end(), 12.0);
  // The point is (u - 2, u - 2), which gives (10, 10) at 12 and (-9, -9) at -7.
  EXPECT_LT(dist3(point_of(out.cv, 12.0), {10, 10, 0}), 1e-12);
  side = 0;
  ASSERT_TRUE(BSpoly_ext(&rc, &in.cv, &side, &out.cv));
  EXPECT_DOUBLE_EQ(out.start(), -7.0);
  EXPECT_DOUBLE_EQ(out.end(), 3.0);
  EXPECT_LT(dist3(point_of(out.cv, -7.0), {-9, -9, 0}), 1e-12);
}

TEST_F(SpanExtension, RationalArcStaysOnItsCircle) {
  // The quarter circle continued by ten times its parameter length: its
  // weights turn negative, so a shorter continuation is found by halving.
  for (TRVshort side : {TRVshort{0}, TRVshort{1}}) {
    Curve in(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
    OutCurve out;
    BSrc rc = 0;
    ASSERT_TRUE(BSpoly_ext(&rc, &in.cv, &side, &out.cv)) << rc;
    // Two spans: the arc itself and a continuation found by halving.
    ASSERT_EQ(out.cv.num_poles, 5);
    EXPECT_TRUE(out.cv.non_uniform);
    // The join with the added span is a double knot. With the start worked, the knots run s, s, s,
    // 0, 0, 1, 1, 1 and index 5 is the arc's end; with the end worked, they run 0, 0, 0, 1, 1, e,
    // e, e and index 3 is the join.
    EXPECT_DOUBLE_EQ(out.knots[side == 0 ? 5 : 3], 1.0);
    for (int i = 0; i <= 50; ++i) {
      const double u = out.start() + (out.end() - out.start()) * i / 50.0;
      const auto p = point_of(out.cv, u);
      EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-10) << "u " << u;
    }
    // The arc itself is still there over [0, 1], with its end points.
    EXPECT_LT(dist3(point_of(out.cv, 0.0), {1, 0, 0}), 1e-12);
    EXPECT_LT(dist3(point_of(out.cv, 1.0), {0, 1, 0}), 1e-12);
  }
}

TEST_F(SpanExtension, FactorOneGivesTheSpanFactorThreeThreeLengths) {
  // The new end is a + f (b - a) for the range [a, b] and factor f. Here f = 1 leaves 2 and f = 3
  // gives 1 + 3 * 1 = 4. In the same terms the cubic above was extended with factor 2 and the
  // segment with 10.
  Curve in(4, {1, 1, 1, 1, 2, 2, 2, 2}, kCubic);
  OutCurve out;
  BSrc rc = -1;
  BSpolyextfc(&in.cv, 1, 1, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(out.poles[i], kCubic[i], 1e-15);
  BSpolyextfc(&in.cv, 1, 3, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_DOUBLE_EQ(out.end(), 4.0);  // 3b - 2a
}

// Fault mended: spans above order 16 and factors below 1 were taken unchecked
// (the working storage holds order 16): now -2, nothing written.
TEST_F(SpanExtension, OrderAbove16AndFactorBelowOneRefused) {
  // One Bezier span of order 17 needs 17 poles and 34 knots, half at 0 and half at 1. The poles
  // are (0, 0, 0), (1, 0, 0) up to (16, 0, 0), so only the order is out of the ordinary.
  std::vector<double> knots(34, 0.0), poles(51);
  for (int i = 17; i < 34; ++i) knots[i] = 1.0;
  for (int i = 0; i < 51; ++i) poles[i] = i % 3 == 0 ? i / 3.0 : 0.0;
  Curve big(17, knots, poles);
  OutCurve out;
  BSrc rc = 0;
  TRVshort side = 1;
  EXPECT_FALSE(BSpoly_ext(&rc, &big.cv, &side, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  // The -777 fill has to survive each refused call below, which shows that the check comes before
  // any write to the output.
  EXPECT_EQ(out.poles[0], -777.0);
  const double point[3] = {16, 0, 0}, target[3] = {20, 1, 0};
  EXPECT_FALSE(BSpolyxt0(&rc, &big.cv, point, target, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(out.poles[0], -777.0);
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kCubic);
  for (int f : {0, -3}) {
    BSpolyextfc(&in.cv, 1, f, &out.cv, &rc);
    EXPECT_EQ(rc, BSINARG);
    EXPECT_EQ(out.poles[0], -777.0);
  }
  BSdbginit();
}

TEST_F(SpanExtension, SeveralSpansOrClosedRefused) {
  // The knot at 1 splits the range into two spans, while BSpoly_ext takes a single one.
  Curve two(3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0});
  OutCurve out;
  BSrc rc = 0;
  TRVshort side = 1;
  EXPECT_FALSE(BSpoly_ext(&rc, &two.cv, &side, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kCubic);
  in.cv.phy_closed = 1;
  EXPECT_FALSE(BSpoly_ext(&rc, &in.cv, &side, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
}

class PolarContinuation : public EvalTest {};

TEST_F(PolarContinuation, MultiSpanCubicAtEndAndStart) {
  // The seed is fixed, so a failing trial can be repeated by its number.
  std::mt19937 gen(55);
  std::uniform_real_distribution<double> coord(-3.0, 3.0);
  for (int trial = 0; trial < 20; ++trial) {
    // Orders run from 2 to 6, and n is greater than k, so there are more poles than a single span
    // needs.
    const int k = 2 + trial % 5, n = k + 1 + trial % 6;
    const std::vector<double> knots = random_knots(gen, k, n, trial % 2 == 0, 1);
    std::vector<double> poles(3 * n);
    for (double &x : poles) x = coord(gen);
    Curve in(k, knots, poles);
    for (int at_end = 0; at_end < 2; ++at_end) {
      const double lo = in.start(), hi = in.end();
      // The target parameter lies outside the range by 0.7 of its length, at whichever end is
      // being worked.
      const double pa = at_end ? hi + 0.7 * (hi - lo) : lo - 0.7 * (hi - lo);
      // The output arrays have the input's sizes: this continuation moves poles and knots but adds
      // none.
      std::vector<double> op(3 * n), ok(n + k);
      BSrc rc = -1;
      BSextpolcv1(3, static_cast<TRVshort>(k), n, in.poles.data(), in.knots.data(), lo, hi, pa,
                  op.data(), ok.data(), &rc);
      ASSERT_EQ(rc, 0);
      Curve out(k, ok, op);
      // The end span of the input, as a Bezier span by knot insertion: its
      // points (evaluated by the input itself inside the span) define the
      // polynomial, which the de Casteljau evaluator continues.
      const int span = at_end ? n - 1 : k - 1;
      const double s0 = in.knots[span], s1 = in.knots[span + 1];
      std::vector<double> bez(3 * k);
      {
        // Bezier poles of the span from k samples by solving the Bernstein system.
        std::vector<double> A(k * k), rhs(3 * k);
        // A polynomial of order k is fixed by its values at k distinct parameters, so k even
        // samples over the span are enough. Since k is at least 2, the division by k - 1 is
        // defined.
        for (int i = 0; i < k; ++i) {
          const double t = static_cast<double>(i) / (k - 1);
          const auto p = point_of(in.cv, s0 + t * (s1 - s0));
          for (int j = 0; j < k; ++j) {
            double b = 1.0;
            for (int m = 0; m < j; ++m) b *= t;
            for (int m = 0; m < k - 1 - j; ++m) b *= 1 - t;
            // Builds the binomial coefficient of k - 1 over j, a whole number after each step. For
            // k = 4 and j = 2 it goes 1, then 1 * 2 / 1 = 2, then 2 * 3 / 2 = 3.
            double binom = 1.0;
            for (int m = 1; m <= j; ++m) binom = binom * (k - 1 - j + m) / m;
            A[i * k + j] = binom * b;
          }
          for (int c = 0; c < 3; ++c) rhs[3 * i + c] = p[c];
        }
        // Gauss-Jordan elimination with row pivoting. Each column is cleared above and below the
        // diagonal, so no back substitution follows and each pole is its right-hand side divided
        // by the diagonal entry.
        for (int col = 0; col < k; ++col) {
          int piv = col;
          for (int r = col + 1; r < k; ++r)
            if (std::fabs(A[r * k + col]) > std::fabs(A[piv * k + col])) piv = r;
          // The right-hand side is swapped along with the matrix row; otherwise the sample points
          // would belong to the wrong equations.
          for (int j = 0; j < k; ++j) std::swap(A[col * k + j], A[piv * k + j]);
          for (int c = 0; c < 3; ++c) std::swap(rhs[3 * col + c], rhs[3 * piv + c]);
          for (int r = 0; r < k; ++r) {
            if (r == col) continue;
            const double f = A[r * k + col] / A[col * k + col];
            for (int j = 0; j < k; ++j) A[r * k + j] -= f * A[col * k + j];
            for (int c = 0; c < 3; ++c) rhs[3 * r + c] -= f * rhs[3 * col + c];
          }
        }
        for (int i = 0; i < k; ++i)
          for (int c = 0; c < 3; ++c) bez[3 * i + c] = rhs[3 * i + c] / A[i * k + i];
      }
      // Only the added stretch is compared with the end span's polynomial. The old range can hold
      // several spans, so it is compared with the input curve instead.
      const double e0 = at_end ? hi : pa, e1 = at_end ? pa : lo;
      for (int i = 0; i <= 20; ++i) {
        const double u = e0 + (e1 - e0) * i / 20.0;
        const auto want = casteljau(bez, {}, s0, s1, u);
        // Extrapolated points can lie far from the origin, so the allowed error grows with their
        // distance from it.
        const double scale = 1.0 + dist3(want, {0, 0, 0});
        EXPECT_LT(dist3(point_of(out.cv, u), want), 1e-9 * scale) << "trial " << trial << " u " << u;
      }
      for (int i = 0; i <= 20; ++i) {
        const double u = lo + (hi - lo) * i / 20.0;
        EXPECT_LT(dist3(point_of(out.cv, u), point_of(in.cv, u)), 1e-12 * (1 + dist3(point_of(in.cv, u), {0, 0, 0})));
      }
      EXPECT_DOUBLE_EQ(at_end ? out.end() : out.start(), pa);
    }
  }
}

TEST_F(PolarContinuation, ParameterInsideTheRangeRefused) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kCubic);
  std::vector<double> op(12), ok(8);
  BSrc rc = 0;
  // The new parameter has to lie strictly outside the range, so both ends are refused too. NaN
  // compares false with every bound and so needs its own case.
  for (double pa : {0.0, 0.5, 1.0, std::nan("")}) {
    BSextpolcv1(3, 4, 4, in.poles.data(), in.knots.data(), 0.0, 1.0, pa, op.data(), ok.data(), &rc);
    EXPECT_EQ(rc, BSINARG) << pa;
  }
  BSdbginit();
}

TEST_F(PolarContinuation, PolarBasisWithEqualArgumentsIsTheBasis) {
  const std::vector<double> knots = {0, 0, 0, 1, 2, 4, 4, 4};
  // Order 3 takes two polar arguments and gives three values. With both at 1.5 in the span [1, 2]
  // these are the ordinary quadratic basis values 1/8, 19/24 and 1/12.
  double par[2] = {1.5, 1.5}, b[3];
  BSrc rc = 0;
  BSpolarnif(3, knots.data(), 3, par, b, &rc);
  ASSERT_EQ(rc, 0);
  double ref[3];
  BSmansf0(&rc, 3, knots.data(), 3, 1.5, ref);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i], ref[i], 1e-15);
  // Knots 3 and 4 are both 1 here, so the chosen span has no length and the basis is undefined on
  // it.
  const std::vector<double> empty = {0, 0, 0, 1, 1, 2, 2, 2};
  BSpolarnif(3, empty.data(), 3, par, b, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
}

class TargetExtension : public EvalTest {};

TEST_F(TargetExtension, LineTangentExtension) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kCubic);
  OutCurve out;
  BSrc rc = 0;
  const double point[3] = {4, -1, 0};  // the end
  const double target[3] = {6, -4, 0};  // on the end tangent (1, -2) direction... beside it
  ASSERT_TRUE(BSlnxttpt(&rc, &in.cv, point, target, &out.cv)) << rc;
  const auto e = point_of(out.cv, 1.0);
  const auto d = deriv_of(in.cv, 1.0);
  // The new end is the projection of the target on the end tangent.
  const double len = std::hypot(d[0], d[1]);
  // The end derivative is (3, -6) and the target lies (2, -3) from the end. The projection moves
  // the end by 24 / 45 of the derivative, to (5.6, -4.2).
  const double t = ((6 - 4) * d[0] + (-4 + 1) * d[1]) / len;
  EXPECT_NEAR(e[0], 4 + t * d[0] / len, 1e-10);
  EXPECT_NEAR(e[1], -1 + t * d[1] / len, 1e-10);
  // Unlike an extension by polynomial, the longer curve is put back on the input's range [0, 1].
  EXPECT_DOUBLE_EQ(out.start(), 0.0);
  EXPECT_DOUBLE_EQ(out.end(), 1.0);
  // The start of the curve is unchanged.
  EXPECT_LT(dist3(point_of(out.cv, 0.0), {0, 0, 0}), 1e-12);
}

TEST_F(TargetExtension, LineTargetBehindTheEndRefused) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kCubic);
  OutCurve out;
  BSrc rc = 0;
  const double point[3] = {4, -1, 0};
  // From the end the target lies at (-1, 3), and its product with the derivative (3, -6) is -21.
  // The foot would fall behind the end, and this routine only lengthens.
  const double target[3] = {3, 2, 0};
  EXPECT_FALSE(BSlnxttpt(&rc, &in.cv, point, target, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
}

// Fault mended: a vanishing end derivative was divided by: now -6.
TEST_F(TargetExtension, LineVanishingEndDerivative) {
  // The last two poles coincide, which makes the end derivative zero and leaves no tangent
  // direction to follow.
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 3, 1, 0, 3, 1, 0});
  OutCurve out;
  BSrc rc = 0;
  const double point[3] = {3, 1, 0};
  const double target[3] = {5, 2, 0};
  EXPECT_FALSE(BSlnxttpt(&rc, &in.cv, point, target, &out.cv));
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(out.poles[0], -777.0);
  BSdbginit();
}

TEST_F(TargetExtension, SpanwiseReachesTheFootOfTheTarget) {
  Curve in(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0.5, 0});
  OutCurve out;
  BSrc rc = 0;
  const double point[3] = {4, 0.5, 0};
  const double target[3] = {5.5, 2.0, 0};
  ASSERT_TRUE(BSpolyxt0(&rc, &in.cv, point, target, &out.cv)) << rc;
  EXPECT_DOUBLE_EQ(out.start(), 0.0);
  EXPECT_DOUBLE_EQ(out.end(), 1.0);
  // The new end is the foot of the perpendicular from the target.
  const auto e = point_of(out.cv, 1.0);
  const auto d = deriv_of(out.cv, 1.0);
  // At the foot of the perpendicular, the vector to the target has no component along the curve's
  // tangent, so this product divided by the speed is the remaining distance along the curve.
  const double dotp = (target[0] - e[0]) * d[0] + (target[1] - e[1]) * d[1];
  EXPECT_NEAR(dotp / std::hypot(d[0], d[1]), 0.0, 1e-6);
  EXPECT_LT(dist3(point_of(out.cv, 0.0), {0, 0, 0}), 1e-12);
}

TEST_F(TargetExtension, TargetAtEndGivesCopyOnTheCurveTrims) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kCubic);
  OutCurve out;
  BSrc rc = 0;
  const double point[3] = {4, -1, 0};
  ASSERT_TRUE(BSpolyxt0(&rc, &in.cv, point, point, &out.cv));
  EXPECT_EQ(out.cv.num_poles, 4);
  // With the target already at the end the poles are copied exactly, not recomputed.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.poles[i], kCubic[i]);
  const auto mid = point_of(in.cv, 0.7);
  const double target[3] = {mid[0], mid[1], 0};
  // A target on the curve itself shortens it. The piece up to 0.7 is again given the range [0, 1],
  // so the cut point is found at parameter 1.
  ASSERT_TRUE(BSpolyxt0(&rc, &in.cv, point, target, &out.cv));
  EXPECT_DOUBLE_EQ(out.end(), 1.0);
  EXPECT_LT(dist3(point_of(out.cv, 1.0), mid), 1e-8);
}

TEST_F(TargetExtension, StraightCurveLengthenedAlongItsLine) {
  Curve in(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 2, 0});
  OutCurve out;
  BSrc rc = 0;
  const double point[3] = {2, 2, 0};
  // From the end (2, 2) the target lies at (3, 1). Its projection on the direction (1, 1) is (2,
  // 2), so the new end is (4, 4).
  const double target[3] = {5, 3, 0};
  ASSERT_TRUE(BSpolyxt0(&rc, &in.cv, point, target, &out.cv)) << rc;
  EXPECT_LT(dist3(point_of(out.cv, out.end()), {4, 4, 0}), 1e-12);
  EXPECT_LT(dist3(point_of(out.cv, out.start()), {0, 0, 0}), 1e-12);
}

TEST_F(TargetExtension, ClosedCurveRefused) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 0, 0, 0});
  in.cv.phy_closed = 1;
  OutCurve out;
  BSrc rc = 0;
  const double p[3] = {0, 0, 0}, t[3] = {-1, 0, 0};
  EXPECT_FALSE(BSpolyxt0(&rc, &in.cv, p, t, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_FALSE(BSlnxttpt(&rc, &in.cv, p, t, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
}

TEST_F(TargetExtension, NonFiniteInputRefused) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kCubic);
  // Index 4 is the y of the second pole, so the bad value is in neither end point and only a check
  // of all the poles finds it.
  in.poles[4] = std::nan("");
  OutCurve out;
  BSrc rc = 0;
  const double p[3] = {4, -1, 0}, t[3] = {6, 0, 0};
  EXPECT_FALSE(BSpolyxt0(&rc, &in.cv, p, t, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
}

}  // namespace
