// Lines against circular cylinders given by axis, radius, height and sweep,
// and the (u, v) of points on a cylinder record.
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/analytic.h"
#include "splinekit/internal/geometry.h"

using splinekit::RcScope;
using splinekit::copy3;
using splinekit::cross3;
using splinekit::dist3;
using splinekit::dot3;
using splinekit::sub3;
using namespace splinekit::analytic;

namespace {

// Both dot products above -dist_tol: p between the planes through a and b
// normal to dir (a before b along dir).
bool between(const double *dir, const double *a, const double *p, const double *b) {
  double d1[3], d2[3];
  sub3(p, a, d1);
  sub3(b, p, d2);
  return dot3(dir, d1) > -dist_tol() && dot3(dir, d2) > -dist_tol();
}

// Start and end seam lines of a (partial) cylinder: first point and a
// second point each.
bool seam_lines(BSrc *rc, const double *bc, const double *w, double rad, const double *stvec,
                TRVshort bounded, const double *hc, TRVshort partial, double swang, double st[2][3],
                double en[2][3]) {
  axpy3(bc, rad, stvec, st[0]);
  double top[3];
  if (bounded) copy3(hc, top);
  else for (int c = 0; c < 3; ++c) top[c] = bc[c] + w[c];
  double d[3];
  sub3(top, bc, d);
  for (int c = 0; c < 3; ++c) st[1][c] = st[0][c] + d[c];
  if (!partial) return true;
  const TRVshort dirflag = 1;
  if (!BSroto(rc, bc, top, &dirflag, &swang, st[0], en[0])) return false;
  for (int c = 0; c < 3; ++c) en[1][c] = en[0][c] + d[c];
  return true;
}

// Replaces p by its projection on the line when within dist_tol; TRUE when it did.
bool snap_to(BSrc *rc, const double line[2][3], double *p, bool *snapped) {
  double q[3];
  *snapped = false;
  if (!project_on_line(rc, p, line[0], line[1], q)) return false;
  if (dist3(p, q) < dist_tol()) {
    copy3(q, p);
    *snapped = true;
  }
  return true;
}

// Seam correction of the angular parameters of a point sequence on a
// closed direction: a parameter on the start of the range moves to its end
// when the sequence reaches the seam from that side.
void tstparsBSprptscyl(double u_stpar, double u_endpar, int num_pts, TRVshort angle,
                       double *uv_pars) {
  const double end = angle ? kTwoPi : u_endpar;
  const double mid = angle ? kPi : 0.5 * (u_stpar + u_endpar);
  auto u = [uv_pars](int i) -> double & { return uv_pars[2 * i]; };
  if (num_pts > 2) {
    if (u(0) == u_stpar && u(2) < u(1)) u(0) = end;
    const int n = num_pts;
    if (u(n - 1) == u_stpar && u(n - 2) > u(n - 3)) u(n - 1) = end;
  } else if (num_pts == 2) {
    if (u(0) == u_stpar) {
      if (u(1) > mid) u(0) = end;
    } else if (u(1) == u_stpar) {
      if (u(0) > mid) u(1) = end;
    }
  }
}

// The crossing of a line with a cylinder from the closest points of axis and
// line (axis_pt, line_pt, as BSlldist gives them).
void crossings_from_closest(const double *bc, const double *w, double rad, const double *stvec,
                            TRVshort cyl_bounded, const double *hc, TRVshort cyl_partial, double swang,
                            const double *pt, const double *u, TRVshort ln_bounded, const double *lnendpt,
                            double *A, double a, const double *tvec, const double *axis_pt,
                            const double *line_pt, int *num, TRVpoint *intpts, RcScope &status) {
  sub3(line_pt, axis_pt, A);
  const double aw = dot3(A, w);
  const double coef[3] = {dot3(A, A) - aw * aw - rad * rad, 2.0 * dot3(A, tvec), a};
  const TRVshort degree = 2;
  double re[2] = {0, 0}, im[2] = {0, 0};
  if (!BSrpoly(status.ptr(), coef, &degree, re, im)) return;
  TRVpoint cand[2];
  int nc = 0;
  for (int k = 0; k < 2; ++k)
    if (std::fabs(im[k]) < 1e-7) axpy3(line_pt, re[k], u, cand[nc++]);
  if (nc == 0) return;
  TRVpoint kept[2];
  int nk = 0;
  for (int k = 0; k < nc; ++k) {
    if (cyl_bounded && !between(w, bc, cand[k], hc)) continue;
    if (ln_bounded && !between(u, pt, cand[k], lnendpt)) continue;
    copy3(cand[k], kept[nk++]);
  }
  if (!cyl_partial) {
    for (int k = 0; k < nk; ++k) copy3(kept[k], intpts[k]);
    *num = nk;
    return;
  }
  double st[2][3], en[2][3];
  if (!seam_lines(status.ptr(), bc, w, rad, stvec, cyl_bounded, hc, 1, swang, st, en)) return;
  double top[3];
  if (cyl_bounded) copy3(hc, top);
  else for (int c = 0; c < 3; ++c) top[c] = bc[c] + w[c];
  double ax2[3];
  cross3(w, stvec, ax2);
  if (!BSnorvec(status.ptr(), ax2)) return;
  for (int k = 0; k < nk; ++k) {
    bool snapped = false;
    if (!snap_to(status.ptr(), st, kept[k], &snapped)) return;
    if (!snapped && !snap_to(status.ptr(), en, kept[k], &snapped)) return;
    if (!snapped) {
      double foot[3], ang = 0.0;
      if (!project_on_line(status.ptr(), kept[k], bc, top, foot)) return;
      if (!quad_angle(status.ptr(), foot, stvec, ax2, w, kept[k], &ang)) return;
      if (ang > swang + kAngTol) continue;
    }
    copy3(kept[k], intpts[(*num)++]);
  }
}

// BSxlngmcyl's general chain after the shared prelude: BSxcylln, the
// segment's points, BSprptscyl.
void chainBSxlngmcyl(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                     const double *dir, TRVpoint *intpts, double *uvpars, int *npts, RcScope &status) {
  TRVshort code = 0;
  int num = 0;
  BSxcylln(geom_surf->pt1, geom_surf->vec1, geom_surf->len1, geom_surf->vec2, geom_surf->bounded,
           geom_surf->pt2, geom_surf->type == 4, geom_surf->len3, p1, dir, &code, &num, intpts,
           status.ptr());
  if (status.failed()) return;
  if (code == 0) {
    status.fail(BSPARALLEL);
    return;
  }
  if (code == 3) {
    status.fail(BSCOINCLINES);
    return;
  }
  if (!line_points_kept(status.ptr(), p1, p2, infinite, intpts, &num)) return;
  *npts = num;
  if (geom_surf->bounded) {
    TRVshort flags[2];
    BSprptscyl(geom_surf, num, intpts, 0, uvpars, flags, status.ptr());
  }
}

}  // namespace

