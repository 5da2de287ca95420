// Curves extended to a target point by continuing their end span's
// polynomial: closed forms on the parabola-like cubic (3t, 3t(1 - t)), an
// independent de Casteljau evaluator, and the fallbacks.
#include "bs_extend.h"
#include "tests/splinekit/extend/extend_fixture.h"

namespace {

class PolyTargetExtension : public EvalTest {};

// x = 3t, y = 3t(1 - t): its continuation never folds back.
const std::vector<double> kPolyTargetArch = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0};

std::array<double, 3> arch_at(double t) { return {3 * t, 3 * t * (1 - t), 0.0}; }

// A target at distance off from the arch's point at t, along its normal.
std::array<double, 3> arch_target(double t, double off) {
  const double dx = 3.0, dy = 3.0 * (1 - 2 * t), len = std::hypot(dx, dy);
  const auto p = arch_at(t);
  return {p[0] + off * dy / len, p[1] - off * dx / len, 0.0};
}

// The end of the result at the foot reached at parameter t of the arch, the
// start unchanged, and every point on the arch's polynomial: the result is
// the arch over [0, t] (or [t, 1]) mapped onto [0, 1].
void expect_arch_piece(const OutCurve &out, double t0, double t1) {
  EXPECT_DOUBLE_EQ(out.start(), 0.0);
  EXPECT_DOUBLE_EQ(out.end(), 1.0);
  for (int i = 0; i <= 50; ++i) {
    const double s = i / 50.0;
    const auto want = casteljau(kPolyTargetArch, {}, 0.0, 1.0, t0 + (t1 - t0) * s);
    EXPECT_LT(dist3(point_of(out.cv, s), want), 1e-9) << s;
  }
}

// Feet at 1.05 (first step), 2.2 (after the steps 1.1, 1.3, 1.7) and 40 at
// the end; -0.6 and -3 at the start.
TEST_F(PolyTargetExtension, ReachesTheFootAfterGrowingSteps) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kPolyTargetArch);
  struct Case {
    double t, off;
  };
  for (const Case c : {Case{1.05, 0.3}, Case{2.2, 1.0}, Case{40.0, -2.0}, Case{-0.6, 0.5},
                       Case{-3.0, 0.2}}) {
    OutCurve out;
    BSrc rc = -99;
    const auto tg = arch_target(c.t, c.off);
    const double point[3] = {c.t > 0 ? 3.0 : 0.0, 0, 0};
    ASSERT_TRUE(BSpolyxttpt(&rc, &in.cv, point, tg.data(), &out.cv)) << c.t << " rc " << rc;
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out.cv.num_poles, 4);
    if (c.t > 1) expect_arch_piece(out, 0.0, c.t);
    else expect_arch_piece(out, c.t, 1.0);
    const auto end = point_of(out.cv, c.t > 1 ? 1.0 : 0.0);
    EXPECT_LT(dist3(end, arch_at(c.t)), 1e-8 * std::max(1.0, std::fabs(c.t * c.t))) << c.t;
  }
}

// The result is the same whole-curve continuation as BSextpolcv0 to the
// foot, and on a curve of several spans the input's range is unchanged.
TEST_F(PolyTargetExtension, SeveralSpansKeepTheirRange) {
  Curve in(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0.5, 0});
  OutCurve out;
  BSrc rc = 0;
  const double point[3] = {4, 0.5, 0}, target[3] = {5.5, 2.0, 0};
  ASSERT_TRUE(BSpolyxttpt(&rc, &in.cv, point, target, &out.cv)) << rc;
  // The foot of the target at the new end.
  const auto e = point_of(out.cv, 1.0);
  const auto d = deriv_of(out.cv, 1.0);
  const double along = ((target[0] - e[0]) * d[0] + (target[1] - e[1]) * d[1]) / std::hypot(d[0], d[1]);
  EXPECT_NEAR(along, 0.0, 1e-8);
  // The old end at the normalised parameter 1 / f, every old point in place.
  const double f = 0.5 / out.knots[4];
  ASSERT_GT(f, 1.0);
  for (int i = 0; i <= 20; ++i) {
    const double u = i / 20.0;
    EXPECT_LT(dist3(point_of(out.cv, u / f), point_of(in.cv, u)), 1e-12) << u;
  }
  TRVbsp_curve *whole = nullptr;
  TRVshort none = 0;
  double reached = 0.0;
  BSextpolcv0(&in.cv, f, &none, &whole, &reached, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i <= 20; ++i) {
    const double u = f * i / 20.0;
    EXPECT_LT(dist3(point_of(out.cv, u / f), point_of(*whole, u)), 1e-10) << u;
  }
  BSfreecv(&rc, whole);
}

