// Cuts, degree elevation, reversal, Bezier pieces and joins against
// OpenCASCADE: Geom_BSplineCurve::Segment, IncreaseDegree and Reverse,
// GeomConvert_BSplineCurveToBezierCurve and
// GeomConvert_CompCurveToBSplineCurve. OpenCASCADE keeps Cartesian poles and
// separate weights; the records keep weighted poles, so poles are compared
// after dividing by the weights. Linked into this test executable only.
#include <Geom_BSplineCurve.hxx>
#include <Geom_BezierCurve.hxx>
#include <GeomConvert_BSplineCurveToBezierCurve.hxx>
#include <GeomConvert_CompCurveToBSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include "curves_fixture.h"

namespace curves_occt_oracle_test {

namespace {

using AgainstOcct = EvalTest;

// Builds an independent reference curve from a record. Later calls such as Segment, IncreaseDegree
// and Reverse change that object in place, so callers convert the source again whenever they need
// a fresh one.
Handle(Geom_BSplineCurve) to_occt(const TRVbsp_curve &c) {
  const int n = c.num_poles;
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const double w = c.rational ? c.weights[i] : 1.0;
    // The division undoes the weighting, and the shift by one bridges zero-based records and
    // one-based OpenCASCADE arrays. A stored x of 1.5 with weight 0.5 becomes a Cartesian 3.
    poles.SetValue(i + 1, gp_Pnt(c.poles[3 * i] / w, c.poles[3 * i + 1] / w, c.poles[3 * i + 2] / w));
    weights.SetValue(i + 1, w);
  }
  std::vector<double> k;
  std::vector<int> m;
  for (int i = 0; i < c.num_knots; ++i) {
    // The record repeats a knot once per multiplicity, while OpenCASCADE wants distinct increasing
    // knots plus counts. 0,0,0,1,1,1 becomes K = {0,1} and M = {3,3}. The comparison is exact, so
    // knots that differ by rounding stay separate.
    if (!k.empty() && c.knots[i] == k.back()) ++m.back();
    else k.push_back(c.knots[i]), m.push_back(1);
  }
  TColStd_Array1OfReal K(1, int(k.size()));
  TColStd_Array1OfInteger M(1, int(m.size()));
  for (size_t i = 0; i < k.size(); ++i) K.SetValue(int(i) + 1, k[i]), M.SetValue(int(i) + 1, m[i]);
  if (c.rational) return new Geom_BSplineCurve(poles, weights, K, M, c.order - 1);
  return new Geom_BSplineCurve(poles, K, M, c.order - 1);
}

// Largest difference of Cartesian poles (counts must agree).
double pole_gap(const TRVbsp_curve &c, const Handle(Geom_BSplineCurve) &o) {
  EXPECT_EQ(c.num_poles, o->NbPoles());
  // The expectation above records the mismatch but does not stop the function. Leaving here keeps
  // the loop from asking OpenCASCADE for a pole it does not have, and the huge value fails the
  // caller's bound too.
  if (c.num_poles != o->NbPoles()) return 1e300;
  double g = 0;
  for (int i = 0; i < c.num_poles; ++i) {
    const double w = c.rational ? c.weights[i] : 1.0;
    const gp_Pnt p = o->Pole(i + 1);
    g = std::max({g, std::fabs(c.poles[3 * i] / w - p.X()), std::fabs(c.poles[3 * i + 1] / w - p.Y()),
                  std::fabs(c.poles[3 * i + 2] / w - p.Z())});
  }
  return g;
}

// Samples 41 evenly spaced parameters, both ends included, and returns the largest coordinate
// difference. Both curves are evaluated at the same t, so a differing parametrisation shows up as
// well as a differing shape. The interval must lie in the domain of both.
double point_gap(const TRVbsp_curve &c, const Handle(Geom_BSplineCurve) &o, double a, double b) {
  double g = 0;
  for (int i = 0; i <= 40; ++i) {
    const double t = a + (b - a) * i / 40;
    const auto p = curve_point(c, t);
    const gp_Pnt q = o->Value(t);
    g = std::max({g, std::fabs(p[0] - q.X()), std::fabs(p[1] - q.Y()), std::fabs(p[2] - q.Z())});
  }
  return g;
}

// Rebuilds the shared shapes as curve shapes with the clamped flag forced on. Keeping max_mult
// below the order holds interior knots to at most the degree in multiplicity, so the curves have
// no breaks.
std::vector<RandomShape> clamped_shapes() {
  std::vector<RandomShape> out;
  for (auto s : curve_shapes())
    if (s.ku <= 12 && s.max_mult < s.ku) out.push_back({s.ku, 0, s.nu, 0, s.rational, true, s.max_mult});
  return out;
}

// Cuts a random interval out of each curve and checks the result by points and by poles. Points
// show that the shape is right; poles also show that the cut ends have the same knot structure as
// OpenCASCADE's segment.
TEST_F(AgainstOcct, SegmentAndActivePart) {
  std::mt19937 gen(91);
  for (const auto &shape : clamped_shapes()) {
    auto c = random_curve(gen, shape);
    std::uniform_real_distribution<double> d(c->start(), c->end());
    double a = d(gen), b = d(gen);
    if (a > b) std::swap(a, b);
    // Very short intervals are skipped. Both random draws have already been made, so skipping does
    // not shift the random sequence used by later shapes.
    if (b - a < 1e-2) continue;
    Out out(c->n(), c->n() + c->order());
    const TRVboolean plan = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BSactivsplt(&rc, &c->cv, &a, &b, &out.cv, &plan));
    Handle(Geom_BSplineCurve) o = to_occt(c->cv);
    o->Segment(a, b);
    const double tol = tol_of(c->cv);
    EXPECT_LT(point_gap(out.cv, o, a, b), 100 * tol) << "order " << shape.ku;
    // The bound works out at 1e-6 times the value of pole_size, so it scales with the curve
    // instead of being a fixed distance.
    EXPECT_LT(pole_gap(out.cv, o), 1e-9 * pole_size(c->poles.data(), nullptr, 1) * 1e3) << "order " << shape.ku;
  }
}

