// Offsets of single curves: closed forms (miter polygons, concentric arcs),
// the corner table, assembling and closing, loops, trimming and extension,
// and the faults the routines guard against.
#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/offset/small_angle_crossings.h"

#include "bs_offset.h"

namespace {

class OffsetTest : public EvalTest {};

// Polyline through the points (order 2, knots 0, 0, 1, 2, ..., n - 1, n - 1).
std::vector<double> polyline_knots(int n) {
  std::vector<double> k{0.0};
  for (int i = 0; i < n; ++i) k.push_back(i);
  k.push_back(n - 1);
  return k;
}

// Rational quadratic quarter arc of radius r about (cx, cy) at height z.
Curve *quarter_arc(double r, double cx, double cy, double z) {
  const double w = std::sqrt(0.5);
  return new Curve(3, {0, 0, 0, 1, 1, 1},
                   {cx + r, cy, z, cx + r, cy + r, z, cx, cy + r, z}, {1.0, w, 1.0});
}

TEST_F(OffsetTest, ZigzagTable) {
  struct Row {
    double p0[3], p1[3], p2[3];
    int side, k;
  } rows[] = {
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, 1, 3},
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, -1, 2},
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 1, 1},
      {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, 1, 3},
      {{0, 0, 0}, {1, 0, 0}, {1, -1, 0}, 1, 2},
  };
  double n[3] = {0, 0, 1};
  for (auto &r : rows) {
    BSrc rc = 0;
    int k = 0;
    EXPECT_TRUE(BSzigzag(&rc, r.p0, r.p1, r.p2, n, &r.side, &k));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(k, r.k);
  }
}