TEST_F(PolyTargetExtension, CopyTrimAndStraightLine) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kPolyTargetArch);
  OutCurve out;
  BSrc rc = 0;
  // The target is the end point: a copy with the input's knots.
  const double end[3] = {3, 0, 0};
  ASSERT_TRUE(BSpolyxttpt(&rc, &in.cv, end, end, &out.cv));
  EXPECT_EQ(out.cv.num_poles, 4);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.poles[i], kPolyTargetArch[i]);
  // A target on the curve: trimmed there, knots on [0, 1].
  const auto on = arch_at(0.6);
  ASSERT_TRUE(BSpolyxttpt(&rc, &in.cv, end, on.data(), &out.cv));
  expect_arch_piece(out, 0.0, 0.6);
  // A target on the curve's side of the end, off the curve: trimmed at its
  // nearest point.
  const auto side = arch_target(0.8, 0.2);
  ASSERT_TRUE(BSpolyxttpt(&rc, &in.cv, end, side.data(), &out.cv));
  EXPECT_LT(dist3(point_of(out.cv, 1.0), arch_at(0.8)), 1e-7);
  // Collinear poles: the line lengthened to the target's projection.
  Curve line(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 2, 0});
  const double lp[3] = {2, 2, 0}, lt[3] = {5, 3, 0};
  ASSERT_TRUE(BSpolyxttpt(&rc, &line.cv, lp, lt, &out.cv)) << rc;
  EXPECT_LT(dist3(point_of(out.cv, out.end()), {4, 4, 0}), 1e-12);
  EXPECT_LT(dist3(point_of(out.cv, out.start()), {0, 0, 0}), 1e-12);
}

// A continuation that folds back (x = t - t^3 / 3 turns at t = 1) before the
// perpendicular from a far target meets it: the straight tangent extension.
TEST_F(PolyTargetExtension, CurlingBackGivesTheTangentExtension) {
  const double eps = 1e-3, h = 0.9;
  auto x = [](double a, double b, double c) { return (a + b + c) / 3 - a * b * c / 3; };
  auto y = [eps](double a, double b, double c) { return eps * (a * b + a * c + b * c) / 3; };
  Curve fold(4, {0, 0, 0, 0, h, h, h, h},
             {x(0, 0, 0), y(0, 0, 0), 0, x(0, 0, h), y(0, 0, h), 0, x(0, h, h), y(0, h, h), 0,
              x(h, h, h), y(h, h, h), 0});
  const double point[3] = {x(h, h, h), y(h, h, h), 0}, target[3] = {3, 0.2, 0};
  OutCurve got, want;
  BSrc rc = 0;
  ASSERT_TRUE(BSpolyxttpt(&rc, &fold.cv, point, target, &got.cv)) << rc;
  ASSERT_TRUE(BSlnxttpt(&rc, &fold.cv, point, target, &want.cv)) << rc;
  ASSERT_EQ(got.cv.num_poles, want.cv.num_poles);
  for (int i = 0; i < 3 * got.cv.num_poles; ++i) EXPECT_EQ(got.poles[i], want.poles[i]);
  // The end lies on the end tangent (1 - h^2, 2 eps h) at the target's
  // projection.
  const auto e = point_of(got.cv, got.end());
  const double dx = 1 - h * h, dy = 2 * eps * h, len = std::hypot(dx, dy);
  const double along = ((target[0] - point[0]) * dx + (target[1] - point[1]) * dy) / len;
  EXPECT_LT(dist3(e, {point[0] + along * dx / len, point[1] + along * dy / len, 0}), 1e-10);
}

// The steps end at 204.7 beyond the end; a foot farther out is left to the
// span-wise extension, which fails on a single span (-1, logged by both).
TEST_F(PolyTargetExtension, StepsThatNeverReachFallBackToTheSpans) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, kPolyTargetArch);
  OutCurve out;
  BSrc rc = 0;
  const auto tg = arch_target(400.0, 1.0);
  const double point[3] = {3, 0, 0};
  EXPECT_FALSE(BSpolyxttpt(&rc, &in.cv, point, tg.data(), &out.cv));
  EXPECT_EQ(rc, BSNOSOLUTION);
  bool spans = false;
  for (int i = 0; i < BSerrcount; ++i) spans = spans || log_name(i) == "BSpolyxt0";
  EXPECT_TRUE(spans);
  EXPECT_EQ(log_name(BSerrcount - 1), "BSpolyxttpt");
  BSdbginit();
}

TEST_F(PolyTargetExtension, RefusedInput) {
  Curve in(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 0, 0, 0});
  in.cv.phy_closed = 1;
  OutCurve out;
  BSrc rc = 0;
  const double p[3] = {0, 0, 0}, t[3] = {-1, 0, 0};
  EXPECT_FALSE(BSpolyxttpt(&rc, &in.cv, p, t, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  in.cv.phy_closed = 0;
  const double bad[3] = {std::nan(""), 0, 0};
  EXPECT_FALSE(BSpolyxttpt(&rc, &in.cv, p, bad, &out.cv));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_FALSE(BSpolyxttpt(&rc, &in.cv, p, t, nullptr));
  EXPECT_EQ(rc, BSNULL);
  BSdbginit();
}

}  // namespace

namespace {

// A rational arc whose continuation the weights stop (weight 0.1 at its
// end) before the perpendicular from a far target meets it: -1.
TEST_F(PolyTargetExtension, WeightsStopTheContinuation) {
  Curve arc(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0}, {1, 0.5, 0.1});
  OutCurve out;
  BSrc rc = 0;
  const double point[3] = {2, 0, 0}, target[3] = {40, -50, 0};
  EXPECT_FALSE(BSpolyxttpt(&rc, &arc.cv, point, target, &out.cv));
  EXPECT_EQ(rc, BSNOSOLUTION);
  // Not the span-wise fallback: the search itself gives up.
  for (int i = 0; i < BSerrcount; ++i) EXPECT_NE(log_name(i), "BSpolyxt0");
  BSdbginit();
}

}  // namespace
