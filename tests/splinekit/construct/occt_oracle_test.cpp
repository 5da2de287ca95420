// Against OpenCASCADE: arcs through three points (GC_MakeArcOfCircle) sampled
// as points, curve lengths and the parameter at a distance
// (GCPnts_AbscissaPoint) on the same curves.
#include <GCPnts_AbscissaPoint.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "splinekit.h"

namespace {

// Position only, with no derivatives, so e needs a single row. The return code is not passed on.
std::vector<double> eval(const TRVbsp_curve &cv, double t) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(&cv, t, 0, e, &rc);
  return {e[0][0], e[0][1], e[0][2]};
}

}  // namespace

TEST(ConstructOcct, ArcThroughThreePointsMatchesThePeer) {
  // The fixed seed gives the same generator sequence on each run, so a failing trial number can be
  // reproduced.
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> c(-5, 5);
  for (int trial = 0; trial < 20; ++trial) {
    double p[3][3];
    for (auto &q : p)
      for (double &x : q) x = c(gen);
    std::vector<double> poles(21), knots(10), weights(7);
    TRVbsp_curve cv{};
    cv.poles = poles.data();
    cv.knots = knots.data();
    cv.weights = weights.data();
    BSrc rc = 0;
    // Both libraries run the arc from the first point through the second to the third. The
    // comparison by distance from the start depends on this shared direction.
    ASSERT_TRUE(BSarc3pts(&rc, p[0], p[1], p[2], &cv));
    Handle(Geom_TrimmedCurve) arc =
        GC_MakeArcOfCircle(gp_Pnt(p[0][0], p[0][1], p[0][2]), gp_Pnt(p[1][0], p[1][1], p[1][2]),
                           gp_Pnt(p[2][0], p[2][1], p[2][2]))
            .Value();
    GeomAdaptor_Curve adaptor(arc);
    const double u0 = arc->FirstParameter(), u1 = arc->LastParameter();
    const double peer_len = GCPnts_AbscissaPoint::Length(adaptor, u0, u1, 1e-12);
    TRVboolean st = 0;
    double a = 0, b = 1, dir = 0.5, len = 0;
    const double saved = BSparameters[BSTOLARCLEN];
    // Lengths are compared to a relative 1e-9, so the arc length tolerance in the table has to be
    // much tighter than that.
    BSparameters[BSTOLARCLEN] = 1e-12;
    BSarclen(&rc, &st, &cv, &a, &b, &dir, &len);
    // The bound scales with the length because random triples can give radii of very different
    // sizes.
    EXPECT_NEAR(len, peer_len, 1e-9 * peer_len) << trial;
    // Same points: ours at parameter t lies on the peer's arc at the same
    // fraction of length.
    for (int i = 1; i < 10; ++i) {
      const double t = i / 10.0;
      double part = 0;
      // The rational arc does not move at constant speed in t, so t itself cannot be handed to the
      // peer. The length from the start up to t can, and the peer turns it back into a parameter
      // of its own.
      BSarclen(&rc, &st, &cv, &a, &t, &dir, &part);
      GCPnts_AbscissaPoint ap(adaptor, part, u0, 1e-12);
      ASSERT_TRUE(ap.IsDone());
      const gp_Pnt q = arc->Value(ap.Parameter());
      const auto mine = eval(cv, t);
      EXPECT_NEAR(mine[0], q.X(), 1e-7) << trial << " " << t;
      EXPECT_NEAR(mine[1], q.Y(), 1e-7);
      EXPECT_NEAR(mine[2], q.Z(), 1e-7);
      // And the inverse finds t again from the peer's length.
      double fin = -1;
      // The length measured by BSarclen goes in, and the search from a towards b has to return the
      // parameter it was measured to.
      BSiarcln(&rc, &cv, &a, &part, &b, &fin);
      EXPECT_NEAR(fin, t, 1e-5);
    }
    BSparameters[BSTOLARCLEN] = saved;
  }
}

TEST(ConstructOcct, LengthsOfCubicsMatchThePeer) {
  std::mt19937 gen(12);
  std::uniform_real_distribution<double> c(-1, 1);
  for (int trial = 0; trial < 10; ++trial) {
    const int n = 12, k = 4;
    std::vector<double> poles;
    TColgp_Array1OfPnt pts(1, n);
    for (int i = 0; i < n; ++i) {
      // The offset is at most 0.3 either way, so x grows by at least 0.4 from pole to pole. The
      // curve therefore keeps moving forward and has no cusp to upset the integration.
      const double x = i + 0.3 * c(gen), y = c(gen), z = c(gen);
      poles.insert(poles.end(), {x, y, z});
      pts.SetValue(i + 1, gp_Pnt(x, y, z));
    }
    std::vector<double> knots(k, 0.0);
    // Twelve poles of order 4 have 10 distinct knots: the two ends with multiplicity 4 and eight
    // inner ones at i/9. The multiplicities add up to 4 + 8 + 4 = 16, the same as n + k.
    TColStd_Array1OfReal uk(1, n - k + 2);
    TColStd_Array1OfInteger mk(1, n - k + 2);
    uk.SetValue(1, 0.0);
    mk.SetValue(1, k);
    for (int i = 1; i <= n - k; ++i) {
      knots.push_back(static_cast<double>(i) / (n - k + 1));
      uk.SetValue(i + 1, knots.back());
      mk.SetValue(i + 1, 1);
    }
    knots.insert(knots.end(), k, 1.0);
    uk.SetValue(n - k + 2, 1.0);
    mk.SetValue(n - k + 2, k);
    Handle(Geom_BSplineCurve) peer = new Geom_BSplineCurve(pts, uk, mk, k - 1);
    GeomAdaptor_Curve adaptor(peer);
    TRVbsp_curve cv{};
    cv.order = k;
    cv.num_poles = n;
    cv.num_knots = n + k;
    cv.poles = poles.data();
    cv.knots = knots.data();
    const double saved = BSparameters[BSTOLARCLEN];
    BSparameters[BSTOLARCLEN] = 1e-11;
    // The second range begins and ends inside spans, 0.13 lying between 1/9 and 2/9 and 0.77
    // between 6/9 and 7/9, so partial spans are measured as well as whole ones.
    for (auto [s, e] : {std::pair{0.0, 1.0}, std::pair{0.13, 0.77}}) {
      const double ref = GCPnts_AbscissaPoint::Length(adaptor, s, e, 1e-12);
      BSrc rc = 0;
      TRVboolean st = 0;
      double dir = 0, len = 0, len2 = 0;
      BSarclen(&rc, &st, &cv, &s, &e, &dir, &len);
      EXPECT_NEAR(len, ref, 1e-9) << trial;
      // The second length routine must reach the same reference to the same tolerance.
      ASSERT_TRUE(BSarclength(&rc, &cv, &s, &e, &len2));
      EXPECT_NEAR(len2, ref, 1e-9) << trial;
    }
    BSparameters[BSTOLARCLEN] = saved;
  }
}
