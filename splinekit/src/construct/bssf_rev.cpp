// Swept surfaces: surfaces of revolution, of linear extrusion (projection) and
// ruled surfaces between two compatible curves. The curve runs in u, the
// sweep in v.
#include <cmath>
#include <cstring>
#include <vector>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

constexpr double kPi = 3.14159265358979323846;

using splinekit::cross3;

void sf_tail(TRVbsp_surface *surf) {
  surf->num_boundaries = 0;
  surf->bdrys = nullptr;
}

// Runs the plane test over the whole pole net, so poles, weights, both pole counts and the
// rational flag must be filled in before the call. On an error the planar flag is left unwritten.
TRVboolean set_planar(TRVbsp_surface *surf, BSrc *rc) {
  TRVboolean planar = 0;
  double nvec[3];
  BStst_plan(static_cast<int>(surf->u_num_poles * surf->v_num_poles), surf->poles,
             surf->rational ? surf->weights : nullptr, &planar, nvec, rc);
  if (*rc) return FALSE;
  surf->planar = planar;
  return TRUE;
}

// The pole p (with foot c on the axis, axis unit vector u) turned by deg degrees.
void turn(const double *p, const double *c, const double *u, double deg, double *out) {
  // w is the arm from the axis to the pole. It is perpendicular to u, so u x w is the same arm
  // after a quarter turn, w x u is the arm after three quarters, and the rotation formula needs no
  // term along the axis.
  double w[3], uw[3], wu[3];
  for (int k = 0; k < 3; ++k) w[k] = p[k] - c[k];
  cross3(u, w, uw);
  cross3(w, u, wu);
  // Quarter turns are taken without sine and cosine, so that their coordinates carry no rounding
  // from the trigonometry. The match is to 0.001 degrees and does not reduce the angle: a start of
  // 350 with a sweep of 100 ends at 450 and goes through the general formula.
  auto near = [deg](double a) { return std::fabs(deg - a) < 0.001; };
  for (int k = 0; k < 3; ++k) {
    if (near(0) || near(360)) out[k] = p[k];
    else if (near(90)) out[k] = c[k] + uw[k];
    else if (near(180)) out[k] = 2 * c[k] - p[k];
    else if (near(270)) out[k] = c[k] + wu[k];
    else {
      const double a = deg * kPi / 180.0;
      out[k] = c[k] + std::cos(a) * w[k] + std::sin(a) * uw[k];
    }
  }
}

}  // namespace

