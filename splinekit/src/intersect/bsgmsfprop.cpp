// Analytic data of a recognised surface from its poles, weights and knots:
// the dispatcher, the rectangular plane, the sphere, the cylinder and the
// cone. Circles and arcs are the library's rational arcs, so a circle's
// centre comes from its first three poles (three_pole_centre).
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/analytic.h"

using splinekit::RcScope;
using splinekit::copy3;
using splinekit::cross3;
using splinekit::dist3;
using splinekit::dot3;
using splinekit::sub3;
using namespace splinekit::analytic;

namespace {

// Poles of a cylinder or cone in their roles: the circle runs along u when
// n_v is 2, else along v (n_u 2).
struct RulingLayout {
  // S poles lie at one end of the rulings and T poles at the other, index for index, so S1 and T1
  // are the two ends of one line. Poles 0, 1 and 2 give the circle's centre; SE and TE are the
  // last poles of each row, read only for partial surfaces.
  double S0[3], S1[3], S2[3], SE[3], T0[3], T1[3], T2[3], TE[3];
};

bool ruling_layout(const TRVbsp_surface *sf, RulingLayout *L) {
  const long nu = sf->u_num_poles, nv = sf->v_num_poles;
  // Two poles along v are tested first, so a 2 by 2 net is refused here and does not reach the
  // other branch. The minimum of three comes from three_pole_centre, which needs S0, S1 and S2.
  if (nv == 2) {
    if (nu < 3) return false;
    upole(sf, 0, 0, L->S0);
    upole(sf, 1, 0, L->S1);
    upole(sf, 2, 0, L->S2);
    upole(sf, nu - 1, 0, L->SE);
    upole(sf, 0, 1, L->T0);
    upole(sf, 1, 1, L->T1);
    upole(sf, 2, 1, L->T2);
    upole(sf, nu - 1, 1, L->TE);
  } else {
    if (nu != 2 || nv < 3) return false;
    upole(sf, 0, 0, L->S0);
    upole(sf, 0, 1, L->S1);
    upole(sf, 0, 2, L->S2);
    upole(sf, 0, nv - 1, L->SE);
    upole(sf, 1, 0, L->T0);
    upole(sf, 1, 1, L->T1);
    upole(sf, 1, 2, L->T2);
    upole(sf, 1, nv - 1, L->TE);
  }
  return true;
}

// The checks both cylinders and cones start with: a record with a
// rational surface in the ruling layout.
bool ruling_record(RcScope &status, const BSgeom_bsp_surf *rec, RulingLayout *L) {
  // When this returns false the failure is already recorded in status, so callers just return. A
  // missing record or surface gives BSNULL; a non-rational surface or an unsuitable net gives
  // BSINARG.
  if (!rec || !rec->bspsf) return status.fail(BSNULL);
  const TRVbsp_surface *sf = rec->bspsf;
  if (!sf->rational || !sf->weights || !ruling_layout(sf, L)) return status.fail(BSINARG);
  return true;
}

// Unit normal about which the circle through s0 (next pole s1, centre c) runs
// counter-clockwise.
bool circle_sense(BSrc *rc, const double *c, const double *s0, const double *s1, double *t) {
  // With c at the origin, s0 = (1,0,0) and s1 = (1,1,0), the unit directions are (1,0,0) and
  // (0.707,0.707,0), and their normalised cross product t is (0,0,1).
  double sv[3], ev[3];
  if (!unit_between(rc, c, s0, sv) || !unit_between(rc, c, s1, ev)) return false;
  cross3(sv, ev, t);
  return BSnorvec(rc, t) != 0;
}

}  // namespace