TEST_F(OffsetTest, PolylineIsItsMiterPolygon) {
  // An L: (0,0) -> (4,0) -> (4,3), offset 1 to the left (inside of the turn).
  Curve c(2, polyline_knots(3), {0, 0, 0, 4, 0, 0, 4, 3, 0});
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  BSalloccv(2, 3, 0, 0, &out, &rc);
  ASSERT_EQ(rc, 0);
  double n[3] = {0, 0, 1};
  BSspnoffset(&c.cv, 1.0, n, -1, out, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(out->num_poles, 3);
  const double want[3][3] = {{0, 1, 0}, {3, 1, 0}, {3, 3, 0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(out->poles[3 * i + j], want[i][j], 1e-14);
  BSfreecv(&rc, out);
}

TEST_F(OffsetTest, RationalQuadraticArcGivesConcentricArc) {
  for (double d : {0.5, -0.5, 2.0}) {
    std::unique_ptr<Curve> arc(quarter_arc(2.0, 1.0, -1.0, 5.0));
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    BSalloccv(3, 3, 1, 0, &out, &rc);
    double n[3] = {0, 0, 1};
    // Right side of a counter-clockwise arc is outward.
    BSspnoffset(&arc->cv, d, n, 1, out, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(out->num_poles, 3) << "no refinement pass";
    const double R = 2.0 + d;
    if (std::fabs(R) > 1e-12) {
      for (int i = 0; i <= 40; ++i) {
        const auto p = off_point(*out, i / 40.0);
        EXPECT_NEAR(std::hypot(p[0] - 1.0, p[1] + 1.0), std::fabs(R), 1e-12);
        EXPECT_NEAR(p[2], 5.0, 1e-12) << "height kept";
      }
    } else {
      TRVboolean degen = 0;
      BStstcvdegn(out, &degen, &rc);
      EXPECT_TRUE(degen);
    }
    BSfreecv(&rc, out);
  }
}

TEST_F(OffsetTest, ClosedCircleOfManyArcsGivesConcentricCircle) {
  // 24 rational quadratic arcs meeting at double knots: every piece's offset
  // is its concentric arc, and the joined offset holds them all in one curve
  // on the circle's own knots.
  const int m = 24;
  const double r = 3.0, h = M_PI / m, w = std::cos(h);
  std::vector<double> poles, weights, knots = {0, 0, 0};
  for (int i = 0; i < m; ++i) {
    const double t0 = 2 * h * i, t1 = t0 + h;
    poles.insert(poles.end(), {r * std::cos(t0), r * std::sin(t0), 0.0, r * std::cos(t1) / w, r * std::sin(t1) / w, 0.0});
    weights.insert(weights.end(), {1.0, w});
    if (i > 0) knots.insert(knots.end(), {double(i), double(i)});
  }
  poles.insert(poles.end(), {r, 0.0, 0.0});
  weights.push_back(1.0);
  knots.insert(knots.end(), {double(m), double(m), double(m)});
  for (double d : {0.5, -0.5}) {
    Curve c(3, knots, poles, weights);
    c.cv.phy_closed = 1;
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    BSxycvoff(&c.cv, d, 0, n, 1, &out, &rc);
    ASSERT_EQ(rc, 0) << d;
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->phy_closed);
    ASSERT_EQ(out->num_poles, c.cv.num_poles) << d;
    for (int i = 0; i < out->num_knots; ++i) EXPECT_EQ(out->knots[i], knots[i]) << d << " knot " << i;
    for (int i = 0; i <= 20 * m; ++i) {
      const auto p = off_point(*out, i / 20.0);
      EXPECT_NEAR(std::hypot(p[0], p[1]), r + d, 1e-12) << d << " at " << i / 20.0;
    }
    BSfreecv(&rc, out);
  }
}

TEST_F(OffsetTest, PolylineWithOpenEndKnotsOffsetsLikeItsClampedForm) {
  // A U of three lines, (0,0) -> (4,0) -> (4,3) -> (0,3), offset 1 inside:
  // the same curve on clamped and on open end knots (its pieces are then cut
  // with a private copy that clamps the ends) gives the same offset, the
  // miter polygon.
  const std::vector<double> u = {0, 0, 0, 4, 0, 0, 4, 3, 0, 0, 3, 0};
  std::vector<std::vector<double>> outs;
  for (const std::vector<double> &kn : {std::vector<double>{0, 0, 1, 2, 3, 3}, std::vector<double>{-1, 0, 1, 2, 3, 4}}) {
    Curve c(2, kn, u);
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    BSxycvoff(&c.cv, 1.0, 0, n, -1, &out, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(out, nullptr);
    outs.emplace_back(out->poles, out->poles + 3 * out->num_poles);
    outs.back().insert(outs.back().end(), out->knots, out->knots + out->num_knots);
    const double want[4][2] = {{0, 1}, {3, 1}, {3, 2}, {0, 2}};
    for (int i = 0; i <= 30; ++i) {
      const auto p = off_point(*out, off_range_lo(*out) + (off_range_hi(*out) - off_range_lo(*out)) * i / 30);
      double best = 1e9;
      for (int e = 0; e < 3; ++e) {
        const double ax = want[e][0], ay = want[e][1], bx = want[e + 1][0], by = want[e + 1][1];
        const double len2 = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
        const double f = std::clamp(((p[0] - ax) * (bx - ax) + (p[1] - ay) * (by - ay)) / len2, 0.0, 1.0);
        best = std::min(best, std::hypot(p[0] - ax - f * (bx - ax), p[1] - ay - f * (by - ay)));
      }
      EXPECT_LT(best, 1e-12) << i;
    }
    BSfreecv(&rc, out);
  }
  EXPECT_EQ(outs[0], outs[1]);
}

TEST_F(OffsetTest, ArcOffsetTowardItsCentreByItsRadiusIsAPoint) {
  std::unique_ptr<Curve> arc(quarter_arc(2.0, 0.0, 0.0, 0.0));
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  BSalloccv(3, 3, 1, 0, &out, &rc);
  double n[3] = {0, 0, 1};
  BSspnoffset(&arc->cv, 2.0, n, -1, out, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i <= 10; ++i) {
    const auto p = off_point(*out, i / 10.0);
    EXPECT_NEAR(std::hypot(p[0], p[1]), 0.0, 1e-12);
  }
  BSfreecv(&rc, out);
}

// A planar cubic wave.
Curve *cubic_wave(double z = 0.0) {
  return new Curve(4, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
                   {0, 0, z, 1, 0.6, z, 2, -0.3, z, 3, 0.45, z, 4, 0, z, 5, 0.3, z});
}

TEST_F(OffsetTest, CubicSpanOffsetWithinOffsetTol) {
  for (double tol : {1e-3, 1e-5, 1e-7})
  for (double side : {1.0, -1.0}) {
    const double saved = BSparameters[BSTOLOFFSET];
    BSparameters[BSTOLOFFSET] = tol;
    std::unique_ptr<Curve> c(cubic_wave(5.0));
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    BSalloccv(4, c->n(), 0, 0, &out, &rc);
    double n[3] = {0, 0, 1};
    BSspnoffset(&c->cv, side * 0.25, n, 1, out, &rc);
    BSparameters[BSTOLOFFSET] = saved;
    ASSERT_EQ(rc, 0);
    const auto range = off_dist_range(*out, c->cv, 20);
    EXPECT_GT(range.first, 0.25 - tol * 1.01);
    EXPECT_LT(range.second, 0.25 + tol * 1.01);
    for (int i = 0; i < out->num_poles; ++i) EXPECT_NEAR(out->poles[3 * i + 2], 5.0, 1e-12);
    BSfreecv(&rc, out);
  }
}

TEST_F(OffsetTest, NegativeDistanceClassifiesCornersOnItsOwnSide) {
  // The L outline (counter-clockwise) offset inward by a negative distance
  // with the right side given: the reflex corner is a sharp miter at (1.5, 1.5).
  Curve c(2, {0, 0, 1, 2, 3, 4, 5, 6, 6},
          {0, 0, 0, 6, 0, 0, 6, 2, 0, 2, 2, 0, 2, 5, 0, 0, 5, 0, 0, 0, 0});
  c.cv.phy_closed = 1;
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  double n[3] = {0, 0, 1};
  BSxycvoff(&c.cv, -0.5, 0, n, 1, &out, &rc);
  ASSERT_EQ(rc, 0);
  bool miter = false;
  for (int i = 0; i < out->num_poles; ++i)
    if (std::hypot(out->poles[3 * i] - 1.5, out->poles[3 * i + 1] - 1.5) < 1e-12) miter = true;
  EXPECT_TRUE(miter);
  BSfreecv(&rc, out);
}

TEST_F(OffsetTest, SideFollowsTheSignOfTheNormal) {
  // A line along +x: the right side seen from +z is -y, from -z it is +y.
  Curve c(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  for (double nz : {1.0, -1.0}) {
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    BSalloccv(2, 2, 0, 0, &out, &rc);
    double n[3] = {0, 0, nz};
    BSspnoffset(&c.cv, 1.0, n, 1, out, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_NEAR(out->poles[1], nz > 0 ? -1.0 : 1.0, 1e-15);
    BSfreecv(&rc, out);
  }
}

// BScvoffsetd with the side given (dir_know 1): *right nonzero names the
// right side (-1 is nonzero too), 0 the left, and a negative distance turns
// it; the direction point has no effect and *right is left as it was. With
// the side found from the point (dir_know 0) *right reports the side
// offset to. A line along +x about +z: the right side is -y.
TEST_F(OffsetTest, KnownSideIsTheRightFlagTurnedByTheDistancesSign) {
  Curve c(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  c.cv.planar = 1;
  struct Row {
    TRVshort dir_know, right;
    double d, qy, y;
    TRVshort right_after;
  } rows[] = {
      {1, 1, 0.5, 5.0, -0.5, 1},   {1, 0, 0.5, -5.0, 0.5, 0},  {1, -1, 0.5, 5.0, -0.5, -1},
      {1, 1, -0.5, -5.0, 0.5, 1},  {1, 0, -0.5, 5.0, -0.5, 0}, {0, 7, 0.5, 5.0, 0.5, 1},
      {0, 7, 0.5, -5.0, -0.5, 1},  {0, 7, -0.5, 5.0, -0.5, 0},
  };
  for (const Row &row : rows) {
    OffResult r;
    BSrc rc = 0;
    TRVshort right = row.right;
    double q[3] = {0.5, row.qy, 0}, n[3] = {0, 0, 1};
    BScvoffsetd(&c.cv, row.d, q, row.dir_know, 0, 0, &right, n, &r.cv, &r.num, &r.loops, &rc);
    ASSERT_EQ(rc, 0) << row.dir_know << " " << row.right << " " << row.d;
    EXPECT_NEAR(off_point(*r.cv, r.start())[1], row.y, 1e-12) << row.dir_know << " " << row.right << " " << row.d;
    EXPECT_EQ(right, row.right_after) << row.dir_know << " " << row.right << " " << row.d;
  }
  // The worker takes the side given as +1 or -1 only: 0 names no side.
  for (int side : {0, 2}) {
    OffResult r;
    BSrc rc = 0;
    double n[3] = {0, 0, 1}, tmat[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    BScvoff3d(&c.cv, 0.5, 0, 0, 0, nullptr, n, 1, &side, tmat, &r.cv, &r.num, &r.loops, &rc);
    EXPECT_EQ(rc, BSINARG) << side;
    EXPECT_EQ(r.cv, nullptr) << side;
  }
}

TEST_F(OffsetTest, AllPolesCoincidingFails) {
  Curve c(3, {0, 0, 0, 1, 1, 1}, {1, 1, 0, 1, 1, 2, 1, 1, 4});
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  BSalloccv(3, 3, 0, 0, &out, &rc);
  double n[3] = {0, 0, 1};
  BSspnoffset(&c.cv, 1.0, n, 1, out, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  BSfreecv(&rc, out);
}

// ---- corners --------------------------------------------------------------------------

struct LinePair {
  Curve a, b;
  TRVbsp_curve *oa = nullptr, *ob = nullptr;
  LinePair(std::vector<double> pa, std::vector<double> pb)
      : a(2, {0, 0, 1, 1}, pa), b(2, {0, 0, 1, 1}, pb) {}
  ~LinePair() {
    BSrc rc = 0;
    if (oa) BSfreecv(&rc, oa);
    if (ob) BSfreecv(&rc, ob);
  }
  void offset(double d, int side) {
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    BSalloccv(2, 2, 0, 0, &oa, &rc);
    BSalloccv(2, 2, 0, 0, &ob, &rc);
    BSspnoffset(&a.cv, d, n, side, oa, &rc);
    BSspnoffset(&b.cv, d, n, side, ob, &rc);
  }
};

TEST_F(OffsetTest, SharpOuterCornerOfTwoLinesMovesTheirEnds) {
  LinePair lp({0, 0, 0, 2, 0, 0}, {2, 0, 0, 2, 2, 0});
  lp.offset(1.0, 1);  // right of a left turn: outer side
  int type = 0;
  TRVbsp_curve *arc = nullptr;
  BSrc rc = 0;
  double n[3] = {0, 0, 1};
  BSofk3arc(&lp.a.cv, &lp.b.cv, lp.oa, lp.ob, 0, 1.0, 1.0, n, 1, &type, &arc, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(type, -65);
  EXPECT_EQ(arc, nullptr);
  EXPECT_NEAR(lp.oa->poles[3], 3.0, 1e-12);
  EXPECT_NEAR(lp.oa->poles[4], -1.0, 1e-12);
  EXPECT_NEAR(lp.ob->poles[0], 3.0, 1e-12);
  EXPECT_NEAR(lp.ob->poles[1], -1.0, 1e-12);
}

TEST_F(OffsetTest, RoundedOuterCornerIsAnArcAboutTheCorner) {
  LinePair lp({0, 0, 0, 2, 0, 0}, {2, 0, 0, 2, 2, 0});
  lp.offset(1.0, 1);
  int type = 0;
  TRVbsp_curve *arc = nullptr;
  BSrc rc = 0;
  double n[3] = {0, 0, 1};
  BSofk3arc(&lp.a.cv, &lp.b.cv, lp.oa, lp.ob, 1, 1.0, 1.0, n, 1, &type, &arc, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(type, -63);
  ASSERT_NE(arc, nullptr);
  for (int i = 0; i <= 20; ++i) {
    const auto p = off_point(*arc, off_range_lo(*arc) + (off_range_hi(*arc) - off_range_lo(*arc)) * i / 20);
    EXPECT_NEAR(std::hypot(p[0] - 2.0, p[1]), 1.0, 1e-12);
  }
  const auto s = off_point(*arc, off_range_lo(*arc));
  const auto e = off_point(*arc, off_range_hi(*arc));
  EXPECT_NEAR(s[0], 2.0, 1e-12);
  EXPECT_NEAR(s[1], -1.0, 1e-12);
  EXPECT_NEAR(e[0], 3.0, 1e-12);
  EXPECT_NEAR(e[1], 0.0, 1e-12);
  BSfreecv(&rc, arc);
}

// Rounded corners between different distances at shallow to right angles:
// the offsets' tangent lines may meet beyond the start of the second offset,
// where no conic joins them tangentially. Every case gives a corner piece
// from the end of the first offset to the start of the second, tangent to
// both.
TEST_F(OffsetTest, RoundedCornerBetweenDifferentDistancesAtShallowAngles) {
  auto unit_tangent = [](const TRVbsp_curve &cv, bool at_end) {
    const double lo = off_range_lo(cv), hi = off_range_hi(cv), h = 1e-7 * (hi - lo);
    const auto p = off_point(cv, at_end ? hi - h : lo);
    const auto q = off_point(cv, at_end ? hi : lo + h);
    const double dx = q[0] - p[0], dy = q[1] - p[1], l = std::hypot(dx, dy);
    return std::array<double, 2>{dx / l, dy / l};
  };
  for (double ang : {0.05, 0.1, 0.2, 0.3, 0.45, 0.7, 1.2}) {
    for (auto dd : {std::array<double, 2>{1.0, 2.0}, std::array<double, 2>{2.0, 1.0},
                    std::array<double, 2>{1.0, 1.5}}) {
      SCOPED_TRACE("angle " + std::to_string(ang) + " d " + std::to_string(dd[0]) + " " +
                   std::to_string(dd[1]));
      Curve a(2, {0, 0, 1, 1}, {0, 0, 0, 4, 0, 0});
      Curve b(2, {0, 0, 1, 1}, {4, 0, 0, 4 + 3 * std::cos(ang), 3 * std::sin(ang), 0});
      double n[3] = {0, 0, 1};
      BSrc rc = 0;
      TRVbsp_curve *oa = nullptr, *ob = nullptr;
      BSalloccv(2, 2, 0, 0, &oa, &rc);
      BSalloccv(2, 2, 0, 0, &ob, &rc);
      BSspnoffset(&a.cv, dd[0], n, 1, oa, &rc);
      ASSERT_EQ(rc, 0);
      BSspnoffset(&b.cv, dd[1], n, 1, ob, &rc);
      ASSERT_EQ(rc, 0);
      int type = 0;
      TRVbsp_curve *arc = nullptr;
      BSofk3arc(&a.cv, &b.cv, oa, ob, 1, dd[0], dd[1], n, 1, &type, &arc, &rc);
      EXPECT_EQ(rc, 0);
      if (rc == 0) {
        ASSERT_NE(arc, nullptr);
        const auto ae = off_point(*oa, off_range_hi(*oa)), as = off_point(*arc, off_range_lo(*arc));
        const auto ar = off_point(*arc, off_range_hi(*arc)), bs = off_point(*ob, off_range_lo(*ob));
        EXPECT_LT(std::hypot(ae[0] - as[0], ae[1] - as[1]), 1e-9);
        EXPECT_LT(std::hypot(ar[0] - bs[0], ar[1] - bs[1]), 1e-9);
        const auto t0 = unit_tangent(*oa, true), t1 = unit_tangent(*arc, false);
        const auto t2 = unit_tangent(*arc, true), t3 = unit_tangent(*ob, false);
        EXPECT_GT(t0[0] * t1[0] + t0[1] * t1[1], 1.0 - 1e-6);
        EXPECT_GT(t2[0] * t3[0] + t2[1] * t3[1], 1.0 - 1e-6);
      }
      if (arc) BSfreecv(&rc, arc);
      BSfreecv(&rc, oa);
      BSfreecv(&rc, ob);
    }
  }
}

TEST_F(OffsetTest, UTurnOfTwoLines) {
  // Out along +x and back: the right side of the return leg is +y... the
  // offsets of both legs leave a gap at x = 2.
  for (short fillet : {0, 1}) {
    LinePair lp({0, 0, 0, 2, 0, 0}, {2, 0, 0, 0, 0, 0});
    lp.offset(1.0, 1);
    int type = 0;
    TRVbsp_curve *arc = nullptr;
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    BSofk3arc(&lp.a.cv, &lp.b.cv, lp.oa, lp.ob, fillet, 1.0, 1.0, n, 1, &type, &arc, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_NE(arc, nullptr);
    if (fillet == 0) {
      EXPECT_EQ(type, -61);  // both flat lines: their ends move, one segment
      EXPECT_NEAR(lp.oa->poles[3], 3.0, 1e-12);
      EXPECT_NEAR(lp.ob->poles[0], 3.0, 1e-12);
    } else {
      EXPECT_EQ(type, -63);  // half circle through (3, 0)
      const auto m = off_point(*arc, 0.5 * (off_range_lo(*arc) + off_range_hi(*arc)));
      EXPECT_NEAR(m[0], 3.0, 1e-12);
      EXPECT_NEAR(m[1], 0.0, 1e-12);
    }
    BSfreecv(&rc, arc);
  }
}

TEST_F(OffsetTest, ZeroDistanceCornerMakesNothing) {
  LinePair lp({0, 0, 0, 2, 0, 0}, {2, 0, 0, 2, 2, 0});
  lp.offset(0.0, 1);
  int type = 0;
  TRVbsp_curve *arc = nullptr;
  BSrc rc = 0;
  double n[3] = {0, 0, 1};
  BSofk3arc(&lp.a.cv, &lp.b.cv, lp.oa, lp.ob, 0, 0.0, 0.0, n, 1, &type, &arc, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(type, -65);
  EXPECT_EQ(arc, nullptr);
}

// ---- assembling and closing ------------------------------------------------------------

TEST_F(OffsetTest, AssemblyTools) {
  BSrc rc = 0;
  Curve a(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  Curve b(2, {0, 0, 1, 1}, {1.000009, 0, 0, 2, 0, 0});
  Curve c(2, {0, 0, 1, 1}, {1.00002, 0, 0, 2, 0, 0});
  TRVbsp_curve *j = nullptr;
  BSalloccv(2, 3, 0, 0, &j, &rc);
  BSofcvjoin(&a.cv, &b.cv, j, &rc);
  EXPECT_EQ(rc, 0);
  BSofcvjoin(&a.cv, &c.cv, j, &rc);
  EXPECT_EQ(rc, BSNOSOLUTION);
  BSfreecv(&rc, j);

  Curve r(3, {2, 2, 2, 3.5, 5, 5, 5}, {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, 1, 0});
  BSofrparcv(&r.cv, 0.0, 1.0, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(r.knots[0], 0.0);
  EXPECT_NEAR(r.knots[3], 0.5, 1e-15);
  EXPECT_EQ(r.knots[6], 1.0);

  TRVbsp_curve *l2 = nullptr, *c4 = nullptr;
  BSalloccv(2, 2, 0, 0, &l2, &rc);
  BSalloccv(4, 4, 0, 0, &c4, &rc);
  BScv_copy(&rc, &a.cv, l2);
  std::unique_ptr<Curve> w(cubic_wave());
  Curve four(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0});
  BScv_copy(&rc, &four.cv, c4);
  TRVshort order = 0, rational = 0;
  TRVlong np = 0;
  BSofupdeg(l2, c4, &order, &rational, &np, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(order, 4);
  EXPECT_EQ(l2->order, 4);
  EXPECT_EQ(np, l2->num_poles + 4 - 1);
  EXPECT_EQ(rational, 0);
  BSfreecv(&rc, l2);
  BSfreecv(&rc, c4);
}

// A closed square (counter-clockwise) as a polyline.
Curve *square(double s) {
  return new Curve(2, polyline_knots(5), {0, 0, 0, s, 0, 0, s, s, 0, 0, s, 0, 0, 0, 0});
}

TEST_F(OffsetTest, ClosedSquareSharpOutsideAndInside) {
  for (double d : {1.0, -1.0}) {
    std::unique_ptr<Curve> sq(square(4.0));
    sq->cv.phy_closed = 1;
    TRVbsp_curve *out = nullptr;
    BSrc rc = 0;
    double n[3] = {0, 0, 1};
    // Right of a counter-clockwise square is outside.
    BSxycvoff(&sq->cv, d, 0, n, 1, &out, &rc);
    ASSERT_EQ(rc, 0) << d;
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->phy_closed);
    // Every pole is a vertex of the square grown or shrunk by |d|.
    const double lo = -d, hi = 4.0 + d;
    for (int i = 0; i < out->num_poles; ++i) {
      const double x = out->poles[3 * i], y = out->poles[3 * i + 1];
      const bool on_edge = std::fabs(x - lo) < 1e-9 || std::fabs(x - hi) < 1e-9 ||
                           std::fabs(y - lo) < 1e-9 || std::fabs(y - hi) < 1e-9;
      EXPECT_TRUE(on_edge) << d << " pole " << i << " " << x << " " << y;
    }
    const auto range = off_dist_range(*out, sq->cv, 10);
    EXPECT_NEAR(range.first, 1.0, 1e-9);
    if (d < 0) EXPECT_NEAR(range.second, 1.0, 1e-9);
    BSfreecv(&rc, out);
  }
}

TEST_F(OffsetTest, ClosedSquareRoundedOutside) {
  std::unique_ptr<Curve> sq(square(4.0));
  sq->cv.phy_closed = 1;
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  double n[3] = {0, 0, 1};
  BSxycvoff(&sq->cv, 1.0, 1, n, 1, &out, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_TRUE(out->phy_closed);
  const auto range = off_dist_range(*out, sq->cv, 20);
  EXPECT_NEAR(range.first, 1.0, 1e-9);
  EXPECT_NEAR(range.second, 1.0, 1e-9);
  BSfreecv(&rc, out);
}

TEST_F(OffsetTest, QuadraticTurningBackOnItsOwnRange) {
  // One quadratic span on [2, 3] whose polygon turns back by about 177
  // degrees: the knots added near its turn lie on its own range.
  Curve q(3, {2, 2, 2, 3, 3, 3}, {0, 0, 0, 1, 0, 0, 0, 0.05, 0});
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  double n[3] = {0, 0, 1};
  BSxycvoff(&q.cv, 0.01, 1, n, 1, &out, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(off_range_lo(*out), 2.0);
  EXPECT_EQ(off_range_hi(*out), 3.0);
  BSfreecv(&rc, out);
}

TEST_F(OffsetTest, EveryPieceDegenerateIsReported) {
  Curve p(2, {0, 0, 1, 2, 2}, {1, 1, 0, 1, 1, 3, 1, 1, 6});
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  double n[3] = {0, 0, 1};
  BSxycvoff(&p.cv, 0.5, 0, n, 1, &out, &rc);
  EXPECT_EQ(rc, BSDEGENERATE);
  EXPECT_EQ(out, nullptr);
}

TEST_F(OffsetTest, ZeroDistanceIsACopy) {
  std::unique_ptr<Curve> c(cubic_wave());
  TRVbsp_curve *out = nullptr;
  BSrc rc = 0;
  double n[3] = {0, 0, 1};
  BSxycvoff(&c->cv, 1e-15, 0, n, 1, &out, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(out->num_poles, c->n());
  for (int i = 0; i < 3 * c->n(); ++i) EXPECT_EQ(out->poles[i], c->poles[i]);
  BSfreecv(&rc, out);
}

// ---- entry points --------------------------------------------------------------------------

TEST_F(OffsetTest, OpenPolylineThroughBScvoffset) {
  // A zigzag with both corner kinds; offset toward a point below it.
  Curve c(2, polyline_knots(4), {0, 0, 0, 2, 1, 0, 4, 0, 0, 6, 1, 0});
  c.cv.planar = 1;
  for (int code1 : {0, 1}) {
    OffResult r;
    BSrc rc = 0;
    double d = 0.5, q[3] = {3, -5, 0};
    int code2 = 0;
    EXPECT_TRUE(BScvoffset(&rc, &c.cv, &d, q, &code1, &code2, &r.cv, &r.num, &r.loops));
    ASSERT_EQ(rc, 0);
    EXPECT_NEAR(r.start(), 0.0, 1e-12);
    const auto range = off_dist_range(*r.cv, c.cv, 10);
    EXPECT_GT(range.first, 0.5 - 1e-9) << code1;
    if (code1 == 1) EXPECT_LT(range.second, 0.5 + 1e-9);
    // Below the curve.
    const auto p = off_point(*r.cv, 0.5 * (r.start() + r.end()));
    EXPECT_LT(p[1], 0.5);
  }
}

TEST_F(OffsetTest, NonPlanarCurveRefusedByBScvoffset) {
  Curve c(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 1});
  c.cv.planar = 0;
  OffResult r;
  BSrc rc = 0;
  double d = 0.5, q[3] = {3, -5, 0};
  int code1 = 0, code2 = 0;
  EXPECT_FALSE(BScvoffset(&rc, &c.cv, &d, q, &code1, &code2, &r.cv, &r.num, &r.loops));
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(r.cv, nullptr);
  EXPECT_EQ(r.num, 0);
}

TEST_F(OffsetTest, NonFiniteInputRefused) {
  std::unique_ptr<Curve> c(cubic_wave());
  c->poles[4] = std::nan("");
  OffResult r;
  BSrc rc = 0;
  TRVshort right = 1;
  double q[3] = {0, -5, 0};
  BScvoffsetd(&c->cv, 1.0, q, 0, 0, 0, &right, nullptr, &r.cv, &r.num, &r.loops, &rc);
  EXPECT_EQ(rc, BSINARG);
  EXPECT_EQ(r.cv, nullptr);
}

TEST_F(OffsetTest, TiltedCurveKeepsItsPlane) {
  // The cubic wave in the plane z = x (tilted), offset along that plane.
  std::vector<double> poles;
  std::unique_ptr<Curve> flat(cubic_wave());
  for (int i = 0; i < flat->n(); ++i) {
    const double x = flat->poles[3 * i], y = flat->poles[3 * i + 1];
    poles.insert(poles.end(), {x / std::sqrt(2.0), y, x / std::sqrt(2.0)});
  }
  Curve c(4, flat->knots, poles);
  c.cv.planar = 1;
  OffResult r;
  BSrc rc = 0;
  TRVshort right = 1;
  double q[3] = {1, -5, 1};
  BScvoffsetd(&c.cv, 0.3, q, 0, 0, 0, &right, nullptr, &r.cv, &r.num, &r.loops, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < r.cv->num_poles; ++i)
    EXPECT_NEAR(r.cv->poles[3 * i], r.cv->poles[3 * i + 2], 1e-9) << "in the plane z = x";
  // Distance to the base within offset_tol: sample and measure in 3-D.
  for (int i = 0; i <= 60; ++i) {
    const auto p = off_point(*r.cv, r.start() + (r.end() - r.start()) * i / 60.0);
    double best = 1e300;
    for (int j = 0; j <= 6000; ++j) {
      const auto b = off_point(c.cv, 3.0 * j / 6000.0);
      best = std::min(best, std::hypot(p[0] - b[0], p[1] - b[1], p[2] - b[2]));
    }
    EXPECT_NEAR(best, 0.3, 1.2e-3) << i;
  }
}

// An ellipse (closed, rational quadratic, 9 poles) with half axes a, b.
Curve *ellipse(double a, double b) {
  const double w = std::sqrt(0.5);
  return new Curve(3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
                   {a, 0, 0, a, b, 0, 0, b, 0, -a, b, 0, -a, 0, 0, -a, -b, 0, 0, -b, 0, a, -b, 0,
                    a, 0, 0},
                   {1, w, 1, w, 1, w, 1, w, 1});
}

TEST_F(OffsetTest, InnerEllipseOffsetLoopsRemoved) {
  // Curvature radius at the ends of the long axis is b^2 / a = 0.25 < d.
  std::unique_ptr<Curve> e(ellipse(4.0, 1.0));
  e->cv.planar = 1;
  for (int code2 : {0, 1, 2}) {
    OffResult r;
    BSrc rc = 0;
    TRVshort right = 1;
    double q[3] = {0, 0, 0};  // inside
    BScvoffsetd(&e->cv, 0.6, q, 0, 0, code2, &right, nullptr, &r.cv, &r.num, &r.loops, &rc);
    ASSERT_EQ(rc, 0) << code2;
    int n_int = 0, nover = 0;
    double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *ee = nullptr, *f = nullptr;
    BScv_slfint(&rc, r.cv, &n_int, &a, &b, &nover, &c, &d, &ee, &f);
    for (double *p : {a, b, c, d, ee, f})
      if (p) BSdbgfree(p);
    if (code2 == 0) {
      EXPECT_GT(n_int + nover, 0) << "the raw offset has its loops";
    } else {
      EXPECT_EQ(n_int + nover, 0) << code2;
      const auto range = off_dist_range(*r.cv, e->cv, 20);
      EXPECT_GT(range.first, 0.6 - 1e-3);
    }
    if (code2 == 2) EXPECT_EQ(r.num, 0);
  }
}

// The cleaned curve of BSremloop against the stretches between the loop sets
// cut with BSactivsplt and joined one after the other with BScomb2cvs into a
// new record (knots normalised at the end), on random curves: open and
// closed, clamped and open ends, rational, repeated and crowded knots, cut
// parameters at knots, a hair beside them, and stretches shorter than the
// knot tolerance. BSremloop cuts a stretch from the poles around it alone
// and appends it in the arrays of the result; the curve must be the same to
// the last bit, planar flag included.
TEST_F(OffsetTest, LoopSetsCutAsTheirStretchesJoined) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> coord(-3.0, 3.0), wt(0.3, 3.0), unit(0.0, 1.0);
  struct Shape {
    int k, n, max_mult;
    bool rational, clamped, closed, crowded;
  } shapes[] = {{4, 60, 1, false, true, false, false},  {4, 60, 2, false, false, false, false},
                {3, 45, 2, true, true, false, false},   {6, 70, 3, false, true, true, false},
                {5, 50, 1, true, true, true, false},    {5, 80, 1, false, true, false, true},
                {9, 40, 2, false, false, false, true},  {16, 40, 1, false, true, false, false}};
  int compared = 0;
  for (const Shape &sh : shapes)
    for (int trial = 0; trial < 6; ++trial) {
      std::vector<double> knots = random_knots(gen, sh.k, sh.n, sh.clamped, sh.max_mult);
      // Crowded: runs of three knots 1.5e-15 apart (below zero_tol, so that
      // they leave the knot tolerance alone) and one step of 2e-14, which
      // brings the knot tolerance down to 2e-15: knots of a run then count
      // as one, and a cut at the first knot of a run finds the others.
      std::vector<int> runs;
      if (sh.crowded) {
        for (int i = sh.k + 3; i + 3 < sh.n; i += 9) {
          knots[i + 1] = knots[i] + 1.5e-15;
          knots[i + 2] = knots[i] + 3e-15;
          runs.push_back(i);
        }
        knots[sh.k + 1] = knots[sh.k] + 2e-14;
      }
      std::sort(knots.begin(), knots.end());
      std::vector<double> cart(3 * sh.n), w;
      for (double &c : cart) c = coord(gen);
      for (int i = 0; i < sh.n; ++i) cart[3 * i + 2] = 0.0;
      if (sh.closed)
        for (int c = 0; c < 3; ++c) cart[3 * (sh.n - 1) + c] = cart[c];
      if (sh.rational) {
        for (int i = 0; i < sh.n; ++i) w.push_back(wt(gen));
        if (sh.closed) w.back() = w.front();
      }
      Curve cv(sh.k, knots, cart, w);
      cv.cv.phy_closed = sh.closed ? 1 : 0;
      cv.cv.planar = 1;
      BSrc rc = 0;
      double kt = 0;
      BScvkttol2(cv.cv.order, cv.cv.knots, cv.cv.num_poles, cv.cv.poles, cv.cv.weights, &kt, &rc);
      const double t0 = cv.start(), t1 = cv.end();
      // Ascending cut parameters: random, at a knot, a hair past a knot, and
      // pairs closer than the knot tolerance.
      const int sets = 1 + trial % 5;
      std::vector<double> pars;
      for (int i = 0; i < 2 * sets; ++i) {
        double p = t0 + (t1 - t0) * (0.03 + 0.94 * unit(gen));
        const int kind = runs.empty() ? (i + trial) % 4 : 1;
        int j = sh.k + static_cast<int>(unit(gen) * (sh.n - sh.k));
        if (!runs.empty()) j = runs[static_cast<size_t>(unit(gen) * runs.size()) % runs.size()];
        if (kind == 1 && j < sh.n) p = knots[j];
        if (kind == 2 && j < sh.n) p = knots[j] + 0.3 * kt;
        pars.push_back(p);
      }
      std::sort(pars.begin(), pars.end());
      if (trial % 3 == 2 && sets > 1) pars[2] = pars[1] + 0.5 * kt;
      if (!(pars.front() > t0 + 10 * kt) || !(pars.back() < t1 - 10 * kt)) continue;
      int n = sets;
      const TRVlong room = sh.k * sets + sh.n;
      TRVbsp_curve *got = nullptr, *want = nullptr;
      BSalloccv(sh.k, room, cv.cv.rational, 0, &got, &rc);
      BSalloccv(sh.k, room, cv.cv.rational, 0, &want, &rc);
      BSrc got_rc = 0;
      BSremloop(&got_rc, &cv.cv, &n, pars.data(), got);
      // The stretches [start, p0], [p1, p2], ..., [p(2n-1), end], joined.
      BSrc want_rc = 0;
      bool have = false;
      const TRVboolean tst = 1;
      for (int st = 0; st <= sets && want_rc == 0; ++st) {
        const double s0 = st == 0 ? t0 : pars[2 * st - 1], s1 = st == sets ? t1 : pars[2 * st];
        if (s1 - s0 < kt) continue;
        if (!have) {
          BSactivsplt(&want_rc, &cv.cv, &s0, &s1, want, &tst);
          have = true;
          continue;
        }
        TRVbsp_curve *stretch = nullptr, *joined = nullptr;
        BSalloccv(sh.k, sh.n, cv.cv.rational, 0, &stretch, &rc);
        BSalloccv(sh.k, sh.k * sh.n + sh.n, cv.cv.rational, 0, &joined, &rc);
        if (BSactivsplt(&want_rc, &cv.cv, &s0, &s1, stretch, &tst)) {
          want->phy_closed = 0;
          stretch->phy_closed = 0;
          BScomb2cvs(want, stretch, joined, &want_rc);
          if (want_rc == 0) BScv_copy(&want_rc, joined, want);
        }
        BSfreecv(&rc, stretch);
        BSfreecv(&rc, joined);
      }
      if (want_rc == 0) BSnorkts(&want_rc, &want->order, &want->num_poles, want->knots);
      EXPECT_EQ(got_rc, want_rc) << "shape k " << sh.k << " trial " << trial;
      if (got_rc == 0 && want_rc == 0) {
        ++compared;
        const std::string at = "shape k " + std::to_string(sh.k) + " trial " + std::to_string(trial);
        ASSERT_EQ(got->num_poles, want->num_poles) << at;
        ASSERT_EQ(got->num_knots, want->num_knots) << at;
        for (TRVlong i = 0; i < 3 * got->num_poles; ++i) ASSERT_EQ(got->poles[i], want->poles[i]) << at;
        for (TRVlong i = 0; i < got->num_knots; ++i) ASSERT_EQ(got->knots[i], want->knots[i]) << at;
        if (cv.cv.rational)
          for (TRVlong i = 0; i < got->num_poles; ++i) ASSERT_EQ(got->weights[i], want->weights[i]) << at;
        EXPECT_EQ(got->planar, want->planar) << at;
        EXPECT_EQ(got->phy_closed, want->phy_closed) << at;
      }
      BSfreecv(&rc, got);
      BSfreecv(&rc, want);
    }
  EXPECT_GE(compared, 30);
}

// Inside a U 1 wide, every point 0.8 from one leg lies nearer the other:
// the raw offset comes back without crossings, and with its loops cut there
// is no offset (BSNOSOLUTION, no curve).
TEST_F(OffsetTest, NarrowUInnerOffsetHasNoCrossing) {
  Curve u(2, {0, 0, 1, 2, 3, 3}, {0, 0, 0, 3, 0, 0, 3, 1, 0, 0, 1, 0});
  u.cv.planar = 1;
  for (int code2 : {0, 2}) {
    OffResult r;
    BSrc rc = 0;
    TRVshort right = 1;
    double q[3] = {1.5, 0.5, 0};
    BScvoffsetd(&u.cv, 0.8, q, 0, 0, code2, &right, nullptr, &r.cv, &r.num, &r.loops, &rc);
    if (code2 == 2) {
      EXPECT_EQ(rc, BSNOSOLUTION);
      EXPECT_EQ(r.cv, nullptr);
      continue;
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(off_self_crossings(r.cv), 0) << code2;
  }
}

TEST_F(OffsetTest, LoopRemovalLeavesTheCallersTableAsItWas) {
  std::unique_ptr<Curve> e(ellipse(4.0, 1.0));
  e->cv.planar = 1;
  const double saved = BSparameters[BSTOLDIST];
  BSparameters[BSTOLDIST] = 3e-6;  // a value of the caller's own
  OffResult r;
  BSrc rc = 0;
  TRVshort right = 1;
  double q[3] = {0, 0, 0};
  BScvoffsetd(&e->cv, 0.6, q, 0, 0, 2, &right, nullptr, &r.cv, &r.num, &r.loops, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(BSparameters[BSTOLDIST], 3e-6);
  BSparameters[BSTOLDIST] = saved;
}

TEST_F(OffsetTest, SeamLookUsesTheCurvesOwnRange) {
  // A closed square on [2, 6]: the direction point nearest to the seam corner.
  Curve sq(2, {2, 2, 3, 4, 5, 6, 6}, {0, 0, 0, 4, 0, 0, 4, 4, 0, 0, 4, 0, 0, 0, 0});
  sq.cv.planar = 1;
  TRVshort right = 0;
  TRVbsp_curve *w = nullptr;
  double normal[3];
  BSrc rc = 0;
  double q[3] = {-1, -0.5, 0};  // outside, near the corner at the seam
  BSofnorm(&sq.cv, q, 0, nullptr, &right, &w, normal, &rc);
  ASSERT_EQ(rc, 0);
  int side = 0;
  double tmat[3][3];
  BSfndoffdir(w, q, normal, &side, tmat, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(side, 1);
  // Outside of a counter-clockwise square is its right about +z.
  EXPECT_NEAR(normal[2], 1.0, 1e-12);
  BSfreecv(&rc, w);
}

// ---- trimming and extension ----------------------------------------------------------------

// Two pieces copied into curves of their own, which BScvinttrmd cuts in
// place, and the outputs of the cut.
struct CutPair {
  TRVbsp_curve *a = nullptr, *b = nullptr;
  TRVshort after_int = 0;
  double ret_pt[3] = {9, 9, 9};
  int degen = 5;
  BSrc rc = 0;
  CutPair(Curve &la, Curve &lb) {
    BSalloccv(2, 2, 0, 0, &a, &rc);
    BSalloccv(2, 2, 0, 0, &b, &rc);
    BScv_copy(&rc, &la.cv, a);
    BScv_copy(&rc, &lb.cv, b);
  }
  CutPair(const CutPair &) = delete;
  CutPair &operator=(const CutPair &) = delete;
  ~CutPair() {
    BSrc r = 0;
    BSfreecv(&r, a);
    BSfreecv(&r, b);
  }
  void cut(double d1, double d2, int position) {
    BScvinttrmd(d1, d2, a, b, position, ret_pt, &after_int, &degen, &rc);
  }
};

TEST_F(OffsetTest, CrossingPiecesCutAtTheirCrossing) {
  Curve la(2, {0, 0, 1, 1}, {0, 1, 3, 3, 1, 3});
  Curve lb(2, {0, 0, 1, 1}, {2, -1, 7, 2, 3, 7});
  CutPair cp(la, lb);
  cp.cut(1.0, 1.0, 3);
  ASSERT_EQ(cp.rc, 0);
  EXPECT_EQ(cp.degen, 0);
  EXPECT_EQ(cp.after_int, 1);
  EXPECT_NEAR(cp.ret_pt[0], 2.0, 1e-9);
  EXPECT_NEAR(cp.ret_pt[1], 1.0, 1e-9);
  EXPECT_EQ(cp.ret_pt[2], 0.0);
  const auto ea = off_point(*cp.a, off_range_hi(*cp.a));
  const auto sb = off_point(*cp.b, off_range_lo(*cp.b));
  EXPECT_NEAR(ea[0], 2.0, 1e-9);
  EXPECT_NEAR(ea[2], 3.0, 1e-12) << "heights kept";
  EXPECT_NEAR(sb[1], 1.0, 1e-9);
  EXPECT_NEAR(sb[2], 7.0, 1e-12);
}

// Pieces that meet only at their joint, with far ends closer than the offset
// distance (short neighbours): the crossing at the joint is a cut there that
// keeps both pieces whole, not "no crossing" (-12, which failed the callers
// that had found the crossing). At the last joint the start of the second is
// cut too; with a pending start cut the first piece loses its start.
TEST_F(OffsetTest, CrossingAtTheJointOfShortPiecesIsACut) {
  struct Row {
    const char *name;
    std::vector<double> pa, pb;  // two lines, heights 3 and 7
    int position;
    TRVshort after_int;
    double pending[3];   // ret_pt on entry
    double start_a[2];   // expected start of the first piece afterwards
  } rows[] = {
      {"inner joint", {0, 0, 3, 1, 0, 3}, {1, 0, 7, 1.5, 0.5, 7}, 2, 0, {9, 9, 9}, {0, 0}},
      {"last joint", {0, 0, 3, 1, 0, 3}, {1, 0, 7, 1.5, 0.5, 7}, 3, 0, {9, 9, 9}, {0, 0}},
      {"pending start", {0, 0, 3, 1, 0, 3}, {1, 0, 7, 0.5, 0.8, 7}, 2, 1, {0.25, 0, 0}, {0.25, 0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    Curve la(2, {0, 0, 1, 1}, row.pa), lb(2, {0, 0, 1, 1}, row.pb);
    CutPair cp(la, lb);
    cp.after_int = row.after_int;
    std::copy(row.pending, row.pending + 3, cp.ret_pt);
    cp.cut(2.0, 2.0, row.position);
    EXPECT_EQ(cp.rc, 0);
    EXPECT_EQ(cp.after_int, 1);
    EXPECT_NEAR(cp.ret_pt[0], 1.0, 1e-12);
    EXPECT_NEAR(cp.ret_pt[1], 0.0, 1e-12);
    const auto sa = off_point(*cp.a, off_range_lo(*cp.a)), ea = off_point(*cp.a, off_range_hi(*cp.a));
    const auto sb = off_point(*cp.b, off_range_lo(*cp.b)), eb = off_point(*cp.b, off_range_hi(*cp.b));
    EXPECT_NEAR(sa[0], row.start_a[0], 1e-12);
    EXPECT_NEAR(sa[1], row.start_a[1], 1e-12);
    EXPECT_NEAR(ea[0], 1.0, 1e-12);
    EXPECT_NEAR(ea[1], 0.0, 1e-12);
    EXPECT_NEAR(ea[2], 3.0, 1e-12) << "heights kept";
    EXPECT_NEAR(sb[0], 1.0, 1e-12);
    EXPECT_NEAR(sb[1], 0.0, 1e-12);
    EXPECT_NEAR(eb[0], row.pb[3], 1e-12) << "the second piece is whole";
    EXPECT_NEAR(eb[1], row.pb[4], 1e-12);
  }
}

// Neighbouring pieces whose ends run past their crossing at a small angle
// by so little that each end lies within dist_tol of the other piece (the
// offsets of a polyline's legs at an inner corner turning a few tens of
// degrees, on a curve a few hundred dist_tol long): the intersection gives
// the stretch about the crossing as an overlap, and the pieces were cut at
// the overlap's end, the first piece's own end, up to dist_tol off the
// second piece's line. They are cut at their crossing, a closed form here.
TEST_F(OffsetTest, PiecesCrossingAtASmallAngleBesideTheirEndsCutAtTheCrossing) {
  // First a crossing on a curve a few hundred dist_tol long.
  std::vector<SmallAngleCrossing> rows{{0.0021079857213715, -0.0046968006513786, 21.46, 2.2e-6, 3.2e-4}};
  for (const SmallAngleCrossing &row : small_angle_crossings()) rows.push_back(row);
  for (const SmallAngleCrossing &row : rows) {
    SCOPED_TRACE(row.turn);
    double a0[2], a1[2], b0[2], b1[2];
    row.ends(a0, a1, b0, b1);
    Curve la(2, {0, 0, 1, 1}, {a0[0], a0[1], 0, a1[0], a1[1], 0});
    Curve lb(2, {1, 1, 2, 2}, {b0[0], b0[1], 0, b1[0], b1[1], 0});
    CutPair cp(la, lb);
    cp.cut(1.0, 1.0, 3);
    ASSERT_EQ(cp.rc, 0);
    EXPECT_EQ(cp.after_int, 1);
    const double close = row.close();
    const auto ea = off_point(*cp.a, off_range_hi(*cp.a)), sb = off_point(*cp.b, off_range_lo(*cp.b));
    EXPECT_NEAR(cp.ret_pt[0], row.x, close);
    EXPECT_NEAR(cp.ret_pt[1], row.y, close);
    EXPECT_NEAR(ea[0], row.x, close);
    EXPECT_NEAR(ea[1], row.y, close);
    EXPECT_NEAR(sb[0], row.x, close);
    EXPECT_NEAR(sb[1], row.y, close);
  }
}

TEST_F(OffsetTest, ExtensionWithBothDistancesZero) {
  // Two lines that do not meet, distances 0: no division by zero, a line.
  Curve la(2, {0, 0, 1, 1}, {0, 0, 0, 1, 0, 0});
  Curve lb(2, {0, 0, 1, 1}, {2, 1, 0, 2, 3, 0});
  TRVbsp_curve *n1 = nullptr, *n2 = nullptr, *line = nullptr;
  BSrc rc = 0;
  BSalloccv(2, 4, 0, 0, &n1, &rc);
  BSalloccv(2, 4, 0, 0, &n2, &rc);
  TRVshort after_int = 1, polyext = 7;
  double rp[3] = {0, 0, 0};
  BSexttrmcmp(&la.cv, &lb.cv, 0.0, 0.0, &after_int, rp, &line, &polyext, n1, n2, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < 3 * n1->num_poles; ++i) EXPECT_TRUE(std::isfinite(n1->poles[i]));
  for (int i = 0; i < 3 * n2->num_poles; ++i) EXPECT_TRUE(std::isfinite(n2->poles[i]));
  if (line) BSfreecv(&rc, line);
  BSfreecv(&rc, n1);
  BSfreecv(&rc, n2);
}

TEST_F(OffsetTest, DegeneratePointPieceBecomesASegmentInItsOrder) {
  // A cubic point curve and a line far away with diverging tangents.
  Curve pt(4, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0});
  Curve lb(2, {0, 0, 1, 1}, {3, 1, 0, 5, 1, 0});
  TRVbsp_curve *n1 = nullptr, *n2 = nullptr, *line = nullptr;
  BSrc rc = 0;
  BSalloccv(4, 10, 0, 0, &n1, &rc);
  BSalloccv(2, 6, 0, 0, &n2, &rc);
  TRVshort after_int = 0, polyext = 0;
  double rp[3] = {0, 0, 0};
  BSexttrmcmp(&pt.cv, &lb.cv, 1.0, 1.0, &after_int, rp, &line, &polyext, n1, n2, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(line, nullptr);
  EXPECT_EQ(n1->order, 4);
  const auto e = off_point(*n1, off_range_hi(*n1));
  EXPECT_NEAR(e[0], 3.0, 1e-12);
  EXPECT_NEAR(e[1], 1.0, 1e-12);
  const auto m = off_point(*n1, 0.5);
  EXPECT_NEAR(m[0], 2.0, 1e-12);
  BSfreecv(&rc, n1);
  BSfreecv(&rc, n2);
}

}  // namespace
