// Offsets against OpenCASCADE and SISL: exact offset curves
// (Geom2d_OffsetCurve) sampled both ways, self-intersections of cleaned
// offsets (Geom2dAPI_InterCurveCurve, and SISL's s1857 between spans that
// are not neighbours), and closed polygons and line-arc outlines against
// BRepOffsetAPI_MakeOffset.
#include <BRepAdaptor_Curve.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeWire.hxx>
#include <GC_MakeArcOfCircle.hxx>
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
#include <sisl.h>

#include "bs_offset.h"
#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/intersect/peers.h"

namespace {

class OffsetOracle : public EvalTest {};

double occ_dist(const Handle(Geom2d_Curve) & c, const gp_Pnt2d &p) {
  Geom2dAPI_ProjectPointOnCurve proj(p, c);
  double best = std::min(p.Distance(c->Value(c->FirstParameter())), p.Distance(c->Value(c->LastParameter())));
  if (proj.NbPoints() > 0) best = std::min(best, proj.LowerDistance());
  return best;
}

// Crossings between spans of cv that are not neighbours, found by SISL's
// s1857 on each pair of spans. Spans of no length in the plane (the points
// that corner pieces and joins may leave) do not separate their neighbours;
// for a closed curve the last span neighbours the first.
int sisl_span_crossings(const TRVbsp_curve &cv) {
  std::vector<double> coef;
  for (int i = 0; i < cv.num_poles; ++i) {
    for (int c = 0; c < 2; ++c) coef.push_back(cv.poles[3 * i + c]);
    if (cv.rational) coef.push_back(cv.weights[i]);
  }
  SISLCurve *whole = newCurve(static_cast<int>(cv.num_poles), cv.order, cv.knots, coef.data(),
                              cv.rational ? 2 : 1, 2, 1);
  struct Span {
    SISLCurve *c;
    double len;
  };
  std::vector<Span> spans;
  for (int s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], b = cv.knots[s + 1];
    if (!(b > a)) continue;
    SISLCurve *part = nullptr;
    int stat = 0;
    s1712(whole, a, b, &part, &stat);
    EXPECT_GE(stat, 0);
    if (!part) continue;
    double len = 0.0;
    auto prev = off_point(cv, a);
    for (int i = 1; i <= 10; ++i) {
      const auto p = off_point(cv, a + (b - a) * i / 10);
      len += std::hypot(p[0] - prev[0], p[1] - prev[1]);
      prev = p;
    }
    spans.push_back({part, len});
  }
  const int n = static_cast<int>(spans.size());
  // Whether the spans strictly between i and j (going forward) all lack length.
  auto touching = [&](int i, int j) {
    for (int k = i + 1; k < j; ++k)
      if (spans[k].len > 1e-6) return false;
    return true;
  };
  auto wrap_touching = [&](int i, int j) {
    for (int k = j + 1; k < n; ++k)
      if (spans[k].len > 1e-6) return false;
    for (int k = 0; k < i; ++k)
      if (spans[k].len > 1e-6) return false;
    return true;
  };
  int crossings = 0;
  for (int i = 0; i < n; ++i) {
    if (spans[i].len <= 1e-6) continue;
    for (int j = i + 1; j < n; ++j) {
      if (spans[j].len <= 1e-6 || touching(i, j)) continue;
      if (cv.phy_closed && wrap_touching(i, j)) continue;
      int jpt = 0, jcrv = 0, stat = 0;
      double *g1 = nullptr, *g2 = nullptr;
      SISLIntcurve **wc = nullptr;
      s1857(spans[i].c, spans[j].c, 1e-15, 1e-9, &jpt, &g1, &g2, &jcrv, &wc, &stat);
      EXPECT_GE(stat, 0);
      crossings += jpt + jcrv;
      if (g1) free(g1);
      if (g2) free(g2);
      if (wc) freeIntcrvlist(wc, jcrv);
    }
  }
  for (Span &sp : spans) freeCurve(sp.c);
  freeCurve(whole);
  return crossings;
}

