// Tangent contacts and principal normals; the Gauss-Newton iteration's
// wrap-around on closed curves.
#include "intersect_fixture.h"

using namespace xtest;

TEST_F(IntersectTest, PrincipalNormal) {
  TRVshort code = 7;
  double l[3], r[3] = {9, 9, 9};
  BSrc rc = 0;
  // The middle of a circular arc: towards the centre, no right value.
  Owned a = arc({2, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 0, 1});
  const double mid = 0.5;
  ASSERT_TRUE(BSprncp_nor(&rc, &a->cv, &mid, l, r, &code));
  const P3 p = at(a->cv, mid);
  EXPECT_NEAR(l[0], -p[0] / 2, 1e-9);
  EXPECT_NEAR(l[1], -p[1] / 2, 1e-9);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r[0], 9.0);
  // A straight segment has none.
  Owned s = line({0, 0, 0}, {1, 0, 0});
  EXPECT_FALSE(BSprncp_nor(&rc, &s->cv, &mid, l, r, &code));
  EXPECT_EQ(rc, BSNOCONTACT);
  // A quadratic with a double knot, curved on both sides: two normals.
  Owned c = make(3, {0, 0, 0, 1, 1, 2, 2, 2}, {-2, 1, 0, -1, 0, 0, 0, 0, 0, 1, 1, 0, 2, 3, 0});
  const double one = 1.0;
  ASSERT_TRUE(BSprncp_nor(&rc, &c->cv, &one, l, r, &code));
  EXPECT_EQ(code, 1);
  // Curved on the left, straight on the right with the same tangent: the
  // right normal is a copy of the left one (as in the mirrored case).
  Owned d = make(3, {0, 0, 0, 1, 1, 2, 2, 2}, {-2, 1, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0});
  r[0] = r[1] = r[2] = 9.0;
  ASSERT_TRUE(BSprncp_nor(&rc, &d->cv, &one, l, r, &code)) << rc;
  EXPECT_EQ(code, 0);
  EXPECT_NEAR(l[1], 1.0, 1e-9);
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(r[i], l[i]);
  // The mirrored case: straight on the left, curved on the right.
  Owned e = make(3, {0, 0, 0, 1, 1, 2, 2, 2}, {-2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 2, 1, 0});
  ASSERT_TRUE(BSprncp_nor(&rc, &e->cv, &one, l, r, &code));
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(r[i], l[i]);
}

TEST_F(IntersectTest, TangentContactOfTwoCurves) {
  // Two circles touching from outside, started near the contact.
  Owned a = arc({1, -1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 0, 1});
  const double r2 = std::sqrt(2.0);
  Owned b = arc({2 * r2 - 1, 1, 0}, {2 * r2, 0, 0}, {2 * r2 - 1, -1, 0}, {0, 0, 1});
  // Both of radius sqrt 2, about the origin and about (2 sqrt 2, 0): touching at (sqrt 2, 0).
  double kt = 1e-9, p1 = 0, p2 = 0, q1[3], q2[3];
  BSrc rc = 0;
  const double s1 = 0.52, s2 = 0.47;
  BSpttan2cvs(&a->cv, &b->cv, s1, s2, kt, kt, &p1, &p2, q1, q2, &rc);
  ASSERT_EQ(rc, 0);
  const P3 a0 = at(a->cv, s1), b0 = at(b->cv, s2);
  EXPECT_LT(dist(q1, q2), dist(a0.data(), b0.data()));
  EXPECT_NEAR(q1[0], std::sqrt(2.0), 1e-6);
  EXPECT_NEAR(q1[1], 0.0, 1e-6);
  // A straight span touching a curved one: the curved span's parameter is
  // solved alone, the straight span's is the projection of the contact.
  Owned l = line({std::sqrt(2.0), -2, 0}, {std::sqrt(2.0), 2, 0});
  BSpttan2cvs(&l->cv, &a->cv, 0.45, 0.55, kt, kt, &p1, &p2, q1, q2, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(p1, 0.5, 1e-6);
  EXPECT_NEAR(q2[1], 0.0, 1e-6);
  // Start points that already coincide cannot get closer: -12.
  BSpttan2cvs(&a->cv, &a->cv, 0.3, 0.3, kt, kt, &p1, &p2, q1, q2, &rc);
  EXPECT_EQ(rc, BSNOCONTACT);
}

TEST_F(IntersectTest, NewtonWrapsOnClosedCurves) {
  Owned c = circle({0, 0, 0}, 1.0, {0, 0, 1});
  Owned l = line({0, -2, 0}, {0, 2, 0});
  double u = 1.0 + 0.25, v = 0.5, pt[3];
  TRVshort ok = 0;
  BSrc rc = 0;
  BScvcviter(&c->cv, &l->cv, 1, 0, 1e-9, 1e-9, &u, &v, pt, &ok, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ok, 1);
  EXPECT_GE(u, 0.0);
  EXPECT_LE(u, 1.0);
  // A start more than five periods away: no success, no failure code.
  u = 7.3;
  v = 0.5;
  BScvcviter(&c->cv, &l->cv, 1, 0, 1e-9, 1e-9, &u, &v, pt, &ok, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(u, 7.3);
}
