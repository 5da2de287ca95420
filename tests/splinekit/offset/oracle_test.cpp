// Offsets against OpenCASCADE: exact offset curves (Geom2d_OffsetCurve)
// sampled both ways, self-intersections of cleaned offsets
// (Geom2dAPI_InterCurveCurve), and closed polygons against
// BRepOffsetAPI_MakeOffset.
#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepOffsetAPI_MakeOffset.hxx>
#include <Geom2dAPI_InterCurveCurve.hxx>
#include <Geom2dAPI_ProjectPointOnCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_OffsetCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pnt.hxx>
#include <gp_Pnt2d.hxx>

#include "bs_offset.h"
#include "tests/splinekit/offset/offset_fixture.h"

namespace {

class OffsetOracle : public EvalTest {};

Handle(Geom2d_BSplineCurve) occ_curve(const TRVbsp_curve &cv) {
  const int n = static_cast<int>(cv.num_poles);
  TColgp_Array1OfPnt2d poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const double w = cv.rational ? cv.weights[i] : 1.0;
    poles.SetValue(i + 1, gp_Pnt2d(cv.poles[3 * i] / w, cv.poles[3 * i + 1] / w));
    weights.SetValue(i + 1, w);
  }
  std::vector<double> kv;
  std::vector<int> mult;
  for (int i = 0; i < cv.num_knots; ++i) {
    if (!kv.empty() && cv.knots[i] == kv.back())
      ++mult.back();
    else {
      kv.push_back(cv.knots[i]);
      mult.push_back(1);
    }
  }
  TColStd_Array1OfReal knots(1, static_cast<int>(kv.size()));
  TColStd_Array1OfInteger mults(1, static_cast<int>(kv.size()));
  for (size_t i = 0; i < kv.size(); ++i) {
    knots.SetValue(static_cast<int>(i) + 1, kv[i]);
    mults.SetValue(static_cast<int>(i) + 1, mult[i]);
  }
  if (cv.rational) return new Geom2d_BSplineCurve(poles, weights, knots, mults, cv.order - 1);
  return new Geom2d_BSplineCurve(poles, knots, mults, cv.order - 1);
}

double occ_dist(const Handle(Geom2d_Curve) & c, const gp_Pnt2d &p) {
  Geom2dAPI_ProjectPointOnCurve proj(p, c);
  double best = std::min(p.Distance(c->Value(c->FirstParameter())), p.Distance(c->Value(c->LastParameter())));
  if (proj.NbPoints() > 0) best = std::min(best, proj.LowerDistance());
  return best;
}

struct Base {
  const char *name;
  int order;
  std::vector<double> knots, poles, weights;
};

std::vector<Base> bases() {
  const double w = std::sqrt(0.5);
  return {
      {"cubic", 4, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
       {0, 0, 0, 1, 0.6, 0, 2, -0.3, 0, 3, 0.45, 0, 4, 0, 0, 5, 0.3, 0}, {}},
      {"rational quadratic", 3, {0, 0, 0, 1, 1, 2, 2, 2},
       {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, -1, 0, 4, 0, 0}, {1, w, 1, 0.8, 1}},
      {"quintic", 6, {0, 0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 2},
       {0, 0, 0, 1, 0.5, 0, 2, 0.2, 0, 3, -0.4, 0, 4, 0.1, 0, 5, 0.6, 0, 6, 0, 0}, {}},
  };
}

