// Lines against spheres and partial spheres, and the (u, v) of points on a
// sphere record: u along the meridians, v about the axis (exchanged at the
// end for a surface whose meridians run along v).
#include <cmath>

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

// Turns a cosine into an angle. Cosines within kAngTol of -1 or 1 give exactly kPi or 0, so a dot
// product that rounds to just above 1 does not reach acos, which would return NaN. The tolerance
// applies to the cosine, not to the angle.
void calc_angBSprptssph(double dotp, double *ang) {
  if (dotp < kAngTol - 1.0) *ang = kPi;
  else if (dotp > 1.0 - kAngTol) *ang = 0.0;
  else *ang = std::acos(dotp);
}

// Seam correction of the longitudes of a point sequence.
void tstparsBSprptssph(double v_stpar, double v_endpar, int n, double *uv) {
  if (n <= 2) return;
  auto v = [uv](int i) -> double & { return uv[2 * i + 1]; };
  // Start and end longitude are the same meridian, so a first point there takes the end value when
  // the longitudes fall from point 1 to point 2: on a range of 0 to 6.28, the sequence 0, 5.8, 5.5
  // becomes 6.28, 5.8, 5.5. The comparison is exact and so finds values that were assigned the
  // start itself.
  if (v(0) == v_stpar) {
    if (v(1) == v_stpar && n > 4) {
      // Two leading points on the seam show no direction; points 2 and 3 decide for both.
      if (v(3) < v(2)) v(0) = v(1) = v_endpar;
    } else if (v(2) < v(1)) {
      v(0) = v_endpar;
    }
  }
  // The last point is tested after the first, so with three points it sees the corrected value: 0,
  // 3, 0 becomes 6.28, 3, 0, and as 3 is not above 6.28 the last point stays at 0.
  if (v(n - 1) == v_stpar) {
    if (v(n - 2) == v_stpar && n > 4) {
      if (v(n - 3) > v(n - 4)) v(n - 1) = v(n - 2) = v_endpar;
    } else if (v(n - 2) > v(n - 3)) {
      v(n - 1) = v_endpar;
    }
  }
}

// Sphere layout: meridian direction and its poles.
struct SphereLayout {
  const TRVbsp_surface *sf;
  bool mer_v;  // meridians along v
  // Parameter range along the meridian (m_) and about the axis (r_).
  double m_st, m_en, r_st, r_en;
  void pole(long k, long r, double *out) const {  // k along the meridian, r along the revolution
    if (mer_v) upole(sf, r, k, out);
    else upole(sf, k, r, out);
  }
  long mer_count() const { return mer_v ? sf->v_num_poles : sf->u_num_poles; }
};

SphereLayout layout_of(const BSgeom_bsp_surf *s) {
  SphereLayout L{};
  L.sf = s->bspsf;
  L.mer_v = s->gencv_ind == 1;
  if (L.mer_v) {
    L.m_st = v_start(L.sf);
    L.m_en = v_end(L.sf);
    L.r_st = u_start(L.sf);
    L.r_en = u_end(L.sf);
  } else {
    L.m_st = u_start(L.sf);
    L.m_en = u_end(L.sf);
    L.r_st = v_start(L.sf);
    L.r_en = v_end(L.sf);
  }
  return L;
}