extern "C" {

void BSxbdcyllnh(const double *bc, const double *w, double rad, const double *stvec,
                 TRVshort cyl_bounded, const double *hc, TRVshort cyl_partial, double swang,
                 const double *pt, const double *u, TRVshort ln_bounded, const double *lnendpt,
                 double *A, double a, const double *tvec, int *num, TRVpoint *intpts, BSrc *rc) {
  RcScope status(rc, "BSxbdcyllnh");
  *num = 0;
  TRVboolean parallel = 0;
  double dist = 0.0, axis_pt[3], line_pt[3];
  if (!BSlldist(status.ptr(), bc, pt, w, u, &parallel, &dist, axis_pt, line_pt)) return;
  crossings_from_closest(bc, w, rad, stvec, cyl_bounded, hc, cyl_partial, swang, pt, u, ln_bounded, lnendpt, A,
                         a, tvec, axis_pt, line_pt, num, intpts, status);
}

void BSxbdcyllnt(double tol, const double *bc, const double *w, double rad, const double *stvec,
                 TRVshort cyl_bounded, const double *hc, TRVshort cyl_partial, double swang,
                 const double *pt, const double *u, TRVshort ln_bounded, const double *lnendpt,
                 int *num, TRVpoint *intpts, BSrc *rc) {
  RcScope status(rc, "BSxbdcyllnt");
  *num = 0;
  TRVboolean parallel = 0;
  double mdist = 0.0, axis_pt[3], line_pt[3];
  if (!BSlldist(status.ptr(), bc, pt, w, u, &parallel, &mdist, axis_pt, line_pt)) return;
  if (std::fabs(mdist - rad) < tol) {
    double v1[3], P[3], touch[3];
    if (!unit_between(status.ptr(), axis_pt, line_pt, v1)) return;
    axpy3(axis_pt, rad, v1, touch);
    mid3(touch, line_pt, P);
    copy3(P, intpts[0]);
    bool ok = true;
    if (cyl_bounded && !between(w, bc, P, hc)) ok = false;
    if (ok && ln_bounded && !between(u, pt, P, lnendpt)) ok = false;
    if (ok && cyl_partial) {
      double foot[3], pv[3], axis_end[3];
      for (int c = 0; c < 3; ++c) axis_end[c] = bc[c] + w[c];
      if (!project_on_line(status.ptr(), P, bc, axis_end, foot)) return;
      if (!unit_between(status.ptr(), foot, P, pv)) return;
      const double d = dot3(stvec, pv);
      double ang = d > 1.0 - kAngTol ? 0.0 : d < kAngTol - 1.0 ? kPi : std::acos(d);
      double nvec[3];
      cross3(w, stvec, nvec);
      if (dot3(pv, nvec) < -kAngTol) ang = kTwoPi - ang;
      if (ang > swang) ok = false;
    }
    *num = ok ? 1 : 0;
  } else {
    double A[3], tvec[3];
    sub3(pt, bc, A);
    const double d1 = dot3(u, w);
    const double a = 1.0 - d1 * d1;
    for (int c = 0; c < 3; ++c) tvec[c] = u[c] - d1 * w[c];
    // The closest points of axis and line are known already: the crossings
    // follow from them directly (as BSxbdcyllnh, without a second BSlldist).
    {
      RcScope inner(status.ptr(), "BSxbdcyllnh");
      crossings_from_closest(bc, w, rad, stvec, cyl_bounded, hc, cyl_partial, swang, pt, u, ln_bounded,
                             lnendpt, A, a, tvec, axis_pt, line_pt, num, intpts, inner);
    }
    if (status.failed()) return;
  }
  double st[2][3], en[2][3];
  if (!seam_lines(status.ptr(), bc, w, rad, stvec, cyl_bounded, hc, cyl_partial, swang, st, en)) return;
  for (int k = 0; k < *num; ++k) {
    bool snapped = false;
    if (!snap_to(status.ptr(), st, intpts[k], &snapped)) return;
    if (!snapped && cyl_partial && !snap_to(status.ptr(), en, intpts[k], &snapped)) return;
  }
}

void BSxbdcylln(const double *bc, const double *w, double rad, const double *stvec,
                TRVshort cyl_bounded, const double *hc, TRVshort cyl_partial, double swang,
                const double *pt, const double *u, TRVshort ln_bounded, const double *lnendpt,
                int *num, TRVpoint *intpts, BSrc *rc) {
  RcScope status(rc, "BSxbdcylln");
  BSxbdcyllnt(dist_tol(), bc, w, rad, stvec, cyl_bounded, hc, cyl_partial, swang, pt, u, ln_bounded,
              lnendpt, num, intpts, status.ptr());
}

void BSxcylln(const double *bc, const double *w, double rad, const double *stvec, TRVshort cbounded,
              const double *hc, TRVshort cpartial, double swang, const double *pt, const double *u,
              TRVshort *code, int *num, TRVpoint *intpts, BSrc *rc) {
  RcScope status(rc, "BSxcylln");
  *code = 0;
  *num = 0;  // a miss reports no point, whatever the caller's variable held
  const double dotp = dot3(u, w);
  if (std::fabs(std::fabs(dotp) - 1.0) >= dot_tol()) {
    BSxbdcylln(bc, w, rad, stvec, cbounded, hc, cpartial, swang, pt, u, 0, pt, num, intpts,
               status.ptr());
    if (status.failed()) return;
    *code = static_cast<TRVshort>(*num == 1 ? 1 : *num == 2 ? 2 : 0);
    return;
  }
  double rep[3], second[3];
  const bool opposite = std::fabs(dotp + 1.0) < dot_tol();
  for (int c = 0; c < 3; ++c) {
    rep[c] = opposite ? 0.5 * (w[c] - u[c]) : 0.5 * (w[c] + u[c]);
    second[c] = pt[c] + rep[c];
  }
  double bc_proj[3];
  if (!project_on_line(status.ptr(), bc, pt, second, bc_proj)) return;
  if (std::fabs(dist3(bc, bc_proj) - rad) >= dist_tol()) return;
  *code = 3;
  *num = 2;
  if (cbounded) {
    double hc_proj[3], bvec[3], hvec[3], q[3];
    if (!project_on_line(status.ptr(), hc, pt, second, hc_proj)) return;
    if (!unit_between(status.ptr(), bc, bc_proj, bvec) || !unit_between(status.ptr(), hc, hc_proj, hvec))
      return;
    axpy3(bc, rad, bvec, q);
    mid3(q, bc_proj, intpts[0]);
    axpy3(hc, rad, hvec, q);
    mid3(q, hc_proj, intpts[1]);
  } else {
    copy3(pt, intpts[0]);
    copy3(u, intpts[1]);
  }
}

void BSprptscyl(BSgeom_bsp_surf *quad_cyl, int num_pts, const TRVpoint *points, TRVshort angle,
                double *uv_pars, TRVshort *on_cyl, BSrc *rc) {
  RcScope status(rc, "BSprptscyl");
  if (!quad_cyl || !quad_cyl->bspsf) {
    status.fail(BSNULL);
    return;
  }
  if (!quad_cyl->geom_prop) {
    BScyl_prop(quad_cyl, status.ptr());
    if (status.failed()) return;
  }
  const TRVbsp_surface *sf = quad_cyl->bspsf;
  const bool ang_u = sf->v_num_poles == 2;  // the angular direction is u
  const double a_st = ang_u ? u_start(sf) : v_start(sf), a_en = ang_u ? u_end(sf) : v_end(sf);
  const double x_st = ang_u ? v_start(sf) : u_start(sf), x_en = ang_u ? v_end(sf) : u_end(sf);
  const bool reg = quad_cyl->reg_constr != 0;
  const bool bounded = quad_cyl->bounded != 0;
  const bool partial = quad_cyl->type == 4 && bounded;
  const double sweep = quad_cyl->type == 2 || !bounded ? kTwoPi : quad_cyl->len3;
  double st_end[3], en_end[3];
  axpy3(quad_cyl->pt3, quad_cyl->len2, quad_cyl->vec1, st_end);
  if (partial) axpy3(quad_cyl->pt4, quad_cyl->len2, quad_cyl->vec1, en_end);
  for (int i = 0; i < num_pts; ++i) {
    const double *P = points[i];
    TRVshort &flag = on_cyl[i];
    double &u = uv_pars[2 * i], &v = uv_pars[2 * i + 1];
    flag = 0;
    u = v = 0.0;
    double proj[3];
    if (!project_on_line(status.ptr(), P, quad_cyl->pt1, quad_cyl->pt2, proj)) return;
    if (bounded) {
      if (splinekit::dist3_sq(proj, quad_cyl->pt1) < dist_sqtol()) {
        v = reg ? x_st : x_en;
      } else if (splinekit::dist3_sq(proj, quad_cyl->pt2) < dist_sqtol()) {
        v = reg ? x_en : x_st;
      } else {
        double a[3], b[3];
        sub3(proj, quad_cyl->pt1, a);
        sub3(quad_cyl->pt2, proj, b);
        if (!(dot3(a, quad_cyl->vec1) > 0.0 && dot3(b, quad_cyl->vec1) > 0.0)) continue;
        double f = dist3(proj, quad_cyl->pt1) / quad_cyl->len2;
        if (!reg) f = 1.0 - f;
        v = on_range(x_st, x_en, f);
      }
    }
    flag = 1;
    const double radial = dist3(P, proj);
    if (radial < dist_tol()) {
      flag = 0;
      continue;
    }
    if (partial) {
      double d = 0.0;
      if (!BSdistptli(status.ptr(), P, quad_cyl->pt3, st_end, &d)) return;
      if (d < dist_tol()) {
        u = angle ? 0.0 : a_st;
        flag = 2;
        continue;
      }
      if (!BSdistptli(status.ptr(), P, quad_cyl->pt4, en_end, &d)) return;
      if (d < dist_tol()) {
        u = angle ? quad_cyl->len3 : a_en;
        flag = 2;
        continue;
      }
    }
    double nv[3], frac = 0.0, ang = 0.0;
    TRVshort on = 0;
    if (!unit_between(status.ptr(), proj, P, nv)) return;
    if (!arc_angle(status.ptr(), quad_cyl->vec1, quad_cyl->vec2, sweep, nv, quad_cyl->len1, &frac,
                   &ang, &on, angle != 0))
      return;
    if (!on && bounded) {
      flag = 0;
      continue;
    }
    u = angle ? ang : on_range(a_st, a_en, frac);
    if (std::fabs(radial - quad_cyl->len1) < dist_tol()) flag = 2;
  }
  if (quad_cyl->type == 2) tstparsBSprptscyl(a_st, a_en, num_pts, angle, uv_pars);
  if (!ang_u)
    for (int i = 0; i < num_pts; ++i) std::swap(uv_pars[2 * i], uv_pars[2 * i + 1]);
}

void BSxlngmcyl(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc) {
  RcScope status(rc, "BSxlngmcyl");
  double dir[3];
  if (!line_kind_opening(status, geom_surf, BScyl_prop, 2, 4, p1, p2, infinite, npts, dir)) return;
  TRVpoint pts[2];
  double uv[4];
  const bool bounded = geom_surf->bounded != 0;
  const int num = line_cylinder_fused(p1, dir, geom_surf, pts, bounded ? uv : nullptr, status.ptr());
  if (num < 0) {
    chainBSxlngmcyl(p1, p2, infinite, geom_surf, dir, intpts, uvpars, npts, status);
    return;
  }
  const int kept = copy_on_segment(p1, p2, infinite, pts, bounded ? uv : nullptr, num, intpts, uvpars, status.ptr());
  if (kept < 0) return;
  if (kept == 0) {
    status.fail(BSPARALLEL);
    return;
  }
  *npts = kept;
}

}  // extern "C"