// Raises each curve by one degree. With knots and degree fixed the poles of a spline are unique,
// so two different raising methods must agree pole by pole.
TEST_F(AgainstOcct, IncreaseDegreeAndRaise) {
  std::mt19937 gen(92);
  for (const auto &shape : clamped_shapes()) {
    auto c = random_curve(gen, shape);
    // BSupthedegr works in place on the copy, so the arrays are sized for the raised curve, which
    // gains poles and knots, and not for the source.
    Out out(c->n() * 3 + 20, c->n() * 4 + 40);
    BSrc rc = 0;
    BScv_copy(&rc, &c->cv, &out.cv);
    if (!c->cv.rational) out.cv.weights = nullptr;
    // A curve of order k has degree k - 1, so passing the order as the target degree raises it by
    // exactly one: order 4 is a cubic, and d = 4 asks for a quartic.
    const TRVshort d = static_cast<TRVshort>(c->order()), enough = 1;
    ASSERT_TRUE(BSupthedegr(&rc, &out.cv, &d, &enough));
    Handle(Geom_BSplineCurve) o = to_occt(c->cv);
    o->IncreaseDegree(d);
    EXPECT_LT(pole_gap(out.cv, o), 1e-9) << "order " << shape.ku;
    EXPECT_LT(point_gap(out.cv, o, c->start(), c->end()), 1e-10) << "order " << shape.ku;
  }
}

// Checks reversal on a copy, then splits the untouched source, so the second half does not depend
// on the first.
TEST_F(AgainstOcct, ReverseAndSplit) {
  std::mt19937 gen(93);
  for (const auto &shape : clamped_shapes()) {
    auto c = random_curve(gen, shape);
    Out out(c->n(), c->n() + c->order());
    BSrc rc = 0;
    BScv_copy(&rc, &c->cv, &out.cv);
    if (!c->cv.rational) out.cv.weights = nullptr;
    ASSERT_TRUE(BSrev_cv(&rc, &out.cv));
    Handle(Geom_BSplineCurve) o = to_occt(c->cv);
    o->Reverse();
    // Reversing puts the poles in opposite order without computing new ones, which is why this
    // bound is far tighter than in the other tests.
    EXPECT_LT(pole_gap(out.cv, o), 1e-14);
    // Split pieces are the segments on either side.
    const double x = 0.37 * c->start() + 0.63 * c->end();
    // Each side has room for a full extra order of poles and knots beyond the source, because
    // splitting inserts x until both pieces end there.
    Out l(c->n() + c->order(), c->n() + 2 * c->order()), r(c->n() + c->order(), c->n() + 2 * c->order());
    const TRVboolean plan = 0;
    ASSERT_TRUE(BScvsplit(&rc, &c->cv, &x, &l.cv, &r.cv, &plan));
    // Two separate conversions are needed because Segment discards the part outside its interval.
    Handle(Geom_BSplineCurve) ol = to_occt(c->cv), orr = to_occt(c->cv);
    ol->Segment(c->start(), x);
    orr->Segment(x, c->end());
    EXPECT_LT(pole_gap(l.cv, ol), 1e-9);
    EXPECT_LT(pole_gap(r.cv, orr), 1e-9);
  }
}

