// Helpers of the extensions by a distance: the end a point selects, the
// collinearity of the control points, the shortening of a curve by an arc
// length and the straight extension of a curve whose control points lie on
// one line.
#include <cmath>

#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_geometry.h"
#include "splinekit/internal/extend.h"

namespace splinekit::ext {

// Independent steps for changing the length of a curve at end 0 (its start) or end 1. A caller can
// pick the end by a point, test whether the poles lie on a line, and then cut the curve at an arc
// length or lengthen it straight. The helpers share no state and report errors through rc;
// straight_extension returns nothing, so its caller has to read rc.
bool select_end_by_point(const TRVbsp_curve *curve, const double *endpt, int *end, BSrc *rc) {
  TRVshort k = 0, n = 0;
  double *pars = nullptr, *intpars = nullptr, dist = 0.0;
  BSmdistptcv(const_cast<TRVbsp_curve *>(curve), endpt, &k, &n, &pars, &dist, &intpars, rc);
  // If no parameter comes back, p stays at the lower bound and end 0 is selected. A parameter
  // exactly at mid-range selects end 1: over [0, 4], p = 2 gives 1.
  double p = lo_knot(curve);
  if (*rc == 0) {
    if (n > 0) p = pars[0];
    else if (k > 0) p = intpars[0];
  }
  // Both arrays are released before the error test, so the failing path frees them too.
  if (pars) BSdbgfree(pars);
  if (intpars) BSdbgfree(intpars);
  if (*rc != 0) return false;
  *end = 0.5 * (lo_knot(curve) + hi_knot(curve)) <= p ? 1 : 0;
  return true;
}

bool collinear_poles(const TRVbsp_curve *curve, bool *line, BSrc *rc) {
  // The code starts at 0, so a fit that fails without setting it reads as no line; *line counts
  // only when the function returns true.
  int code = 0;
  double pt[3], vec[3], err = 0.0;
  BSlsqptlnpl(static_cast<int>(curve->num_poles), curve->poles,
              curve->rational ? curve->weights : nullptr, 2, &code, pt, vec, &err, rc);
  *line = code == 2;
  return *rc == 0;
}

bool shorten(const TRVbsp_curve *curve, int end, double length, double whole, TRVbsp_curve *out,
             BSrc *rc) {
  auto *cv = const_cast<TRVbsp_curve *>(curve);
  const double a = lo_knot(curve), b = hi_knot(curve);
  double q = a;
  // The cut is measured from the start for either end. With whole = 10 and length = 3, end 0 cuts
  // at 3 and keeps [q, b], while end 1 cuts at 7 and keeps [a, q]; both keep a length of 7.
  const double arc = end == 0 ? length : whole - length;
  if (arc > 0.0 && !BSiarcln2(rc, cv, &whole, &a, &arc, &b, &q)) return false;
  if (end == 1 && arc <= 0.0) q = a;
  const double s0 = end == 0 ? q : a, s1 = end == 0 ? b : q;
  const TRVboolean no = 0;
  return BSactivsplt(rc, cv, &s0, &s1, out, &no) != 0;
}

void straight_extension(const TRVbsp_curve *curve, int end, double dist, double arclength,
                        bool chord_direction, TRVbsp_curve *extcurve, BSrc *rc) {
  *rc = 0;
  const int k = curve->order;
  const TRVlong np = curve->num_poles;
  double first[3], last[3], Pe[3], Pn[3], Pf[3];
  cart_pole(curve, 0, first);
  cart_pole(curve, np - 1, last);
  cart_pole(curve, end == 0 ? 0 : np - 1, Pe);
  cart_pole(curve, end == 0 ? 1 : np - 2, Pn);
  cart_pole(curve, end == 0 ? np - 1 : 0, Pf);
  double v[3];
  for (int c = 0; c < 3; ++c) {
    // The direction must point out of the curve. Pe - Pn does so at both ends, but the chord runs
    // from first to last pole and has to be turned round for end 0.
    v[c] = chord_direction ? last[c] - first[c] : Pe[c] - Pn[c];
    if (chord_direction && end == 0) v[c] = -v[c];
  }
  if (!BSnorvec(rc, v)) return;
  // Written as a negated comparison so that NaN is rejected too; arclength is a divisor below.
  if (!(arclength > 0.0)) {
    *rc = BSDEGENERATE;
    return;
  }
  double X[3];
  for (int c = 0; c < 3; ++c) X[c] = Pe[c] + dist * v[c];
  const double a = lo_knot(curve), b = hi_knot(curve);
  // The range grows by dist / arclength, whatever its present width: on [0, 1] with dist = 2 and
  // arclength = 8, the new knot is -0.25 or 1.25.
  const double new_knot = end == 0 ? a - dist / arclength : b + dist / arclength;
  const bool rat = curve->rational != 0;
  LocalCurve<16, 32> line;
  if (!rat) line.cv.weights = nullptr;
  // Only a real lengthening at order 3 or more keeps the curve's poles and adds a line piece of
  // the same order. Otherwise one line from the far end to X replaces the whole curve, which is
  // valid only because the curve is straight.
  if (dist > 0.0 && k >= 3) {
    BSlngenord(end == 0 ? X : Pe, end == 0 ? Pe : X, static_cast<TRVshort>(k), curve->rational,
               &line.cv, rc);
    if (*rc != 0) return;
    const TRVlong out_np = k + np - 1;
    TRVlong j = 0;
    auto put = [&](const double *pole, double w) {
      for (int c = 0; c < 3; ++c) extcurve->poles[3 * j + c] = pole[c] * (rat ? w : 1.0);
      if (rat) extcurve->weights[j] = w;
      ++j;
    };
    if (end == 0) {
      // The line's last pole is the joint and is left to the curve. These writes come before the
      // curve's poles are read, so extcurve must not share its arrays with curve.
      for (int i = 0; i < k - 1; ++i) put(line.cv.poles + 3 * i, 1.0);
      for (TRVlong i = 0; i < np; ++i) {
        double p[3];
        cart_pole(curve, i, p);
        put(p, rat ? curve->weights[i] : 1.0);
      }
      for (int i = 0; i < k; ++i) extcurve->knots[i] = new_knot;
      // Skipping the curve's first knot leaves the joint with k - 1 knots: for k = 3, 0 0 0 1 1 1
      // becomes three new knots followed by 0 0 1 1 1.
      for (TRVlong i = 1; i < curve->num_knots; ++i) extcurve->knots[k + i - 1] = curve->knots[i];
    } else {
      for (TRVlong i = 0; i < np; ++i) {
        double p[3];
        cart_pole(curve, i, p);
        put(p, rat ? curve->weights[i] : 1.0);
      }
      for (int i = 1; i < k; ++i) put(line.cv.poles + 3 * i, 1.0);
      // The curve keeps its own first knots (its start parameter).
      for (int i = 0; i < k; ++i) extcurve->knots[i] = curve->knots[i];
      // The curve's last knot is dropped here, so the joint likewise keeps k - 1 knots and the
      // total is out_np + k.
      for (TRVlong i = 0; i < np - 1; ++i) extcurve->knots[k + i] = curve->knots[k + i];
      for (int i = 0; i < k; ++i) extcurve->knots[k + np - 1 + i] = new_knot;
    }
    extcurve->num_poles = out_np;
  } else {
    BSlngenord(end == 0 ? X : Pf, end == 0 ? Pf : X, static_cast<TRVshort>(k), curve->rational,
               extcurve, rc);
    if (*rc != 0) return;
    for (int i = 0; i < k; ++i) {
      extcurve->knots[i] = end == 0 ? new_knot : a;
      extcurve->knots[k + i] = end == 0 ? b : new_knot;
    }
    extcurve->num_poles = k;
  }
  extcurve->order = static_cast<TRVshort>(k);
  extcurve->num_knots = extcurve->num_poles + k;
  extcurve->rational = rat ? 1 : 0;
  if (!rat) extcurve->weights = nullptr;
  extcurve->periodic = 0;
  extcurve->non_uniform = 1;
  extcurve->planar = curve->planar;
  extcurve->phy_closed = 0;
  extcurve->num_boundaries = 0;
  extcurve->bdrys = nullptr;
}

}  // namespace splinekit::ext
