// Chord-height tessellation of surfaces and the patch counts behind it.
#include <gtest/gtest.h>

#include "analysis_fixture.h"

namespace {

// Builds small B-spline surfaces in memory and checks tessellation, patch counts and point
// projection against values that follow from their geometry. A Surf owns the arrays its record
// points into, so it has to outlive every call given its sf. The grid tests compare returned
// points with sf_point, a direct evaluation, and release the returned arrays with BSdbgfree. Tests
// that change the chord-height entry of the shared BSparameters table save it first and put it
// back before they end.
struct Surf {
  std::vector<double> poles, uk, vk, w;
  TRVbsp_surface sf{};
  Surf(int uo, int vo, int nu, int nv, std::vector<double> p, std::vector<double> u,
       std::vector<double> v, std::vector<double> weights = {})
      : poles(std::move(p)), uk(std::move(u)), vk(std::move(v)), w(std::move(weights)) {
    sf.u_order = static_cast<TRVshort>(uo);
    sf.v_order = static_cast<TRVshort>(vo);
    sf.u_num_poles = nu;
    sf.v_num_poles = nv;
    // The pointers are taken after the vectors have been moved into the members. Nothing may
    // resize those vectors afterwards, or the record would point at released storage.
    sf.poles = poles.data();
    sf.u_num_knots = static_cast<TRVlong>(uk.size());
    sf.v_num_knots = static_cast<TRVlong>(vk.size());
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
    if (!w.empty()) {
      sf.rational = 1;
      sf.weights = w.data();
      // Poles are stored multiplied by their weights, so a pole at x = 2 with weight 1.5 is held
      // as 3. The scaling is done in place and keeps sf.poles valid.
      for (int i = 0; i < nu * nv; ++i)
        for (int c = 0; c < 3; ++c) poles[3 * i + c] *= w[i];
    }
  }
};

// Flat bilinear 3 x 3 grid of poles in the plane z = 0.
Surf flat_surface() {
  // The u index runs fastest, so pole (i, j) is number 3 * j + i. With the knots below, the
  // surface is x = 2u, y = 4v, which the later expected values rely on.
  std::vector<double> p;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      p.push_back(i);
      p.push_back(2.0 * j);
      p.push_back(0);
    }
  // The temporary is built directly in the caller's variable. A copy of a Surf would still point
  // into the vectors of its source.
  return Surf(2, 2, 3, 3, p, {0, 0, 0.5, 1, 1}, {0, 0, 0.5, 1, 1});
}

// Random bicubic surface over a wavy grid, optionally rational.
Surf wavy_surface(std::mt19937 &gen, bool rational) {
  std::uniform_real_distribution<double> h(-0.4, 0.4), wt(0.6, 1.6);
  std::vector<double> p, w;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) {
      p.push_back(i);
      p.push_back(j);
      p.push_back(h(gen));
      // Without weights w stays empty, which makes the Surf constructor leave the record
      // non-rational.
      if (rational) w.push_back(wt(gen));
    }
  // Five poles need 5 + 4 = 9 knots in u and 5 + 3 = 8 in v. The interior knots 0.4 in u and 0.3,
  // 0.7 in v are the patch borders used by the count tests.
  return Surf(4, 3, 5, 5, p, {0, 0, 0, 0, 0.4, 1, 1, 1, 1}, {0, 0, 0, 0.3, 0.7, 1, 1, 1}, w);
}

std::vector<double> sf_point(const TRVbsp_surface &sf, double u, double v) {
  double e[1][3];
  BSrc rc = 0;
  BSsfeval(&sf, u, v, 0, e, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  return {e[0][0], e[0][1], e[0][2]};
}

}  // namespace

