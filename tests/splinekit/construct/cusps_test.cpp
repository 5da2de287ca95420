// Cusps of curves and surfaces read from the control polygon, multiple knots
// without a cusp, and collapsed surface boundaries.
#include <gtest/gtest.h>

#include <vector>

#include "construct_fixture.h"

namespace construct_cusps_test {

namespace {

// Order-3 closed square with double knots at every corner (poles 2, 4, 6).
std::vector<double> square_knots() { return {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}; }
std::vector<double> square_poles() {
  return {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0, 1, 2, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0};
}

// Order-3 curve of five poles with a double knot at 1 (through pole 2).
std::vector<double> five_knots() { return {0, 0, 0, 1, 1, 2, 2, 2}; }

struct Surf {
  std::vector<double> poles, uk, vk, w;
  TRVbsp_surface sf{};
  Surf(int uo, int vo, int nu, int nv, std::vector<double> p, std::vector<double> u,
       std::vector<double> v)
      : poles(std::move(p)), uk(std::move(u)), vk(std::move(v)) {
    sf.u_order = static_cast<TRVshort>(uo);
    sf.v_order = static_cast<TRVshort>(vo);
    sf.u_num_poles = nu;
    sf.v_num_poles = nv;
    sf.poles = poles.data();
    sf.u_num_knots = static_cast<TRVlong>(uk.size());
    sf.v_num_knots = static_cast<TRVlong>(vk.size());
    sf.u_knots = uk.data();
    sf.v_knots = vk.data();
  }
};

}  // namespace

TEST_F(ConstructTest, ClosedSquareListsStartThenCorners) {
  Curve c(3, square_knots(), square_poles());
  c.cv.phy_closed = 1;
  double dummy = 5.0;
  c.cv.weights = &dummy;  // a non-rational record's weights pointer is cleared
  int num = 0;
  double par[13];
  BSrc rc = 1;
  BSfndcvcsp(&c.cv, &num, par, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(c.cv.weights, nullptr);
  ASSERT_EQ(num, 4);
  EXPECT_EQ(par[0], 0.0);
  EXPECT_EQ(par[1], 1.0);
  EXPECT_EQ(par[2], 2.0);
  EXPECT_EQ(par[3], 3.0);
  // Every multiple knot is a cusp: none is left for the offset layer.
  int ind[12];
  BScvktncsp(&c.cv, &num, par, ind, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(num, 0);
}

TEST_F(ConstructTest, PolygonShapeDecidesTheCusp) {
  struct Case {
    const char *what;
    std::vector<double> poles;
    bool cusp;
  } cases[] = {
      {"straight on", {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}, false},
      {"turns back", {0, 0, 0, 2, 0, 0, 3, 0, 0, 1, 0, 0, 0, 1, 0}, true},
      {"corner", {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0}, true},
      {"repeated pole then straight", {0, 0, 0, 2, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}, false},
      {"repeated pole then corner", {0, 0, 0, 2, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0}, true},
  };
  for (const auto &k : cases) {
    Curve c(3, five_knots(), k.poles);
    TRVboolean cusp = 7;
    BSrc rc = 1;
    BStstcvcusp(&rc, &c.cv, 2, &cusp);
    EXPECT_EQ(rc, BSSUCCESS) << k.what;
    EXPECT_EQ(cusp, k.cusp ? 1 : 0) << k.what;
    int num = 0, ind[8];
    double par[9];
    BSfndcvcsp(&c.cv, &num, par, &rc);
    EXPECT_EQ(num, k.cusp ? 1 : 0) << k.what;
    BScvktncsp(&c.cv, &num, par, ind, &rc);
    ASSERT_EQ(rc, BSSUCCESS);
    ASSERT_EQ(num, k.cusp ? 0 : 1) << k.what;
    if (num == 1) {
      EXPECT_EQ(par[0], 1.0);
      EXPECT_EQ(ind[0], 3);
    }
  }
}

TEST_F(ConstructTest, RationalPolesAreDividedByTheirWeights) {
  // Weighted poles on a straight line through pole 2: Euclidean they go on,
  // taken as stored they would turn.
  Curve c(3, five_knots(), {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}, {1, 2, 0.5, 3, 1});
  TRVboolean cusp = 1;
  BSrc rc = 1;
  BStstcvcusp(&rc, &c.cv, 2, &cusp);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(cusp, 0);
}

TEST_F(ConstructTest, DoubleKnotOfACubicIsNeverACusp) {
  // Multiplicity 2 (one below order - 1) at a corner of the polygon.
  Curve c(4, {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0, 2, 3, 0});
  int num = 9;
  double par[11];
  BSrc rc = 1;
  BSfndcvcsp(&c.cv, &num, par, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(num, 0);
}

TEST_F(ConstructTest, CuspTestsRejectEndPolesOfOpenCurves) {
  Curve c(3, five_knots(), {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 2, 2, 0});
  for (int j : {0, 4, -1, 5}) {
    TRVboolean cusp = 1;
    BSrc rc = 0;
    BStstcvcusp(&rc, &c.cv, j, &cusp);
    EXPECT_EQ(rc, BSINARG) << j;
    EXPECT_EQ(cusp, 0);
  }
  EXPECT_GT(BSerrcount, 0);
  EXPECT_EQ(log_name(0), "BStstcvcusp");
  // One Bezier span: nothing interior to report, open or closed smooth.
  Curve b(3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 0, 0});
  int num = 3;
  double par[7];
  BSrc rc = 1;
  BSfndcvcsp(&b.cv, &num, par, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(num, 0);
}

TEST_F(ConstructTest, OrderTwoHasNoKnotsWithoutCusp) {
  Curve c(2, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 0, 0, 2, 0, 0});
  int num = 5, ind[5];
  double par[5];
  BSrc rc = 1;
  BScvktncsp(&c.cv, &num, par, ind, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(num, 0);
}

TEST_F(ConstructTest, SurfaceCuspsFollowThePoleRowsAndColumns) {
  // 5 x 2 poles, order 3 in u with a double knot at 1 (u index 2), order 2 in v.
  // Row 0 is straight, row 1 has a corner at u index 2.
  Surf s(3, 2, 5, 2,
         {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0,  //
          0, 1, 1, 1, 1, 1, 2, 1, 1, 2, 2, 1, 2, 3, 1},
         five_knots(), {0, 0, 1, 1});
  TRVboolean cusp = 0;
  BSrc rc = 1;
  BStstsfcusp(&rc, &s.sf, 0, 2, &cusp);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(cusp, 1);
  BStstsfcusp(&rc, &s.sf, 0, 0, &cusp);
  EXPECT_EQ(rc, BSINARG);
  BStstsfcusp(&rc, &s.sf, 7, 0, &cusp);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(cusp, 0);
  int nu = 9, nv = 9;
  double pu[8], pv[5];
  BSfndsfcsp(&s.sf, &nu, pu, &nv, pv, &rc);
  ASSERT_EQ(rc, BSSUCCESS);
  ASSERT_EQ(nu, 1);
  EXPECT_EQ(pu[0], 1.0);
  EXPECT_EQ(nv, 0);
  BStstsfcspd(&s.sf, 1e-9, 2, &nu, pu, &rc);
  EXPECT_EQ(rc, BSINARG);
  // A row whose poles all coincide with the tested one is passed over.
  std::vector<double> p(30, 0.0);
  for (int i = 0; i < 5; ++i) p[3 * i] = i;  // row 0 straight, row 1 one point
  Surf flat(3, 2, 5, 2, p, five_knots(), {0, 0, 1, 1});
  BStstsfcusp(&rc, &flat.sf, 0, 2, &cusp);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(cusp, 0);
}

TEST_F(ConstructTest, ConeTipIsTheOnlyCollapsedBoundary) {
  // Bilinear 3 x 3: row 0 collapsed to the tip.
  Surf s(2, 2, 3, 3,
         {0, 0, 1, 0, 0, 1, 0, 0, 1,  //
          -1, 0, 0, 0, 1, 0, 1, 0, 0,  //
          -2, 0, -1, 0, 2, -1, 2, 0, -1},
         {0, 0, 0.5, 1, 1}, {0, 0, 0.5, 1, 1});
  TRVboolean u1, u2, v1, v2;
  BSrc rc = 1;
  BStstsfdegn(&s.sf, &u1, &u2, &v1, &v2, &rc);
  EXPECT_EQ(rc, BSSUCCESS);
  EXPECT_EQ(v1, 1);
  EXPECT_EQ(v2, 0);
  EXPECT_EQ(u1, 0);
  EXPECT_EQ(u2, 0);
  // A closed v direction copies the first row's flag without looking.
  s.sf.v_phy_closed = 1;
  BStstsfdegn(&s.sf, &u1, &u2, &v1, &v2, &rc);
  EXPECT_EQ(v2, 1);
}

}  // namespace construct_cusps_test
