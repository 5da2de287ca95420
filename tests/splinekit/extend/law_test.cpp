// Values of distance laws: the straight blend and law curves read as y(x),
// against closed forms and a bisection on the law curve written here.
#include "bs_modify.h"
#include "tests/splinekit/extend/extend_fixture.h"

namespace {

class LawValues : public EvalTest {};

// The y of a cubic Bezier function curve (poles px, py) at abscissa x, by
// bisection on its x (increasing in t) and de Casteljau: independent of the
// library.
double law_y_at(const std::vector<double> &px, const std::vector<double> &py, double x) {
  std::vector<double> P;
  for (size_t i = 0; i < px.size(); ++i) P.insert(P.end(), {px[i], py[i], 0.0});
  double lo = 0.0, hi = 1.0;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    if (casteljau(P, {}, 0.0, 1.0, mid)[0] < x) lo = mid;
    else hi = mid;
  }
  return casteljau(P, {}, 0.0, 1.0, 0.5 * (lo + hi))[1];
}

TEST_F(LawValues, StraightBlend) {
  const std::vector<double> s = {0.0, 0.5, 1.0, 0.25};
  std::vector<double> f(4, -1.0);
  BSrc rc = 1;
  BSlawcvvals(nullptr, 2.0, 6.0, 0.0, 0.0, 4, s.data(), 1, f.data(), &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(f[0], 2.0);
  EXPECT_EQ(f[1], 4.0);
  EXPECT_EQ(f[2], 6.0);
  EXPECT_EQ(f[3], 3.0);
}

// A straight law curve from (0, 0) to (1, 1) between its end parameters
// reproduces the straight blend; drawn from right to left with the same
// reference points it gives the same values; with the reference points
// swapped the values run the other way.
TEST_F(LawValues, StraightLawCurveEitherWay) {
  Curve up(2, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 0});
  Curve down(2, {0, 0, 1, 1}, {1, 1, 0, 0, 0, 0});
  const std::vector<double> s = {0.0, 0.1, 0.37, 0.5, 0.9, 1.0};
  std::vector<double> f(s.size());
  BSrc rc = 0;
  BSlawcvvals(&up.cv, -1.0, 3.0, 0.0, 1.0, 6, s.data(), 0, f.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(f[i], -1.0 + 4.0 * s[i], 1e-12) << s[i];
  BSlawcvvals(&down.cv, -1.0, 3.0, 1.0, 0.0, 6, s.data(), 0, f.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(f[i], -1.0 + 4.0 * s[i], 1e-12) << s[i];
  BSlawcvvals(&down.cv, -1.0, 3.0, 0.0, 1.0, 6, s.data(), 0, f.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(f[i], 3.0 - 4.0 * s[i], 1e-12) << s[i];
}

// The curve (t, t^3) on [0, 1]: the law is s^3; with reference points inside
// (t = 0.5 and 0.75) the values go beyond fval0 and fval1 outside them.
TEST_F(LawValues, CubicLawAndInnerReferencePoints) {
  Curve cub(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1.0 / 3, 0, 0, 2.0 / 3, 0, 0, 1, 1, 0});
  std::vector<double> s;
  for (int i = 0; i <= 20; ++i) s.push_back(i / 20.0);
  std::vector<double> f(s.size());
  BSrc rc = 0;
  BSlawcvvals(&cub.cv, 0.0, 1.0, 0.0, 1.0, static_cast<int>(s.size()), s.data(), 0, f.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(f[i], s[i] * s[i] * s[i], 1e-10) << s[i];
  const double y0 = 0.125, y1 = 0.421875;
  BSlawcvvals(&cub.cv, 10.0, 20.0, 0.5, 0.75, static_cast<int>(s.size()), s.data(), 0, f.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (size_t i = 0; i < s.size(); ++i)
    EXPECT_NEAR(f[i], 10.0 + 10.0 * (s[i] * s[i] * s[i] - y0) / (y1 - y0), 1e-9) << s[i];
  EXPECT_LT(f.front(), 10.0);
  EXPECT_GT(f.back(), 20.0);
}

// The four blending laws of the shape modification as golden cases: each is
// read at 41 positions against a bisection on the Bezier function curve.
TEST_F(LawValues, BlendingLawTable) {
  struct Row {
    std::vector<double> px, py;
    double v0, v1;
  };
  const double t = 1.0 / 3, tt = 2.0 / 3;
  const std::vector<Row> rows = {
      {{0, 0, tt, 1}, {0, t, 1, 1}, 0, 1},
      {{0, t, tt, 1}, {0, 0, 1, 1}, 0, 1},
      {{0, t, 1, 1}, {1, 1, t, 0}, 1, 0},
      {{0, t, tt, 1}, {1, 1, 0, 0}, 1, 0},
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    std::vector<double> P;
    for (int i = 0; i < 4; ++i) P.insert(P.end(), {rows[r].px[i], rows[r].py[i], 0.0});
    Curve law(4, {0, 0, 0, 0, 1, 1, 1, 1}, P);
    std::vector<double> s, f(41);
    for (int i = 0; i <= 40; ++i) s.push_back(i / 40.0);
    BSrc rc = 0;
    BSlawcvvals(&law.cv, rows[r].v0, rows[r].v1, 0.0, 1.0, 41, s.data(), 0, f.data(), &rc);
    ASSERT_EQ(rc, 0) << r;
    // The ends exactly (a vertical end leaves the bisection short of it).
    for (int i = 1; i < 40; ++i)
      EXPECT_NEAR(f[i], law_y_at(rows[r].px, rows[r].py, s[i]), 1e-10) << r << " " << s[i];
    EXPECT_EQ(f[0], rows[r].v0);
    EXPECT_EQ(f[40], rows[r].v1);
  }
}

// A polyline of 151 poles (beyond the stack room) read at positions between
// its vertices: linear interpolation.
TEST_F(LawValues, LongPolylineUsesScratch) {
  const int n = 151;
  std::vector<double> P, K = {0.0};
  for (int i = 0; i < n; ++i) {
    const double x = i / double(n - 1);
    P.insert(P.end(), {x, std::sin(3.0 * x), 0.0});
    K.push_back(x);
  }
  K.push_back(1.0);
  Curve poly(2, K, P);
  std::vector<double> s = {0.0, 0.0031, 0.4999, 0.77777, 1.0}, f(5);
  BSrc rc = 0;
  BSlawcvvals(&poly.cv, 0.0, 1.0, 0.0, 1.0, 5, s.data(), 0, f.data(), &rc);
  ASSERT_EQ(rc, 0);
  const double yend = std::sin(3.0);
  for (int i = 0; i < 5; ++i) {
    const double pos = s[i] * (n - 1);
    const int k = std::min(static_cast<int>(pos), n - 2);
    const double a = pos - k;
    const double y = (1 - a) * std::sin(3.0 * k / (n - 1)) + a * std::sin(3.0 * (k + 1) / (n - 1));
    EXPECT_NEAR(f[i], y / yend, 1e-10) << s[i];
  }
}

// Positions a hair outside [0, 1] are refused (also for the straight blend);
// positions within zero_tol of the ends take the end points' y.
TEST_F(LawValues, PositionsAtTheEnds) {
  Curve cub(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1.0 / 3, 0, 0, 2.0 / 3, 0, 0, 1, 1, 0});
  double f[2] = {0, 0};
  for (double bad : {-1e-15, 1.0 + 1e-15, std::nan("")}) {
    for (TRVshort lin : {TRVshort(0), TRVshort(1)}) {
      const double s[2] = {0.5, bad};
      BSrc rc = 0;
      BSlawcvvals(&cub.cv, 0.0, 1.0, 0.0, 1.0, 2, s, lin, f, &rc);
      EXPECT_EQ(rc, BSBADLAW) << bad << " " << lin;
    }
  }
  ASSERT_GT(BSerrcount, 0);
  EXPECT_EQ(log_name(0), "BSlawcvvals");
  BSdbginit();
  const double s[2] = {5e-15, 1.0 - 5e-15};
  BSrc rc = 0;
  BSlawcvvals(&cub.cv, 0.0, 1.0, 0.0, 1.0, 2, s, 0, f, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(f[1], 1.0);
}

// Laws that cannot be scaled, and a law curve that is not a function of x.
TEST_F(LawValues, RefusedLaws) {
  const double s[3] = {0.2, 0.5, 0.8};
  double f[3];
  BSrc rc = 0;
  Curve cub(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1.0 / 3, 0, 0, 2.0 / 3, 0, 0, 1, 1, 0});
  BSlawcvvals(&cub.cv, 0.0, 1.0, 0.3, 0.3 + 1e-7, 3, s, 0, f, &rc);
  EXPECT_EQ(rc, BSBADLAW);
  // Reference points of equal y.
  Curve bump(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 0.5, 2, 0, 1, 0, 0});
  BSlawcvvals(&bump.cv, 0.0, 1.0, 0.0, 1.0, 3, s, 0, f, &rc);
  EXPECT_EQ(rc, BSBADLAW);
  // End points of equal x (a closed loop).
  Curve loop(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 0, 2, 0});
  BSlawcvvals(&loop.cv, 0.0, 1.0, 0.0, 0.5, 3, s, 0, f, &rc);
  EXPECT_EQ(rc, BSBADLAW);
  // An S-bend: the vertical line at 0.5 meets it three times.
  Curve sbend(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1.5, 0.3, 0, -0.5, 0.7, 0, 1, 1, 0});
  BSlawcvvals(&sbend.cv, 0.0, 1.0, 0.0, 1.0, 3, s, 0, f, &rc);
  EXPECT_EQ(rc, BSINARG);
  // A curve with NaN, a null curve for a law curve, a null output.
  Curve nan(2, {0, 0, 1, 1}, {0, 0, 0, std::nan(""), 1, 0});
  BSlawcvvals(&nan.cv, 0.0, 1.0, 0.0, 1.0, 3, s, 0, f, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSlawcvvals(nullptr, 0.0, 1.0, 0.0, 1.0, 3, s, 0, f, &rc);
  EXPECT_EQ(rc, BSNULL);
  BSlawcvvals(&cub.cv, 0.0, 1.0, 0.0, 1.0, 3, s, 0, nullptr, &rc);
  EXPECT_EQ(rc, BSNULL);
  // No positions: nothing to do.
  BSlawcvvals(&cub.cv, 0.0, 1.0, 0.0, 1.0, 0, nullptr, 0, nullptr, &rc);
  EXPECT_EQ(rc, 0);
  BSdbginit();
}

}  // namespace
