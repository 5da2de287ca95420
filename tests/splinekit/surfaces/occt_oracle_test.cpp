// Surface points, partials, one-sided partials at knot lines, normals and
// inserted poles against OpenCASCADE (Geom_BSplineSurface::DN / LocalDN,
// GeomLProp_SLProps, Geom_BSplineCurve::InsertKnot,
// Geom_BSplineSurface::InsertUKnot). OpenCASCADE keeps Cartesian poles and
// separate weights; the records keep weighted poles, so poles are compared
// after dividing by the weights. Linked into this test executable only.
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <GeomLProp_SLProps.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Dir.hxx>
#include <gp_Vec.hxx>

#include <algorithm>
#include <cstdio>

#include "surface_fixture.h"

namespace {

using AgainstOcct = EvalTest;

// Distinct knots and multiplicities of a flat knot vector.
void distinct(const std::vector<double> &flat, std::vector<double> &k, std::vector<int> &m) {
  // Appends to k and m, so both must be empty on entry. Only neighbours are compared, and exactly,
  // so equal knots must stand next to each other: {0, 0, 0, 1, 1, 2} gives k = {0, 1, 2} and m =
  // {3, 2, 1}.
  for (double x : flat) {
    if (!k.empty() && x == k.back()) ++m.back();
    else k.push_back(x), m.push_back(1);
  }
}

// Builds the reference surface. OpenCASCADE arrays are indexed from 1, hence the + 1 on every
// SetValue, and it takes degrees where the records hold orders.
Handle(Geom_BSplineSurface) to_occt(const Surface &s) {
  const int nu = s.sf.u_num_poles, nv = s.sf.v_num_poles;
  TColgp_Array2OfPnt poles(1, nu, 1, nv);
  TColStd_Array2OfReal weights(1, nu, 1, nv);
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      // Poles run fastest in u: with nu = 3, pole i = 1, j = 2 is number 7 and its coordinates
      // start at 21.
      const int p = j * nu + i;
      // Weights are read only for a rational surface; dividing by 1.0 leaves the other poles bit
      // for bit as stored.
      const double w = s.sf.rational ? s.weights[p] : 1.0;
      poles.SetValue(i + 1, j + 1, gp_Pnt(s.poles[3 * p] / w, s.poles[3 * p + 1] / w, s.poles[3 * p + 2] / w));
      weights.SetValue(i + 1, j + 1, w);
    }
  std::vector<double> uk, vk;
  std::vector<int> um, vm;
  distinct(s.uknots, uk, um);
  distinct(s.vknots, vk, vm);
  TColStd_Array1OfReal UK(1, int(uk.size())), VK(1, int(vk.size()));
  TColStd_Array1OfInteger UM(1, int(um.size())), VM(1, int(vm.size()));
  for (size_t i = 0; i < uk.size(); ++i) UK.SetValue(int(i) + 1, uk[i]), UM.SetValue(int(i) + 1, um[i]);
  for (size_t i = 0; i < vk.size(); ++i) VK.SetValue(int(i) + 1, vk[i]), VM.SetValue(int(i) + 1, vm[i]);
  // The non-rational constructor is used when there are no weights, so each kind of surface is
  // compared with the same kind in OpenCASCADE.
  if (s.sf.rational)
    return new Geom_BSplineSurface(poles, weights, UK, VK, UM, VM, s.sf.u_order - 1, s.sf.v_order - 1);
  return new Geom_BSplineSurface(poles, UK, VK, UM, VM, s.sf.u_order - 1, s.sf.v_order - 1);
}

// Size of the surface's poles, used to make the tolerances below relative. A null weight pointer
// marks the poles as non-rational.
double scale_of(const Surface &s) {
  return pole_size(s.sf.poles, s.sf.rational ? s.sf.weights : nullptr, s.sf.u_num_poles * s.sf.v_num_poles);
}