namespace splinekit::analytic {

void line_cylinder_chain(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                         TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc) {
  RcScope status(rc, "BSxlngmcyl");
  double dir[3];
  if (!line_kind_opening(status, geom_surf, BScyl_prop, 2, 4, p1, p2, infinite, npts, dir)) return;
  chainBSxlngmcyl(p1, p2, infinite, geom_surf, dir, intpts, uvpars, npts, status);
}

// The transversal line against a full cylinder as BSxcylln takes it, in
// closed form: the crossings from the quadratic of the line's distance from
// the axis, the height range, (u, v) from each point's place about the axis
// (as BSprptscyl gives them) when uvpars is given (a bounded cylinder).
// The chain takes its roots in the order in which BSrpoly returns them:
// from the sign of its middle coefficient 2 (A . tvec), with A between the
// closest points of axis and line as BSlldist gives them. That coefficient
// is zero but for rounding, so its sign comes from BSlldist's bits: for two
// crossings those closest points are computed by the same operations and
// the sign taken from them. The pass declines near the tangent, the seam,
// a span end of the angular parameter and the end circles, and for lines
// nearly along the axis or with a direction that is not a unit vector.
int line_cylinder_fused(const double *p1, const double *dir, BSgeom_bsp_surf *g, TRVpoint *intpts,
                        double *uvpars, BSrc *rc) {
  if (g->type != 2) return -1;
  const double *bc = g->pt1, *w = g->vec1, *stvec = g->vec2;
  const double rad = g->len1, margin = decision_margin();
  const double d1 = dot3(dir, w);
  if (!(std::fabs(std::fabs(d1) - 1.0) >= dot_tol()) || !(rad > 4.0 * margin) ||
      !(std::fabs(dot3(dir, dir) - 1.0) <= 1e-12))
    return -1;
  const bool bounded = g->bounded != 0, want_uv = uvpars && bounded;
  if (want_uv && (!g->geom_prop || !g->bspsf)) return -1;
  // The parts of p1 - bc and of the direction across the axis: e and tvec
  // (tvec as the chain computes it).
  const double q0[3] = {p1[0] - bc[0], p1[1] - bc[1], p1[2] - bc[2]};
  const double s0 = dot3(q0, w);
  const double e[3] = {q0[0] - s0 * w[0], q0[1] - s0 * w[1], q0[2] - s0 * w[2]};
  const double tvec[3] = {dir[0] - d1 * w[0], dir[1] - d1 * w[1], dir[2] - d1 * w[2]};
  // |e + t tvec|^2 = rad^2: a t^2 + 2 b t + c = 0; disc = a (rad^2 - mdist^2).
  const double a = dot3(tvec, tvec), b = dot3(e, tvec), c = dot3(e, e) - rad * rad;
  if (!(a > 1e-6)) return -1;
  const double disc = b * b - a * c, r2 = rad * rad;
  const double lo = rad - 2.0 * margin, hi = rad + 2.0 * margin;
  if (disc < a * (r2 - hi * hi)) {
    // A clear miss: the chain's roots are complex, their imaginary parts
    // far above its 1e-7.
    if (!(-disc > 1e-13 * a * a)) return -1;
    *rc = 0;
    return 0;
  }
  if (!(disc > a * (r2 - lo * lo))) return -1;  // near the tangent
  const double sq = std::sqrt(disc);
  const double qq = b >= 0.0 ? -(b + sq) : sq - b;
  const double ta = qq / a, tb = c / qq;
  const double troot[2] = {ta < tb ? ta : tb, ta < tb ? tb : ta};
  // Each crossing's place about the axis: e + t tvec across it, s0 + t d1 along it.
  double side[3];
  cross3(w, stvec, side);  // unit up to rounding: w and stvec are perpendicular unit vectors
  const double se = dot3(stvec, e), st = dot3(stvec, tvec), xe = dot3(side, e), xt = dot3(side, tvec);
  const double h = g->len2;
  double tk[2], uv[4];
  int nk = 0;
  for (int k = 0; k < 2; ++k) {
    const double t = troot[k], tax = s0 + t * d1;
    if (bounded) {
      if (tax < -margin || tax > h + margin) continue;
      if (!(tax > margin && tax < h - margin)) return -1;
    }
    // The distance from the start seam line is at least |sn|.
    const double cs = se + t * st, sn = xe + t * xt;
    if (!(std::fabs(sn) > 2.0 * margin)) return -1;
    if (want_uv) {
      double frac = 0.0;
      if (!full_turn_fraction_cd(cs, sn, rad, &frac)) return -1;
      double f = tax / h;
      if (!g->reg_constr) f = 1.0 - f;
      uv[2 * nk] = frac;
      uv[2 * nk + 1] = f;
    }
    tk[nk++] = t;
  }
  int first = 0;
  if (nk == 2) {
    double axis_pt[3], line_pt[3];
    if (!skew_closest_pair(bc, p1, w, dir, axis_pt, line_pt)) return -1;
    const double A[3] = {line_pt[0] - axis_pt[0], line_pt[1] - axis_pt[1], line_pt[2] - axis_pt[2]};
    // BSrpoly returns the larger root first when the coefficient is negative.
    if (2.0 * dot3(A, tvec) < 0.0) first = 1;
  }
  if (want_uv) {
    const TRVbsp_surface *sf = g->bspsf;
    const bool ang_u = sf->v_num_poles == 2;  // the angular direction is u
    const double a_st = ang_u ? u_start(sf) : v_start(sf), a_en = ang_u ? u_end(sf) : v_end(sf);
    const double x_st = ang_u ? v_start(sf) : u_start(sf), x_en = ang_u ? v_end(sf) : u_end(sf);
    for (int k = 0; k < nk; ++k) {
      const int i = k ^ first;
      const double u = on_range(a_st, a_en, uv[2 * i]), v = on_range(x_st, x_en, uv[2 * i + 1]);
      // An angular parameter on the start of the range is the seam
      // correction's to move.
      if (u == a_st) return -1;
      uvpars[2 * k] = ang_u ? u : v;
      uvpars[2 * k + 1] = ang_u ? v : u;
    }
  }
  for (int k = 0; k < nk; ++k) axpy3(p1, tk[k ^ first], dir, intpts[k]);
  *rc = 0;
  return nk;
}

}  // namespace splinekit::analytic
