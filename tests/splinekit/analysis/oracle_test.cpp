// Nearest points and tessellation against OpenCASCADE (GeomAPI projection,
// Extrema_ExtPC, GCPnts_TangentialDeflection) and SISL (s1957) on random
// rational and non-rational curves.
#include <Extrema_ExtPC.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAPI_ProjectPointOnSurf.hxx>
#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gtest/gtest.h>
#include <sisl.h>

#include <memory>

#include "analysis_fixture.h"

namespace {

// Rebuilds the curve for the peer. Stored poles are already multiplied by their weights and knots
// are listed with repeats, while Geom_BSplineCurve takes Cartesian poles, separate weights, and
// distinct knots with multiplicities. Its arrays here run from 1, hence the i + 1.
Handle(Geom_BSplineCurve) to_occt(const TRVbsp_curve &cv) {
  const int n = cv.num_poles, k = cv.order;
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const double w = cv.rational ? cv.weights[i] : 1.0;
    // Dividing undoes the stored weighting: (2, 4, 6) with weight 2 is the point (1, 2, 3).
    poles.SetValue(i + 1, gp_Pnt(cv.poles[3 * i] / w, cv.poles[3 * i + 1] / w, cv.poles[3 * i + 2] / w));
    weights.SetValue(i + 1, w);
  }
  std::vector<double> u;
  std::vector<int> m;
  for (int i = 0; i < n + k; ++i) {
    // Exact equality groups repeats, which relies on equal knots being adjacent. Knots 0, 0, 0,
    // 0.5, 1, 1, 1 give u = 0, 0.5, 1 and m = 3, 1, 3. The empty test must come first because
    // back() needs an element.
    if (!u.empty() && cv.knots[i] == u.back()) ++m.back();
    else {
      u.push_back(cv.knots[i]);
      m.push_back(1);
    }
  }
  TColStd_Array1OfReal knots(1, static_cast<int>(u.size()));
  TColStd_Array1OfInteger mults(1, static_cast<int>(u.size()));
  for (size_t i = 0; i < u.size(); ++i) {
    knots.SetValue(static_cast<int>(i) + 1, u[i]);
    mults.SetValue(static_cast<int>(i) + 1, m[i]);
  }
  if (cv.rational) return new Geom_BSplineCurve(poles, weights, knots, mults, k - 1);
  return new Geom_BSplineCurve(poles, knots, mults, k - 1);
}

// SISL takes rational coefficients in the same weighted form as the stored poles, so nothing is
// divided here; the weight just follows each pole as a fourth number.
SISLCurve *to_sisl(const TRVbsp_curve &cv) {
  const int n = cv.num_poles, k = cv.order;
  const int dim = cv.rational ? 4 : 3;
  std::vector<double> coef;
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) coef.push_back(cv.poles[3 * i + c]);
    if (cv.rational) coef.push_back(cv.weights[i]);
  }
  (void)dim;
  // Kind 2 is a rational B-spline, kind 1 a plain one, and the dimension stays 3 for both. The
  // final 1 makes SISL copy the arrays, which is needed because coef dies on return. The caller
  // releases the curve with freeCurve.
  return newCurve(n, k, const_cast<double *>(cv.knots), coef.data(), cv.rational ? 2 : 1, 3, 1);
}

}  // namespace

