// Surface evaluation: closed forms of the bilinear patch, the product rule of
// rational patches to every order, one-sided evaluation at knot lines, grids
// and point lists against single evaluation, and the work-array limits.
#include "surface_fixture.h"

namespace {

using SurfaceEval = EvalTest;

// Unit square with only the corner (1, 1) raised, so S(u, v) = (u, v, u * v) and every partial can
// be written down by hand.
std::unique_ptr<Surface> bilinear() {
  return std::make_unique<Surface>(2, 2, std::vector<double>{0, 0, 1, 1}, std::vector<double>{0, 0, 1, 1},
                                   std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1});
}

// Fills output arrays before a call. An entry that still equals it exactly was not written.
constexpr double kMark = 12345.0;

TEST_F(SurfaceEval, BilinearPatchSecondOrderWritesOnlyItsEntries) {
  auto s = bilinear();
  double e[9][3];
  for (auto &r : e) r[0] = r[1] = r[2] = kMark;
  BSrc rc = 1;
  BSsfeval(&s->sf, 0.5, 0.5, 2, e, &rc);
  ASSERT_EQ(rc, 0);
  // Entry b * 3 + a holds the partial a times in u, b times in v: the point, Su = (1, 0, v), Suu,
  // Sv = (0, 1, u), Suv, a gap, and Svv.
  const double want[7][3] = {{0.5, 0.5, 0.25}, {1, 0, 0.5}, {0, 0, 0}, {0, 1, 0.5}, {0, 0, 1}, {kMark, kMark, kMark}, {0, 0, 0}};
  for (int i = 0; i < 7; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(e[i][c], want[i][c], 1e-15) << i;
  // These are the entries with a + b > 2: 5 is a = 2, b = 1, 7 is a = 1, b = 2, and 8 is a = b =
  // 2.
  for (int i : {5, 7, 8})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(e[i][c], kMark) << i;

  for (auto &r : e) r[0] = r[1] = r[2] = kMark;
  // The row length follows nd. With nd = 1 it is 2, so Sv moves to entry 2, and entry 3, the mixed
  // partial, stays unwritten.
  BSsfeval(&s->sf, 0.5, 0.5, 1, e, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_NEAR(e[1][2], 0.5, 1e-15);
  EXPECT_NEAR(e[2][1], 1.0, 1e-15);
  EXPECT_EQ(e[3][0], kMark);

  for (auto &r : e) r[0] = r[1] = r[2] = kMark;
  // A negative order is refused before anything is written, and the refusal is the latest entry in
  // the error log.
  BSsfeval(&s->sf, 0.5, 0.5, -1, e, &rc);
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(e[0][0], kMark);
  EXPECT_EQ(log_name(BSerrcount - 1), "BSsfeval");
}

TEST_F(SurfaceEval, BilinearThirdOrderHasOnlyTheMixedPartial) {
  auto s = bilinear();
  double e[16][3];
  BSrc rc = 0;
  BSsfeval(&s->sf, 0.3, 0.7, 3, e, &rc);
  ASSERT_EQ(rc, 0);
  for (int b = 0; b <= 3; ++b)
    for (int a = 0; a + b <= 3; ++a) {
      // Skips S, Su, Sv and Suv. All the rest differentiate at least twice in a direction where
      // the patch is linear, so they must be exactly zero.
      if (a < 2 && b < 2) continue;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(e[b * 4 + a][c], 0.0) << a << b;
    }
  EXPECT_NEAR(e[1 * 4 + 1][2], 1.0, 1e-15);
}

TEST_F(SurfaceEval, OutsideTheRangeTheEndPieceIsExtended) {
  // u knots 0 0 0 1 1 2 2 2 (order 3, five poles), v a single span.
  std::vector<double> cart;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 5; ++i) cart.insert(cart.end(), {double(i), double(j), double(i * i + j)});
  Surface s(3, 3, {0, 0, 0, 1, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 1}, cart);
  double a[4][3], b[4][3], c[16][3];
  BSrc rc = 0;
  BSsfeval(&s.sf, 2.0, 0.5, 1, a, &rc);
  EXPECT_EQ(rc, 0);
  BSsfeval(&s.sf, 2.5, 0.5, 1, b, &rc);
  EXPECT_EQ(rc, 0);
  // The last piece evaluated at 2.5 directly.
  double d[3][3][3];
  // Spans are named by the index of their lower knot: 4 means uknots[4] = 1 to uknots[5] = 2, the
  // last u piece, and 2 is the single v span. The cast regards d as rows of two vectors; the point
  // is the first vector either way, so d[0][0] is valid.
  BSsfeval1(&s.sf, 2.5, 0.5, 4, 2, reinterpret_cast<double(*)[2][3]>(d), &rc);
  EXPECT_EQ(rc, 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[0][k], d[0][0][k], 1e-14);
  // Single v span: v outside the range, nd 0 and nd 3 agree.
  BSsfeval(&s.sf, 0.5, 1.5, 0, a, &rc);
  EXPECT_EQ(rc, 0);
  BSsfeval(&s.sf, 0.5, 1.5, 3, c, &rc);
  EXPECT_EQ(rc, 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[0][k], c[0][k], 1e-12);
}

// A = W S to every order, with A and W computed as two non-rational surfaces
// (the stored weighted poles, and the weights as x coordinates).
TEST_F(SurfaceEval, RationalPatchesSatisfyTheProductRuleToEveryOrder) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 12; ++trial) {
    // u orders run from 2 to 6, while v orders alternate between 2 and 5.
    const int ku = 2 + trial % 5, kv = 2 + (trial * 3) % 6;
    auto s = random_surface(gen, {ku, kv, ku + 3, kv + 2, true, trial % 2 == 0, 2});
    // Places each weight in the x coordinate of a pole, with y and z zero, so that the x of the
    // partials of wsf are the partials of W.
    std::vector<double> wcart(3 * s->weights.size(), 0.0);
    for (size_t i = 0; i < s->weights.size(); ++i) wcart[3 * i] = s->weights[i];
    // hom reads the stored weighted poles as plain ones, which makes it the numerator A.
    Surface hom(ku, kv, s->uknots, s->vknots, s->poles), wsf(ku, kv, s->uknots, s->vknots, wcart);
    const int nd = 5;
    const double u = 0.37 * s->u0() + 0.63 * s->u1(), v = 0.71 * s->v0() + 0.29 * s->v1();
    double S[36][3], A[36][3], W[36][3];
    BSrc rc = 0;
    BSsfeval(&s->sf, u, v, nd, S, &rc);
    ASSERT_EQ(rc, 0);
    BSsfeval(&hom.sf, u, v, nd, A, &rc);
    ASSERT_EQ(rc, 0);
    BSsfeval(&wsf.sf, u, v, nd, W, &rc);
    ASSERT_EQ(rc, 0);
    double binom[8][8] = {};
    for (int n = 0; n < 8; ++n) {
      binom[n][0] = 1;
      // Pascal's triangle; at k = n the second term is dropped, as that entry of the row above
      // lies outside the triangle.
      for (int k = 1; k <= n; ++k) binom[n][k] = binom[n - 1][k - 1] + (k < n ? binom[n - 1][k] : 0);
    }
    const int st = nd + 1;
    for (int b = 0; b <= nd; ++b)
      for (int a = 0; a + b <= nd; ++a)
        for (int c = 0; c < 3; ++c) {
          // Sums the product rule in both directions. For a = 1, b = 0 it is W * Su + Wu * S,
          // which must equal Au. scale keeps the largest term, so cancellation between large terms
          // does not count as an error.
          double sum = 0, scale = 1;
          for (int i = 0; i <= a; ++i)
            for (int j = 0; j <= b; ++j) {
              const double t = binom[a][i] * binom[b][j] * W[j * st + i][0] * S[(b - j) * st + a - i][c];
              sum += t;
              scale = std::max(scale, std::fabs(t));
            }
          EXPECT_NEAR(sum, A[b * st + a][c], 1e-10 * scale) << "trial " << trial << " a " << a << " b " << b;
        }
  }
}