TEST_F(OffsetOracle, ExactOffsetsSampledBothWays) {
  for (const Base &b : bases()) {
    for (double tol : {1e-3, 1e-5, 1e-7}) {
      for (double d : {0.3, -0.3}) {
        Curve c(b.order, b.knots, b.poles, b.weights);
        const double saved = BSparameters[BSTOLOFFSET];
        BSparameters[BSTOLOFFSET] = tol;
        OffResult r;
        BSrc rc = 0;
        TRVshort right = 1;
        double n[3] = {0, 0, 1}, q[3] = {0, 0, 0};
        BScvoffsetd(&c.cv, d, q, 1, 0, 0, &right, n, &r.cv, &r.num, &r.loops, &rc);
        BSparameters[BSTOLOFFSET] = saved;
        if (rc != 0) {
          ADD_FAILURE() << b.name << " tol " << tol << " d " << d << " rc " << rc;
          continue;
        }
        Handle(Geom2d_BSplineCurve) base = occ_curve(c.cv);
        Handle(Geom2d_OffsetCurve) exact = new Geom2d_OffsetCurve(base, d);
        Handle(Geom2d_BSplineCurve) ours = occ_curve(*r.cv);
        const double slack = tol * 1.001 + 1e-9;
        // Every exact point within offset_tol of ours, 200 a span (far denser
        // than the offset's own samples).
        double worst1 = 0.0;
        for (int s = c.order() - 1; s < c.n(); ++s) {
          const double a = c.knots[s], e = c.knots[s + 1];
          if (!(e > a)) continue;
          for (int i = 0; i <= 200; ++i) worst1 = std::max(worst1, occ_dist(ours, exact->Value(a + (e - a) * i / 200)));
        }
        EXPECT_LT(worst1, slack) << b.name << " tol " << tol << " d " << d;
        // Ours at |d| +- offset_tol from the base, 50 a span of ours (the
        // refined offset has many more spans than the base).
        double worst2 = 0.0;
        for (int s = r.cv->order - 1; s < r.cv->num_poles; ++s) {
          const double a = r.cv->knots[s], e = r.cv->knots[s + 1];
          if (!(e > a)) continue;
          for (int i = 0; i <= 50; ++i) {
            const gp_Pnt2d p = ours->Value(a + (e - a) * i / 50);
            worst2 = std::max(worst2, std::fabs(occ_dist(base, p) - std::fabs(d)));
          }
        }
        EXPECT_LT(worst2, slack) << b.name << " tol " << tol << " d " << d;
      }
    }
  }
}

TEST_F(OffsetOracle, CleanedInnerEllipseOffsetHasNoSelfIntersection) {
  const double w = std::sqrt(0.5);
  Curve e(3, {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1},
          {4, 0, 0, 4, 1, 0, 0, 1, 0, -4, 1, 0, -4, 0, 0, -4, -1, 0, 0, -1, 0, 4, -1, 0, 4, 0, 0},
          {1, w, 1, w, 1, w, 1, w, 1});
  e.cv.planar = 1;
  for (double d : {0.6, 0.8}) {
    OffResult r;
    BSrc rc = 0;
    TRVshort right = 1;
    double q[3] = {0, 0, 0};
    BScvoffsetd(&e.cv, d, q, 0, 0, 2, &right, nullptr, &r.cv, &r.num, &r.loops, &rc);
    ASSERT_EQ(rc, 0);
    Handle(Geom2d_BSplineCurve) ours = occ_curve(*r.cv);
    Geom2dAPI_InterCurveCurve self(ours, 1e-7);
    // The closing point of a closed curve is not a crossing.
    int crossings = 0;
    for (int i = 1; i <= self.NbPoints(); ++i) {
      const gp_Pnt2d p = self.Point(i);
      if (p.Distance(ours->Value(ours->FirstParameter())) > 1e-6) ++crossings;
    }
    EXPECT_EQ(crossings, 0) << d;
    Handle(Geom2d_BSplineCurve) base = occ_curve(e.cv);
    for (int i = 0; i <= 400; ++i) {
      const gp_Pnt2d p = ours->Value(ours->FirstParameter() + (ours->LastParameter() - ours->FirstParameter()) * i / 400);
      EXPECT_GT(occ_dist(base, p), d - 1e-3) << d << " sample " << i;
    }
  }
}