TEST_F(AnalysisTest, FlatBilinearSurfaceIsItsCorners) {
  Surf s = flat_surface();
  int nu = 0, nv = 0;
  double *up = nullptr, *vp = nullptr, *pts = nullptr;
  // Starting from a value other than success makes a call that never writes rc fail the assertion.
  BSrc rc = 1;
  BSchtptstsf(&s.sf, &nu, &up, &nv, &vp, &pts, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(nu, 2);
  EXPECT_EQ(nv, 2);
  // Points take three doubles each, u fastest, so in a 2 x 2 grid the last corner (2, 4, 0) starts
  // at index 9.
  EXPECT_EQ(pts[9], 2.0);
  EXPECT_EQ(pts[10], 4.0);
  BSdbgfree(up);
  BSdbgfree(vp);
  BSdbgfree(pts);
  // A spacing limit: u chords of length 2 with maxdist 0.5 give 4 values,
  // v chords of length 4 give 8.
  BSchtptsfsz(&s.sf, 0, 0, 1, 0, nullptr, nullptr, 0, 0.0, 0.5, &nu, &up, &nv, &vp, &pts, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  // The two end values are kept and length over maxdist is added: 2 / 0.5 = 4 in u, 4 / 0.5 = 8 in
  // v.
  EXPECT_EQ(nu, 2 + 4);
  EXPECT_EQ(nv, 2 + 8);
  BSdbgfree(up);
  BSdbgfree(vp);
  BSdbgfree(pts);
  // maxdist 0 is refused and no array is handed out.
  up = vp = pts = reinterpret_cast<double *>(0x10);
  // The outputs hold a non-null address beforehand, so the null checks show that the refusing call
  // really cleared them.
  BSchtptsfsz(&s.sf, 0, 0, 1, 0, nullptr, nullptr, 0, 0.0, 0.0, &nu, &up, &nv, &vp, &pts, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(up, nullptr);
  EXPECT_EQ(vp, nullptr);
  EXPECT_EQ(pts, nullptr);
  int ins[8], umax = 0, vmax = 0;
  const double uu[3] = {0, 0.5, 1}, vv[3] = {0, 0.5, 1};
  BSpchnminsz(&s.sf, 3, 3, uu, vv, 1, 0.0, ins, &umax, &vmax, &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(AnalysisTest, SurfaceGridLinesMeetTheTolerance) {
  std::mt19937 gen(21);
  for (int trial = 0; trial < 4; ++trial) {
    // Odd trials are rational while the flag below changes after trial 1, so each flag value meets
    // both kinds of surface.
    Surf s = wavy_surface(gen, trial % 2 == 1);
    int nu = 0, nv = 0;
    double *up = nullptr, *vp = nullptr, *pts = nullptr;
    BSrc rc = 1;
    BSchtptstso(&s.sf, 0, 0, trial < 2 ? 1 : -1, 0, nullptr, nullptr, 0, 0.0, &nu, &up, &nv, &vp,
                &pts, &rc);
    ASSERT_EQ(rc, BSSUCCESS) << trial;
    const double tol = BSparameters[BSTOLCHRDHT] * (1 + 1e-9);
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        const double *p = pts + 3 * (j * nu + i);
        const auto q = sf_point(s.sf, up[i], vp[j]);
        EXPECT_NEAR(dist3(p, q.data()), 0.0, 1e-12);
        double mid[3];
        if (i + 1 < nu) {
          for (int c = 0; c < 3; ++c) mid[c] = (p[c] + p[3 + c]) / 2;
          // The chord's middle is compared with the surface at the middle parameter, not at the
          // nearest point. This is at least as strict as the true distance, since uneven speed
          // along the line counts too.
          const auto m = sf_point(s.sf, (up[i] + up[i + 1]) / 2, vp[j]);
          EXPECT_LE(dist3(mid, m.data()), tol) << "u chord " << i << " row " << j;
        }
        if (j + 1 < nv) {
          // The same column in the next row lies 3 * nu doubles further on.
          for (int c = 0; c < 3; ++c) mid[c] = (p[c] + p[3 * nu + c]) / 2;
          const auto m = sf_point(s.sf, up[i], (vp[j] + vp[j + 1]) / 2);
          EXPECT_LE(dist3(mid, m.data()), tol) << "v chord " << j << " column " << i;
        }
      }
    BSdbgfree(up);
    BSdbgfree(vp);
    BSdbgfree(pts);
  }
}

TEST_F(AnalysisTest, PlanarityCountsAreOfTheFormTwoToTheKMinusOne) {
  std::mt19937 gen(4);
  Surf s = wavy_surface(gen, false);
  const double uu[3] = {0, 0.4, 1}, vv[4] = {0, 0.3, 0.7, 1};
  // The counts belong to intervals, one fewer than the parameters. The initial 9 is not of the
  // tested form (10 & 9 = 8), so an entry left unwritten is noticed.
  int ui[2] = {9, 9}, vi[3] = {9, 9, 9};
  BSrc rc = 1;
  BSpchnminpl(&s.sf, 3, 4, uu, vv, ui, vi, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  bool some = false;
  for (int c : {ui[0], ui[1], vi[0], vi[1], vi[2]}) {
    // The test is zero for 0, 1, 3, 7 and so on; 5 would give 6 & 5 = 4.
    EXPECT_EQ((c + 1) & c, 0) << c;
    some = some || c > 0;
  }
  // Zero also passes the form check, so at least one patch must have asked for refinement.
  EXPECT_TRUE(some);
  Surf f = flat_surface();
  const double fu[3] = {0, 0.5, 1};
  BSpchnminpl(&f.sf, 3, 3, fu, fu, ui, vi, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(ui[0] + ui[1] + vi[0] + vi[1], 0);
  // A tolerance no patch can meet: the refinement stops with BSNOSTKMEMORY,
  // and slots 1 and 2 are back (the fixture checks the table).
  const double saved = BSparameters[BSTOLCHRDHT];
  BSchangepar(&rc, BSTOLCHRDHT, 1e-15);
  BSpchnminpl(&s.sf, 3, 4, uu, vv, ui, vi, &rc);
  EXPECT_EQ(rc, BSNOSTKMEMORY);
  BSrc own = 0;
  BSchangepar(&own, BSTOLCHRDHT, saved);
}

TEST_F(AnalysisTest, PatchCountsSkipMarkedPatches) {
  std::mt19937 gen(8);
  Surf s = wavy_surface(gen, false);
  const double uu[3] = {0, 0.4, 1}, vv[2] = {0, 1};
  // Each patch has a pair of entries. The first patch is marked by -1, and 77 shows whether its
  // second entry is left alone.
  int ins[4] = {-1, 77, 0, 0}, umax = 0, vmax = 0;
  BSrc rc = 1;
  BSpchnumins(&s.sf, 3, 2, uu, vv, 0, ins, &umax, &vmax, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(ins[0], -1);
  EXPECT_EQ(ins[1], 77);
  // Only one patch is unmarked, so the maxima must equal its own counts.
  EXPECT_EQ(umax, ins[2]);
  EXPECT_EQ(vmax, ins[3]);
}

TEST_F(AnalysisTest, ClosedSurfaceWithEdgeParametersDropsTheClosingColumn) {
  Surf s = flat_surface();
  // Only the flag changes; the geometry stays open, so the dropped column follows from the flag
  // alone.
  s.sf.u_phy_closed = 1;
  double up[12], vp[12], pts[3 * 144];
  int nu = 0, nv = 0, np = 0;
  BSrc rc = 1;
  BSsfndpchrg(&s.sf, 0, 0, 0, 0, nullptr, nullptr, 1, 0.25, &nu, &nv, up, vp, &np, pts, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  // The edge value 0.25 is a fraction of the end spans: 0.25 * 0.5 = 0.125 from either end. In v,
  // which is not marked closed, the value 1 stays and makes five.
  EXPECT_EQ(nu, 4);  // 0, 0.125, 0.5, 0.875 (1 dropped)
  EXPECT_EQ(nv, 5);
  EXPECT_EQ(up[nu - 1], 0.875);
  EXPECT_EQ(np, nu * nv);
  BSsfndpchrg(&s.sf, 0, 0, 1, 0, nullptr, nullptr, 1, 1.0, &nu, &nv, up, vp, &np, pts, &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(AnalysisTest, PointsAlongTheNormalReturnTheirFoot) {
  std::mt19937 gen(12);
  // Parameters stay away from the borders and heights stay small, so that the foot of the normal
  // is also the nearest point.
  std::uniform_real_distribution<double> par(0.15, 0.85), height(-0.05, 0.05);
  for (int trial = 0; trial < 4; ++trial) {
    Surf s = wavy_surface(gen, trial % 2 == 1);
    for (int k = 0; k < 6; ++k) {
      const double u0 = par(gen), v0 = par(gen), h = height(gen);
      double e[3][3];
      BSrc rc = 0;
      BSsfeval(&s.sf, u0, v0, 1, e, &rc);
      ASSERT_EQ(rc, BSSUCCESS);
      double nrm[3];
      // The two first derivatives span the tangent plane, so their normalised cross product gives
      // the offset direction.
      BScrossp(&rc, e[1], e[2], nrm);
      BSnorvec(&rc, nrm);
      const double p[3] = {e[0][0] + h * nrm[0], e[0][1] + h * nrm[1], e[0][2] + h * nrm[2]};
      double u = 0, v = 0, base[3], dist = 0;
      ASSERT_TRUE(BSmdistptsf(&rc, &s.sf, p, &u, &v, base, &dist));
      // The distance carries no sign, while h may be negative.
      EXPECT_NEAR(dist, std::fabs(h), 1e-7) << trial << " " << k;
      EXPECT_NEAR(u, u0, 1e-5);
      EXPECT_NEAR(v, v0, 1e-5);
      // A point on the surface is settled by the interior search.
      int n = 0;
      BSptnorsf(&s.sf, e[0], &n, &u, &v, base, &dist, &rc);
      ASSERT_EQ(rc, BSSUCCESS);
      EXPECT_EQ(n, 1);
      EXPECT_LT(dist, 1e-6);
    }
  }
}

TEST_F(AnalysisTest, PointBeyondAnEdgeProjectsOntoTheBoundary) {
  Surf s = flat_surface();
  const double p[3] = {3, 1, 0.5};
  double u = 0, v = 0, base[3], dist = 0;
  BSrc rc = 1;
  ASSERT_TRUE(BSmdistptsf(&rc, &s.sf, p, &u, &v, base, &dist));
  // The point lies past the edge x = 2, so u stops at 1, and y = 4v = 1 gives v = 0.25. The
  // distance combines 1 in x with 0.5 in z.
  EXPECT_EQ(u, 1.0);
  EXPECT_NEAR(v, 0.25, 1e-9);
  EXPECT_NEAR(dist, std::sqrt(1.25), 1e-9);
  // Projection box test.
  TRVboolean on = 5;
  double pu = -3, pv = -3;
  const double far[3] = {10, 1, 0};
  // The return value is true for a miss as well; the answer is in on, and pu keeps its earlier
  // value.
  EXPECT_TRUE(BSprptonsf(&rc, &s.sf, far, &pu, &pv, &on));
  EXPECT_EQ(on, 0);
  EXPECT_EQ(pu, -3);
  const double onit[3] = {0.5, 1, 0};
  EXPECT_TRUE(BSprptonsf(&rc, &s.sf, onit, &pu, &pv, &on));
  EXPECT_EQ(on, 1);
  EXPECT_NEAR(pu, 0.25, 1e-9);
  EXPECT_NEAR(pv, 0.25, 1e-9);
}

TEST_F(AnalysisTest, CodeFiftyFiveInVDiscardsTheURefinementsToo) {
  // u: a straight quadratic whose speed varies just enough that each u chord
  // needs its middle at chrdht_tol 1e-9. v: a cubic with three knots 1e-5
  // apart; with poles on a corner the v lines resolve, with poles on a
  // straight line the non-uniform speed cannot be resolved above the knot
  // tolerance.
  auto run = [](bool corner, int *nu, int *nv) {
    const double d = 1e-5, eps = 8e-9;
    std::vector<double> vk = {0, 0, 0, 0, 0.3, 0.3 + d, 0.3 + 2 * d, 1, 1, 1, 1};
    double cx[7] = {0, 1, 2, 3, 3, 3, 3}, cy[7] = {0, 0, 0, 0, 1, 2, 3};
    if (!corner)
      for (int j = 0; j < 7; ++j) {
        cx[j] = j;
        cy[j] = 0;
      }
    // Along u the line is x = u + eps * u * u, whose middle is eps / 4 = 2e-9 off the chord. That
    // exceeds 1e-9, but each half is off by only 5e-10, so one split is enough.
    const double ux[3] = {0, 0.5, 1 + eps};
    std::vector<double> p;
    for (int j = 0; j < 7; ++j)
      for (int i = 0; i < 3; ++i) p.insert(p.end(), {ux[i], cx[j], cy[j]});
    Surf s(3, 4, 3, 7, p, {0, 0, 0, 1, 1, 1}, vk);
    // The box keeps all of u but narrows v to a short stretch around the three close knots.
    const double mn[2] = {0, 0.3 - 1e-6}, mx[2] = {1, 0.3 + 3e-5};
    double *up = nullptr, *vp = nullptr, *pts = nullptr;
    BSrc rc = 0;
    BSchtptsfsz(&s.sf, 0, 0, 1, 1, mn, mx, 0, 0.0, -1.0, nu, &up, nv, &vp, &pts, &rc);
    // Points are expected even when the call ends with BSCHTNOTMET, so the arrays are released
    // whatever the code.
    EXPECT_NE(pts, nullptr);
    if (up) BSdbgfree(up);
    if (vp) BSdbgfree(vp);
    if (pts) BSdbgfree(pts);
    return rc;
  };
  BSrc rc = 0;
  const double saved = BSparameters[BSTOLCHRDHT];
  BSchangepar(&rc, BSTOLCHRDHT, 1e-9);
  int nu = 0, nv = 0;
  const BSrc resolved = run(true, &nu, &nv);
  // The second run overwrites nu, so the refined count is kept here.
  const int nu_refined = nu;
  const BSrc stopped = run(false, &nu, &nv);
  BSrc own = 0;
  // The tolerance is restored before the expectations, with its own return code.
  BSchangepar(&own, BSTOLCHRDHT, saved);
  EXPECT_EQ(resolved, BSSUCCESS);
  EXPECT_EQ(nu_refined, 3);
  EXPECT_EQ(stopped, BSCHTNOTMET);
  EXPECT_EQ(nu, 2) << "the u middle found before the v failure is not applied";
  EXPECT_EQ(nv, 2);
}
