// Curve interpolation through points and the fitting matrix size.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "fitting_fixture.h"

namespace {

// Parameters BSdirfitcv uses for the points (chord length or centripetal).
std::vector<double> fit_params(const std::vector<double> &pts) {
  const int n = static_cast<int>(pts.size() / 3);
  std::vector<double> pars(n);
  double avg = 0;
  BSrc rc = 0;
  // One string of n points without weights. For distinct ends the parameters run from 0 to 1, so
  // they can be used directly on the non-periodic curves, whose range is also [0, 1].
  BSavgprsfft(1, n, pts.data(), nullptr, 3, 3, 4, &avg, pars.data(), &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  return pars;
}

// Projects the vector from origin to p onto normal, giving a signed distance only when normal has
// unit length.
double plane_offset(const double *p, const double *normal, const double *origin) {
  double s = 0;
  for (int c = 0; c < 3; ++c) s += (p[c] - origin[c]) * normal[c];
  return s;
}

}  // namespace

TEST_F(FitTest, MatrixSizes) {
  // crow and ccol are the expected row and column counts of the matrix. Open cases have order
  // columns, one band per row; codes 1 and 4 drop two of the 10 rows. Periodic cases lose the
  // repeated point, leaving 9 rows, and have poles - order + 1 columns: 12 - 3 = 9 at order 4, 12
  // - 2 = 10 at order 3. The unknown code still writes 0 rows and 4 columns.
  struct Case {
    int rational, pts, poles, order, periodic, code, crow, ccol;
    BSrc rc;
  };
  const Case cases[] = {
      {1, 10, 12, 4, 0, 2, 10, 4, BSSUCCESS}, {0, 10, 12, 4, 0, 0, 10, 4, BSSUCCESS},
      {0, 10, 12, 4, 0, 1, 8, 4, BSSUCCESS},  {0, 10, 12, 4, 0, 4, 8, 4, BSSUCCESS},
      {0, 10, 12, 4, 1, 2, 9, 9, BSSUCCESS},  {0, 10, 12, 3, 1, 2, 9, 10, BSSUCCESS},
      {0, 10, 12, 4, 0, 9, 0, 4, BSINARG},
  };
  for (const auto &c : cases) {
    // Start values that no case expects, so an output left unwritten fails the comparison.
    int crow = -5, ccol = -5;
    BSrc rc = -99;
    BSftmatsz(c.rational, c.pts, c.poles, c.order, c.periodic, c.code, &crow, &ccol, &rc);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(crow, c.crow);
    EXPECT_EQ(ccol, c.ccol);
  }
}

TEST_F(FitTest, FourPointsOnACircle) {
  // A tilted circle: the curve stays in its plane.
  const double normal[3] = {0, std::sqrt(0.5), std::sqrt(0.5)};
  // u and v are orthonormal and perpendicular to normal: the dot product of v and normal is 0.5 -
  // 0.5 = 0. The points therefore lie on a circle of radius 5 about origin.
  const double u[3] = {1, 0, 0}, v[3] = {0, std::sqrt(0.5), -std::sqrt(0.5)};
  const double origin[3] = {1, 2, 3};
  std::vector<double> pts;
  for (double a : {0.0, 0.7, 1.9, 2.8})
    for (int c = 0; c < 3; ++c) pts.push_back(origin[c] + 5 * (std::cos(a) * u[c] + std::sin(a) * v[c]));
  // CurveBuf adds spare room to the size it is given, so the 6 poles and 10 knots of this fit have
  // space although n is 4.
  CurveBuf buf(4, 4);
  BSrc rc = 0;
  BSdirfitcv(4, pts.data(), 4, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  // Four points give 4 + 2 poles, the two extra ones belonging to the open ends, and 6 + 4 knots.
  EXPECT_EQ(buf.cv.num_poles, 6);
  EXPECT_EQ(buf.cv.num_knots, 10);
  EXPECT_EQ(buf.cv.planar, 1);
  EXPECT_EQ(buf.cv.rational, 0);
  EXPECT_EQ(buf.cv.non_uniform, 1);
  const auto pars = fit_params(pts);
  for (int i = 0; i < 4; ++i) {
    const auto q = eval_at(buf.cv, pars[i]);
    EXPECT_LT(dist3(q.data(), &pts[3 * i]), 1e-12) << i;
  }
  // A curve with positive weights lies in the convex hull of its poles, so poles in the plane keep
  // the whole curve there, not just the four points.
  for (int i = 0; i < 6; ++i) EXPECT_LT(std::fabs(plane_offset(&buf.poles[3 * i], normal, origin)), 1e-13);
}

TEST_F(FitTest, InterpolationHitsThePointsForEveryOrder) {
  for (int order : {3, 4, 5, 6, 7}) {
    for (int n : {7, 30, 150}) {
      const auto pts = space_points(n, 3.0);
      CurveBuf buf(n + order, order);
      BSrc rc = 0;
      BSdirfitcv(n, pts.data(), order, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
      ASSERT_EQ(rc, BSSUCCESS) << order << " " << n;
      // Even orders add order - 2 poles to the point count and odd orders add order - 1. Thus 7
      // points give 9 poles at orders 3 and 4, and 11 at orders 5 and 6.
      EXPECT_EQ(buf.cv.num_poles, n + order - (order % 2 ? 1 : 2));
      EXPECT_EQ(buf.cv.planar, 0);
      const auto pars = fit_params(pts);
      for (int i = 0; i < n; ++i) {
        const auto q = eval_at(buf.cv, pars[i]);
        EXPECT_LT(dist3(q.data(), &pts[3 * i]), 1e-10) << order << " " << n << " " << i;
      }
    }
  }
}

TEST_F(FitTest, ThreePointsQuadratic) {
  const std::vector<double> pts = {0, 0, 0, 1, 1, 0, 3, 0, 0};
  CurveBuf buf(5, 3);
  BSrc rc = 0;
  BSdirfitcv(3, pts.data(), 3, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(buf.cv.num_poles, 5);
  EXPECT_EQ(buf.cv.num_knots, 8);
  const auto p = fit_params(pts);
  // Three spans need two interior knots, each two thirds of the way from an end parameter to the
  // middle one. With p[1] = 0.4 they would be 0.267 and 0.6, one on either side of it.
  EXPECT_NEAR(buf.knots[3], (2 * p[1] + p[0]) / 3, 1e-15);
  EXPECT_NEAR(buf.knots[4], (2 * p[1] + p[2]) / 3, 1e-15);
}

TEST_F(FitTest, DegenerateAndCollinearPoints) {
  std::vector<double> line;
  // The z term multiplies to zero, so the points lie on a straight line at height 3.
  for (int i = 0; i < 10; ++i) line.insert(line.end(), {1.0 * i, 2.0 * i, 0.5 * i * i * 0 + 3});
  CurveBuf buf(12, 4);
  BSrc rc = 0;
  BSdirfitcv(10, line.data(), 4, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  // A straight line lies in many planes, so the curve is not flagged planar.
  EXPECT_EQ(buf.cv.planar, 0);
  std::vector<double> same(15, 4.0);
  BSdirfitcv(5, same.data(), 4, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  // Five distinct points would give 7 poles at order 4; coincident ones collapse to a single span
  // with 4 equal poles.
  EXPECT_EQ(buf.cv.num_poles, 4);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(buf.poles[i], 4.0);
}

TEST_F(FitTest, NearlyClosedOpenSetClosesExactly) {
  auto pts = space_points(9);
  // The last point is the first one shifted by 5e-7 in x, while the call below does not ask for a
  // periodic curve.
  for (int c = 0; c < 3; ++c) pts[3 * 8 + c] = pts[c] + (c == 0 ? 5e-7 : 0.0);
  CurveBuf buf(12, 4);
  BSrc rc = 0;
  BSdirfitcv(9, pts.data(), 4, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(buf.cv.phy_closed, 1);
  // Nine points give 11 poles, so index 10 is the last. Exact equality shows that the gap was
  // closed rather than interpolated.
  for (int c = 0; c < 3; ++c) EXPECT_EQ(buf.poles[c], buf.poles[3 * 10 + c]);
}

TEST_F(FitTest, PeriodicInterpolation) {
  // Five points, the last equal to the first: 7 poles repeating cyclically.
  std::vector<double> pts = {1, 0, 0, 0, 1, 0.2, -1, 0, 0, 0, -1, -0.2, 1, 0, 0};
  CurveBuf buf(8, 4);
  BSrc rc = 0;
  BSdirfitcv(5, pts.data(), 4, 0, 0, 1, nullptr, nullptr, &buf.cv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_EQ(buf.cv.num_poles, 7);
  EXPECT_EQ(buf.cv.periodic, 1);
  EXPECT_EQ(buf.cv.phy_closed, 1);
  // The four distinct points give 4 distinct poles, followed by order - 1 = 3 repeats: poles 4, 5
  // and 6 (offsets 12, 15, 18) equal poles 0, 1 and 2.
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(buf.poles[c], buf.poles[12 + c], 1e-15);
    EXPECT_NEAR(buf.poles[15 + c], buf.poles[3 + c], 1e-15);
    EXPECT_NEAR(buf.poles[18 + c], buf.poles[6 + c], 1e-15);
  }
  const auto pars = fit_params(pts);
  for (int i = 0; i < 5; ++i) {
    const auto q = eval_at(buf.cv, pars[i]);
    EXPECT_LT(dist3(q.data(), &pts[3 * i]), 1e-12) << i;
  }
  // Odd order: the knots are normalised back to [0, 1].
  std::vector<double> ring;
  for (int i = 0; i <= 24; ++i) {
    // The modulus makes the closing point identical to the first, since a periodic fit refuses a
    // last point that lies away from it.
    const double a = 2 * kPi * (i % 24) / 24;
    ring.insert(ring.end(), {std::cos(a), std::sin(a), 0.3 * std::sin(3 * a)});
  }
  for (int order : {3, 5}) {
    CurveBuf b2(30, order);
    BSdirfitcv(25, ring.data(), order, 0, 0, 1, nullptr, nullptr, &b2.cv, &rc);
    ASSERT_EQ(rc, BSSUCCESS) << order;
    EXPECT_NEAR(b2.knots[order - 1], 0.0, 1e-15);
    EXPECT_NEAR(b2.knots[b2.cv.num_poles], 1.0, 1e-15);
    // Closed with continuous derivatives (the second only above order 3).
    const auto a = eval_at(b2.cv, 0.0, 2), b = eval_at(b2.cv, 1.0, 2);
    // The nine values are the point, first and second derivative. An order 3 curve is piecewise
    // quadratic and its second derivative may jump at the seam, so just the first six are compared
    // there.
    for (int i = 0; i < (order > 3 ? 9 : 6); ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << order << " " << i;
  }
  // Refusals: three points, or the last point away from the first.
  BSdirfitcv(3, pts.data(), 4, 0, 0, 1, nullptr, nullptr, &buf.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  // Moves the last point's x from 1 to 1.001, which opens the ring.
  pts[12] = 1.001;
  BSdirfitcv(5, pts.data(), 4, 0, 0, 1, nullptr, nullptr, &buf.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  // The ring is still open here but the periodic flag is 0, so the refusal comes from order 1, and
  // the next one from having two points at order 4.
  BSdirfitcv(5, pts.data(), 1, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSdirfitcv(2, pts.data(), 4, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(FitTest, PeriodicInterpolationOverTheWholeTable) {
  // BSdirfitcv periodic, orders 3 to 8 through 4 to 22 points (the dense
  // solver up to 2 order - 1 distinct poles, the banded one beyond), spatial
  // and planar: every point on the curve at its chord-length parameter.
  std::mt19937 gen(47);
  std::uniform_real_distribution<double> jitter(-0.1, 0.1);
  double worst = 0.0;
  for (bool planar : {false, true})
    for (int order = 3; order <= 8; ++order)
      for (int n = 4; n <= 22; ++n) {
        std::vector<double> pts;
        // Makes n - 1 distinct points, because n also counts the closing point. With n = 4 that is
        // a triangle, the smallest ring accepted; three points are refused in
        // PeriodicInterpolation.
        for (int i = 0; i + 1 < n; ++i) {
          const double a = 2 * kPi * i / (n - 1);
          pts.insert(pts.end(), {2 * std::cos(a) + jitter(gen), std::sin(a) + jitter(gen),
                                 planar ? 0.0 : 0.4 * std::sin(2 * a) + jitter(gen)});
        }
        pts.insert(pts.end(), pts.begin(), pts.begin() + 3);
        CurveBuf buf(n + order, order);
        BSrc rc = 1;
        BSdirfitcv(n, pts.data(), order, 0, 0, 1, nullptr, nullptr, &buf.cv, &rc);
        ASSERT_EQ(rc, BSSUCCESS) << order << " " << n;
        // The parameters of the fit; odd orders come back normalised to [0, 1].
        std::vector<double> pars(n), knots(n + 2 * order + 4);
        std::vector<int> spn(n);
        int nk = 0;
        const TRVshort none[3] = {0, 0, 0};
        // The zero flags say that neither parameters nor knots are supplied, so the driver
        // computes both for a periodic string with n - 1 segments. This recovers the fit's
        // parameters, which BSdirfitcv does not return.
        BSktsprsfft(n, pts.data(), nullptr, order, 1, n - 1, none, pars.data(), &nk, knots.data(),
                    spn.data(), &rc);
        ASSERT_EQ(rc, BSSUCCESS);
        // An equal knot count guards the comparison: with another layout the mapped parameters
        // below would mean nothing.
        ASSERT_EQ(nk, buf.cv.num_knots);
        const int np = buf.cv.num_poles;
        const double a = knots[order - 1], b = knots[np];
        for (int i = 0; i < n; ++i) {
          // Maps the parameter to a fraction of the valid range and wraps it. If the range is
          // -0.15 to 0.85, parameter 0 gives 0.15 and parameter 1 gives 1.15, which wraps to 0.15
          // too, so both copies of the closing point are checked at the same place.
          double u = (pars[i] - a) / (b - a);
          u -= std::floor(u);
          // Odd orders return knots on [0, 1], so the fraction is the parameter itself; even
          // orders keep the computed range.
          const double par = order % 2 ? u : a + u * (b - a);
          const auto q = eval_at(buf.cv, par);
          // Dividing by 2.2, roughly the largest coordinate (2 plus the jitter), turns the
          // distance into a relative one.
          const double d = dist3(q.data(), &pts[3 * i]) / 2.2;
          worst = std::max(worst, d);
          EXPECT_LT(d, 1e-13) << (planar ? "planar " : "") << "order " << order << ", " << n
                              << " points, point " << i;
        }
      }
  std::printf("largest relative distance of a point from its curve: %.2g\n", worst);
}

TEST_F(FitTest, GivenTangentsArePassedAndNormalisedForPlanarPoints) {
  // Planar points (z = 0) with in-plane tangents: normalised in the caller's
  // arrays, the curve stays planar and leaves along the directions.
  std::vector<double> pts = {0, 0, 0, 1, 0.5, 0, 2, 0.2, 0, 3, 1, 0, 4, 0, 0};
  // Lengths 3 and about 2.83, so normalising visibly changes both: tr[0] becomes 2 / sqrt(8) =
  // sqrt(0.5).
  double tl[3] = {0, 3, 0}, tr[3] = {2, -2, 0};
  CurveBuf buf(8, 4);
  BSrc rc = 0;
  BSdirfitcv(5, pts.data(), 4, 1, 1, 0, tl, tr, &buf.cv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_NEAR(tl[1], 1.0, 1e-15);
  EXPECT_NEAR(tr[0], std::sqrt(0.5), 1e-15);
  EXPECT_EQ(buf.cv.planar, 1);
  const auto a = eval_at(buf.cv, 0.0, 1), b = eval_at(buf.cv, 1.0, 1);
  EXPECT_NEAR(a[3], 0.0, 1e-12);
  EXPECT_GT(a[4], 0.0);
  // A zero sum puts the end derivative on the line through (1, -1); the sign test below picks the
  // given sense along it.
  EXPECT_NEAR(b[3] + b[4], 0.0, 1e-12);
  EXPECT_GT(b[3], 0.0);
  for (int i = 0; i < buf.cv.num_poles; ++i) EXPECT_NEAR(buf.poles[3 * i + 2], 0.0, 1e-14);
  // A tangent leaving the plane makes the points spatial.
  double up[3] = {0, 1, 0.01};
  BSdirfitcv(5, pts.data(), 4, 1, 0, 0, up, nullptr, &buf.cv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(buf.cv.planar, 0);
  const auto c = eval_at(buf.cv, 0.0, 1);
  // The ratio of z to y equals that of the given tangent, so the direction is kept and not
  // flattened into z = 0.
  EXPECT_NEAR(c[5] / c[4], 0.01, 1e-12);
  // A zero tangent for planar points.
  double zero[3] = {0, 0, 0};
  BSdirfitcv(5, pts.data(), 4, 1, 0, 0, zero, nullptr, &buf.cv, &rc);
  // A zero vector has no direction to normalise, and it is reported with a different code from bad
  // arguments.
  EXPECT_EQ(rc, BSDEGENERATE);
}

TEST_F(FitTest, OrderTwoIsAPolyline) {
  const std::vector<double> pts = {0, 0, 0, 1, 0, 0, 1, 2, 0};
  CurveBuf buf(3, 2);
  BSrc rc = 0;
  // The periodic flag is set although the points do not close. Order 2 ignores it: the result has
  // one pole per point and is not periodic.
  BSdirfitcv(3, pts.data(), 2, 0, 0, 1, nullptr, nullptr, &buf.cv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(buf.cv.periodic, 0);
  EXPECT_EQ(buf.cv.num_poles, 3);
  BSdirfitcv(1, pts.data(), 2, 0, 0, 0, nullptr, nullptr, &buf.cv, &rc);
  EXPECT_EQ(rc, BSINARG);
}
