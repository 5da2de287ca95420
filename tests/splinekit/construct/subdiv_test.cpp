// Surface parts and subdivision into patches: the parts evaluate like the
// surface, the documented cut parameters, and the failures.
#include "construct_fixture.h"

namespace construct_subdiv_test {

namespace {

// A rational surface: bicubic in u over knots uk, cubic in v over knots vk,
// poles on a wavy sheet.
struct TestSurface {
  std::vector<double> poles, weights, uk, vk;
  TRVbsp_surface sf{};
  TestSurface(std::vector<double> u_knots, std::vector<double> v_knots, bool rational = true)
      : uk(std::move(u_knots)), vk(std::move(v_knots)) {
    const int nu = static_cast<int>(uk.size()) - 4, nv = static_cast<int>(vk.size()) - 4;
    for (int b = 0; b < nv; ++b)
      for (int a = 0; a < nu; ++a) {
        const double w = rational ? 1.0 + 0.3 * std::sin(a + 2.0 * b) * 0.5 + 0.2 : 1.0;
        weights.push_back(w);
        const double p[3] = {double(a), double(b), std::sin(0.7 * a) * std::cos(0.4 * b)};
        for (double c : p) poles.push_back(c * w);
      }
    sf.u_order = sf.v_order = 4;
    sf.u_num_poles = nu;
    sf.v_num_poles = nv;
    sf.u_num_knots = static_cast<TRVlong>(uk.size());
    sf.v_num_knots = static_cast<TRVlong>(vk.size());
    sf.poles = poles.data();
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
    sf.rational = rational;
    sf.weights = rational ? weights.data() : nullptr;
    sf.u_non_uniform = sf.v_non_uniform = 1;
  }
};

struct PartBuf {
  std::vector<double> poles, weights, uk, vk;
  TRVbsp_surface sf{};
  PartBuf(int nu, int nv) : poles(3 * nu * nv), weights(nu * nv), uk(nu + 8), vk(nv + 8) {
    sf.poles = poles.data();
    sf.weights = weights.data();
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
  }
};

std::vector<double> sf_point(const TRVbsp_surface &sf, double u, double v) {
  double e[1][3];
  BSrc rc = 0;
  BSsfeval(&sf, u, v, 0, e, &rc);
  EXPECT_EQ(rc, 0);
  return {e[0][0], e[0][1], e[0][2]};
}

// The part covers [u0, u1] x [v0, v1] and evaluates like the surface there.
void expect_same(const TRVbsp_surface &part, const TRVbsp_surface &whole, double u0, double u1,
                 double v0, double v1) {
  EXPECT_NEAR(part.u_knots[0], u0, 1e-12);
  EXPECT_NEAR(part.u_knots[part.u_num_knots - 1], u1, 1e-12);
  EXPECT_NEAR(part.v_knots[0], v0, 1e-12);
  EXPECT_NEAR(part.v_knots[part.v_num_knots - 1], v1, 1e-12);
  for (int i = 0; i <= 6; ++i)
    for (int j = 0; j <= 6; ++j) {
      const double u = u0 + (u1 - u0) * i / 6, v = v0 + (v1 - v0) * j / 6;
      const auto a = sf_point(part, u, v), b = sf_point(whole, u, v);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-12) << u << " " << v;
    }
}

const std::vector<double> kV10 = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7};

}  // namespace

