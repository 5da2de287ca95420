// Extensions, conic extension and fillets against OpenCASCADE and SISL.
#include <Geom2dAPI_InterCurveCurve.hxx>
#include <Geom2dAdaptor_Curve.hxx>
#include <Geom2dGcc_Circ2d2TanRad.hxx>
#include <Geom2dGcc_QualifiedCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <GCPnts_AbscissaPoint.hxx>
#include <GeomAPI_ProjectPointOnCurve.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <gp_Circ.hxx>
#include <gp_Circ2d.hxx>
#include <gp_Elips.hxx>
#include <gp_Hypr.hxx>
#include <gp_Lin.hxx>
#include <gp_Parab.hxx>
#include <gp_Pnt2d.hxx>

#include <sisl.h>

#include "tests/splinekit/extend/extend_fixture.h"

namespace {

// Each test builds a curve with the library, converts it and lets the other libraries measure,
// project, intersect or evaluate it, so an error in the library's own evaluator cannot hide one in
// its constructions.
class ExtendOracle : public EvalTest {};

// Rebuilds the curve in OpenCASCADE's terms: 1-based arrays, plain points with separate weights
// instead of poles multiplied by their weight, and distinct knots with multiplicities instead of a
// flat knot vector. The degree is the order less one.
Handle(Geom_BSplineCurve) to_occt(const TRVbsp_curve &cv) {
  const int n = cv.num_poles;
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const double w = cv.rational ? cv.weights[i] : 1.0;
    poles(i + 1) = gp_Pnt(cv.poles[3 * i] / w, cv.poles[3 * i + 1] / w, cv.poles[3 * i + 2] / w);
    weights(i + 1) = w;
  }
  std::vector<double> kv;
  std::vector<int> mult;
  for (int i = 0; i < cv.num_knots; ++i) {
    // Only exactly equal neighbours are merged, so {0, 0, 0, 0, 0.5, 1, 1, 1, 1} becomes knots 0,
    // 0.5, 1 with multiplicities 4, 1, 4. Knots that differ by rounding would stay separate.
    if (!kv.empty() && cv.knots[i] == kv.back()) ++mult.back();
    else kv.push_back(cv.knots[i]), mult.push_back(1);
  }
  TColStd_Array1OfReal knots(1, static_cast<int>(kv.size()));
  TColStd_Array1OfInteger mults(1, static_cast<int>(kv.size()));
  for (size_t i = 0; i < kv.size(); ++i) knots(int(i) + 1) = kv[i], mults(int(i) + 1) = mult[i];
  if (cv.rational) return new Geom_BSplineCurve(poles, weights, knots, mults, cv.order - 1);
  return new Geom_BSplineCurve(poles, knots, mults, cv.order - 1);
}

// Goes through to_occt, whose poles are already divided by their weights, and drops z. The result
// stands for the curve only if it lies in a plane of constant z.
Handle(Geom2d_BSplineCurve) to_occt2d(const TRVbsp_curve &cv) {
  Handle(Geom_BSplineCurve) c = to_occt(cv);
  TColgp_Array1OfPnt2d poles(1, c->NbPoles());
  for (int i = 1; i <= c->NbPoles(); ++i) poles(i) = gp_Pnt2d(c->Pole(i).X(), c->Pole(i).Y());
  if (cv.rational) return new Geom2d_BSplineCurve(poles, *c->Weights(), c->Knots(), c->Multiplicities(), c->Degree());
  return new Geom2d_BSplineCurve(poles, c->Knots(), c->Multiplicities(), c->Degree());
}

// Makes a polynomial SISL curve (kind 1) in three dimensions. Weights are not passed on, so a
// rational curve needs its own conversion, as in the fillet test below. The last argument makes
// SISL copy the arrays, which lets the local vectors go; the caller releases the curve with
// freeCurve.
SISLCurve *to_sisl(const TRVbsp_curve &cv) {
  std::vector<double> kn(cv.knots, cv.knots + cv.num_knots), co(cv.poles, cv.poles + 3 * cv.num_poles);
  return newCurve(cv.num_poles, cv.order, kn.data(), co.data(), 1, 3, 1);
}

