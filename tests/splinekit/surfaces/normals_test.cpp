// Surface normals: flat patches, knot lines (one, two and four adjacent
// patches), the apex of a dome whose first pole row is collapsed, partials
// replaced at collapsed edges, parallel partials, and the refusals.
#include "surface_fixture.h"

namespace {

using Normals = EvalTest;

std::unique_ptr<Surface> flat(bool planar_flag) {
  auto s = std::make_unique<Surface>(2, 2, std::vector<double>{0, 0, 1, 1}, std::vector<double>{0, 0, 1, 1},
                                     std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
  s->sf.planar = planar_flag;
  return s;
}

// A dome: the v = 0 pole row collapsed to the top (0, 0, 1); quadratic in
// both directions, u running once around a square of poles.
std::unique_ptr<Surface> dome() {
  const double ring[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
  std::vector<double> cart;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 9; ++i) {
      const double r = j == 0 ? 0.0 : (j == 1 ? 1.0 : 1.0);
      const double z = j == 0 ? 1.0 : (j == 1 ? 1.0 : 0.0);
      cart.insert(cart.end(), {r * ring[i][0], r * ring[i][1], z});
    }
  return std::make_unique<Surface>(3, 3, std::vector<double>{0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4},
                                   std::vector<double>{0, 0, 0, 1, 1, 1}, cart);
}

void expect_vec(const double *a, std::array<double, 3> b, double tol, const char *what) {
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[c], b[c], tol) << what << " [" << c << "]";
}

TEST_F(Normals, FlatPatchGivesTheAxisEverywhere) {
  for (bool flag : {false, true}) {
    auto s = flat(flag);
    int num = 0;
    double p[3], n[4][3];
    BSrc rc = 0;
    for (double u : {0.0, 0.3, 1.0})
      for (double v : {0.0, 0.6, 1.0}) {
        BSsfevaln(&s->sf, u, v, 0, &num, p, n, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(num, 1);
        expect_vec(n[0], {0, 0, 1}, 1e-12, "evaln");
        expect_vec(p, {u, v, 0}, 1e-14, "point");
      }
    double us[3] = {0, 0.5, 1}, vs[2] = {0.2, 1}, pts[18], nor[18];
    BSsfarrevn(&rc, &s->sf, 3, us, 2, vs, pts, nor);
    ASSERT_EQ(rc, 0);
    for (int g = 0; g < 6; ++g) expect_vec(nor + 3 * g, {0, 0, 1}, 1e-12, "arrevn");
    double nn[3];
    BSsfnormal(&s->sf, nn, &rc);
    ASSERT_EQ(rc, 0);
    expect_vec(nn, {0, 0, 1}, 1e-12, "sfnormal");
  }
}

TEST_F(Normals, KnotLinesGiveEveryAdjacentPatch) {
  // Quadratic in both directions with a double interior knot 1: the normal
  // jumps across it.
  std::vector<double> cart;
  for (int j = 0; j < 5; ++j)
    for (int i = 0; i < 5; ++i) cart.insert(cart.end(), {double(i), double(j), (i == 2 ? 1.0 : 0.0) + (j == 2 ? 0.5 : 0.0)});
  Surface s(3, 3, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 2, 2, 2}, cart);
  int num = 0;
  double p[3], n[4][3];
  BSrc rc = 0;
  BSsfevaln(&s.sf, 0.5, 0.5, 0, &num, p, n, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(num, 1);
  BSsfevaln(&s.sf, 1.0, 0.5, 0, &num, p, n, &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(num, 2);
  double below[4][3], above[4][3];
  int one = 0;
  BSsfevaln(&s.sf, 1.0, 0.5, 1, &one, p, below, &rc);
  BSsfevaln(&s.sf, 1.0, 0.5, 2, &one, p, above, &rc);
  expect_vec(n[0], {below[0][0], below[0][1], below[0][2]}, 1e-14, "below");
  expect_vec(n[1], {above[0][0], above[0][1], above[0][2]}, 1e-14, "above");
  EXPECT_LT(n[0][0] * n[1][0] + n[0][1] * n[1][1] + n[0][2] * n[1][2], 0.999);
  BSsfevaln(&s.sf, 1.0, 1.0, 0, &num, p, n, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(num, 4);
  for (int k = 0; k < 4; ++k) {
    double m[4][3];
    BSsfevaln(&s.sf, 1.0, 1.0, k + 1, &one, p, m, &rc);
    expect_vec(n[k], {m[0][0], m[0][1], m[0][2]}, 1e-14, "four");
  }
  // Above the end of the range the last span is used; opt outside 0..4: -2.
  BSsfevaln(&s.sf, 2.5, 0.5, 0, &num, p, n, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(num, 1);
  for (int opt : {-1, 5}) {
    BSsfevaln(&s.sf, 0.5, 0.5, opt, &num, p, n, &rc);
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(num, 0);
  }
}

TEST_F(Normals, DomeApexAndCollapsedEdge) {
  auto s = dome();
  int num = 0;
  double p[3], n[4][3];
  BSrc rc = 0;
  BSsfevaln(&s->sf, 0.3, 0.0, 0, &num, p, n, &rc);
  ASSERT_EQ(rc, 0);
  expect_vec(p, {0, 0, 1}, 1e-14, "apex");
  // Su x Sv of points next to the apex.
  double near[1][3] = {}, r[2][2][3];
  (void)near;
  BSsfeval1(&s->sf, 0.3, 0.01, 2, 2, r, &rc);
  double c[3];
  BScrossp(&rc, r[0][1], r[1][0], c);
  const double sign = c[2] > 0 ? 1 : -1;
  expect_vec(n[0], {0, 0, sign}, 1e-6, "apex normal");

  // BSsfeval1nz at the collapsed edge: Su replaced by a vector of length
  // basis_tol along Su at v = dv.
  double z[2][2][3];
  BSsfeval1nz(&s->sf, 0.3, 0.0, 2, 2, z, &rc);
  ASSERT_EQ(rc, 0);
  const double len = std::sqrt(z[0][1][0] * z[0][1][0] + z[0][1][1] * z[0][1][1] + z[0][1][2] * z[0][1][2]);
  EXPECT_NEAR(len, 1e-6, 1e-15);
  double q[2][2][3];
  BSsfeval1(&s->sf, 0.3, 0.001, 2, 2, q, &rc);
  const double lq = std::sqrt(q[0][1][0] * q[0][1][0] + q[0][1][1] * q[0][1][1] + q[0][1][2] * q[0][1][2]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(z[0][1][k] / len, q[0][1][k] / lq, 1e-9);
  // Neither partial vanishing: exactly BSsfeval1.
  double a[2][2][3], b[2][2][3];
  BSsfeval1nz(&s->sf, 0.3, 0.5, 2, 2, a, &rc);
  BSsfeval1(&s->sf, 0.3, 0.5, 2, 2, b, &rc);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(a[0][1][k], b[0][1][k]);
    EXPECT_EQ(a[1][0][k], b[1][0][k]);
  }
  // BSsffndnor: both sizes vanishing leaves the normal alone; size1 0 gives
  // the unit vector of Sv at the two u ends of the patch.
  TRVboolean back = 0;
  double nor[3] = {7, 7, 7};
  BSsffndnor(&s->sf, 0, 0, 0.3, 0.0, 2, 2, 1e-5, 5e-7, &back, nor, &rc);
  EXPECT_EQ(back, 1);
  EXPECT_EQ(nor[0], 7);
  BSsffndnor(&s->sf, 0, 1, 0.3, 0.0, 2, 2, 1e-5, 5e-7, &back, nor, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(back, 0);
  EXPECT_NEAR(std::fabs(nor[2]), 1.0, 1e-12);
}

// The grid treats the collapsed edge point by point and agrees with the
// single evaluation everywhere, the apex row included.
TEST_F(Normals, GridNormalsOnTheDome) {
  auto s = dome();
  const double us[4] = {0.1, 0.3, 1.5, 3.9}, vs[3] = {0.0, 0.4, 1.0};
  double pts[36], nor[36];
  BSrc rc = 0;
  BSsfarrevn(&rc, &s->sf, 4, us, 3, vs, pts, nor);
  ASSERT_EQ(rc, 0);
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 4; ++i) {
      int num = 0;
      double p[3], n[4][3];
      BSsfevaln(&s->sf, us[i], vs[j], 1, &num, p, n, &rc);
      ASSERT_EQ(rc, 0);
      expect_vec(nor + 3 * (j * 4 + i), {n[0][0], n[0][1], n[0][2]}, 1e-6, "grid normal");
      expect_vec(pts + 3 * (j * 4 + i), {p[0], p[1], p[2]}, 1e-13, "grid point");
    }
}

TEST_F(Normals, ParallelPartialsAreSteppedAway) {
  auto s = flat(false);
  TRVboolean found = 0;
  double r[2][2][3];
  BSrc rc = 0;
  BSsfncoltan(&s->sf, 0.5, 0.5, 1, 1, &found, r, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(r[0][0][0], 0.5 - 0.001, 1e-15);
}

TEST_F(Normals, PolesOnALineHaveNoPlane) {
  Surface s(2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3});
  double n[3];
  BSrc rc = 0;
  BSsfnormal(&s.sf, n, &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(log_name(BSerrcount - 1), "BSsfnormal");
}

}  // namespace
