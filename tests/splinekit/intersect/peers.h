// Curves of splinekit handed to the peer libraries the intersection and
// distance tests and benchmarks compare with: OpenCASCADE (3-D and planar
// B-spline curves) and SISL. Only test programs and benchmarks include
// this; the library itself never links a peer.
#pragma once

#include <Geom2d_BSplineCurve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <sisl.h>

#include <vector>

#include "splinekit.h"

namespace peers {

// Distinct knots with multiplicities, as OpenCASCADE takes them.
inline void knot_runs(const TRVbsp_curve &cv, TColStd_Array1OfReal *&knots, TColStd_Array1OfInteger *&mults) {
  std::vector<double> u;
  std::vector<int> m;
  for (int i = 0; i < cv.num_poles + cv.order; ++i) {
    if (!u.empty() && cv.knots[i] == u.back()) ++m.back();
    else {
      u.push_back(cv.knots[i]);
      m.push_back(1);
    }
  }
  knots = new TColStd_Array1OfReal(1, static_cast<int>(u.size()));
  mults = new TColStd_Array1OfInteger(1, static_cast<int>(u.size()));
  for (size_t i = 0; i < u.size(); ++i) {
    knots->SetValue(static_cast<int>(i) + 1, u[i]);
    mults->SetValue(static_cast<int>(i) + 1, m[i]);
  }
}

inline Handle(Geom_BSplineCurve) occt3d(const TRVbsp_curve &cv) {
  const int n = cv.num_poles;
  TColgp_Array1OfPnt poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const double w = cv.rational ? cv.weights[i] : 1.0;
    poles.SetValue(i + 1, gp_Pnt(cv.poles[3 * i] / w, cv.poles[3 * i + 1] / w, cv.poles[3 * i + 2] / w));
    weights.SetValue(i + 1, w);
  }
  TColStd_Array1OfReal *knots = nullptr;
  TColStd_Array1OfInteger *mults = nullptr;
  knot_runs(cv, knots, mults);
  Handle(Geom_BSplineCurve) out = cv.rational ? new Geom_BSplineCurve(poles, weights, *knots, *mults, cv.order - 1)
                                              : new Geom_BSplineCurve(poles, *knots, *mults, cv.order - 1);
  delete knots;
  delete mults;
  return out;
}

// The curve in the xy plane (z dropped).
inline Handle(Geom2d_BSplineCurve) occt2d(const TRVbsp_curve &cv) {
  const int n = cv.num_poles;
  TColgp_Array1OfPnt2d poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    const double w = cv.rational ? cv.weights[i] : 1.0;
    poles.SetValue(i + 1, gp_Pnt2d(cv.poles[3 * i] / w, cv.poles[3 * i + 1] / w));
    weights.SetValue(i + 1, w);
  }
  TColStd_Array1OfReal *knots = nullptr;
  TColStd_Array1OfInteger *mults = nullptr;
  knot_runs(cv, knots, mults);
  Handle(Geom2d_BSplineCurve) out = cv.rational ? new Geom2d_BSplineCurve(poles, weights, *knots, *mults, cv.order - 1)
                                                : new Geom2d_BSplineCurve(poles, *knots, *mults, cv.order - 1);
  delete knots;
  delete mults;
  return out;
}

// dim 2 drops z (planar curves), 3 keeps it. The caller frees with freeCurve.
inline SISLCurve *sisl(const TRVbsp_curve &cv, int dim = 3) {
  std::vector<double> coef;
  for (int i = 0; i < cv.num_poles; ++i) {
    for (int c = 0; c < dim; ++c) coef.push_back(cv.poles[3 * i + c]);
    if (cv.rational) coef.push_back(cv.weights[i]);
  }
  return newCurve(cv.num_poles, cv.order, const_cast<double *>(cv.knots), coef.data(), cv.rational ? 2 : 1, dim, 1);
}

}  // namespace peers