TEST_F(SurfaceEval, EqualWeightsGiveTheNonRationalSurface) {
  std::mt19937 gen(5);
  auto s = random_surface(gen, {4, 3, 6, 5, false, true, 2});
  // 6 by 5 poles need 30 weights. An equal weight cancels between numerator and denominator, so
  // the point and all its partials stay the same.
  std::vector<double> cart(s->poles), w(30, 2.5);
  Surface r(4, 3, s->uknots, s->vknots, cart, w);
  for (int nd : {0, 1, 2, 4}) {
    double a[25][3], b[25][3];
    BSrc rc = 0;
    BSsfeval(&s->sf, 0.4 * s->u1(), 0.6 * s->v1(), nd, a, &rc);
    BSsfeval(&r.sf, 0.4 * s->u1(), 0.6 * s->v1(), nd, b, &rc);
    for (int j = 0; j <= nd; ++j)
      for (int i = 0; i + j <= nd; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(a[j * (nd + 1) + i][c], b[j * (nd + 1) + i][c], 1e-11);
  }
}

TEST_F(SurfaceEval, AnyOrderPatchAgreesWithTheSecondOrderEvaluator) {
  std::mt19937 gen(9);
  for (bool rat : {false, true}) {
    auto s = random_surface(gen, {4, 5, 7, 6, rat, true, 1});
    const double u = 0.3 * s->u1(), v = 0.8 * s->v1();
    double two[9][3], any[16][3];
    BSrc rc = 0;
    BSsfeval(&s->sf, u, v, 2, two, &rc);
    ASSERT_EQ(rc, 0);
    TRVboolean ub, vb;
    const int nd = 2;
    ASSERT_TRUE(BSsfeval_b(&rc, &s->sf, &u, &v, &nd, &ub, &vb, any, nullptr, nullptr, nullptr));
    // Both calls use nd = 2 and thus the same layout; 5, 7 and 8 are left out because their total
    // order exceeds 2.
    for (int i : {0, 1, 2, 3, 4, 6})
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(two[i][c], any[i][c], 1e-10) << i;
  }
}

TEST_F(SurfaceEval, OneSidedResultsAtAKnotLine) {
  // Bicubic, simple interior u knot 1.
  std::mt19937 gen(3);
  std::vector<double> cart(3 * 5 * 4);
  std::uniform_real_distribution<double> d(-2, 2);
  for (double &c : cart) c = d(gen);
  // Degree 3 at a simple knot leaves two continuous derivatives, so in u only the third partial
  // can jump.
  Surface s(4, 4, {0, 0, 0, 0, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 1, 1, 1, 1}, cart);
  const double u = 1.0, v = 0.4;
  const int nd = 3;
  double f1[16][3], f2[16][3], f3[16][3], f4[16][3];
  for (auto &r : f3) r[0] = kMark;
  // Started at a value that is neither 0 nor 1, so the checks show that both flags were set.
  TRVboolean ub = 9, vb = 9;
  BSrc rc = 0;
  ASSERT_TRUE(BSsfeval_b(&rc, &s.sf, &u, &v, &nd, &ub, &vb, f1, f2, f3, f4));
  EXPECT_EQ(ub, 1);
  EXPECT_EQ(vb, 0);
  // v lies on no knot line, so the results for the far side of v must be left alone.
  EXPECT_EQ(f3[0][0], kMark);
  for (int j = 0; j <= 2; ++j)
    for (int i = 0; i + j <= 2; ++i)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(f1[j * 4 + i][c], f2[j * 4 + i][c], 1e-10);
  double diff = 0;
  // Entry 3 is a = 3, b = 0: the third u partial from below and from above.
  for (int c = 0; c < 3; ++c) diff += std::fabs(f1[3][c] - f2[3][c]);
  EXPECT_GT(diff, 1e-6) << "third u partial jumps";
  // A missing side is skipped, never written through.
  double g1[16][3];
  // Exact equality: leaving out the other outputs must not change how the first is computed.
  ASSERT_TRUE(BSsfeval_b(&rc, &s.sf, &u, &v, &nd, &ub, &vb, g1, nullptr, nullptr, nullptr));
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i + j <= 3; ++i)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(g1[j * 4 + i][c], f1[j * 4 + i][c]);
  // At the range start no knot line: case a.
  const double u0 = 0.0;
  // The range start is a knot, but only one side of it belongs to the surface, so no second result
  // is reported.
  ASSERT_TRUE(BSsfeval_b(&rc, &s.sf, &u0, &v, &nd, &ub, &vb, f1, f2, f3, f4));
  EXPECT_EQ(ub, 0);
  EXPECT_EQ(vb, 0);
}

