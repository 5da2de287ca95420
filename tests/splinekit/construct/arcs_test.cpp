// Circular arcs and circles: points on the circle at dense parameters, in the
// plane, the right sense of travel, the span counts and the documented records.
#include "construct_fixture.h"

namespace {

// Every sampled point lies on the circle (centre o, radius r) in the plane with
// normal n, and the polar angle about n grows monotonically from 0 to sweep.
void expect_on_arc(const TRVbsp_curve &cv, const double *o, double r, const double *n,
                   const double *start, double sweep) {
  // v is the direction from the centre to start and w is n x v, so angles measured from v towards
  // w grow counter-clockwise about n. That needs n to have unit length and be square to v; a
  // longer n would stretch w and falsify both the angles and the off-plane distance.
  double v[3], w[3];
  for (int c = 0; c < 3; ++c) v[c] = (start[c] - o[c]) / r;
  w[0] = n[1] * v[2] - n[2] * v[1];
  w[1] = n[2] * v[0] - n[0] * v[2];
  w[2] = n[0] * v[1] - n[1] * v[0];
  // Starts a hair below zero so that a first angle of, say, -1e-16 from rounding still counts as
  // growth.
  double prev = -1e-12;
  for (int i = 0; i <= 400; ++i) {
    const double t = i / 400.0;
    const auto p = point_at(cv, t);
    double d[3], len = 0, off = 0, x = 0, y = 0;
    for (int c = 0; c < 3; ++c) {
      d[c] = p[c] - o[c];
      len += d[c] * d[c];
      off += d[c] * n[c];
      x += d[c] * v[c];
      y += d[c] * w[c];
    }
    EXPECT_NEAR(std::sqrt(len), r, 1e-12 * std::max(1.0, r)) << t;
    EXPECT_NEAR(off, 0.0, 1e-12 * std::max(1.0, r)) << t;
    double ang = std::atan2(y, x);
    // atan2 returns values from -pi to pi, so angles past the half turn are shifted up: -pi/2
    // becomes 3 pi/2. The margin keeps a start point that rounds to just below zero from jumping
    // to a full turn.
    if (ang < -1e-9) ang += 2 * kPi;
    // The last sample of a full circle is back at the start and measures about 0; it is counted as
    // 2 pi, or the growth check and the sweep check would both fail.
    if (i == 400 && sweep > 2 * kPi - 1e-9 && ang < 1e-6) ang = 2 * kPi;
    EXPECT_GE(ang, prev - 1e-12) << t;
    prev = ang;
  }
  EXPECT_NEAR(prev, sweep, 1e-9);
}

}  // namespace

TEST_F(ConstructTest, QuarterArcHasTheDocumentedRecord) {
  const double b0[3] = {1, 0, 0}, o[3] = {0, 0, 0}, e[3] = {0, 1, 0}, n[3] = {0, 0, 1};
  Buffer b;
  double unit[3];
  int type = 0;
  BSrc rc = 99;
  ASSERT_TRUE(BSprepcarc(&rc, b0, o, e, n, &b.cv, unit, &type));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(type, 9);
  EXPECT_EQ(b.cv.num_poles, 3);
  EXPECT_EQ(b.cv.num_knots, 6);
  const double c = std::cos(kPi / 4);
  // Poles are stored multiplied by their weights: the middle pole is the tangent corner (1, 1)
  // with weight cos 45 degrees, so both stored coordinates are about 0.7071.
  EXPECT_NEAR(b.weights[1], c, 1e-15);
  EXPECT_NEAR(b.poles[3], c, 1e-15);
  EXPECT_NEAR(b.poles[4], c, 1e-15);
  EXPECT_EQ(b.poles[6], 0.0);
  EXPECT_EQ(b.poles[7], 1.0);
  EXPECT_EQ(b.cv.planar, 1);
  EXPECT_EQ(b.cv.phy_closed, 0);
  expect_on_arc(b.cv, o, 1.0, n, b0, kPi / 2);

  // The other sense: 270 degrees in three spans with the 180 degree pole exact.
  const double down[3] = {0, 0, -1};
  Buffer d;
  ASSERT_TRUE(BSprepcarc(&rc, b0, o, e, down, &d.cv, unit, &type));
  // Three spans of 90 degrees share their joints, which makes 2 * 3 + 1 poles. Pole 4, at offset
  // 12, closes the second span at (-1, 0).
  EXPECT_EQ(d.cv.num_poles, 7);
  EXPECT_EQ(d.knots[3], 1.0 / 3.0);
  EXPECT_EQ(d.knots[5], 2.0 / 3.0);
  EXPECT_NEAR(d.weights[1], c, 1e-14);
  EXPECT_EQ(d.poles[12], -1.0);
  EXPECT_EQ(d.poles[13], 0.0);
  expect_on_arc(d.cv, o, 1.0, down, b0, 1.5 * kPi);
}

