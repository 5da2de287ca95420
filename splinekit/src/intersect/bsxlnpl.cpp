// Lines against planes: the closed form, the plane member of the analytic
// line intersections and the (u, v) of points on a rectangular plane.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/analytic.h"

using splinekit::RcScope;
using splinekit::copy3;
using splinekit::dist3;
using splinekit::dot3;
using splinekit::sub3;
using namespace splinekit::analytic;

namespace {

// Foot of t on the edge line through origin along edge, looking along
// across; flag 1 when t lies on the rectangle's side within extent. The
// distance from origin along the edge is returned in *along.
bool edge_test(BSrc *rc, const double *t, const double *across, const double *origin,
               const double *edge, double extent, TRVshort *flag, double *along) {
  TRVboolean parallel = 0;
  double dist = 0.0, q1[3], q2[3];
  if (!BSlldist(rc, t, origin, across, edge, &parallel, &dist, q1, q2)) return false;
  // Lines that stay apart leave *flag and *along as the caller set them, so both need a starting
  // value.
  if (dist > dist_tol()) return true;  // flag unchanged
  double F[3], w[3];
  mid3(q1, q2, F);
  sub3(t, F, w);
  const double lw = splinekit::norm3(w);
  // t lies on the edge itself: w is too short to be normalised for the side test.
  if (lw <= dist_tol()) {
    *flag = 1;
  } else if (dot3(w, across) / lw > 0.0 && dist3(F, t) <= extent + dist_tol()) {
    *flag = 1;
  } else {
    *flag = 0;
    return true;
  }
  *along = dist3(F, origin);
  // The distance has no sign, so a point behind origin looks like one ahead of it; BSprptsrcpl
  // rules it out with a second call in which the two edges change roles.
  return true;
}

}  // namespace

extern "C" {

void BSxlnpl(BSrc *rc, const double *norm, const double *q, const double *p1, const double *p2,
             double *intx) {
  RcScope status(rc, "BSxlnpl");
  double v[3];
  if (!unit_between(status.ptr(), p1, p2, v)) return;
  const double d1 = dot3(v, norm);
  double qp[3];
  sub3(q, p1, qp);
  const double d2 = dot3(norm, qp);
  // norm has to be of unit length: d2 is then the distance of p1 from the plane, which tells a
  // line in the plane from one beside it.
  if (std::fabs(d1) <= dot_tol()) {
    status.fail(std::fabs(d2) < dist_tol() ? BSCOINCLINES : BSPARALLEL);
    return;
  }
  // With d1 = 0.5 and d2 = 4 the point lies 8 along v from p1. A negative ratio puts it behind p1,
  // as the line is unbounded.
  axpy3(p1, d2 / d1, v, intx);
}

void BSprptsrcpl(BSgeom_bsp_surf *rec_pl, int num_pts, const TRVpoint *points, double *uv_pars,
                 TRVshort *on_pl, BSrc *rc) {
  RcScope status(rc, "BSprptsrcpl");
  if (!rec_pl->geom_prop) {
    BSrecplprop(rec_pl, status.ptr());
    if (status.failed()) return;
  }
  const TRVbsp_surface *sf = rec_pl->bspsf;
  // Knots 1 and 2 bound the parameter range of a patch of order 2 with two poles each way.
  const double us = sf->u_knots[1], ue = sf->u_knots[2], vs = sf->v_knots[1], ve = sf->v_knots[2];
  for (int i = 0; i < num_pts; ++i) {
    on_pl[i] = 0;
    double &u = uv_pars[2 * i], &v = uv_pars[2 * i + 1];
    u = v = 0.0;
    double T[3];
    if (!BSproj1(status.ptr(), points[i], rec_pl->vec1, rec_pl->pt1, T)) return;
    double a = 0.0, b = 0.0;
    if (!edge_test(status.ptr(), T, rec_pl->vec3, rec_pl->pt1, rec_pl->vec2, rec_pl->len2, &on_pl[i], &a))
      return;
    if (on_pl[i] != 1) continue;
    // Within tolerance of the far edge u becomes exactly ue; otherwise a = 1 on a length of 4
    // gives the fraction 0.25.
    u = std::fabs(a - rec_pl->len1) < dist_tol() ? ue : on_range(us, ue, a / rec_pl->len1);
    TRVshort flag = 1;
    // A negative b marks that no distance was returned; v then stays 0.
    b = -1.0;
    if (!edge_test(status.ptr(), T, rec_pl->vec2, rec_pl->pt1, rec_pl->vec3, rec_pl->len1, &flag, &b))
      return;
    on_pl[i] = flag;
    if (flag == 1 && b >= 0.0)
      v = std::fabs(b - rec_pl->len2) < dist_tol() ? ve : on_range(vs, ve, b / rec_pl->len2);
    // 2 when the point itself lies in the plane, 1 when just its projection falls on the
    // rectangle.
    if (on_pl[i] == 1 && splinekit::dist3_sq(points[i], T) < dist_sqtol()) on_pl[i] = 2;
  }
}

void BSxlngmpl(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *surf,
               double *intx, double *uvpar, BSrc *rc) {
  RcScope status(rc, "BSxlngmpl");
  if (!surf->geom_prop && surf->type == 0) {
    BSrecplprop(surf, status.ptr());
    if (status.failed()) return;
  }
  double second[3];
  if (infinite) {
    // For an infinite line p2 is a direction, not a point.
    for (int c = 0; c < 3; ++c) second[c] = p1[c] + p2[c];
  } else {
    copy3(p2, second);
  }
  BSxlnpl(status.ptr(), surf->vec1, surf->pt1, p1, second, intx);
  if (status.failed()) return;
  if (!infinite) {
    int code = 0;
    double par = 0.0;
    BSprptonln(p1, p2, intx, &code, &par, status.ptr());
    if (status.failed()) return;
    if (code == 0) {
      status.fail(BSPARALLEL);
      return;
    }
  }
  // For other surface types uvpar is left unwritten.
  if (surf->type != 0) return;
  TRVshort flag = 0;
  const TRVpoint *pt = reinterpret_cast<const TRVpoint *>(intx);
  BSprptsrcpl(surf, 1, pt, uvpar, &flag, status.ptr());
  if (status.failed()) return;
  if (flag == 0) status.fail(BSPARALLEL);
}

}  // extern "C"
