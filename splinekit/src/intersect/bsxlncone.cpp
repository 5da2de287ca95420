// Lines against circular cones given by their end circles, apex, half angle
// and sweep, and the (u, v) of points on a cone record.
#include <cmath>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/analytic.h"

using splinekit::RcScope;
using splinekit::copy3;
using splinekit::cross3;
using splinekit::dist3;
using splinekit::dist3_sq;
using splinekit::dot3;
using splinekit::sub3;
using namespace splinekit::analytic;

namespace {

// Angle from v1 to v2 counter-clockwise about n, in [0, 2 pi).
void compangBSxlncone(const double *v1, const double *v2, const double *n, double *ang, BSrc *rc) {
  *rc = 0;
  const double d = dot3(v1, v2);
  if (d >= 1.0) {
    *ang = 0.0;
  } else if (d <= -1.0) {
    *ang = kPi;
  } else {
    *ang = std::acos(d);
    double x[3];
    cross3(v1, v2, x);
    if (dot3(x, n) < 0.0) *ang = kTwoPi - *ang;
  }
}

// Pulls a point just outside the radius range of a bounded cone into the
// plane of the nearer end; farther than tol outside: BSPARALLEL.
void parrbdedBSxlncone(const double *axis, const double *c_min, double r_min, const double *c_max,
                       double r_max, double tol, double *intx, BSrc *rc) {
  *rc = 0;
  double g[3], w[3];
  if (!BSproj0(rc, intx, axis, g)) return;
  sub3(intx, g, w);
  const double d = splinekit::norm3(w);
  if (d != 0.0)
    for (double &c : w) c /= d;
  if (r_min - d >= 0.0 && r_min - d <= tol) axpy3(c_min, d, w, intx);
  else if (d - r_max >= 0.0 && d - r_max <= tol) axpy3(c_max, d, w, intx);
  else if (r_min - d > tol || d - r_max > tol) *rc = BSPARALLEL;
}

// Radial residual of pt against the double cone of apex tip_pt.
void fevalBSxlncone(const double *pt, const double *tip_pt, const double *axis, double tan_h,
                    double *f, BSrc *rc) {
  double g[3];
  if (!BSproj0(rc, pt, axis, g)) return;
  *f = dist3(pt, g) - dist3(tip_pt, g) * tan_h;
}

// Midpoint of the closest points of two lines (through p along u, through q along v).
bool line_line_mid(BSrc *rc, const double *p, const double *u, const double *q, const double *v,
                   double *out, double *dist = nullptr) {
  TRVboolean parallel = 0;
  double d = 0.0, a[3], b[3];
  if (!BSlldist(rc, p, q, u, v, &parallel, &d, a, b)) return false;
  mid3(a, b, out);
  if (dist) *dist = d;
  return true;
}

// Midpoint of a and its projection onto the line through pt along u.
bool mid_with_projection(BSrc *rc, const double *a, const double *pt, const double *u, double *out) {
  double q[3];
  if (!project_on_axis(rc, a, pt, u, q)) return false;
  mid3(a, q, out);
  return true;
}

// The cone's geometry as BSxlncone derives it.
struct ConeGeom {
  double pt1[3], pt2[3], pt5[3], vec1[3], vec2[3], vec3[3], pt3[3], pt4[3], pt6[3], pt7[3];
  double len1, len2, len4, len6;
  double axis[6];
  double r_min, r_max, c_min[3], c_max[3];
  bool partial;
};

// Where the unit direction n lies against the sweep: 0 within, 1 just past
// the end, 2 just before the start (each by less than dist_tol of arc at
// radius d), 3 outside.
int sweep_class(BSrc *rc, const ConeGeom &g, const double *n, double d) {
  double ang = 0.0;
  compangBSxlncone(g.vec2, n, g.vec1, &ang, rc);
  if (ang > g.len6 && (ang - g.len6) * d < dist_tol()) return 1;
  if (ang > g.len6 && (kTwoPi - ang) * d < dist_tol()) return 2;
  if (ang > g.len6) return 3;
  return 0;
}

// The u of points at the apex, where the angular parameter is undefined,
// taken from the neighbouring points (after the points' own parameters are
// known): alone or in pairs the start of the angular range; as the first or
// last of three the u of the middle point; as the first or last of four or
// more extrapolated along the two points next to it. Such end points become
// the apex itself. `apex` marks the points found at the apex; `angle` says
// whether u is an angle (range 0 to 2 pi) or the surface parameter.
void setuBSprptscone(const BSgeom_bsp_surf *cone, int num_pts, TRVpoint *points, double *uv_pars, const char *apex,
                     TRVshort angle, BSrc *rc) {
  *rc = 0;
  const TRVbsp_surface *sf = cone->bspsf;
  const int n = num_pts;
  const bool ang_u = sf->v_num_poles == 2;
  const double a_st = ang_u ? u_start(sf) : v_start(sf), a_en = ang_u ? u_end(sf) : v_end(sf);
  auto U = [uv_pars](int k) -> double & { return uv_pars[2 * k]; };
  auto V = [uv_pars](int k) -> double & { return uv_pars[2 * k + 1]; };
  const double u_lo = angle ? 0.0 : a_st, u_hi = angle ? kTwoPi : a_en;
  auto at_apex = [&](int k) { return apex[k] != 0; };
  // The knot tolerance is needed only for an apex at an end of a longer
  // sequence: computed there, not for every point.
  double knot_tol = 0.0;
  if (n >= 4 && (at_apex(0) || at_apex(n - 1))) {
    BSsfkttol2(sf->u_order, sf->v_order, sf->u_knots, sf->v_knots, sf->u_num_poles, sf->v_num_poles,
               sf->poles, sf->weights, &knot_tol, rc);
    if (*rc != 0) return;
  }
  if (n == 1 || n == 2) {
    for (int k = 0; k < n; ++k)
      if (at_apex(k)) U(k) = u_lo;
  } else if (n == 3) {
    if (at_apex(2)) {
      U(2) = U(1);
      copy3(cone->pt5, points[2]);
    }
    if (at_apex(0)) {
      U(0) = U(1);
      copy3(cone->pt5, points[0]);
    }
  } else if (n >= 4) {
    if (at_apex(n - 1)) {
      const double a = std::fabs(V(n - 3) - V(n - 2)), b = std::fabs(U(n - 3) - U(n - 2));
      const double c = std::fabs(V(n - 2) - V(n - 1));
      if (a < knot_tol) U(n - 1) = U(n - 2);
      else if (b < knot_tol) U(n - 1) = U(n - 3);
      else {
        const double dd = c * b / a;
        U(n - 1) = U(n - 2) > U(n - 3) ? std::min(u_hi, U(n - 2) + dd) : std::max(u_lo, U(n - 2) - dd);
      }
      copy3(cone->pt5, points[n - 1]);
    }
    if (at_apex(0)) {
      const double a = std::fabs(V(2) - V(1)), b = std::fabs(U(2) - U(1)), c = std::fabs(V(1) - V(0));
      if (a < knot_tol || b < knot_tol) U(0) = U(1);
      else {
        const double dd = c * b / a;
        U(0) = U(2) > U(1) ? std::max(u_lo, U(1) - dd) : std::min(u_hi, U(1) + dd);
      }
      copy3(cone->pt5, points[0]);
    }
  }
  // An apex point inside a sequence takes the u of the point before it.
  for (int k = 1; k + 1 < n; ++k)
    if (at_apex(k)) U(k) = U(k - 1);
}

// BSxlngmcon's general chain after the shared prelude: BSxlncone, the
// segment's points, BSprptscone.
void chainBSxlngmcon(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                     const double *dir, TRVpoint *intpts, double *uvpars, int *npts, RcScope &status) {
  BSxlncone(geom_surf->pt1, geom_surf->pt2, geom_surf->pt5, geom_surf->vec2, geom_surf->vec3, 0,
            geom_surf->len1, geom_surf->len2, geom_surf->len4, geom_surf->len6, geom_surf->flag1,
            geom_surf->bounded, geom_surf->type == 5, p1, dir, npts, intpts, status.ptr());
  if (status.failed()) return;
  if (!line_points_kept(status.ptr(), p1, p2, infinite, intpts, npts)) return;
  if (geom_surf->bounded) {
    TRVshort flags[2];
    BSprptscone(geom_surf, npts, intpts, 0, uvpars, flags, status.ptr());
  }
}

}  // namespace