// The curve as OpenCASCADE keeps it: Cartesian poles, separate weights,
// distinct knots with multiplicities.
Handle(Geom_BSplineCurve) curve_to_occt(const Curve &c) {
  // Curve counterpart of to_occt: the same division by the weights, the same 1-based arrays and
  // the same split of the flat knots through distinct.
  const int n = c.n(), order = c.order();
  const bool rat = c.cv.rational != 0;
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const double w = rat ? c.weights[i] : 1.0;
    poles.SetValue(i + 1, gp_Pnt(c.poles[3 * i] / w, c.poles[3 * i + 1] / w, c.poles[3 * i + 2] / w));
    weights.SetValue(i + 1, w);
  }
  std::vector<double> kd;
  std::vector<int> km;
  distinct(c.knots, kd, km);
  TColStd_Array1OfReal K(1, int(kd.size()));
  TColStd_Array1OfInteger M(1, int(km.size()));
  for (size_t i = 0; i < kd.size(); ++i) K.SetValue(int(i) + 1, kd[i]), M.SetValue(int(i) + 1, km[i]);
  if (rat) return new Geom_BSplineCurve(poles, weights, K, M, order - 1);
  return new Geom_BSplineCurve(poles, K, M, order - 1);
}

// Fields in order: u and v order, u and v pole count, rational, clamped, and a last number passed
// on to the generator. Every shape has more poles than its order in both directions, so every
// surface has interior knots.
const RandomShape kShapes[] = {{2, 2, 3, 4, false, true, 1}, {3, 4, 6, 7, true, true, 2}, {4, 4, 8, 8, false, true, 3},
                               {5, 3, 7, 6, true, true, 2},  {6, 7, 9, 10, true, true, 4}, {8, 5, 10, 9, false, true, 3}};

// Compares all partials of total order 0 to 4 at 25 random points on each shape.
TEST_F(AgainstOcct, PartialsToOrderFour) {
  std::mt19937 gen(71);
  for (const auto &shape : kShapes) {
    auto s = random_surface(gen, shape);
    auto o = to_occt(*s);
    std::uniform_real_distribution<double> du(s->u0(), s->u1()), dv(s->v0(), s->v1());
    const int nd = 4;
    for (int k = 0; k < 25; ++k) {
      const double u = du(gen), v = dv(gen);
      // (nd + 1) squared entries. The partial a times in u and b times in v sits at b * 5 + a, so
      // a = 2, b = 1 is entry 7; only entries with a + b <= 4 are compared.
      double e[25][3];
      BSrc rc = 0;
      BSsfeval(&s->sf, u, v, nd, e, &rc);
      ASSERT_EQ(rc, 0);
      for (int b = 0; b <= nd; ++b)
        for (int a = 0; a + b <= nd; ++a) {
          gp_Vec d;
          // DN accepts only derivatives of total order one and up, so the point itself comes from
          // Value.
          if (a + b == 0) {
            const gp_Pnt p = o->Value(u, v);
            d = gp_Vec(p.X(), p.Y(), p.Z());
          } else {
            d = o->DN(u, v, a, b);
          }
          // The allowance grows tenfold with each order of differentiation, as rounding is
          // magnified by every division by a knot difference; at a + b = 2 it is 1e-7 * scale * (1
          // + |d|).
          const double tol = 1e-9 * scale_of(*s) * std::pow(10.0, a + b) * (1 + d.Magnitude());
          EXPECT_NEAR(e[b * 5 + a][0], d.X(), tol) << "order " << shape.ku << "x" << shape.kv << " a " << a << " b " << b;
          EXPECT_NEAR(e[b * 5 + a][1], d.Y(), tol);
          EXPECT_NEAR(e[b * 5 + a][2], d.Z(), tol);
        }
    }
  }
}