// Crossings of the curve with itself found by OpenCASCADE (one-curve form);
// the closing point of a closed curve is not one.
int occ_self_crossings(const Handle(Geom2d_BSplineCurve) & c) {
  Geom2dAPI_InterCurveCurve self(c, 1e-7);
  int crossings = 0;
  for (int i = 1; i <= self.NbPoints(); ++i)
    if (self.Point(i).Distance(c->Value(c->FirstParameter())) > 1e-6) ++crossings;
  return crossings;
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
        Handle(Geom2d_BSplineCurve) base = peers::occt2d(c.cv);
        Handle(Geom2d_OffsetCurve) exact = new Geom2d_OffsetCurve(base, d);
        Handle(Geom2d_BSplineCurve) ours = peers::occt2d(*r.cv);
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
  {
    // The raw offset has its loops, and both checks see them.
    OffResult r;
    BSrc rc = 0;
    TRVshort right = 1;
    double q[3] = {0, 0, 0};
    BScvoffsetd(&e.cv, 0.6, q, 0, 0, 0, &right, nullptr, &r.cv, &r.num, &r.loops, &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_GT(occ_self_crossings(peers::occt2d(*r.cv)), 0);
    EXPECT_GT(sisl_span_crossings(*r.cv), 0);
  }
  for (double d : {0.6, 0.8})
  for (int code2 : {1, 2}) {
    OffResult r;
    BSrc rc = 0;
    TRVshort right = 1;
    double q[3] = {0, 0, 0};
    BScvoffsetd(&e.cv, d, q, 0, 0, code2, &right, nullptr, &r.cv, &r.num, &r.loops, &rc);
    ASSERT_EQ(rc, 0);
    Handle(Geom2d_BSplineCurve) ours = peers::occt2d(*r.cv);
    EXPECT_EQ(occ_self_crossings(ours), 0) << d << " code2 " << code2;
    EXPECT_EQ(sisl_span_crossings(*r.cv), 0) << d << " code2 " << code2;
    if (code2 == 2) EXPECT_EQ(r.num, 0);
    Handle(Geom2d_BSplineCurve) base = peers::occt2d(e.cv);
    for (int i = 0; i <= 400; ++i) {
      const gp_Pnt2d p = ours->Value(ours->FirstParameter() + (ours->LastParameter() - ours->FirstParameter()) * i / 400);
      EXPECT_GT(occ_dist(base, p), d - 1e-3) << d << " sample " << i;
    }
  }
}

// Points along the edges of the offset wires that OpenCASCADE makes.
std::vector<gp_Pnt2d> occ_offset_points(const TopoDS_Wire &wire, double d, GeomAbs_JoinType join) {
  BRepOffsetAPI_MakeOffset off(wire, join);
  off.Perform(d);
  std::vector<gp_Pnt2d> pts;
  if (!off.IsDone()) return pts;
  for (TopExp_Explorer ex(off.Shape(), TopAbs_EDGE); ex.More(); ex.Next()) {
    BRepAdaptor_Curve c(TopoDS::Edge(ex.Current()));
    for (int i = 0; i <= 200; ++i) {
      const gp_Pnt p = c.Value(c.FirstParameter() + (c.LastParameter() - c.FirstParameter()) * i / 200);
      pts.emplace_back(p.X(), p.Y());
    }
  }
  return pts;
}

std::vector<gp_Pnt2d> occ_offset_points(const std::vector<gp_Pnt2d> &poly, double d, GeomAbs_JoinType join) {
  BRepBuilderAPI_MakePolygon mp;
  for (const gp_Pnt2d &p : poly) mp.Add(gp_Pnt(p.X(), p.Y(), 0));
  mp.Close();
  return occ_offset_points(mp.Wire(), d, join);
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

// Hausdorff distance between our offset (100 samples on every non-empty
// span: corner pieces take tiny parameter intervals) and OpenCASCADE's
// samples; the worst place goes to *where.
double offset_hausdorff(const TRVbsp_curve &cv, const std::vector<gp_Pnt2d> &occ, gp_Pnt2d *where) {
  std::vector<gp_Pnt2d> ours;
  for (int s = cv.order - 1; s < cv.num_poles; ++s) {
    const double a = cv.knots[s], e = cv.knots[s + 1];
    if (!(e > a)) continue;
    for (int i = 0; i <= 100; ++i) {
      const auto p = off_point(cv, a + (e - a) * i / 100);
      ours.emplace_back(p[0], p[1]);
    }
  }
  double h = 0.0;
  for (const gp_Pnt2d &p : ours) {
    const double v = to_polyline(occ, p);
    if (v > h) h = v, *where = p;
  }
  for (const gp_Pnt2d &p : occ) {
    const double v = to_polyline(ours, p);
    if (v > h) h = v, *where = p;
  }
  return h;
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
      gp_Pnt2d worst_at;
      const double h = offset_hausdorff(*r.cv, occ, &worst_at);
      EXPECT_LT(h, 2e-3) << "code1 " << code1 << " d " << d << " worst at " << worst_at.X() << " "
                         << worst_at.Y();
      EXPECT_EQ(occ_self_crossings(peers::occt2d(*r.cv)), 0) << code1 << " " << d;
      EXPECT_EQ(sisl_span_crossings(*r.cv), 0) << code1 << " " << d;
    }
  }
}

// A piece of a line-arc outline: a segment from (x0, y0) to (x1, y1), or,
// when r > 0, an arc of radius r about (cx, cy) from angle a0 to a1 (degrees,
// at most 90 apart).
struct OutlinePiece {
  double x0, y0, x1, y1;
  double r = 0, cx = 0, cy = 0, a0 = 0, a1 = 0;
};

OutlinePiece outline_line(double x0, double y0, double x1, double y1) { return {x0, y0, x1, y1}; }
OutlinePiece outline_arc(double cx, double cy, double r, double a0, double a1) {
  const double t0 = a0 * kPi / 180, t1 = a1 * kPi / 180;
  return {cx + r * std::cos(t0), cy + r * std::sin(t0), cx + r * std::cos(t1), cy + r * std::sin(t1),
          r, cx, cy, a0, a1};
}

