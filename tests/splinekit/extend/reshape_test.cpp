// Curves reshaped by moving one of their points, and polygons blended by the
// laws behind it: closed forms, a bisection on the law curves written here,
// and the invariants of the reshaping (the moved point reached, end points
// fixed, held tangents parallel to the input's legs, relaxed knots back).
#include "bs_modify.h"
#include "tests/splinekit/extend/extend_fixture.h"

namespace {

class ReshapeByPoint : public EvalTest {};

// y of the cubic Bezier function curve (x poles px, y poles py) at x.
double reshape_law_y(const double *px, const double *py, double x) {
  std::vector<double> P;
  for (int i = 0; i < 4; ++i) P.insert(P.end(), {px[i], py[i], 0.0});
  double lo = 0.0, hi = 1.0;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    if (casteljau(P, {}, 0.0, 1.0, mid)[0] < x) lo = mid;
    else hi = mid;
  }
  return casteljau(P, {}, 0.0, 1.0, 0.5 * (lo + hi))[1];
}

struct FreeCurve {
  TRVbsp_curve *cv = nullptr;
  ~FreeCurve() {
    if (cv) {
      BSrc rc = 0;
      BSfreecv(&rc, cv);
    }
  }
};

std::array<double, 3> unit(std::array<double, 3> v) {
  const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l};
}

// Three collinear equally spaced points, the last moved, the straight law:
// the middle point moves by half the displacement.
TEST_F(ReshapeByPoint, RunWithTheStraightLaw) {
  const std::vector<double> p = {0, 0, 0, 1, 0, 0, 2, 0, 0};
  std::vector<double> out(9);
  const double np[3] = {2, 4, 2};
  BSrc rc = 0;
  BSmodnpptsl(3, p.data(), 0, np, 0, 0, 1, out.data(), &rc);
  ASSERT_EQ(rc, 0);
  const std::vector<double> want = {0, 0, 0, 1, 2, 1, 2, 4, 2};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], want[i], 1e-15) << i;
  // The first point moved instead: the middle one again by half.
  BSmodnpptsl(3, p.data(), 1, np, 0, 0, 1, out.data(), &rc);
  ASSERT_EQ(rc, 0);
  const std::vector<double> want1 = {2, 4, 2, 2, 2, 1, 2, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(out[i], want1[i], 1e-15) << i;
}

// Eleven equally spaced points: each point moves by the law of the table at
// its position (golden values from the bisection), for the four laws.
TEST_F(ReshapeByPoint, RunsFollowTheLawTable) {
  const double t = 1.0 / 3, tt = 2.0 / 3;
  struct Row {
    TRVshort start, klftt, krhtt, linear;
    double px[4], py[4];
  };
  const Row rows[] = {
      {0, 0, 0, 0, {0, 0, tt, 1}, {0, t, 1, 1}},
      {0, 1, 0, 1, {0, t, tt, 1}, {0, 0, 1, 1}},
      {1, 0, 0, 0, {0, t, 1, 1}, {1, 1, t, 0}},
      {1, 0, 1, 1, {0, t, tt, 1}, {1, 1, 0, 0}},
  };
  std::vector<double> p;
  for (int i = 0; i <= 10; ++i) p.insert(p.end(), {0.1 * i, 0, 0});
  const double np0[3] = {0, 3, 0}, np1[3] = {1, 3, 0};
  for (const Row &r : rows) {
    std::vector<double> out(p.size());
    BSrc rc = 0;
    BSmodnpptsl(11, p.data(), r.start, r.start ? np0 : np1, r.klftt, r.krhtt, r.linear,
                out.data(), &rc);
    ASSERT_EQ(rc, 0);
    for (int i = 0; i <= 10; ++i) {
      const double f = (i == 0 || i == 10) ? (r.start ? (i == 0 ? 1.0 : 0.0) : (i == 0 ? 0.0 : 1.0))
                                           : reshape_law_y(r.px, r.py, 0.1 * i);
      EXPECT_NEAR(out[3 * i + 1], 3.0 * f, 1e-10) << r.start << " " << i;
      EXPECT_EQ(out[3 * i], p[3 * i]);
    }
  }
}

