// Weights of rational curves: poles between weighted and Cartesian form, and
// end weights normalised to 1 by the rational reparametrisation of a Bezier
// segment (weights times c^i * d), which leaves every point in place.
#include <cmath>
#include <cstring>

#include "bs_eval.h"
#include "bs_knotops.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;

namespace {

// Callers get the value alone: the status BSrpower sets stays in own and does not reach their rc.
double rpow(double base, double exponent) {
  BSrc own = 0;
  return BSrpower(base, exponent, &own);
}

// Segment of n + 1 poles starting at P / W: side 0 start, 1 end, 2 both.
void normalise_segment(double *P, double *W, int n, int side) {
  // The poles come in multiplied by their weights. They are made Cartesian here and multiplied by
  // the new weights at the end, so the control polygon stays put while the weights change; no
  // weight may be zero.
  for (int i = 0; i <= n; ++i)
    for (int c = 0; c < 3; ++c) P[3 * i + c] /= W[i];
  const double w0 = W[0], wn = W[n];
  // With n = 2 and weights 4, 6, 9, side 2 divides the middle one by sqrt(4 * 9) = 6 and gives 1,
  // 1, 1; side 0 divides it by 2 and gives 1, 3, 9; side 1 divides it by 3 and gives 4, 2, 1.
  for (int i = 1; i <= n - 1; ++i) {
    if (side == 2) W[i] = W[i] / rpow(rpow(w0, n - i) * rpow(wn, i), 1.0 / n);
    else if (side == 0) W[i] = W[i] / rpow(w0, static_cast<double>(n - i) / n);
    else W[i] = W[i] / rpow(wn, static_cast<double>(i) / n);
  }
  if (side != 1) W[0] = 1.0;
  if (side != 0) W[n] = 1.0;
  for (int i = 0; i <= n; ++i)
    for (int c = 0; c < 3; ++c) P[3 * i + c] *= W[i];
}

// Dividing weighted poles and weights by one factor moves no point and keeps the parametrisation.
// The callers pass the mean of two nearly equal end weights, so both ends are then set to exactly
// 1: 2, 3, 2 with f = 2 becomes 1, 1.5, 1.
void scale_all(TRVbsp_curve *cv, double f) {
  for (int i = 0; i < cv->num_poles; ++i) {
    cv->weights[i] /= f;
    for (int c = 0; c < 3; ++c) cv->poles[3 * i + c] /= f;
  }
  cv->weights[0] = 1.0;
  cv->weights[cv->num_poles - 1] = 1.0;
}

// The target record: curve itself or a copy in curve1.
TRVbsp_curve *target(TRVbsp_curve *curve, TRVbsp_curve *curve1, BSrc *rc) {
  if (!curve1 || curve1 == curve) return curve;
  if (!BScv_copy(rc, curve, curve1)) return nullptr;
  return curve1;
}

// Whole curve: end knots of the first / last span raised to order - 1 under
// the curve's own knot tolerance, then the end segments normalised.
bool normalise_ends(TRVbsp_curve *cv, bool start, bool end, BSrc *rc) {
  double t = 0;
  BScvkttol2(cv->order, cv->knots, cv->num_poles, cv->poles, cv->weights, &t, rc);
  if (*rc != 0) return false;
  {
    // The braces confine the curve's own tolerance to the two knot insertions.
    ScopedParameter tol(BSTOLKNOT, t);
    const int mul = cv->order - 1;
    const TRVshort enough = 0;
    if (start) {
      const double u = cv->knots[cv->order];
      if (!BSadd_ktr(rc, cv, &u, &mul, &enough)) return false;
    }
    if (end) {
      // Read only after the start has been treated, because that insertion may have raised
      // num_poles and shifted the last interior knot.
      const double u = cv->knots[cv->num_poles - 1];
      if (!BSadd_ktr(rc, cv, &u, &mul, &enough)) return false;
    }
  }
  const int p = cv->order - 1;
  if (start) normalise_segment(cv->poles, cv->weights, p, 0);
  if (end) {
    // The last order poles form the end segment. With two cubic segments there are 7 poles and
    // first is 3, the pole both segments share; side 0 leaves its last weight alone and side 1 its
    // first, so the weight at the joint stays as it was.
    const int first = cv->num_poles - cv->order;
    normalise_segment(cv->poles + 3 * first, cv->weights + first, p, 1);
  }
  return true;
}

}  // namespace

