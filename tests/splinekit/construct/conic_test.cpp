// Conic construction and properties: rho-conics against closed forms, the
// arc layout of ellipses and circles, focal properties, and the failures.
#include "construct_fixture.h"

namespace {

double dist3(const std::vector<double> &a, const double *b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// Results of BSconicprp and BScncprop. The tests read r1 and r2 as the semi-axes of an ellipse, r1
// as the radius of a circle or the a of a hyperbola, and f1 as a focus.
struct Props {
  int type = 0;
  double center[3] = {}, r1 = 0, r2 = 0, f1[3] = {}, f2[3] = {}, v1[3] = {}, v2[3] = {},
         v3[3] = {}, v4[3] = {};
};

Props props_of(const TRVbsp_curve &cv) {
  Props p;
  // Preset to a nonzero value so that a call which leaves rc untouched fails the check. The check
  // is an EXPECT because a fatal assertion cannot be used in a function that returns a value.
  BSrc rc = 7;
  BSconicprp(&cv, &p.type, p.center, &p.r1, &p.r2, p.f1, p.f2, p.v1, p.v2, p.v3, p.v4, &rc);
  EXPECT_EQ(rc, 0);
  return p;
}

}  // namespace

TEST_F(ConstructTest, QuarterCircleByRhoConic) {
  // t is a point on both end tangents, not a direction. The shoulder s lies on the line from the
  // chord's midpoint (0.5, 0.5) to t at rho = (0.7071 - 0.5) / 0.5 = 0.4142, which gives the
  // middle weight rho / (1 - rho) = 0.7071.
  const double p0[3] = {1, 0, 0}, p2[3] = {0, 1, 0}, t[3] = {1, 1, 0};
  const double s[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
  Buffer b(8, 3);
  double nrm[3];
  int type = 0;
  BSrc rc = 7;
  ASSERT_TRUE(BSconicgen3(&rc, p0, p2, t, t, s, &b.cv, nrm, &type));
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(type, 9);
  ASSERT_EQ(b.cv.num_poles, 3);
  EXPECT_TRUE(b.cv.rational);
  const double expect[9] = {1, 0, 0, 1, 1, 0, 0, 1, 0};
  const double w[3] = {1, std::sqrt(0.5), 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(b.weights[i], w[i], 1e-12);
    // The stored poles carry their weights, so they are divided out before comparing with the
    // control triangle.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.poles[3 * i + k] / b.weights[i], expect[3 * i + k], 1e-12);
  }
  EXPECT_NEAR(nrm[2], 1.0, 1e-15);
  for (int i = 0; i <= 50; ++i) {
    const auto p = point_at(b.cv, i / 50.0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);
  }
}

TEST_F(ConstructTest, ParabolaByRhoConicIsNotRational) {
  // The shoulder (0, 0) is halfway between the chord's midpoint (0, 1) and the tangent point (0,
  // -1), so rho is 0.5, the middle weight is 1 and no weights are needed.
  const double p0[3] = {-1, 1, 0}, p2[3] = {1, 1, 0}, t[3] = {0, -1, 0}, s[3] = {0, 0, 0};
  Buffer b(8, 3);
  double nrm[3];
  int type = 0;
  BSrc rc = 7;
  ASSERT_TRUE(BSconicgen3(&rc, p0, p2, t, t, s, &b.cv, nrm, &type));
  EXPECT_EQ(type, 6);
  EXPECT_FALSE(b.cv.rational);
  ASSERT_EQ(b.cv.num_poles, 3);
  EXPECT_EQ(std::vector<double>(b.knots.begin(), b.knots.begin() + 6),
            (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_NEAR(b.poles[4], -1.0, 1e-15);
  // Buffer attaches a weights array to every record; it is detached here because this curve is not
  // rational.
  b.cv.weights = nullptr;
  for (int i = 0; i <= 20; ++i) {
    const auto p = point_at(b.cv, i / 20.0);
    EXPECT_NEAR(p[1], p[0] * p[0], 1e-14);  // y = x^2
  }
  const Props pr = props_of(b.cv);
  EXPECT_EQ(pr.type, 6);
  EXPECT_NEAR(pr.v1[0], 0, 1e-14);
  EXPECT_NEAR(pr.v1[1], 0, 1e-14);
  // For y = x^2 the focus lies a quarter above the vertex.
  EXPECT_NEAR(pr.f1[1], 0.25, 1e-14);
}

TEST_F(ConstructTest, RhoConicsSatisfyTheirFocalProperties) {
  // Ends (2, 0) and (0, 1) with tangents of the ellipse x^2/4 + y^2 = 1 and
  // shoulders from the ellipse, then from a hyperbola-giving point.
  const double p0[3] = {2, 0, 0}, p2[3] = {0, 1, 0}, t[3] = {2, 1, 0};
  // Any angle between 0 and pi/2 gives a point on the wanted arc; 0.9 is off the middle, so the
  // shoulder need not lie on the line from the chord's midpoint to t.
  const double ang = 0.9;
  const double s_ell[3] = {2 * std::cos(ang), std::sin(ang), 0};
  Buffer b(8, 3);
  double nrm[3];
  int type = 0;
  BSrc rc = 7;
  ASSERT_TRUE(BSconicgen3(&rc, p0, p2, t, t, s_ell, &b.cv, nrm, &type));
  EXPECT_EQ(type, 8);
  for (int i = 0; i <= 40; ++i) {
    const auto p = point_at(b.cv, i / 40.0);
    EXPECT_NEAR(p[0] * p[0] / 4 + p[1] * p[1], 1.0, 1e-12);
  }
  Props pr = props_of(b.cv);
  ASSERT_EQ(pr.type, 8);
  EXPECT_NEAR(pr.r1, 2.0, 1e-10);
  EXPECT_NEAR(pr.r2, 1.0, 1e-10);
  for (int i = 0; i <= 20; ++i) {
    const auto p = point_at(b.cv, i / 20.0);
    // The distances from a point of an ellipse to its foci add up to the major axis, here 4.
    EXPECT_NEAR(dist3(p, pr.f1) + dist3(p, pr.f2), 2 * pr.r1, 1e-10);
  }
  // A shoulder beyond the ellipse, inside the tangent triangle: a hyperbola
  // whose points have |d1 - d2| = 2a about the foci BScncprop reports.
  const double s_hyp[3] = {1.6, 0.8, 0};
  // With respect to p0, t and p2 the shoulder has barycentric coordinates 0.2, 0.6 and 0.2, so the
  // middle weight is 0.6 / (2 * sqrt(0.2 * 0.2)) = 1.5. A weight above 1 means a hyperbola, 1 a
  // parabola and below 1 an ellipse.
  ASSERT_TRUE(BSconicgen3(&rc, p0, p2, t, t, s_hyp, &b.cv, nrm, &type));
  EXPECT_EQ(type, 7);
  ASSERT_EQ(b.cv.num_poles, 3);
  double e[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) e[i][k] = b.poles[3 * i + k] / b.weights[i];
  const double un[3] = {0, 0, 1};
  ASSERT_TRUE(BScncprop(&rc, un, e[0], e[1], e[2], &b.weights[0], &b.weights[1], &b.weights[2],
                        &pr.type, pr.center, &pr.r1, &pr.r2, pr.f1, pr.f2, pr.v1, pr.v2, pr.v3,
                        pr.v4));
  ASSERT_EQ(pr.type, 7);
  double f2[3];
  // The second focus is the mirror image of f1 in the centre, which ties the reported centre into
  // the check as well.
  for (int k = 0; k < 3; ++k) f2[k] = 2 * pr.center[k] - pr.f1[k];
  for (int i = 0; i <= 20; ++i) {
    const auto p = point_at(b.cv, i / 20.0);
    EXPECT_NEAR(std::fabs(dist3(p, pr.f1) - dist3(p, f2)), 2 * pr.r1, 1e-9);
  }
  // Parabola: distance to the focus equals distance to the directrix.
  const double q0[3] = {-1, 1, 0}, q2[3] = {1, 1, 0}, qt[3] = {0, -1, 0}, qs[3] = {0, 0, 0};
  const double w1 = 1;
  ASSERT_TRUE(BScncprop(&rc, un, q0, qt, q2, &w1, &w1, &w1, &pr.type, pr.center, &pr.r1, &pr.r2,
                        pr.f1, pr.f2, pr.v1, pr.v2, pr.v3, pr.v4));
  EXPECT_EQ(pr.type, 6);
  (void)qs;
  // The directrix is y = -1/4, so a point's distance to it is y + 0.25. The step 0.125 is exact in
  // binary, so the loop does reach x = 1.
  for (double x = -1; x <= 1; x += 0.125) {
    const std::vector<double> p = {x, x * x, 0};
    EXPECT_NEAR(dist3(p, pr.f1), p[1] + 0.25, 1e-14);
  }
}

TEST_F(ConstructTest, ConicPropertiesOfTheDocumentedSegments) {
  const double un[3] = {0, 0, 1};
  Props pr;
  BSrc rc = 7;
  const double c = std::sqrt(0.5), one = 1;
  const double a0[3] = {1, 0, 0}, a1[3] = {1, 1, 0}, a2[3] = {0, 1, 0};
  ASSERT_TRUE(BScncprop(&rc, un, a0, a1, a2, &one, &c, &one, &pr.type, pr.center, &pr.r1, &pr.r2,
                        pr.f1, pr.f2, pr.v1, pr.v2, pr.v3, pr.v4));
  EXPECT_EQ(pr.type, 9);
  EXPECT_NEAR(pr.r1, 1.0, 1e-14);
  EXPECT_NEAR(pr.center[0], 0.0, 1e-14);
  // Stretching the quarter circle by 2 in x keeps its weights and yields the ellipse with
  // semi-axes 2 and 1, whose foci are sqrt(4 - 1) from the centre.
  const double b0[3] = {2, 0, 0}, b1[3] = {2, 1, 0};
  ASSERT_TRUE(BScncprop(&rc, un, b0, b1, a2, &one, &c, &one, &pr.type, pr.center, &pr.r1, &pr.r2,
                        pr.f1, pr.f2, pr.v1, pr.v2, pr.v3, pr.v4));
  EXPECT_EQ(pr.type, 8);
  EXPECT_NEAR(pr.r1, 2.0, 1e-14);
  EXPECT_NEAR(pr.r2, 1.0, 1e-14);
  // The absolute value leaves open which focus comes first; the whole-curve call below does check
  // that order.
  EXPECT_NEAR(std::fabs(pr.f1[0]), std::sqrt(3.0), 1e-14);
  EXPECT_NEAR(pr.f1[1], 0, 1e-14);
  // Whole curve: the major vertex nearer the start comes first.
  Curve ell(3, {0, 0, 0, 1, 1, 1}, {2, 0, 0, 2, 1, 0, 0, 1, 0}, {1, c, 1});
  pr = props_of(ell.cv);
  EXPECT_EQ(pr.type, 8);
  EXPECT_NEAR(pr.v1[0], 2.0, 1e-14);
  EXPECT_NEAR(pr.f1[0], std::sqrt(3.0), 1e-14);
  // Failures: collinear poles, weights, layouts.
  const double z = 2e-10;
  // A middle weight this close to zero flattens the segment onto its chord, leaving no conic to
  // measure.
  EXPECT_FALSE(BScncprop(&rc, un, a0, a1, a2, &one, &z, &one, &pr.type, pr.center, &pr.r1,
                         &pr.r2, pr.f1, pr.f2, pr.v1, pr.v2, pr.v3, pr.v4));
  EXPECT_EQ(rc, BSDEGENERATE);
  // The last pole repeats the first, so the three poles lie on one line.
  EXPECT_FALSE(BScncprop(&rc, un, a0, a1, a0, &one, &c, &one, &pr.type, pr.center, &pr.r1,
                         &pr.r2, pr.f1, pr.f2, pr.v1, pr.v2, pr.v3, pr.v4));
  EXPECT_EQ(rc, BSCOLLINEAR);
  // Quadratic spans that share their joints have 2k + 1 poles, so four poles cannot be such a
  // layout.
  Curve four(3, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
  BSconicprp(&four.cv, &pr.type, pr.center, &pr.r1, &pr.r2, pr.f1, pr.f2, pr.v1, pr.v2, pr.v3,
             pr.v4, &rc);
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(ConstructTest, ConicGenusAndSplits) {
  BSrc rc = 7;
  const double a0[3] = {1, 0, 0}, a2[3] = {0, 1, 0}, t[3] = {1, 1, 0};
  const double s[3] = {std::sqrt(0.5), std::sqrt(0.5), 0};
  // BSgenus answers 8 for circle data too; BSconicgen3 reports 9 for the same points.
  EXPECT_EQ(BSgenus(&rc, a0, a2, s, t, t), 8);
  const double q0[3] = {-1, 1, 0}, q2[3] = {1, 1, 0}, qt[3] = {0, -1, 0}, o[3] = {0, 0, 0};
  EXPECT_EQ(BSgenus(&rc, q0, q2, o, qt, qt), 6);
  double l0[3], l1[3], l2[3], r0[3], r1[3], r2[3], nr = 0;
  const double half = 0.5;
  // Halving a segment at its shoulder gives rho 1 / (1 + sqrt(2 * (1 - rho))), so a parabola keeps
  // 0.5.
  EXPECT_TRUE(BSrhosplit1(&rc, q0, qt, q2, &half, l0, l1, l2, r0, r1, r2, &nr));
  EXPECT_EQ(nr, 0.5);
  // A far-side shoulder of an ellipse: two segments, still on the ellipse.
  const double p0[3] = {2, 0, 0}, p2[3] = {0, 1, 0}, tt[3] = {2, 1, 0};
  // At 2.5 radians the shoulder is past p2, so the arc must go the long way round. One segment
  // with positive weights stays inside its control triangle and cannot get there, hence at least
  // two segments and five poles.
  const double far[3] = {2 * std::cos(2.5), std::sin(2.5), 0};
  Buffer b(8, 3);
  double nrm[3];
  int type = 0;
  ASSERT_TRUE(BSconicgen3(&rc, p0, p2, tt, tt, far, &b.cv, nrm, &type));
  EXPECT_EQ(type, 8);
  EXPECT_GE(b.cv.num_poles, 5);
  for (int i = 0; i <= 60; ++i) {
    const auto p = point_at(b.cv, i / 60.0);
    EXPECT_NEAR(p[0] * p[0] / 4 + p[1] * p[1], 1.0, 1e-12);
  }
  // A far-side shoulder whose rho is not that of an ellipse is refused.
  const double pfar[3] = {1.4, 1.9, 0};
  // Relative to q0, qt and q2 this point has coordinates 0.025, -0.45 and 1.425, a middle weight
  // of about -1.19. Beyond -1 the curve is a hyperbola that would pass through infinity on its
  // way.
  EXPECT_FALSE(BSconicgen3(&rc, q0, q2, qt, qt, pfar, &b.cv, nrm, &type));
  EXPECT_EQ(rc, BSINARG);
  // Parallel end tangents: two segments with newrho 1 / (1 + sqrt 2).
  const double h0[3] = {1, 0, 0}, h2[3] = {-1, 0, 0}, ht0[3] = {1, 1, 0}, ht2[3] = {-1, 1, 0};
  const double top[3] = {0, 1, 0};
  // The tangents x = 1 and x = -1 do not meet, so there is no corner for a single segment; each
  // half becomes a quarter circle with rho 0.4142.
  ASSERT_TRUE(BSconicgen3(&rc, h0, h2, ht0, ht2, top, &b.cv, nrm, &type));
  EXPECT_EQ(type, 9);
  for (int i = 0; i <= 40; ++i) {
    const auto p = point_at(b.cv, i / 40.0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);
  }
}

TEST_F(ConstructTest, ConicWriterRefusesMissingArrays) {
  // A missing poles or knots array fails with BSNULL like every constructor.
  const double p0[3] = {1, 0, 0}, p1[3] = {1, 1, 0}, p2[3] = {0, 1, 0}, rho = 0.4;
  const int one = 1, bad = 2;
  int type = 0;
  double nrm[3];
  BSrc rc = 0;
  Buffer b(8, 3);
  // One array is taken away at a time and put back before the next call, so each BSNULL can be
  // traced to a single pointer.
  b.cv.poles = nullptr;
  EXPECT_FALSE(BSconicgen4(&rc, &b.cv, &one, &type, &rho, &rho, p0, p1, p2, p0, p0, p0, p0, p0,
                           nrm));
  EXPECT_EQ(rc, BSNULL);
  b.cv.poles = b.poles.data();
  b.cv.knots = nullptr;
  EXPECT_FALSE(BSconicgen4(&rc, &b.cv, &one, &type, &rho, &rho, p0, p1, p2, p0, p0, p0, p0, p0,
                           nrm));
  EXPECT_EQ(rc, BSNULL);
  b.cv.knots = b.knots.data();
  // rho 0.4 gives a middle weight of 0.4 / 0.6, so this conic is rational and needs the weights
  // array too.
  b.cv.weights = nullptr;
  EXPECT_FALSE(BSconicgen4(&rc, &b.cv, &one, &type, &rho, &rho, p0, p1, p2, p0, p0, p0, p0, p0,
                           nrm));
  EXPECT_EQ(rc, BSNULL);
  b.cv.weights = b.weights.data();
  // All arrays are back in place, so the refusal comes from the value 2 alone.
  EXPECT_FALSE(BSconicgen4(&rc, &b.cv, &bad, &type, &rho, &rho, p0, p1, p2, p0, p0, p0, p0, p0,
                           nrm));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_FALSE(BSconicgen0(&rc, nullptr));
  EXPECT_EQ(rc, BSINARG);
}

TEST_F(ConstructTest, ConicThroughThreePointsChoosesItsEnds) {
  // Parabola y = x^2: pfirst (-1, 1), plast (0, 0) and p3 (1, 1); plast lies
  // between the others, so the arc runs from pfirst to p3 with plast as
  // shoulder.
  const double pf[3] = {-1, 1, 0}, pl[3] = {0, 0, 0}, p3[3] = {1, 1, 0};
  // Points on the end tangents again: from (-1, 1) to (0, -1) the slope is -2, that of y = x^2 at
  // -1, and (1, 0) gives the horizontal tangent at the origin.
  const double tf[3] = {0, -1, 0}, tl[3] = {1, 0, 0};
  Buffer b(8, 3);
  double nrm[3];
  int type = 0;
  BSrc rc = 7;
  ASSERT_TRUE(BSconic32(&rc, pf, p3, pl, tf, tl, &b.cv, nrm, &type));
  EXPECT_EQ(type, 6);
  const auto s = point_at(b.cv, 0), e = point_at(b.cv, 1);
  // The absolute values accept either direction of travel; what matters is that neither end is the
  // middle point pl.
  EXPECT_NEAR(std::fabs(s[0]), 1, 1e-12);
  EXPECT_NEAR(std::fabs(e[0]), 1, 1e-12);
  b.cv.weights = b.cv.rational ? b.cv.weights : nullptr;
  for (int i = 0; i <= 20; ++i) {
    const auto p = point_at(b.cv, i / 20.0);
    EXPECT_NEAR(p[1], p[0] * p[0], 1e-12);
  }
  // Collinear data is refused.
  const double c3[3] = {1, 2, 0};
  // The first and third points are the same, so the data are collinear wherever c3 lies.
  EXPECT_FALSE(BSconic32(&rc, pf, c3, pf, tf, tl, &b.cv, nrm, &type));
  EXPECT_EQ(rc, BSINARG);
}
