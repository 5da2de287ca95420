// Coordinate changes of points, pole arrays and curves (old to new is
// scale * mat * (old - tvec), new to old mat^T * new / scale + tvec), the
// parallel projection of a curve onto a plane, the rotation of its poles into
// a plane containing an axis, and the curve that stays at one point.
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "bs_geometry.h"
#include "bs_knotops.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

void old_to_new(const double *tvec, const double m[3][3], double s, const double *p, double *o) {
  const double d[3] = {p[0] - tvec[0], p[1] - tvec[1], p[2] - tvec[2]};
  double r[3];
  for (int i = 0; i < 3; ++i) r[i] = s * (m[i][0] * d[0] + m[i][1] * d[1] + m[i][2] * d[2]);
  // The result is built in r first, so o may be the same array as p. With tvec (1, 0, 0), the
  // identity matrix and s = 2, the point (3, 0, 0) becomes (4, 0, 0).
  std::memcpy(o, r, sizeof r);
}

void new_to_old(const double *tvec, const double m[3][3], double s, const double *p, double *o) {
  double r[3];
  // The transpose stands in for the inverse, so this undoes old_to_new just when the matrix is
  // orthonormal; s must not be zero. In the example there, 4 / 2 + 1 gives back 3.
  for (int i = 0; i < 3; ++i) r[i] = (m[0][i] * p[0] + m[1][i] * p[1] + m[2][i] * p[2]) / s + tvec[i];
  std::memcpy(o, r, sizeof r);
}

template <class F>
void transform_array(F f, TRVlong n, bool rational, const double *in, const double *w, double *out) {
  // The mapping contains a shift, so it has to act on the true point and not on the weighted pole.
  // Pole 4 with weight 2 is the point 2; moved by tvec 1 it becomes 1 and is stored as 2, while
  // shifting the stored value would give 3. Each point is copied before it is written, so in and
  // out may be the same array.
  for (TRVlong i = 0; i < n; ++i) {
    double p[3] = {in[3 * i], in[3 * i + 1], in[3 * i + 2]};
    if (rational)
      for (double &c : p) c /= w[i];
    f(p, out + 3 * i);
    if (rational)
      for (int c = 0; c < 3; ++c) out[3 * i + c] *= w[i];
  }
}

using splinekit::cross3;
using splinekit::dot3;

}  // namespace