// At an interior u knot: fun1 from the patch below, fun2 from the patch above.
TEST_F(AgainstOcct, OneSidedPartialsAtKnotLines) {
  std::mt19937 gen(72);
  for (const auto &shape : kShapes) {
    // With as many poles as the order there is no interior u knot to stand on.
    if (shape.nu == shape.ku) continue;
    auto s = random_surface(gen, shape);
    auto o = to_occt(*s);
    std::vector<double> uk, vk;
    std::vector<int> um, vm;
    distinct(s->uknots, uk, um);
    distinct(s->vknots, vk, vm);
    const int ui = 2;  // first interior knot (1-based index 2)
    const double u = uk[ui - 1];
    std::uniform_real_distribution<double> dv(s->v0(), s->v1());
    const double v = dv(gen);
    // Finds the v span for LocalDN. With vk = {0, 1, 2} and v = 1.4, vk[1] = 1 lies below v, so vi
    // becomes 2 and the span is knots 2 to 3. The bound on vi + 1 keeps the upper knot inside the
    // array.
    int vi = 1;
    while (vi + 1 < int(vk.size()) && vk[vi] < v) ++vi;  // span [vk[vi-1], vk[vi]] (1-based vi, vi+1)
    const int nd = 3;
    double f1[16][3], f2[16][3], f3[16][3], f4[16][3];
    TRVboolean ub = 0, vb = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BSsfeval_b(&rc, &s->sf, &u, &v, &nd, &ub, &vb, f1, f2, f3, f4));
    // At a knot of multiplicity m a spline of degree ku - 1 has ku - 1 - m continuous derivatives,
    // so some partial up to order nd can jump when ku - 1 - nd < m. For order 5 and nd = 3 the
    // left side is 1: a simple knot does not count as a jump, a double one does.
    const bool jumps = shape.ku - 1 - nd < um[ui - 1];
    EXPECT_EQ(ub, jumps ? 1 : 0);
    for (int b = 0; b <= nd; ++b)
      for (int a = 0; a + b <= nd; ++a) {
        // LocalDN, like DN, gives no value for order zero.
        if (a + b == 0) continue;
        // The knot indices pick the polynomial piece: ui - 1 to ui is the span ending at u, ui to
        // ui + 1 the one starting there. Both are evaluated at the same u, which gives the left
        // and the right limit.
        const gp_Vec lo = o->LocalDN(u, v, ui - 1, ui, vi, vi + 1, a, b);
        const gp_Vec hi = o->LocalDN(u, v, ui, ui + 1, vi, vi + 1, a, b);
        const double tol = 1e-9 * scale_of(*s) * std::pow(10.0, a + b) * (1 + lo.Magnitude() + hi.Magnitude());
        // Without a jump f2 is not to be read; f1 then has to match OpenCASCADE on both sides of
        // the knot.
        const double *below = f1[b * 4 + a], *above = jumps ? f2[b * 4 + a] : f1[b * 4 + a];
        EXPECT_NEAR(below[0], lo.X(), tol) << a << b;
        EXPECT_NEAR(below[2], lo.Z(), tol) << a << b;
        EXPECT_NEAR(above[0], hi.X(), tol) << a << b;
        EXPECT_NEAR(above[1], hi.Y(), tol) << a << b;
      }
  }
}

// Compares unit normals at random points, sign included, so the orientation must be that of Su x
// Sv.
TEST_F(AgainstOcct, Normals) {
  std::mt19937 gen(73);
  for (const auto &shape : kShapes) {
    auto s = random_surface(gen, shape);
    auto o = to_occt(*s);
    std::uniform_real_distribution<double> du(s->u0(), s->u1()), dv(s->v0(), s->v1());
    for (int k = 0; k < 20; ++k) {
      const double u = du(gen), v = dv(gen);
      GeomLProp_SLProps props(o, u, v, 1, 1e-9);
      // Points where OpenCASCADE finds no normal have nothing to compare with and are skipped.
      if (!props.IsNormalDefined()) continue;
      const gp_Dir n = props.Normal();
      int num = 0;
      double p[3], ns[4][3];
      BSrc rc = 0;
      BSsfevaln(&s->sf, u, v, 0, &num, p, ns, &rc);
      ASSERT_EQ(rc, 0);
      // The tolerance is absolute because both vectors have length one.
      EXPECT_NEAR(ns[0][0], n.X(), 1e-8);
      EXPECT_NEAR(ns[0][1], n.Y(), 1e-8);
      EXPECT_NEAR(ns[0][2], n.Z(), 1e-8);
    }
  }
}

