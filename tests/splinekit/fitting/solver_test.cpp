// The banded and periodic solvers, tangent estimation and point fitting with
// end conditions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "fitting_fixture.h"

namespace {

// Parameters, knots and spans of an interpolation through pts.
struct FitSetup {
  // Sized by the constructor from the point count and order, and filled by BSktsprsfft. The
  // TRVbsp_curve returned by curve() points into knots, so that vector must not be resized or
  // destroyed while such a curve is in use.
  std::vector<double> pars, knots;
  std::vector<int> spn;
  // num_poles is derived as num_knots - order and means something only if rc reports success. The
  // constructor does not check rc itself; that is left to the test using the setup.
  int num_knots = 0, num_poles = 0;
  BSrc rc = 0;
  // A positive seg overrides the segment count, for tests that want a particular pole count; with
  // the default -1 the count follows from the points and the order.
  FitSetup(const std::vector<double> &pts, int order, bool periodic, int seg = -1) {
    const int n = static_cast<int>(pts.size() / 3);
    pars.resize(n);
    spn.resize(n);
    // A clamped vector with num_seg segments and simple inner knots takes num_seg + 2 * order - 1
    // entries. The largest default, num_seg = n, needs n + 2 * order - 1, so this size leaves a
    // little room.
    knots.resize(2 * order + n + 4);
    // Poles number num_seg + order - 1. Twelve open points at order 4 give 11 segments and 14
    // poles, two more than the points, which leaves room for one tangent pole at each end. Odd
    // open orders take one segment more: at order 5, 12 segments and 16 poles, hence two extra
    // poles at each end.
    const int num_seg = seg > 0 ? seg : periodic ? n - 1 : n - 1 + order % 2;
    const TRVshort none[3] = {0, 0, 0};
    BSktsprsfft(n, pts.data(), nullptr, order, periodic, num_seg, none, pars.data(), &num_knots,
                knots.data(), spn.data(), &rc);
    num_poles = num_knots - order;
  }
  // Gives a view, not a copy: poles stays with the caller, must hold 3 * num_poles values and must
  // outlive the result. The remaining fields are zero from the initialiser, so the curve is
  // non-rational and not marked periodic until a test sets the flag.
  TRVbsp_curve curve(std::vector<double> &poles, int order) {
    TRVbsp_curve cv{};
    cv.order = order;
    cv.num_poles = num_poles;
    cv.num_knots = num_knots;
    cv.poles = poles.data();
    cv.knots = knots.data();
    return cv;
  }
};

// n counts the closing point, so there are n - 1 distinct points. The angle reaches 2 pi at i = n
// - 1, where the sine is not exactly zero in floating point; the copy after the loop makes the
// closure exact.
std::vector<double> closed_points(int n, double r = 2.0) {
  std::vector<double> pts;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * kPi * i / (n - 1);
    pts.insert(pts.end(), {r * std::cos(a) + 0.3 * std::cos(3 * a), r * std::sin(a), 0.4 * std::sin(2 * a)});
  }
  // The last point repeats the first exactly.
  for (int c = 0; c < 3; ++c) pts[3 * (n - 1) + c] = pts[c];
  return pts;
}

}  // namespace