extern "C" {

void BSxlncone(const double *pt1, const double *pt2, const double *pt5, const double *a,
               const double *b, TRVshort pt_vec, double len1, double len2, double len4, double len6,
               TRVshort flag1, TRVshort bdedcone, TRVshort pcone, const double *pt, const double *u,
               int *npts, TRVpoint *intpts, BSrc *rc) {
  RcScope status(rc, "BSxlncone");
  *npts = 0;
  const double dtol = dist_tol();
  ConeGeom g{};
  copy3(pt1, g.pt1);
  copy3(pt2, g.pt2);
  copy3(pt5, g.pt5);
  g.len1 = len1;
  g.len2 = len2;
  g.len4 = len4;
  g.len6 = len6;
  g.partial = pcone != 0;
  if (!unit_between(status.ptr(), pt1, pt2, g.vec1)) return;
  auto derive = [&](const double *x, double *vec, double *p_lo, double *p_hi) -> bool {
    if (!pt_vec) {
      copy3(x, vec);
    } else if (flag1 == 2) {
      if (!unit_between(status.ptr(), pt2, x, vec)) return false;
    } else if (!unit_between(status.ptr(), pt1, x, vec)) {
      return false;
    }
    axpy3(pt1, len1, vec, p_lo);
    axpy3(pt2, len2, vec, p_hi);
    return true;
  };
  if (!derive(a, g.vec2, g.pt3, g.pt4)) return;
  if (g.partial && !derive(b, g.vec3, g.pt6, g.pt7)) return;
  for (int c = 0; c < 3; ++c) {
    g.axis[c] = pt1[c];
    g.axis[3 + c] = pt2[c];
  }
  if (len2 > len1) {
    g.r_max = len2;
    copy3(pt2, g.c_max);
    g.r_min = len1;
    copy3(pt1, g.c_min);
  } else {
    g.r_max = len1;
    copy3(pt1, g.c_max);
    g.r_min = len2;
    copy3(pt2, g.c_min);
  }
  const double udv = dot3(u, g.vec1);
  double pt_foot[3];
  if (!BSproj0(status.ptr(), pt, g.axis, pt_foot)) return;
  auto ruling_point = [&](const double *n, double *lo, double *hi, double *dir) -> bool {
    axpy3(pt1, len1, n, lo);
    axpy3(pt2, len2, n, hi);
    return unit_between(status.ptr(), lo, hi, dir);
  };

  // A: parallel to the axis.
  if (std::fabs(1.0 - std::fabs(udv)) < dot_tol()) {
    double v[3], n[3];
    sub3(pt, pt_foot, v);
    const double d = splinekit::norm3(v);
    if (d < dtol) {
      if (!bdedcone || flag1 != 0) {
        for (int c = 0; c < 3; ++c) intpts[0][c] = pt5[c] + 0.5 * v[c];
        *npts = 1;
      } else {
        status.fail(BSPARALLEL);
      }
      return;
    }
    for (int c = 0; c < 3; ++c) n[c] = v[c] / d;
    double P[3];
    bool found = false;
    if (bdedcone && g.partial && g.r_min - dtol < d && d < g.r_max + dtol) {
      const int cls = sweep_class(status.ptr(), g, n, d);
      double dir[3];
      if (cls == 1) {
        if (!unit_between(status.ptr(), g.pt6, g.pt7, dir)) return;
        if (!line_line_mid(status.ptr(), pt, u, g.pt6, dir, P)) return;
        found = true;
      } else if (cls == 2) {
        if (!unit_between(status.ptr(), g.pt3, g.pt4, dir)) return;
        if (!line_line_mid(status.ptr(), pt, u, g.pt3, dir, P)) return;
        found = true;
      } else if (cls == 3) {
        status.fail(BSPARALLEL);
        return;
      }
    }
    if (!found) {
      double lo[3], hi[3], dir[3];
      if (!ruling_point(n, lo, hi, dir)) return;
      if (!line_line_mid(status.ptr(), pt, u, lo, dir, P)) return;
    }
    if (bdedcone) {
      parrbdedBSxlncone(g.axis, g.c_min, g.r_min, g.c_max, g.r_max, dtol, P, status.ptr());
      if (status.failed()) return;
      copy3(P, intpts[0]);
      *npts = 1;
      return;
    }
    double q[3];
    if (!project_on_axis(status.ptr(), pt5, pt, u, q)) return;
    copy3(P, intpts[0]);
    for (int c = 0; c < 3; ++c) intpts[1][c] = 2.0 * q[c] - P[c];
    *npts = 2;
    return;
  }

  double proj_temp[3];
  if (!project_on_axis(status.ptr(), pt5, pt, u, proj_temp)) return;
  const double dist_sq = dist3_sq(proj_temp, pt5);
  double acute = udv >= 1.0 || udv <= -1.0 ? 0.0 : std::acos(udv);
  if (acute > 0.5 * kPi) acute = kPi - acute;
  const double slant = len2 < len1 ? dist3(g.pt3, pt5) : dist3(g.pt4, pt5);
  const bool at_half = std::fabs(acute - len4) * slant < dtol;
  const bool through_apex = dist_sq < dist_sqtol();

  // B: a ruling.
  if (at_half && through_apex) {
    double N[3], m[3], axp[3], F[3], Ffoot[3], n[3];
    if (len2 < len1) sub3(pt1, pt2, N);
    else sub3(pt2, pt1, N);
    if (!BSnorvec(status.ptr(), N)) return;
    mid3(pt1, pt2, m);
    const double e = dist3(m, pt5);
    const double t = std::tan(len4);
    axpy3(m, e * t * t, N, axp);
    if (!project_on_axis(status.ptr(), axp, pt, u, F)) return;
    if (!BSproj0(status.ptr(), F, g.axis, Ffoot)) return;
    sub3(F, Ffoot, n);
    const double d = splinekit::norm3(n);
    if (!BSnorvec(status.ptr(), n)) return;
    const double *ea = g.pt1, *eb = g.pt2;
    double lo[3], hi[3];
    int cls = 0;
    if (g.partial) cls = sweep_class(status.ptr(), g, n, d);
    if (cls == 1) {
      ea = g.pt6;
      eb = g.pt7;
    } else if (cls == 2) {
      ea = g.pt3;
      eb = g.pt4;
    } else if (cls == 3) {
      status.fail(BSPARALLEL);
      return;
    }
    if (cls == 0) {
      axpy3(pt1, len1, n, lo);
      axpy3(pt2, len2, n, hi);
      ea = lo;
      eb = hi;
    }
    if (!mid_with_projection(status.ptr(), ea, pt, u, intpts[0])) return;
    if (!mid_with_projection(status.ptr(), eb, pt, u, intpts[1])) return;
    *npts = 2;
    status.fail(BSCOINCLINES);
    return;
  }

  // C: through the apex.
  if (through_apex) {
    if (bdedcone && flag1 == 0) {
      status.fail(BSPARALLEL);
      return;
    }
    mid3(pt5, proj_temp, intpts[0]);
    *npts = 1;
    return;
  }

  TRVpoint pts[2];
  int np = 0;
  // D: parallel to a ruling, one finite point by the secant method.
  if (at_half) {
    const double tan_h = std::tan(len4);
    int k = 0;
    for (int c = 1; c < 3; ++c)
      if (std::fabs(u[c]) > std::fabs(u[k])) k = c;
    auto param = [&](const double *X) { return (X[k] - pt[k]) / u[k]; };
    double X0[3], X1[3], foot[3], r0 = 0.0, r1 = 0.0;
    copy3(proj_temp, X0);
    fevalBSxlncone(X0, pt5, g.axis, tan_h, &r0, status.ptr());
    if (status.failed()) return;
    if (!BSproj0(status.ptr(), X0, g.axis, foot)) return;
    if (!project_on_axis(status.ptr(), foot, pt, u, X1)) return;
    fevalBSxlncone(X1, pt5, g.axis, tan_h, &r1, status.ptr());
    if (status.failed()) return;
    double s0 = param(X0), s1 = param(X1);
    bool converged = false;
    for (int round = 0; round < 20; ++round) {
      if (std::fabs(r0) < dtol && std::fabs(r1) < dtol) {
        converged = true;
        break;
      }
      double s2;
      if (std::fabs(r1 - r0) >= dtol) {
        s2 = s1 - (s1 - s0) * r1 / (r1 - r0);
      } else if (std::fabs(r1) < dtol) {
        converged = true;
        break;
      } else {
        s2 = s1 + dtol;
      }
      double X2[3], r2 = 0.0;
      axpy3(pt, s2, u, X2);
      fevalBSxlncone(X2, pt5, g.axis, tan_h, &r2, status.ptr());
      if (status.failed()) return;
      s0 = s1;
      r0 = r1;
      s1 = s2;
      r1 = r2;
    }
    if (!converged) {
      status.fail(BSNOTCONVERGED);
      return;
    }
    double P[3];
    axpy3(pt, s1, u, P);
    if (bdedcone) {
      double gp[3];
      if (!BSproj0(status.ptr(), P, g.axis, gp)) return;
      const double h = dist3(pt1, pt2);
      if (dist3(pt1, gp) - h >= dtol || dist3(pt2, gp) - h >= dtol) {
        status.fail(BSPARALLEL);
        return;
      }
      if (g.partial) {
        double w[3];
        sub3(P, gp, w);
        const double d = splinekit::norm3(w);
        if (d < dtol) {
          mid3(P, pt5, P);
        } else {
          for (double &c : w) c /= d;
          const int cls = sweep_class(status.ptr(), g, w, d);
          if (cls == 3) {
            status.fail(BSPARALLEL);
            return;
          }
          if (cls == 1 || cls == 2) {
            double q[3];
            if (!project_on_line(status.ptr(), P, cls == 1 ? g.pt6 : g.pt3, cls == 1 ? g.pt7 : g.pt4, q))
              return;
            mid3(P, q, P);
            parrbdedBSxlncone(g.axis, g.c_min, g.r_min, g.c_max, g.r_max, dtol, P, status.ptr());
            if (status.failed()) return;
          }
        }
      }
    }
    copy3(P, intpts[0]);
    *npts = 1;
    return;
  }

  // E: the general line.
  {
    double a1[3], a2[3], nrm[3], tmp[3], N[3], second[3];
    for (int c = 0; c < 3; ++c) second[c] = pt[c] + u[c];
    sub3(pt, pt5, a1);
    sub3(second, pt5, a2);
    cross3(a1, a2, nrm);
    if (!BSnorvec(status.ptr(), nrm)) return;
    cross3(g.vec1, nrm, tmp);
    cross3(tmp, g.vec1, N);
    if (!BSnorvec(status.ptr(), N)) return;
    double lo[3], hi[3], dir[3], tp[3], d = 0.0;
    if (!ruling_point(N, lo, hi, dir)) return;
    if (!line_line_mid(status.ptr(), lo, dir, pt, u, tp, &d)) return;
    if (d < dtol) {
      copy3(tp, pts[0]);
      np = 1;
    } else {
      double P[3];
      sub3(pt, pt5, P);
      const double c2 = std::cos(len4) * std::cos(len4);
      const double pv = dot3(P, g.vec1);
      const double coef[3] = {pv * pv - dot3(P, P) * c2, 2.0 * (pv * udv - dot3(P, u) * c2),
                              udv * udv - c2};
      const TRVshort degree = 2;
      double re[2] = {0, 0}, im[2] = {0, 0};
      if (!BSrpoly(status.ptr(), coef, &degree, re, im)) return;
      if (std::fabs(im[0]) >= 1e-7) {
        status.fail(BSPARALLEL);
        return;
      }
      axpy3(pt, re[0], u, pts[0]);
      axpy3(pt, re[1], u, pts[1]);
      np = 2;
      if (!bdedcone) {
        double f[3];
        int lc = 0;
        double par = 0.0;
        if (!BSproj0(status.ptr(), pts[0], g.axis, f)) return;
        BSprptonln(pt1, pt2, f, &lc, &par, status.ptr());
        if (status.failed()) return;
        if (lc == 0) {
          copy3(pts[0], tmp);
          copy3(pts[1], pts[0]);
          copy3(tmp, pts[1]);
        }
        copy3(pts[0], intpts[0]);
        copy3(pts[1], intpts[1]);
        *npts = 2;
        return;
      }
    }
  }
  if (!bdedcone) {
    for (int k = 0; k < np; ++k) copy3(pts[k], intpts[k]);
    *npts = np;
    return;
  }
  const double sin_h = std::sin(len4);
  for (int k = 0; k < np; ++k) {
    double *P = pts[k];
    double gp[3], w[3], n[3];
    if (!BSproj0(status.ptr(), P, g.axis, gp)) return;
    int lc = 0;
    double par = 0.0;
    BSprptonln(pt1, pt2, gp, &lc, &par, status.ptr());
    if (status.failed()) return;
    if (lc == 0) continue;
    sub3(P, gp, w);
    const double d = splinekit::norm3(w);
    if (d > 0.0)
      for (int c = 0; c < 3; ++c) n[c] = w[c] / d;
    else copy3(g.vec2, n);
    if (g.partial) {
      const int cls = sweep_class(status.ptr(), g, n, d);
      if (cls == 3) continue;
      if (cls == 1 || cls == 2) {
        const double *edge = cls == 1 ? g.vec3 : g.vec2;
        for (int c = 0; c < 3; ++c) n[c] += edge[c];
        if (!BSnorvec(status.ptr(), n)) return;
        axpy3(gp, d, n, P);
      }
    }
    if (d < g.r_min) {
      const double e = (g.r_min - d) / sin_h;
      if (e / 2.0 > dtol) continue;
      double q[3];
      axpy3(g.c_min, g.r_min, n, q);
      mid3(P, q, P);
    } else if (d > g.r_max) {
      const double e = (d - g.r_max) / sin_h;
      if (e / 2.0 > dtol) continue;
      double q[3];
      axpy3(g.c_max, g.r_max, n, q);
      mid3(P, q, P);
    }
    copy3(P, intpts[(*npts)++]);
  }
  if (*npts == 0) status.fail(BSPARALLEL);
}

void BSprptscone(BSgeom_bsp_surf *cone, int *num_pts, TRVpoint *points, TRVshort angle,
                 double *uv_pars, TRVshort *on_cone, BSrc *rc) {
  RcScope status(rc, "BSprptscone");
  if (!cone || !cone->bspsf) {
    status.fail(BSNULL);
    return;
  }
  if (!cone->geom_prop) {
    BScone_prop(cone, status.ptr());
    if (status.failed()) return;
  }
  const TRVbsp_surface *sf = cone->bspsf;
  const long nu = sf->u_num_poles, nv = sf->v_num_poles;
  const bool ang_u = nv == 2;
  // (angular, axial) ranges of the surface's own knots.
  const double a_st = ang_u ? u_start(sf) : v_start(sf), a_en = ang_u ? u_end(sf) : v_end(sf);
  const double x_st = ang_u ? v_start(sf) : u_start(sf), x_en = ang_u ? v_end(sf) : u_end(sf);
  const bool reg = cone->reg_constr != 0;
  const bool bounded = cone->bounded != 0;
  double sr[2][3], er[2][3];
  if (nu == 2) {
    upole(sf, 0, 0, sr[0]);
    upole(sf, 1, 0, sr[1]);
    upole(sf, 0, nv - 1, er[0]);
    upole(sf, 1, nv - 1, er[1]);
  } else {
    upole(sf, 0, 0, sr[0]);
    upole(sf, 0, 1, sr[1]);
    upole(sf, nu - 1, 0, er[0]);
    upole(sf, nu - 1, 1, er[1]);
  }
  const int n = *num_pts;
  bool any_seam = false;
  // Apex marks: on the stack for the few points a line gives.
  char apex_few[8] = {0};
  std::vector<char> apex_many;
  if (n > 8) apex_many.assign(static_cast<size_t>(n), 0);
  char *apex = n > 8 ? apex_many.data() : apex_few;
  const double sweep = cone->type == 3 || !bounded ? kTwoPi : cone->len6;
  for (int i = 0; i < n; ++i) {
    const double *X = points[i];
    TRVshort &flag = on_cone[i];
    double &ua = uv_pars[2 * i], &vx = uv_pars[2 * i + 1];  // angular, axial until the final exchange
    flag = 0;
    ua = vx = 0.0;
    double g0[3], w[3], nvec[3];
    if (!project_on_line(status.ptr(), X, cone->pt1, cone->pt2, g0)) return;
    sub3(X, g0, w);
    const double d = splinekit::norm3(w);
    const bool on_axis = !(d * d > 2.2250738585072014e-308);
    if (on_axis) copy3(cone->vec2, nvec);
    else for (int c = 0; c < 3; ++c) nvec[c] = w[c] / d;
    double lo[3], hi[3], S[3], gS[3];
    axpy3(cone->pt1, cone->len1, nvec, lo);
    axpy3(cone->pt2, cone->len2, nvec, hi);
    if (!project_on_line(status.ptr(), X, lo, hi, S)) return;
    if (!project_on_line(status.ptr(), S, cone->pt1, cone->pt2, gS)) return;
    if (dist3_sq(gS, cone->pt1) < dist_sqtol()) {
      if (d < dist_tol()) {
        flag = cone->flag1 == 2 ? 2 : 1;
        apex[static_cast<size_t>(i)] = cone->flag1 == 2;
      } else {
        double q[3];
        axpy3(gS, cone->len1, nvec, q);
        flag = dist3_sq(q, X) < dist_sqtol() ? 2 : 1;
      }
      vx = reg ? x_st : x_en;
    } else if (dist3_sq(gS, cone->pt2) < dist_sqtol()) {
      if (d < dist_tol()) {
        flag = cone->flag1 == 1 ? 2 : 1;
        apex[static_cast<size_t>(i)] = cone->flag1 == 1;
      } else {
        double q[3];
        axpy3(gS, cone->len2, nvec, q);
        flag = dist3_sq(q, X) < dist_sqtol() ? 2 : 1;
      }
      vx = reg ? x_en : x_st;
    } else {
      // A point on the axis between the end levels has no radial direction:
      // it is not on the surface (flag 0), and the other points go on.
      if (on_axis || d < dist_tol()) continue;
      const double *first = cone->flag1 == 2 ? cone->pt2 : cone->pt1;
      const double *far = bounded ? (cone->flag1 == 2 ? cone->pt1 : cone->pt2) : cone->pt5;
      double e1[3], e2[3];
      sub3(gS, first, e1);
      sub3(gS, far, e2);
      const double l1 = splinekit::norm3(e1), l2 = splinekit::norm3(e2);
      if (!(l1 > 0.0 && l2 > 0.0) || dot3(e1, e2) / (l1 * l2) >= 0.0) continue;
      const double *Lp = S;  // X projected on the ruling through lo and hi
      flag = dist3_sq(Lp, X) < dist_sqtol() ? 2 : 1;
      double f = dist3(Lp, lo) / cone->len5;
      if (!reg) f = 1.0 - f;
      vx = on_range(x_st, x_en, f);
    }
    if (flag == 0) continue;
    if (d * d < dist_sqtol()) {
      if (apex[static_cast<size_t>(i)]) {
        flag = 2;
        ua = 10.0;  // placeholder, replaced below from the neighbours
      } else {
        flag = 0;
      }
      continue;
    }
    if (cone->type == 5 && bounded) {
      double dd = 0.0;
      if (!BSdistptli(status.ptr(), X, sr[0], sr[1], &dd)) return;
      if (dd < dist_tol()) {
        ua = angle ? 0.0 : a_st;
        any_seam = true;
        continue;
      }
      if (!BSdistptli(status.ptr(), X, er[0], er[1], &dd)) return;
      if (dd < dist_tol()) {
        ua = angle ? cone->len6 : a_en;
        any_seam = true;
        continue;
      }
    }
    double frac = 0.0, ang = 0.0;
    TRVshort on = 0;
    if (!arc_angle(status.ptr(), cone->vec1, cone->vec2, sweep, nvec, d, &frac, &ang, &on, angle != 0)) return;
    if (!on && bounded) {
      flag = 0;
      continue;
    }
    ua = angle ? ang : on_range(a_st, a_en, frac);
  }
  setuBSprptscone(cone, n, points, uv_pars, apex, angle, status.ptr());
  if (status.failed()) return;
  if (!(any_seam && n <= 2)) {
    // Seam correction (u values compared exactly).
    const double st = angle ? 0.0 : a_st, en = angle ? kTwoPi : a_en;
    auto U = [uv_pars](int k) -> double & { return uv_pars[2 * k]; };
    if (n > 2 && cone->type == 3) {
      if (U(0) == st && U(2) < U(1)) U(0) = en;
      if (U(n - 1) == st && U(n - 2) > U(n - 3)) U(n - 1) = en;
    } else if (n == 2) {
      // A point on the seam keeps its own ruling: it moves to the end of
      // the range (the same ruling of a full turn) when the other point
      // lies beyond the middle, never to the other point's parameter.
      const double mid = 0.5 * (st + en);
      if (U(0) == st) {
        if (U(1) > mid && cone->type == 3) U(0) = en;
      } else if (U(1) == st) {
        if (U(0) > mid && cone->type == 3) U(1) = en;
      }
    }
  }
  if (!ang_u)
    for (int i = 0; i < n; ++i) std::swap(uv_pars[2 * i], uv_pars[2 * i + 1]);
}

void BSxlngmcon(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc) {
  RcScope status(rc, "BSxlngmcon");
  double dir[3];
  if (!line_kind_opening(status, geom_surf, BScone_prop, 3, 5, p1, p2, infinite, npts, dir)) return;
  TRVpoint pts[2];
  double uv[4];
  const int num = line_cone_fused(p1, dir, geom_surf, pts, uv, status.ptr());
  if (num < 0) {
    chainBSxlngmcon(p1, p2, infinite, geom_surf, dir, intpts, uvpars, npts, status);
    return;
  }
  if (num == 0) {
    // As BSxlncone reports it before this routine does.
    BSdbgrc(BSPARALLEL, "BSxlncone");
    status.fail(BSPARALLEL);
    return;
  }
  const int kept = copy_on_segment(p1, p2, infinite, pts, uv, num, intpts, uvpars, status.ptr());
  if (kept < 0) return;
  *npts = kept;
  if (kept == 0) status.fail(BSPARALLEL);
}

}  // extern "C"