// Inserts the same knot in both libraries and compares the resulting poles, first for curves and
// then for surfaces in u.
TEST_F(AgainstOcct, InsertedPoles) {
  std::mt19937 gen(74);
  for (int order : {2, 3, 4, 6, 9, 16})
    for (bool rat : {false, true}) {
      auto c = random_curve(gen, {order, 0, order + 6, 0, rat, true, 1});
      const int n = c->n();
      Handle(Geom_BSplineCurve) o = curve_to_occt(*c);
      HeapCurve h(c->cv);
      const double u = 0.37 * c->start() + 0.63 * c->end();
      // Multiplicity 1 for orders 2 and 3, then order - 2: 2 for order 4, 14 for order 16. That
      // stays within the degree, the highest multiplicity OpenCASCADE allows inside the range.
      const int mul = std::max(1, order - 2);
      const TRVshort enough = 0;
      BSrc rc = 0;
      ASSERT_TRUE(BSadd_ktr(&rc, h.cv, &u, &mul, &enough));
      // The final false raises the knot to multiplicity mul instead of adding mul to what is
      // there; for a knot not yet present the two are the same.
      o->InsertKnot(u, mul, 1e-12, false);
      // Must hold before the loop, which uses the record's pole count to index OpenCASCADE's
      // poles.
      ASSERT_EQ(o->NbPoles(), h.cv->num_poles);
      for (int i = 0; i < h.cv->num_poles; ++i) {
        const double w = rat ? h.cv->weights[i] : 1.0;
        const gp_Pnt q = o->Pole(i + 1);
        // n is the pole count before the insertion, matching the arrays of c from which the size
        // is taken.
        const double tol = 1e-12 * pole_size(c->poles.data(), rat ? c->weights.data() : nullptr, n);
        EXPECT_NEAR(h.cv->poles[3 * i] / w, q.X(), tol) << order << " " << i;
        EXPECT_NEAR(h.cv->poles[3 * i + 2] / w, q.Z(), tol) << order << " " << i;
        if (rat) {
          // A common factor on all weights leaves a rational curve unchanged, so only ratios to
          // the first weight are compared: 2, 3 and 1, 1.5 both give 1.5.
          EXPECT_NEAR(w / h.cv->weights[0], o->Weight(i + 1) / o->Weight(1), 1e-12);
        }
      }
    }

  // Surfaces in u.
  for (const auto &shape : kShapes) {
    auto s = random_surface(gen, shape);
    auto o = to_occt(*s);
    HeapSurface h(s->sf);
    const double u = 0.41 * s->u0() + 0.59 * s->u1();
    const int mul = 1;
    const TRVshort enough = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BSadd_uktr(&rc, h.sf, &u, &mul, &enough));
    o->InsertUKnot(u, mul, 1e-12, false);
    ASSERT_EQ(o->NbUPoles(), h.sf->u_num_poles);
    const double tol = 1e-12 * scale_of(*s);
    for (int j = 0; j < h.sf->v_num_poles; ++j)
      for (int i = 0; i < h.sf->u_num_poles; ++i) {
        // The row length is the new u pole count. One knot turns rows of 6 poles into rows of 7,
        // so row j starts at 7 * j, not 6 * j.
        const int p = j * h.sf->u_num_poles + i;
        const double w = h.sf->rational ? h.sf->weights[p] : 1.0;
        const gp_Pnt q = o->Pole(i + 1, j + 1);
        EXPECT_NEAR(h.sf->poles[3 * p] / w, q.X(), tol);
        EXPECT_NEAR(h.sf->poles[3 * p + 1] / w, q.Y(), tol);
      }
  }
}

