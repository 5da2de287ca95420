// Segment, point-array and Bezier-span distances and the closest-pair
// refinement between two curves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "analysis_fixture.h"

// Checks the distance and closest-pair routines on inputs small enough to solve by hand, from
// point against segment up to curve against curve. Tests with several inputs walk a table of
// cases; the others build two mirrored parabolic arcs whose nearest points are known. Results come
// back through output arguments and a return code, so the outputs are mostly preset to values that
// a correct call must overwrite. Where both nearest points are returned, several tests also
// measure the gap between them, tying the points to the reported distance.
TEST_F(AnalysisTest, PointToSegment) {
  struct Case {
    double pt[3], a[3], b[3];
    double par, dist;
  } cases[] = {
      {{0.5, 1, 0}, {0, 0, 0}, {1, 0, 0}, 0.5, 1},
      {{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 0, 1},
      {{2, 0, 0}, {0, 0, 0}, {1, 0, 0}, 1, 1},
      {{1 - 1e-10, 1, 0}, {0, 0, 0}, {1, 0, 0}, 1, 1},  // within 1e-9 of the end
      {{3, 4, 0}, {0, 0, 0}, {0, 0, 0}, 0, 5},          // zero length: the first end
  };
  for (const auto &k : cases) {
    double minpt[3], par = -1, dist = -1;
    BSrc rc = 1;
    BSdptseg2(k.pt, k.a, k.b, minpt, &par, &dist, &rc);
    EXPECT_EQ(rc, BSSUCCESS);
    // Tight enough to prove the snap to the end: for the point at 1 - 1e-10 an unsnapped parameter
    // would miss 1 by 1e-10 and fail.
    EXPECT_NEAR(par, k.par, 1e-15);
    EXPECT_NEAR(dist, k.dist, 1e-9);
  }
}

TEST_F(AnalysisTest, SegmentToSegment) {
  struct Case {
    const char *what;
    double p1[3], p2[3], q1[3], q2[3];
    double dist, par1, par2;
  } cases[] = {
      {"skew interiors", {0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, 1, 0.5, 0.5},
      {"parallel overlapping", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 1, 0}, 1, 0.75, 0.25},
      {"parallel apart", {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, std::sqrt(2.0), 1, 0},
      {"shared end", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, 0, 1, 0},
      {"zero length first", {0, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, 1, 0, 0.5},
  };
  for (const auto &k : cases) {
    double d = -1, a[3], b[3], s = -1, t = -1;
    BSrc rc = 1;
    BSdlsegs2(k.p1, k.p2, k.q1, k.q2, &d, a, b, &s, &t, &rc);
    EXPECT_EQ(rc, BSSUCCESS) << k.what;
    EXPECT_NEAR(d, k.dist, 1e-12) << k.what;
    // Parallel overlapping segments have many closest pairs, and the expected one is the middle of
    // the overlap. There x runs from 1 to 2, so x = 1.5 gives 1.5 / 2 = 0.75 on the first segment
    // and (1.5 - 1) / 2 = 0.25 on the second.
    EXPECT_NEAR(s, k.par1, 1e-12) << k.what;
    EXPECT_NEAR(t, k.par2, 1e-12) << k.what;
    EXPECT_NEAR(dist3(a, b), d, 1e-12) << k.what;
  }
}

TEST_F(AnalysisTest, OverlapOfCollinearSegments) {
  const double a[3] = {0, 0, 0}, b[3] = {4, 0, 0}, c[3] = {5, 0, 0}, d[3] = {2, 0, 0};
  double p1[3], p2[3];
  BSrc rc = 1;
  // The second segment runs backwards, from 5 to 2, yet the common part is expected in the
  // direction of the first: 2, then 4.
  EXPECT_TRUE(BSoverlap(&rc, a, b, c, d, p1, p2));
  EXPECT_EQ(p1[0], 2.0);
  EXPECT_EQ(p2[0], 4.0);
}

TEST_F(AnalysisTest, PointArraysKeepTheLastTieAndRejectEmptyArrays) {
  const double a[6] = {0, 0, 0, 2, 0, 0}, b[6] = {1, 0, 0, 1, 5, 0};
  int i = -1, j = -1;
  double d = -1;
  BSrc rc = 1;
  // Both points of a lie at distance 1 from b[0], so the pairs (0, 0) and (1, 0) tie and the later
  // one must win.
  BSmdstptarr(2, a, 2, b, &i, &j, &d, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 0);
  EXPECT_EQ(d, 1.0);
  for (auto counts : {std::pair<int, int>{0, 2}, std::pair<int, int>{2, 0}}) {
    // The first array is null even when its count is 2, so the empty second array must be rejected
    // before any point is read.
    BSmdstptarr(counts.first, nullptr, counts.second, b, &i, &j, &d, &rc);
    EXPECT_EQ(rc, BSINARG);
  }
}

TEST_F(AnalysisTest, BezierSpanClosestPair) {
  // Two crossing-free quadratic arcs: y = x^2 + 1 and y = -x^2 - 1 on [-1, 1];
  // the closest pair is (0, 1) and (0, -1).
  Curve up(3, {0, 0, 0, 1, 1, 1}, {-1, 2, 0, 0, 0, 0, 1, 2, 0});
  Curve down(3, {0, 0, 0, 1, 1, 1}, {-1, -2, 0, 0, 0, 0, 1, -2, 0});
  double s = 0, t = 0, a[3], b[3], d = 0;
  BSrc rc = 1;
  BSmdstbzbz(&up.cv, &down.cv, 0.4, 0.45, 1e-4, 1e-4, &s, &t, a, b, &d, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_NEAR(d, 2.0, 1e-4);
  // Looser than the distance needs: near the minimum the height changes with the square of x = 2s
  // - 1, so an error of 1e-3 in s moves it by only 4e-6.
  EXPECT_NEAR(s, 0.5, 1e-2);
  EXPECT_NEAR(t, 0.5, 1e-2);
  // Start parameters outside the range.
  BSmdstbzbz(&up.cv, &down.cv, 1.5, 0.5, 1e-4, 1e-4, &s, &t, a, b, &d, &rc);
  EXPECT_EQ(rc, BSINARG);
  // No foot on cv2 for any sample of cv1: the start pair stands.
  Curve seg(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  Curve far(2, {0, 0, 1, 1}, {5, 1, 0, 6, 1, 0});
  // Success does not promise the global minimum here. The ends (1, 0, 0) and (5, 1, 0) are nearer,
  // at sqrt(17), but the result stays at the two midpoints, sqrt(26) apart.
  BSmdstbzbz(&seg.cv, &far.cv, 0.5, 0.5, 1e-6, 1e-6, &s, &t, a, b, &d, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(s, 0.5);
  EXPECT_EQ(t, 0.5);
  EXPECT_NEAR(d, std::sqrt(25.0 + 1.0), 1e-12);
}

TEST_F(AnalysisTest, CommonPerpendicularReportsItsOwnCode) {
  // BSlnn2cvs's failure for a start point without a nearest parameter keeps
  // the value -12 but has a name of its own (it is no parallelism), and the
  // header documents that name.
  static_assert(BSNOSTARTPAR == -12, "the code of a start point without a nearest parameter");
  std::ifstream in(std::string(QUANDOR_SOURCE_DIR) + "/splinekit/include/bs_analysis.h");
  std::stringstream text;
  text << in.rdbuf();
  const std::string h = text.str();
  const size_t decl = h.find("TRVboolean BSlnn2cvs(");
  // Also stops the test when the header could not be read, since the text is then empty.
  ASSERT_NE(decl, std::string::npos);
  // Takes the last comment opened before the declaration, so the documentation must stay directly
  // above it.
  const size_t doc = h.rfind("/*", decl);
  ASSERT_NE(doc, std::string::npos);
  const std::string comment = h.substr(doc, decl - doc);
  EXPECT_NE(comment.find("BSNOSTARTPAR"), std::string::npos) << comment;
  EXPECT_EQ(comment.find("BSPARALLEL"), std::string::npos) << comment;
}

TEST_F(AnalysisTest, CommonPerpendicularOfTwoCurves) {
  Curve up(3, {0, 0, 0, 1, 1, 1}, {-1, 2, 0, 0, 0, 0, 1, 2, 0});
  Curve down(3, {0, 0, 0, 1, 1, 1}, {-1, -2, 0, 0, 0, 0, 1, -2, 0});
  // Room for a straight line of two poles and four knots, owned by the test. The first pole is the
  // foot on up, the second the foot on down.
  std::vector<double> lp(6), lk(4);
  TRVbsp_curve line{};
  line.poles = lp.data();
  line.knots = lk.data();
  // Both start points lie slightly off their curves: at x = 0.3 the upper arc has y = 1.09, not
  // 1.1.
  const double s0[3] = {0.3, 1.1, 0}, t0[3] = {-0.2, -1.05, 0};
  double s = 0, t = 0;
  BSrc rc = 1;
  ASSERT_TRUE(BSlnn2cvs(&rc, &up.cv, &down.cv, s0, t0, &line, &s, &t));
  EXPECT_NEAR(s, 0.5, 1e-6);
  EXPECT_NEAR(t, 0.5, 1e-6);
  EXPECT_NEAR(lp[1], 1.0, 1e-9);
  EXPECT_NEAR(lp[4], -1.0, 1e-9);
  // Grid search over the whole ranges.
  const double n1[2] = {0, 1}, n2[2] = {0, 1};
  double a[3], b[3], d = 0;
  s = t = 0;
  BSmdstccgtc(&up.cv, &down.cv, n1, n2, 1e-9, 1e-9, &s, &t, a, b, &d, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_NEAR(d, 2.0, 1e-6);
  EXPECT_NEAR(dist3(a, b), d, 1e-12);
}

TEST_F(AnalysisTest, NeighbourIntervals) {
  const double vals[5] = {0, 0.25, 0.5, 0.75, 1};
  struct Case {
    double par;
    int index;
    TRVshort closed;
    double a, b;
  } cases[] = {
      {0.5, 2, 0, 0.25, 0.75},
      {0.0, 0, 0, 0.0, 0.25},
      {0.0, 0, 1, 0.75, 0.25},
      {1.0, 4, 0, 0.75, 1.0},
      {1.0, 4, 1, 0.75, 0.25},
      {0.1, 0, 0, 0.1, 0.25},  // exactly tol from the first value: the start case
  };
  for (const auto &k : cases) {
    double neig[2] = {-1, -1};
    BSrc rc = 1;
    // On a closed range the first and last values are the same place, so the neighbour beyond the
    // seam is taken: at 0 the lower one is 0.75, which leaves the lower bound above the upper.
    BSfndneighb(k.par, 5, vals, k.index, 0.1, k.closed, neig, &rc);
    EXPECT_EQ(rc, BSSUCCESS);
    EXPECT_EQ(neig[0], k.a) << k.par << " " << k.closed;
    EXPECT_EQ(neig[1], k.b) << k.par << " " << k.closed;
  }
}
