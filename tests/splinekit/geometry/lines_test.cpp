// Lines and planes, points ordered along a line, two lines and two segments:
// documented cases, closed forms, and degenerate input that must leave the
// outputs it does not own untouched.
#include <cmath>
#include <random>

#include "../eval/eval_fixture.h"

namespace {

using Lines = EvalTest;
using TwoLines = EvalTest;
using Segments = EvalTest;

// Sentinel stored in outputs before a call. It is assigned and compared without arithmetic, so an
// exact match afterwards shows that the call left the output alone.
constexpr double kUnset = -777.0;

TEST_F(Lines, DistancesAndProjections) {
  // Starts nonzero so that reading 0 afterwards proves the call stored its return code.
  BSrc rc = 9;
  // The line runs along the x axis, so only the y of p counts and the expected distance is 2.
  const double p[3] = {1, 2, 0}, q1[3] = {0, 0, 0}, q2[3] = {3, 0, 0};
  double d = kUnset;
  EXPECT_TRUE(BSdistptli(&rc, p, q1, q2, &d));
  EXPECT_EQ(rc, 0);
  EXPECT_DOUBLE_EQ(d, 2.0);
  // Only 5e-7 from q1: the two points count as one and define no line, so the call must fail with
  // 8 and leave d alone.
  const double close[3] = {0, 5e-7, 0};
  d = kUnset;
  EXPECT_FALSE(BSdistptli(&rc, p, q1, close, &d));
  EXPECT_EQ(rc, 8);
  EXPECT_EQ(d, kUnset);
  EXPECT_EQ(log_name(0), "BSdistptli");

  const double n[3] = {0, 0, 2};  // not normalised: the distance scales with it
  const double pp[3] = {4, 4, 3};
  // The result is (pp - q1) . n = 3 * 2 = 6, although pp lies only 3 above the plane. A caller who
  // wants a true distance must pass a unit normal.
  EXPECT_TRUE(BSdistptpl(&rc, pp, q1, n, &d));
  EXPECT_DOUBLE_EQ(d, 6.0);

  // Two points stored back to back. The foot of pp is (4, 0, 0), beyond the second point at x = 2,
  // so the projection is onto the infinite line and is not clamped to the segment.
  const double line[6] = {0, 0, 0, 2, 0, 0};
  double proj[3];
  EXPECT_TRUE(BSproj0(&rc, pp, line, proj));
  EXPECT_EQ(proj[0], 4);
  EXPECT_EQ(proj[1], 0);
  EXPECT_EQ(proj[2], 0);
  // With both points equal the call fails but still writes proj, setting it to that point. This
  // differs from BSdistptli above, which leaves its output untouched on failure.
  const double flat[6] = {1, 2, 3, 1, 2, 3};
  EXPECT_FALSE(BSproj0(&rc, pp, flat, proj));
  EXPECT_EQ(rc, BSDEGLINE);
  EXPECT_EQ(proj[0], 1);
  EXPECT_EQ(proj[1], 2);
  EXPECT_EQ(proj[2], 3);

  // BSproj1 takes a point and a direction instead of two points. With this unit direction the foot
  // is q1 + 4 * (0, 1, 0).
  const double unit[3] = {0, 1, 0};
  double r[3];
  EXPECT_TRUE(BSproj1(&rc, q1, unit, pp, r));
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 4);
  EXPECT_EQ(r[2], 0);
}

