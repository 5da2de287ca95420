// Arc length with the nth tracked allocation failing, at every n in turn: a
// failed measurement reports a memory code with status 0, the caller's curve
// keeps its closure flag, the tolerance table is as it was (the fixture checks
// it) and no tracked block is left behind.
#include "construct_fixture.h"
#include "tests/support/fail_loop.h"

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