// Each curve pole off the axis is swept into an arc about its foot on the axis, and the poles of
// that arc become column j of the net. Row i holds the i-th arc pole of all columns, so a pole
// sits at index i * un + j.
extern "C" TRVboolean BSsf_rev(BSrc *rc, const double *point1, const double *point2,
                               TRVbsp_curve *curve, const TRVshort *full, const double *stang,
                               const double *swang, TRVbsp_surface *surf) {
  RcScope status(rc, "BSsf_rev");
  // The surface weights are required even for a non-rational curve, because the arcs make the
  // result rational in any case.
  if (!point1 || !point2 || !curve || !full || !stang || !swang || !surf || !curve->poles ||
      !curve->knots || !surf->poles || !surf->weights || !surf->u_knots || !surf->v_knots ||
      (curve->rational && !curve->weights))
    return status.fail(BSNULL);
  const double dist_tol = BSparameters[BSTOLDIST];
  double axis[6], uvec[3];
  std::memcpy(axis, point1, 3 * sizeof(double));
  std::memcpy(axis + 3, point2, 3 * sizeof(double));
  for (int k = 0; k < 3; ++k) uvec[k] = axis[3 + k] - axis[k];
  // Two axis points closer than the distance tolerance give no usable direction.
  if (std::sqrt(uvec[0] * uvec[0] + uvec[1] * uvec[1] + uvec[2] * uvec[2]) < dist_tol)
    return status.fail(BSINARG);
  // For a full turn the start angle is not used: the circle is then built from the curve pole
  // itself instead of from turned end points.
  const bool tfull = *full || std::fabs(*swang - 360.0) < 0.001;
  const double st = *stang, en = *stang + *swang;
  // The caller's curve is clamped in place, as documented.
  if (!BScnvtomkt(status.ptr(), curve)) return FALSE;
  if (!curve->rational) curve->weights = nullptr;
  // The count is read after the conversion above, which works on the curve in place.
  const TRVlong n = curve->num_poles;
  ScratchArray<double, 400> feet(3 * n), radius(n);
  if (!feet.ok() || !radius.ok()) return status.fail(BSNOSTKMEMORY);
  bool any_off = false;
  for (TRVlong j = 0; j < n; ++j) {
    double p[3];
    const double wj = curve->rational ? curve->weights[j] : 1.0;
    // Poles are stored multiplied by their weight, so the point is recovered by division: a stored
    // (4,0,0) with weight 2 is the point (2,0,0).
    for (int k = 0; k < 3; ++k) p[k] = curve->poles[3 * j + k] / wj;
    if (!BSproj0(status.ptr(), p, axis, &feet[3 * j])) return FALSE;
    double d = 0.0;
    for (int k = 0; k < 3; ++k) d += (p[k] - feet[3 * j + k]) * (p[k] - feet[3 * j + k]);
    radius[j] = std::sqrt(d);
    if (radius[j] > dist_tol) any_off = true;
  }
  // A curve lying wholly on the axis sweeps no surface. Refusing it here also guarantees that the
  // next loop builds at least one arc, on which vn, aweights and aknots depend.
  if (!any_off) return status.fail(BSINARG);
  // The direction must have unit length before it reaches turn, whose cross products would
  // otherwise scale the arm.
  if (!BSnorvec(status.ptr(), uvec)) return FALSE;
  const TRVlong un = n;
  // Room for seven poles of three coordinates, seven weights and ten knots, which fits a
  // seven-pole curve of order three. The buffers are reused for each arc, so an arc has to be
  // copied out before the next one is built.
  double apoles[21], aknots[10], aweights[7];
  TRVbsp_curve arc{};
  arc.poles = apoles;
  arc.knots = aknots;
  arc.weights = aweights;
  TRVlong vn = -1;
  for (TRVlong j = 0; j < n; ++j) {
    // A pole on the axis has no radius to build an arc from; the second loop fills its column.
    if (!(radius[j] > dist_tol)) continue;
    double p[3];
    const double wj = curve->rational ? curve->weights[j] : 1.0;
    for (int k = 0; k < 3; ++k) p[k] = curve->poles[3 * j + k] / wj;
    const double *c = &feet[3 * j];
    double unit[3];
    int type = 0;
    if (tfull) {
      if (!BSprepcircp(status.ptr(), c, p, uvec, &arc, unit, &type)) return FALSE;
    } else {
      double a[3], b[3];
      // The end points of a partial arc come from turning the pole by the start angle and by start
      // plus sweep, both about the same foot c.
      turn(p, c, uvec, st, a);
      turn(p, c, uvec, en, b);
      if (!BSprepcarc(status.ptr(), a, c, b, uvec, &arc, unit, &type)) return FALSE;
    }
    // The net is rectangular, so all arcs must have the same number of poles.
    if (vn >= 0 && arc.num_poles != vn) return status.fail(BSLEGNOISOL);
    vn = arc.num_poles;
    for (TRVlong i = 0; i < vn; ++i) {
      // The surface weight is the product of arc and curve weight. The arc poles already carry
      // their own weight, so they are multiplied by wj alone.
      surf->weights[i * un + j] = aweights[i] * wj;
      for (int k = 0; k < 3; ++k) surf->poles[3 * (i * un + j) + k] = apoles[3 * i + k] * wj;
    }
  }
  // This pass has to follow the arcs, since it borrows the weights left by the last one. A column
  // on the axis repeats the same point in all rows and varies only in weight, which keeps the rows
  // consistent with the neighbouring arcs.
  for (TRVlong j = 0; j < n; ++j) {
    if (radius[j] > dist_tol) continue;
    const double wj = curve->rational ? curve->weights[j] : 1.0;
    for (TRVlong i = 0; i < vn; ++i) {
      const double w = aweights[i] * wj;
      surf->weights[i * un + j] = w;
      // The foot is used rather than the pole, so a pole within tolerance of the axis is moved
      // exactly onto it.
      for (int k = 0; k < 3; ++k) surf->poles[3 * (i * un + j) + k] = w * feet[3 * j + k];
    }
  }
  surf->u_order = curve->order;
  surf->u_num_poles = un;
  surf->u_num_knots = curve->num_knots;
  std::memcpy(surf->u_knots, curve->knots, sizeof(double) * curve->num_knots);
  surf->u_periodic = curve->periodic;
  surf->u_non_uniform = curve->non_uniform;
  surf->u_phy_closed = curve->phy_closed;
  surf->v_order = arc.order;
  surf->v_num_poles = vn;
  surf->v_num_knots = arc.num_knots;
  // One knot vector serves all columns; it is the one left in the buffer by the last arc.
  std::memcpy(surf->v_knots, aknots, sizeof(double) * arc.num_knots);
  surf->v_periodic = 0;
  surf->v_non_uniform = 1;
  surf->v_phy_closed = tfull ? 1 : 0;
  surf->rational = 1;
  sf_tail(surf);
  return set_planar(surf, status.ptr());
}