TEST_F(ConstructTest, SurfacePartsBetweenTwoParameters) {
  TestSurface s({0, 0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1, 1}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1});
  BSrc rc = 7;
  struct Case {
    double a, b;
  };
  for (const Case &c : {Case{0.1, 0.8}, Case{0.8, 0.1}, Case{0, 0.6}, Case{0.3, 1},
                        Case{0.5, 0.75}}) {
    PartBuf p(16, 16);
    BSactusplsf(&s.sf, c.a, c.b, &p.sf, &rc);
    ASSERT_EQ(rc, 0);
    expect_same(p.sf, s.sf, std::fmin(c.a, c.b), std::fmax(c.a, c.b), 0, 1);
    PartBuf q(16, 16);
    BSactvsplsf(&s.sf, c.a, c.b, &q.sf, &rc);
    ASSERT_EQ(rc, 0);
    expect_same(q.sf, s.sf, 0, 1, std::fmin(c.a, c.b), std::fmax(c.a, c.b));
  }
  // The whole range: an exact copy.
  PartBuf whole(16, 16);
  BSactusplsf(&s.sf, 0, 1, &whole.sf, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(whole.sf.u_num_poles, s.sf.u_num_poles);
  EXPECT_EQ(std::vector<double>(whole.poles.begin(), whole.poles.begin() + s.poles.size()),
            s.poles);
  // A cut half a knot tolerance from an interior knot is made at the knot.
  double kt = 0;
  BSsfkttol2(4, 4, s.uk.data(), s.vk.data(), s.sf.u_num_poles, s.sf.v_num_poles, s.poles.data(),
             s.weights.data(), &kt, &rc);
  PartBuf snap(16, 16);
  BSactusplsf(&s.sf, 0.5 + 0.5 * kt, 1, &snap.sf, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(snap.sf.u_knots[0], 0.5);
  // Failures: coincident and outside parameters.
  BSactusplsf(&s.sf, 0.4, 0.4, &snap.sf, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSactvsplsf(&s.sf, 0.4, 1.5, &snap.sf, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
}

TEST_F(ConstructTest, SubdivisionCutParameters) {
  // Five poles in u against a limit of 4: two columns, cut at 0.5.
  TestSurface s({0, 0, 0, 0, 0.5, 1, 1, 1, 1}, kV10);
  struct Case {
    int vmaxp;
    std::vector<double> cuts;
  };
  // Cubic v knots 0..7 (10 poles): no rebalancing at 8 (h is 0), each
  // interval a patch at 6.
  for (const Case &c : {Case{8, {0, 2, 4, 6, 7}}, Case{6, {0, 1, 2, 3, 4, 5, 6, 7}}}) {
    int nu = -1, nv = -1;
    TRVbsp_surface **patches = nullptr;
    double *du = nullptr, *dv = nullptr;
    BSrc rc = 7;
    BSsubdivsf(&s.sf, 4, c.vmaxp, &nu, &nv, &patches, &du, &dv, &rc);
    ASSERT_EQ(rc, 0) << log_name(0) << " " << log_name(1) << " " << log_name(2) << " " << c.vmaxp;
    ASSERT_EQ(nu, 2);
    ASSERT_EQ(nv, static_cast<int>(c.cuts.size()) - 1);
    EXPECT_EQ(std::vector<double>(dv, dv + nv + 1), c.cuts);
    EXPECT_EQ(std::vector<double>(du, du + 3), (std::vector<double>{0, 0.5, 1}));
    for (int i = 0; i < nv * nu; ++i) {
      ASSERT_NE(patches[i], nullptr);
      EXPECT_LE(patches[i]->v_num_poles, c.vmaxp);
      expect_same(*patches[i], s.sf, du[i % 2], du[i % 2 + 1], dv[i / 2], dv[i / 2 + 1]);
      BSfreesf(&rc, patches[i]);
    }
    BSdbgfree(patches);
    BSdbgfree(du);
    BSdbgfree(dv);
  }
  // Knots 0..14 (17 poles) against 16: the first pass gives [0, 10], [10, 14],
  // h = (16 - 13) / 2 = 1, and the pass with limit 15 gives [0, 9], [9, 14].
  std::vector<double> v17 = {0, 0, 0, 0};
  for (int i = 1; i <= 13; ++i) v17.push_back(i);
  for (int i = 0; i < 4; ++i) v17.push_back(14);
  TestSurface t({0, 0, 0, 0, 1, 1, 1, 1}, v17);
  int nu = -1, nv = -1;
  TRVbsp_surface **patches = nullptr;
  double *du = nullptr, *dv = nullptr;
  BSrc rc = 7;
  BSsubdivsf(&t.sf, 4, 16, &nu, &nv, &patches, &du, &dv, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(nu, 1);
  ASSERT_EQ(nv, 2);
  EXPECT_EQ(std::vector<double>(dv, dv + 3), (std::vector<double>{0, 9, 14}));
  for (int i = 0; i < 2; ++i) {
    expect_same(*patches[i], t.sf, 0, 1, dv[i], dv[i + 1]);
    BSfreesf(&rc, patches[i]);
  }
  BSdbgfree(patches);
  BSdbgfree(du);
  BSdbgfree(dv);
}

TEST_F(ConstructTest, SubdivisionInBothDirections) {
  TestSurface s(kV10, {0, 0, 0, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3, 3, 3}, false);
  int nu = -1, nv = -1;
  TRVbsp_surface **patches = nullptr;
  double *du = nullptr, *dv = nullptr;
  BSrc rc = 7;
  BSsubdivsf(&s.sf, 6, 5, &nu, &nv, &patches, &du, &dv, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_GT(nu, 1);
  ASSERT_GT(nv, 1);
  for (int i = 0; i < nv; ++i)
    for (int j = 0; j < nu; ++j) {
      TRVbsp_surface *p = patches[nu * i + j];
      ASSERT_NE(p, nullptr);
      EXPECT_LE(p->u_num_poles, 6);
      EXPECT_LE(p->v_num_poles, 5);
      EXPECT_EQ(p->weights, nullptr);
      expect_same(*p, s.sf, du[j], du[j + 1], dv[i], dv[i + 1]);
      BSfreesf(&rc, p);
    }
  BSdbgfree(patches);
  BSdbgfree(du);
  BSdbgfree(dv);
  // A surface that already fits, an order above its limit.
  BSsubdivsf(&s.sf, 20, 20, &nu, &nv, &patches, &du, &dv, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(patches, nullptr);
  BSsubdivsf(&s.sf, 3, 5, &nu, &nv, &patches, &du, &dv, &rc);
  EXPECT_EQ(rc, BSINARG);
}

}  // namespace construct_subdiv_test
