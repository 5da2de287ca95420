// Fitting against outside peers: scipy's make_interp_spline and
// make_lsq_spline with the same parameters and knots (run through
// /usr/bin/python3), and OpenCASCADE's GeomAPI_Interpolate on the same points
// and parameters, with and without end tangents.
#include <GeomAPI_Interpolate.hxx>
#include <GeomAPI_PointsToBSplineSurface.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColgp_HArray1OfPnt.hxx>
#include <gp_Vec.hxx>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fitting_fixture.h"

namespace {

// Runs the scipy script on the data; empty when python or scipy is missing.
std::vector<double> scipy_poles(const char *mode, int degree, const std::vector<double> &pars,
                                const std::vector<double> &knots, const std::vector<double> &pts) {
  // mkstemp replaces the X characters with a unique suffix and creates the file. The descriptor is
  // closed at once because the stream below reopens the file by name.
  char name[] = "/tmp/quandor_fit_XXXXXX";
  const int fd = mkstemp(name);
  // An empty result makes the callers' size assertion fail, so a missing peer is reported rather
  // than skipped.
  if (fd < 0) return {};
  close(fd);
  {
    // The inner block closes the stream, which flushes the data to disk before the script is
    // started.
    std::ofstream out(name);
    // Seventeen significant digits carry a double through text without loss; fewer would use up
    // part of the 1e-10 tolerance of the comparisons.
    out.precision(17);
    // The header gives the two counts first, so the reader can tell where the parameters end,
    // where the knots end and that 3 coordinates per parameter follow.
    out << mode << ' ' << degree << ' ' << pars.size() << ' ' << knots.size() << '\n';
    for (double v : pars) out << v << ' ';
    out << '\n';
    for (double v : knots) out << v << ' ';
    out << '\n';
    for (double v : pts) out << v << ' ';
    out << '\n';
  }
  const std::string cmd = std::string("/usr/bin/python3 ") + QUANDOR_SOURCE_DIR +
                          "/tests/splinekit/fitting/scipy_oracle.py " + name;
  std::vector<double> poles;
  // Reads numbers until the output ends or something else appears. A script that fails partway
  // therefore shows up as too few poles. pclose waits for it to finish before the input file is
  // removed.
  if (FILE *p = popen(cmd.c_str(), "r")) {
    double v;
    while (std::fscanf(p, "%lf", &v) == 1) poles.push_back(v);
    pclose(p);
  }
  std::remove(name);
  return poles;
}

std::vector<double> wavy(int n) {
  std::vector<double> pts;
  for (int i = 0; i < n; ++i) {
    // The sine term makes the spacing uneven without reversing it: it can shift two neighbours by
    // at most 0.1 against each other, while the step is 4 / 24 = 0.167 for 25 points and 4 / 29 =
    // 0.138 for 30.
    const double t = 4.0 * i / (n - 1) + 0.05 * std::sin(7.0 * i);
    pts.insert(pts.end(), {t, std::sin(t), 0.3 * std::cos(2 * t) + 0.1 * t});
  }
  return pts;
}

}  // namespace