// Solves a square system for each order, checks that the curve meets every point at its parameter,
// then asks for one pole too many.
TEST_F(FitTest, OpenSolverInterpolatesEveryPoint) {
  for (int order : {3, 4, 5, 6}) {
    const auto pts = space_points(12);
    const auto pars = chord_params(pts);
    // As many poles as points: a square system, interpolation.
    std::vector<double> knots(40);
    std::vector<int> spn(12);
    int nk = 0;
    BSrc rc = 0;
    // Asks for 13 - order segments, which with order - 1 further poles makes 12. At order 4 that
    // is 9 segments, 12 poles and 16 knots, as the assertion on nk - order confirms.
    BSkts_f_fit(order, 0, 4, 1e-6, 12 - order + 1, 12, pars.data(), &nk, knots.data(), spn.data(),
                &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    ASSERT_EQ(nk - order, 12);
    // The coefficient matrix is stored as a band: order entries for each of the 12 points, since
    // no more basis functions than that are nonzero at one parameter.
    std::vector<double> poles(3 * 12), cmat(order * 12), rtsd(3 * 12);
    BSnpftwcns2(12, pts.data(), pars.data(), spn.data(), order, 12, knots.data(), 3, 3, 0,
                cmat.data(), rtsd.data(), poles.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS) << order;
    TRVbsp_curve cv{};
    cv.order = order;
    cv.num_poles = 12;
    cv.num_knots = nk;
    cv.poles = poles.data();
    cv.knots = knots.data();
    for (int i = 0; i < 12; ++i) {
      const auto q = eval_at(cv, pars[i]);
      EXPECT_LT(dist3(q.data(), &pts[3 * i]), 1e-12) << order << " " << i;
    }
    // One pole more than points: more free poles than rows.
    BSnpftwcns2(12, pts.data(), pars.data(), spn.data(), order, 13, knots.data(), 3, 3, 0,
                cmat.data(), rtsd.data(), poles.data(), &rc);
    // poles was sized for 12 poles, so the test relies on the count being refused before a
    // thirteenth is written.
    EXPECT_EQ(rc, BSINARG);
  }
}

TEST_F(FitTest, OpenSolverKnownEndPolesAndSkippedCoordinate) {
  const auto pts = space_points(10);
  // Seven segments at order 4 give 7 + 3 = 10 poles, as many as points. The default would give 12,
  // and the system would no longer be square.
  FitSetup s(pts, 4, false, 7);
  ASSERT_EQ(s.num_poles, 10);
  std::vector<double> poles(30, 0.0), cmat(4 * 10), rtsd(3 * 10);
  for (int c = 0; c < 3; ++c) {
    // With code 1 the end poles are input: the solver reads them from poles and must leave them
    // alone, so they are set before the call. On clamped knots they are also the curve's end
    // points, which is why the end points are met below.
    poles[c] = pts[c];
    poles[27 + c] = pts[27 + c];
  }
  BSrc rc = 0;
  // nd 2: the free poles get a zero third coordinate, the known ones keep theirs.
  BSnpftwcns2(10, pts.data(), s.pars.data(), s.spn.data(), 4, 10, s.knots.data(), 3, 2, 1,
              cmat.data(), rtsd.data(), poles.data(), &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(poles[2], pts[2]);
  EXPECT_EQ(poles[29], pts[29]);
  // Only poles 1 to 8 are free. The exact comparison is meant: the skipped coordinate is set to
  // zero, not solved to something near it.
  for (int i = 1; i < 9; ++i) EXPECT_EQ(poles[3 * i + 2], 0.0);
  auto cv = s.curve(poles, 4);
  for (int i = 0; i < 10; ++i) {
    const auto q = eval_at(cv, s.pars[i]);
    EXPECT_NEAR(q[0], pts[3 * i], 1e-12);
    EXPECT_NEAR(q[1], pts[3 * i + 1], 1e-12);
  }
  // Codes outside 0..4 are refused.
  for (int ind : {-1, 5}) {
    BSnpftwcns2(10, pts.data(), s.pars.data(), s.spn.data(), 4, 10, s.knots.data(), 3, 3, ind,
                cmat.data(), rtsd.data(), poles.data(), &rc);
    EXPECT_EQ(rc, BSINARG);
  }
}

// Forty points against six poles is overdetermined, so the fit is exact only because the line
// itself lies in the spline space.
TEST_F(FitTest, OpenSolverLeastSquaresOnFewerPoles) {
  // A line sampled densely and fitted on few poles comes back exactly.
  std::vector<double> pts;
  for (int i = 0; i < 40; ++i) pts.insert(pts.end(), {i / 39.0, 2 * i / 39.0, -i / 39.0});
  std::vector<double> pars(40), knots(20);
  std::vector<int> spn(40);
  // The parameters match the line's own: x equals u at every sample. The points are then a linear
  // function of u, which any cubic spline reproduces, so the least-squares residual is zero.
  // Unevenly chosen parameters would leave a residual and break the 1e-12 bound.
  for (int i = 0; i < 40; ++i) pars[i] = i / 39.0;
  int nk = 0;
  BSrc rc = 0;
  BSkts_f_fit(4, 0, 4, 1e-6, 3, 40, pars.data(), &nk, knots.data(), spn.data(), &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  std::vector<double> poles(3 * 6), cmat(4 * 40), rtsd(3 * 40);
  BSnpftwcns2(40, pts.data(), pars.data(), spn.data(), 4, 6, knots.data(), 3, 3, 0, cmat.data(),
              rtsd.data(), poles.data(), &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  TRVbsp_curve cv{};
  cv.order = 4;
  cv.num_poles = 6;
  // Three segments at order 4: 3 + 3 = 6 poles and 6 + 4 = 10 knots.
  cv.num_knots = 10;
  cv.poles = poles.data();
  cv.knots = knots.data();
  for (int i = 0; i < 40; ++i) {
    const auto q = eval_at(cv, pars[i]);
    EXPECT_LT(dist3(q.data(), &pts[3 * i]), 1e-12);
  }
}

TEST_F(FitTest, PeriodicDenseAndBandedSolversAgree) {
  for (int order : {3, 4, 5, 6}) {
    // Twelve points are the fewest that work for all four orders: they give 11 distinct poles, and
    // the banded solver needs 2 * order - 1, which is 11 at order 6.
    for (int n : {12, 21}) {
      const auto pts = closed_points(n);
      FitSetup s(pts, order, true);
      ASSERT_EQ(s.rc, BSSUCCESS);
      const int h = (order - 1) / 2, p = order % 2;
      // ccol is the number of distinct poles, the total less the order - 1 that repeat around the
      // period. With 12 points, order 4 has 14 poles and 14 - 1 - 2 = 11; order 5 has 15 and 15 -
      // 1 - 4 + 1 = 11. crow leaves out the closing point, which would only duplicate the first
      // equation.
      const int ccol = s.num_poles - 1 - 2 * h + p, crow = n - 1;
      ASSERT_EQ(ccol, n - 1);
      std::vector<double> dense(3 * s.num_poles), banded(3 * s.num_poles);
      // cmat is sized for the full crow by ccol matrix of the dense solver. Both solvers use the
      // same work arrays in turn, so nothing in them may be relied on after the second call.
      std::vector<double> cmat(crow * ccol), rtsd(crow * (3 + order)), solm(3 * ccol);
      BSrc rc = 0;
      BSperiodfit(n, pts.data(), s.pars.data(), s.spn.data(), order, s.num_poles, s.knots.data(),
                  3, 3, cmat.data(), rtsd.data(), solm.data(), dense.data(), &rc);
      ASSERT_EQ(rc, BSSUCCESS) << order << " " << n;
      BSprftwbsol(n, pts.data(), s.pars.data(), s.spn.data(), order, s.num_poles, s.knots.data(),
                  3, 3, cmat.data(), rtsd.data(), solm.data(), banded.data(), &rc);
      ASSERT_EQ(rc, BSSUCCESS) << order << " " << n;
      for (size_t i = 0; i < dense.size(); ++i) EXPECT_NEAR(dense[i], banded[i], 1e-11) << order << " " << i;
      // The periodic curve passes through the points and its poles repeat.
      if (order % 2 == 1) {
        const TRVshort k = order;
        const TRVlong np = s.num_poles;
        BSnorkts(&rc, &k, &np, s.knots.data());
        // Normalising moves the parameters along: evaluate with the shift.
      }
      auto cv = s.curve(dense, order);
      cv.periodic = 1;
      // The last order - 1 poles repeat the first ones, ccol places later. The highest index
      // reached, ccol + order - 2, is the last pole.
      for (int i = 0; i < order - 1; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(dense[3 * i + c], dense[3 * (ccol + i) + c], 1e-15);
      // Odd orders are not evaluated here, because their knots have just been normalised while
      // s.pars was left as it was. The whole-table test covers them by moving the parameters into
      // the period.
      if (order % 2 == 0) {
        for (int i = 0; i < n; ++i) {
          const auto q = eval_at(cv, s.pars[i]);
          EXPECT_LT(dist3(q.data(), &pts[3 * i]), 1e-11) << order << " " << i;
        }
      }
    }
  }
}

// Largest coordinate of a point set (the scale of relative errors).
static double point_scale(const std::vector<double> &v) {
  // Starting at 1 keeps the scale from dropping below 1, so dividing by it never inflates an
  // error: values up to 2.3 give 2.3, values up to 0.4 give 1.
  double m = 1.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// Parameter u moved into the period [knots[k-1], knots[num_poles]].
static double in_period(double u, const std::vector<double> &knots, int k, int num_poles) {
  // The period must be positive or the loops that follow would not end. With the period [0, 1], a
  // parameter of -0.05 becomes 0.95, while 0 and 1 both stay as they are.
  const double a = knots[k - 1], b = knots[num_poles], t = b - a;
  while (u < a) u += t;
  while (u > b) u -= t;
  return u;
}

TEST_F(FitTest, PeriodicSolversOnTheWholeTable) {
  // Orders 3 to 8 through 4 to 22 points: the dense solve interpolates every
  // point, its poles repeat around the period (more than once when there are
  // fewer distinct poles than order - 1), and the banded solve (at least
  // 2 order - 1 distinct poles) gives the dense solve's poles to rounding.
  std::mt19937 gen(31);
  // Up to 0.1 of noise on each coordinate takes away the symmetry of the closed curve. The
  // generator is seeded with a constant, so a failing case comes up again on the next run.
  std::uniform_real_distribution<double> jitter(-0.1, 0.1);
  double worst_fit = 0.0, worst_band = 0.0;
  for (int order = 3; order <= 8; ++order)
    for (int n = 4; n <= 22; ++n) {
      auto pts = closed_points(n);
      for (int i = 0; i + 1 < n; ++i)
        for (int c = 0; c < 3; ++c) pts[3 * i + c] += jitter(gen);
      // The noise moved the first point but not the last, so the closure has to be restored before
      // the setup is built.
      for (int c = 0; c < 3; ++c) pts[3 * (n - 1) + c] = pts[c];
      FitSetup s(pts, order, true);
      ASSERT_EQ(s.rc, BSSUCCESS);
      const int h = (order - 1) / 2, p = order % 2;
      // Here ccol can be smaller than order: 4 points at order 8 give 3 distinct poles out of 10.
      // That is why cmat below takes the larger of the two as its row length.
      const int ccol = s.num_poles - 1 - 2 * h + p, crow = n - 1;
      std::vector<double> dense(3 * s.num_poles), banded(3 * s.num_poles);
      std::vector<double> cmat(crow * std::max(ccol, order)), rtsd(crow * (3 + order)),
          solm(3 * ccol);
      BSrc rc = 1;
      BSperiodfit(n, pts.data(), s.pars.data(), s.spn.data(), order, s.num_poles, s.knots.data(),
                  3, 3, cmat.data(), rtsd.data(), solm.data(), dense.data(), &rc);
      ASSERT_EQ(rc, BSSUCCESS) << order << " " << n;
      const double size = point_scale(pts);
      auto cv = s.curve(dense, order);
      for (int i = 0; i < n; ++i) {
        // A parameter can lie outside the range where the knots define the curve, so it is shifted
        // by whole periods before evaluation.
        const auto q = eval_at(cv, in_period(s.pars[i], s.knots, order, s.num_poles));
        const double d = dist3(q.data(), &pts[3 * i]) / size;
        worst_fit = std::max(worst_fit, d);
        EXPECT_LT(d, 1e-13) << "order " << order << ", " << n << " points, point " << i;
      }
      // Running to the end of the poles also covers repeated wrapping. With 10 poles and ccol 3,
      // poles 0, 3, 6 and 9 must all be equal, and exactly so, as they are copies.
      for (int q = 0; q + ccol < s.num_poles; ++q)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dense[3 * q + c], dense[3 * (q + ccol) + c]);
      // Since ccol is n - 1, the banded comparison starts at 8 points for order 4 and at 16 points
      // for order 8. Smaller cases end after the dense checks.
      if (ccol < 2 * order - 1) continue;
      rc = 1;
      BSprftwbsol(n, pts.data(), s.pars.data(), s.spn.data(), order, s.num_poles, s.knots.data(),
                  3, 3, cmat.data(), rtsd.data(), solm.data(), banded.data(), &rc);
      ASSERT_EQ(rc, BSSUCCESS) << order << " " << n;
      double diff = 0.0;
      for (size_t i = 0; i < dense.size(); ++i) diff = std::max(diff, std::fabs(dense[i] - banded[i]));
      diff /= point_scale(dense);
      worst_band = std::max(worst_band, diff);
      EXPECT_LT(diff, 1e-13) << "order " << order << ", " << n << " points";
    }
  std::printf("largest relative error: dense fit %.2g, banded against dense %.2g\n", worst_fit,
              worst_band);
}

TEST_F(FitTest, PeriodicSolverRefusals) {
  const auto pts = closed_points(7);
  // Seven points give 9 poles at order 4, of which 9 - 1 - 2 = 6 are distinct.
  FitSetup s(pts, 4, true);
  std::vector<double> poles(3 * s.num_poles), cmat(400), rtsd(400), solm(100);
  BSrc rc = 0;
  // Six distinct poles are fewer than 2k - 1 = 7: no banded form.
  BSprftwbsol(7, pts.data(), s.pars.data(), s.spn.data(), 4, s.num_poles, s.knots.data(), 3, 3,
              cmat.data(), rtsd.data(), solm.data(), poles.data(), &rc);
  EXPECT_EQ(rc, BSINARG);
  BSperiodfit(7, pts.data(), s.pars.data(), s.spn.data(), 4, s.num_poles, s.knots.data(), 3, 3,
              cmat.data(), rtsd.data(), solm.data(), poles.data(), &rc);
  // The dense solver accepts the very same input, so the refusal above comes from the banded form
  // and not from the data.
  EXPECT_EQ(rc, BSSUCCESS);
}

TEST_F(FitTest, TangentEstimates) {
  BSrc rc = 0;
  double t[3];
  // Collinear points: the chord direction.
  const double a[] = {0, 0, 0}, b[] = {1, 1, 0}, c[] = {3, 3, 0};
  BStanffit(0, a, b, c, t, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // The chords have different lengths but one direction, and the result has unit length.
  EXPECT_NEAR(t[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(t[1], std::sqrt(0.5), 1e-15);
  // Circle points: the bisector of the circle tangent and the chord.
  const double p0[] = {1, 0, 0}, p1[] = {0, 1, 0}, p2[] = {-1, 0, 0};
  BStanffit(0, p0, p1, p2, t, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  const double ang = std::atan2(t[1], t[0]);
  // At (1, 0) the circle runs at 90 degrees and the chord to (0, 1) at 135, so the estimate is
  // 112.5 degrees.
  EXPECT_NEAR(ang, (kPi / 2 + 3 * kPi / 4) / 2, 1e-12);
  BStanffit(1, p0, p1, p2, t, &rc);
  // With flag 1 the tangent belongs to the last point and still points along the direction of
  // travel: the circle runs at -90 degrees there and the last chord at -135, giving -112.5.
  EXPECT_NEAR(std::atan2(t[1], t[0]), (-kPi / 2 - 3 * kPi / 4) / 2, 1e-12);
  // A zero chord at the end.
  BStanffit(0, a, a, c, t, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
}

TEST_F(FitTest, TangentPoles) {
  const auto pts = space_points(8);
  FitSetup s(pts, 4, false);
  double pole[3], pole2[3];
  BSrc rc = 0;
  const double dir[3] = {0, 2, 0}, unit[3] = {0, 1, 0};
  BSfndtnpol2(8, pts.data(), nullptr, s.pars.data(), 4, s.num_poles, s.knots.data(), 3, 1, 0, 1.0,
              dir, pole, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  BSfndtnpol2(8, pts.data(), nullptr, s.pars.data(), 4, s.num_poles, s.knots.data(), 3, 1, 0, 1.0,
              unit, pole2, &rc);
  // Directions of length 2 and 1 give the same pole, so only the direction counts here.
  // BSfitratpts behaves differently in the Bezier test further down, where the length scales the
  // distance.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pole[c], pole2[c], 1e-15);
  // Interpolation knots: the distance is 1.1 |p1 - p0| / 3.
  const double dis = 1.1 * dist3(&pts[0], &pts[3]) / 3;
  // The direction is +y, so the whole distance shows up in the y coordinate.
  EXPECT_NEAR(pole[1] - pts[1], dis, 1e-14);
  // A zero direction, and a given pole that is copied unchanged even when
  // weighted.
  const double zero[3] = {0, 0, 1e-30};
  BSfndtnpol2(8, pts.data(), nullptr, s.pars.data(), 4, s.num_poles, s.knots.data(), 3, 1, 1, 1.0,
              zero, pole, &rc);
  EXPECT_EQ(rc, BSINARG);
  std::vector<double> w(8, 2.0);
  const double given[3] = {5, 6, 7};
  BSfndtnpol2(8, pts.data(), w.data(), s.pars.data(), 4, s.num_poles, s.knots.data(), 3, -1, 1,
              3.0, given, pole, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // The factor 3 is not applied to a given pole: it stays 5 and does not become 15.
  EXPECT_EQ(pole[0], 5.0);
  // Weighted points: the Cartesian pole times the weight factor.
  std::vector<double> hp(pts);
  // Weighted input is homogeneous, with coordinates already multiplied by the weight. Doubling
  // them to match the weights of 2 describes the same Cartesian points, so both calls estimate the
  // same pole and differ only by the factor 3.
  for (double &x : hp) x *= 2.0;
  BSfndtnpol2(8, hp.data(), w.data(), s.pars.data(), 4, s.num_poles, s.knots.data(), 3, 0, 1,
              3.0, nullptr, pole, &rc);
  BSfndtnpol2(8, pts.data(), nullptr, s.pars.data(), 4, s.num_poles, s.knots.data(), 3, 0, 1,
              1.0, nullptr, pole2, &rc);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(pole[c], 3.0 * pole2[c], 1e-13);
  // First two points coincident, four or more points: estimated from 1, 2, 3.
  std::vector<double> dup = {0, 0, 0, 0, 0, 0, 1, 1, 0, 2, 2, 0, 3, 3, 0};
  FitSetup sd(dup, 4, false);
  (void)sd;
  std::vector<double> dp = {0, 0.1, 0.3, 0.6, 1.0}, dk = {0, 0, 0, 0, 0.3, 1, 1, 1, 1};
  BSfndtnpol2(5, dup.data(), nullptr, dp.data(), 4, 5, dk.data(), 3, 0, 0, 1.0, nullptr, pole, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // The remaining points lie on the line x = y, so a tangent estimated from them keeps the two
  // coordinates equal.
  EXPECT_NEAR(pole[0], pole[1], 1e-15);
  // With exactly three points the coincident pair fails.
  std::vector<double> three = {0, 0, 0, 0, 0, 0, 1, 1, 0};
  std::vector<double> tp = {0, 0.5, 1}, tk = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  BSfndtnpol2(3, three.data(), nullptr, tp.data(), 4, 5, tk.data(), 3, 0, 0, 1.0, nullptr, pole, &rc);
  // Leaving out the duplicate would leave two points, and the estimate takes three.
  EXPECT_EQ(rc, BSDEGENERATE);
}

TEST_F(FitTest, PointFittingSpecialCases) {
  std::vector<double> out(60), w(20), cmat(400), rtsd(400), solm(100);
  BSrc rc = 0;
  // Two points, order 2: the poles are the points.
  const double two[] = {1, 2, 3, 4, 5, 6};
  const double pp[] = {0, 1};
  const int sp[] = {1, 1};
  const double kk[] = {0, 0, 1, 1};
  BSfitratpts(2, two, nullptr, pp, sp, 2, 2, kk, 3, 3, 0, 2, 1, 1, two, two, nullptr, nullptr, 0,
              0, 0, 0, cmat.data(), rtsd.data(), solm.data(), out.data(), nullptr, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // Tangent conditions and directions are passed as well, but at order 2 the two end poles are all
  // there is, so they have no effect.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], two[i]);
  // All points equal.
  std::vector<double> same(15, 2.5);
  // Parameters and knots are borrowed from five distinct points, because equal points have chords
  // of length zero.
  FitSetup s(space_points(5), 4, false);
  BSfitratpts(5, same.data(), nullptr, s.pars.data(), s.spn.data(), 4, s.num_poles,
              s.knots.data(), 3, 3, 0, 2, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
              cmat.data(), rtsd.data(), solm.data(), out.data(), nullptr, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  for (int i = 0; i < 3 * s.num_poles; ++i) EXPECT_EQ(out[i], 2.5);
  // Weights differing by 1e-11 are equal: output weights all 1.
  const auto pts = space_points(5);
  std::vector<double> wt = {1, 1 + 1e-11, 1, 1, 1};
  std::vector<double> hp(pts);
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) hp[3 * i + c] *= wt[i];
  BSfitratpts(5, hp.data(), wt.data(), s.pars.data(), s.spn.data(), 4, s.num_poles,
              s.knots.data(), 3, 3, 0, 2, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
              cmat.data(), rtsd.data(), solm.data(), out.data(), w.data(), &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // Exactly 1, not merely close: weights this near to each other are treated as equal, and the
  // curve comes back as non-rational.
  for (int i = 0; i < s.num_poles; ++i) EXPECT_EQ(w[i], 1.0);
  // An unknown end condition.
  BSfitratpts(5, pts.data(), nullptr, s.pars.data(), s.spn.data(), 4, s.num_poles,
              s.knots.data(), 3, 3, 0, 7, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
              cmat.data(), rtsd.data(), solm.data(), out.data(), nullptr, &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(FitTest, TangentsWithTwoPointsAndInnerPolesAreRefused) {
  // Two points cannot fix the poles between the tangent poles: refused
  // instead of returning poles never computed.
  const double two[] = {0, 0, 0, 1, 0, 0};
  const double pp[] = {0, 1};
  // Span indices name the knot that starts the span: parameter 0 lies in [kk[3], kk[4]] and
  // parameter 1 in the last non-empty span, [kk[5], kk[6]].
  const int sp[] = {3, 5};
  const double kk[] = {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1};
  std::vector<double> out(30, -1), cmat(100), rtsd(100), solm(100);
  BSrc rc = 0;
  BSfitratpts(2, two, nullptr, pp, sp, 4, 6, kk, 3, 3, 0, 2, 0, 0, nullptr, nullptr, nullptr,
              nullptr, 0, 0, 0, 0, cmat.data(), rtsd.data(), solm.data(), out.data(), nullptr, &rc);
  // Of the six poles, 0 and 5 come from the points and 1 and 4 from the tangents. Nothing
  // determines 2 and 3.
  EXPECT_EQ(rc, BSINARG);
  // Four poles: both tangent poles from the chord, a complete cubic.
  const double k4[] = {0, 0, 0, 0, 1, 1, 1, 1};
  const int s4[] = {3, 3};
  BSfitratpts(2, two, nullptr, pp, s4, 4, 4, k4, 3, 3, 0, 2, 0, 0, nullptr, nullptr, nullptr,
              nullptr, 0, 0, 0, 0, cmat.data(), rtsd.data(), solm.data(), out.data(), nullptr, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  // The chord has length 1, so each tangent pole lies 1.1 / 3, about 0.367, in from its end: x is
  // 0.367 and 0.633.
  EXPECT_NEAR(out[3], 1.1 / 3, 1e-15);
  EXPECT_NEAR(out[6], 1 - 1.1 / 3, 1e-15);
}

TEST_F(FitTest, WeightFunctionBelowTheMinimumIsRefused) {
  // Weights alternating strongly: the interpolating weight function dips
  // below 0.001 between data.
  const auto pts = space_points(8);
  // Five segments give 8 poles for 8 points. With end condition 0 there are no tangent poles, so
  // the weights are interpolated by a square system.
  FitSetup s(pts, 4, false, 5);
  // Every given weight is above 0.001, so checking the input weights alone would not find the
  // problem; the fitted weight function has to be examined.
  std::vector<double> wt = {1, 0.002, 1, 0.002, 1, 0.002, 1, 1};
  std::vector<double> hp(pts);
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 3; ++c) hp[3 * i + c] *= wt[i];
  std::vector<double> out(60), w(20), cmat(400), rtsd(400), solm(100);
  BSrc rc = 0;
  BSfitratpts(8, hp.data(), wt.data(), s.pars.data(), s.spn.data(), 4, s.num_poles,
              s.knots.data(), 3, 3, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0,
              cmat.data(), rtsd.data(), solm.data(), out.data(), w.data(), &rc);
  EXPECT_EQ(rc, BSWEIGHTTOOSMALL);
}

TEST_F(FitTest, BezierThroughSixPointsWithGivenDirection) {
  const auto pts = space_points(6);
  const auto pars = chord_params(pts);
  const std::vector<double> knots = {0, 0, 0, 0, 1, 1, 1, 1};
  // A Bezier knot vector has a single non-empty span, the one starting at knots[3], so all six
  // points share it.
  std::vector<int> spn(6, 3);
  std::vector<double> base(12), scaled(12), cmat(100), rtsd(100), solm(10);
  const double dir1[3] = {0, 1, 0}, dir2[3] = {0, 2, 0};
  BSrc rc = 0;
  BSfitratpts(6, pts.data(), nullptr, pars.data(), spn.data(), 4, 4, knots.data(), 3, 3, 0, 2, 1,
              0, dir1, nullptr, nullptr, nullptr, 0, 0, 0, 0, cmat.data(), rtsd.data(),
              solm.data(), base.data(), nullptr, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  BSfitratpts(6, pts.data(), nullptr, pars.data(), spn.data(), 4, 4, knots.data(), 3, 3, 0, 2, 1,
              0, dir2, nullptr, nullptr, nullptr, 0, 0, 0, 0, cmat.data(), rtsd.data(),
              solm.data(), scaled.data(), nullptr, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  // The second pole along the direction, at twice the distance.
  EXPECT_NEAR(base[3], base[0], 1e-15);
  EXPECT_NEAR(base[5], base[2], 1e-15);
  // The length of the given direction matters here: doubling it from 1 to 2 doubles the distance
  // of the second pole from the end.
  EXPECT_NEAR(scaled[4] - scaled[1], 2 * (base[4] - base[1]), 1e-14);
}

TEST_F(FitTest, HighOrderEndConditionsFollowTheLowOrderFit) {
  for (int order : {5, 6}) {
    const auto pts = space_points(14);
    FitSetup s(pts, order, false);
    ASSERT_EQ(s.rc, BSSUCCESS);
    // Both orders arrive at 18 poles: 14 segments + 4 at order 5, 13 + 5 at order 6. Three known
    // poles at each end leave 12 free ones for the 12 inner points.
    const int np = s.num_poles;  // interpolation: (k-1)/2 + 1 known poles at each end
    auto &knots = s.knots;
    auto &spn = s.spn;
    BSrc rc = 0;
    std::vector<double> out(3 * np), cmat(order * 14), rtsd(3 * 14), solm(10);
    const double dir[3] = {1, 0, 0};
    BSfitratpts(14, pts.data(), nullptr, s.pars.data(), spn.data(), order, np, knots.data(), 3, 3,
                0, 2, 1, 0, dir, nullptr, nullptr, nullptr, 0, 0, 0, 0, cmat.data(), rtsd.data(),
                solm.data(), out.data(), nullptr, &rc);
    ASSERT_EQ(rc, BSSUCCESS) << order;
    // End poles at the end points, the left tangent along the direction.
    for (int c = 0; c < 3; ++c) {
      // The end poles are compared exactly because they are taken from the points and not solved
      // for.
      EXPECT_EQ(out[c], pts[c]);
      EXPECT_EQ(out[3 * (np - 1) + c], pts[3 * 13 + c]);
    }
    EXPECT_NEAR(out[4], out[1], 1e-14);
    EXPECT_NEAR(out[5], out[2], 1e-14);
    // Equal y and z would also hold for a pole on the wrong side of the end point; this check
    // fixes the sense of the direction.
    EXPECT_GT(out[3], out[0]);
  }
}