extern "C" {

void BSgmsfprop(BSgeom_bsp_surf *gm_sf, BSrc *rc) {
  RcScope status(rc, "BSgmsfprop");
  if (!gm_sf || !gm_sf->bspsf) {
    status.fail(BSNULL);
    return;
  }
  // Codes that share a routine are told apart again inside it: 4 and 5 add the end of a partial
  // arc to the cylinder and the cone, 8 adds two angles to the sphere. An unlisted code only
  // records BSNOTANALYTIC.
  switch (gm_sf->type) {
    case 0: BSrecplprop(gm_sf, status.ptr()); break;
    case 1: case 8: BSsph_prop(gm_sf, status.ptr()); break;
    case 2: case 4: BScyl_prop(gm_sf, status.ptr()); break;
    case 97: BSsfprjprop(gm_sf, status.ptr()); break;
    case 98: BSsfrevprop(gm_sf, status.ptr()); break;
    case 3: case 5: BScone_prop(gm_sf, status.ptr()); break;
    case 6: case 7: BStorus_prp(gm_sf, status.ptr()); break;
    default: status.fail(BSNOTANALYTIC); break;
  }
}

void BSrecplprop(BSgeom_bsp_surf *rec_pl, BSrc *rc) {
  RcScope status(rc, "BSrecplprop");
  if (!rec_pl || !rec_pl->bspsf) {
    status.fail(BSNULL);
    return;
  }
  const TRVbsp_surface *sf = rec_pl->bspsf;
  if (sf->u_num_poles != 2 || sf->v_num_poles != 2) {
    status.fail(BSINARG);
    return;
  }
  // Opened after the argument checks, so a record refused above keeps its geom_prop.
  PropScope prop(&rec_pl->geom_prop, status.ptr());
  rec_pl->reg_constr = 1;
  rec_pl->gencv_ind = 0;
  copy3(sf->poles, rec_pl->pt1);
  copy3(sf->poles + 3, rec_pl->pt2);
  copy3(sf->poles + 6, rec_pl->pt3);
  copy3(sf->poles + 9, rec_pl->pt4);
  // Both edges start at pt1; pt4 is stored but enters no computation. Poles (0,0,0), (2,0,0),
  // (0,3,0), (2,3,0) give vec2 = (1,0,0), vec3 = (0,1,0), the normal vec1 = (0,0,1), len1 = 2 and
  // len2 = 3.
  sub3(rec_pl->pt2, rec_pl->pt1, rec_pl->vec2);
  sub3(rec_pl->pt3, rec_pl->pt1, rec_pl->vec3);
  if (!BSnorvec(status.ptr(), rec_pl->vec2) || !BSnorvec(status.ptr(), rec_pl->vec3)) return;
  cross3(rec_pl->vec2, rec_pl->vec3, rec_pl->vec1);
  if (!BSnorvec(status.ptr(), rec_pl->vec1)) return;
  rec_pl->len1 = dist3(rec_pl->pt1, rec_pl->pt2);
  rec_pl->len2 = dist3(rec_pl->pt1, rec_pl->pt3);
}

void BSsph_prop(BSgeom_bsp_surf *quad_sph, BSrc *rc) {
  RcScope status(rc, "BSsph_prop");
  if (!quad_sph || !quad_sph->bspsf) {
    status.fail(BSNULL);
    return;
  }
  const TRVbsp_surface *sf = quad_sph->bspsf;
  if (!sf->rational || !sf->weights) {
    status.fail(BSINARG);
    return;
  }
  PropScope prop(&quad_sph->geom_prop, status.ptr());
  quad_sph->reg_constr = 1;
  // The axis first: it tells which direction carries the meridians. Flag 0:
  // the circles of revolution run along v, the meridians along u (row 0);
  // flag 1: the reverse, the meridian is column 0.
  double apt[3], axis[3];
  TRVshort flag = 0;
  BSaxsfrev(sf, apt, axis, &flag, status.ptr());
  if (status.failed()) return;
  const bool along_v = flag != 0;
  quad_sph->gencv_ind = along_v ? 1 : 0;
  const long nmer = along_v ? sf->v_num_poles : sf->u_num_poles;
  // The centre needs three poles along the meridian, and the sense of revolution needs a second
  // pole across it (T below).
  if (nmer < 3 || (along_v ? sf->u_num_poles : sf->v_num_poles) < 2) {
    status.fail(BSINARG);
    return;
  }
  auto mer = [&](long k, long r, double *out) {  // k along the meridian, r along the revolution
    if (along_v) upole(sf, r, k, out);
    else upole(sf, k, r, out);
  };
  // T is M1 moved one pole along the revolution. M1 is used for this rather than M0, because M0
  // may sit on the axis, where it has no radial direction.
  double M0[3], M1[3], M2[3], T[3];
  mer(0, 0, M0);
  mer(1, 0, M1);
  mer(2, 0, M2);
  mer(1, 1, T);
  if (!three_pole_centre(status.ptr(), M0, M1, M2, quad_sph->pt1)) return;
  quad_sph->len1 = dist3(quad_sph->pt1, M0);
  double Q[3], s[3], e[3], vec1[3];
  // The cross product of the radial directions orients the axis by the way the revolution runs,
  // whatever the sign of axis. With the centre at the origin, radius 1, M1 = (1,0,1) and T =
  // (1,1,1), Q is (0,0,1), s is (1,0,0) and vec1 is (0,0,1), so pt2 and pt4 become (0,0,1) and
  // (0,0,-1).
  if (!project_on_axis(status.ptr(), M1, quad_sph->pt1, axis, Q)) return;
  if (!unit_between(status.ptr(), Q, M1, s) || !unit_between(status.ptr(), Q, T, e)) return;
  cross3(s, e, vec1);
  if (!BSnorvec(status.ptr(), vec1)) return;
  copy3(vec1, quad_sph->vec1);
  axpy3(quad_sph->pt1, quad_sph->len1, vec1, quad_sph->pt2);
  axpy3(quad_sph->pt1, -quad_sph->len1, vec1, quad_sph->pt4);
  // Type 1 keeps the two axis points in pt2 and pt4 and takes M2, the end of the first meridian
  // arc, as its third point.
  if (quad_sph->type == 1) {
    copy3(M2, quad_sph->pt3);
    if (!unit_between(status.ptr(), quad_sph->pt1, quad_sph->pt2, quad_sph->vec1)) return;
    if (!unit_between(status.ptr(), quad_sph->pt1, quad_sph->pt3, quad_sph->vec2)) return;
    unit_between(status.ptr(), quad_sph->pt1, quad_sph->pt4, quad_sph->vec3);
    return;
  }
  // For the other types pt3 and pt4 are the ends of the meridian, so the axis point put in pt4
  // above is replaced.
  copy3(M0, quad_sph->pt3);
  mer(nmer - 1, 0, quad_sph->pt4);
  if (!BSnorvec(status.ptr(), quad_sph->vec1)) return;
  if (!unit_between(status.ptr(), quad_sph->pt1, quad_sph->pt3, quad_sph->vec3)) return;
  if (!unit_between(status.ptr(), quad_sph->pt1, quad_sph->pt4, quad_sph->vec4)) return;
  double g[3];
  // Ends in the same or opposite directions span no plane. A meridian from (0,0,-1) to (0,0,1) has
  // dot product -1, so the direction to M1 stands in for vec4 when the plane's normal vec2 is
  // formed.
  if (std::fabs(std::fabs(dot3(quad_sph->vec3, quad_sph->vec4)) - 1.0) < dot_tol()) {
    if (!unit_between(status.ptr(), quad_sph->pt1, M1, g)) return;
  } else {
    copy3(quad_sph->vec4, g);
  }
  cross3(quad_sph->vec3, g, quad_sph->vec2);
  if (!BSnorvec(status.ptr(), quad_sph->vec2)) return;
  if (quad_sph->type != 8) return;
  double b[3];
  // vec3, b and vec2 form a right-handed frame, in which the meridian's end pt4 is measured from
  // its start.
  cross3(quad_sph->vec2, quad_sph->vec3, b);
  if (!BSnorvec(status.ptr(), b)) return;
  if (!quad_angle(status.ptr(), quad_sph->pt1, quad_sph->vec3, b, quad_sph->vec2, quad_sph->pt4,
                  &quad_sph->len2))
    return;
  // A zero angle means that the end falls on the start, which is a full turn.
  if (quad_sph->len2 == 0.0) quad_sph->len2 = kTwoPi;
  double b2[3];
  cross3(quad_sph->vec1, s, b2);
  if (!BSnorvec(status.ptr(), b2)) return;
  // Middle of the meridian range at the start and end of the revolution.
  const double mm = along_v ? 0.5 * (v_start(sf) + v_end(sf)) : 0.5 * (u_start(sf) + u_end(sf));
  double ev[1][3];
  if (along_v) BSsfeval(sf, u_start(sf), mm, 0, ev, status.ptr());
  else BSsfeval(sf, mm, v_start(sf), 0, ev, status.ptr());
  if (status.failed()) return;
  copy3(ev[0], quad_sph->pt5);
  if (along_v) BSsfeval(sf, u_end(sf), mm, 0, ev, status.ptr());
  else BSsfeval(sf, mm, v_end(sf), 0, ev, status.ptr());
  if (status.failed()) return;
  copy3(ev[0], quad_sph->pt6);
  copy3(s, quad_sph->vec5);
  double R[3];
  // Mid-meridian need not be on the equator, so pt6 is first brought into the plane through the
  // centre across the axis; the angle is then taken there from s.
  if (!BSproj1(status.ptr(), quad_sph->pt6, quad_sph->vec1, quad_sph->pt1, R)) return;
  if (!quad_angle(status.ptr(), quad_sph->pt1, s, b2, quad_sph->vec1, R, &quad_sph->len3)) return;
  if (quad_sph->len3 == 0.0) quad_sph->len3 = kTwoPi;
}

void BScyl_prop(BSgeom_bsp_surf *quad_cyl, BSrc *rc) {
  RcScope status(rc, "BScyl_prop");
  RulingLayout L;
  if (!ruling_record(status, quad_cyl, &L)) return;
  PropScope prop(&quad_cyl->geom_prop, status.ptr());
  quad_cyl->reg_constr = 1;
  quad_cyl->gencv_ind = 0;
  const bool partial = quad_cyl->type == 4;
  copy3(L.S0, quad_cyl->pt3);
  if (partial) copy3(L.SE, quad_cyl->pt4);
  if (!three_pole_centre(status.ptr(), L.S0, L.S1, L.S2, quad_cyl->pt1)) return;
  quad_cyl->len1 = dist3(quad_cyl->pt1, quad_cyl->pt3);
  double h[3];
  // h runs along the ruling from S0 to T0. Adding it to the first centre gives the second, so the
  // T circle needs no centre computation of its own.
  sub3(L.T0, L.S0, h);
  quad_cyl->len2 = splinekit::norm3(h);
  for (int c = 0; c < 3; ++c) quad_cyl->pt2[c] = quad_cyl->pt1[c] + h[c];
  if (!unit_between(status.ptr(), quad_cyl->pt1, quad_cyl->pt2, quad_cyl->vec1)) return;
  if (!unit_between(status.ptr(), quad_cyl->pt1, quad_cyl->pt3, quad_cyl->vec2)) return;
  if (partial && !unit_between(status.ptr(), quad_cyl->pt1, quad_cyl->pt4, quad_cyl->vec3)) return;
  double t[3];
  if (!circle_sense(status.ptr(), quad_cyl->pt1, L.S0, L.S1, t)) return;
  // Normalised only now, since len2 and pt2 needed its full length.
  if (!BSnorvec(status.ptr(), h)) return;
  // The circle must run counter-clockwise about vec1. If it does not, the ends trade places: S0 =
  // (1,0,0), S1 = (1,1,0), T0 = (1,0,-5) give t = (0,0,1) against h = (0,0,-1), so pt1 becomes
  // (0,0,-5), pt2 the origin and vec1 (0,0,1). The radial directions vec2 and vec3 are the same at
  // both ends and stay.
  if (dot3(t, h) < 0.0) {
    quad_cyl->reg_constr = 0;
    copy3(L.T0, quad_cyl->pt3);
    if (partial) copy3(L.TE, quad_cyl->pt4);
    copy3(t, quad_cyl->vec1);
    double tmp[3];
    copy3(quad_cyl->pt1, tmp);
    copy3(quad_cyl->pt2, quad_cyl->pt1);
    copy3(tmp, quad_cyl->pt2);
  }
  // Measured after the possible exchange, so that pt1, pt4 and vec1 belong to the same end.
  if (partial) {
    double b[3];
    cross3(quad_cyl->vec1, quad_cyl->vec2, b);
    if (!BSnorvec(status.ptr(), b)) return;
    quad_angle(status.ptr(), quad_cyl->pt1, quad_cyl->vec2, b, quad_cyl->vec1, quad_cyl->pt4,
               &quad_cyl->len3);
  }
}

void BScone_prop(BSgeom_bsp_surf *cone, BSrc *rc) {
  RcScope status(rc, "BScone_prop");
  RulingLayout L;
  if (!ruling_record(status, cone, &L)) return;
  const double dtol = dist_tol();
  PropScope prop(&cone->geom_prop, status.ptr());
  cone->reg_constr = 1;
  cone->flag1 = 0;
  cone->gencv_ind = 0;
  const bool partial = cone->type == 5;
  copy3(L.S0, cone->pt3);
  copy3(L.T0, cone->pt4);
  if (partial) {
    copy3(L.SE, cone->pt6);
    copy3(L.TE, cone->pt7);
  }
  // An end is a point when its first and third poles lie within dtol of the second. Such an end
  // has no circle to take a centre from, so the pole itself is used. flag1 is 2 for a point at
  // pt1, 1 for a point at pt2 and 0 for neither.
  auto is_point = [dtol](const double *a, const double *b, const double *c) {
    return dist3(a, b) <= dtol && dist3(c, b) <= dtol;
  };
  if (is_point(L.S0, L.S1, L.S2)) {
    copy3(L.S0, cone->pt1);
    cone->flag1 = 2;
  } else if (!three_pole_centre(status.ptr(), L.S0, L.S1, L.S2, cone->pt1)) {
    return;
  }
  if (is_point(L.T0, L.T1, L.T2)) {
    copy3(L.T0, cone->pt2);
    cone->flag1 = 1;
  } else if (!three_pole_centre(status.ptr(), L.T0, L.T1, L.T2, cone->pt2)) {
    return;
  }
  cone->len3 = dist3(cone->pt1, cone->pt2);
  cone->len1 = dist3(cone->pt1, cone->pt3);
  cone->len2 = dist3(cone->pt2, cone->pt4);
  // Equal end radii: the rulings are parallel and there is no apex. Such a
  // surface is a cylinder (BScyl_prop); a cone record would describe nothing.
  if (cone->flag1 == 0 && std::fabs(cone->len1 - cone->len2) <= dtol) {
    status.fail(BSINARG);
    return;
  }
  // The apex pt5 is where the lines S0-T0 and S1-T1 meet; the midpoint of their nearest points
  // absorbs rounding. For S0 = (2,0,0), T0 = (1,0,1), S1 = (2,2,0), T1 = (1,1,1) it is (0,0,2).
  // len5 is taken before r0 is normalised.
  double r0[3], r1[3];
  sub3(cone->pt4, cone->pt3, r0);
  cone->len5 = splinekit::norm3(r0);
  if (!BSnorvec(status.ptr(), r0) || !unit_between(status.ptr(), L.S1, L.T1, r1)) return;
  {
    TRVboolean parallel = 0;
    double dist = 0.0, q1[3], q2[3];
    if (!BSlldist(status.ptr(), L.S0, L.S1, r0, r1, &parallel, &dist, q1, q2)) return;
    mid3(q1, q2, cone->pt5);
  }
  if (!unit_between(status.ptr(), cone->pt1, cone->pt2, cone->vec1)) return;
  const bool apex1 = cone->flag1 == 2;
  // Radial directions come from the end that has a radius; at a point end the difference would be
  // zero.
  sub3(apex1 ? cone->pt4 : cone->pt3, apex1 ? cone->pt2 : cone->pt1, cone->vec2);
  if (splinekit::norm3(cone->vec2) > dtol && !BSnorvec(status.ptr(), cone->vec2)) return;
  if (partial) {
    sub3(apex1 ? cone->pt7 : cone->pt6, apex1 ? cone->pt2 : cone->pt1, cone->vec3);
    if (splinekit::norm3(cone->vec3) > dtol && !BSnorvec(status.ptr(), cone->vec3)) return;
  }
  // The sine of the half angle is radius over distance to the apex along the ruling: radius 2 at
  // (2,0,0) with apex (0,0,2) gives 2 / 2.828, so len4 is 0.785. The clamp keeps rounding just
  // past 1 from making asin return NaN.
  double x = apex1 ? cone->len2 / dist3(cone->pt4, cone->pt5) : cone->len1 / dist3(cone->pt3, cone->pt5);
  x = std::max(-1.0, std::min(1.0, x));
  cone->len4 = std::asin(x);
  double t[3], r[3];
  if (apex1) {
    if (!circle_sense(status.ptr(), cone->pt2, L.T0, L.T1, t)) return;
  } else if (!circle_sense(status.ptr(), cone->pt1, L.S0, L.S1, t)) {
    return;
  }
  if (!unit_between(status.ptr(), L.S0, L.T0, r)) return;
  // The ruling can stand in for the axis here, as its radial part is perpendicular to t. On a
  // reversal all paired data change ends together, flag1 included; vec2, vec3, the apex and the
  // half angle hold for both ends.
  if (dot3(t, r) < 0.0) {
    cone->reg_constr = 0;
    double tmp[3];
    auto swap3 = [&tmp](double *a, double *b) {
      copy3(a, tmp);
      copy3(b, a);
      copy3(tmp, b);
    };
    swap3(cone->pt1, cone->pt2);
    swap3(cone->pt3, cone->pt4);
    if (partial) swap3(cone->pt6, cone->pt7);
    for (double &c : cone->vec1) c = -c;
    if (cone->flag1 == 1) cone->flag1 = 2;
    else if (cone->flag1 == 2) cone->flag1 = 1;
    std::swap(cone->len1, cone->len2);
  }
  if (partial) {
    // Read again from flag1, because the exchange above may have made apex1 out of date.
    const bool a1 = cone->flag1 == 2;
    double b[3];
    cross3(cone->vec1, cone->vec2, b);
    if (!BSnorvec(status.ptr(), b)) return;
    quad_angle(status.ptr(), a1 ? cone->pt2 : cone->pt1, cone->vec2, b, cone->vec1,
               a1 ? cone->pt7 : cone->pt6, &cone->len6);
  }
}

}  // extern "C"