extern "C" {

TRVboolean BSwght_p(BSrc *rc, const double *inpoles, const double *weights,
                    const TRVlong *num_poles, double *outpoles) {
  RcScope status(rc, "BSwght_p");
  if (!inpoles || !weights || !num_poles || !outpoles) return status.fail(BSNULL);
  for (TRVlong i = 0; i < *num_poles; ++i)
    for (int c = 0; c < 3; ++c) outpoles[3 * i + c] = inpoles[3 * i + c] * weights[i];
  return TRUE;
}

// The inverse of BSwght_p, with no test for a zero weight. In both, outpoles may be the same array
// as inpoles.
TRVboolean BSunwght_p(BSrc *rc, const double *inpoles, const double *weights,
                      const TRVlong *num_poles, double *outpoles) {
  RcScope status(rc, "BSunwght_p");
  if (!inpoles || !weights || !num_poles || !outpoles) return status.fail(BSNULL);
  for (TRVlong i = 0; i < *num_poles; ++i)
    for (int c = 0; c < 3; ++c) outpoles[3 * i + c] = inpoles[3 * i + c] / weights[i];
  return TRUE;
}

// For a single Bezier segment only. The copy is made before the pole count is tested, so a curve1
// may already be filled when BSINARG is returned.
void BSchgewts(TRVbsp_curve *curve, TRVbsp_curve *curve1, BSrc *rc) {
  RcScope status(rc, "BSchgewts");
  if (!curve) {
    status.fail(BSNULL);
    return;
  }
  if (!curve->rational || !curve->weights) {
    status.fail(BSINARG);
    return;
  }
  TRVbsp_curve *cv = target(curve, curve1, status.ptr());
  if (!cv) return;
  if (cv->num_poles != cv->order) {
    status.fail(BSINARG);
    return;
  }
  const int n = cv->order - 1;
  const double z2 = BSparameters[BSTOLCLOSETOZERO] * BSparameters[BSTOLCLOSETOZERO];
  if (std::fabs(cv->weights[0] - 1) < z2 && std::fabs(cv->weights[n] - 1) < z2) return;
  normalise_segment(cv->poles, cv->weights, n, 2);
}

void BSchgewtlr(TRVbsp_curve *curve, TRVbsp_curve *curve1, int side, BSrc *rc) {
  RcScope status(rc, "BSchgewtlr");
  if (!curve) {
    status.fail(BSNULL);
    return;
  }
  if (!curve->rational || !curve->weights) {
    status.fail(BSINARG);
    return;
  }
  TRVbsp_curve *cv = target(curve, curve1, status.ptr());
  if (!cv) return;
  if (cv->num_poles != cv->order) {
    status.fail(BSINARG);
    return;
  }
  // Every side other than 0 counts as the end here, which is why BSchgcvewlr sends only 0 and 1
  // this way and leaves the rest to BSchgewts.
  normalise_segment(cv->poles, cv->weights, cv->order - 1, side == 0 ? 0 : 1);
}

void BSchgcvewts(TRVbsp_curve *curve, TRVbsp_curve *curve1, BSrc *rc) {
  RcScope status(rc, "BSchgcvewts");
  if (!curve || !curve1) {
    status.fail(BSNULL);
    return;
  }
  if (!curve->rational || !curve->weights) {
    status.fail(BSINARG);
    return;
  }
  if (curve->num_poles == curve->order) {
    BSchgewts(curve, curve1, status.ptr());
    return;
  }
  TRVbsp_curve *cv = target(curve, curve1, status.ptr());
  if (!cv) return;
  const double w0 = cv->weights[0], wl = cv->weights[cv->num_poles - 1];
  // Nearly equal end weights need only a common factor, which spares the curve new knots and a
  // changed parametrisation.
  if (std::fabs(w0 - wl) < 1e-10) {
    scale_all(cv, (w0 + wl) / 2);
    return;
  }
  // May add up to order - 2 poles at each end, at most 4 for a cubic. Its errors are already in
  // status, so the returned flag is not needed.
  normalise_ends(cv, true, true, status.ptr());
}

void BSchgcvewlr(TRVbsp_curve *curve, TRVbsp_curve *curve1, int side, BSrc *rc) {
  RcScope status(rc, "BSchgcvewlr");
  if (!curve) {
    status.fail(BSNULL);
    return;
  }
  if (!curve->rational || !curve->weights) {
    status.fail(BSINARG);
    return;
  }
  if (curve->num_poles == curve->order) {
    if (side == 0 || side == 1) BSchgewtlr(curve, curve1, side, status.ptr());
    else BSchgewts(curve, curve1, status.ptr());
    return;
  }
  TRVbsp_curve *cv = target(curve, curve1, status.ptr());
  if (!cv) return;
  const double w0 = cv->weights[0], wl = cv->weights[cv->num_poles - 1];
  // Only for both ends: a common factor would also change the weight at the end that a one-sided
  // call must leave alone.
  if (side == 2 && std::fabs(w0 - wl) < BSparameters[BSTOLBASIS]) {
    scale_all(cv, 0.5 * (w0 + wl));
    return;
  }
  normalise_ends(cv, side == 0 || side == 2, side != 0, status.ptr());
}

}  // extern "C"
