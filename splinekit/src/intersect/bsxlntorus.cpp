// Lines perpendicular or parallel to the axis of a torus, reduced to line
// and circle intersections, and the (u, v) of points on a torus record.
// Other directions answer BSNOTANALYTIC (the caller takes the B-spline path).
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

void tstparsBSprptstor(double stpar, double endpar, TRVshort uvflag, int n, TRVshort angle,
                       double *uv) {
  const double end = angle ? kTwoPi : endpar;
  const double mid = angle ? kPi : 0.5 * (stpar + endpar);
  const int o = uvflag ? 1 : 0;
  auto x = [uv, o](int i) -> double & { return uv[2 * i + o]; };
  if (n > 2) {
    // A seam point takes the end value when the sequence leaves it downwards: 0, 6.0, 5.7 becomes
    // 6.28, 6.0, 5.7.
    if (x(0) == stpar && x(2) < x(1)) x(0) = end;
    if (x(n - 1) == stpar && x(n - 2) > x(n - 3)) x(n - 1) = end;
  } else if (n == 2) {
    if (x(0) == stpar) {
      // Two points show no trend, so the half in which the other one lies decides: with angles, 0
      // and 5.0 become 6.28 and 5.0, while 0 and 2.0 stay.
      if (x(1) > mid) x(0) = end;
    } else if (x(1) == stpar) {
      if (x(0) > mid) x(1) = end;
    }
  }
}

}  // namespace

