// Arc length with the nth tracked allocation failing, at every n in turn: a
// failed measurement reports a memory code with status 0, the caller's curve
// keeps its closure flag, the tolerance table is as it was (the fixture checks
// it) and no tracked block is left behind.
#include "construct_fixture.h"
#include "tests/support/fail_loop.h"

namespace construct_failure_test {

namespace {

bool memory_code(BSrc rc) { return rc == BSNOMEMORY || rc == BSNOSTKMEMORY; }

}  // namespace

TEST_F(ConstructTest, ArcLengthUnderAllocationFailures) {
  // 40 spans: the Bezier scratch outgrows the local arrays.
  std::vector<double> pts, knots(4, 0.0);
  for (int i = 0; i < 43; ++i) pts.insert(pts.end(), {0.1 * i, std::sin(0.3 * i), 0.2 * (i % 3)});
  for (int i = 1; i < 40; ++i) knots.push_back(i / 40.0);
  knots.insert(knots.end(), 4, 1.0);
  Curve c(4, knots, pts);
  c.cv.phy_closed = 1;
  double expect = 0;
  {
    BSrc rc = 0;
    TRVboolean st = 0;
    double a = 0.1, b = 0.9, dir = 0.5, arc = 0;
    expect = BSarclen(&rc, &st, &c.cv, &a, &b, &dir, &arc);
    ASSERT_EQ(rc, 0);
  }
  failtest::fail_each("arc length, nth allocation", failtest::nth_alloc(), [&] {
    BSrc rc = 0;
    TRVboolean st = 9;
    double a = 0.1, b = 0.9, dir = 0.5, arc = 0;
    const double len = BSarclen(&rc, &st, &c.cv, &a, &b, &dir, &arc);
    EXPECT_EQ(c.cv.phy_closed, 1);
    if (rc != 0) {
      EXPECT_TRUE(memory_code(rc)) << rc;
      EXPECT_EQ(st, 0);
      return false;
    }
    EXPECT_EQ(len, expect);
    return true;
  });
  failtest::fail_each("Simpson arc length, nth allocation", failtest::nth_alloc(), [&] {
    BSrc rc = 0;
    double a = 0.1, b = 0.9, arc = 0;
    if (!BSarclength(&rc, &c.cv, &a, &b, &arc)) {
      EXPECT_TRUE(memory_code(rc)) << rc;
      return false;
    }
    EXPECT_NEAR(arc, expect, 1e-2);
    return true;
  });
}

TEST_F(ConstructTest, SubdivisionUnderAllocationFailures) {
  // 8 x 9 poles cut into patches of at most 5 x 5: after a failure every
  // pointer handed out is valid or null and the caller can free them all.
  std::vector<double> uk = {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5};
  std::vector<double> vk = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 6, 6};
  std::vector<double> poles, weights;
  for (int b = 0; b < 9; ++b)
    for (int a = 0; a < 8; ++a) {
      const double w = 1.0 + 0.1 * ((a + b) % 3);
      weights.push_back(w);
      for (double c : {double(a), double(b), std::sin(0.5 * a + 0.3 * b)}) poles.push_back(c * w);
    }
  TRVbsp_surface s{};
  s.u_order = s.v_order = 4;
  s.u_num_poles = 8;
  s.v_num_poles = 9;
  s.u_num_knots = 12;
  s.v_num_knots = 13;
  s.poles = poles.data();
  s.weights = weights.data();
  s.rational = 1;
  s.u_knots = uk.data();
  s.v_knots = vk.data();
  failtest::fail_each("subdivision, nth allocation", failtest::nth_alloc(), [&] {
    BSrc rc = 0;
    int nu = -1, nv = -1;
    TRVbsp_surface **patches = nullptr;
    double *du = nullptr, *dv = nullptr;
    BSsubdivsf(&s, 5, 5, &nu, &nv, &patches, &du, &dv, &rc);
    if (patches) {
      BSrc own = 0;
      for (int i = 0; i < nu * nv; ++i)
        if (patches[i]) BSfreesf(&own, patches[i]);
      BSdbgfree(patches);
    }
    if (du) BSdbgfree(du);
    if (dv) BSdbgfree(dv);
    if (rc != 0) {
      EXPECT_TRUE(memory_code(rc)) << rc;
      return false;
    }
    EXPECT_GT(nu, 1);
    EXPECT_GT(nv, 1);
    return true;
  });
}

}  // namespace construct_failure_test