// A point moved inside the polygon: both runs blended, the moved point
// taken as it was (in place too); nothing written when a run has no length.
TEST_F(ReshapeByPoint, PolygonMovedInside) {
  std::vector<double> p;
  for (int i = 0; i < 7; ++i) p.insert(p.end(), {double(i), 0, 0});
  std::vector<double> out(21);
  const double np[3] = {3, 1, 0};
  BSrc rc = 0;
  BSmodptslaw(7, p.data(), 3, np, 0, 0, 1, out.data(), &rc);
  ASSERT_EQ(rc, 0);
  const double y[7] = {0, 1.0 / 3, 2.0 / 3, 1, 2.0 / 3, 1.0 / 3, 0};
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(out[3 * i + 1], y[i], 1e-15) << i;
  BSmodptslaw(7, p.data(), 3, np, 0, 0, 1, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(p[3 * i + 1], y[i], 1e-15) << i;
  // The right run is a single point repeated.
  std::vector<double> q = {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0};
  std::vector<double> keep(15, -3.0);
  const double at[3] = {2, 0, 0};
  BSmodptslaw(5, q.data(), 2, at, 0, 0, 0, keep.data(), &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  for (double v : keep) EXPECT_EQ(v, -3.0);
  BSdbginit();
}

// Fault mended: a polygon of no length was divided by: -6, nothing written.
TEST_F(ReshapeByPoint, LawRunOfNoLength) {
  std::vector<double> p(12, 2.0), out(12, -5.0);
  const double np[3] = {1, 1, 1};
  for (TRVshort linear : {TRVshort(0), TRVshort(1)}) {
    BSrc rc = 0;
    BSmodnpptsl(4, p.data(), 0, np, 0, 0, linear, out.data(), &rc);
    EXPECT_EQ(rc, BSDEGENERATE);
    for (double v : out) EXPECT_EQ(v, -5.0);
  }
  BSrc rc = 0;
  BSmodnpptsl(1, p.data(), 0, np, 0, 0, 0, out.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
  BSdbginit();
}

// A cubic of five spans with its middle point moved, without and with the
// end tangents held.
TEST_F(ReshapeByPoint, CubicMovedInTheMiddle) {
  Curve in(4, {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5},
           {0, 0, 0, 1, 1, 0, 2, 1.5, 0, 3, 1, 0, 4, 0.5, 0, 5, 1, 0, 6, 0, 0, 7, 0.5, 0});
  const double u = 2.3;
  const auto before = point_of(in.cv, u);
  const double np[3] = {before[0] + 0.3, before[1] + 1.0, 0.2};
  for (int keep = 0; keep < 4; ++keep) {
    const TRVshort kl = keep & 1, kr = (keep >> 1) & 1;
    FreeCurve out;
    BSrc rc = 0;
    BSmodshpcvg(&in.cv, u, np, kl, kr, &out.cv, &rc);
    ASSERT_EQ(rc, 0) << keep;
    ASSERT_NE(out.cv, nullptr);
    EXPECT_EQ(out.cv->order, 4);
    const double a = out.cv->knots[3], b = out.cv->knots[out.cv->num_poles];
    EXPECT_DOUBLE_EQ(a, 0.0);
    EXPECT_DOUBLE_EQ(b, 5.0);
    EXPECT_LT(dist3(point_of(*out.cv, u), {np[0], np[1], np[2]}), 1e-10) << keep;
    EXPECT_LT(dist3(point_of(*out.cv, a), point_of(in.cv, 0.0)), 1e-10);
    EXPECT_LT(dist3(point_of(*out.cv, b), point_of(in.cv, 5.0)), 1e-10);
    // The change fades towards both ends.
    const double mid_shift = dist3(point_of(*out.cv, u), before);
    auto shift = [&](double v) { return dist3(point_of(*out.cv, v), point_of(in.cv, v)); };
    EXPECT_LT(shift(0.02), 0.2 * mid_shift);
    EXPECT_LT(shift(4.98), 0.2 * mid_shift);
    EXPECT_LT(shift(0.5), shift(1.5));
    EXPECT_LT(shift(4.5), shift(3.5));
    if (kl) {
      const auto d = unit(deriv_of(*out.cv, a));
      const auto leg = unit({1, 1, 0});
      EXPECT_LT(dist3(d, leg), 1e-10);
    }
    if (kr) {
      const auto d = unit(deriv_of(*out.cv, b));
      const auto leg = unit({1, 0.5, 0});
      EXPECT_LT(dist3(d, leg), 1e-10);
    }
  }
}

// u_pt at the start: the start point itself moves, the end stays, and a
// rational curve keeps its weights at the nodes.
TEST_F(ReshapeByPoint, StartPointMovedAndRational) {
  Curve in(3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0},
           {1, 0.7, 1.3, 1});
  const double np[3] = {-0.5, 0.4, 0};
  FreeCurve out;
  BSrc rc = 0;
  BSmodshpcvg(&in.cv, 0.0, np, 0, 0, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(out.cv->rational);
  const double b = out.cv->knots[out.cv->num_poles];
  EXPECT_LT(dist3(point_of(*out.cv, 0.0), {np[0], np[1], np[2]}), 1e-10);
  EXPECT_LT(dist3(point_of(*out.cv, b), {3, 1, 0}), 1e-10);
  FreeCurve mid;
  const auto p = point_of(in.cv, 1.4);
  const double np2[3] = {p[0], p[1] - 0.5, 0};
  BSmodshpcvg(&in.cv, 1.4, np2, 1, 1, &mid.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_LT(dist3(point_of(*mid.cv, 1.4), {np2[0], np2[1], 0}), 1e-10);
  EXPECT_LT(dist3(unit(deriv_of(*mid.cv, 0.0)), unit({1, 1, 0})), 1e-10);
  EXPECT_LT(dist3(unit(deriv_of(*mid.cv, 2.0)), unit({1, 1, 0})), 1e-10);
}

// A quadratic with a double knot at a smooth joint is fitted without it and
// gets it back with multiplicity 2; a double knot at a corner stays.
TEST_F(ReshapeByPoint, DoubleKnotsRelaxedAndPutBack) {
  // Smooth at 1 (poles 1, 2, 3 collinear), corner at 2.
  Curve in(3, {0, 0, 0, 1, 1, 2, 2, 3, 3, 3},
           {0, 0, 0, 1, 1, 0, 2, 1.5, 0, 3, 2, 0, 4, 0, 0, 5, 1, 0, 6, 0, 0});
  const double np[3] = {2.2, 1.0, 0};
  FreeCurve out;
  BSrc rc = 0;
  BSmodshpcvg(&in.cv, 0.8, np, 0, 0, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  auto mult = [&](double v) {
    int m = 0;
    for (int i = 0; i < out.cv->num_knots; ++i) m += std::fabs(out.cv->knots[i] - v) < 1e-9;
    return m;
  };
  EXPECT_EQ(mult(1.0), 2);
  EXPECT_EQ(mult(2.0), 2);
  EXPECT_LT(dist3(point_of(*out.cv, 0.8), {np[0], np[1], np[2]}), 1e-10);
  EXPECT_LT(dist3(point_of(*out.cv, 3.0), {6, 0, 0}), 1e-10);
}

// Fault mended: the four-pole shortcut wrote poles 0 to 3 into a copy of the
// curve whatever its length. A quadratic Bezier (3 poles) moved at its end
// with its start tangent held is built as a four-pole curve of its own; an
// order-5 Bezier in the same case has too few nodes for a fit: -2, nothing
// allocated.
TEST_F(ReshapeByPoint, FourPoleResultOnlyWithFourPoles) {
  Curve quad(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 2, 0, 2, 0, 0});
  const double np[3] = {2.5, 0.5, 0};
  FreeCurve out;
  BSrc rc = 0;
  BSmodshpcvg(&quad.cv, 1.0, np, 1, 0, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(out.cv->num_poles, 4);
  EXPECT_EQ(out.cv->num_knots, 7);
  EXPECT_LT(dist3(point_of(*out.cv, 0.0), {0, 0, 0}), 1e-12);
  EXPECT_LT(dist3(point_of(*out.cv, 1.0), {np[0], np[1], np[2]}), 1e-12);
  EXPECT_LT(dist3(unit(deriv_of(*out.cv, 0.0)), unit({1, 2, 0})), 1e-12);
  Curve quint(5, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1},
              {0, 0, 0, 1, 2, 0, 2, 1, 0, 3, 1, 0, 4, 0, 0});
  TRVbsp_curve *none = reinterpret_cast<TRVbsp_curve *>(&quint);
  BSmodshpcvg(&quint.cv, 1.0, np, 1, 1, &none, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(none, nullptr);
  BSdbginit();
}

// The robustness rows: closed curve, a line segment with a tangent, the
// moved node next to an end on an order-2 curve with a tangent, u_pt
// outside the range, NaN.
TEST_F(ReshapeByPoint, RefusedInput) {
  const double np[3] = {1, 1, 0};
  BSrc rc = 0;
  TRVbsp_curve *out = nullptr;
  Curve closed(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 0, 0, 0});
  closed.cv.phy_closed = 1;
  BSmodshpcvg(&closed.cv, 0.5, np, 0, 0, &out, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(out, nullptr);
  Curve seg(2, {0, 0, 1, 1}, {0, 0, 0, 2, 0, 0});
  BSmodshpcvg(&seg.cv, 0.5, np, 1, 0, &out, &rc);
  EXPECT_EQ(rc, BSINARG);
  Curve poly(2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0});
  BSmodshpcvg(&poly.cv, 1.0, np, 1, 0, &out, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(out, nullptr);
  Curve cub(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
  BSmodshpcvg(&cub.cv, 1.5, np, 0, 0, &out, &rc);
  EXPECT_EQ(rc, BSINARG);
  const double bad[3] = {std::nan(""), 0, 0};
  BSmodshpcvg(&cub.cv, 0.5, bad, 0, 0, &out, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(out, nullptr);
  // A polyline moved at an inner vertex is fine.
  FreeCurve ok;
  BSmodshpcvg(&poly.cv, 1.0, np, 0, 0, &ok.cv, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_LT(dist3(point_of(*ok.cv, 1.0), {1, 1, 0}), 1e-12);
  BSdbginit();
}

// A quadratic whose last knots lie near the largest double: the refined
// knots about the moved parameter would overflow, and the evening out of
// their spans counted without end. The reshaping is refused with the span
// code, without a result, at once.
TEST_F(ReshapeByPoint, KnotsNearTheLargestDoubleRefused) {
  const double big = 1.7e308;
  Curve in(3, {0, 0, 0, 1e300, 1.5e300, big, big, big},
           {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0, 4, 0, 0});
  const double np[3] = {2, 2, 0};
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  BSmodshpcvg(&in.cv, 0.7 * big, np, 0, 0, &out, &rc);
  EXPECT_EQ(rc, BSINVKNOTS);
  EXPECT_EQ(out, nullptr);
  BSdbginit();
}

}  // namespace