// Longitude of sequence end points at a pole, and their snapping onto it.
void setvBSprptssph(const BSgeom_bsp_surf *s, const SphereLayout &L, int n, TRVpoint *points,
                    double *uv, BSrc *rc) {
  double top[3], bottom[3];
  copy3(s->pt2, top);
  axpy3(s->pt2, -2.0 * s->len1, s->vec1, bottom);
  auto at_pole = [&](int i) { return dist3_sq(points[i], top) < dist_sqtol() || dist3_sq(points[i], bottom) < dist_sqtol(); };
  // Call it after at_pole(i) has answered true: a point that is not near the top is moved to the
  // bottom, however far away it is.
  auto snap = [&](int i) { copy3(dist3_sq(points[i], top) < dist_sqtol() ? top : bottom, points[i]); };
  const TRVbsp_surface *sf = L.sf;
  // The knot tolerance is needed only for a pole at an end of a longer
  // sequence: computed there, not for every point.
  double knot_tol = 0.0;
  if (n >= 4 && (at_pole(0) || at_pole(n - 1))) {
    BSsfkttol2(sf->u_order, sf->v_order, sf->u_knots, sf->v_knots, sf->u_num_poles, sf->v_num_poles,
               sf->poles, sf->weights, &knot_tol, rc);
    if (*rc != 0) return;
  }
  auto u = [uv](int i) -> double & { return uv[2 * i]; };
  auto v = [uv](int i) -> double & { return uv[2 * i + 1]; };
  if (n == 1 || n == 2) {
    for (int i = 0; i < n; ++i)
      if (at_pole(i)) v(i) = L.r_st;
  } else if (n == 3) {
    if (at_pole(2)) {
      // All meridians meet at a pole, so its longitude is free; the neighbour's value keeps the
      // sequence from jumping.
      v(2) = v(1);
      snap(2);
    }
    if (at_pole(0)) {
      v(0) = v(1);
      snap(0);
    }
  } else if (n >= 4) {
    if (at_pole(n - 1)) {
      // The last longitude is extrapolated with the slope of the two points before it. With u =
      // 0.6, 0.8, 1.0 and v = 0.1, 0.2 before the pole, a = 0.2, b = 0.1 and c = 0.2 give d = 0.1,
      // hence v = 0.3. Four points are needed for both neighbours to be interior ones.
      const double a = std::fabs(u(n - 3) - u(n - 2)), b = std::fabs(v(n - 3) - v(n - 2));
      const double c = std::fabs(u(n - 2) - u(n - 1));
      // A step in u below the knot tolerance would make the division by a blow up.
      if (a < knot_tol) v(n - 1) = v(n - 2);
      else if (b < knot_tol) v(n - 1) = v(n - 3);
      else {
        const double d = c * b / a;
        v(n - 1) = v(n - 3) < v(n - 2) ? std::min(L.r_en, v(n - 2) + d) : std::max(L.r_st, v(n - 2) - d);
      }
      snap(n - 1);
    }
    if (at_pole(0)) {
      const double a = std::fabs(u(2) - u(1)), b = std::fabs(v(2) - v(1)), c = std::fabs(u(1) - u(0));
      if (a < knot_tol || b < knot_tol) v(0) = v(1);
      else {
        const double d = c * b / a;
        // Walking back from point 1 reverses the trend: where v falls towards point 2, it rises
        // towards point 0.
        v(0) = v(2) <= v(1) ? std::min(L.r_en, v(1) + d) : std::max(L.r_st, v(1) - d);
      }
      snap(0);
    }
  }
}

}  // namespace