// The outline as one closed rational quadratic with a span per piece (a
// corner knot of multiplicity 2 between pieces), and as an OpenCASCADE wire
// of straight and circular edges.
struct Outline {
  std::vector<double> poles, knots, weights;
  TopoDS_Wire wire;
  explicit Outline(const std::vector<OutlinePiece> &pieces) {
    const size_t n = pieces.size();
    knots = {0, 0, 0};
    BRepBuilderAPI_MakeWire mw;
    for (size_t i = 0; i < n; ++i) {
      const OutlinePiece &p = pieces[i];
      poles.insert(poles.end(), {p.x0, p.y0, 0});
      weights.push_back(1.0);
      if (p.r > 0) {
        const double h = 0.5 * std::fabs(p.a1 - p.a0) * kPi / 180, m = 0.5 * (p.a0 + p.a1) * kPi / 180;
        poles.insert(poles.end(), {p.cx + p.r / std::cos(h) * std::cos(m), p.cy + p.r / std::cos(h) * std::sin(m), 0});
        weights.push_back(std::cos(h));
        const gp_Pnt mid(p.cx + p.r * std::cos(m), p.cy + p.r * std::sin(m), 0);
        mw.Add(BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(gp_Pnt(p.x0, p.y0, 0), mid, gp_Pnt(p.x1, p.y1, 0)).Value()).Edge());
      } else {
        poles.insert(poles.end(), {0.5 * (p.x0 + p.x1), 0.5 * (p.y0 + p.y1), 0});
        weights.push_back(1.0);
        mw.Add(BRepBuilderAPI_MakeEdge(gp_Pnt(p.x0, p.y0, 0), gp_Pnt(p.x1, p.y1, 0)).Edge());
      }
      knots.insert(knots.end(), {static_cast<double>(i + 1), static_cast<double>(i + 1)});
    }
    poles.insert(poles.end(), {pieces[0].x0, pieces[0].y0, 0});
    weights.push_back(1.0);
    knots.push_back(static_cast<double>(n));
    wire = mw.Wire();
  }
};

TEST_F(OffsetOracle, LineArcOutlinesAgainstMakeOffset) {
  struct Shape {
    const char *name;
    std::vector<OutlinePiece> pieces;
  };
  const std::vector<Shape> shapes = {
      // A slot: two straight sides and half circles at its ends, smooth all round.
      {"slot",
       {outline_line(0, 0, 4, 0), outline_arc(4, 1, 1, -90, 0), outline_arc(4, 1, 1, 0, 90),
        outline_line(4, 2, 0, 2), outline_arc(0, 1, 1, 90, 180), outline_arc(0, 1, 1, 180, 270)}},
      // A rectangle with a half-circle bite out of its top side: convex
      // corners where the bite meets the side.
      {"bitten rectangle",
       {outline_line(0, 0, 6, 0), outline_line(6, 0, 6, 3), outline_line(6, 3, 4, 3),
        outline_arc(3, 3, 1, 0, -90), outline_arc(3, 3, 1, -90, -180), outline_line(2, 3, 0, 3),
        outline_line(0, 3, 0, 0)}},
      // A quarter disc: two straight sides meeting at the centre and an arc.
      {"quarter disc",
       {outline_line(0, 0, 4, 0), outline_arc(0, 0, 4, 0, 45), outline_arc(0, 0, 4, 45, 90),
        outline_line(0, 4, 0, 0)}},
  };
  for (const Shape &sh : shapes) {
    for (double d : {0.4, -0.4, 1.5}) {
      Outline o(sh.pieces);
      Curve c(3, o.knots, o.poles, o.weights);
      c.cv.planar = 1;
      OffResult r;
      BSrc rc = 0;
      TRVshort right = 1;
      double n[3] = {0, 0, 1}, q[3] = {0, 0, 0};
      // Right of a counter-clockwise outline: outside for d > 0.
      BScvoffsetd(&c.cv, d, q, 1, 1, 2, &right, n, &r.cv, &r.num, &r.loops, &rc);
      ASSERT_EQ(rc, 0) << sh.name << " " << d;
      const auto occ = occ_offset_points(o.wire, d, GeomAbs_Arc);
      ASSERT_FALSE(occ.empty()) << sh.name << " " << d;
      gp_Pnt2d worst_at;
      const double h = offset_hausdorff(*r.cv, occ, &worst_at);
      EXPECT_LT(h, 2e-3) << sh.name << " d " << d << " worst at " << worst_at.X() << " " << worst_at.Y();
      EXPECT_EQ(occ_self_crossings(peers::occt2d(*r.cv)), 0) << sh.name << " " << d;
      EXPECT_EQ(sisl_span_crossings(*r.cv), 0) << sh.name << " " << d;
    }
  }
}

}  // namespace
