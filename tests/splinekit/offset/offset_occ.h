// The offset tests' record in OpenCASCADE form: a 2-D B-spline curve with
// the same poles (unweighted), weights, knots and degree.
#pragma once

#include <Geom2d_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <gp_Pnt2d.hxx>

#include <vector>

#include "bstypes.h"

// Drops z and rebuilds the curve in the xy-plane, folding the flat knot vector into distinct knots
// with multiplicities, the form the Geom2d constructors take.
inline Handle(Geom2d_BSplineCurve) offset_occ_curve(const TRVbsp_curve &cv) {
  const int n = static_cast<int>(cv.num_poles);
  TColgp_Array1OfPnt2d poles(1, n);
  TColStd_Array1OfReal weights(1, n);
  for (int i = 0; i < n; ++i) {
    // Rational poles are stored multiplied by their weights: (2, 4) with weight 2 is the point (1,
    // 2). Weights are read only when rational is set.
    const double w = cv.rational ? cv.weights[i] : 1.0;
    poles.SetValue(i + 1, gp_Pnt2d(cv.poles[3 * i] / w, cv.poles[3 * i + 1] / w));
    weights.SetValue(i + 1, w);
  }
  std::vector<double> kv;
  std::vector<int> mult;
  for (int i = 0; i < cv.num_knots; ++i) {
    // Exact comparison, so knots a hair apart stay distinct; 0, 0, 0, 1, 1, 1 becomes knots 0, 1
    // with multiplicities 3, 3.
    if (!kv.empty() && cv.knots[i] == kv.back()) {
      ++mult.back();
    } else {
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