extern "C" {

// Flags each point 2 on the sphere, 1 when its direction from the centre fits the surface but its
// distance does not, 0 otherwise. Latitude is found first, then longitude. With angle nonzero the
// results are angles in place of surface parameters. points is also written: in sequences of three
// or more, end points near a pole are moved onto it.
void BSprptssph(BSgeom_bsp_surf *quad_sph, int *num_pts, TRVpoint *points, TRVshort angle,
                double *uv_pars, TRVshort *on_sph, BSrc *rc) {
  RcScope status(rc, "BSprptssph");
  if (!quad_sph || !quad_sph->bspsf) {
    status.fail(BSNULL);
    return;
  }
  if (!quad_sph->geom_prop) {
    BSsph_prop(quad_sph, status.ptr());
    if (status.failed()) return;
  }
  const SphereLayout L = layout_of(quad_sph);
  const bool partial = quad_sph->type == 8;
  const double dtol = dist_tol();
  const double *C = quad_sph->pt1;
  double first[3], last[3], tpolvec[3];
  L.pole(0, 0, first);
  L.pole(L.mer_count() - 1, 0, last);
  if (!unit_between(status.ptr(), C, first, tpolvec)) return;
  double rot_st[3], rot_en[3], rot_stvec[3], rot_envec[3], rot_midvec[3], rot_nor[3];
  double prj_st[3], prj_en[3], v_stvec[3];
  if (partial) {
    const TRVshort ccw = 1;
    // Turning pt3 and pt4 by len3 about the axis gives the two corners at the end of the
    // revolution.
    if (!BSroto(status.ptr(), C, quad_sph->pt2, &ccw, &quad_sph->len3, quad_sph->pt3, rot_st)) return;
    if (!BSroto(status.ptr(), C, quad_sph->pt2, &ccw, &quad_sph->len3, quad_sph->pt4, rot_en)) return;
    if (!unit_between(status.ptr(), C, rot_st, rot_stvec) || !unit_between(status.ptr(), C, rot_en, rot_envec) ||
        !unit_between(status.ptr(), C, quad_sph->pt6, rot_midvec))
      return;
    // Normal of the plane of the end meridian. Crossing the directions of its two ends would give
    // zero if they were opposite, hence the third point.
    cross3(rot_stvec, rot_midvec, rot_nor);
    if (!BSnorvec(status.ptr(), rot_nor)) return;
    if (!project_on_line(status.ptr(), quad_sph->pt3, C, quad_sph->pt2, prj_st)) return;
    if (!project_on_line(status.ptr(), quad_sph->pt4, C, quad_sph->pt2, prj_en)) return;
    double second[3], foot[3];
    // Longitude starts in the direction of the meridian's second control point, as the first may
    // lie on the axis and then has no radial direction.
    L.pole(1, 0, second);
    if (!project_on_line(status.ptr(), second, C, quad_sph->pt2, foot)) return;
    if (!unit_between(status.ptr(), foot, second, v_stvec)) return;
  }
  const int n = *num_pts;
  for (int i = 0; i < n; ++i) {
    const double *P = points[i];
    TRVshort &flag = on_sph[i];
    double &u = uv_pars[2 * i], &v = uv_pars[2 * i + 1];
    flag = 0;
    u = v = 0.0;
    const double rdist = dist3(P, C);
    const bool on_sphere = std::fabs(rdist - quad_sph->len1) < dtol;
    if (partial) {
      const double *corner[4] = {quad_sph->pt3, quad_sph->pt4, rot_st, rot_en};
      bool done = false;
      for (int k = 0; k < 4 && !done; ++k) {
        if (dist3(P, corner[k]) < dtol) {
          // The order of the table encodes the parameters: odd entries end the meridian, entries 2
          // and 3 end the revolution, so k = 3 gives the angles len2 and len3.
          const bool mer_end = k == 1 || k == 3, rev_end = k >= 2;
          u = angle ? (mer_end ? quad_sph->len2 : 0.0) : (mer_end ? L.m_en : L.m_st);
          v = angle ? (rev_end ? quad_sph->len3 : 0.0) : (rev_end ? L.r_en : L.r_st);
          flag = 2;
          done = true;
        }
      }
      if (done) continue;
    }
    double Pvec[3] = {0, 0, 0};
    if (!partial) {
      // The centre has no direction, so it takes the middle latitude. The axis test further down
      // resets its flag to 0 when neither end of the meridian is within dtol.
      if (rdist < dtol) {
        u = angle ? 0.5 * kPi : 0.5 * (L.m_st + L.m_en);
        flag = 1;
      } else {
        sub3(P, C, Pvec);
        for (double &c : Pvec) c /= rdist;
        double ang = 0.0, frac = 0.0;
        const double cpol = dot3(Pvec, tpolvec);
        if (angle || !half_turn_fraction(cpol, &frac)) {
          calc_angBSprptssph(cpol, &ang);
          BSangarctou(kPi, ang, &frac, status.ptr());
          if (status.failed()) return;
        }
        u = angle ? ang : on_range(L.m_st, L.m_en, frac);
        flag = on_sphere ? 2 : 1;
      }
    } else {
      bool lat_done = false;
      TRVshort code = 0;
      // An end latitude circle whose corner lies on the axis has no radius and is skipped.
      if (dist3(quad_sph->pt3, prj_st) > dtol) {
        BSptonarc(prj_st, quad_sph->pt3, rot_st, quad_sph->vec1, 1, quad_sph->vec3, rot_stvec, P, &code,
                  status.ptr());
        if (status.failed()) return;
        if (code != 0) {
          u = angle ? 0.0 : L.m_st;
          flag = 2;
          lat_done = true;
        }
      }
      if (!lat_done && dist3(quad_sph->pt4, prj_en) > dtol) {
        BSptonarc(prj_en, quad_sph->pt4, rot_en, quad_sph->vec1, 1, quad_sph->vec4, rot_envec, P, &code,
                  status.ptr());
        if (status.failed()) return;
        if (code != 0) {
          u = angle ? quad_sph->len2 : L.m_en;
          flag = 2;
          lat_done = true;
        }
      }
      if (!lat_done) {
        if (!(rdist > 0.0)) continue;
        sub3(P, C, Pvec);
        for (double &c : Pvec) c /= rdist;
        const double st_dot = dot3(quad_sph->vec1, quad_sph->vec3);
        const double end_dot = dot3(quad_sph->vec1, quad_sph->vec4);
        double axis[3];
        bool use_plus;
        // With both ends on one side of the equator, the angle is measured from the half of the
        // axis nearer the start, so that it grows towards the end. Cosines 0.8 and 0.3 to vec1
        // give about 0.64 and 1.27 from the plus side; -0.8 and -0.3 give the same from the minus
        // side.
        if ((st_dot > 0.0 && end_dot > 0.0) || (st_dot < 0.0 && end_dot < 0.0)) use_plus = end_dot < st_dot;
        else use_plus = st_dot > 0.0 && end_dot < 0.0;
        for (int c = 0; c < 3; ++c) axis[c] = use_plus ? quad_sph->vec1[c] : -quad_sph->vec1[c];
        double P_ang = 0.0, st_ang = 0.0, end_ang = 0.0;
        calc_angBSprptssph(dot3(Pvec, axis), &P_ang);
        calc_angBSprptssph(dot3(quad_sph->vec3, axis), &st_ang);
        calc_angBSprptssph(dot3(quad_sph->vec4, axis), &end_ang);
        if (!(st_ang - kAngTol <= P_ang && P_ang <= end_ang + kAngTol)) continue;
        const double act = P_ang - st_ang;
        double frac = 0.0;
        BSangarctou(quad_sph->len2, act, &frac, status.ptr());
        if (status.failed()) return;
        u = angle ? act : on_range(L.m_st, L.m_en, frac);
        flag = on_sphere ? 2 : 1;
      }
    }
    if (flag == 0) continue;
    if (partial) {
      TRVshort code = 0;
      BSptonarc(C, quad_sph->pt3, quad_sph->pt4, quad_sph->vec2, 1, quad_sph->vec3, quad_sph->vec4, P,
                &code, status.ptr());
      if (status.failed()) return;
      if (code != 0) {
        v = angle ? 0.0 : L.r_st;
        flag = 2;
        continue;
      }
      BSptonarc(C, rot_st, rot_en, rot_nor, 1, rot_stvec, rot_envec, P, &code, status.ptr());
      if (status.failed()) return;
      if (code != 0) {
        v = angle ? quad_sph->len3 : L.r_en;
        flag = 2;
        continue;
      }
    }
    double proj[3];
    if (!project_on_line(status.ptr(), P, C, quad_sph->pt2, proj)) return;
    const double radial = dist3(P, proj);
    if (radial < dtol) {
      // A point on the axis has no longitude. It stays accepted at an end of the meridian, with v
      // left at 0; setvBSprptssph then sets it for the ends of the sequence.
      if (dist3(P, first) > dtol && dist3(P, last) > dtol) flag = 0;
      continue;
    }
    double nv[3], frac = 0.0, ang = 0.0;
    TRVshort on = 0;
    for (int c = 0; c < 3; ++c) nv[c] = (P[c] - proj[c]) / radial;
    if (!arc_angle(status.ptr(), quad_sph->vec1, partial ? v_stvec : quad_sph->vec2,
                   partial ? quad_sph->len3 : kTwoPi, nv, 1.0, &frac, &ang, &on, angle != 0))
      return;
    if (!on) {
      flag = 0;
      continue;
    }
    v = angle ? ang : on_range(L.r_st, L.r_en, frac);
    // An end latitude arc may have set flag 2 for a point that misses the radius test; it drops to
    // 1 here.
    flag = flag == 2 && on_sphere ? 2 : 1;
  }
  // Both helpers expect longitude in the second slot, so they run before the exchange. The pole
  // step comes second because it extrapolates from longitudes that the seam step may have shifted.
  tstparsBSprptssph(angle ? 0.0 : L.r_st, angle ? (partial ? quad_sph->len3 : kTwoPi) : L.r_en, n, uv_pars);
  setvBSprptssph(quad_sph, L, n, points, uv_pars, status.ptr());
  if (status.failed()) return;
  if (L.mer_v)
    for (int i = 0; i < n; ++i) std::swap(uv_pars[2 * i], uv_pars[2 * i + 1]);
}

void BSxlngmsph(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *geom_surf,
                TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc) {
  RcScope status(rc, "BSxlngmsph");
  *npts = 0;
  double second[3];
  if (!line_prelude(status.ptr(), geom_surf, BSsph_prop, nullptr, p1, p2, infinite, nullptr, second)) return;
  TRVshort nc = 0;
  // The whole sphere is met first and hits are filtered afterwards, so intpts needs room for two
  // points even if fewer survive.
  BSxlnsph(p1, second, geom_surf->pt1, geom_surf->len1, &nc, intpts, status.ptr());
  if (status.failed()) return;
  int num = nc;
  if (!line_points_kept(status.ptr(), p1, p2, infinite, intpts, &num)) return;
  if (!keep_on_surface(status.ptr(), intpts, &num, uvpars, [&](TRVpoint *p, double *uv, TRVshort *flag) {
        // One point per call, since the hits are not a sequence: with n = 1 the seam step returns
        // at once and no point is moved onto a pole.
        int one = 1;
        BSprptssph(geom_surf, &one, p, 0, uv, flag, status.ptr());
      }))
    return;
  *npts = num;
  // No remaining hit is reported as BSPARALLEL, also when the line simply passes the sphere by.
  if (num == 0) status.fail(BSPARALLEL);
}

}  // extern "C"
