// Tessellation and closest points with the nth tracked allocation failing, at
// every n in turn: a failure reports a memory code, hands out no array (the
// output pointers are null), leaves no tracked block behind and the
// tolerance table as it was (the fixture checks both).
#include <memory>

#include "analysis_fixture.h"
#include "tests/support/fail_loop.h"

namespace {

bool memory_code(BSrc rc) { return rc == BSNOMEMORY || rc == BSNOSTKMEMORY; }

}  // namespace

TEST_F(AnalysisTest, CurveTessellationUnderAllocationFailures) {
  std::mt19937 gen(2);
  std::unique_ptr<Curve> c(random_curve(gen, 4, 120, true));
  failtest::fail_each("curve tessellation, nth allocation", failtest::nth_alloc(), [&] {
    int num = 0;
    double *pts = nullptr, *pars = nullptr;
    BSrc rc = 0;
    BSchtptstcv(&c->cv, &num, &pts, &pars, &rc);
    if (rc != 0) {
      EXPECT_TRUE(memory_code(rc)) << rc;
      EXPECT_EQ(pts, nullptr);
      EXPECT_EQ(pars, nullptr);
      return false;
    }
    EXPECT_GT(num, 2);
    BSdbgfree(pts);
    BSdbgfree(pars);
    return true;
  });
}

TEST_F(AnalysisTest, SurfaceTessellationUnderAllocationFailures) {
  std::vector<double> p;
  for (int j = 0; j < 12; ++j)
    for (int i = 0; i < 12; ++i) p.insert(p.end(), {1.0 * i, 1.0 * j, 0.3 * std::sin(i + 2.0 * j)});
  std::vector<double> k = {0, 0, 0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1, 1, 1};
  TRVbsp_surface sf{};
  sf.u_order = sf.v_order = 3;
  sf.u_num_poles = sf.v_num_poles = 12;
  sf.poles = p.data();
  sf.u_num_knots = sf.v_num_knots = 15;
  sf.u_knots = sf.v_knots = k.data();
  failtest::fail_each("surface tessellation, nth allocation", failtest::nth_alloc(), [&] {
    int nu = 0, nv = 0;
    double *up = nullptr, *vp = nullptr, *pts = nullptr;
    BSrc rc = 0;
    BSchtptsfsz(&sf, 0, 0, -1, 0, nullptr, nullptr, 0, 0.0, -1.0, &nu, &up, &nv, &vp, &pts, &rc);
    if (rc != 0) {
      EXPECT_TRUE(memory_code(rc)) << rc;
      EXPECT_EQ(up, nullptr);
      EXPECT_EQ(vp, nullptr);
      EXPECT_EQ(pts, nullptr);
      return false;
    }
    BSdbgfree(up);
    BSdbgfree(vp);
    BSdbgfree(pts);
    return true;
  });
}

TEST_F(AnalysisTest, AllClosestPointsUnderAllocationFailures) {
  std::mt19937 gen(6);
  std::unique_ptr<Curve> c(random_curve(gen, 3, 110, false));
  const double pt[3] = {0.5, 0.5, 0.5};
  failtest::fail_each("all closest points, nth allocation", failtest::nth_alloc(), [&] {
    TRVshort k = 0, n = 0;
    double *pars = nullptr, *ints = nullptr, dist = 0;
    BSrc rc = 0;
    BSmdistptcv(&c->cv, pt, &k, &n, &pars, &dist, &ints, &rc);
    if (rc != 0) {
      EXPECT_TRUE(memory_code(rc)) << rc;
      EXPECT_EQ(pars, nullptr);
      EXPECT_EQ(ints, nullptr);
      return false;
    }
    EXPECT_GT(n, 0);
    if (pars) BSdbgfree(pars);
    if (ints) BSdbgfree(ints);
    return true;
  });
}