TEST_F(FitTest, SolverMatchesScipyInterpolationAndLeastSquares) {
  // For each order the same points and parameters go through three solves: as many poles as
  // points, the same with known end poles, and least squares on 9 poles. scipy gets the identical
  // knots, so the poles can be compared one by one.
  for (int order : {3, 4, 5}) {
    const int n = 25;
    const auto pts = wavy(n);
    const auto pars = chord_params(pts);
    // Interpolation: as many poles as points.
    std::vector<double> knots(60);
    std::vector<int> spn(n);
    int nk = 0;
    BSrc rc = 0;
    // Segments plus order - 1 gives the pole count, so n - order + 1 segments yield n poles. At
    // order 4 that is 22 segments, 25 poles and 29 knots.
    BSkts_f_fit(order, 0, 4, 1e-6, n - order + 1, n, pars.data(), &nk, knots.data(), spn.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    // Cuts the buffer to the knots in use, because scipy_poles sends knots.size() values.
    knots.resize(nk);
    // The matrix holds one row per point and order columns, as no more than order basis functions
    // are nonzero at a parameter. The same work arrays also fit the 9-pole solve, which still has
    // 25 rows.
    std::vector<double> poles(3 * n), cmat(order * n), rtsd(3 * n);
    BSnpftwcns2(n, pts.data(), pars.data(), spn.data(), order, n, knots.data(), 3, 3, 0,
                cmat.data(), rtsd.data(), poles.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    // scipy counts by degree, which is one less than the order.
    const auto ref = scipy_poles("interp", order - 1, pars, knots, pts);
    // Must come before the loop, which indexes both arrays by the reference's size.
    ASSERT_EQ(ref.size(), poles.size()) << "scipy did not run";
    for (size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(poles[i], ref[i], 1e-10) << order << " " << i;
    // End points known (code 1): the same poles, the end ones fixed.
    std::vector<double> fixed(3 * n, 0.0);
    // With code 1 the end poles are input. A curve with clamped knots starts and ends at its end
    // poles, so setting them to the end points leaves the solution unchanged.
    for (int c = 0; c < 3; ++c) {
      fixed[c] = pts[c];
      fixed[3 * (n - 1) + c] = pts[3 * (n - 1) + c];
    }
    BSnpftwcns2(n, pts.data(), pars.data(), spn.data(), order, n, knots.data(), 3, 3, 1,
                cmat.data(), rtsd.data(), fixed.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    for (size_t i = 0; i < ref.size(); ++i) EXPECT_NEAR(fixed[i], ref[i], 1e-10) << order << " " << i;
    // Least squares on 9 poles.
    std::vector<double> lk(40);
    // Overwrites nk and spn for the coarser knot vector: spans found for the earlier knots would
    // point the solver at the wrong basis functions. At order 4 this gives 6 segments, 9 poles and
    // 13 knots.
    BSkts_f_fit(order, 0, 4, 1e-6, 9 - order + 1, n, pars.data(), &nk, lk.data(), spn.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    lk.resize(nk);
    std::vector<double> lp(27);
    BSnpftwcns2(n, pts.data(), pars.data(), spn.data(), order, 9, lk.data(), 3, 3, 0, cmat.data(),
                rtsd.data(), lp.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    const auto lref = scipy_poles("lsq", order - 1, pars, lk, pts);
    ASSERT_EQ(lref.size(), lp.size());
    for (size_t i = 0; i < lref.size(); ++i) EXPECT_NEAR(lp[i], lref[i], 1e-10) << order << " " << i;
  }
}

TEST_F(FitTest, InterpolationAgreesWithOpenCascade) {
  const int n = 30;
  const auto pts = wavy(n);
  double avg = 0;
  std::vector<double> pars(n);
  BSrc rc = 0;
  // Both interpolators get these parameters. With different ones the curves would still pass
  // through the points but could not be compared at equal u.
  BSavgprsfft(1, n, pts.data(), nullptr, 3, 3, 4, &avg, pars.data(), &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  Handle(TColgp_HArray1OfPnt) hp = new TColgp_HArray1OfPnt(1, n);
  Handle(TColStd_HArray1OfReal) hpar = new TColStd_HArray1OfReal(1, n);
  // The OpenCASCADE arrays run from 1 to n, hence the shift by one.
  for (int i = 0; i < n; ++i) {
    hp->SetValue(i + 1, gp_Pnt(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2]));
    hpar->SetValue(i + 1, pars[i]);
  }
  for (bool tangents : {false, true}) {
    double tl[3] = {1, 1, -0.2}, tr[3] = {1, -0.6, 0.4};
    CurveBuf buf(n + 4, 4);
    // The bool serves as both end flags. tl and tr are passed in either pass, and with the flags
    // at 0 the result must still match a peer that was given no tangents.
    BSdirfitcv(n, pts.data(), 4, tangents, tangents, 0, tl, tr, &buf.cv, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    GeomAPI_Interpolate occ(hp, hpar, Standard_False, 1e-9);
    // The last argument turns off the peer's scaling of the tangents, so it takes their lengths as
    // given.
    if (tangents) occ.Load(gp_Vec(tl[0], tl[1], tl[2]), gp_Vec(tr[0], tr[1], tr[2]), Standard_False);
    // Load has to come before Perform, and the curve exists only after Perform has succeeded.
    occ.Perform();
    ASSERT_TRUE(occ.IsDone());
    const Handle(Geom_BSplineCurve) oc = occ.Curve();
    for (int i = 0; i < n; ++i) {
      const auto q = eval_at(buf.cv, pars[i]);
      const gp_Pnt o = oc->Value(pars[i]);
      // Each curve is first held to the data by itself, so a later difference between them comes
      // from the shape between points.
      EXPECT_LT(dist3(q.data(), &pts[3 * i]), 1e-10);
      EXPECT_LT(o.Distance(gp_Pnt(pts[3 * i], pts[3 * i + 1], pts[3 * i + 2])), 1e-8);
    }
    // Between the points the two stay close on smooth data.
    double worst = 0;
    for (int i = 0; i < n - 1; ++i) {
      // Midway between two parameters is away from the points, where the choice of end conditions
      // shows.
      const double u = (pars[i] + pars[i + 1]) / 2;
      const auto q = eval_at(buf.cv, u);
      const gp_Pnt o = oc->Value(u);
      worst = std::max(worst, o.Distance(gp_Pnt(q[0], q[1], q[2])));
    }
    // With tangents only the directions agree, not their lengths: the ends differ more.
    EXPECT_LT(worst, tangents ? 0.1 : 0.02) << tangents;
    if (tangents) {
      // End tangents parallel to the given directions.
      const auto a = eval_at(buf.cv, 0.0, 1), b = eval_at(buf.cv, 1.0, 1);
      // The lengths of the directions first written to tl and tr, sqrt(2.04) and sqrt(1.52). They
      // are spelled out from constants, so the check does not depend on what the fit left in those
      // arrays.
      const double l = std::sqrt(1 + 1 + 0.04), r = std::sqrt(1 + 0.36 + 0.16);
      double cross_a = 0, cross_b = 0;
      const double la = std::sqrt(a[3] * a[3] + a[4] * a[4] + a[5] * a[5]);
      const double lb = std::sqrt(b[3] * b[3] + b[4] * b[4] + b[5] * b[5]);
      const double ua[3] = {1 / l, 1 / l, -0.2 / l}, ub[3] = {1 / r, -0.6 / r, 0.4 / r};
      for (int c = 0; c < 3; ++c) {
        // Despite their names these sums are dot products of unit vectors. The value 1 means
        // parallel and pointing the same way; a reversed tangent would give -1.
        cross_a += a[3 + c] / la * ua[c];
        cross_b += b[3 + c] / lb * ub[c];
      }
      EXPECT_NEAR(cross_a, 1.0, 1e-12);
      EXPECT_NEAR(cross_b, 1.0, 1e-12);
    }
  }
}

TEST_F(FitTest, RemovableKnotsAgreeWithOpenCascade) {
  // A cubic with some knots inserted: OpenCASCADE's RemoveKnot at a tight
  // tolerance is the reference for which knots can go.
  std::vector<double> knots = {0, 0, 0, 0, 0.2, 0.45, 0.7, 1, 1, 1, 1};
  std::vector<double> poles;
  for (int i = 0; i < 7; ++i) poles.insert(poles.end(), {1.0 * i, std::sin(1.3 * i), 0.2 * i * i});
  Curve base(4, knots, poles);
  std::vector<double> fine_knots = knots;
  for (double u : {0.33, 0.58, 0.9}) fine_knots.push_back(u);
  std::sort(fine_knots.begin(), fine_knots.end());
  // Three inserted knots make 14 in total, and 14 - 4 = 10 poles at order 4.
  const int n = static_cast<int>(fine_knots.size()) - 4;
  std::vector<double> fp(3 * n);
  TRVbsp_curve fine{};
  fine.poles = fp.data();
  std::vector<double> fk(fine_knots);
  fine.knots = fk.data();
  BSrc rc = 0;
  // Knot insertion leaves the shape unchanged, so fine traces the same curve as base with three
  // knots it does not need.
  BSadd_kts(&base.cv, n, fine_knots.data(), &fine, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  // OpenCASCADE curve with the same poles and knots.
  TColgp_Array1OfPnt op(1, n);
  for (int i = 0; i < n; ++i) op.SetValue(i + 1, gp_Pnt(fp[3 * i], fp[3 * i + 1], fp[3 * i + 2]));
  std::vector<double> distinct;
  std::vector<int> mult;
  for (double u : fine_knots) {
    // Exact comparison is enough, since repeated knots are copies of the same literal. The 14
    // knots become 8 distinct values, the first and last with multiplicity 4.
    if (!distinct.empty() && distinct.back() == u) ++mult.back();
    else {
      distinct.push_back(u);
      mult.push_back(1);
    }
  }
  TColStd_Array1OfReal ok(1, static_cast<int>(distinct.size()));
  TColStd_Array1OfInteger om(1, static_cast<int>(distinct.size()));
  for (size_t i = 0; i < distinct.size(); ++i) {
    ok.SetValue(static_cast<int>(i) + 1, distinct[i]);
    om.SetValue(static_cast<int>(i) + 1, mult[i]);
  }
  // Skips the first and last distinct values: the end knots clamp the curve and are not
  // candidates.
  for (size_t i = 1; i + 1 < distinct.size(); ++i) {
    // RemoveKnot changes the curve it is called on, so a fresh one is built for each knot;
    // otherwise one removal would affect the next answer.
    Handle(Geom_BSplineCurve) occ = new Geom_BSplineCurve(op, ok, om, 3);
    // Asks for multiplicity 0, that is full removal, and returns false if the curve would move by
    // more than 1e-7.
    const bool occ_removes = occ->RemoveKnot(static_cast<int>(i) + 1, 0, 1e-7);
    CurveBuf out(n, 4);
    int num = 0;
    std::vector<double> removed(n);
    BSrmktsnchg(&fine, 1, distinct[i], &out.cv, &num, removed.data(), &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    // Agreement is needed in both directions: a knot the peer keeps must stay here as well.
    EXPECT_EQ(num == 1, occ_removes) << distinct[i];
  }
}

TEST_F(FitTest, SurfaceInterpolationAgreesWithOpenCascade) {
  // A regular 7 x 6 grid of a smooth height field: both surfaces pass through
  // every point, and they stay close between the points.
  const int nu = 7, nv = 6;
  std::vector<double> pts;
  // One count per row: nv rows of nu points each.
  std::vector<TRVlong> counts(nv, nu);
  TColgp_Array2OfPnt grid(1, nu, 1, nv);
  // Rows are the outer loop, so point (i, j) starts at 3 * (j * nu + i), the index used in the
  // check below.
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double x = i, y = 1.2 * j, z = 0.4 * std::sin(0.8 * x) * std::cos(0.5 * y);
      pts.insert(pts.end(), {x, y, z});
      grid.SetValue(i + 1, j + 1, gp_Pnt(x, y, z));
    }
  TRVbsp_surface *sf = nullptr;
  BSrc rc = 0;
  BSdirfitsf(nv, counts.data(), pts.data(), 4, 4, 0, 0, &sf, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  GeomAPI_PointsToBSplineSurface occ;
  occ.Interpolate(grid);
  ASSERT_TRUE(occ.IsDone());
  const Handle(Geom_BSplineSurface) os = occ.Surface();
  // Uniform rows and columns: chord parameters are i/(nu-1) and j/(nv-1) in
  // both directions for the grid spacing along x and y.
  double worst_mid = 0;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      double e[1][3];
      BSsfeval(sf, static_cast<double>(i) / (nu - 1), static_cast<double>(j) / (nv - 1), 0, e, &rc);
      // Held to 0.02, not to rounding: the heights make the chords slightly unequal, so evenly
      // spaced parameters meet the points approximately.
      EXPECT_LT(dist3(e[0], &pts[3 * (j * nu + i)]), 0.02) << i << " " << j;
    }
  for (int j = 0; j < nv - 1; ++j)
    for (int i = 0; i < nu - 1; ++i) {
      // The centre of a grid cell, as far as possible from the data.
      const double u = (i + 0.5) / (nu - 1), v = (j + 0.5) / (nv - 1);
      double e[1][3];
      BSsfeval(sf, u, v, 0, e, &rc);
      // The same (x, y) on the peer: its z there.
      const gp_Pnt q = os->Value(os->UKnot(1) + u * (os->UKnot(os->NbUKnots()) - os->UKnot(1)),
                                 os->VKnot(1) + v * (os->VKnot(os->NbVKnots()) - os->VKnot(1)));
      // Only heights are compared. The bound is loose because the two methods may choose different
      // parameters and end conditions.
      worst_mid = std::max(worst_mid, std::fabs(e[0][2] - q.Z()));
    }
  EXPECT_LT(worst_mid, 0.05);
  BSfreesf(&rc, sf);
}