TEST_F(ExtendOracle, ContinuationAgainstSislS1233) {
  std::mt19937 gen(1233);
  std::uniform_real_distribution<double> coord(-2.0, 2.0);
  for (int trial = 0; trial < 10; ++trial) {
    // The pole count runs from 4, a single cubic span, to 8, so both curves without and with inner
    // knots are continued.
    const int k = 4, n = 4 + trial % 5;
    Curve in(k, random_knots(gen, k, n, true, 1), [&] {
      std::vector<double> p(3 * n);
      for (double &x : p) x = coord(gen);
      return p;
    }());
    SISLCurve *sc = to_sisl(in.cv), *ext = nullptr;
    int stat = 0;
    // SISL lengthens only the end (factor 0 at the start) and picks the new end parameter itself.
    // The library is then asked to continue to that same parameter, so that the two curves can be
    // compared at equal u.
    s1233(sc, 0.0, 0.5, &ext, &stat);
    ASSERT_GE(stat, 0);
    ASSERT_NE(ext, nullptr);
    // The knot at the index of the pole count closes the parameter range.
    const double pa = ext->et[ext->in];
    ASSERT_GT(pa, in.end());
    // The continuation keeps the number of poles and knots, so the output arrays have the sizes of
    // the input.
    std::vector<double> op(3 * n), ok(n + k);
    BSrc rc = 0;
    BSextpolcv1(3, k, n, in.poles.data(), in.knots.data(), in.start(), in.end(), pa, op.data(),
                ok.data(), &rc);
    ASSERT_EQ(rc, 0);
    Curve out(k, ok, op);
    for (int i = 0; i <= 20; ++i) {
      const double u = in.end() + (pa - in.end()) * i / 20.0;
      double pt[3];
      int left = 0;
      // Derivative order 0 asks for the position alone; left is SISL's knot interval hint, which
      // it updates.
      s1227(ext, 0, u, &left, pt, &stat);
      EXPECT_LT(dist3(point_of(out.cv, u), {pt[0], pt[1], pt[2]}), 1e-10) << trial;
    }
    // The whole-curve entry point gives SISL's continuation as well.
    TRVbsp_curve *whole = nullptr;
    TRVshort turn = 0;
    double reached = 0.0;
    // This entry point allocates its result, which BSfreecv releases below. The samples now start
    // at the old start, so the part before the old end is checked for being unchanged too.
    BSextpolcv0(&in.cv, pa, &turn, &whole, &reached, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(reached, pa);
    for (int i = 0; i <= 20; ++i) {
      const double u = in.start() + (pa - in.start()) * i / 20.0;
      double pt[3];
      int left = 0;
      s1227(ext, 0, u, &left, pt, &stat);
      EXPECT_LT(dist3(point_of(*whole, u), {pt[0], pt[1], pt[2]}), 1e-10) << trial;
    }
    BSfreecv(&rc, whole);
    freeCurve(ext);
    freeCurve(sc);
  }
}

TEST_F(ExtendOracle, DerivativesAgreeOnBothSidesOfTheOldEnd) {
  // A rational arc continued in two spans meets its continuation at a knot
  // of multiplicity order - 1; the derivatives from both sides agree.
  Curve in(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  // Order 3 with 5 poles means 8 knots: three at each end and two at the old end, parameter 1.
  // Such a double knot by itself guarantees no more than a continuous position, so equal
  // derivatives must come from the continuation.
  OutCurve out;
  BSrc rc = 0;
  TRVshort side = 1;
  ASSERT_TRUE(BSpoly_ext(&rc, &in.cv, &side, &out.cv));
  ASSERT_EQ(out.cv.num_poles, 5);
  Handle(Geom_BSplineCurve) c = to_occt(out.cv);
  // LocalDN evaluates with the polynomial between the two given knot indices: 1 to 2 is the old
  // arc, 2 to 3 the added piece. Both are taken at the shared knot, first for the first and then
  // for the second derivative.
  gp_Vec l1 = c->LocalDN(1.0, 1, 2, 1), r1 = c->LocalDN(1.0, 2, 3, 1);
  gp_Vec l2 = c->LocalDN(1.0, 1, 2, 2), r2 = c->LocalDN(1.0, 2, 3, 2);
  EXPECT_LT((l1 - r1).Magnitude(), 1e-9 * (1 + l1.Magnitude()));
  EXPECT_LT((l2 - r2).Magnitude(), 1e-8 * (1 + l2.Magnitude()));
}

TEST_F(ExtendOracle, TargetFootAtTheNewEnd) {
  Curve in(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0.5, 0});
  OutCurve out;
  BSrc rc = 0;
  // The point is the last pole, which selects the end to extend; the target decides how far.
  const double point[3] = {4, 0.5, 0}, target[3] = {5.5, 2.0, 0};
  ASSERT_TRUE(BSpolyxt0(&rc, &in.cv, point, target, &out.cv));
  GeomAPI_ProjectPointOnCurve proj(gp_Pnt(target[0], target[1], target[2]), to_occt(out.cv));
  ASSERT_GT(proj.NbPoints(), 0);
  EXPECT_NEAR(proj.LowerDistanceParameter(), 1.0, 1e-6);
}

// The extension by the end span's polynomial: the target's foot on the
// result, as OpenCASCADE projects it, is the new end.
TEST_F(ExtendOracle, PolynomialTargetFootAgainstProjectPointOnCurve) {
  Curve in(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0.5, 0});
  const double point[3] = {4, 0.5, 0};
  for (const auto &tg : {std::array<double, 3>{5.5, 2.0, 0}, std::array<double, 3>{9, 1, 0.5},
                         std::array<double, 3>{-1, -0.5, 0}}) {
    OutCurve out;
    BSrc rc = 0;
    // A target with negative x lies near the start pole (0, 0, 0) and serves as its own pick
    // point, so the start is extended and the foot is expected at 0. The others pick the last pole
    // and expect 1. The target (9, 1, 0.5) lies off the curve's plane.
    const double *pick = tg[0] < 0 ? tg.data() : point;
    ASSERT_TRUE(BSpolyxttpt(&rc, &in.cv, pick, tg.data(), &out.cv)) << rc;
    GeomAPI_ProjectPointOnCurve proj(gp_Pnt(tg[0], tg[1], tg[2]), to_occt(out.cv));
    ASSERT_GT(proj.NbPoints(), 0);
    EXPECT_NEAR(proj.LowerDistanceParameter(), tg[0] < 0 ? 0.0 : 1.0, 1e-7) << tg[0];
  }
}