// Code 0 means off the segment, 1 at an end point and 2 strictly between the ends. An offset of
// 5e-7 is still accepted and 1e-5 is not. Near an end the parameter snaps: x = 5e-7 on a segment
// of length 2 would give 2.5e-7, but exactly 0 is expected within 1e-12.
TEST_F(Lines, PointRelativeToSegmentTable) {
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
  struct Case {
    double q[3];
    int code;
    double par;  // kUnset: not written
  } cases[] = {
      {{0, 0, 0}, 1, 0.0},          {{5e-7, 0, 0}, 1, 0.0},       {{2, 0, 0}, 1, 1.0},
      {{2 - 5e-7, 0, 0}, 1, 1.0},   {{1, 0, 0}, 2, 0.5},          {{0.5, 5e-7, 0}, 2, 0.25},
      {{1, 1e-5, 0}, 0, kUnset},    {{2.1, 0, 0}, 0, kUnset},     {{-0.1, 0, 0}, 0, kUnset},
  };
  for (const Case &c : cases) {
    BSrc rc = 9;
    int code = -5;
    double par = kUnset;
    BSprptonln(a, b, c.q, &code, &par, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(code, c.code) << c.q[0] << " " << c.q[1];
    if (c.par == kUnset) EXPECT_EQ(par, kUnset);
    else EXPECT_NEAR(par, c.par, 1e-12);

    double u = kUnset;
    // Preset to 7, neither true nor false, so a flag that was never written fails the comparisons
    // below.
    TRVboolean inside = 7, on = 7;
    // The wrappers return true even when the point is off the segment; the answer is in the flag.
    // BSpt_on_ln2 accepts interior points only, BSpt_on_lne accepts the end points too.
    EXPECT_TRUE(BSpt_on_ln2(&rc, a, b, c.q, &u, &inside));
    EXPECT_TRUE(BSpt_on_lne(&rc, a, b, c.q, &u, &on));
    EXPECT_EQ(inside, c.code == 2 ? 1 : 0);
    EXPECT_EQ(on, c.code != 0 ? 1 : 0);
  }
  // Degenerate segment: -6 from the test, -1 from the wrappers; nothing written.
  BSrc rc = 0;
  int code = -5;
  double par = kUnset;
  BSprptonln(a, a, b, &code, &par, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(code, -5);
  EXPECT_EQ(par, kUnset);
  TRVboolean online = 7;
  EXPECT_FALSE(BSpt_on_ln2(&rc, a, a, b, &par, &online));
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(online, 7);
  EXPECT_FALSE(BSpt_on_lne(&rc, a, a, b, &par, &online));
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(online, 7);
}

// Turn 1 is left, 2 is right and 0 is straight on, seen in the plane of axes i and j. For p3 = (2,
// 1, 0) the cross product of p2 - p1 with p3 - p1 is 1 * 1 - 0 * 2 = 1, positive, hence left. A
// sideways offset of 1e-7 still counts as straight.
TEST_F(Lines, TurnDirection) {
  const double p1[3] = {0, 0, 0}, p2[3] = {1, 0, 0};
  struct Case {
    double p3[3];
    int turn;
  } cases[] = {{{2, 1, 0}, 1}, {{2, -1, 0}, 2}, {{2, 1e-7, 0}, 0}, {{0, 1, 0}, 1}};
  const int i = 0, j = 1;
  for (const Case &c : cases) {
    BSrc rc = 9;
    int turn = -1;
    EXPECT_TRUE(BSlftorrght(&rc, p1, p2, c.p3, &i, &j, &turn));
    EXPECT_EQ(turn, c.turn);
    // Exchanging the axes mirrors the plane: left and right swap.
    int mirrored = -1;
    EXPECT_TRUE(BSlftorrght(&rc, p1, p2, c.p3, &j, &i, &mirrored));
    // 3 - turn exchanges 1 and 2; straight on has no mirror image and stays 0.
    EXPECT_EQ(mirrored, c.turn == 0 ? 0 : 3 - c.turn);
  }
  BSrc rc = 0;
  int turn = -1;
  // Equal first and second points give no direction to turn from, so the call fails and keeps
  // turn.
  EXPECT_FALSE(BSlftorrght(&rc, p1, p1, p2, &i, &j, &turn));
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(turn, -1);
  // Axis indices run from 0 to 2, so 3 is rejected as a bad argument.
  const int bad = 3;
  EXPECT_FALSE(BSlftorrght(&rc, p1, p2, p2, &i, &bad, &turn));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(turn, -1);
}

// Flag 5 means the planes meet in a line, 4 that they coincide and 3 that they are parallel but
// apart. Only with 5 are q and u expected to describe a line.
TEST_F(Lines, PlaneIntersection) {
  BSrc rc = 9;
  const double o[3] = {0, 0, 0}, z[3] = {0, 0, 1}, x[3] = {1, 0, 0};
  int flag = 0;
  double q[3] = {kUnset, kUnset, kUnset}, u[3];
  // The planes z = 0 and x = 0 meet in the y axis, and z cross x gives u = (0, 1, 0). The checks
  // also pin which point of that line is returned: (0, 1, 0), not the shared origin.
  BSpl_pl(o, z, o, x, &flag, q, u, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(flag, 5);
  EXPECT_EQ(u[0], 0);
  EXPECT_EQ(u[1], 1);
  EXPECT_EQ(u[2], 0);
  EXPECT_EQ(q[0], 0);
  EXPECT_EQ(q[1], 1);
  EXPECT_EQ(q[2], 0);

  // A general pair: q lies on both planes and u is along n1 x n2.
  const double p1[3] = {1, 2, 3}, p2[3] = {-1, 0, 4};
  double n1[3] = {1, 2, 2}, n2[3] = {0, 3, -4};
  // The raw normals have lengths 3 and 5. Scaling them to unit length makes the dot products below
  // true distances from the planes.
  for (double &v : n1) v /= 3;
  for (double &v : n2) v /= 5;
  BSpl_pl(p1, n1, p2, n2, &flag, q, u, &rc);
  EXPECT_EQ(flag, 5);
  double d1[3], d2[3];
  for (int i = 0; i < 3; ++i) {
    d1[i] = q[i] - p1[i];
    d2[i] = q[i] - p2[i];
  }
  // A zero dot product with the normal means that q lies in that plane.
  EXPECT_NEAR(BSdotp(&rc, d1, n1), 0, 1e-12);
  EXPECT_NEAR(BSdotp(&rc, d2, n2), 0, 1e-12);
  // The normals are not perpendicular (n1 . n2 = -2/15), so their cross product is about 0.991
  // long. A length of 1 therefore shows that u has been normalised.
  EXPECT_NEAR(BSlenvec(&rc, u), 1, 1e-15);
  EXPECT_NEAR(BSdotp(&rc, u, n1), 0, 1e-15);
  EXPECT_NEAR(BSdotp(&rc, u, n2), 0, 1e-15);

  // Parallel planes: 1e-7 apart coincide, 1e-5 apart do not; q is not written.
  const double near[3] = {0, 0, 1e-7}, far[3] = {0, 0, 1e-5};
  // The calls above filled q, so the sentinel has to be put back before checking that parallel
  // planes leave it alone.
  q[0] = q[1] = q[2] = kUnset;
  BSpl_pl(o, z, near, z, &flag, q, u, &rc);
  EXPECT_EQ(flag, 4);
  BSpl_pl(o, z, far, z, &flag, q, u, &rc);
  EXPECT_EQ(flag, 3);
  EXPECT_EQ(q[0], kUnset);
  EXPECT_EQ(rc, 0);
}

// Points are ordered by one coordinate, the one in which the direction is largest in magnitude.
// The y values 3, -1, 7, 0 give the order 1, 3, 0, 2. Sorting by z would give 3, 1, 2, 0, so the
// tie rule is really tested. The order is ascending although the y component of vec is negative.
TEST_F(Lines, PointsAlongLine) {
  BSrc rc = 9;
  const double pts[12] = {0, 3, 9, 1, -1, 0, 2, 7, 5, 3, 0, -4};
  const double vec[3] = {1, -3, 3};  // y and z tie: y is taken
  int ind[4] = {-1, -1, -1, -1};
  BSsrtptslnv(4, pts, 0, nullptr, vec, ind, &rc);
  EXPECT_EQ(rc, 0);
  const int by_y[4] = {1, 3, 0, 2};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ind[i], by_y[i]);

  // Weighted: the keys are divided by the weights.
  const double w[4] = {1, 1, 10, 1};  // point 2 has y 0.7
  // The keys become 3, -1, 0.7 and 0, which moves point 2 ahead of point 0.
  BSsrtptslnv(4, pts, 1, w, vec, ind, &rc);
  const int by_wy[4] = {1, 3, 2, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ind[i], by_wy[i]);

  // Along the line the points span; the first points coincide.
  const double line[15] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 3, 1, 2, 0, 1};  // direction (-1, 2, 0)
  int subs[5];
  // Points 0 to 2 are equal, so the direction has to come from a later point. Those three share
  // the key y = 1 and may come out in any order, hence only the first and last places are checked.
  // Sorting by x instead would swap these two ends.
  BSsortptsln(5, 0, line, nullptr, subs, &rc);
  EXPECT_EQ(rc, 0);
  // Key: y (the dominant axis of the direction).
  EXPECT_EQ(subs[0], 4);
  EXPECT_EQ(subs[4], 3);

  // One point is too few to order; both routines reject the count.
  BSsrtptslnv(1, pts, 0, nullptr, vec, ind, &rc);
  EXPECT_EQ(rc, BSINARG);
  BSsortptsln(1, 0, pts, nullptr, subs, &rc);
  EXPECT_EQ(rc, BSINARG);
  // Two equal points pass the count check but give no direction. Only BSsortptsln can fail this
  // way here, since BSsrtptslnv is handed its vector.
  const double same[6] = {1, 2, 3, 1, 2, 3};
  BSsortptsln(2, 0, same, nullptr, subs, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
}

// ---- two lines ---------------------------------------------------------------------------

TEST_F(TwoLines, RelativePositionTable) {
  // Code 5 is for lines that cross, 3 for parallel lines that are apart and 2 for skew lines.
  // Collinear points share code 2 with skew lines, so 2 alone does not prove that the lines are
  // skew.
  struct Case {
    double p1[3], p2[3], q1[3], q2[3];
    int code;
  } cases[] = {
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 1, 0}, 5},
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 3},
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, 2},
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, 2},  // collinear points: no plane
  };
  for (const Case &c : cases) {
    BSrc rc = 9;
    EXPECT_EQ(BSrelplnln(&rc, c.p1, c.p2, c.q1, c.q2), c.code);
    EXPECT_EQ(rc, 0);
  }
  BSrc rc = 0;
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0};
  // The first line has no length. The return value 0 is none of the position codes in the table
  // and marks the failure, with the reason in rc.
  EXPECT_EQ(BSrelplnln(&rc, o, o, o, x), 0);
  EXPECT_EQ(rc, BSDEGENERATE);
}