namespace splinekit::analytic {

void line_cone_chain(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                     TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc) {
  RcScope status(rc, "BSxlngmcon");
  double dir[3];
  if (!line_kind_opening(status, geom_surf, BScone_prop, 3, 5, p1, p2, infinite, npts, dir)) return;
  chainBSxlngmcon(p1, p2, infinite, geom_surf, dir, intpts, uvpars, npts, status);
}

namespace {

// The last cone's axis, height and half angle's cosine, per thread.
struct ConeMemo {
  double pt1[3], pt2[3], len4;
  bool ok;
  double axis[3], h, cos_h;
};

// The thread's memo, looked up once per call.
[[gnu::noinline]] ConeMemo *cone_memo() {
  thread_local ConeMemo memo{{0, 0, 0}, {0, 0, 0}, std::nan(""), false, {0, 0, 0}, 0.0, 0.0};
  return &memo;
}

}  // namespace

// The general line against a bounded full cone as BSxlncone takes it (the
// quadratic about the apex, its roots in BSrpoly's order, the points whose
// axis foot lies on the axis segment), for a line clear of the cases it
// treats apart: along the axis, along a ruling, through the apex, touching
// the ruling below the plane of apex and line; and with every crossing clear
// of the end circles, where BSxlncone would pull it onto them. With uvpars
// the points' (u, v) as BSprptscone gives them, from the places about the
// axis the pass has measured already: it declines a point near the axis, an
// end circle, the seam or a span end of the angular parameter.
int line_cone_fused(const double *pt, const double *u, BSgeom_bsp_surf *g, TRVpoint *intpts, double *uvpars,
                    BSrc *rc) {
  if (g->type != 3 || !g->bounded) return -1;
  if (uvpars && (!g->geom_prop || !g->bspsf || !(g->len5 > 0.0))) return -1;
  const double *pt1 = g->pt1, *pt2 = g->pt2, *pt5 = g->pt5;
  const double len1 = g->len1, len2 = g->len2, len4 = g->len4;
  const double margin = decision_margin();
  if (std::fabs(dot3(u, u) - 1.0) > 1e-12) return -1;
  // The unit axis and height, and the cosine of the half angle as BSxlncone
  // takes it: those of the last cone are kept, since calls come surface by
  // surface.
  ConeMemo &memo = *cone_memo();
  if (!(len4 == memo.len4 && pt1[0] == memo.pt1[0] && pt1[1] == memo.pt1[1] && pt1[2] == memo.pt1[2] &&
        pt2[0] == memo.pt2[0] && pt2[1] == memo.pt2[1] && pt2[2] == memo.pt2[2])) {
    copy3(pt1, memo.pt1);
    copy3(pt2, memo.pt2);
    memo.len4 = len4;
    memo.ok = unit_and_length(pt1, pt2, memo.axis, &memo.h);
    memo.cos_h = std::cos(len4);
  }
  if (!memo.ok) return -1;
  const double *axis = memo.axis, h = memo.h, cos_h = memo.cos_h;
  const double udv = dot3(u, axis);
  if (!(std::fabs(1.0 - std::fabs(udv)) >= dot_tol())) return -1;
  // Through the apex (closest approach of the line to the apex).
  if (unit_line_point_sqdist(pt, u, pt5) < margin * margin) return -1;
  // Along a ruling: the angle of line and axis against the half angle.
  double q[3];
  axpy3(len2 < len1 ? pt1 : pt2, len2 < len1 ? len1 : len2, g->vec2, q);
  const double off = std::fabs(std::fabs(udv) - cos_h);
  if (off * off * dist3_sq(q, pt5) < margin * margin) return -1;
  // The ruling towards the plane through apex and line must stay clear of
  // the line. That plane's normal is nrm = (pt - apex) x u; the ruling runs
  // through the apex along rd = h axis + (len2 - len1) N, N the unit part of
  // nrm across the axis, and its distance from the line is
  // |rd . nrm| / |rd x u|.
  {
    double a1[3], nrm[3];
    sub3(pt, pt5, a1);
    cross3(a1, u, nrm);
    const double na = dot3(nrm, axis), nn = dot3(nrm, nrm);
    const double nl2 = nn - na * na;
    if (!(nl2 > 1e-12 * nn)) return -1;
    const double nl = std::sqrt(nl2), dl = len2 - len1;
    const double rn = h * na + dl * nl, ru = udv * (h - dl * na / nl);
    const double rl2 = h * h + dl * dl, xl2 = rl2 - ru * ru;
    if (!(xl2 > 1e-12 * rl2)) return -1;
    if (rn * rn < margin * margin * xl2) return -1;
  }
  double P[3];
  sub3(pt, pt5, P);
  const double c2 = cos_h * cos_h;
  const double pv = dot3(P, axis);
  const double coef[3] = {pv * pv - dot3(P, P) * c2, 2.0 * (pv * udv - dot3(P, u) * c2), udv * udv - c2};
  double re[2] = {0, 0}, im[2] = {0, 0};
  BSrpoly2(coef, re, im);
  *rc = 0;
  if (std::fabs(im[0]) >= 1e-7) return 0;
  // The sine only sizes a margin: from the cosine, without a second call.
  const double one_c2 = 1.0 - c2;
  const double sin_h = std::sqrt(one_c2 > 0.0 ? one_c2 : 0.0);
  const double r_min = len1 < len2 ? len1 : len2, r_max = len1 < len2 ? len2 : len1;
  const double r_margin = margin * std::fabs(sin_h) + 64.0 * 2.220446049250313e-16 * (r_max + 1.0);
  TRVpoint kept[2];
  double uv[4];
  int nk = 0;
  const bool want_uv = uvpars != nullptr;
  // For the (u, v): the frame's second axis (unit up to rounding: vec1 and
  // vec2 are perpendicular unit vectors) and the ruling's length, the same
  // for every ruling.
  double frame[3];
  cross3(g->vec1, g->vec2, frame);
  const double dl = len2 - len1, rl2 = h * h + dl * dl;
  const double inv_rl2 = 1.0 / rl2, slant = std::sqrt(rl2) / g->len5;
  for (int k = 0; k < 2; ++k) {
    double X[3], t = 0.0, d = 0.0, n[3];
    axpy3(pt, re[k], u, X);
    if (!axial_place(pt1, axis, X, 0.0, &t, &d, n)) return -1;
    if (std::fabs(t) < margin || std::fabs(t - h) < margin) return -1;
    if (t < 0.0 || t > h) continue;
    if (d - r_min < r_margin || r_max - d < r_margin) return -1;
    if (want_uv) {
      // X = pt1 + t axis + d n: its place s along its ruling from the first
      // end (the projection onto the ruling, in closed form), as
      // BSprptscone measures it; away from the axis and the end circles.
      if (!(d > margin)) return -1;
      const double s = (t * h + (d - len1) * dl) * inv_rl2;
      if (!(s * h > margin && s * h < h - margin)) return -1;
      double f = std::fabs(s) * slant;
      if (!g->reg_constr) f = 1.0 - f;
      double frac = 0.0;
      if (!full_turn_fraction_cd(dot3(g->vec2, n), dot3(frame, n), 1.0, &frac) &&
          !full_turn_parameter(g->vec1, g->vec2, frame, n, d, 0.0, 1.0, &frac))
        return -1;
      uv[2 * nk] = frac;
      uv[2 * nk + 1] = f;
    }
    copy3(X, kept[nk++]);
  }
  if (want_uv) {
    const TRVbsp_surface *sf = g->bspsf;
    const bool ang_u = sf->v_num_poles == 2;
    const double a_st = ang_u ? u_start(sf) : v_start(sf), a_en = ang_u ? u_end(sf) : v_end(sf);
    const double x_st = ang_u ? v_start(sf) : u_start(sf), x_en = ang_u ? v_end(sf) : u_end(sf);
    for (int k = 0; k < nk; ++k) {
      uv[2 * k] = on_range(a_st, a_en, uv[2 * k]);
      uv[2 * k + 1] = on_range(x_st, x_en, uv[2 * k + 1]);
    }
    for (int k = 0; k < nk; ++k) {
      // An angular parameter on the start of the range is BSprptscone's
      // seam correction to move.
      if (uv[2 * k] == a_st) return -1;
      uvpars[2 * k] = ang_u ? uv[2 * k] : uv[2 * k + 1];
      uvpars[2 * k + 1] = ang_u ? uv[2 * k + 1] : uv[2 * k];
    }
  }
  for (int k = 0; k < nk; ++k) copy3(kept[k], intpts[k]);
  return nk;
}

}  // namespace splinekit::analytic