TEST_F(ExtendOracle, ConicAddedLengthAgainstAbscissaPointAndS1240) {
  // These poles give x = 2t - 1 and y = x * x, a parabola without weights, so to_sisl can take it.
  Curve arc(3, {0, 0, 0, 1, 1, 1}, {-1, 1, 0, 0, -1, 0, 1, 1, 0});
  OutCurve out;
  BSrc rc = 0;
  const double dist = 1.25;
  BScncxtdst(6, &arc.cv, dist, 0.9, &out.cv, &rc);
  ASSERT_EQ(rc, 0);
  GeomAdaptor_Curve a(to_occt(arc.cv)), b(to_occt(out.cv));
  // The added piece is not measured alone: the length of the old curve is taken from that of the
  // whole new one.
  const double added = GCPnts_AbscissaPoint::Length(b, 1e-10) - GCPnts_AbscissaPoint::Length(a, 1e-10);
  EXPECT_NEAR(added, dist, BSparameters[BSTOLARCLEN]);
  SISLCurve *sa = to_sisl(arc.cv), *sb = to_sisl(out.cv);
  double la = 0, lb = 0;
  int stat = 0;
  s1240(sa, 1e-9, &la, &stat);
  s1240(sb, 1e-9, &lb, &stat);
  EXPECT_NEAR(lb - la, dist, BSparameters[BSTOLARCLEN]);
  freeCurve(sa);
  freeCurve(sb);
}