// Orders beyond the fixed work arrays are refused with rc 2 (the code of the
// curve evaluators for the same limits), nothing written.
TEST_F(SurfaceEval, WorkArrayLimitsAreRefused) {
  struct Case {
    const char *what;
    // The first three cases have an order of 17 in one direction; the last has modest orders but
    // asks for partials up to order 16. what only labels the failure messages.
    int ku, kv, nd;
  } cases[] = {{"BSsfeval1", 17, 2, 1}, {"BSsfeval2", 2, 17, 2}, {"BSsf", 3, 17, 3}, {"BSsf", 4, 4, 16}};
  for (const auto &c : cases) {
    std::vector<double> uk(2 * c.ku), vk(2 * c.kv);
    // Zeros followed by ones, order times each: a single span without interior knots.
    for (int i = 0; i < c.ku; ++i) uk[c.ku + i] = 1;
    for (int i = 0; i < c.kv; ++i) vk[c.kv + i] = 1;
    Surface s(c.ku, c.kv, uk, vk, std::vector<double>(3 * c.ku * c.kv, 1.0));
    // Room for (nd + 1) squared vectors at the largest nd of the table, 16, so the whole output
    // can be checked for stray writes.
    std::vector<double> e(3 * 17 * 17, kMark);
    BSrc rc = 0;
    BSsfeval(&s.sf, 0.5, 0.5, c.nd, reinterpret_cast<double(*)[3]>(e.data()), &rc);
    EXPECT_EQ(rc, 2) << c.what;
    EXPECT_TRUE(std::all_of(e.begin(), e.end(), [](double x) { return x == kMark; })) << c.what;
  }
  // Point evaluation accepts orders up to 100 and refuses 101.
  for (int k : {100, 101}) {
    std::vector<double> uk(2 * k, 0.0), vk{0, 0, 1, 1};
    for (int i = 0; i < k; ++i) uk[k + i] = 1;
    Surface s(k, 2, uk, vk, std::vector<double>(3 * k * 2, 1.0));
    double e[1][3] = {{kMark, kMark, kMark}};
    BSrc rc = 0;
    // k - 1 and 1 are the span indices: uk[k - 1] = 0 and uk[k] = 1 bound the only u span. All
    // poles are (1, 1, 1) and the basis functions sum to one, so the point must be 1 in each
    // coordinate.
    BSsfeval0(&s.sf, 0.5, 0.5, k - 1, 1, e[0], &rc);
    if (k == 100) {
      EXPECT_EQ(rc, 0);
      EXPECT_NEAR(e[0][0], 1.0, 1e-12);
    } else {
      EXPECT_EQ(rc, 2);
      EXPECT_EQ(e[0][0], kMark);
    }
  }
}

