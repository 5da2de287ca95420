// A conic arc lengthened or shortened by an arc length at one end so that it
// stays on its own circle, ellipse, parabola or hyperbola: the conic's
// continuation is walked from the kept end and cut where the length is
// reached.
#include <algorithm>
#include <cmath>

#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_extend.h"
#include "bs_knotops.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;
namespace ext = splinekit::ext;

namespace {

// The parameter of pt on cv; BSNOSOLUTION when pt is not on it.
bool project(TRVbsp_curve *cv, const double *pt, double *par, BSrc *rc) {
  TRVboolean on = 0;
  if (!BSprptoncv(rc, cv, pt, par, &on)) return false;
  if (!on) {
    *rc = BSNOSOLUTION;
    return false;
  }
  return true;
}

// A parameter that a closed curve's seam makes ambiguous is taken at the start.
double at_start_of_closed(const TRVbsp_curve *cv, double par) {
  const double lo = ext::lo_knot(cv), hi = ext::hi_knot(cv);
  return cv->phy_closed && std::fabs(par - hi) <= 1e-9 * std::max(1.0, std::fabs(hi)) ? lo : par;
}

void release_arrays(TRVbsp_curve *cv) {
  if (cv->poles) BSdbgfree(cv->poles);
  if (cv->knots) BSdbgfree(cv->knots);
  if (cv->weights) BSdbgfree(cv->weights);
  cv->poles = cv->knots = cv->weights = nullptr;
}

}  // namespace

extern "C" void BScncxtdst(TRVshort stype, const TRVbsp_curve *curve, double dist, double cpar,
                           TRVbsp_curve *extcurve, BSrc *rc) {
  RcScope status(rc, "BScncxtdst");
  if (!curve || !extcurve || !extcurve->poles || !extcurve->knots) {
    status.fail(BSNULL);
    return;
  }
  if (!std::isfinite(dist) || !std::isfinite(cpar)) {
    status.fail(BSINARG);
    return;
  }
  ScopedParameter arclen(BSTOLARCLEN, std::min(std::fabs(dist) / 100.0, BSparameters[BSTOLARCLEN]));
  const double dist_tol = BSparameters[BSTOLDIST];
  if (curve->order != 3 || std::fabs(dist) < dist_tol || !ext::usable_curve(curve) ||
      cpar < ext::lo_knot(curve) || cpar > ext::hi_knot(curve) || curve->phy_closed ||
      stype < 6 || stype > 9) {
    status.fail(BSINARG);
    return;
  }
  auto *cv = const_cast<TRVbsp_curve *>(curve);
  const bool closed_conic = stype == 8 || stype == 9;
  const TRVboolean rat = curve->rational || closed_conic ? 1 : 0;
  if (rat && !extcurve->weights) {
    status.fail(BSNULL);
    return;
  }
  // The continuation: at most the arc's poles plus six.
  const TRVlong room = curve->num_poles + 6;
  ext::OwnedCurve cont, tcurve, turned;
  if (!cont.alloc(3, room, rat, status.ptr())) return;
  if (!BSconextend(status.ptr(), &stype, curve, cont.cv)) return;
  const double tdeg1 = ext::lo_knot(curve), tnp1 = ext::hi_knot(curve);
  const double end1 = 0.5 * (tdeg1 + tnp1);
  const double len1 = ext::arc_length_between(cv, tdeg1, tnp1, status.ptr());
  if (status.failed()) return;
  // An arc of no length (all its poles in one point) lies on no conic.
  if (len1 < dist_tol) {
    status.fail(BSINARG);
    return;
  }
  const double len2 = ext::arc_length_between(cont.cv, ext::lo_knot(cont.cv), ext::hi_knot(cont.cv), status.ptr());
  if (status.failed()) return;
  const double tdist = len1 + dist;
  if (tdist < dist_tol) {
    status.fail(BSINARG);
    return;
  }
  const bool whole = tdist > len2;
  const int par_ind = cpar >= end1 ? 1 : 0;
  double start_pt[3], end_pt[3], dir_pt[3];
  if (!ext::point_at(curve, tdeg1, start_pt, status.ptr()) || !ext::point_at(curve, tnp1, end_pt, status.ptr()) ||
      !ext::point_at(curve, end1, dir_pt, status.ptr()))
    return;
  if (closed_conic) cont.cv->phy_closed = 1;
  double old_par1 = 0.0, old_par2 = 0.0;
  if (!project(cont.cv, start_pt, &old_par1, status.ptr())) return;
  if (!project(cont.cv, end_pt, &old_par2, status.ptr())) return;
  old_par1 = at_start_of_closed(cont.cv, old_par1);
  // Room for a restart of the closed continuation and for the parts of splits.
  if (!tcurve.alloc(3, 2 * room + 2, rat, status.ptr())) return;
  if (closed_conic) {
    if (len2 - tdist < dist_tol) {
      if (!BScv_copy(status.ptr(), cont.cv, extcurve)) return;
      ext::normalise_end_weight(extcurve, par_ind, status.ptr());
      if (status.ok() && whole) status.fail(BSEXTSHORT);
      return;
    }
    if (!BScv_copy(status.ptr(), cont.cv, tcurve.cv)) return;
  } else {
    TRVbsp_curve other{};
    const TRVboolean plan = 0;
    const double at = par_ind == 1 ? old_par1 : old_par2;
    TRVbsp_curve *left = par_ind == 1 ? &other : tcurve.cv;
    TRVbsp_curve *right = par_ind == 1 ? tcurve.cv : &other;
    const bool ok = BScvsplit(status.ptr(), cont.cv, &at, left, right, &plan) != 0;
    release_arrays(&other);
    if (!ok) return;
  }
  double walk_from = old_par1;
  TRVbsp_curve *path = tcurve.cv;
  if (par_ind == 0) {
    if (!turned.alloc(3, 2 * room + 2, rat, status.ptr())) return;
    const TRVshort dir = 0;
    if (!BScv_shffl(status.ptr(), tcurve.cv, &old_par2, &dir, turned.cv)) return;
    path = turned.cv;
    if (!project(path, end_pt, &old_par2, status.ptr())) return;
    walk_from = at_start_of_closed(path, old_par2);
  }
  double point[3];
  if (!BSptsdlcv(status.ptr(), path, &walk_from, dir_pt, &tdist, point)) return;
  double par = 0.0;
  if (!project(path, point, &par, status.ptr())) return;
  TRVbsp_curve rest{};
  const TRVboolean plan = 0;
  const bool ok = BScvsplit(status.ptr(), path, &par, extcurve, &rest, &plan) != 0;
  release_arrays(&rest);
  if (!ok) return;
  if (!BSnorkts(status.ptr(), &extcurve->order, &extcurve->num_poles, extcurve->knots)) return;
  if (par_ind == 0 && !BSrev_cv(status.ptr(), extcurve)) return;
  ext::normalise_end_weight(extcurve, par_ind, status.ptr());
  if (status.ok() && whole) status.fail(BSEXTSHORT);
}
