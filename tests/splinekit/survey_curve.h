// The curve record over a generated case's own arrays, for the surveys that
// use the public C interface only (so that they build against an older
// build of the library too). No copy is made: the case must outlive the
// record.
#pragma once

#include "splinekit.h"

template <class Case>
TRVbsp_curve survey_curve(Case &k) {
  TRVbsp_curve cv{};
  cv.order = static_cast<TRVshort>(k.order);
  cv.num_poles = static_cast<TRVlong>(k.poles.size() / 3);
  cv.poles = k.poles.data();
  cv.num_knots = static_cast<TRVlong>(k.knots.size());
  cv.knots = k.knots.data();
  cv.rational = !k.weights.empty();
  cv.weights = k.weights.empty() ? nullptr : k.weights.data();
  cv.planar = 1;
  cv.phy_closed = k.closed;
  return cv;
}