// Every point of a lengthened conic lies on the conic as OpenCASCADE
// describes it: on the circle, on the ellipse (sum of focal distances), on
// the parabola (focus and directrix equally far), on the hyperbola
// (difference of focal distances).
TEST_F(ExtendOracle, LengthenedConicsOnOcctConics) {
  // The weight of the middle pole for a quarter circle, the cosine of 45 degrees; the quarter
  // ellipse is a stretched circle and shares it.
  const double s = std::sqrt(0.5);
  const gp_Ax2 xy(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 0, 0));
  const gp_Circ circ(xy, 1.0);
  const gp_Elips elips(xy, 2.0, 1.0);
  // The X direction is the axis of symmetry, here +y. A focal length of 0.25 gives y = x * x, with
  // the focus at (0, 0.25).
  const gp_Parab parab(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, -1), gp_Dir(0, 1, 0)), 0.25);
  // The hyperbola x * y = 1 with its axis along (1, 1) and both half axes sqrt(2). The poles of
  // case 7 fit it: (0.5, 2) and (2, 0.5) lie on it, and the weight 1.25 puts the middle of the arc
  // at (1, 1).
  const gp_Hypr hypr(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1), gp_Dir(1, 1, 0)), std::sqrt(2.0),
                     std::sqrt(2.0));
  struct Case {
    TRVshort type;
    std::vector<double> poles, weights;
    double dist, cpar;
  } cases[] = {
      {9, {1, 0, 0, 1, 1, 0, 0, 1, 0}, {1, s, 1}, 2.0, 0.9},
      {8, {2, 0, 0, 2, 1, 0, 0, 1, 0}, {1, s, 1}, 3.0, 0.1},
      {6, {-1, 1, 0, 0, -1, 0, 1, 1, 0}, {}, 1.5, 0.9},
      {7, {0.5, 2, 0, 0.8, 0.8, 0, 2, 0.5, 0}, {1, 1.25, 1}, 0.8, 0.1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    Curve arc(3, {0, 0, 0, 1, 1, 1}, c.poles, c.weights);
    OutCurve out;
    BSrc rc = 0;
    BScncxtdst(c.type, &arc.cv, c.dist, c.cpar, &out.cv, &rc);
    ASSERT_EQ(rc, 0);
    // The samples cover the old arc and the added piece together.
    for (int i = 0; i <= 100; ++i) {
      const auto p = point_of(out.cv, out.start() + (out.end() - out.start()) * i / 100.0);
      const gp_Pnt P(p[0], p[1], p[2]);
      // A further conic type needs its own formula below, since err starts at 0. The constants are
      // twice the half axis: 4 for the ellipse, 2 * sqrt(2) for the hyperbola.
      double err = 0;
      if (c.type == 9) err = circ.Distance(P);
      if (c.type == 8) err = P.Distance(elips.Focus1()) + P.Distance(elips.Focus2()) - 4.0;
      if (c.type == 6) err = P.Distance(parab.Focus()) - gp_Lin(parab.Directrix()).Distance(P);
      if (c.type == 7)
        err = std::fabs(P.Distance(hypr.Focus1()) - P.Distance(hypr.Focus2())) - 2 * std::sqrt(2.0);
      EXPECT_NEAR(err, 0.0, 1e-9);
    }
  }
}

TEST_F(ExtendOracle, AddedLengthAgainstAbscissaPointAndS1240) {
  Curve in(4, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0, 4, 0.5, 0});
  for (double dist : {0.3, 1.7}) {
    OutCurve out;
    BSrc rc = 0;
    const double endpt[3] = {4, 0.5, 0};
    BSpolyxd0(&in.cv, endpt, dist, &out.cv, &rc);
    ASSERT_EQ(rc, 0);
    GeomAdaptor_Curve a(to_occt(in.cv)), b(to_occt(out.cv));
    EXPECT_NEAR(GCPnts_AbscissaPoint::Length(b, 1e-10) - GCPnts_AbscissaPoint::Length(a, 1e-10), dist,
                BSparameters[BSTOLARCLEN]);
    // The continuation of the whole curve's polynomial adds the same length.
    OutCurve poly;
    // The tolerance for this result is multiplied by its total length: a slot value of 0.001 and a
    // length of 6 would allow 0.006.
    BSpolyxtdst(&in.cv, endpt, dist, &poly.cv, &rc);
    ASSERT_EQ(rc, 0);
    GeomAdaptor_Curve c(to_occt(poly.cv));
    EXPECT_NEAR(GCPnts_AbscissaPoint::Length(c, 1e-10) - GCPnts_AbscissaPoint::Length(a, 1e-10), dist,
                BSparameters[BSTOLARCLEN] * (GCPnts_AbscissaPoint::Length(c, 1e-10)));
    SISLCurve *sa = to_sisl(in.cv), *sb = to_sisl(out.cv);
    double la = 0, lb = 0;
    int stat = 0;
    s1240(sa, 1e-9, &la, &stat);
    s1240(sb, 1e-9, &lb, &stat);
    EXPECT_NEAR(lb - la, dist, BSparameters[BSTOLARCLEN]);
    freeCurve(sa);
    freeCurve(sb);
  }
}