TEST_F(ConstructTest, SpanCountsFollowTheSweep) {
  struct Case {
    double deg;
    int poles;
  };
  // A span covers at most 120 degrees; the cases at 120 and 240 sit on the limits and still take
  // the smaller count.
  const Case cases[] = {{10, 3}, {90, 3}, {120, 3}, {120.0001, 5}, {180, 5}, {240, 5},
                        {240.0001, 7}, {300, 7}, {359.9, 7}};
  const double o[3] = {1, 2, 3}, r = 2.5;
  const double n[3] = {0, 0.6, 0.8};  // a tilted plane
  const double v[3] = {1, 0, 0}, w[3] = {0, 0.8, -0.6};
  for (const auto &c : cases) {
    const double th = c.deg * kPi / 180;
    double b0[3], e[3];
    for (int k = 0; k < 3; ++k) {
      b0[k] = o[k] + r * v[k];
      e[k] = o[k] + 3.0 * (std::cos(th) * v[k] + std::sin(th) * w[k]);  // off the circle
    }
    Buffer b;
    double unit[3];
    BSrc rc = 99;
    ASSERT_TRUE(BSprepcarc(&rc, b0, o, e, n, &b.cv, unit, nullptr)) << c.deg;
    EXPECT_EQ(b.cv.num_poles, c.poles) << c.deg;
    // Inverts poles = 2k + 1. The odd poles are the middle ones of spans opening th / k, so their
    // weight is the cosine of half that: 240 degrees gives k = 2 and cos 60 = 0.5.
    const int k = (c.poles - 1) / 2;
    for (int i = 1; i < c.poles; i += 2)
      EXPECT_NEAR(b.weights[i], std::cos(th / (2 * k)), 1e-9) << c.deg;
    if (c.deg == 120) {
      EXPECT_NEAR(b.weights[1], 0.5, 1e-12);
    }
    expect_on_arc(b.cv, o, r, n, b0, th);
  }
}

TEST_F(ConstructTest, ArcFailures) {
  const double o[3] = {0, 0, 0}, b0[3] = {1, 0, 0}, n[3] = {0, 0, 1}, zero[3] = {0, 0, 0};
  const double along[3] = {1, 0, 0}, e[3] = {0, 1, 0};
  double unit[3];
  Buffer b;
  BSrc rc = 0;
  // An end at the start, at the centre or farther out on the start's ray defines no sweep; it is
  // refused, not read as a full circle.
  EXPECT_FALSE(BSprepcarc(&rc, b0, o, b0, n, &b.cv, unit, nullptr));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_FALSE(BSprepcarc(&rc, b0, o, o, n, &b.cv, unit, nullptr));
  EXPECT_EQ(rc, BSINARG);
  const double same_ray[3] = {5, 0, 0};
  EXPECT_FALSE(BSprepcarc(&rc, b0, o, same_ray, n, &b.cv, unit, nullptr));
  EXPECT_EQ(rc, BSINARG);
  // Normals fail with a different code: a zero one has no direction, and one along the start
  // radius cannot be square to it.
  EXPECT_FALSE(BSprepcarc(&rc, b0, o, e, zero, &b.cv, unit, nullptr));
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_FALSE(BSprepcarc(&rc, b0, o, e, along, &b.cv, unit, nullptr));
  EXPECT_EQ(rc, BSDEGENERATE);
  TRVbsp_curve bare{};
  EXPECT_FALSE(BSprepcarc(&rc, b0, o, e, n, &bare, unit, nullptr));
  EXPECT_EQ(rc, BSNULL);
  // The end point is moved onto the circle along its ray.
  const double far[3] = {0, 5, 0};
  EXPECT_TRUE(BSprepcarc(&rc, b0, o, far, n, &b.cv, unit, nullptr));
  EXPECT_EQ(b.poles[6], 0.0);
  EXPECT_EQ(b.poles[7], 1.0);
}