TEST_F(TwoLines, ClosestPoints) {
  BSrc rc = 9;
  const double o[3] = {0, 0, 0}, up[3] = {0, 0, 1}, x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
  TRVboolean parallel = 7;
  double dist = kUnset, p1[3], p2[3];
  // Arguments are both points first, then both directions. The lines are the x axis and a line
  // along y at height 1, so the closest points are the origin and (0, 0, 1).
  EXPECT_TRUE(BSlldist(&rc, o, up, x, y, &parallel, &dist, p1, p2));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(parallel, 0);
  EXPECT_NEAR(dist, 1, 1e-15);
  EXPECT_NEAR(p1[2], 0, 1e-15);
  EXPECT_NEAR(p2[2], 1, 1e-15);

  // Parallel lines have no unique closest pair. The expected choice is halfway between the two
  // given points: x = 0 and x = 4 give x = 2 on both lines.
  const double a[3] = {4, 1, 0};
  EXPECT_TRUE(BSlldist(&rc, o, a, x, x, &parallel, &dist, p1, p2));
  EXPECT_EQ(parallel, 1);
  EXPECT_EQ(p1[0], 2);
  EXPECT_EQ(p1[1], 0);
  EXPECT_EQ(p2[0], 2);
  EXPECT_EQ(p2[1], 1);
  EXPECT_EQ(dist, 1);

  // Random skew lines against the closed form of the common perpendicular.
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> r(-5, 5);
  for (int k = 0; k < 200; ++k) {
    double P[3], Q[3], u[3], v[3];
    for (int i = 0; i < 3; ++i) {
      P[i] = r(gen);
      Q[i] = r(gen);
      u[i] = r(gen);
      v[i] = r(gen);
    }
    EXPECT_TRUE(BSlldist(&rc, P, Q, u, v, &parallel, &dist, p1, p2));
    ASSERT_EQ(rc, 0);
    // Closed form: s, t from the normal equations with the given directions.
    double w[3];
    // The closest points minimise |w + s*u - t*v|. Setting both derivatives to zero gives A*s -
    // B*t = -D and B*s - C*t = -E, which the expressions for s and t below solve.
    for (int i = 0; i < 3; ++i) w[i] = P[i] - Q[i];
    const double A = BSdotp(&rc, u, u), B = BSdotp(&rc, u, v), C = BSdotp(&rc, v, v),
                 D = BSdotp(&rc, u, w), E = BSdotp(&rc, v, w);
    // Equals the squared length of u cross v, so it shrinks to zero as the directions become
    // parallel.
    const double den = A * C - B * B;
    const double s = (B * E - C * D) / den, t = (A * E - B * D) / den;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(p1[i], P[i] + s * u[i], 1e-9);
      EXPECT_NEAR(p2[i], Q[i] + t * v[i], 1e-9);
    }
  }

  // A zero direction still returns true; only rc reports the problem, so callers must look at rc
  // before using dist.
  const double zero[3] = {0, 0, 0};
  dist = kUnset;
  EXPECT_TRUE(BSlldist(&rc, o, up, zero, y, &parallel, &dist, p1, p2));
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(dist, kUnset);
}

