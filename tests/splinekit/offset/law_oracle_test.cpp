// Law offsets against independent measures: at every node of a span offset
// the distance to the base curve (OpenCASCADE Extrema_ExtPC2d) equals the
// law at the node's arc-length position along the base (SISL s1712 and
// s1240 for the lengths).
#include <Extrema_ExtPC2d.hxx>
#include <Geom2dAdaptor_Curve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <gp_Pnt2d.hxx>

#include <sisl.h>

#include <map>

#include "bs_offset.h"
#include "tests/splinekit/offset/offset_fixture.h"
#include "tests/splinekit/intersect/peers.h"

namespace {

class LawOffsetOracle : public EvalTest {};

// Distance from p to the curve: every extremum and both end points.
double law_occ_dist(const Handle(Geom2d_BSplineCurve) & c, const gp_Pnt2d &p) {
  Geom2dAdaptor_Curve ad(c);
  Extrema_ExtPC2d ext(p, ad);
  double best = std::min(p.Distance(c->Value(c->FirstParameter())),
                         p.Distance(c->Value(c->LastParameter())));
  if (ext.IsDone())
    for (int i = 1; i <= ext.NbExt(); ++i) best = std::min(best, std::sqrt(ext.SquareDistance(i)));
  return best;
}

// The curve in SISL form (two dimensions; rational as homogeneous
// coefficients).
SISLCurve *law_sisl_curve(const TRVbsp_curve &cv) {
  const int n = static_cast<int>(cv.num_poles);
  std::vector<double> kn(cv.knots, cv.knots + cv.num_knots), co;
  for (int i = 0; i < n; ++i) {
    const double w = cv.rational ? cv.weights[i] : 1.0;
    co.push_back(cv.poles[3 * i] / w * (cv.rational ? w : 1.0));
    co.push_back(cv.poles[3 * i + 1] / w * (cv.rational ? w : 1.0));
    if (cv.rational) co.push_back(w);
  }
  return newCurve(n, cv.order, kn.data(), co.data(), cv.rational ? 2 : 1, 2, 1);
}

// Length of the curve from its start to u (SISL: the part cut out, then
// measured).
double law_sisl_length(SISLCurve *c, double a, double u) {
  if (!(u > a)) return 0.0;
  SISLCurve *part = nullptr;
  int stat = 0;
  s1712(c, a, u, &part, &stat);
  EXPECT_GE(stat, 0);
  double len = 0.0;
  s1240(part, 1e-13, &len, &stat);
  EXPECT_GE(stat, 0);
  freeCurve(part);
  return len;
}

struct LawBase {
  const char *name;
  int order;
  std::vector<double> knots, poles, weights;
};

TEST_F(LawOffsetOracle, DistanceAtTheNodesIsTheLawAtTheirArcLength) {
  const double w = std::sqrt(0.5);
  const std::vector<LawBase> bases = {
      {"cubic", 4, {0, 0, 0, 0, 1, 2, 3, 3, 3, 3},
       {0, 0, 0, 1, 0.6, 0, 2, -0.3, 0, 3, 0.45, 0, 4, 0, 0, 5, 0.3, 0}, {}},
      {"rational quadratic", 3, {0, 0, 0, 1, 1, 2, 2, 2},
       {0, 0, 0, 1, 1, 0, 2, 0, 0, 3, -1, 0, 4, 0, 0}, {1, w, 1, 0.8, 1}},
      {"quintic", 6, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1},
       {0, 0, 0, 1, 1, 0, 2, 1.2, 0, 3, 0.4, 0, 4, 0.6, 0, 5, 0, 0}, {}},
      {"short cubic", 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 0.8, 0, 3, 0.8, 0, 4, 0, 0}, {}},
  };
  // A law curve with a bump, and straight blends rising and falling.
  Curve graph(4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1.2, 0, 2, 0.3, 0, 3, 1, 0});
  struct Law {
    double d1, d2;
    TRVshort linear;
    TRVbsp_curve *cv;
  } laws[] = {{0.1, 0.3, 1, nullptr}, {0.35, 0.05, 1, nullptr}, {0.1, 0.25, 0, &graph.cv}};
  for (const LawBase &b : bases) {
    Curve c(b.order, b.knots, b.poles, b.weights);
    const auto occ = peers::occt2d(c.cv);
    SISLCurve *sc = law_sisl_curve(c.cv);
    const double a = c.start(), e = c.end();
    const double total = law_sisl_length(sc, a, e);
    std::map<double, double> lengths;  // node -> length, shared by the runs
    auto length_to = [&](double u) {
      auto it = lengths.find(u);
      if (it == lengths.end()) it = lengths.emplace(u, law_sisl_length(sc, a, u)).first;
      return it->second;
    };
    for (const Law &law : laws)
      for (TRVshort side : {0, 1})
        for (auto [p0, p1] : {std::pair{0.0, 1.0}, std::pair{0.2, 0.7}}) {
          OffResult r;
          BSrc rc = 0;
          double up[3] = {0, 0, 1};
          BSvrcvofntp(&c.cv, nullptr, 1, up, side, law.d1, law.d2, law.linear, law.cv, 0.0, 1.0,
                      p0, p1, &r.cv, &rc);
          ASSERT_EQ(rc, 0) << b.name;
          int checked = 0;
          for (int i = 0; i < r.cv->num_poles; ++i) {
            double u = 0.0;
            for (int k = 1; k < r.cv->order; ++k) u += r.cv->knots[i + k];
            u /= r.cv->order - 1;
            const double s = p0 + (p1 - p0) * length_to(u) / total;
            double want = 0.0;
            BSlawcvvals(law.cv, law.d1, law.d2, 0.0, 1.0, 1, &s, law.linear, &want, &rc);
            ASSERT_EQ(rc, 0);
            const auto p = off_point(*r.cv, u);
            EXPECT_NEAR(law_occ_dist(occ, gp_Pnt2d(p[0], p[1])), std::fabs(want), 1e-9)
                << b.name << " u " << u << " side " << side << " law " << law.d1;
            ++checked;
          }
          EXPECT_GE(checked, 4);
        }
    freeCurve(sc);
    (void)e;
  }
}

}  // namespace
