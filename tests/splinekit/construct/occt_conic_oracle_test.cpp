// Against OpenCASCADE: elliptical arcs (GC_MakeArcOfEllipse converted by
// GeomConvert, compared as points), subdivided surface patches
// (Geom_BSplineSurface::Segment) and centres of curvature (GeomLProp_CLProps).
#include <GC_MakeArcOfEllipse.hxx>
#include <GeomConvert.hxx>
#include <GeomLProp_CLProps.hxx>
#include <Geom_BSplineCurve.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_TrimmedCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColStd_Array2OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Ax2.hxx>
#include <gp_Elips.hxx>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "splinekit.h"

namespace construct_occt_conic_oracle_test {

namespace {


// Asks for zero derivatives, so one row of three numbers is enough for the position. The return
// code is dropped; callers see only the point.
std::vector<double> eval(const TRVbsp_curve &cv, double t) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(&cv, t, 0, e, &rc);
  return {e[0][0], e[0][1], e[0][2]};
}

double dist(const std::vector<double> &a, const gp_Pnt &p) {
  return std::sqrt((a[0] - p.X()) * (a[0] - p.X()) + (a[1] - p.Y()) * (a[1] - p.Y()) +
                   (a[2] - p.Z()) * (a[2] - p.Z()));
}

// Distance from p to the curve: dense samples, then a golden-section search
// around the nearest one.
double dist_to_curve(const TRVbsp_curve &cv, const gp_Pnt &p) {
  // The scan and the search assume that the curve's parameter runs from 0 to 1. The scan has to
  // land near the right minimum, since the search afterwards only looks between its neighbouring
  // samples.
  const int n = 2000;
  int best = 0;
  double bd = 1e300;
  for (int i = 0; i <= n; ++i) {
    const double d = dist(eval(cv, double(i) / n), p);
    if (d < bd) {
      bd = d;
      best = i;
    }
  }
  // The bracket reaches one sample to each side and is clamped at the ends: a best index of 0
  // gives the range 0 to 1/2000.
  double a = std::fmax(0.0, (best - 1.0) / n), b = std::fmin(1.0, (best + 1.0) / n);
  const double g = (std::sqrt(5.0) - 1) / 2;
  // Each pass keeps about 0.618 of the bracket, so 80 passes shrink it to the limit of double
  // precision. Both inner points are evaluated afresh in each pass.
  for (int it = 0; it < 80; ++it) {
    const double x1 = b - g * (b - a), x2 = a + g * (b - a);
    if (dist(eval(cv, x1), p) < dist(eval(cv, x2), p))
      b = x2;
    else
      a = x1;
  }
  // Taking the smaller value keeps the refinement from ever returning something worse than the
  // best sample.
  return std::fmin(bd, dist(eval(cv, 0.5 * (a + b)), p));
}

// A curve record of the library as an OpenCASCADE curve (Cartesian poles,
// knots with multiplicities).
Handle(Geom_BSplineCurve) to_occt(const TRVbsp_curve &cv) {
  TColgp_Array1OfPnt poles(1, cv.num_poles);
  TColStd_Array1OfReal weights(1, cv.num_poles);
  for (int i = 0; i < cv.num_poles; ++i) {
    // The library stores poles multiplied by their weights, while OpenCASCADE wants plain points
    // and separate weights. A stored x of 1.4 with weight 1.4 is the point x = 1.
    const double w = cv.rational ? cv.weights[i] : 1.0;
    poles(i + 1) = gp_Pnt(cv.poles[3 * i] / w, cv.poles[3 * i + 1] / w, cv.poles[3 * i + 2] / w);
    weights(i + 1) = w;
  }
  std::vector<double> k;
  std::vector<int> m;
  for (int i = 0; i < cv.num_knots; ++i) {
    // Exact comparison is enough because repeated knots are the same literal values. The knots 0,
    // 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1 become 0, 0.3, 0.7, 1 with multiplicities 4, 1, 1, 4.
    if (!k.empty() && cv.knots[i] == k.back())
      ++m.back();
    else {
      k.push_back(cv.knots[i]);
      m.push_back(1);
    }
  }
  TColStd_Array1OfReal knots(1, static_cast<int>(k.size()));
  TColStd_Array1OfInteger mults(1, static_cast<int>(k.size()));
  for (size_t i = 0; i < k.size(); ++i) {
    knots(static_cast<int>(i) + 1) = k[i];
    mults(static_cast<int>(i) + 1) = m[i];
  }
  return new Geom_BSplineCurve(poles, weights, knots, mults, cv.order - 1);
}

}  // namespace