extern "C" {

// A line perpendicular to the axis lies in a plane that cuts the torus in circles about the axis;
// a line parallel to the axis shares a plane with it that cuts the tube in a circle. Hits are
// gathered in cand for the whole torus, then those outside the sweeps of a partial one are
// dropped. intpts needs room for four points. No hit leaves *npts at 0 without an error.
void BSxlntorus(const double *p1, const double *p2, const double *axpt, const double *axvec,
                double rev_rad, const double *rev_stvec, const double *bcirc_cen,
                const double *bcirc_nor, double bcirc_rad, const double *bcirc_stvec,
                TRVshort partial, double *bcirc_endvec, double rev_swang, double bcirc_swang,
                int *npts, TRVpoint *intpts, BSrc *rc) {
  RcScope status(rc, "BSxlntorus");
  *npts = 0;
  const double dtol = dist_tol();
  if (dist3_sq(p1, p2) < dist_sqtol()) {
    status.fail(BSCOINCPOINTS);
    return;
  }
  double lnvec[3];
  if (!unit_between(status.ptr(), p1, p2, lnvec)) return;
  double rev_ax2[3];
  cross3(axvec, rev_stvec, rev_ax2);
  if (!BSnorvec(status.ptr(), rev_ax2)) return;
  // A full torus overrides both sweeps and overwrites the caller's bcirc_endvec, so pass a copy
  // where the original matters.
  if (!partial) {
    copy3(bcirc_stvec, bcirc_endvec);
    rev_swang = bcirc_swang = kTwoPi;
  }
  const double dotp = dot3(lnvec, axvec);
  const bool perpendicular = std::fabs(dotp) < dot_tol();
  const bool parallel = std::fabs(std::fabs(dotp) - 1.0) < dot_tol();
  if (!perpendicular && !parallel) {
    status.fail(BSNOTANALYTIC);
    return;
  }
  {
    TRVboolean par = 0;
    double d = 0.0, a[3], b[3];
    if (!BSlldist(status.ptr(), p1, axpt, lnvec, axvec, &par, &d, a, b)) return;
    // Farther from the axis than the outer rim, the line cannot meet the torus: with radii 5 and 1
    // the limit is 6.
    if (d - (rev_rad + bcirc_rad) > dtol) return;
  }
  TRVpoint cand[4];
  int nc = 0;
  double axis_end[3];
  for (int c = 0; c < 3; ++c) axis_end[c] = axpt[c] + axvec[c];
  if (perpendicular) {
    double prj_p1[3], prj_vec[3], cen[3], nor[3], stp[3];
    if (!project_on_line(status.ptr(), p1, axpt, axis_end, prj_p1)) return;
    if (!unit_between(status.ptr(), prj_p1, p1, prj_vec)) return;
    // Tube circle in the plane through the axis and p1. The radial line through p1 cuts it at the
    // height of the given line, and the distance of each cut from the axis is the radius of one
    // section circle. With radii 5 and 1 and a height of 0.6 the cuts lie 0.8 to either side of
    // the centre, giving radii 5.8 and 4.2.
    axpy3(axpt, rev_rad, prj_vec, cen);
    cross3(prj_vec, axvec, nor);
    if (!BSnorvec(status.ptr(), nor)) return;
    axpy3(cen, bcirc_rad, prj_vec, stp);
    int nr = 0;
    TRVpoint radial[2];
    BSxlnarc(p1, prj_p1, 1, cen, stp, stp, nor, bcirc_rad, 0, nullptr, nullptr, &nr, radial, status.ptr());
    if (status.failed()) return;
    for (int k = 0; k < nr; ++k) {
      double pc[3];
      if (!project_on_line(status.ptr(), radial[k], axpt, axis_end, pc)) return;
      const double r = dist3(radial[k], pc);
      int m = 0;
      TRVpoint hits[2];
      BSxlnarc(p1, p2, 1, pc, radial[k], radial[k], axvec, r, 0, nullptr, nullptr, &m, hits, status.ptr());
      if (status.failed()) return;
      for (int q = 0; q < m && nc < 4; ++q) copy3(hits[q], cand[nc++]);
    }
  } else {
    double proj_axpt[3], prj_vec[3];
    if (!project_on_line(status.ptr(), axpt, p1, p2, proj_axpt)) return;
    sub3(proj_axpt, axpt, prj_vec);
    if (dot3(prj_vec, prj_vec) < dist_sqtol()) {
      const double diff = std::fabs(rev_rad - bcirc_rad);
      if (diff > dtol) return;
      // The line runs along the axis; with equal radii the tube reaches the axis at axpt.
      if (diff < dtol) {
        copy3(axpt, cand[nc++]);
      } else {
        status.fail(BSNOTANALYTIC);
        return;
      }
    } else {
      if (!BSnorvec(status.ptr(), prj_vec)) return;
      double cen[3], nor[3], stp[3];
      // Tube circle on the line's side of the axis, in the plane that holds both the line and the
      // axis, so the line can be met with it directly.
      axpy3(axpt, rev_rad, prj_vec, cen);
      cross3(axvec, prj_vec, nor);
      if (!BSnorvec(status.ptr(), nor)) return;
      axpy3(cen, bcirc_rad, prj_vec, stp);
      int m = 0;
      BSxlnarc(p1, p2, 1, cen, stp, stp, nor, bcirc_rad, 0, nullptr, nullptr, &m, cand, status.ptr());
      if (status.failed()) return;
      nc = m;
    }
  }
  // A sweep within kAngTol of a full turn needs no angle test below.
  const bool rev_full = std::fabs(rev_swang - kTwoPi) < kAngTol;
  const bool base_full = std::fabs(bcirc_swang - kTwoPi) < kAngTol;
  double bc_ax2[3];
  cross3(bcirc_nor, bcirc_stvec, bc_ax2);
  if (!BSnorvec(status.ptr(), bc_ax2)) return;
  for (int k = 0; k < nc; ++k) {
    if (partial && !(rev_full && base_full)) {
      double pi_[3];
      if (!project_on_line(status.ptr(), cand[k], axpt, axis_end, pi_)) return;
      const double lv = dist3(cand[k], pi_);
      if (!rev_full) {
        double ang = 0.0;
        if (!quad_angle(status.ptr(), pi_, rev_stvec, rev_ax2, axvec, cand[k], &ang)) return;
        if (ang > rev_swang) continue;
      }
      if (!base_full) {
        double rot[3], ang = 0.0;
        // Turns the hit back into the start plane: same foot and distance from the axis, but along
        // rev_stvec. The base sweep can then be measured on the start circle. A hit on the axis
        // does not move under the turn.
        if (lv <= dtol) copy3(cand[k], rot);
        else axpy3(pi_, lv, rev_stvec, rot);
        if (!quad_angle(status.ptr(), bcirc_cen, bcirc_stvec, bc_ax2, bcirc_nor, rot, &ang)) return;
        if (ang > bcirc_swang) continue;
      }
    }
    copy3(cand[k], intpts[(*npts)++]);
  }
}

// Flags each point 2 on the torus, 1 off it but within its sweeps, 0 outside them. The base
// parameter is read after turning the point back into the plane of the start circle, the
// revolution parameter from the angle of that turn. Until the exchange near the end each pair
// holds base first and revolution second, whatever the surface's own order.
void BSprptstor(BSgeom_bsp_surf *torus, int num_pts, const TRVpoint *points, TRVshort angle,
                double *uv_pars, TRVshort *on_torus, BSrc *rc) {
  RcScope status(rc, "BSprptstor");
  if (!torus || !torus->bspsf) {
    status.fail(BSNULL);
    return;
  }
  if (!torus->geom_prop) {
    BStorus_prp(torus, status.ptr());
    if (status.failed()) return;
  }
  const TRVbsp_surface *sf = torus->bspsf;
  const double dtol = dist_tol();
  const bool g_u = torus->gencv_ind == 0;
  const double b_st = g_u ? u_start(sf) : v_start(sf), b_en = g_u ? u_end(sf) : v_end(sf);
  const double r_st = g_u ? v_start(sf) : u_start(sf), r_en = g_u ? v_end(sf) : u_end(sf);
  const bool partial = torus->type == 7;
  // A partial record may still close in one of the two directions, so each is decided by its own
  // sweep.
  const bool base_full = !partial || std::fabs(torus->len3 - kTwoPi) < kAngTol;
  const bool rev_full = !partial || std::fabs(torus->len4 - kTwoPi) < kAngTol;
  double bc_ax2[3], rev_ax2[3], axis_end[3];
  cross3(torus->vec3, torus->vec4, bc_ax2);
  cross3(torus->vec1, torus->vec2, rev_ax2);
  for (int c = 0; c < 3; ++c) axis_end[c] = torus->pt1[c] + torus->vec1[c];
  // The end base arc (the base arc turned by the revolution sweep).
  double e_cen[3], e_st[3], e_en[3], e_nor[3], nor_tip[3], nor_tip_r[3];
  if (partial) {
    const TRVshort ccw = 1;
    if (!BSroto(status.ptr(), torus->pt1, axis_end, &ccw, &torus->len4, torus->pt2, e_cen) ||
        !BSroto(status.ptr(), torus->pt1, axis_end, &ccw, &torus->len4, torus->pt3, e_st) ||
        !BSroto(status.ptr(), torus->pt1, axis_end, &ccw, &torus->len4, torus->pt4, e_en))
      return;
    // BSroto turns points, so the normal is turned through its tip and recovered as the difference
    // of two turned points.
    for (int c = 0; c < 3; ++c) nor_tip[c] = torus->pt2[c] + torus->vec3[c];
    if (!BSroto(status.ptr(), torus->pt1, axis_end, &ccw, &torus->len4, nor_tip, nor_tip_r)) return;
    sub3(nor_tip_r, e_cen, e_nor);
  }
  for (int i = 0; i < num_pts; ++i) {
    const double *P = points[i];
    TRVshort &flag = on_torus[i];
    double &bpar = uv_pars[2 * i], &rpar = uv_pars[2 * i + 1];
    flag = 0;
    bpar = rpar = 0.0;
    double foot[3], moved[3], rev_angle = 0.0;
    if (!project_on_line(status.ptr(), P, torus->pt1, axis_end, foot)) return;
    // A full revolution, parameters only: the fraction straight from the
    // point's direction about the axis where that needs no snapping.
    double rev_frac = 0.0;
    // When this succeeds rev_angle stays 0. The code below that uses it is reached for partial
    // surfaces, for angles, or when the fraction was declined.
    const bool rev_closed = !partial && !angle &&
                            full_turn_fraction_of_point(foot, torus->vec1, torus->vec2, P, &rev_frac);
    if (!rev_closed) {
      // Slides P along the axis to the level of pt1, the centre about which the angle is measured.
      for (int c = 0; c < 3; ++c) moved[c] = torus->pt1[c] + P[c] - foot[c];
      if (!quad_angle(status.ptr(), torus->pt1, torus->vec2, rev_ax2, torus->vec1, moved, &rev_angle)) return;
      // A full turn counts as the start, so the seam has one value until tstparsBSprptstor chooses
      // a side.
      if (std::fabs(rev_angle - kTwoPi) < kAngTol) rev_angle = 0.0;
    }
    // P turned back about the axis by its revolution angle, into the plane
    // of the base circle: its radial part laid onto the start direction
    // (the turn in closed form, without the angle's sine and cosine).
    double rot[3];
    axpy3(foot, dist3(P, foot), torus->vec2, rot);
    // A point on the circle of the tube's centres (within dist_tol of the
    // base circle's centre once turned back) has no direction on its base
    // circle: every point of that circle is equally near, and it takes the
    // start of the base arc, as a point at the start does.
    const bool tube_centre = dist3(rot, torus->pt2) < dtol;
    if (base_full) {
      flag = 1;
      // The seam step finds its points by exact equality, so a point within tolerance of the start
      // gets the start value itself.
      if (dist3(rot, torus->pt3) < dtol || tube_centre) {
        bpar = angle ? 0.0 : b_st;
      } else if (double frac = 0.0;
                 !angle && full_turn_fraction_of_point(torus->pt2, torus->vec3, torus->vec4, rot, &frac)) {
        bpar = on_range(b_st, b_en, frac);
      } else {
        double ca = 0.0;
        if (!quad_angle(status.ptr(), torus->pt2, torus->vec4, bc_ax2, torus->vec3, rot, &ca)) return;
        if (!partial && std::fabs(ca - kTwoPi) < kAngTol) ca = 0.0;
        BSangarctou(kTwoPi, ca, &frac, status.ptr());
        if (status.failed()) return;
        bpar = angle ? ca : on_range(b_st, b_en, frac);
      }
    } else if (dist3(rot, torus->pt3) < dtol || tube_centre) {
      bpar = angle ? 0.0 : b_st;
      flag = 1;
    } else if (dist3(rot, torus->pt4) < dtol) {
      // The far end of the arc gets its exact parameter here, before rounding in the angle could
      // put it just past the sweep.
      bpar = angle ? torus->len3 : b_en;
      flag = 1;
    } else {
      double ax_foot[3], dvec[3], frac = 0.0, ang = 0.0, ax_end[3];
      for (int c = 0; c < 3; ++c) ax_end[c] = torus->pt2[c] + torus->vec3[c];
      if (!project_on_line(status.ptr(), rot, torus->pt2, ax_end, ax_foot)) return;
      if (!unit_between(status.ptr(), ax_foot, rot, dvec)) return;
      TRVshort on = 0;
      if (!arc_angle(status.ptr(), torus->vec3, torus->vec4, torus->len3, dvec, torus->len3, &frac, &ang, &on))
        return;
      // Outside the base sweep the point keeps flag 0 and zero parameters.
      if (!on) continue;
      flag = 1;
      if (std::fabs(ang - kTwoPi) < kAngTol) ang = 0.0;
      bpar = angle ? ang : on_range(b_st, b_en, frac);
    }
    // The negated comparison also rejects a NaN angle. bpar keeps its value although the flag
    // becomes 0.
    if (partial && !rev_full && !(rev_angle < torus->len4 + kAngTol)) {
      flag = 0;
      continue;
    }
    // P itself, not its turned copy, is tested against the start arc and, on a partial torus, the
    // end arc, so that points there get the exact ends of the range.
    TRVshort code = 0;
    if (!partial) {
      BSptonarc(torus->pt2, torus->pt3, torus->pt3, torus->vec3, 1, torus->vec4, torus->vec4, P, &code,
                status.ptr());
    } else {
      BSptonarc(torus->pt2, torus->pt3, torus->pt4, torus->vec3, 1, torus->vec4, torus->vec5, P, &code,
                status.ptr());
    }
    if (status.failed()) return;
    if (code != 0) {
      rpar = angle ? 0.0 : r_st;
    } else {
      bool on_end = false;
      if (partial) {
        BSptonarc(e_cen, e_st, e_en, e_nor, 0, nullptr, nullptr, P, &code, status.ptr());
        if (status.failed()) return;
        on_end = code != 0;
      }
      if (on_end) {
        rpar = angle ? torus->len4 : r_en;
      } else if (rev_closed) {
        rpar = on_range(r_st, r_en, rev_frac);
      } else {
        double frac = 0.0;
        BSangarctou(partial ? torus->len4 : kTwoPi, rev_angle, &frac, status.ptr());
        if (status.failed()) return;
        rpar = angle ? rev_angle : on_range(r_st, r_en, frac);
      }
    }
    // After the turn, a point at the tube radius from pt2 is on the surface; others keep 1.
    if (std::fabs(dist3(rot, torus->pt2) - torus->len1) <= dtol) flag = 2;
  }
  if (torus->gencv_ind == 1)
    for (int i = 0; i < num_pts; ++i) std::swap(uv_pars[2 * i], uv_pars[2 * i + 1]);
  // The seam step follows the exchange, unlike in BSprptssph, because u_phy_closed and
  // v_phy_closed refer to the surface's own directions.
  if (sf->u_phy_closed) tstparsBSprptstor(u_start(sf), u_end(sf), 0, num_pts, angle, uv_pars);
  if (sf->v_phy_closed) tstparsBSprptstor(v_start(sf), v_end(sf), 1, num_pts, angle, uv_pars);
}

void BSxlngmtor(const double *p1, const double *p2, TRVshort infinite, BSgeom_bsp_surf *torus,
                TRVpoint *intpts, double *uvpars, int *npts, BSrc *rc) {
  RcScope status(rc, "BSxlngmtor");
  *npts = 0;
  // p2 is the line's second point here, also for an infinite line.
  double lnvec[3];
  if (!line_prelude(status.ptr(), torus, BStorus_prp, nullptr, p1, p2, 0, lnvec, nullptr)) return;
  if (dist3_sq(p1, p2) < dist_sqtol()) {
    status.fail(BSCOINCPOINTS);
    return;
  }
  // A type 7 record that is not bounded is met as a full torus.
  const bool partial = torus->type == 7 && torus->bounded;
  double endvec[3];
  // BSxlntorus writes to this argument when partial is false; the copy keeps the record's vec5
  // intact.
  copy3(torus->vec5, endvec);
  const double rev_sw = partial ? torus->len4 : kTwoPi, base_sw = partial ? torus->len3 : kTwoPi;
  const double dotp = dot3(lnvec, torus->vec1);
  if (!(std::fabs(dotp) < dot_tol()) && !(std::fabs(std::fabs(dotp) - 1.0) < dot_tol())) {
    status.fail(BSNOTANALYTIC);
    return;
  }
  int nc = 0;
  TRVpoint cand[4];
  BSxlntorus(p1, p2, torus->pt1, torus->vec1, torus->len2, torus->vec2, torus->pt2, torus->vec3, torus->len1,
             torus->vec4, partial, endvec, rev_sw, base_sw, &nc, cand, status.ptr());
  if (status.failed()) return;
  if (!infinite && !keep_on_segment(status.ptr(), p1, p2, cand, &nc)) return;
  if (!keep_on_surface(status.ptr(), cand, &nc, uvpars, [&](TRVpoint *p, double *uv, TRVshort *flag) {
        // One point per call, so the seam step does not read the hits as a sequence.
        BSprptstor(torus, 1, p, 0, uv, flag, status.ptr());
      }))
    return;
  // Hits are filtered in cand, so intpts receives the survivors alone. None left means *npts = 0
  // without an error, where BSxlngmsph fails with BSPARALLEL.
  for (int k = 0; k < nc; ++k) copy3(cand[k], intpts[k]);
  *npts = nc;
}

}  // extern "C"