extern "C" TRVboolean BSsf_proj(BSrc *rc, const TRVbsp_curve *curve, const double *point1,
                                const double *point2, TRVbsp_surface *psurf) {
  RcScope status(rc, "BSsf_proj");
  if (!curve || !point1 || !point2 || !psurf || !curve->poles || !curve->knots ||
      !psurf->poles || !psurf->u_knots || !psurf->v_knots ||
      (curve->rational && (!curve->weights || !psurf->weights)))
    return status.fail(BSNULL);
  double u[3];
  for (int k = 0; k < 3; ++k) u[k] = point2[k] - point1[k];
  const TRVlong n = curve->num_poles;
  const double ctol = BSparameters[BSTOLCOLLINVEC];
  // A curve of order two is its own control polygon, so a leg parallel to the sweep would give a
  // strip without area. A zero cross product also arises from two coincident neighbouring poles or
  // a zero sweep vector, and these are refused in the same way.
  if (curve->order == 2) {
    for (TRVlong j = 0; j + 1 < n; ++j) {
      double leg[3], x[3];
      for (int k = 0; k < 3; ++k) {
        const double w0 = curve->rational ? curve->weights[j] : 1.0;
        const double w1 = curve->rational ? curve->weights[j + 1] : 1.0;
        leg[k] = curve->poles[3 * (j + 1) + k] / w1 - curve->poles[3 * j + k] / w0;
      }
      cross3(u, leg, x);
      if (std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) < ctol) return status.fail(BSINARG);
    }
  }
  psurf->u_order = curve->order;
  psurf->u_num_poles = n;
  psurf->u_num_knots = curve->num_knots;
  psurf->u_periodic = curve->periodic;
  psurf->u_non_uniform = curve->non_uniform;
  psurf->rational = curve->rational;
  psurf->u_phy_closed = curve->phy_closed;
  psurf->v_order = 2;
  psurf->v_num_poles = 2;
  psurf->v_num_knots = 4;
  // Clamped linear knots: v = 0 gives the curve itself and v = 1 the curve moved by u.
  const double vk[4] = {0, 0, 1, 1};
  std::memcpy(psurf->v_knots, vk, sizeof vk);
  psurf->v_periodic = psurf->v_non_uniform = psurf->v_phy_closed = 0;
  std::memcpy(psurf->u_knots, curve->knots, sizeof(double) * curve->num_knots);
  for (TRVlong j = 0; j < n; ++j) {
    const double w = curve->rational ? curve->weights[j] : 1.0;
    for (int k = 0; k < 3; ++k) {
      psurf->poles[3 * j + k] = curve->poles[3 * j + k];
      // The shift is multiplied by the weight because the poles are stored weighted. A stored
      // (2,0,0) of weight 2 moved by (0,0,3) becomes (2,0,6), which is the point (1,0,3).
      psurf->poles[3 * (n + j) + k] = curve->poles[3 * j + k] + w * u[k];
    }
    if (curve->rational) psurf->weights[j] = psurf->weights[n + j] = w;
  }
  if (!curve->rational) psurf->weights = nullptr;
  psurf->pos_orient = 1;
  psurf->on_off = 1;
  sf_tail(psurf);
  return set_planar(psurf, status.ptr());
}