TEST_F(AnalysisTest, ProjectionMatchesOpenCascadeAndSisl) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> coord(-0.5, 1.5);
  for (int trial = 0; trial < 16; ++trial) {
    // Orders cycle through 3, 4 and 5, and odd trials are rational.
    const int k = 3 + trial % 3;
    std::unique_ptr<Curve> c(random_curve(gen, k, k + 2 + trial % 6, trial % 2 == 1));
    Handle(Geom_BSplineCurve) occ = to_occt(c->cv);
    SISLCurve *sc = to_sisl(c->cv);
    for (int i = 0; i < 10; ++i) {
      double p[3] = {coord(gen), coord(gen), coord(gen)};
      double par = 0, base[3], dist = 0;
      BSrc rc = 1;
      BSmdstptcv(&c->cv, p, &par, base, &dist, &rc);
      ASSERT_EQ(rc, BSSUCCESS);
      // The peer reports interior extrema only; the ends are measured here.
      GeomAPI_ProjectPointOnCurve proj(gp_Pnt(p[0], p[1], p[2]), occ);
      double ref = std::min(occ->Value(occ->FirstParameter()).Distance(gp_Pnt(p[0], p[1], p[2])),
                            occ->Value(occ->LastParameter()).Distance(gp_Pnt(p[0], p[1], p[2])));
      // LowerDistance raises an exception when there is no projection, so the count is tested
      // first; then the nearer end alone is the reference.
      if (proj.NbPoints() > 0) ref = std::min(ref, proj.LowerDistance());
      EXPECT_NEAR(dist, ref, 1e-7) << "trial " << trial << " point " << i;
      double gpar = 0, sdist = 0;
      int stat = 0;
      s1957(sc, p, 3, 1e-12, 1e-9, &gpar, &sdist, &stat);
      ASSERT_GE(stat, 0);
      // One-sided: this fails only if our point is farther away than SISL's.
      EXPECT_LE(dist, sdist + 1e-7) << "trial " << trial << " point " << i;
      // All closest points: each is as near as the peer's nearest extremum.
      TRVshort nk = 0, nn = 0;
      double *pars = nullptr, *ints = nullptr, d2 = 0;
      BSmdistptcv(&c->cv, p, &nk, &nn, &pars, &d2, &ints, &rc);
      ASSERT_EQ(rc, BSSUCCESS);
      EXPECT_NEAR(d2, ref, 1e-7);
      GeomAdaptor_Curve ad(occ);
      Extrema_ExtPC ext(gp_Pnt(p[0], p[1], p[2]), ad);
      for (int j = 0; j < nn; ++j) {
        const auto q = eval_point(c->cv, pars[j]);
        EXPECT_NEAR(dist3(q.data(), p), ref, 1e-6);
      }
      if (ext.IsDone()) {
        // Every peer extremum at the minimum is one of ours.
        for (int e = 1; e <= ext.NbExt(); ++e) {
          // The peer's list also holds maxima and farther minima, which are skipped. It stores
          // squared distances, hence the root.
          if (std::sqrt(ext.SquareDistance(e)) > ref + 1e-7) continue;
          const double u = ext.Point(e).Parameter();
          bool found = false;
          // Near a minimum the distance changes only to second order with the parameter, so
          // parameters are compared more loosely than distances.
          for (int j = 0; j < nn; ++j) found = found || std::fabs(pars[j] - u) < 1e-5;
          EXPECT_TRUE(found) << "trial " << trial << " peer extremum " << u;
        }
      }
      if (pars) BSdbgfree(pars);
      if (ints) BSdbgfree(ints);
    }
    freeCurve(sc);
  }
}