TEST_F(SurfaceEval, GridsMatchSingleEvaluationInEitherDirectionOrder) {
  std::mt19937 gen(21);
  for (auto shape : {RandomShape{4, 3, 8, 5, false, true, 2}, RandomShape{3, 4, 5, 8, true, false, 2},
                     RandomShape{5, 2, 6, 6, true, true, 3}}) {
    auto s = random_surface(gen, shape);
    for (int count : {1, 7, 150}) {
      // Counts of 1, 7 and 150 in u go with 1, 4 and 76 in v, from a single point to 11400.
      std::vector<double> us(count), vs(count / 2 + 1);
      // A single parameter is placed inside the range, since i / (count - 1) would be 0 / 0;
      // otherwise the grid includes both ends.
      for (int i = 0; i < count; ++i) us[i] = s->u0() + (s->u1() - s->u0()) * (count == 1 ? 0.3 : double(i) / (count - 1));
      for (size_t j = 0; j < vs.size(); ++j) vs[j] = s->v0() + (s->v1() - s->v0()) * (vs.size() == 1 ? 0.6 : double(j) / (vs.size() - 1));
      const size_t total = us.size() * vs.size();
      std::vector<double> p0(3 * total), p1(3 * total), pu(3 * total), pv(3 * total);
      BSrc rc = 0;
      BSsfarrev0(&rc, &s->sf, count, us.data(), int(vs.size()), vs.data(), p0.data());
      ASSERT_EQ(rc, 0);
      BSsfarrev1(&rc, &s->sf, count, us.data(), int(vs.size()), vs.data(), p1.data(), pu.data(), pv.data());
      ASSERT_EQ(rc, 0);
      for (size_t j = 0; j < vs.size(); ++j)
        for (int i = 0; i < count; ++i) {
          double e[4][3];
          BSsfeval(&s->sf, us[i], vs[j], 1, e, &rc);
          // Grid results run fastest in u: with count = 7, the point j = 2, i = 3 starts at 3 * 17
          // = 51.
          const size_t g = 3 * (j * count + i);
          for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(p0[g + c], e[0][c], 1e-10);
            EXPECT_NEAR(p1[g + c], e[0][c], 1e-10);
            // Partials get a wider tolerance than points, because differentiating magnifies
            // rounding.
            EXPECT_NEAR(pu[g + c], e[1][c], 1e-8);
            EXPECT_NEAR(pv[g + c], e[2][c], 1e-8);
          }
        }
    }
  }
}

TEST_F(SurfaceEval, PointListsKeepAndChangeSpans) {
  std::mt19937 gen(4);
  auto s = random_surface(gen, {3, 4, 7, 6, true, true, 1});
  // Parameters come as u, v pairs. The second and third points lie close together, the fourth is
  // beyond the end of the u range, and the fifth goes back to a low u, so a span kept from the
  // point before must be given up in both directions.
  std::vector<double> uv{s->u0(), s->v0(), 0.5 * s->u1(), 0.2 * s->v1(), 0.51 * s->u1(), 0.21 * s->v1(),
                         s->u1() + 0.5, s->v1(), 0.1 * s->u1(), 0.9 * s->v1()};
  std::vector<double> pts(3 * 5);
  BSrc rc = 0;
  BSsfptseval(&s->sf, 5, uv.data(), pts.data(), &rc);
  ASSERT_EQ(rc, 0);
  for (int k = 0; k < 5; ++k) {
    double e[1][3];
    BSsfeval(&s->sf, uv[2 * k], uv[2 * k + 1], 0, e, &rc);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pts[3 * k + c], e[0][c], 1e-11) << k;
  }
}

}  // namespace