TEST(ConstructOcct, EllipticalArcsMatchThePeer) {
  const double a = 3, b = 1.25;
  const gp_Pnt centre(1, -2, 0.5);
  const gp_Dir normal(0.2, -0.3, 1), xdir_hint(1, 0.4, 0);
  // Crossing the normal with the hint and the result with the normal again leaves the part of the
  // hint that lies in the ellipse's plane, a valid x direction for the frame.
  const gp_Ax2 frame(centre, normal, gp_Dir(gp_Vec(normal).Crossed(gp_Vec(xdir_hint)).Crossed(gp_Vec(normal))));
  const gp_Elips el(frame, a, b);
  const gp_Dir X = frame.XDirection(), Y = frame.YDirection();
  const double cen[3] = {centre.X(), centre.Y(), centre.Z()};
  // BSelarptang takes the ends of the two axes as points, not as vectors, hence the centre is
  // added to each.
  const double ax1[3] = {cen[0] + a * X.X(), cen[1] + a * X.Y(), cen[2] + a * X.Z()};
  const double ax2[3] = {cen[0] + b * Y.X(), cen[1] + b * Y.Y(), cen[2] + b * Y.Z()};
  for (double st : {0.0, 0.4, 2.2, 4.9})
    for (double sw : {0.3, 1.2, 2.6, 4.4, 6.0}) {
      Handle(Geom_TrimmedCurve) arc = GC_MakeArcOfEllipse(el, st, st + sw, true).Value();
      Handle(Geom_BSplineCurve) peer = GeomConvert::CurveToBSplineCurve(arc);
      // Room for seven poles of order 3: 21 coordinates, 7 + 3 = 10 knots and 7 weights, the size
      // a full ellipse takes.
      std::vector<double> poles(21), knots(10), weights(7);
      TRVbsp_curve cv{};
      cv.poles = poles.data();
      cv.knots = knots.data();
      cv.weights = weights.data();
      TRVshort iscirc = -1;
      BSrc rc = 7;
      BSelarptang(cen, ax1, ax2, st, sw, 1, nullptr, nullptr, nullptr, nullptr, nullptr, &iscirc,
                  &cv, &rc);
      ASSERT_EQ(rc, 0);
      // The ends can be compared directly, since both curves start at angle st and finish at st +
      // sw.
      EXPECT_LT(dist(eval(cv, 0), peer->StartPoint()), 1e-12);
      EXPECT_LT(dist(eval(cv, 1), peer->EndPoint()), 1e-12);
      for (int i = 1; i < 12; ++i) {
        // In between, the two parametrisations need not agree, so each peer point is measured
        // against the nearest point of our curve instead of the point at the same fraction.
        const double u = peer->FirstParameter() +
                         (peer->LastParameter() - peer->FirstParameter()) * i / 12.0;
        EXPECT_LT(dist_to_curve(cv, peer->Value(u)), 1e-10) << st << " " << sw << " " << i;
      }
    }
}

