// Surface partials and knot insertion against SISL (AGPL): s1421 (from the
// right) and s1425 (one side chosen per direction) for derivatives, s1017 and
// s1018 for inserted knots. SISL takes homogeneous coefficients
// (x w, y w, z w, w), which is how the records store rational poles. Random
// surfaces and curves with open and clamped ends and repeated knots. Linked
// into this test executable only.
#include <sisl.h>

#include "surface_fixture.h"

namespace surfaces_sisl_oracle_test {

namespace {

using AgainstSisl = EvalTest;

// The final arguments of newSurf are the kind (1 polynomial, 2 rational), the dimension of space
// and the copy flag. With the flag at 1 SISL copies the arrays, so the local vectors may go out of
// scope; the caller releases the surface with freeSurf.
SISLSurf *to_sisl(const Surface &s) {
  const int nu = s.sf.u_num_poles, nv = s.sf.v_num_poles;
  std::vector<double> uk(s.uknots), vk(s.vknots), coef;
  // Rational coefficients are interleaved four to a pole, so pole 2 starts at 8; otherwise there
  // are three to a pole and it starts at 6. The u-fastest pole order is the same on both sides.
  for (int p = 0; p < nu * nv; ++p) {
    for (int c = 0; c < 3; ++c) coef.push_back(s.poles[3 * p + c]);
    if (s.sf.rational) coef.push_back(s.weights[p]);
  }
  return newSurf(nu, nv, s.sf.u_order, s.sf.v_order, uk.data(), vk.data(), coef.data(),
                 s.sf.rational ? 2 : 1, 3, 1);
}

// Works on the bare record, so the knot count comes from num_knots. The caller releases the curve
// with freeCurve.
SISLCurve *to_sisl(const TRVbsp_curve &c) {
  std::vector<double> k(c.knots, c.knots + c.num_knots), coef;
  for (int i = 0; i < c.num_poles; ++i) {
    for (int d = 0; d < 3; ++d) coef.push_back(c.poles[3 * i + d]);
    if (c.rational) coef.push_back(c.weights[i]);
  }
  return newCurve(c.num_poles, c.order, k.data(), coef.data(), c.rational ? 2 : 1, 3, 1);
}

// Clamped and open ends are mixed here. Every shape has more u poles than its u order, so the
// one-sided part runs for all of them.
const RandomShape kShapes[] = {{2, 3, 4, 5, false, false, 1}, {3, 4, 7, 6, true, false, 2},
                               {4, 4, 9, 8, false, true, 3},  {5, 2, 8, 5, true, true, 4},
                               {7, 6, 11, 10, true, false, 3}};

TEST_F(AgainstSisl, PartialsFromTheRightAndFromEitherSide) {
  std::mt19937 gen(81);
  for (const auto &shape : kShapes) {
    auto s = random_surface(gen, shape);
    SISLSurf *ss = to_sisl(*s);
    const double scale = pole_size(s->sf.poles, s->sf.weights, shape.nu * shape.nv);
    std::uniform_real_distribution<double> du(s->u0(), s->u1()), dv(s->v0(), s->v1());
    for (int k = 0; k < 20; ++k) {
      double par[2] = {du(gen), dv(gen)};
      const int nd = 3;
      double e[16][3];
      BSrc rc = 0;
      BSsfeval(&s->sf, par[0], par[1], nd, e, &rc);
      ASSERT_EQ(rc, 0);
      // s1421: derivatives up to total order nd, ordered by total order.
      std::vector<double> der(3 * (nd + 1) * (nd + 2) / 2), nrm(3);
      // l1 and l2 are span hints that SISL reads and updates. A negative stat is an error and a
      // positive one a warning, which is why the checks ask for stat >= 0.
      int l1 = 0, l2 = 0, stat = 0;
      s1421(ss, nd, par, &l1, &l2, der.data(), nrm.data(), &stat);
      ASSERT_GE(stat, 0);
      // SISL lists the partials by total order, u first: S, Su, Sv, Suu, Suv, Svv and so on, ten
      // vectors for nd = 3. Suv is number 4 there, but entry 1 * 4 + 1 = 5 in e.
      int idx = 0;
      for (int t = 0; t <= nd; ++t)
        for (int b = 0; b <= t; ++b, ++idx) {
          const int a = t - b;
          for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(e[b * 4 + a][c], der[3 * idx + c], 1e-9 * scale * std::pow(10.0, t) * (1 + std::fabs(der[3 * idx + c])));
        }
    }
    // One-sided at an interior u knot: s1425 from the left and the right.
    if (shape.nu > shape.ku) {
      // uknots[ku - 1] is the start of the range, so this is the first knot after it.
      const double u = s->uknots[shape.ku];
      double par[2] = {u, 0.5 * (s->v0() + s->v1())};
      const int nd = 3;
      double f1[16][3], f2[16][3], f3[16][3], f4[16][3];
      TRVboolean ub = 0, vb = 0;
      BSrc rc = 0;
      ASSERT_TRUE(BSsfeval_b(&rc, &s->sf, &par[0], &par[1], &nd, &ub, &vb, f1, f2, f3, f4));
      for (int side : {-1, 1}) {
        std::vector<double> der(3 * (nd + 1) * (nd + 1));
        int l1 = 0, l2 = 0, stat = 0;
        // side picks the left (-1) or right (1) limit in u, while v is always taken from the left.
        // The result is a full 4 by 4 square with u orders running fastest, which gives it the
        // same index as the records' layout.
        s1425(ss, nd, nd, side, -1, par, &l1, &l2, der.data(), &stat);
        ASSERT_GE(stat, 0);
        // f2 counts only when ub reports a jump; otherwise f1 must match both sides.
        const auto &mine = side < 0 || !ub ? f1 : f2;
        for (int b = 0; b <= nd; ++b)
          for (int a = 0; a + b <= nd; ++a)
            for (int c = 0; c < 3; ++c) {
              const double want = der[3 * (b * (nd + 1) + a) + c];
              EXPECT_NEAR(mine[b * 4 + a][c], want, 1e-9 * scale * std::pow(10.0, a + b) * (1 + std::fabs(want)))
                  << "side " << side << " a " << a << " b " << b;
            }
      }
    }
    freeSurf(ss);
  }
}

TEST_F(AgainstSisl, KnotInsertion) {
  std::mt19937 gen(82);
  for (int order : {2, 3, 4, 5, 8, 12, 16})
    for (bool rat : {false, true})
      for (bool clamped : {true, false}) {
        auto c = random_curve(gen, {order, 0, order + 7, 0, rat, clamped, 2});
        SISLCurve *sc = to_sisl(c->cv);
        const double u = 0.43 * c->start() + 0.57 * c->end();
        // One knot: s1017.
        SISLCurve *one = nullptr;
        int stat = 0;
        // Makes a new curve and leaves sc as it was, so the same sc can serve s1018 below.
        s1017(sc, &one, u, &stat);
        ASSERT_GE(stat, 0);
        HeapCurve h(c->cv);
        const int mul = 1;
        const TRVshort enough = 0;
        BSrc rc = 0;
        ASSERT_TRUE(BSadd_kt2r(&rc, h.cv, &u, &mul, enough));
        ASSERT_EQ(one->in, h.cv->num_poles);
        // rcoef holds the homogeneous coefficients of a rational curve, with the weight as the
        // fourth number of each pole.
        const int dim = rat ? 4 : 3;
        const double *coef = rat ? one->rcoef : one->ecoef;
        // Weighted coordinates are compared without dividing by the weights, so their size is also
        // taken without them.
        const double tol = 1e-12 * pole_size(c->poles.data(), nullptr, c->n()) * 10;
        for (int i = 0; i < one->in; ++i) {
          for (int d = 0; d < 3; ++d) EXPECT_NEAR(h.cv->poles[3 * i + d], coef[dim * i + d], tol) << order << " " << i;
          if (rat) {
            EXPECT_NEAR(h.cv->weights[i], coef[4 * i + 3], tol);
          }
        }
        // Several knots: s1018 against the refinement.
        double add[3] = {0.2 * c->start() + 0.8 * c->end(), u, 0.7 * c->start() + 0.3 * c->end()};
        std::sort(add, add + 3);
        SISLCurve *many = nullptr;
        s1018(sc, add, 3, &many, &stat);
        ASSERT_GE(stat, 0);
        std::vector<double> tau(c->knots);
        tau.insert(tau.end(), add, add + 3);
        std::sort(tau.begin(), tau.end());
        const int N = c->n() + 3;
        std::vector<double> op(3 * N), ow(N), ok(N + order);
        TRVbsp_curve o{};
        o.poles = op.data();
        o.knots = ok.data();
        // Weight space is supplied for every curve, but ow is compared only for a rational one.
        o.weights = ow.data();
        BSadd_kts(&c->cv, N, tau.data(), &o, &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(many->in, N);
        const double *mc = rat ? many->rcoef : many->ecoef;
        const double ptol = tol;
        for (int i = 0; i < N; ++i) {
          for (int d = 0; d < 3; ++d) EXPECT_NEAR(op[3 * i + d], mc[dim * i + d], ptol) << "refine " << order << " rat " << rat << " clamped " << clamped << " pole " << i;
          if (rat) {
            EXPECT_NEAR(ow[i], mc[4 * i + 3], ptol);
          }
        }
        // Each curve made by SISL belongs to the test and is released before the next combination.
        freeCurve(one);
        freeCurve(many);
        freeCurve(sc);
      }
}

}  // namespace

}  // namespace surfaces_sisl_oracle_test