TEST_F(ExtendOracle, CurvesEndAtTheCrossingOfTheirExtensions) {
  // The curves start at (1, 0) and (0, 1) and run away from each other, so they meet only once
  // both starts, side 0, are extended backwards.
  Curve c1(4, {0, 0, 0, 0, 1, 1, 1, 1}, {1, 0, 0, 2, 0.2, 0, 3, 0.1, 0, 4, 0.5, 0});
  Curve c2(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 1, 0, -0.2, 2, 0, 0.1, 3, 0, -0.3, 4, 0});
  OutCurve x1, x2;
  const int sides[2] = {0, 0};
  BSrc rc = 0;
  BSpolyxcvcv(&c1.cv, &c2.cv, sides, &x1.cv, &x2.cv, &rc);
  ASSERT_EQ(rc, 0);
  // The crossing of the two extended curves, found by OpenCASCADE on the
  // results themselves: it is their common worked end.
  Geom2dAPI_InterCurveCurve inter(to_occt2d(x1.cv), to_occt2d(x2.cv), 1e-10);
  ASSERT_GT(inter.NbPoints(), 0);
  const auto e = point_of(x1.cv, x1.start());
  // Extended curves may cross more than once, so the crossing nearest the worked end counts. As it
  // lies on both curves, it also shows that the second one reaches that point.
  double best = 1e300;
  for (int i = 1; i <= inter.NbPoints(); ++i)
    best = std::min(best, std::hypot(inter.Point(i).X() - e[0], inter.Point(i).Y() - e[1]));
  EXPECT_LT(best, 1e-8);
}

TEST_F(ExtendOracle, LineArcFilletAgainstGccAndS1609) {
  Curve line(2, {0, 0, 1, 1}, {-3, 0.3, 0, 3, 0.3, 0});
  Curve arc(3, quarter_circle_knots(), quarter_circle_poles(), quarter_circle_weights());
  OutCurve f(7);
  double q[3], fpar[2];
  // The direction point lies above the line and outside the unit circle, so the centre has y = 0.3
  // + 0.2 = 0.5 and distance 1.2 from the origin: x = sqrt(1.44 - 0.25), about 1.091. The line is
  // touched at (1.091 + 3) / 6, about 0.682.
  const double z1[3] = {1.3, 0.3, 0}, z2[3] = {0.9, 0.42, 0}, dir[3] = {1.2, 0.55, 0}, r = 0.2;
  BSrc rc = 0;
  ASSERT_TRUE(BSfillet(&rc, &line.cv, &arc.cv, z1, z2, dir, &r, &f.cv, q, fpar));
  Geom2dAdaptor_Curve a1(to_occt2d(line.cv)), a2(to_occt2d(arc.cv));
  // Unqualified curves admit circles on either side, so several solutions can come back; the one
  // closest to the library's centre is compared.
  Geom2dGcc_Circ2d2TanRad gcc(Geom2dGcc_QualifiedCurve(a1, GccEnt_unqualified),
                              Geom2dGcc_QualifiedCurve(a2, GccEnt_unqualified), r, 1e-10);
  ASSERT_TRUE(gcc.IsDone());
  double best = 1e300;
  for (int i = 1; i <= gcc.NbSolutions(); ++i) {
    const gp_Pnt2d c = gcc.ThisSolution(i).Location();
    best = std::min(best, std::hypot(c.X() - q[0], c.Y() - q[1]));
  }
  EXPECT_LT(best, 1e-8);
  SISLCurve *s1 = to_sisl(line.cv);
  // The arc is rational (kind 2), which SISL takes as four numbers per pole: the coordinates
  // multiplied by the weight, as the fixture stores them, then the weight.
  std::vector<double> kn(arc.knots), co(12);
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) co[4 * i + c] = arc.poles[3 * i + c];
    co[4 * i + 3] = arc.weights[i];
  }
  SISLCurve *s2 = newCurve(3, 3, kn.data(), co.data(), 2, 3, 1);
  double normal[3] = {0, 0, 1}, t11, tf1, t21, tf2;
  SISLCurve *fil = nullptr;
  int stat = 0;
  // The direction point gives the side for both curves; epf lies near the wanted arc. The
  // parameters tf1 and tf2 are where the fillet touches the curves.
  double eps1[3] = {dir[0], dir[1], 0}, epf[3] = {1.15, 0.45, 0}, eps2[3] = {dir[0], dir[1], 0};
  s1609(s1, s2, 1e-9, eps1, epf, eps2, r, normal, 1, 3, 3, &fil, &t11, &tf1, &t21, &tf2, &stat);
  ASSERT_GE(stat, 0);
  // SISL's circular fillet interpolates the tangent on the first curve only
  // (its end on the second curve comes from an approximated offset).
  EXPECT_NEAR(tf1, fpar[0], 1e-6);
  EXPECT_NEAR(tf2, fpar[1], 1e-3);
  if (fil) freeCurve(fil);
  freeCurve(s1);
  freeCurve(s2);
}

}  // namespace