TEST_F(ConstructTest, FullCircles) {
  const double o[3] = {0, 0, 0}, r = 2.0;
  Buffer b;
  BSrc rc = 99;
  ASSERT_TRUE(BScirrdcr(&rc, &r, o, &b.cv));
  EXPECT_EQ(b.cv.phy_closed, 1);
  EXPECT_EQ(b.poles[0], 2.0);
  EXPECT_EQ(std::vector<double>(b.weights.begin(), b.weights.begin() + 7),
            (std::vector<double>{1, 0.5, 1, 0.5, 1, 0.5, 1}));
  const double z[3] = {0, 0, 1};
  const double start[3] = {2, 0, 0};
  expect_on_arc(b.cv, o, r, z, start, 2 * kPi);
  // A rational quadratic arc does not turn at constant speed, so parameter 0.25 is only near a
  // quarter turn and the bounds are loose.
  const auto quarter = point_at(b.cv, 0.25);
  EXPECT_NEAR(quarter[0], 2 * std::cos(kPi / 2 * 1.0), 0.3);  // passes (0, 2) a quarter turn on
  EXPECT_GT(quarter[1], 1.5);
  for (double bad : {0.0, -1.0, 5e-7}) {
    EXPECT_FALSE(BScirrdcr(&rc, &bad, o, &b.cv));
    EXPECT_EQ(rc, BSINARG);
  }
  EXPECT_FALSE(BSprepcirc(&rc, o, nullptr, z, &b.cv, nullptr, nullptr));
  EXPECT_EQ(rc, BSNULL);

  // Starting at a given point in a tilted plane.
  const double c[3] = {1, 1, 1}, n[3] = {1, 1, 1}, st[3] = {2, 0, 1};
  Buffer p;
  int type = 0;
  double unit[3];
  ASSERT_TRUE(BSprepcircp(&rc, c, st, n, &p.cv, unit, &type));
  EXPECT_EQ(type, 9);
  // The first pole and the last, at offset 18, must equal the given start bit for bit, so the
  // circle closes without a gap.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p.poles[k], st[k]);
    EXPECT_EQ(p.poles[18 + k], st[k]);
    EXPECT_NEAR(unit[k], 1 / std::sqrt(3.0), 1e-15);
  }
  expect_on_arc(p.cv, c, std::sqrt(2.0), unit, st, 2 * kPi);
  const double zero[3] = {0, 0, 0};
  // A zero normal is BSINARG here, whereas BSprepcarc answers BSDEGENERATE.
  EXPECT_FALSE(BSprepcircp(&rc, c, st, zero, &p.cv, unit, &type));
  EXPECT_EQ(rc, BSINARG);

  Buffer q;
  ASSERT_TRUE(BSprepcirc(&rc, c, &r, n, &q.cv, unit, &type));
  // BSprepcirc is given no start point, so the angles are measured from the first pole it wrote.
  double start2[3];
  for (int k = 0; k < 3; ++k) start2[k] = q.poles[k];
  expect_on_arc(q.cv, c, r, unit, start2, 2 * kPi);
}

TEST_F(ConstructTest, ArcThroughThreePoints) {
  const double p1[3] = {1, 0, 0}, up[3] = {0, 1, 0}, down[3] = {0, -1, 0}, p3[3] = {-1, 0, 0};
  const double o[3] = {0, 0, 0}, pz[3] = {0, 0, 1}, nz[3] = {0, 0, -1};
  Buffer b;
  BSrc rc = 99;
  // Both arcs share their end points; the middle point alone picks the upper or lower half, hence
  // the opposite normals.
  ASSERT_TRUE(BSarc3pts(&rc, p1, up, p3, &b.cv));
  expect_on_arc(b.cv, o, 1.0, pz, p1, kPi);
  ASSERT_TRUE(BSarc3pts(&rc, p1, down, p3, &b.cv));
  expect_on_arc(b.cv, o, 1.0, nz, p1, kPi);
  const double line[3] = {0, 0, 0};
  EXPECT_FALSE(BSarc3pts(&rc, p1, line, p3, &b.cv));
  EXPECT_EQ(rc, BSCOLLINEAR);
  // A general triangle: the arc passes through the middle point.
  const double a[3] = {3, 1, 2}, m[3] = {0.5, 4, 2}, c[3] = {-2, 0.5, 2};
  ASSERT_TRUE(BSarc3pts(&rc, a, m, c, &b.cv));
  // The samples need not hit m exactly. The arc is about 9.5 long, so 2000 steps are roughly 0.005
  // apart and the nearest sample stays within the bound.
  double best = 1e9;
  for (int i = 0; i <= 2000; ++i) {
    const auto p = point_at(b.cv, i / 2000.0);
    best = std::min(best, std::hypot(p[0] - m[0], p[1] - m[1], p[2] - m[2]));
  }
  EXPECT_LT(best, 5e-3);
}