TEST_F(TwoLines, IntersectionPoint) {
  BSrc rc = 9;
  const double p1[3] = {0, 0, 0}, p2[3] = {2, 0, 0};
  const double q1[3] = {1, -1, 0}, q2[3] = {1, 1, 0};
  double x[3] = {kUnset, kUnset, kUnset};
  EXPECT_TRUE(BSxln(&rc, p1, p2, q1, q2, x));
  EXPECT_EQ(rc, 0);
  EXPECT_NEAR(x[0], 1, 1e-15);
  EXPECT_NEAR(x[1], 0, 1e-15);
  EXPECT_NEAR(x[2], 0, 1e-15);
  // Each second line is compared with the x axis. Passing 1e-5 above it gives 43. A parallel line
  // gives 46 at 1e-7, where it counts as the same line, and 45 at 1e-5, where it is apart. A line
  // without length is degenerate.
  struct Case {
    double q1[3], q2[3];
    BSrc rc;
  } cases[] = {{{1, -1, 1e-5}, {1, 1, 1e-5}, 43},
               {{0, 1e-7, 0}, {1, 1e-7, 0}, 46},
               {{0, 1e-5, 0}, {1, 1e-5, 0}, 45},
               {{0, 0, 0}, {0, 0, 0}, BSDEGENERATE}};
  for (const Case &c : cases) {
    x[0] = kUnset;
    EXPECT_FALSE(BSxln(&rc, p1, p2, c.q1, c.q2, x));
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(x[0], kUnset);
  }
}