extern "C" TRVboolean BSruled_sf1(BSrc *rc, const TRVbsp_curve *curve1,
                                  const TRVbsp_curve *curve2, TRVbsp_surface *surf) {
  RcScope status(rc, "BSruled_sf1");
  if (!curve1 || !curve2 || !surf || !curve1->poles || !curve2->poles || !curve1->knots ||
      !curve2->knots || !surf->poles || !surf->u_knots || !surf->v_knots)
    return status.fail(BSNULL);
  // The rows must match pole for pole: same order, pole count and knots.
  if (curve1->order != curve2->order || curve1->num_poles != curve2->num_poles)
    return status.fail(BSINARG);
  const TRVlong n = curve1->num_poles;
  const int k = curve1->order;
  // The tolerance for comparing knots is derived from the first curve alone, and its knots are
  // also the ones the surface receives.
  double ktol = 0.0;
  BScvkttol2(curve1->order, curve1->knots, n, curve1->poles,
             curve1->rational ? curve1->weights : nullptr, &ktol, status.ptr());
  if (status.failed()) return FALSE;
  for (TRVlong i = 0; i < n + k; ++i)
    if (std::fabs(curve1->knots[i] - curve2->knots[i]) > ktol) return status.fail(BSINARG);
  const bool rat = curve1->rational || curve2->rational;
  if ((curve1->rational && !curve1->weights) || (curve2->rational && !curve2->weights) ||
      (rat && !surf->weights))
    return status.fail(BSNULL);
  // The surface closes in u only if both of its edge curves do.
  surf->u_periodic = curve1->periodic && curve2->periodic;
  surf->u_phy_closed = curve1->phy_closed && curve2->phy_closed;
  surf->rational = rat ? 1 : 0;
  surf->v_periodic = surf->v_phy_closed = surf->v_non_uniform = 0;
  surf->u_order = curve1->order;
  surf->u_num_poles = n;
  surf->u_num_knots = n + k;
  surf->u_non_uniform = curve1->non_uniform;
  std::memcpy(surf->u_knots, curve1->knots, sizeof(double) * (n + k));
  surf->v_order = 2;
  surf->v_num_poles = 2;
  surf->v_num_knots = 4;
  const double vk[4] = {0, 0, 1, 1};
  std::memcpy(surf->v_knots, vk, sizeof vk);
  // Poles are copied as stored. This also holds when just one curve is rational, because a plain
  // pole equals its weighted form for the weight 1 filled in below.
  std::memcpy(surf->poles, curve1->poles, sizeof(double) * 3 * n);
  std::memcpy(surf->poles + 3 * n, curve2->poles, sizeof(double) * 3 * n);
  if (rat) {
    for (TRVlong j = 0; j < n; ++j) {
      surf->weights[j] = curve1->rational ? curve1->weights[j] : 1.0;
      surf->weights[n + j] = curve2->rational ? curve2->weights[j] : 1.0;
    }
  } else {
    surf->weights = nullptr;
  }
  surf->pos_orient = 1;
  surf->on_off = 1;
  sf_tail(surf);
  return set_planar(surf, status.ptr());
}