// Points along the edges of the offset wires that OpenCASCADE makes.
std::vector<gp_Pnt2d> occ_offset_points(const std::vector<gp_Pnt2d> &poly, double d, GeomAbs_JoinType join) {
  BRepBuilderAPI_MakePolygon mp;
  for (const gp_Pnt2d &p : poly) mp.Add(gp_Pnt(p.X(), p.Y(), 0));
  mp.Close();
  BRepOffsetAPI_MakeOffset off(mp.Wire(), join);
  off.Perform(d);
  std::vector<gp_Pnt2d> pts;
  if (!off.IsDone()) return pts;
  for (TopExp_Explorer ex(off.Shape(), TopAbs_EDGE); ex.More(); ex.Next()) {
    BRepAdaptor_Curve c(TopoDS::Edge(ex.Current()));
    for (int i = 0; i <= 400; ++i) {
      const gp_Pnt p = c.Value(c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * i / 400);
      pts.emplace_back(p.X(), p.Y());
    }
  }
  return pts;
}

// Distance from p to the polyline through pts (dense samples of a curve).
double to_polyline(const std::vector<gp_Pnt2d> &pts, const gp_Pnt2d &p) {
  double best = 1e300;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const double ax = pts[i].X(), ay = pts[i].Y(), bx = pts[i + 1].X(), by = pts[i + 1].Y();
    const double vx = bx - ax, vy = by - ay, l2 = vx * vx + vy * vy;
    double t = l2 > 0 ? ((p.X() - ax) * vx + (p.Y() - ay) * vy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    best = std::min(best, std::hypot(p.X() - ax - t * vx, p.Y() - ay - t * vy));
  }
  return best;
}

TEST_F(OffsetOracle, ClosedPolygonsAgainstMakeOffset) {
  // A concave L-shaped outline, counter-clockwise.
  const std::vector<gp_Pnt2d> poly = {{0, 0}, {6, 0}, {6, 2}, {2, 2}, {2, 5}, {0, 5}};
  std::vector<double> poles, knots{0};
  for (const gp_Pnt2d &p : poly) poles.insert(poles.end(), {p.X(), p.Y(), 0});
  poles.insert(poles.end(), {0, 0, 0});
  for (size_t i = 0; i <= poly.size(); ++i) knots.push_back(static_cast<double>(i));
  knots.push_back(static_cast<double>(poly.size()));
  for (int code1 : {0, 1}) {
    for (double d : {0.5, -0.5}) {
      Curve c(2, knots, poles);
      c.cv.planar = 1;
      OffResult r;
      BSrc rc = 0;
      TRVshort right = 1;
      double n[3] = {0, 0, 1}, q[3] = {0, 0, 0};
      // Right of a counter-clockwise outline: outside for d > 0.
      BScvoffsetd(&c.cv, d, q, 1, code1, 2, &right, n, &r.cv, &r.num, &r.loops, &rc);
      ASSERT_EQ(rc, 0) << code1 << " " << d;
      const auto occ = occ_offset_points(poly, d, code1 ? GeomAbs_Arc : GeomAbs_Intersection);
      ASSERT_FALSE(occ.empty());
      // 200 samples on every non-empty span: corner pieces take tiny
      // parameter intervals.
      std::vector<gp_Pnt2d> ours;
      for (int s = r.cv->order - 1; s < r.cv->num_poles; ++s) {
        const double a = r.cv->knots[s], e = r.cv->knots[s + 1];
        if (!(e > a)) continue;
        for (int i = 0; i <= 200; ++i) {
          const auto p = off_point(*r.cv, a + (e - a) * i / 200);
          ours.emplace_back(p[0], p[1]);
        }
      }
      double h = 0.0;
      gp_Pnt2d worst_at;
      for (const gp_Pnt2d &p : ours) {
        const double v = to_polyline(occ, p);
        if (v > h) { h = v; worst_at = p; }
      }
      for (const gp_Pnt2d &p : occ) {
        const double v = to_polyline(ours, p);
        if (v > h) { h = v; worst_at = p; }
      }
      if (h >= 2e-3) ADD_FAILURE() << "worst at " << worst_at.X() << " " << worst_at.Y();
      EXPECT_LT(h, 2e-3) << "code1 " << code1 << " d " << d;
    }
  }
}

}  // namespace