TEST(ConstructOcct, SubdividedPatchesMatchSegments) {
  // A rational bicubic 8 x 9 surface.
  const int nu = 8, nv = 9;
  const std::vector<double> uk = {0, 0, 0, 0, 1, 2, 3, 4, 5, 5, 5, 5};
  const std::vector<double> vk = {0, 0, 0, 0, 0.5, 1, 1.5, 2, 2.5, 3, 3, 3, 3};
  std::vector<double> poles, weights;
  TColgp_Array2OfPnt op(1, nu, 1, nv);
  TColStd_Array2OfReal ow(1, nu, 1, nv);
  // The u index runs fastest in the library's pole array, so v has to be the outer loop. The
  // OpenCASCADE arrays are addressed by (u, v) from 1 and do not depend on this order.
  for (int b = 0; b < nv; ++b)
    for (int a = 0; a < nu; ++a) {
      // The squared sine keeps every weight between 1 and 1.25, so no division by zero can arise.
      const double w = 1.0 + 0.25 * std::sin(1.3 * a + 0.7 * b) * std::sin(1.3 * a + 0.7 * b);
      const double p[3] = {a + 0.1 * b, b - 0.2 * a, std::cos(0.6 * a) * std::sin(0.5 * b)};
      for (double c : p) poles.push_back(c * w);
      weights.push_back(w);
      op(a + 1, b + 1) = gp_Pnt(p[0], p[1], p[2]);
      ow(a + 1, b + 1) = w;
    }
  // Turns a flat knot vector into distinct values and multiplicities. The arrays are allocated
  // here because their size is known only after counting, and the caller must delete them.
  auto distinct = [](const std::vector<double> &k, TColStd_Array1OfReal *&kn,
                     TColStd_Array1OfInteger *&mu) {
    std::vector<double> d;
    std::vector<int> m;
    for (double x : k)
      if (!d.empty() && d.back() == x)
        ++m.back();
      else {
        d.push_back(x);
        m.push_back(1);
      }
    kn = new TColStd_Array1OfReal(1, static_cast<int>(d.size()));
    mu = new TColStd_Array1OfInteger(1, static_cast<int>(d.size()));
    for (size_t i = 0; i < d.size(); ++i) {
      (*kn)(static_cast<int>(i) + 1) = d[i];
      (*mu)(static_cast<int>(i) + 1) = m[i];
    }
  };
  TColStd_Array1OfReal *ukn, *vkn;
  TColStd_Array1OfInteger *umu, *vmu;
  distinct(uk, ukn, umu);
  distinct(vk, vkn, vmu);
  Handle(Geom_BSplineSurface) peer =
      new Geom_BSplineSurface(op, ow, *ukn, *vkn, *umu, *vmu, 3, 3);
  // The surface has taken its own copies of the knots and multiplicities, so the temporaries can
  // go.
  delete ukn;
  delete vkn;
  delete umu;
  delete vmu;

  TRVbsp_surface s{};
  s.u_order = s.v_order = 4;
  s.u_num_poles = nu;
  s.v_num_poles = nv;
  s.u_num_knots = static_cast<TRVlong>(uk.size());
  s.v_num_knots = static_cast<TRVlong>(vk.size());
  s.poles = poles.data();
  s.weights = weights.data();
  s.rational = 1;
  s.u_knots = const_cast<double *>(uk.data());
  s.v_knots = const_cast<double *>(vk.data());
  int npu = 0, npv = 0;
  TRVbsp_surface **patches = nullptr;
  double *du = nullptr, *dv = nullptr;
  BSrc rc = 7;
  // The limits of 5 and 6 poles are below the surface's 8 and 9, so a split is forced in both
  // directions. The patches and the two lists of break values are allocated by the call and freed
  // below.
  BSsubdivsf(&s, 5, 6, &npu, &npv, &patches, &du, &dv, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_GT(npu * npv, 1);
  for (int i = 0; i < npv; ++i)
    for (int j = 0; j < npu; ++j) {
      // Segment trims the surface in place, so each patch starts from a fresh copy of the whole.
      Handle(Geom_BSplineSurface) seg = Handle(Geom_BSplineSurface)::DownCast(peer->Copy());
      seg->Segment(du[j], du[j + 1], dv[i], dv[i + 1]);
      // Patches are stored row by row, with u fastest: with npu = 3, the patch at j = 1, i = 2 is
      // number 7.
      const TRVbsp_surface *p = patches[npu * i + j];
      for (int a = 0; a <= 5; ++a)
        for (int b = 0; b <= 5; ++b) {
          // A patch keeps the parameters of the original surface, so the same u and v go to both
          // sides. The six samples each way include the borders.
          const double u = du[j] + (du[j + 1] - du[j]) * a / 5;
          const double v = dv[i] + (dv[i + 1] - dv[i]) * b / 5;
          double e[1][3];
          BSsfeval(p, u, v, 0, e, &rc);
          const gp_Pnt q = seg->Value(u, v);
          EXPECT_NEAR(e[0][0], q.X(), 1e-12);
          EXPECT_NEAR(e[0][1], q.Y(), 1e-12);
          EXPECT_NEAR(e[0][2], q.Z(), 1e-12);
        }
      // Each patch is released through its own pointer before the array that holds those pointers.
      BSfreesf(&rc, patches[npu * i + j]);
    }
  BSdbgfree(patches);
  BSdbgfree(du);
  BSdbgfree(dv);
}

TEST(ConstructOcct, CentresOfCurvatureMatchThePeer) {
  std::vector<double> pts = {0, 0, 0, 1, 2, 0.5, 3, 2.5, -0.5, 4, 0, 1, 6, 1, 0, 7, 3, 0.5};
  std::vector<double> w = {1, 1.4, 0.8, 1.2, 0.9, 1};
  std::vector<double> poles;
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 3; ++k) poles.push_back(pts[3 * i + k] * w[i]);
  std::vector<double> knots = {0, 0, 0, 0, 0.3, 0.7, 1, 1, 1, 1};
  TRVbsp_curve cv{};
  cv.order = 4;
  cv.num_poles = 6;
  cv.num_knots = 10;
  cv.poles = poles.data();
  cv.knots = knots.data();
  cv.weights = w.data();
  cv.rational = 1;
  Handle(Geom_BSplineCurve) peer = to_occt(cv);
  // None of these parameters falls on a knot or an end of the curve. That is why the boundary flag
  // is expected to be 0 and comparing the left-hand values is enough.
  for (double t : {0.05, 0.2, 0.45, 0.6, 0.85, 0.97}) {
    TRVshort boundary = -1;
    double kl, kr, rl, rr, cl[3], cr[3];
    BSrc rc = 7;
    ASSERT_TRUE(BSrdcencrcv(&rc, &cv, &t, &boundary, &kl, &kr, &rl, &rr, cl, cr));
    // Curvature needs second derivatives, hence the 2. The centre exists only where the curvature
    // is not zero.
    GeomLProp_CLProps props(peer, t, 2, 1e-12);
    gp_Pnt c;
    props.CentreOfCurvature(c);
    // The tolerance is absolute for curvatures up to 1 and relative above that.
    EXPECT_NEAR(kl, props.Curvature(), 1e-10 * std::fmax(1.0, kl));
    EXPECT_NEAR(cl[0], c.X(), 1e-9);
    EXPECT_NEAR(cl[1], c.Y(), 1e-9);
    EXPECT_NEAR(cl[2], c.Z(), 1e-9);
    EXPECT_EQ(boundary, 0);
  }
}

}  // namespace construct_occt_conic_oracle_test