// BSadd_kts against Geom_BSplineCurve::InsertKnots on open (unclamped) and
// clamped curves of every order: three new knots, sometimes one of them twice
// or at an old knot. The poles and the curve itself must agree to rounding;
// evaluating polar forms on the range's spans used to leave the poles of
// unclamped curves of order 12 and more off by up to 1e-8.
TEST_F(AgainstOcct, RefinedKnotVectors) {
  std::mt19937 gen(93);
  std::uniform_real_distribution<double> where(0.0, 1.0);
  // Running maxima over all cases, never reset. Once a limit is passed the later checks fail as
  // well, so the first failing message names the case that caused it.
  double worst_pole = 0.0, worst_curve = 0.0;
  for (int order = 2; order <= 16; ++order)
    for (bool rat : {false, true})
      for (bool clamped : {false, true})
        for (int trial = 0; trial < 3; ++trial) {
          auto c = random_curve(gen, {order, 0, order + 6 + trial, 0, rat, clamped, 1});
          const int n = c->n();
          std::vector<double> add;
          for (int q = 0; q < 3; ++q) add.push_back(c->start() + (c->end() - c->start()) * where(gen));
          // Skipped for order 2, where a double knot would exceed the degree of 1 and break the
          // curve apart.
          if (trial == 1 && order >= 3) add.push_back(add[0]);
          // knots[order - 1] is the start of the range, so knots[order + 1] is the second knot
          // after it and the insertion raises the multiplicity of an old knot.
          if (trial == 2 && order >= 3) add.push_back(c->knots[order + 1]);
          // distinct merges only neighbours, so the repeated value has to be moved next to its
          // twin first.
          std::sort(add.begin(), add.end());
          std::vector<double> tau(c->knots);
          tau.insert(tau.end(), add.begin(), add.end());
          std::sort(tau.begin(), tau.end());
          // Pole count that belongs to tau. Order 4 in trial 1: 11 poles have 15 knots, four more
          // make 19, and N = 15.
          const int N = static_cast<int>(tau.size()) - order;

          std::vector<double> ad;
          std::vector<int> am;
          distinct(add, ad, am);
          TColStd_Array1OfReal AK(1, int(ad.size()));
          TColStd_Array1OfInteger AM(1, int(am.size()));
          for (size_t i = 0; i < ad.size(); ++i) AK.SetValue(int(i) + 1, ad[i]), AM.SetValue(int(i) + 1, am[i]);
          Handle(Geom_BSplineCurve) o = curve_to_occt(*c);
          // Tolerance 0.0 keeps nearby knots apart, and true adds the multiplicities to those
          // already there, which is how tau was put together.
          o->InsertKnots(AK, AM, 0.0, true);
          ASSERT_EQ(o->NbPoles(), N) << order;

          // The result is written into arrays owned here, sized for N poles and N + order knots;
          // they must outlive r, which only points at them.
          std::vector<double> op(3 * N), ow(N), ok(N + order);
          TRVbsp_curve r{};
          r.poles = op.data();
          r.knots = ok.data();
          r.weights = rat ? ow.data() : nullptr;
          // Starts at a value other than success, so the check below shows that the call really
          // set it.
          BSrc rc = 1;
          // Takes the whole refined knot vector, old knots included, not just the added ones.
          BSadd_kts(&c->cv, N, tau.data(), &r, &rc);
          ASSERT_EQ(rc, BSSUCCESS);
          const double size = pole_size(c->poles.data(), rat ? c->weights.data() : nullptr, n);
          for (int i = 0; i < N; ++i) {
            const double w = rat ? ow[i] : 1.0;
            const gp_Pnt q = o->Pole(i + 1);
            const double d[3] = {op[3 * i] / w - q.X(), op[3 * i + 1] / w - q.Y(), op[3 * i + 2] / w - q.Z()};
            for (double e : d) worst_pole = std::max(worst_pole, std::fabs(e) / size);
            // Weight ratios are already free of the model's size, so they are not divided by it.
            if (rat) worst_pole = std::max(worst_pole, std::fabs(w / ow[0] - o->Weight(i + 1) / o->Weight(1)));
          }
          for (int q = 0; q <= 40; ++q) {
            const double u = c->start() + (c->end() - c->start()) * q / 40.0;
            double a[1][3], b[1][3];
            // Inserting knots must not alter the curve, so the original and the refined record are
            // compared directly at 41 parameters, both ends of the range included.
            BScveval(&c->cv, u, 0, a, &rc);
            ASSERT_EQ(rc, BSSUCCESS);
            BScveval(&r, u, 0, b, &rc);
            ASSERT_EQ(rc, BSSUCCESS);
            for (int d = 0; d < 3; ++d) worst_curve = std::max(worst_curve, std::fabs(a[0][d] - b[0][d]) / size);
          }
          EXPECT_LT(worst_pole, 1e-14) << "order " << order << (rat ? " rational" : "")
                                       << (clamped ? " clamped" : " open") << " trial " << trial;
          EXPECT_LT(worst_curve, 1e-14) << "order " << order << (rat ? " rational" : "")
                                        << (clamped ? " clamped" : " open") << " trial " << trial;
        }
  std::printf("largest relative difference: poles %.2g, curve %.2g\n", worst_pole, worst_curve);
}

}  // namespace