// Gathers everything BSdistll hands back: its return value, rc, the position code, the distance,
// one closest point on each line and their parameters. A parameter is 0 at the first defining
// point of its line and 1 at the second.
struct DistllResult {
  TRVshort result;
  BSrc rc;
  int position;
  double distance;
  TRVpoint points[2];
  double parameters[2];
};

// Presets the distance, points and parameters with the sentinel before the call, so a test can
// tell which of them were written.
DistllResult distll(const TRVpoint l1[2], const TRVpoint l2[2]) {
  DistllResult r{};
  r.rc = 9;
  r.distance = kUnset;
  for (auto &p : r.points)
    for (double &v : p) v = kUnset;
  r.parameters[0] = r.parameters[1] = kUnset;
  r.result = BSdistll(&r.rc, l1, l2, &r.position, &r.distance, r.points, r.parameters);
  return r;
}

TEST_F(TwoLines, ClassificationWithClosestPoints) {
  {
    const TRVpoint l1[2] = {{0, 0, 0}, {1, 0, 0}}, l2[2] = {{0, 1, 1}, {1, 1, 1}};
    const DistllResult r = distll(l1, l2);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.position, 1);
    EXPECT_EQ(r.result, 3);
    EXPECT_EQ(r.points[0][0], 1);
    EXPECT_EQ(r.points[1][0], 1);
    EXPECT_EQ(r.points[1][1], 1);
    EXPECT_EQ(r.points[1][2], 1);
    EXPECT_DOUBLE_EQ(r.distance, std::sqrt(2.0));
    EXPECT_EQ(r.parameters[0], 1);
    EXPECT_EQ(r.parameters[1], 1);
  }
  {
    // Skew lines (position 0): the common perpendicular joins the first points of both lines, so
    // both parameters are 0.
    const TRVpoint l1[2] = {{0, 0, 0}, {1, 0, 0}}, l2[2] = {{0, 0, 1}, {0, 1, 1}};
    const DistllResult r = distll(l1, l2);
    EXPECT_EQ(r.position, 0);
    EXPECT_EQ(r.result, 2);
    EXPECT_NEAR(r.distance, 1, 1e-15);
    EXPECT_NEAR(r.parameters[0], 0, 1e-15);
    EXPECT_NEAR(r.parameters[1], 0, 1e-15);
    EXPECT_NEAR(r.points[1][2], 1, 1e-15);
  }
  {
    const TRVpoint l1[2] = {{0, 0, 0}, {2, 0, 0}}, l2[2] = {{1, -1, 0}, {1, 3, 0}};
    const DistllResult r = distll(l1, l2);
    EXPECT_EQ(r.position, 3);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.distance, 0);
    EXPECT_NEAR(r.points[0][0], 1, 1e-15);
    EXPECT_NEAR(r.parameters[0], 0.5, 1e-15);
    EXPECT_NEAR(r.parameters[1], 0.25, 1e-15);
  }
  {
    // Degenerate first line: success without classification.
    const TRVpoint l1[2] = {{1, 1, 1}, {1, 1, 1}}, l2[2] = {{0, 0, 0}, {1, 0, 0}};
    const DistllResult r = distll(l1, l2);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.rc, 0);
    // Result 1 and distance 0 also occur for crossing lines, so position -1 is what tells this
    // case apart.
    EXPECT_EQ(r.position, -1);
    EXPECT_EQ(r.distance, 0);
    EXPECT_EQ(r.points[0][0], kUnset);
  }
}

