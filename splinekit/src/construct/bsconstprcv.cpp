// Surface records: u and v exchanged, copies in new coordinates, and the
// curve at a constant parameter.
#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Transposes the pole grid and swaps the properties of the two directions. The target's u knot
// array must have room for the source's v knots and the reverse, also when both records are the
// same. The surface keeps its shape, but the normal Su x Sv changes sign.
extern "C" TRVboolean BSexch_u_v(BSrc *rc, const TRVbsp_surface *surf1, TRVbsp_surface *surf2) {
  RcScope status(rc, "BSexch_u_v");
  if (!surf1 || !surf2 || !surf1->poles || !surf2->poles || !surf1->u_knots ||
      !surf1->v_knots || !surf2->u_knots || !surf2->v_knots ||
      (surf1->rational && (!surf1->weights || !surf2->weights)))
    return status.fail(BSNULL);
  const TRVlong nu = surf1->u_num_poles, nv = surf1->v_num_poles;
  surf2->rational = surf1->rational;
  // A non-rational result drops its weight pointer, so a caller that owns the array must keep its
  // own copy of the pointer.
  if (!surf1->rational) surf2->weights = nullptr;
  // Through temporaries: the two records may be one.
  const TRVboolean un = surf1->u_non_uniform, vnu = surf1->v_non_uniform;
  const TRVboolean up = surf1->u_periodic, vp = surf1->v_periodic;
  const TRVshort uo = surf1->u_order, vo = surf1->v_order;
  const TRVlong uk = surf1->u_num_knots, vk = surf1->v_num_knots;
  const TRVboolean uc = surf1->u_phy_closed, vc = surf1->v_phy_closed;
  const TRVboolean planar = surf1->planar;
  const TRVlong count = nu * nv;
  // The knots share one block, u first and v from offset uk, so both sets survive until they are
  // written back crosswise.
  splinekit::ScratchArray<double, 1200> poles(3 * count), weights(count), knots(uk + vk);
  if (!poles.ok() || !weights.ok() || !knots.ok()) return status.fail(BSNOSTKMEMORY);
  std::memcpy(poles.data(), surf1->poles, sizeof(double) * 3 * count);
  if (surf1->rational) std::memcpy(weights.data(), surf1->weights, sizeof(double) * count);
  std::memcpy(knots.data(), surf1->u_knots, sizeof(double) * uk);
  std::memcpy(knots.data() + uk, surf1->v_knots, sizeof(double) * vk);
  surf2->u_non_uniform = vnu;
  surf2->v_non_uniform = un;
  surf2->u_periodic = vp;
  surf2->v_periodic = up;
  surf2->u_order = vo;
  surf2->v_order = uo;
  surf2->u_num_knots = vk;
  surf2->v_num_knots = uk;
  surf2->u_num_poles = nv;
  surf2->v_num_poles = nu;
  surf2->u_phy_closed = vc;
  surf2->v_phy_closed = uc;
  surf2->planar = planar;
  // The u index runs fastest in both records. With nu = 3 and nv = 2, pole (1,0) moves from slot 1
  // to slot 2.
  for (TRVlong b = 0; b < nv; ++b)
    for (TRVlong a = 0; a < nu; ++a) {
      // Pole (a, b) of surf1 becomes pole (b, a) of surf2.
      const TRVlong from = b * nu + a, to = a * nv + b;
      std::memcpy(surf2->poles + 3 * to, poles.data() + 3 * from, 3 * sizeof(double));
      if (surf1->rational) surf2->weights[to] = weights[from];
    }
  std::memcpy(surf2->u_knots, knots.data() + uk, sizeof(double) * vk);
  std::memcpy(surf2->v_knots, knots.data(), sizeof(double) * uk);
  return TRUE;
}

// Copies the whole record first, then overwrites the copied poles with transformed ones computed
// from old_sf. The copy has to come first, or it would put the old coordinates back.
extern "C" void BSsfoton(const double *tvec, const double mat[3][3], const double *scale,
                         const TRVbsp_surface *old_sf, TRVbsp_surface *new_sf, BSrc *rc) {
  RcScope status(rc, "BSsfoton");
  if (!tvec || !mat || !scale || !old_sf || !new_sf) {
    status.fail(BSNULL);
    return;
  }
  if (!BSsf_copy(status.ptr(), old_sf, new_sf)) return;
  BSptsoldtnw(tvec, mat, *scale, old_sf->u_num_poles * old_sf->v_num_poles, old_sf->rational,
              old_sf->poles, old_sf->rational ? old_sf->weights : nullptr, new_sf->poles,
              status.ptr());
}