// Compares the Bezier pieces one by one, in order along the curve.
TEST_F(AgainstOcct, BezierSegments) {
  std::mt19937 gen(94);
  for (const auto &shape : clamped_shapes()) {
    auto c = random_curve(gen, shape);
    const int k = c->order();
    std::vector<std::unique_ptr<Out>> outs;
    std::vector<TRVbsp_curve> recs;
    // One record per source pole is enough: a clamped curve has at most n - k + 1 spans, so 7
    // poles of order 4 give at most 4 pieces. The records in recs point into the arrays owned by
    // outs, which must therefore outlive them.
    for (int j = 0; j < c->n(); ++j) {
      outs.push_back(std::make_unique<Out>(k, 2 * k));
      recs.push_back(outs.back()->cv);
    }
    int nb = 0;
    BSrc rc = 0;
    ASSERT_TRUE(BScvtobz(&rc, &c->cv, &nb, recs.data()));
    GeomConvert_BSplineCurveToBezierCurve conv(to_occt(c->cv));
    // Stops the test on a mismatch, since the loop below uses nb to index the pieces of both
    // libraries.
    ASSERT_EQ(nb, conv.NbArcs());
    for (int s = 0; s < nb; ++s) {
      Handle(Geom_BezierCurve) bz = conv.Arc(s + 1);
      const TRVbsp_curve &mine = recs[s];
      for (int i = 0; i < k; ++i) {
        const double w = mine.rational ? mine.weights[i] : 1.0;
        const gp_Pnt p = bz->Pole(i + 1);
        EXPECT_NEAR(mine.poles[3 * i] / w, p.X(), 1e-9);
        EXPECT_NEAR(mine.poles[3 * i + 1] / w, p.Y(), 1e-9);
        EXPECT_NEAR(mine.poles[3 * i + 2] / w, p.Z(), 1e-9);
      }
    }
  }
}

TEST_F(AgainstOcct, JoinedCurves) {
  std::mt19937 gen(95);
  for (const auto &shape : clamped_shapes()) {
    if (shape.rational) continue;  // OpenCASCADE re-weights rational joints
    auto a = random_curve(gen, shape);
    auto b = random_curve(gen, shape);
    const auto end = curve_point(a->cv, a->end()), start = curve_point(b->cv, b->start());
    // Translating the poles of a non-rational curve translates the curve itself, so b now starts
    // where a ends and the join has no gap.
    for (int i = 0; i < b->n(); ++i)
      for (int k = 0; k < 3; ++k) b->poles[3 * i + k] += end[k] - start[k];
    const int cap = a->n() + b->n();
    Out out(cap, cap + a->order());
    BSrc rc = 0;
    BScomb2cvs(&a->cv, &b->cv, &out.cv, &rc);
    ASSERT_EQ(rc, 0);
    // OpenCASCADE appends with the second curve's parameters shifted to follow.
    Handle(Geom_BSplineCurve) ob = to_occt(b->cv);
    TColStd_Array1OfReal K(1, ob->NbKnots());
    ob->Knots(K);
    // Shifts b's knots without stretching them. With a ending at 5 and b running from 0 to 3, they
    // come to run from 5 to 8.
    BSplCLib::Reparametrize(a->end(), a->end() + b->end() - b->start(), K);
    ob->SetKnots(K);
    GeomConvert_CompCurveToBSplineCurve comp(to_occt(a->cv));
    ASSERT_TRUE(comp.Add(ob, 1e-7));
    Handle(Geom_BSplineCurve) joined = comp.BSplineCurve();
    // The joined curve may reparametrise the appended part: compare the
    // point sets both ways (nearest samples refined by golden section).
    auto nearest = [](auto &&value, double lo, double hi, const std::array<double, 3> &p) {
      auto d2 = [&](double t) {
        const auto q = value(t);
        return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
      };
      const int n = 3000;
      int best = 0;
      double bd = 1e300;
      for (int i = 0; i <= n; ++i)
        if (const double v = d2(lo + (hi - lo) * i / n); v < bd) bd = v, best = i;
      // The bracket spans the samples on either side of the best one, clamped at the ends of the
      // range so that no evaluation leaves the domain.
      double a = lo + (hi - lo) * std::max(0, best - 1) / n, b = lo + (hi - lo) * std::min(n, best + 1) / n;
      const double g = 0.5 * (std::sqrt(5.0) - 1);
      // Each pass keeps about 0.618 of the bracket, so 100 passes shrink it to rounding level.
      // This relies on a single minimum inside the bracket, which the dense sampling is there to
      // provide.
      for (int it = 0; it < 100; ++it) {
        const double x1 = b - g * (b - a), x2 = a + g * (b - a);
        if (d2(x1) < d2(x2)) b = x2;
        else a = x1;
      }
      return std::sqrt(d2(0.5 * (a + b)));
    };
    auto occt_value = [&](double t) {
      const gp_Pnt q = joined->Value(t);
      return std::array<double, 3>{q.X(), q.Y(), q.Z()};
    };
    auto mine_value = [&](double t) { return curve_point(out.cv, t); };
    const double m0 = out.cv.knots[out.cv.order - 1], m1 = out.cv.knots[out.cv.num_poles];
    const double j0 = joined->FirstParameter(), j1 = joined->LastParameter();
    double g = 0;
    for (int i = 0; i <= 30; ++i) {
      // Measuring both ways matters: if one curve covered just part of the other, its own points
      // would all lie close and one direction alone would pass.
      g = std::max(g, nearest(occt_value, j0, j1, mine_value(m0 + (m1 - m0) * i / 30)));
      g = std::max(g, nearest(mine_value, m0, m1, occt_value(j0 + (j1 - j0) * i / 30)));
    }
    EXPECT_LT(g, 1e-9) << "order " << shape.ku;
  }
}

}  // namespace

}  // namespace curves_occt_oracle_test