TEST_F(TwoLines, CoincidentLinesAreClassified) {
  // Four collinear points, and two lines 1e-8 apart that the plane test sees
  // as one line: both coincident, distance 0, closest points at line_1[1].
  const TRVpoint cases[][4] = {
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {4, 0, 0}},
      {{0, 0, 0}, {1, 1, 0}, {3, 3, 1e-8}, {2, 2, 1e-8}},
      {{0, 0, 0}, {1, 0, 0}, {0, 1e-8, 0}, {1, 1e-8, 0}},
  };
  for (const auto &c : cases) {
    // C arrays cannot be initialised from other arrays, so the points are copied by component.
    const TRVpoint l1[2] = {{c[0][0], c[0][1], c[0][2]}, {c[1][0], c[1][1], c[1][2]}};
    const TRVpoint l2[2] = {{c[2][0], c[2][1], c[2][2]}, {c[3][0], c[3][1], c[3][2]}};
    const DistllResult r = distll(l1, l2);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.position, 2);
    EXPECT_NE(r.result, 0);
    EXPECT_EQ(r.distance, 0);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(r.points[0][i], l1[1][i]);
      EXPECT_EQ(r.points[1][i], l1[1][i]);
    }
    EXPECT_EQ(r.parameters[0], 1);
    // Parameter of line_1[1] on line 2.
    double w[3], y[3];
    for (int i = 0; i < 3; ++i) {
      w[i] = l1[1][i] - l2[0][i];
      y[i] = l2[1][i] - l2[0][i];
    }
    BSrc rc = 0;
    EXPECT_NEAR(r.parameters[1], BSdotp(&rc, w, y) / BSdotp(&rc, y, y), 1e-6);
  }
}

TEST_F(TwoLines, ShortSkewLinesAreClassified) {
  // Directions so short that the closed form's denominator falls below
  // zero_tol: the closest points still come out, scale-free.
  const TRVpoint l1[2] = {{0, 0, 0}, {1e-4, 0, 0}}, l2[2] = {{0, 0, 1}, {0, 1e-4, 1}};
  // Both squared lengths are 1e-8 and the directions are perpendicular, so the denominator is 1e-8
  // * 1e-8 = 1e-16.
  const DistllResult r = distll(l1, l2);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.position, 0);
  EXPECT_NEAR(r.distance, 1, 1e-12);
  EXPECT_NEAR(r.points[0][2], 0, 1e-12);
  EXPECT_NEAR(r.points[1][2], 1, 1e-12);
  EXPECT_NEAR(r.parameters[0], 0, 1e-8);
  EXPECT_NEAR(r.parameters[1], 0, 1e-8);
}

TEST_F(TwoLines, ShortParallelLineGetsItsFoot) {
  // A second line of length 1e-8 (squared length below zero_tol) parallel to
  // the first and 1 apart: still classified with both closest points.
  const TRVpoint l1[2] = {{0, 0, 0}, {1, 0, 0}}, l2[2] = {{0.5, 1, 0}, {0.5 + 1e-8, 1, 0}};
  const DistllResult r = distll(l1, l2);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.position, 1);
  EXPECT_NEAR(r.distance, 1, 1e-7);
  EXPECT_NEAR(r.points[1][0], 1, 1e-7);
  EXPECT_NEAR(r.points[1][1], 1, 1e-15);
}

