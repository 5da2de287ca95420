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

TEST_F(AnalysisTest, CurveToCurveDistanceUnderAllocationFailures) {
  // Disjoint curves (the sampling, the Newton and grid searches and the
  // global check) and crossing ones (the intersection arrays): a failure
  // leaves the caller's pointers NULL; a run that reports success gives the
  // same answer as without failures.
  std::mt19937 gen(9);
  std::unique_ptr<Curve> a(random_curve(gen, 4, 30, false)), b(random_curve(gen, 3, 12, true));
  std::vector<double> shifted(b->poles);
  for (int i = 0; i < b->n(); ++i) shifted[3 * i + 2] += 2.0 * b->weights[i];
  std::unique_ptr<Curve> c(new Curve(3, b->knots, std::vector<double>(b->n() * 3), b->weights));
  for (size_t i = 0; i < shifted.size(); ++i) c->poles[i] = shifted[i];
  // b flattened into a's plane z = 0.5 crosses a flattened there too.
  std::unique_ptr<Curve> fa(new Curve(4, a->knots, a->poles)), fb(new Curve(3, b->knots, std::vector<double>(b->n() * 3), b->weights));
  for (int i = 0; i < a->n(); ++i) fa->poles[3 * i + 2] = 0.5;
  for (int i = 0; i < b->n(); ++i)
    for (int k = 0; k < 3; ++k) fb->poles[3 * i + k] = k == 2 ? 0.5 * b->weights[i] : b->poles[3 * i + k];
  for (auto [one, other] : {std::pair{&a->cv, &b->cv}, std::pair{&a->cv, &c->cv}, std::pair{&fa->cv, &fb->cv}}) {
    int num0 = 0;
    double *q1 = nullptr, *q2 = nullptr, d0 = 0;
    TRVpoint *r1 = nullptr, *r2 = nullptr;
    BSrc rc0 = 0;
    BSmdistcvcv(one, other, &num0, &q1, &q2, &r1, &r2, &d0, &rc0);
    ASSERT_EQ(rc0, 0);
    if (one == &fa->cv) EXPECT_EQ(d0, 0.0);
    for (void *p : {static_cast<void *>(q1), static_cast<void *>(q2), static_cast<void *>(r1), static_cast<void *>(r2)})
      BSdbgfree(p);
    failtest::fail_each("curve-to-curve distance, nth allocation", failtest::nth_alloc(), [&] {
      int num = 0;
      double *p1 = reinterpret_cast<double *>(0x8), *p2 = p1, dist = -1;
      TRVpoint *t1 = reinterpret_cast<TRVpoint *>(0x8), *t2 = t1;
      BSrc rc = 0;
      BSmdistcvcv(one, other, &num, &p1, &p2, &t1, &t2, &dist, &rc);
      if (rc != 0) {
        EXPECT_TRUE(memory_code(rc)) << rc;
        EXPECT_EQ(p1, nullptr);
        EXPECT_EQ(p2, nullptr);
        EXPECT_EQ(t1, nullptr);
        EXPECT_EQ(t2, nullptr);
        return false;
      }
      EXPECT_EQ(num, num0);
      EXPECT_DOUBLE_EQ(dist, d0);
      for (void *p : {static_cast<void *>(p1), static_cast<void *>(p2), static_cast<void *>(t1), static_cast<void *>(t2)})
        BSdbgfree(p);
      return true;
    });
  }
}
