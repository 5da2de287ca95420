// Point sets: point/line/plane classification and its wrappers, boxes,
// average points, polar order, convex hull (against a monotone-chain hull
// written here) and the orientation of a point sequence.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "../eval/eval_fixture.h"

namespace geometry_sets_test {

namespace {

using Classify = EvalTest;
using Boxes = EvalTest;
using PointSets = EvalTest;

// Exercises the point-set routines on small inputs with answers known by hand and on larger ones
// whose answers are recomputed here. Many outputs are first filled with kUnset or another
// impossible value, so a test can tell what a routine wrote from what it left alone; the failure
// cases depend on this. The classifier is reached through classify and its wrappers are called
// directly, while hull results are matched with monotone_chain whatever vertex they start from.
// Where log_name is read, the order of the failing calls in the test matters.
constexpr double kUnset = -777.0;

// Result of one classification. The start values survive a rejected call, and DocumentedCases
// checks exactly that for code, pt and err.
struct Fit {
  BSrc rc = 9;
  int code = -5;
  double pt[3] = {kUnset, kUnset, kUnset};
  double vec[3] = {kUnset, kUnset, kUnset};
  double err = kUnset;
};

// When w is given, pts must hold coordinates already multiplied by their weights, as in
// WeightsAreDividedOut.
Fit classify(const std::vector<double> &pts, int option, const double *w = nullptr) {
  Fit f;
  BSlsqptlnpl(static_cast<int>(pts.size() / 3), pts.data(), w, option, &f.code, f.pt, f.vec,
              &f.err, &f.rc);
  return f;
}

TEST_F(Classify, DocumentedCases) {
  // Under every option a single point, or points 4e-7 apart, must give code 1 and leave vec
  // unwritten, as a point has no direction.
  for (int option = 1; option <= 4; ++option) {
    const Fit one = classify({1, 2, 3}, option);
    EXPECT_EQ(one.code, 1);
    EXPECT_EQ(one.err, 0);
    EXPECT_EQ(one.vec[0], kUnset);
    const Fit near = classify({1, 2, 3, 1 + 4e-7, 2, 3, 1, 2 - 4e-7, 3}, option);
    EXPECT_EQ(near.code, 1);
    EXPECT_EQ(near.vec[0], kUnset);
  }
  {
    // Three points off a line count as a plane even under option 2. The reported point is the
    // corner at the origin, not the mean (1/3, 1/3).
    const Fit f = classify({0, 0, 0, 1, 0, 0, 0, 1, 0}, 2);
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.code, 3);
    EXPECT_EQ(f.pt[0], 0);
    EXPECT_EQ(f.pt[1], 0);
    EXPECT_NEAR(f.vec[2], 1, 1e-15);
  }
  {
    // The third point is 1e-7 off the axis, within tolerance. The direction is (2, 1e-7) scaled to
    // (1, 5e-8), whose length is sqrt(1 + 25e-16), and the reported point has the mean x, 1.
    const Fit f = classify({0, 0, 0, 1, 0, 0, 2, 1e-7, 0}, 3);
    EXPECT_EQ(f.code, 2);
    const double n = std::sqrt(1 + 25e-16);
    EXPECT_NEAR(f.vec[0], 1 / n, 1e-15);
    EXPECT_NEAR(f.vec[1], 5e-8 / n, 1e-20);
    EXPECT_NEAR(f.pt[0], 1, 1e-15);
  }
  {
    // The normal follows the order of the points: counterclockwise in x, y gives +z and the
    // reversed turn gives -z. The reported point is the centre.
    const Fit ccw = classify({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, 3);
    EXPECT_EQ(ccw.code, 3);
    EXPECT_EQ(ccw.err, 0);
    EXPECT_NEAR(ccw.vec[2], 1, 1e-15);
    EXPECT_EQ(ccw.pt[0], 0.5);
    EXPECT_EQ(ccw.pt[1], 0.5);
    const Fit cw = classify({0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, 3);
    EXPECT_EQ(cw.code, 3);
    EXPECT_NEAR(cw.vec[2], -1, 1e-15);
  }
  {
    // The best plane has normal (1, 1, 1) / sqrt(3) and passes through the mean (1/4, 1/4, 1/4).
    // The origin lies sqrt(3)/4 = 0.433 on one side and the other three corners 0.144 on the
    // other, so option 3 reports 0.433 and option 4 the sum, 0.577.
    const std::vector<double> tetra = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    const Fit f3 = classify(tetra, 3);
    EXPECT_EQ(f3.code, 4);
    EXPECT_NEAR(std::fabs(f3.vec[0]), 1 / std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(f3.vec[0], f3.vec[1], 1e-9);
    EXPECT_NEAR(f3.vec[0], f3.vec[2], 1e-9);
    EXPECT_NEAR(f3.err, std::sqrt(3.0) / 4, 1e-7);
    const Fit f4 = classify(tetra, 4);
    EXPECT_EQ(f4.code, 4);
    EXPECT_NEAR(f4.err, 1 / std::sqrt(3.0), 1e-7);
  }
  {
    // Two of four points coincide: handled as three.
    const Fit f = classify({0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
    EXPECT_EQ(f.code, 3);
    EXPECT_NEAR(std::fabs(f.vec[2]), 1, 1e-15);
    // Here the three distinct points lie on the x axis, so the repeated one must not turn the line
    // into a plane.
    const Fit g = classify({0, 0, 0, 1, 0, 0, 1, 0, 0, 3, 0, 0}, 3);
    EXPECT_EQ(g.code, 2);
  }
  // The values just outside the valid options 1 to 4 must be refused before any output is written.
  for (int bad : {0, 5}) {
    const Fit f = classify({0, 0, 0, 1, 0, 0}, bad);
    EXPECT_EQ(f.rc, BSINARG);
    EXPECT_EQ(f.code, -5);
    EXPECT_EQ(f.err, kUnset);
    EXPECT_EQ(f.pt[0], kUnset);
  }
  const Fit none = classify({}, 3);
  EXPECT_EQ(none.rc, BSINARG);
  EXPECT_EQ(none.pt[0], kUnset);
}

TEST_F(Classify, WeightsAreDividedOut) {
  // The unit square as weighted poles.
  const std::vector<double> w = {2, 1, 4, 0.5};
  // The corner (1, 1, 1) with weight 4 is stored as (4, 4, 4). Only after division do all four
  // corners lie at z = 1, which the check on pt[2] relies on.
  const double cart[4][3] = {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  std::vector<double> poles;
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) poles.push_back(cart[i][c] * w[i]);
  const Fit f = classify(poles, 3, w.data());
  EXPECT_EQ(f.code, 3);
  EXPECT_NEAR(f.pt[2], 1, 1e-15);
  EXPECT_NEAR(f.vec[2], 1, 1e-15);
}

TEST_F(Classify, ManyPointsOnALineAndInAPlane) {
  // More than 33 points: the working copy comes from scratch memory.
  std::vector<double> line, plane, cloud;
  for (int i = 0; i < 60; ++i) {
    const double t = i * 0.1;
    // Every point lies along (1, -2, 3), of length sqrt(14), hence the expected y component of 2 /
    // sqrt(14) below.
    line.insert(line.end(), {1 + t, 2 - 2 * t, 3 * t});
    plane.insert(plane.end(), {std::cos(t) * 3, std::sin(t * 1.3) * 2, 5.0});
    // The heights cycle through 0, 0.01 and 0.02, too thick for a plane; the total width of 0.02
    // is what option 4 should roughly report.
    cloud.insert(cloud.end(), {std::cos(t), std::sin(t), 0.01 * (i % 3)});
  }
  const Fit l2 = classify(line, 2), l3 = classify(line, 3);
  EXPECT_EQ(l2.code, 2);
  EXPECT_EQ(l3.code, 2);
  EXPECT_NEAR(std::fabs(l2.vec[1]), 2 / std::sqrt(14.0), 1e-12);
  const Fit p = classify(plane, 3);
  EXPECT_EQ(p.code, 3);
  EXPECT_NEAR(std::fabs(p.vec[2]), 1, 1e-12);
  const Fit c3 = classify(cloud, 3), c4 = classify(cloud, 4), c2 = classify(cloud, 2);
  EXPECT_EQ(c3.code, 4);
  EXPECT_EQ(c4.code, 4);
  EXPECT_EQ(c2.code, 4);
  EXPECT_GT(c4.err, c3.err);
  EXPECT_NEAR(c4.err, 0.02, 2e-3);
}

TEST_F(Classify, Wrappers) {
  BSrc rc = 9;
  const double o[3] = {0, 0, 0}, x[3] = {1, 0, 0}, x2[3] = {2, 0, 0}, y[3] = {0, 1, 0},
               z[3] = {0, 0, 1}, x3[3] = {3, 0, 0};
  EXPECT_TRUE(BScollin(&rc, o, x, x2));
  EXPECT_FALSE(BScollin(&rc, o, x, y));
  // Four collinear points answer false, just as the four points off any common plane do below;
  // only the truly planar set answers true.
  EXPECT_FALSE(BSpoint3(&rc, o, x, x2, x3));
  EXPECT_TRUE(BSpoint3(&rc, o, x, y, x2));
  EXPECT_FALSE(BSpoint3(&rc, o, x, y, z));
  EXPECT_EQ(rc, 0);

  const std::vector<double> same = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // Neither 0 nor 1, so the check below proves that the flag was written.
  TRVboolean flag = 7;
  BScoincdpts(3, same.data(), nullptr, &flag, &rc);
  EXPECT_EQ(flag, 1);
  // The first three points lie on the x axis and the fourth does not, so the count passed, 3 or 4,
  // decides the answer.
  const std::vector<double> spread = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0};
  BScoincdpts(4, spread.data(), nullptr, &flag, &rc);
  EXPECT_EQ(flag, 0);
  BScollinmn2(3, spread.data(), nullptr, &flag, &rc);
  EXPECT_EQ(flag, 1);
  BScollinmn2(4, spread.data(), nullptr, &flag, &rc);
  EXPECT_EQ(flag, 0);
  const TRVlong three = 3;
  EXPECT_TRUE(BScollinmny(&rc, &three, spread.data()));

  int code = -5;
  double nvec[3] = {kUnset, kUnset, kUnset};
  // For coincident points this wrapper sets the normal to zero, whereas BSlsqptlnpl leaves its
  // vector untouched.
  BSplanar2(3, same.data(), nullptr, &code, nvec, &rc);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(nvec[0], 0);
  EXPECT_EQ(nvec[2], 0);
  BSptlnplan(4, 0, spread.data(), nullptr, &code, nvec, &rc);
  EXPECT_EQ(code, 3);
  EXPECT_NEAR(std::fabs(nvec[2]), 1, 1e-15);
  BStst_plan(3, spread.data(), nullptr, &flag, nvec, &rc);
  EXPECT_EQ(flag, 0);  // collinear points are not "planar"
  BStst_plan(4, spread.data(), nullptr, &flag, nvec, &rc);
  EXPECT_EQ(flag, 1);

  // Failure: the flag of BScollinmn2 is untouched, the others answer 0.
  flag = 7;
  BScollinmn2(0, spread.data(), nullptr, &flag, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(flag, 7);
  BScoincdpts(0, spread.data(), nullptr, &flag, &rc);
  EXPECT_EQ(flag, 0);
  // The first failing call leaves two log entries, the inner routine's before the wrapper's.
  EXPECT_EQ(log_name(0), "BSlsqptlnpl");
  EXPECT_EQ(log_name(1), "BScollinmn2");
}

TEST_F(Classify, CoincidentPointsAroundTheTolerance) {
  // Two to five points, weighted or not, the last moved off the others by a
  // gap on both sides of the distance tolerance (and of twice it): the answer
  // is whether every point lies within dist_sqtol of their mean.
  const double tol = BSparameters[BSTOLSQDIST], r = std::sqrt(tol);
  for (int n = 2; n <= 5; ++n)
    for (double base : {0.0, 7.0, -3.0e4})
      for (double gap : {0.0, 0.9 * r, 1.1 * r, 1.9 * r, 1.999 * r, 2.0 * r, 2.001 * r, 2.1 * r,
                         3.0 * r, 1.0})
        for (int weighted = 0; weighted < 2; ++weighted) {
          std::vector<double> pts, w;
          for (int i = 0; i < n; ++i) {
            // Weights rise from 0.5 in steps of 0.25, so none is zero and no two points share one.
            const double wi = weighted ? 0.5 + 0.25 * i : 1.0;
            const double x = base + (i == n - 1 ? gap : 0.0), y = base - 1.0, z = 0.25;
            pts.insert(pts.end(), {x * wi, y * wi, z * wi});
            w.push_back(wi);
          }
          double cart[5][3], mean[3] = {0, 0, 0};
          for (int i = 0; i < n; ++i)
            for (int c = 0; c < 3; ++c) {
              // Divides the stored products instead of reusing x, y and z, so the expected answer
              // includes the rounding in the data the routine receives. At base -3e4 that rounding
              // is large compared with the one at base 0.
              cart[i][c] = weighted ? pts[3 * i + c] / w[i] : pts[3 * i + c];
              mean[c] += cart[i][c];
            }
          bool want = true;
          for (int i = 0; i < n; ++i) {
            double dsq = 0.0;
            // mean still holds the sum of the coordinates, hence the division by n here.
            for (int c = 0; c < 3; ++c) dsq += (cart[i][c] - mean[c] / n) * (cart[i][c] - mean[c] / n);
            if (dsq > tol) want = false;
          }
          TRVboolean flag = 7;
          BSrc rc = 9;
          BScoincdpts(n, pts.data(), weighted ? w.data() : nullptr, &flag, &rc);
          EXPECT_EQ(rc, 0);
          EXPECT_EQ(flag, want ? 1 : 0) << "n " << n << " base " << base << " gap " << gap
                                        << " weighted " << weighted;
        }
}

// ---- boxes -------------------------------------------------------------------------------

TEST_F(Boxes, BoxOfPoints) {
  BSrc rc = 9;
  double lo[3], hi[3];
  const double one[3] = {1, -2, 3};
  const TRVlong n1 = 1;
  // The box of a single point must be that point exactly, with no margin added.
  EXPECT_TRUE(BSbx2(&rc, &n1, one, nullptr, lo, hi));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lo[i], one[i]);
    EXPECT_EQ(hi[i], one[i]);
  }
  // Divided by its weight 2, the first pole is (1, 1, 1), so the box is the unit cube and not one
  // of side 2.
  const double poles[6] = {2, 2, 2, 0, 0, 0}, w[2] = {2, 1};
  const TRVlong n2 = 2;
  EXPECT_TRUE(BSbx2(&rc, &n2, poles, w, lo, hi));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lo[i], 0);
    EXPECT_EQ(hi[i], 1);
  }
  // No points: -2 and nothing written.
  const TRVlong n0 = 0;
  lo[0] = hi[0] = kUnset;
  EXPECT_FALSE(BSbx2(&rc, &n0, poles, nullptr, lo, hi));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(lo[0], kUnset);
  EXPECT_EQ(hi[0], kUnset);
}

TEST_F(Boxes, DistanceOverlapAndMembership) {
  BSrc rc = 9;
  const double q[3] = {0, 0, 0}, r[3] = {1, 1, 1};
  const double outside[3] = {2, 0.5, 0.5}, inside[3] = {0.5, 0.2, 0.9}, corner[3] = {2, 2, -1};
  double s = kUnset;
  // The result is a squared distance: (2, 2, -1) misses the unit box by 1 on each axis, giving 3.
  // Points inside give 0.
  EXPECT_TRUE(BSbx3(&rc, outside, q, r, &s));
  EXPECT_EQ(s, 1);
  EXPECT_TRUE(BSbx3(&rc, inside, q, r, &s));
  EXPECT_EQ(s, 0);
  EXPECT_TRUE(BSbx3(&rc, corner, q, r, &s));
  EXPECT_EQ(s, 3);
  // The low x exceeds the high x. The call answers false with code 1, yet it still writes a
  // distance.
  const double iq[3] = {1, 0, 0}, ir[3] = {0, 1, 1};
  s = kUnset;
  EXPECT_FALSE(BSbx3(&rc, inside, iq, ir, &s));
  EXPECT_EQ(rc, 1);
  EXPECT_NE(s, kUnset);

  // A gap of 0.5e-6 between the boxes still counts as touching, one of 0.01 does not, and swapping
  // the boxes must not change that.
  const double b1lo[3] = {1 + 0.5e-6, 0, 0}, b1hi[3] = {2, 1, 1};
  const double b2lo[3] = {1.01, 0, 0}, b2hi[3] = {2, 1, 1};
  EXPECT_TRUE(BSbxint(&rc, q, r, b1lo, b1hi));
  EXPECT_FALSE(BSbxint(&rc, q, r, b2lo, b2hi));
  EXPECT_FALSE(BSbxint(&rc, b2lo, b2hi, q, r));

  // The last argument is the number of coordinates tested: with two, the point at z = 7 is inside
  // because z is ignored.
  const int three = 3, two = 2;
  const double above[3] = {0.5, 0.5, 7}, edge[3] = {1 + 5e-7, 0.5, 0.5},
               beyond[3] = {1 + 6e-7, 0.5, 0.5};
  EXPECT_FALSE(BSptinbx(&rc, above, q, r, &three));
  EXPECT_TRUE(BSptinbx(&rc, above, q, r, &two));
  EXPECT_TRUE(BSptinbx(&rc, edge, q, r, &three));
  EXPECT_FALSE(BSptinbx(&rc, beyond, q, r, &three));
}

TEST_F(Boxes, LineThroughABox) {
  BSrc rc = 9;
  // Only the first element gets kUnset; the rest become zero. That is why the untouched check
  // further down looks at poles[0].
  double poles[6] = {kUnset}, knots[4] = {kUnset};
  TRVbsp_curve line{};
  // The routine writes into arrays the caller owns, so they need room for two poles and, at order
  // 2, four knots.
  line.poles = poles;
  line.knots = knots;
  const double pt[3] = {0, 0, 0}, vec[3] = {3, 0, 0}, lo[3] = {1, -1, -1}, hi[3] = {3, 1, 1};
  BSmklnintbx(pt, vec, lo, hi, 0, &line, &rc);
  EXPECT_EQ(rc, 0);
  // Length of the box diagonal, (2, 2, 2). With flag 0 the line runs from the given point to x = 1
  // + d, about 4.46; with flag 1 it extends both ways, from about -3.93 to 7.93. The length 3 of
  // vec has no influence, only its direction.
  const double d = std::sqrt(12.0);
  EXPECT_EQ(poles[0], 0);
  EXPECT_NEAR(poles[3], 1 + d, 1e-15);
  EXPECT_EQ(poles[4], 0);
  EXPECT_EQ(line.order, 2);
  EXPECT_EQ(line.num_poles, 2);
  EXPECT_EQ(line.num_knots, 4);
  EXPECT_EQ(knots[0], 0);
  EXPECT_EQ(knots[3], 1);
  EXPECT_EQ(line.weights, nullptr);
  BSmklnintbx(pt, vec, lo, hi, 1, &line, &rc);
  EXPECT_NEAR(poles[0], 3 - 2 * d, 1e-15);
  EXPECT_NEAR(poles[3], 1 + 2 * d, 1e-15);

  // A zero vector gives no direction, so the call must fail and leave both the poles and the
  // curve's order as they were.
  const double zero[3] = {0, 0, 0};
  poles[0] = kUnset;
  line.order = 9;
  BSmklnintbx(pt, zero, lo, hi, 0, &line, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(poles[0], kUnset);
  EXPECT_EQ(line.order, 9);
}

// ---- averages, polar order and hull ---------------------------------------------------------

TEST_F(PointSets, Averages) {
  BSrc rc = 9;
  const double pts[9] = {0, 0, 0, 3, 0, 0, 3, 4, 0};
  double avg[3] = {kUnset, kUnset, kUnset};
  EXPECT_TRUE(BSavgpts(&rc, 3, pts, nullptr, avg));
  EXPECT_EQ(avg[0], 2);
  EXPECT_NEAR(avg[1], 4.0 / 3, 1e-15);
  double dist = kUnset;
  BSavgdispts(3, pts, nullptr, &dist, &rc);
  EXPECT_EQ(rc, 0);
  // Averages the distances between consecutive points, 3 and 4. The closing side of length 5 is
  // not included; with it the mean would be 4.
  EXPECT_EQ(dist, 3.5);
  const double w[3] = {1, 2, 0.5};
  // The same three points multiplied by their weights, for example (3, 4, 0) * 0.5 = (1.5, 2, 0),
  // so both averages must be unchanged.
  const double wp[9] = {0, 0, 0, 6, 0, 0, 1.5, 2, 0};
  BSavgdispts(3, wp, w, &dist, &rc);
  EXPECT_EQ(dist, 3.5);
  EXPECT_TRUE(BSavgpts(&rc, 3, wp, w, avg));
  EXPECT_EQ(avg[0], 2);

  // Too few points: -2 and nothing written.
  avg[0] = dist = kUnset;
  EXPECT_FALSE(BSavgpts(&rc, 0, pts, nullptr, avg));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(avg[0], kUnset);
  // One point has no neighbour to measure to, so this average needs at least two, while BSavgpts
  // fails only for zero here.
  BSavgdispts(1, pts, nullptr, &dist, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(dist, kUnset);
  EXPECT_EQ(log_name(0), "BSavgpts");
  EXPECT_EQ(log_name(1), "BSavgdispts");
}

TEST_F(PointSets, PolarComparison) {
  const int c1 = 0, c2 = 1;
  struct Case {
    double a[3], b[3];
    // -1 when a has the smaller polar angle, 1 when it has the larger, 0 when they tie. Angles
    // count from 0 up to a full turn, so (0, -1) at 270 degrees comes after (1, 0). Length is
    // ignored, and a point practically at the origin ties because it has no usable direction.
    int relative;
  } cases[] = {
      {{1, 0, 0}, {0, 1, 0}, -1},  {{0, -1, 0}, {1, 0, 0}, 1},   {{1, 1, 0}, {2, 2, 0}, 0},
      {{3, 1, 4}, {1e-11, 0, 5}, 0}, {{-1, 0, 0}, {-1, -1e-3, 0}, -1}, {{1, 1, 0}, {1, 2, 0}, -1},
      {{1, 2, 0}, {1, 1, 0}, 1},
  };
  for (const Case &c : cases) {
    BSrc rc = 9;
    int rel = 7;
    EXPECT_TRUE(BScompare(&rc, c.a, c.b, &c1, &c2, &rel));
    EXPECT_EQ(rel, c.relative) << c.a[0] << "," << c.a[1] << " vs " << c.b[0] << "," << c.b[1];
  }
}

TEST_F(PointSets, PolarSort) {
  BSrc rc = 9;
  // (1, 0) and (2, 0) share an angle; only the farther one is kept, leaving three points.
  const double in[12] = {1, 0, 0, 2, 0, 0, 0, 1, 0, -1, 0, 0};
  const double ctr[3] = {0, 0, 0};
  double out[12];
  int n = -1;
  BSpolarsrt2(0, 1, 4, in, ctr, &n, out, &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(n, 3);
  const double want[9] = {2, 0, 0, 0, 1, 0, -1, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], want[i]);
  // A point at the centre is dropped; fewer than three kept gives -1.
  const double two[9] = {0, 0, 0, 1, 1, 0, 2, 2, 0};
  BSpolarsrt2(0, 1, 3, two, ctr, &n, out, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  // (1, 1) and (2, 2) share an angle and merge into one. The count is reported even though the
  // call fails.
  EXPECT_EQ(n, 1);
  BSpolarsrt2(0, 1, 1, two, ctr, &n, out, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(n, 0);
}

// Andrew's monotone chain, counterclockwise, no collinear points.
std::vector<std::array<double, 2>> monotone_chain(std::vector<std::array<double, 2>> p) {
  // Orders by x, then y. p is a copy, so the caller's list keeps its order; it must not be empty,
  // because p.size() - 1 below would wrap around.
  std::sort(p.begin(), p.end());
  auto cross = [](const std::array<double, 2> &o, const std::array<double, 2> &a,
                  const std::array<double, 2> &b) {
    // Positive for a left turn: o = (0, 0), a = (1, 0), b = (1, 1) gives 1. Zero means collinear.
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
  };
  std::vector<std::array<double, 2>> h(2 * p.size());
  size_t k = 0;
  // Builds the lower chain from left to right, popping the last point until the new one makes a
  // strict left turn.
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // Builds the upper chain back towards the left. The bound t keeps the finished lower chain,
  // including its rightmost point, from being popped.
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The last point pushed is the starting point again, so it is dropped.
  h.resize(k - 1);
  return h;
}

TEST_F(PointSets, HullOfSquareWithCentre) {
  BSrc rc = 9;
  const double pts[15] = {0, 0, 0, 1, 0, 0, 0.5, 0.5, 0, 1, 1, 0, 0, 1, 0};
  const int c1 = 0, c2 = 1, n = 5;
  // Room for n + 1 points, because the hull repeats its first vertex at the end: four corners give
  // m = 5, and the centre is left out.
  double out[18];
  int m = -1;
  EXPECT_TRUE(BSgraham(&rc, &c1, &c2, &n, pts, &m, out));
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(m, 5);
  // Starting at the smallest polar angle about the box centre: (1, 1).
  const double want[15] = {1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 0};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(out[i], want[i]);

  TRVboolean orient = 7;
  const double ccw[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const double cw[12] = {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
  BSfndstrort(0, 1, 4, ccw, &orient, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(orient, 1);
  BSfndstrort(0, 1, 4, cw, &orient, &rc);
  EXPECT_EQ(orient, 0);
}

TEST_F(PointSets, HullAgainstMonotoneChain) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> r(-10, 10);
  for (int round = 0; round < 30; ++round) {
    // The count starts at 5 and grows by 4 each round.
    const int n = 5 + round * 4;  // up to 121 points: scratch storage in the sort
    std::vector<double> pts;
    std::vector<std::array<double, 2>> plane;
    for (int i = 0; i < n; ++i) {
      const double x = r(gen), y = r(gen);
      // Points in the (z, x) plane: c1 = 2, c2 = 0.
      pts.insert(pts.end(), {y, 7.0, x});
      plane.push_back({x, y});
    }
    const std::vector<std::array<double, 2>> want = monotone_chain(plane);
    BSrc rc = 9;
    const int c1 = 2, c2 = 0;
    std::vector<double> out(3 * (n + 1));
    int m = -1;
    ASSERT_TRUE(BSgraham(&rc, &c1, &c2, &n, pts.data(), &m, out.data()));
    ASSERT_EQ(m, static_cast<int>(want.size()) + 1);
    EXPECT_EQ(out[0], out[3 * (m - 1)]);
    EXPECT_EQ(out[2], out[3 * (m - 1) + 2]);
    // Same cyclic sequence, both counterclockwise.
    size_t start = 0;
    while (start < want.size() && !(want[start][0] == out[2] && want[start][1] == out[0])) ++start;
    // If the search above reaches the end, the routine's first point is not a hull vertex at all.
    ASSERT_LT(start, want.size());
    // Stops before the repeated closing point and wraps around want. Equality is exact because
    // hull vertices must be input points copied unchanged.
    for (int k = 0; k + 1 < m; ++k) {
      const auto &w = want[(start + k) % want.size()];
      EXPECT_EQ(out[3 * k + 2], w[0]);
      EXPECT_EQ(out[3 * k], w[1]);
    }
  }
}

TEST_F(PointSets, HullFailures) {
  BSrc rc = 9;
  const int c1 = 0, c2 = 1;
  // Collinear points enclose no area, so there is no hull, and m must keep its start value.
  const double line[9] = {0, 0, 0, 1, 1, 0, 2, 2, 0};
  double out[12];
  int m = -1;
  const int three = 3;
  EXPECT_FALSE(BSgraham(&rc, &c1, &c2, &three, line, &m, out));
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(m, -1);
  // A coordinate that is not a number is reported as a bad argument, distinct from the missing
  // solution above.
  const double nan_pts[9] = {0, 0, 0, 1, 0, 0, std::nan(""), 1, 0};
  EXPECT_FALSE(BSgraham(&rc, &c1, &c2, &three, nan_pts, &m, out));
  EXPECT_EQ(rc, BSINARG);
  // Orientation is undefined for collinear points; the flag must stay at 7, not fall back to 0,
  // which would read as clockwise.
  TRVboolean orient = 7;
  BSfndstrort(0, 1, 3, line, &orient, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  EXPECT_EQ(orient, 7);
}

}  // namespace

}  // namespace geometry_sets_test