// ---- two segments ------------------------------------------------------------------------

struct SegCase {
  // The first segment runs from a0 to a1, the second from b0 to b1.
  double a0[3], a1[3], b0[3], b1[3];
  int num;
  // Only the first num entries are compared; the rest are zero-filled.
  double pts[2][3];
  double par1[2], par2[2];
};

// An overlap yields its two ends, ordered along the first segment: for (4, 4) to (0, 0) the point
// (3, 3) comes before (1, 1), with par2 falling from 1 to 0. Segments that only touch end to end
// yield one point. A segment without length takes parameter 0. Each row keeps z = 0 so that the
// planar routine can run on it too.
const SegCase kSegCases[] = {
    {{0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, 1, {{1, 0, 0}}, {0.5}, {0.5}},
    {{0, 0, 0}, {1, 0, 0}, {2, -1, 0}, {2, 1, 0}, 0, {}, {}, {}},
    {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, 2, {{1, 0, 0}, {2, 0, 0}}, {0.5, 1}, {0, 0.5}},
    {{0, 0, 0}, {2, 0, 0}, {3, 0, 0}, {1, 0, 0}, 2, {{1, 0, 0}, {2, 0, 0}}, {0.5, 1}, {1, 0.5}},
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1, {{1, 0, 0}}, {1}, {0}},
    {{0, 0, 0}, {1, 0, 0}, {0, 1e-5, 0}, {1, 1e-5, 0}, 0, {}, {}, {}},
    {{4, 4, 0}, {0, 0, 0}, {1, 1, 0}, {3, 3, 0}, 2, {{3, 3, 0}, {1, 1, 0}}, {0.25, 0.75}, {1, 0}},
    {{0, 0, 0}, {2, 0, 0}, {0.5, 0, 0}, {1.5, 0, 0}, 2, {{0.5, 0, 0}, {1.5, 0, 0}}, {0.25, 0.75},
     {0, 1}},
    // Degenerate segments: a point on the other segment, and one off it.
    {{1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {4, 0, 0}, 1, {{1, 0, 0}}, {0}, {0.25}},
    {{0, 0, 0}, {0, 0, 0}, {0.5, -1, 0}, {0.5, 1, 0}, 0, {}, {}, {}},
    {{0, 0, 0}, {2, 2, 0}, {2, 0, 0}, {2, 0, 0}, 0, {}, {}, {}},
};

TEST_F(Segments, DocumentedCasesIn3DAnd2D) {
  for (const SegCase &c : kSegCases) {
    const TRVpoint l1[2] = {{c.a0[0], c.a0[1], c.a0[2]}, {c.a1[0], c.a1[1], c.a1[2]}};
    const TRVpoint l2[2] = {{c.b0[0], c.b0[1], c.b0[2]}, {c.b1[0], c.b1[1], c.b1[2]}};
    // Variant 0 calls BSxlnln, variants 1 and 2 the form with an option set to 0 and 1. The same
    // answers are expected from all three.
    for (int variant = 0; variant < 3; ++variant) {
      BSrc rc = 9;
      int num = -1;
      TRVpoint pts[2];
      double par1[2], par2[2];
      if (variant == 0) BSxlnln(l1, l2, &num, pts, par1, par2, &rc);
      else BSxlnlnopt(l1, l2, static_cast<TRVshort>(variant - 1), &num, pts, par1, par2, &rc);
      EXPECT_EQ(rc, 0);
      // Stops the test on a wrong count, before the loop could index past the two-element arrays.
      ASSERT_EQ(num, c.num) << "variant " << variant << " case " << c.a0[0] << "," << c.b0[0];
      for (int k = 0; k < num; ++k) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(pts[k][i], c.pts[k][i], 1e-12);
        EXPECT_NEAR(par1[k], c.par1[k], 1e-12);
        EXPECT_NEAR(par2[k], c.par2[k], 1e-12);
      }
    }
    // The same segments without z, which must give the same count, points and parameters.
    const double m1[2][2] = {{c.a0[0], c.a0[1]}, {c.a1[0], c.a1[1]}};
    const double m2[2][2] = {{c.b0[0], c.b0[1]}, {c.b1[0], c.b1[1]}};
    BSrc rc = 9;
    int num = -1;
    double pts[2][2], par1[2], par2[2];
    BSxlnln2d(m1, m2, &num, pts, par1, par2, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(num, c.num);
    for (int k = 0; k < num; ++k) {
      for (int i = 0; i < 2; ++i) EXPECT_NEAR(pts[k][i], c.pts[k][i], 1e-12);
      EXPECT_NEAR(par1[k], c.par1[k], 1e-12);
      EXPECT_NEAR(par2[k], c.par2[k], 1e-12);
    }
  }
}

TEST_F(Segments, CrossingInSpaceAtAMidpoint) {
  // The segments pass 1e-7 apart, close enough to count as crossing. The reported point lies
  // halfway between them, at z = 5e-8.
  const TRVpoint l1[2] = {{0, 0, 0}, {2, 0, 0}}, l2[2] = {{1, -1, 1e-7}, {1, 1, 1e-7}};
  BSrc rc = 9;
  int num = -1;
  TRVpoint pts[2];
  double par1[2], par2[2];
  BSxlnln(l1, l2, &num, pts, par1, par2, &rc);
  ASSERT_EQ(num, 1);
  EXPECT_NEAR(pts[0][2], 5e-8, 1e-20);
}

TEST_F(Segments, RandomPlanarSegmentsAgreeWithTheClosedForm) {
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> r(-3, 3);
  int crossings = 0;
  for (int k = 0; k < 400; ++k) {
    // Each array holds x and y of the first end point, then x and y of the second.
    double a[4], b[4];
    for (int i = 0; i < 4; ++i) {
      a[i] = r(gen);
      b[i] = r(gen);
    }
    const TRVpoint l1[2] = {{a[0], a[1], 0}, {a[2], a[3], 0}}, l2[2] = {{b[0], b[1], 0}, {b[2], b[3], 0}};
    const double m1[2][2] = {{a[0], a[1]}, {a[2], a[3]}}, m2[2][2] = {{b[0], b[1]}, {b[2], b[3]}};
    BSrc rc = 0;
    int n3 = -1, n2 = -1;
    TRVpoint p3[2];
    double p2[2][2], s3[2], t3[2], s2[2], t2[2];
    BSxlnln(l1, l2, &n3, p3, s3, t3, &rc);
    BSxlnln2d(m1, m2, &n2, p2, s2, t2, &rc);
    // Closed form of the crossing of the two carrier lines.
    const double dx1 = a[2] - a[0], dy1 = a[3] - a[1], dx2 = b[2] - b[0], dy2 = b[3] - b[1];
    // Cross product of the two directions. Crossing both sides of a0 + s*d1 = b0 + t*d2 with d2
    // removes t and yields s; crossing with d1 yields t.
    const double den = dx1 * dy2 - dy1 * dx2;
    const double s = ((b[0] - a[0]) * dy2 - (b[1] - a[1]) * dx2) / den;
    const double t = ((b[0] - a[0]) * dy1 - (b[1] - a[1]) * dx1) / den;
    // Clearly inside both segments, by a margin of 1e-9 in the parameters.
    const bool inside = s > 1e-9 && s < 1 - 1e-9 && t > 1e-9 && t < 1 - 1e-9;
    const bool outside = s < -1e-3 || s > 1 + 1e-3 || t < -1e-3 || t > 1 + 1e-3;
    // Hits too close to an end depend on the tolerance of the routine and are skipped. For
    // example, s = 1.0005 with t = 0.5 is neither inside nor outside.
    if (!inside && !outside) continue;
    ASSERT_EQ(n3, inside ? 1 : 0);
    // The spatial and planar routines must agree on the count, also when there is no crossing.
    ASSERT_EQ(n2, n3);
    if (inside) {
      ++crossings;
      EXPECT_NEAR(s3[0], s, 1e-9);
      EXPECT_NEAR(t3[0], t, 1e-9);
      EXPECT_NEAR(s2[0], s, 1e-9);
      EXPECT_NEAR(t2[0], t, 1e-9);
      EXPECT_NEAR(p3[0][0], p2[0][0], 1e-9);
      EXPECT_NEAR(p3[0][1], p2[0][1], 1e-9);
    }
  }
  // Makes sure the random pairs really reached the crossing checks; with misses alone the loop
  // would pass without comparing a single parameter.
  EXPECT_GT(crossings, 20);
}

}  // namespace