// Blends the poles across one direction at parameter uv, leaving one pole for each row of the
// other. Opt 1 fixes u and other values fix v. Weights are blended alongside and not divided out,
// so a rational result keeps the pole form of the surface.
extern "C" void BScnstprpol(const TRVbsp_surface *surf, TRVshort opt, double uv, double *poles,
                            double *weights, BSrc *rc) {
  RcScope status(rc, "BScnstprpol");
  if (!surf || !poles || !surf->poles || (surf->rational && (!surf->weights || !weights))) {
    status.fail(BSNULL);
    return;
  }
  const bool in_u = opt == 1;
  const int k = in_u ? surf->u_order : surf->v_order;
  const TRVlong n = in_u ? surf->u_num_poles : surf->v_num_poles;
  const TRVlong other = in_u ? surf->v_num_poles : surf->u_num_poles;
  const double *kn = in_u ? surf->u_knots : surf->v_knots;
  if (!kn || k < 1 || k > 100 || n < k) {
    status.fail(BSINARG);
    return;
  }
  // Written as a negated range test so that a NaN parameter is rejected too.
  if (!(uv >= kn[k - 1] && uv <= kn[n])) {
    status.fail(BSINARG);
    return;
  }
  TRVlong s = -1;
  if (uv == kn[n]) {
    s = n - 1;
  } else {
    // Finds the first non-empty span ending at or after uv, so an interior knot belongs to the
    // span on its left. With order 3 and knots 0 0 0 0.5 0.5 1 1 1, uv = 0.5 gives s = 2 and uv =
    // 0.7 gives s = 4.
    for (TRVlong j = k - 1; j <= n - 1; ++j)
      if (kn[j + 1] >= uv && kn[j + 1] > kn[j]) {
        s = j;
        break;
      }
  }
  if (s < 0) {
    status.fail(BSINARG);
    return;
  }
  double b[100];
  BSmansf0(status.ptr(), k, kn, static_cast<int>(s), uv, b);
  if (status.failed()) return;
  const TRVlong nu = surf->u_num_poles;
  for (TRVlong j = 0; j < other; ++j) {
    double p[3] = {0, 0, 0}, w = 0;
    for (int i = 0; i < k; ++i) {
      // The k basis values belong to poles s - k + 1 to s; s = 4 with order 3 uses poles 2, 3 and
      // 4.
      const TRVlong idx = s - k + 1 + i;
      const TRVlong at = in_u ? j * nu + idx : idx * nu + j;
      for (int c = 0; c < 3; ++c) p[c] += b[i] * surf->poles[3 * at + c];
      if (surf->rational) w += b[i] * surf->weights[at];
    }
    std::memcpy(poles + 3 * j, p, sizeof p);
    if (surf->rational) weights[j] = w;
  }
}

// The curve runs in the direction that is not held fixed, so its order, knots and flags come from
// there, and its arrays must have room for that direction's counts. A non-rational surface clears
// the curve's weight pointer.
extern "C" TRVboolean BSconstprcv(BSrc *rc, const TRVbsp_surface *surf, const TRVshort *opt,
                                  const double *uv, const TRVshort *tst_plan,
                                  TRVbsp_curve *cpcurve) {
  RcScope status(rc, "BSconstprcv");
  if (!surf || !opt || !uv || !tst_plan || !cpcurve || !cpcurve->poles || !cpcurve->knots ||
      (surf->rational && !cpcurve->weights))
    return status.fail(BSNULL);
  if (!surf->rational) cpcurve->weights = nullptr;
  BScnstprpol(surf, *opt, *uv, cpcurve->poles, cpcurve->weights, status.ptr());
  if (status.failed()) return FALSE;
  cpcurve->rational = surf->rational;
  cpcurve->num_boundaries = 0;
  cpcurve->bdrys = nullptr;
  const bool in_u = *opt == 1;
  cpcurve->order = in_u ? surf->v_order : surf->u_order;
  cpcurve->periodic = in_u ? surf->v_periodic : surf->u_periodic;
  cpcurve->non_uniform = in_u ? surf->v_non_uniform : surf->u_non_uniform;
  cpcurve->num_poles = in_u ? surf->v_num_poles : surf->u_num_poles;
  cpcurve->num_knots = in_u ? surf->v_num_knots : surf->u_num_knots;
  // Depends on num_knots having been set just above.
  std::memcpy(cpcurve->knots, in_u ? surf->v_knots : surf->u_knots,
              sizeof(double) * cpcurve->num_knots);
  // Zero here means not tested or not planar; a caller that needs the answer must set tst_plan.
  cpcurve->planar = 0;
  if (*tst_plan) {
    TRVboolean planar = 0;
    double nvec[3];
    BStst_plan(static_cast<int>(cpcurve->num_poles), cpcurve->poles, cpcurve->weights, &planar,
               nvec, status.ptr());
    if (status.failed()) return FALSE;
    cpcurve->planar = planar;
  }
  // Comes last because the order, knots and poles must be in place before the curve is examined.
  BScvtstclsd(cpcurve, status.ptr());
  return status.ok() ? TRUE : FALSE;
}
