// Inverse arc length and curve midpoint: exact polygon walks, round trips
// through the arc length, travel backwards and past the seam, the failures.
#include "splinekit/internal/kernel.h"
#include "construct_fixture.h"

TEST_F(ConstructTest, PolygonWalkIsExact) {
  Curve p(2, {0, 0, 0.5, 1, 1}, {0, 0, 0, 2, 0, 0, 2, 2, 0});
  const double start = 0, arc = 3, endp = 1;
  double fin = -1;
  BSrc rc = 99;
  ASSERT_TRUE(BSiarcln(&rc, &p.cv, &start, &arc, &endp, &fin));
  EXPECT_NEAR(fin, 0.75, 1e-15);
  const double from = 0.25, back = 0;
  const double one = 1;
  ASSERT_TRUE(BSiarcln(&rc, &p.cv, &from, &one, &back, &fin));
  EXPECT_NEAR(fin, 0.0, 1e-15);
  const double too_far = 4.5;
  EXPECT_FALSE(BSiarcln(&rc, &p.cv, &start, &too_far, &endp, &fin));
  EXPECT_EQ(rc, BSARCBEYONDEND);

  Curve line(2, {0, 0, 1, 1}, {0, 0, 0, 4, 0, 0});
  double mpar = -1, mpt[3];
  BScvmidpt(&line.cv, &mpar, mpt, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(mpar, 0.5, 1e-15);
  EXPECT_NEAR(mpt[0], 2.0, 1e-15);
}

TEST_F(ConstructTest, InverseReturnsToItsStart) {
  splinekit::ScopedParameter tol(BSTOLARCLEN, 1e-10);
  Curve c(4, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1},
          {0, 0, 0, 1, 2, 0, 3, 2, 1, 4, -1, 0, 6, 0, 2, 7, 1, 1});
  for (double s : {0.0, 0.2, 0.45}) {
    for (double arc : {0.0, 0.5, 2.0}) {
      const double endp = 1;
      double fin = -1;
      BSrc rc = 99;
      ASSERT_TRUE(BSiarcln(&rc, &c.cv, &s, &arc, &endp, &fin)) << rc;
      TRVboolean st = 0;
      double dir = 0, len = 0;
      BSarclen(&rc, &st, &c.cv, &s, &fin, &dir, &len);
      // The search ends when its bracket is as narrow as the knot tolerance.
      EXPECT_NEAR(len, arc, 1e-5) << s << " " << arc;
      if (arc == 0) {
        EXPECT_NEAR(fin, s, 1e-15);
      }
      // Backwards by the measured length comes back to the start.
      double back = -1;
      const double zero = 0;
      ASSERT_TRUE(BSiarcln(&rc, &c.cv, &fin, &len, &zero, &back)) << rc << " " << s << " " << arc;
      EXPECT_NEAR(back, s, 2e-6);
    }
  }
  // A length asked for at the end itself: the start, not an unwritten value.
  const double end = 1, zero = 0, endp = 1;
  double fin = -7;
  BSrc rc = 99;
  ASSERT_TRUE(BSiarcln(&rc, &c.cv, &end, &zero, &endp, &fin));
  EXPECT_EQ(fin, 1.0);
}

TEST_F(ConstructTest, InverseBeyondTheEnd) {
  // A straight cubic of length 10.
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 3, 0, 0, 7, 0, 0, 10, 0, 0});
  const double s = 0, endp = 1;
  double fin = -1;
  BSrc rc = 0;
  const double little_more = 10.0005, too_much = 10.01;
  ASSERT_TRUE(BSiarcln(&rc, &c.cv, &s, &little_more, &endp, &fin));
  EXPECT_NEAR(fin, 1.0, 1e-6);
  EXPECT_FALSE(BSiarcln(&rc, &c.cv, &s, &too_much, &endp, &fin));
  EXPECT_EQ(rc, BSARCBEYONDEND);
}

TEST_F(ConstructTest, InverseWrapsPastTheSeamOfACircle) {
  splinekit::ScopedParameter tol(BSTOLARCLEN, 1e-11);
  Buffer b;
  const double r = 1, o[3] = {0, 0, 0};
  BSrc rc = 0;
  ASSERT_TRUE(BScirrdcr(&rc, &r, o, &b.cv));
  const double s = 0, endp = 1;
  // A turn and a quarter ahead from angle 0 ends at angle pi/2.
  const double arc = 2.5 * kPi;
  double fin = -1;
  ASSERT_TRUE(BSiarcln(&rc, &b.cv, &s, &arc, &endp, &fin)) << rc;
  const auto p = point_at(b.cv, fin);
  EXPECT_NEAR(p[0], 0.0, 1e-8);
  EXPECT_NEAR(p[1], 1.0, 1e-8);
  double mpar = -1, mpt[3];
  b.cv.phy_closed = 0;
  BScvmidpt(&b.cv, &mpar, mpt, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(mpt[0], -1.0, 1e-9);
}