extern "C" {

TRVboolean BSptoldtnw(BSrc *rc, const double *tvec, const double mat[3][3], const double *scale,
                      const double *point, double *new_point) {
  RcScope status(rc, "BSptoldtnw");
  if (!tvec || !mat || !scale || !point || !new_point) return status.fail(BSNULL);
  old_to_new(tvec, mat, *scale, point, new_point);
  return TRUE;
}

TRVboolean BSptnwtold(BSrc *rc, const double *tvec, const double mat[3][3], const double *scale,
                      const double *new_point, double *point) {
  RcScope status(rc, "BSptnwtold");
  if (!tvec || !mat || !scale || !point || !new_point) return status.fail(BSNULL);
  new_to_old(tvec, mat, *scale, new_point, point);
  return TRUE;
}

void BSptsoldtnw(const double *tvec, const double mat[3][3], double scale, TRVlong numpts,
                 TRVshort rational, const double *pts, const double *wts, double *new_pts,
                 BSrc *rc) {
  RcScope status(rc, "BSptsoldtnw");
  // The point arrays may be null when there are no points, but a rational call needs its weights
  // even then.
  if (!tvec || !mat || (numpts > 0 && (!pts || !new_pts)) || (rational && !wts)) {
    status.fail(BSNULL);
    return;
  }
  transform_array([&](const double *p, double *o) { old_to_new(tvec, mat, scale, p, o); }, numpts,
                  rational != 0, pts, wts, new_pts);
}

void BSptsnwtold(const double *tvec, const double mat[3][3], double scale, TRVlong num_pts,
                 TRVshort rational, const double *new_points, const double *new_weights,
                 double *points, BSrc *rc) {
  RcScope status(rc, "BSptsnwtold");
  if (!tvec || !mat || (num_pts > 0 && (!new_points || !points)) || (rational && !new_weights)) {
    status.fail(BSNULL);
    return;
  }
  transform_array([&](const double *p, double *o) { new_to_old(tvec, mat, scale, p, o); }, num_pts,
                  rational != 0, new_points, new_weights, points);
}

TRVboolean BScvoton(BSrc *rc, const double *tvec, const double mat[3][3], const double *scale,
                    const TRVbsp_curve *old_cv, TRVbsp_curve *new_cv) {
  RcScope status(rc, "BScvoton");
  if (!scale) return status.fail(BSNULL);
  // The copy brings over the knots, weights and other data, so just the poles remain to be
  // replaced. A null tvec or mat is noticed after it, in BSptsoldtnw, when new_cv has already been
  // filled.
  if (!BScv_copy(status.ptr(), old_cv, new_cv)) return FALSE;
  BSptsoldtnw(tvec, mat, *scale, old_cv->num_poles, old_cv->rational, old_cv->poles,
              old_cv->weights, new_cv->poles, status.ptr());
  // BSptsoldtnw returns nothing, so its outcome is read from the shared status.
  return status.ok() ? TRUE : FALSE;
}

TRVboolean BScvntoo(BSrc *rc, const double *tvec, const double mat[3][3], const double *scale,
                    const TRVbsp_curve *new_cv, TRVbsp_curve *old_cv) {
  RcScope status(rc, "BScvntoo");
  if (!scale) return status.fail(BSNULL);
  if (!BScv_copy(status.ptr(), new_cv, old_cv)) return FALSE;
  // The source poles are still in new coordinates; their mapped values overwrite the copies in
  // old_cv, whose weights stay valid because the mapping leaves weights alone.
  BSptsnwtold(tvec, mat, *scale, new_cv->num_poles, new_cv->rational, new_cv->poles,
              new_cv->weights, old_cv->poles, status.ptr());
  return status.ok() ? TRUE : FALSE;
}

TRVboolean BSprj_cv_pl(BSrc *rc, const TRVbsp_curve *curve, const double *p, double *n,
                       const double *v, TRVbsp_curve *proj_curve) {
  RcScope status(rc, "BSprj_cv_pl");
  if (!curve || !p || !n || !v || !proj_curve || !proj_curve->poles || !proj_curve->knots)
    return status.fail(BSNULL);
  const bool rat = curve->rational && curve->weights;
  // The target's arrays are supplied by the caller and are not allocated here, so a rational curve
  // needs a weight array there too.
  if (rat && !proj_curve->weights) return status.fail(BSNULL);
  // These fields are written before the normal and direction are checked, so a failure further
  // down leaves proj_curve with the new counts but without projected poles.
  proj_curve->order = curve->order;
  proj_curve->periodic = curve->periodic;
  proj_curve->non_uniform = curve->non_uniform;
  proj_curve->num_poles = curve->num_poles;
  proj_curve->num_knots = curve->num_knots;
  proj_curve->rational = curve->rational;
  proj_curve->phy_closed = curve->phy_closed;
  proj_curve->num_boundaries = 0;
  proj_curve->bdrys = nullptr;
  std::memmove(proj_curve->knots, curve->knots, curve->num_knots * sizeof(double));
  if (rat) std::memmove(proj_curve->weights, curve->weights, curve->num_poles * sizeof(double));
  else proj_curve->weights = nullptr;
  // The caller's normal is normalised in place.
  if (!BSnorvec(status.ptr(), n)) return FALSE;
  // The direction is normalised in a local copy, so v keeps its length, unlike n.
  double u[3] = {v[0], v[1], v[2]};
  const double lu = std::sqrt(dot3(u, u));
  if (lu == 0.0) return status.fail(BSDEGENERATE);
  for (double &c : u) c /= lu;
  // With both vectors of unit length, s is the cosine of the angle between direction and normal.
  // Near zero the direction runs along the plane, and the division by s below would have no usable
  // result.
  const double s = dot3(u, n);
  if (std::fabs(s) < BSparameters[BSTOLORTHOVEC]) return status.fail(13);
  const int np = curve->num_poles;
  ScratchArray<double, 0> cart(rat ? 3 * np : 0);
  if (rat && !cart.ok()) return status.fail(BSNOSTKMEMORY);
  for (int i = 0; i < np; ++i) {
    double P[3] = {curve->poles[3 * i], curve->poles[3 * i + 1], curve->poles[3 * i + 2]};
    if (rat)
      for (double &c : P) c /= curve->weights[i];
    const double d[3] = {p[0] - P[0], p[1] - P[1], p[2] - P[2]};
    // f is the signed distance to travel along u from P to the plane. For n = (0, 0, 1), p the
    // origin, u = (0, 0, -1) and P = (1, 2, 3), s is -1, the dot product is -3 and f is 3, which
    // leads to (1, 2, 0).
    const double f = dot3(n, d) / s;
    for (int c = 0; c < 3; ++c) {
      double q = P[c] + u[c] * f;
      if (rat) q *= curve->weights[i];
      proj_curve->poles[3 * i + c] = q;
    }
  }
  TRVboolean planar = 0;
  double nvec[3];
  // The test reads the projected poles, so it has to follow the loop. The normal it returns in
  // nvec is not used.
  BStst_plan(np, proj_curve->poles, rat ? proj_curve->weights : nullptr, &planar, nvec,
             status.ptr());
  if (status.failed()) return FALSE;
  proj_curve->planar = planar;
  return TRUE;
}

void BSrot_cv_pl(const TRVbsp_curve *in_cv, const double *pl_pt, const double *pl_vec,
                 const double *ax_pt, const double *ax_vec, TRVbsp_curve *rcv1,
                 TRVbsp_curve *rcv2, BSrc *rc) {
  RcScope status(rc, "BSrot_cv_pl");
  if (!in_cv || !pl_pt || !pl_vec || !ax_pt || !ax_vec || !rcv1 || !rcv2) {
    status.fail(BSNULL);
    return;
  }
  // Both vectors are normalised in local copies, so the caller's arrays are not changed.
  double pn[3] = {pl_vec[0], pl_vec[1], pl_vec[2]}, an[3] = {ax_vec[0], ax_vec[1], ax_vec[2]};
  if (!BSnorvec(status.ptr(), pn) || !BSnorvec(status.ptr(), an)) return;
  const double d[3] = {pl_pt[0] - ax_pt[0], pl_pt[1] - ax_pt[1], pl_pt[2] - ax_pt[2]};
  // The plane must contain the axis: the axis direction has to be perpendicular to the normal, and
  // the offset between the two given points must have no component along it.
  if (std::fabs(dot3(pn, an)) >= BSparameters[BSTOLORTHOVEC] ||
      std::fabs(dot3(pn, d)) >= BSparameters[BSTOLDIST]) {
    status.fail(BSINARG);
    return;
  }
  double V[3];
  // Both factors have unit length and are perpendicular within tolerance, so V is a unit vector to
  // working accuracy. It lies in the plane and points straight away from the axis.
  cross3(an, pn, V);
  const bool rat = in_cv->rational && in_cv->weights;
  // Both results get the same knots and weights and differ in their poles alone. Their arrays must
  // already be large enough for the input curve.
  for (TRVbsp_curve *r : {rcv1, rcv2}) {
    r->order = in_cv->order;
    r->periodic = in_cv->periodic;
    r->non_uniform = in_cv->non_uniform;
    r->num_poles = in_cv->num_poles;
    r->num_knots = in_cv->num_knots;
    std::memmove(r->knots, in_cv->knots, in_cv->num_knots * sizeof(double));
    r->phy_closed = in_cv->phy_closed;
    r->num_boundaries = in_cv->num_boundaries;
    r->planar = 1;
    r->rational = rat ? 1 : 0;
    if (rat) std::memmove(r->weights, in_cv->weights, in_cv->num_poles * sizeof(double));
  }
  // The axis is passed on as two points, one unit apart.
  const double line[6] = {ax_pt[0], ax_pt[1], ax_pt[2], ax_pt[0] + an[0], ax_pt[1] + an[1],
                          ax_pt[2] + an[2]};
  for (int i = 0; i < in_cv->num_poles; ++i) {
    double P[3] = {in_cv->poles[3 * i], in_cv->poles[3 * i + 1], in_cv->poles[3 * i + 2]};
    const double w = rat ? in_cv->weights[i] : 1.0;
    for (double &c : P) c /= w;
    double F[3];
    if (!BSproj0(status.ptr(), P, line, F)) return;
    const double e[3] = {P[0] - F[0], P[1] - F[1], P[2] - F[2]};
    const double dist = std::sqrt(dot3(e, e));
    for (int c = 0; c < 3; ++c) {
      // Turning about the axis keeps a pole's foot F and its distance, so the plane holds two
      // positions, one on each side. For the z axis and normal (0, 1, 0), V is (-1, 0, 0), and (3,
      // 4, 5) with foot (0, 0, 5) and distance 5 goes to (-5, 0, 5) and (5, 0, 5). Multiplying by
      // w restores the weighted form.
      rcv1->poles[3 * i + c] = (F[c] + dist * V[c]) * w;
      rcv2->poles[3 * i + c] = (F[c] - dist * V[c]) * w;
    }
  }
}

void BSptcvgen(const double *point, TRVshort order, TRVshort rational, TRVbsp_curve *curve,
               BSrc *rc) {
  RcScope status(rc, "BSptcvgen");
  if (!point || !curve || !curve->poles || !curve->knots || (rational && !curve->weights)) {
    status.fail(BSNULL);
    return;
  }
  // The caller supplies room for order poles, 2 * order knots and, if rational, order weights.
  curve->order = order;
  curve->periodic = 0;
  curve->non_uniform = 0;
  curve->num_poles = order;
  curve->num_knots = 2 * order;
  // Order 4 gives the knots 0 0 0 0 1 1 1 1 and four equal poles. The basis functions sum to one,
  // so the curve has the value of point at every parameter from 0 to 1.
  for (int i = 0; i < order; ++i) {
    curve->knots[i] = 0.0;
    curve->knots[order + i] = 1.0;
    std::memcpy(curve->poles + 3 * i, point, 3 * sizeof(double));
  }
  curve->rational = rational;
  // Unit weights make the weighted poles equal to the plain point, so the poles stored above need
  // no scaling.
  if (rational)
    for (int i = 0; i < order; ++i) curve->weights[i] = 1.0;
  else
    curve->weights = nullptr;
  curve->planar = 0;
  curve->phy_closed = 0;
  curve->num_boundaries = 0;
  curve->bdrys = nullptr;
}

}  // extern "C"
