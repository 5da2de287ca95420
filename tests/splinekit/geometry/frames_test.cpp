// Frames, rigid motions and rotations (against Rodrigues' formula), angles
// about a centre and points on circular arcs.
#include <cmath>
#include <random>

#include "../eval/eval_fixture.h"

namespace geometry_frames_test {

namespace {

using Frames = EvalTest;
using Arcs = EvalTest;

// Marks outputs that a refused call must leave alone; the checks compare it exactly.
constexpr double kUnset = -777.0;

// The tolerance is absolute and applies to each component. The default of 1e-15 suits results that
// should be nearly exact; computed frames pass a wider one.
void expect_vec(const double *v, double x, double y, double z, double tol = 1e-15) {
  EXPECT_NEAR(v[0], x, tol);
  EXPECT_NEAR(v[1], y, tol);
  EXPECT_NEAR(v[2], z, tol);
}

// Unit lengths and zero dot products alone would also accept a left-handed triple. With u = x, v =
// y and w = -z all six of those checks pass, and only the cross product, which is +z, tells the
// two apart. The order of the arguments therefore matters.
void expect_right_handed_orthonormal(const double *u, const double *v, const double *w) {
  BSrc rc = 0;
  EXPECT_NEAR(BSlenvec(&rc, u), 1, 1e-14);
  EXPECT_NEAR(BSlenvec(&rc, v), 1, 1e-14);
  EXPECT_NEAR(BSlenvec(&rc, w), 1, 1e-14);
  EXPECT_NEAR(BSdotp(&rc, u, v), 0, 1e-14);
  EXPECT_NEAR(BSdotp(&rc, u, w), 0, 1e-14);
  EXPECT_NEAR(BSdotp(&rc, v, w), 0, 1e-14);
  double uxv[3];
  BScrossp(&rc, u, v, uxv);
  expect_vec(uxv, w[0], w[1], w[2], 1e-14);
}

// Goes from exact axis cases to one diagonal, then random directions, and last the zero vector,
// which must be refused without a write.
TEST_F(Frames, BasisVectorsTable) {
  struct Case {
    double r[3], u[3], v[3], w[3];
  } cases[] = {
      {{3, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-2, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   {{0, -1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 5}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -2}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
      {{1e-17, 0, 4}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
  };
  // These frames are compared bit for bit, since an input along an axis should give only 0 and ±1.
  // The last row has a component of 1e-17 beside 4 and must give the same frame as a pure z
  // direction.
  for (const Case &c : cases) {
    BSrc rc = 9;
    double u[3], v[3], w[3];
    EXPECT_TRUE(BSbasisvect(&rc, c.r, u, v, w));
    EXPECT_EQ(rc, 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(u[i], c.u[i]);
      EXPECT_EQ(v[i], c.v[i]);
      EXPECT_EQ(w[i], c.w[i]);
    }
  }
  BSrc rc = 9;
  double u[3], v[3], w[3];
  const double ones[3] = {1, 1, 1};
  EXPECT_TRUE(BSbasisvect(&rc, ones, u, v, w));
  const double s = 1 / std::sqrt(2.0);
  // For (1, 1, 1) the second vector is (s, 0, -s), whose dot product with the direction is s - s =
  // 0. The third vector is then fixed by the handedness check.
  expect_vec(v, s, 0, -s);
  expect_right_handed_orthonormal(u, v, w);
  // Random directions: always a right-handed orthonormal frame with u along r.
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> r(-2, 2);
  for (int k = 0; k < 300; ++k) {
    double d[3] = {r(gen), r(gen), r(gen)};
    // For k = 0, 3, 6 the index k % 9 / 3 is 0, 1, 2, so each component is zeroed in turn.
    if (k % 3 == 0) d[k % 9 / 3] = 0;  // hit the branches with a zero component
    // A draw this short is skipped, because the comparison below needs a well-defined direction.
    if (BSlenvec(&rc, d) < 1e-3) continue;
    ASSERT_TRUE(BSbasisvect(&rc, d, u, v, w));
    expect_right_handed_orthonormal(u, v, w);
    // BSnorvec normalises in place, so it works on a copy of d.
    double n[3] = {d[0], d[1], d[2]};
    BSnorvec(&rc, n);
    expect_vec(u, n[0], n[1], n[2], 1e-15);
  }
  const double zero[3] = {0, 0, 0};
  // Stands in for the whole output: u still holds the last random frame, so without the preset an
  // unwanted write could go unnoticed.
  u[0] = kUnset;
  EXPECT_FALSE(BSbasisvect(&rc, zero, u, v, w));
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(u[0], kUnset);
}

// The input is normalised before the call, and the pair must complete it to a right-handed frame
// in the order n, u, v. For n = z that gives u = x and v = y.
TEST_F(Frames, PerpendicularPair) {
  double u[3], v[3];
  const double z[3] = {0, 0, 1};
  BSvectnuv(z, u, v);
  expect_vec(u, 1, 0, 0);
  expect_vec(v, 0, 1, 0);
  std::mt19937 gen(8);
  // Three independent normal draws give a direction with no preferred axis once normalised.
  std::normal_distribution<double> r;
  for (int k = 0; k < 100; ++k) {
    double n[3] = {r(gen), r(gen), r(gen)};
    BSrc rc = 0;
    BSnorvec(&rc, n);
    BSvectnuv(n, u, v);
    expect_right_handed_orthonormal(n, u, v);
  }
}

// Covers two ways of building a frame: BSlocalcord from three points and BStrans2 from one
// direction. The frame vectors are the rows of m.
TEST_F(Frames, LocalCoordinates) {
  BSrc rc = 9;
  const double p0[3] = {0, 0, 0}, p1[3] = {2, 0, 0}, p2[3] = {1, 3, 0}, p3[3] = {5, 0, 0};
  double m[3][3];
  const TRVshort right = 1, left = 0;
  // The first row points from p0 to p1 and p2 picks the side of the second. Here p2 = (1, 3, 0)
  // lies on the positive y side, so the rows are x, y, z.
  EXPECT_TRUE(BSlocalcord(&rc, p0, p1, p2, &right, m));
  expect_vec(m[0], 1, 0, 0);
  expect_vec(m[1], 0, 1, 0);
  expect_vec(m[2], 0, 0, 1);
  // With the flag at 0 the second row stays as it was and the third is reversed, which makes the
  // frame left-handed.
  EXPECT_TRUE(BSlocalcord(&rc, p0, p1, p2, &left, m));
  expect_vec(m[1], 0, 1, 0);
  expect_vec(m[2], 0, 0, -1);
  m[0][0] = kUnset;
  // p0, p1 and p3 all lie on the x axis, so they span no plane and the second row has no
  // direction.
  EXPECT_FALSE(BSlocalcord(&rc, p0, p1, p3, &right, m));
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(m[0][0], kUnset);

  const double z[3] = {0, 0, 1};
  BStrans2(z, 1, m, &rc);
  EXPECT_EQ(rc, 0);
  expect_vec(m[0], 1, 0, 0);
  expect_vec(m[1], 0, 1, 0);
  expect_vec(m[2], 0, 0, 1);
  // Flag 0 turns the third row against the given direction, here from z to -z.
  BStrans2(z, 0, m, &rc);
  expect_vec(m[2], 0, 0, -1);
  const double d[3] = {1, -2, 0.5};
  BStrans2(d, 1, m, &rc);
  expect_right_handed_orthonormal(m[0], m[1], m[2]);
  const double n = BSlenvec(&rc, d);
  // The direction goes to the third row, unlike BSbasisvect, where it becomes the first vector.
  // Its length here is sqrt(5.25), so the row must come out normalised.
  expect_vec(m[2], d[0] / n, d[1] / n, d[2] / n, 1e-15);
  const double zero[3] = {0, 0, 0};
  m[0][0] = kUnset;
  BStrans2(zero, 1, m, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(m[0][0], kUnset);
}

// BStrans1 yields a shift t, a matrix m and a scale s that together carry one point and normal
// onto another.
TEST_F(Frames, RigidMotion) {
  BSrc rc = 9;
  double t[3], m[3][3], s = 0;
  const double p[3] = {1, 2, 3}, n[3] = {0, 1, 1};
  // Source and target are equal, so the motion has to be the identity: scale 1, unit matrix and no
  // shift.
  EXPECT_TRUE(BStrans1(&rc, p, n, p, n, t, m, &s));
  EXPECT_EQ(s, 1);
  for (int r = 0; r < 3; ++r) {
    expect_vec(m[r], r == 0, r == 1, r == 2, 1e-15);
    EXPECT_NEAR(t[r], 0, 1e-15);
  }
  // A general pair: pnt0 goes to pnt1 and norm0 along norm1.
  const double p0[3] = {1, -1, 2}, n0[3] = {1, 2, 2}, p1[3] = {-3, 0, 1}, n1[3] = {0, -3, 4};
  EXPECT_TRUE(BStrans1(&rc, p0, n0, p1, n1, t, m, &s));
  // Shows how the three outputs combine: t is subtracted first, in source coordinates, then the
  // rows of m are applied and the result is scaled by s. Applying t after the matrix would give a
  // different motion.
  auto apply = [&](const double *x, double *out) {
    for (int r = 0; r < 3; ++r)
      out[r] = s * (m[r][0] * (x[0] - t[0]) + m[r][1] * (x[1] - t[1]) + m[r][2] * (x[2] - t[2]));
  };
  double q[3], tip[3], moved_tip[3];
  apply(p0, q);
  expect_vec(q, p1[0], p1[1], p1[2], 1e-14);
  // n0 = (1, 2, 2) has length 3 and n1 = (0, -3, 4) length 5, so each division gives a unit step.
  // The tip one unit along n0 must land at (-3, -0.6, 1.8), one unit along n1 from p1. Turning
  // about the normal is not checked.
  for (int i = 0; i < 3; ++i) tip[i] = p0[i] + n0[i] / 3;
  apply(tip, moved_tip);
  expect_vec(moved_tip, p1[0] + n1[0] / 5, p1[1] + n1[1] / 5, p1[2] + n1[2] / 5, 1e-14);

  const double zero[3] = {0, 0, 0};
  m[0][0] = kUnset;
  EXPECT_FALSE(BStrans1(&rc, p0, zero, p1, n1, t, m, &s));
  EXPECT_EQ(rc, BSNOMEMORY);
  EXPECT_EQ(m[0][0], 0);  // cleared first
}

// Compares BSroto with a few known turns, then with the closed formula for random axes, and
// finally checks that earlier calls do not influence later ones.
TEST_F(Frames, RotationAgainstRodrigues) {
  BSrc rc = 9;
  const double q0[3] = {0, 0, 0}, q1[3] = {0, 0, 1}, p[3] = {1, 0, 0};
  const double half_pi = std::acos(-1.0) / 2;
  const TRVshort forward = 1, backward = 0;
  double r[3];
  // A quarter turn about +z carries x to y; the backward flag turns the other way and gives -y.
  EXPECT_TRUE(BSroto(&rc, q0, q1, &forward, &half_pi, p, r));
  expect_vec(r, 0, 1, 0);
  EXPECT_TRUE(BSroto(&rc, q0, q1, &backward, &half_pi, p, r));
  expect_vec(r, 0, -1, 0);

  std::mt19937 gen(21);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int k = 0; k < 200; ++k) {
    const double a[3] = {u(gen), u(gen), u(gen)}, b[3] = {u(gen), u(gen), u(gen)};
    const double x[3] = {u(gen), u(gen), u(gen)};
    const double angle = k < 100 ? u(gen) : 0.7;  // repeated angles use the cache
    // The axis runs from a towards b and generally misses the origin, which is why the formula
    // below works on x - a and adds a back at the end.
    ASSERT_TRUE(BSroto(&rc, a, b, &forward, &angle, x, r));
    // Rodrigues: v' = v cos + (k x v) sin + k (k . v)(1 - cos), about a.
    double k3[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {x[0] - a[0], x[1] - a[1], x[2] - a[2]};
    // The formula needs a unit axis, so this must come before the cross and dot products.
    BSnorvec(&rc, k3);
    double kxv[3];
    BScrossp(&rc, k3, v, kxv);
    const double kv = BSdotp(&rc, k3, v), c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(r[i], a[i] + v[i] * c + kxv[i] * s + k3[i] * kv * (1 - c), 1e-12);
  }
  // The same call gives the same bits whatever angle the previous call used.
  double r1[3], r2[3];
  const double angle = 0.3, other = -2.0;
  EXPECT_TRUE(BSroto(&rc, q0, q1, &forward, &angle, p, r1));
  // The result of this call is dropped: r2 is overwritten by the next one. Its only purpose is to
  // put a different angle between the two equal calls.
  EXPECT_TRUE(BSroto(&rc, q0, q1, &forward, &other, p, r2));
  EXPECT_TRUE(BSroto(&rc, q0, q1, &forward, &angle, p, r2));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r1[i], r2[i]);

  r[0] = kUnset;
  // Both axis points are the same, so there is no direction to turn about.
  EXPECT_FALSE(BSroto(&rc, q0, q0, &forward, &angle, p, r));
  EXPECT_EQ(rc, BSDEGLINE);
  EXPECT_EQ(r[0], kUnset);
  EXPECT_EQ(log_name(1), "BSroto");
}

// ---- angles and arcs -----------------------------------------------------------------------

TEST_F(Arcs, AngleAndQuadrant) {
  // Angles run from 0 to 2 pi starting at axis a and turning towards b. A point on an axis belongs
  // to the quadrant that begins there: angle 0 is in 1, pi / 2 in 2, pi in 3 and 3 pi / 2 in 4.
  // The point (1, 1e-7, 0) must give 0 to within 1e-12, so it is taken as lying on the axis.
  const double pi = 3.141592653589793;
  const double o[3] = {0, 0, 0}, a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  struct Case {
    double pt[3];
    int quad;
    double angle;
  } cases[] = {
      {{0, -2, 0}, 4, 3 * pi / 2}, {{-1, -1, 0}, 3, 5 * pi / 4}, {{1, 1e-7, 0}, 1, 0},
      {{3, 0, 0}, 1, 0},           {{-3, 0, 0}, 3, pi},          {{0, 0.5, 0}, 2, pi / 2},
      {{1, 1, 0}, 1, pi / 4},      {{-1, 2, 0}, 2, pi - std::acos(1 / std::sqrt(5.0))},
      {{2, -1, 0}, 4, 2 * pi - std::acos(2 / std::sqrt(5.0))},
  };
  for (const Case &c : cases) {
    BSrc rc = 9;
    TRVshort quad = -1;
    double angle = kUnset;
    // With 0 as first argument a and b are directions; with 1, as in the call below, they are
    // points seen from the centre.
    BSangqdofpt(0, o, a, b, n, c.pt, &quad, &angle, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(quad, c.quad) << c.pt[0] << "," << c.pt[1];
    EXPECT_NEAR(angle, c.angle, 1e-12);
    // The same with the axes given as points about a moved centre.
    const double ctr[3] = {5, 5, 5}, ap[3] = {7, 5, 5}, bp[3] = {5, 6, 5};
    // Shifted by the same 5 as the centre. The axis point (7, 5, 5) is 2 away from the centre, so
    // axes need not have unit length. The shift rounds the coordinates, hence the wider tolerance
    // of 1e-9 for the second angle.
    const double pt[3] = {c.pt[0] + 5, c.pt[1] + 5, 5};
    TRVshort quad2 = -1;
    double angle2 = kUnset;
    BSangqdofpt(1, ctr, ap, bp, n, pt, &quad2, &angle2, &rc);
    EXPECT_EQ(quad2, c.quad);
    EXPECT_NEAR(angle2, c.angle, 1e-9);
  }
  BSrc rc = 0;
  TRVshort quad = -1;
  double angle = kUnset;
  BSangqdofpt(0, o, a, b, n, o, &quad, &angle, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(quad, -1);
  EXPECT_EQ(angle, kUnset);
  // The first axis point coincides with the centre, so the axis has no direction and the call is
  // refused like a point at the centre.
  BSangqdofpt(1, o, o, b, n, a, &quad, &angle, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(quad, -1);
}

// The codes are 0 for off the arc, 1 for inside it, 2 for the start point and 3 for the end point.
// The arc runs counterclockwise about n: x to y is a quarter, y to x the remaining three quarters,
// and equal end points mean the full circle. The point (0.5, 0.5, 0) has the right angle but the
// wrong radius, and (1, 5e-7, 0) still counts as the start.
TEST_F(Arcs, PointOnArc) {
  const double c[3] = {0, 0, 0}, n[3] = {0, 0, 1};
  const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, mx[3] = {-1, 0, 0};
  struct Case {
    const double *sp, *ep;
    double p[3];
    int code;
  } cases[] = {
      {x, y, {0.6, 0.8, 0}, 1},   {x, y, {0.6, -0.8, 0}, 0},  {x, y, {1, 0, 0}, 2},
      {x, y, {0, 1, 0}, 3},       {x, y, {0.5, 0.5, 0}, 0},   {x, y, {0.6, 0.8, 0.1}, 0},
      {y, x, {0.6, -0.8, 0}, 1},  {y, x, {0.6, 0.8, 0}, 0},   {y, x, {-1, 0, 0}, 1},
      {x, mx, {0, 1, 0}, 1},      {x, mx, {0, -1, 0}, 0},
      {x, x, {0, -1, 0}, 1},      {x, x, {1, 5e-7, 0}, 2},
  };
  for (const Case &k : cases) {
    BSrc rc = 9;
    TRVshort code = -1;
    BSptonarc(c, k.sp, k.ep, n, 0, nullptr, nullptr, k.p, &code, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(code, k.code) << k.p[0] << "," << k.p[1] << "," << k.p[2];
    // With the radial directions passed in.
    TRVshort code2 = -1;
    // The centre is the origin and the radius 1, so the end points themselves can serve as the
    // radial directions. The answer must match the one computed without them.
    BSptonarc(c, k.sp, k.ep, n, 1, k.sp, k.ep, k.p, &code2, &rc);
    EXPECT_EQ(code2, k.code);
  }
  // An end point at the centre: -6, code untouched.
  BSrc rc = 0;
  TRVshort code = -1;
  const double q[3] = {0, 1, 0};
  // The end point is the centre, so it has no radial direction.
  BSptonarc(c, x, c, n, 0, nullptr, nullptr, q, &code, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(code, -1);
}

}  // namespace

}  // namespace geometry_frames_test