TEST_F(AnalysisTest, TessellationCountsAgreeWithOpenCascadeInMagnitude) {
  std::mt19937 gen(5);
  BSrc rc = 0;
  // The chord height tolerance lives in a shared table, and the fixture checks that table
  // afterwards, so the old value is kept for restoring at the end.
  const double saved = BSparameters[BSTOLCHRDHT];
  BSchangepar(&rc, BSTOLCHRDHT, 1e-4);
  for (int trial = 0; trial < 8; ++trial) {
    const int k = 3 + trial % 3;
    std::unique_ptr<Curve> c(random_curve(gen, k, k + 6, trial % 2 == 1));
    int num = 0;
    double *pts = nullptr, *pars = nullptr;
    BSchtptstcv(&c->cv, &num, &pts, &pars, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    BSdbgfree(pts);
    BSdbgfree(pars);
    GeomAdaptor_Curve ad(to_occt(c->cv));
    // An angle limit of almost pi leaves the chord deflection, the same 1e-4 set above, to decide
    // the peer's point count.
    GCPnts_TangentialDeflection peer(ad, 3.14159, 1e-4, 2);
    const int theirs = peer.NbPoints();
    // Only the magnitude is compared: if the peer has 30 points, ours may have 4 to 299.
    EXPECT_GT(num * 10, theirs) << trial;
    EXPECT_LT(num, theirs * 10) << trial;
  }
  BSchangepar(&rc, BSTOLCHRDHT, saved);
}

TEST_F(AnalysisTest, SurfaceProjectionMatchesOpenCascade) {
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> h(-0.3, 0.3), c(-0.5, 4.5), wt(0.7, 1.5);
  for (int trial = 0; trial < 4; ++trial) {
    const bool rational = trial % 2 == 1;
    std::vector<double> poles, w;
    TColgp_Array2OfPnt op(1, 5, 1, 5);
    TColStd_Array2OfReal ow(1, 5, 1, 5);
    // u runs fastest, so pole (i, j) starts at poles[3 * (5 * j + i)]. Our array gets weighted
    // coordinates, the peer's the plain point and its weight.
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) {
        const double z = h(gen), wi = rational ? wt(gen) : 1.0;
        poles.insert(poles.end(), {i * wi, j * wi, z * wi});
        w.push_back(wi);
        op.SetValue(i + 1, j + 1, gp_Pnt(i, j, z));
        ow.SetValue(i + 1, j + 1, wi);
      }
    std::vector<double> uk = {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, vk = {0, 0, 0, 0.3, 0.7, 1, 1, 1};
    TRVbsp_surface sf{};
    sf.u_order = 4;
    sf.v_order = 3;
    sf.u_num_poles = sf.v_num_poles = 5;
    sf.poles = poles.data();
    sf.u_num_knots = 9;
    sf.v_num_knots = 8;
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
    sf.rational = rational ? 1 : 0;
    sf.weights = rational ? w.data() : nullptr;
    TColStd_Array1OfReal ukn(1, 3), vkn(1, 4);
    TColStd_Array1OfInteger um(1, 3), vm(1, 4);
    // The same knots as uk and vk in distinct form; the multiplicities must add up to poles plus
    // order, 4 + 1 + 4 = 9 and 3 + 1 + 1 + 3 = 8.
    ukn.SetValue(1, 0); ukn.SetValue(2, 0.4); ukn.SetValue(3, 1);
    um.SetValue(1, 4); um.SetValue(2, 1); um.SetValue(3, 4);
    vkn.SetValue(1, 0); vkn.SetValue(2, 0.3); vkn.SetValue(3, 0.7); vkn.SetValue(4, 1);
    vm.SetValue(1, 3); vm.SetValue(2, 1); vm.SetValue(3, 1); vm.SetValue(4, 3);
    Handle(Geom_BSplineSurface) occ =
        rational ? new Geom_BSplineSurface(op, ow, ukn, vkn, um, vm, 3, 2)
                 : new Geom_BSplineSurface(op, ukn, vkn, um, vm, 3, 2);
    std::vector<double> coef;
    // SISL also wants u fastest, so the poles are copied in order with each weight slotted in
    // behind its pole.
    for (int i = 0; i < 25; ++i) {
      for (int d = 0; d < 3; ++d) coef.push_back(poles[3 * i + d]);
      if (rational) coef.push_back(w[i]);
    }
    SISLSurf *ss = newSurf(5, 5, 4, 3, uk.data(), vk.data(), coef.data(), rational ? 2 : 1, 3, 1);
    for (int k = 0; k < 8; ++k) {
      // x and y fall between -0.2 and 3.8 against a pole grid from 0 to 4, so some points lie
      // beyond the low edges.
      const double p[3] = {c(gen) * 0.8 + 0.2, c(gen) * 0.8 + 0.2, h(gen) * 2};
      double u = 0, v = 0, base[3], dist = 0;
      BSrc rc = 1;
      ASSERT_TRUE(BSmdistptsf(&rc, &sf, p, &u, &v, base, &dist));
      // SISL's closest point (s1958) is a global search: ours is as near.
      double spar[2] = {0, 0}, sdist = 0;
      int stat = 0;
      double pp[3] = {p[0], p[1], p[2]};
      s1958(ss, pp, 3, 1e-12, 1e-9, spar, &sdist, &stat);
      ASSERT_GE(stat, 0);
      EXPECT_LE(dist, sdist + 1e-7) << trial << " " << k;
      GeomAPI_ProjectPointOnSurf proj(gp_Pnt(p[0], p[1], p[2]), occ);
      if (proj.NbPoints() == 0) continue;
      // The peer finds interior extrema; ours may lie on a boundary and be nearer.
      EXPECT_LE(dist, proj.LowerDistance() + 1e-7) << trial << " " << k;
    }
    freeSurf(ss);
  }
}
