// Recognition of analytic surfaces in B-spline form: rectangular plane,
// projected surface (and cylinder), surface of revolution (and cone,
// sphere, torus), general surface; plus the line-and-arc intersection the
// sphere test needs.
#include <cmath>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/analytic.h"

using splinekit::RcScope;
using splinekit::ScratchArray;
using splinekit::copy3;
using splinekit::cross3;
using splinekit::dist3;
using splinekit::dist3_sq;
using splinekit::dot3;
using splinekit::sub3;
using namespace splinekit::analytic;

namespace {

// Weight pattern of rational arcs of 1, 2 or 3 quadratic segments along one
// line of weights: even positions (ends, joints) equal `even`, odd positions
// (middles) equal `odd`.
bool arc_weights(const double *w, long start, long stride, long count, double even, double odd) {
  if (count != 3 && count != 5 && count != 7) return false;
  for (long k = 0; k < count; ++k) {
    const double ref = k % 2 == 0 ? even : odd;
    if (!(std::fabs(w[start + k * stride] - ref) < kWtTol)) return false;
  }
  return true;
}

// One straight direction (2 poles), arcs in the other: both lines of the
// arc direction show the pattern of w[0] and the first middle weight.
void cylconwBSsftgeomsf(const double *wts, int N, int M, double /*wt_tol*/, TRVshort *valid) {
  *valid = 0;
  if (M == 2) {
    *valid = arc_weights(wts, 0, 1, N, wts[0], wts[1]) && arc_weights(wts, N, 1, N, wts[0], wts[1]);
  } else if (N == 2) {
    *valid = arc_weights(wts, 0, 2, M, wts[0], wts[2]) && arc_weights(wts, 1, 2, M, wts[0], wts[2]);
  }
}

// Arcs in both directions: first and last columns along v, then first and
// last rows along u.
void sphtorwBSsftgeomsf(const double *wts, int N, int M, double /*wt_tol*/, TRVshort *valid) {
  *valid = 0;
  if (N < 2 || M < 2) return;
  const double w00 = wts[0];
  const double mid_v = wts[N];  // w(0,1)
  if (!arc_weights(wts, 0, N, M, w00, mid_v) || !arc_weights(wts, N - 1, N, M, w00, mid_v)) return;
  const double mid_u = wts[1];  // w(1,0)
  if (!arc_weights(wts, 0, 1, N, w00, mid_u) ||
      !arc_weights(wts, static_cast<long>(M - 1) * N, 1, N, w00, mid_u))
    return;
  *valid = 1;
}

// The knots of a direction that carries the library's rational arc: order
// 3, 3, 5 or 7 poles, double interior knots dividing the range into equal
// parts, on any range. The point-parameter routines turn angles into
// parameters on that layout, so a circle direction with other knots is no
// analytic kind. The outermost knots (first and last) do not shape the
// curve on its range; a periodic surface opened at its seam keeps them
// outside the range.
bool standard_arc_knots(const double *knots, int order, long n) {
  if (order != 3 || (n != 3 && n != 5 && n != 7)) return false;
  const double s = knots[2], e = knots[n], span = e - s;
  if (!(span > 0.0) || knots[1] != s || knots[n + 1] != e || knots[0] > s || knots[n + 2] < e) return false;
  const long segments = (n - 1) / 2;
  const double tol = 1e-12 * (std::fabs(s) + std::fabs(e) + 1.0);
  for (long i = 1; i < segments; ++i) {
    const double k = s + span * static_cast<double>(i) / static_cast<double>(segments);
    if (!(std::fabs(knots[1 + 2 * i] - k) <= tol && std::fabs(knots[2 + 2 * i] - k) <= tol)) return false;
  }
  return true;
}
bool standard_arc_u(const TRVbsp_surface *sf) { return standard_arc_knots(sf->u_knots, sf->u_order, sf->u_num_poles); }
bool standard_arc_v(const TRVbsp_surface *sf) { return standard_arc_knots(sf->v_knots, sf->v_order, sf->v_num_poles); }

void free_curve(TRVbsp_curve *&cv) {
  if (!cv) return;
  BSrc own = 0;
  BSfreecv(&own, cv);
  cv = nullptr;
}

// A scratch curve record with its arrays, released at scope end.
struct ScratchCurve {
  TRVbsp_curve cv{};
  bool ok = false;
  ScratchCurve(long num_poles, bool rational, long num_knots) {
    BSrc own = 0;
    ok = BSstallcvfl(num_poles, rational, num_knots, &cv, &own) != 0 && own == 0;
  }
  ~ScratchCurve() {
    if (!ok) return;
    BSrc own = 0;
    BSstfrecvfl(&own, &cv);
  }
  ScratchCurve(const ScratchCurve &) = delete;
  ScratchCurve &operator=(const ScratchCurve &) = delete;
};

// A local arc record (7 poles, 7 weights, 10 knots) for BStstcvfarc.
struct LocalArc {
  double poles[21], weights[7], knots[10];
  TRVbsp_curve cv{};
  LocalArc() {
    cv.poles = poles;
    cv.weights = weights;
    cv.knots = knots;
  }
};

// Unit normal of the least-squares plane of a curve's poles (each divided
// by its weight). FALSE without a plane (code other than 3).
bool curve_plane_normal(BSrc *rc, const TRVbsp_curve *cv, double *n, bool *has_plane) {
  int code = 0;
  double pt[3], err = 0.0;
  BSlsqptlnpl(static_cast<int>(cv->num_poles), cv->poles, cv->rational ? cv->weights : nullptr, 3,
              &code, pt, n, &err, rc);
  if (*rc != 0) return false;
  *has_plane = code == 3;
  return true;
}

void first_last_pole(const TRVbsp_curve *cv, double *first, double *last) {
  const long n = cv->num_poles;
  const double w0 = cv->rational ? cv->weights[0] : 1.0, wn = cv->rational ? cv->weights[n - 1] : 1.0;
  for (int c = 0; c < 3; ++c) {
    first[c] = cv->poles[c] / w0;
    last[c] = cv->poles[3 * (n - 1) + c] / wn;
  }
}

// Centre (and kind: -1 degenerate, 1 arc, 2 full circle, other none) of a
// constant-parameter curve.
bool circle_of(BSrc *rc, const TRVbsp_curve *cv, LocalArc *arc, TRVshort *kind, double *centre,
               double *rad) {
  TRVboolean degen = 0;
  BStstcvdegn(cv, &degen, rc);
  if (*rc != 0) return false;
  if (degen) {
    double last[3];
    first_last_pole(cv, centre, last);
    *kind = -1;
    *rad = 0.0;
    return true;
  }
  BStstcvfarc(cv, kind, centre, rad, &arc->cv, rc);
  return *rc == 0;
}

}  // namespace

extern "C" {

void BSxlnarc(const double *lnpt1, const double *lnpt2, TRVshort infinite, const double *arc_cen,
              const double *arc_stpt, const double *arc_endpt, const double *arc_nor, double arc_rad,
              TRVshort vec_flag, const double *arc_stvec, const double *arc_endvec, int *num,
              TRVpoint *intpts, BSrc *rc) {
  RcScope status(rc, "BSxlnarc");
  // Every failure is logged under the short name first, then the routine's.
  struct InnerLog {
    BSrc *rc;
    ~InnerLog() {
      if (*rc != 0) BSdbgrc(*rc, "xlnarc");
    }
  } inner{status.ptr()};
  *num = 0;
  const double dsq = dist_sqtol();
  if (dist3_sq(lnpt1, lnpt2) < dsq) {
    status.fail(BSCOINCPOINTS);
    return;
  }
  if (dist3_sq(arc_stpt, arc_cen) < dsq || dist3_sq(arc_endpt, arc_cen) < dsq) {
    status.fail(BSDEGENERATE);
    return;
  }
  TRVshort nc = 0;
  TRVpoint cand[2];
  BSxlnsph(lnpt1, lnpt2, arc_cen, arc_rad, &nc, cand, status.ptr());
  if (status.failed()) return;
  double sv[3], ev[3];
  if (vec_flag == 0) {
    if (!unit_between(status.ptr(), arc_cen, arc_stpt, sv) ||
        !unit_between(status.ptr(), arc_cen, arc_endpt, ev))
      return;
  } else {
    copy3(arc_stvec, sv);
    copy3(arc_endvec, ev);
  }
  for (int k = 0; k < nc; ++k) {
    bool accept = dist3_sq(cand[k], arc_stpt) < dsq || dist3_sq(cand[k], arc_endpt) < dsq;
    if (!accept) {
      TRVshort code = 0;
      BSptonarc(arc_cen, arc_stpt, arc_endpt, arc_nor, 1, sv, ev, cand[k], &code, status.ptr());
      if (status.failed()) return;
      accept = code != 0;
    }
    if (!accept) continue;
    if (!infinite) {
      int ln_code = 0;
      double par = 0.0;
      BSprptonln(lnpt1, lnpt2, cand[k], &ln_code, &par, status.ptr());
      if (status.failed()) return;
      if (ln_code == 0) continue;
    }
    copy3(cand[k], intpts[*num]);
    ++*num;
  }
}

void BSsfprjtest(const TRVbsp_surface *surf, TRVshort *prj_sf, TRVshort *uv_flag, double *len,
                 double *prj_vec, TRVbsp_curve **gen_cv, BSrc *rc) {
  RcScope status(rc, "BSsfprjtest");
  *prj_sf = 0;
  if (!surf || !surf->poles || !surf->u_knots || !surf->v_knots || (surf->rational && !surf->weights)) {
    status.fail(BSNULL);
    return;
  }
  const long N = surf->u_num_poles, M = surf->v_num_poles;
  const bool u_lin = surf->u_order == 2 && N == 2;
  const bool v_lin = !u_lin && surf->v_order == 2 && M == 2;
  if (!u_lin && !v_lin) return;
  double a[3], b[3], d0[3];
  upole(surf, 0, 0, a);
  if (u_lin) upole(surf, 1, 0, b);
  else upole(surf, 0, 1, b);
  sub3(b, a, d0);
  *len = splinekit::norm3(d0);
  // Two coincident poles along the linear direction sweep nothing: no
  // direction, not a projected surface.
  if (!(*len > dist_tol())) return;
  for (int c = 0; c < 3; ++c) prj_vec[c] = d0[c] / *len;
  const long lines = u_lin ? M : N;
  for (long j = 1; j < lines; ++j) {
    double dj[3];
    if (u_lin) {
      upole(surf, 0, j, a);
      upole(surf, 1, j, b);
    } else {
      upole(surf, j, 0, a);
      upole(surf, j, 1, b);
    }
    sub3(b, a, dj);
    if (!(dist3_sq(d0, dj) <= dist_sqtol())) return;
  }
  *prj_sf = 1;
  *uv_flag = u_lin ? 1 : 0;
  BSalloccv(u_lin ? surf->v_order : surf->u_order, u_lin ? M : N, surf->rational, 0, gen_cv,
            status.ptr());
  if (status.failed()) return;
  const TRVshort opt = u_lin ? 1 : 2, tst = 0;
  const double par = u_lin ? u_start(surf) : v_start(surf);
  BSconstprcv(status.ptr(), surf, &opt, &par, &tst, *gen_cv);
}

void BSsfrevtest(const TRVbsp_surface *surf, TRVshort *rev_sf, TRVshort *uv_flag, double *rev_vec,
                 double *rev_pt, double *swp_ang, TRVbsp_curve **gen_cv, BSrc *rc) {
  RcScope status(rc, "BSsfrevtest");
  *rev_sf = 0;
  if (!surf || !surf->poles || !surf->u_knots || !surf->v_knots) {
    status.fail(BSNULL);
    return;
  }
  if (!surf->rational || !surf->weights) return;
  const long N = surf->u_num_poles, M = surf->v_num_poles;
  for (int dir = 0; dir < 2 && !*rev_sf; ++dir) {
    const bool circ_u = dir == 0;  // circles along u, profile along v
    const TRVshort K = circ_u ? surf->u_order : surf->v_order;
    const long Nc = circ_u ? N : M;  // poles along the circles
    const long Mp = circ_u ? M : N;  // poles along the profile
    const TRVshort Lp = circ_u ? surf->v_order : surf->u_order;
    const double *pknots = circ_u ? surf->v_knots : surf->u_knots;
    if (K != 3 || Nc > 7 || Nc < 3) continue;
    ScratchArray<double, 2000> work(4 * Mp);
    ScratchCurve cc(Nc, true, Nc + K);
    if (!work.ok() || !cc.ok) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    double *tvals = work.data(), *centres = work.data() + Mp;
    int nvals = 0;
    BSnodevals(Lp, Mp + Lp, pknots, 0, &nvals, tvals, status.ptr());
    if (status.failed()) return;
    const TRVshort opt = circ_u ? 2 : 1, no_tst = 0;
    LocalArc arc;
    bool rev = true;
    double sweep = 0.0, ref_nor[3] = {0, 0, 0};
    bool have_sweep = false, have_nor = false;
    auto examine = [&](double t, double *centre, bool *degen) -> bool {
      if (!BSconstprcv(status.ptr(), surf, &opt, &t, &no_tst, &cc.cv)) return false;
      TRVshort kind = 0;
      double rad = 0.0;
      if (!circle_of(status.ptr(), &cc.cv, &arc, &kind, centre, &rad)) return false;
      *degen = kind == -1;
      if (kind == -1) return true;
      double sw = 0.0;
      if (kind == 1) {
        double first[3], last[3];
        first_last_pole(&cc.cv, first, last);
        TRVshort quad = 0;
        BSangqdofpt(1, centre, first, last, nullptr, last, &quad, &sw, status.ptr());
        if (status.failed()) return false;
      } else if (kind == 2) {
        sw = kTwoPi;
      } else {
        rev = false;
        return true;
      }
      if (!have_sweep) {
        sweep = sw;
        have_sweep = true;
      } else if (std::fabs(sw - sweep) > kAngTol) {
        rev = false;
        return true;
      }
      double n[3];
      bool plane = false;
      if (!curve_plane_normal(status.ptr(), &cc.cv, n, &plane)) return false;
      if (!plane) {
        rev = false;
        return true;
      }
      if (!have_nor) {
        copy3(n, ref_nor);
        have_nor = true;
      } else {
        double x[3];
        cross3(n, ref_nor, x);
        if (dot3(x, x) >= cross_sqtol()) rev = false;
      }
      return true;
    };
    std::vector<char> degenerate(static_cast<size_t>(nvals), 0);
    for (int i = 0; i < nvals && rev; ++i) {
      bool degen = false;
      if (!examine(tvals[i], centres + 3 * i, &degen)) return;
      degenerate[static_cast<size_t>(i)] = degen;
    }
    if (!rev || !have_sweep) continue;
    int code = 0;
    double pt[3], vec[3], err = 0.0;
    BSlsqptlnpl(nvals, centres, nullptr, 3, &code, pt, vec, &err, status.ptr());
    if (status.failed()) return;
    if (code == 2) {
      double x[3];
      cross3(vec, ref_nor, x);
      if (dot3(x, x) >= cross_sqtol()) continue;
      int last = nvals - 1;
      if (degenerate[static_cast<size_t>(last)] && last > 0) --last;
      double centre[3];
      bool degen = false;
      if (!examine(tvals[last], centre, &degen)) return;
      double rad = dist3(cc.cv.poles, centre);
      double p0[3], p1[3];
      const double w0 = cc.cv.weights[0], w1 = cc.cv.weights[1];
      for (int c = 0; c < 3; ++c) {
        p0[c] = cc.cv.poles[c] / w0;
        p1[c] = cc.cv.poles[3 + c] / w1;
      }
      rad = dist3(p0, centre);
      if (!(rad > 0.0)) continue;
      double a[3], b[3], ab[3];
      for (int c = 0; c < 3; ++c) {
        a[c] = (p0[c] - centre[c]) / rad;
        b[c] = (p1[c] - centre[c]) / rad;
      }
      cross3(a, b, ab);
      if (!BSnorvec(status.ptr(), ab)) return;
      if (dot3(ab, vec) < 0.0)
        for (double &c : vec) c = -c;
      copy3(pt, rev_pt);
      copy3(vec, rev_vec);
    } else if (code == 1 && surf->planar) {
      int pcode = 0;
      double ppt[3], pn[3];
      BSlsqptlnpl(static_cast<int>(N * M), surf->poles, surf->weights, 3, &pcode, ppt, pn, &err,
                  status.ptr());
      if (status.failed()) return;
      copy3(pn, rev_vec);
      copy3(centres, rev_pt);
      const int h = nvals / 2 - 1;
      if (h >= 0 && h + 1 < nvals) {
        double centre[3];
        bool degen = false;
        if (!examine(0.5 * (tvals[h] + tvals[h + 1]), centre, &degen)) return;
        if (!rev) continue;
      }
    } else {
      continue;
    }
    // Weight pattern along the circles on the first and last profile lines.
    const double *w = surf->weights;
    bool wt_ok;
    if (circ_u) {
      wt_ok = arc_weights(w, 0, 1, N, w[0], w[1]) && arc_weights(w, (M - 1) * N, 1, N, w[0], w[1]);
    } else {
      wt_ok = arc_weights(w, 0, N, M, w[0], w[N]) && arc_weights(w, N - 1, N, M, w[0], w[N]);
    }
    if (!wt_ok) continue;
    *rev_sf = 1;
    *uv_flag = circ_u ? 1 : 0;
    *swp_ang = sweep;
    BSalloccv(circ_u ? surf->v_order : surf->u_order, circ_u ? M : N, 1, 0, gen_cv, status.ptr());
    if (status.failed()) return;
    const TRVshort gopt = circ_u ? 1 : 2;
    const double gpar = circ_u ? u_start(surf) : v_start(surf);
    BSconstprcv(status.ptr(), surf, &gopt, &gpar, &no_tst, *gen_cv);
    return;
  }
}

void BSsftgeomsf(BSgeom_bsp_surf *gmsf, TRVshort /*tst_all*/, int /*type*/, BSrc *rc) {
  RcScope status(rc, "BSsftgeomsf");
  if (!gmsf || !gmsf->bspsf) {
    status.fail(BSNULL);
    return;
  }
  TRVbsp_surface *sf = gmsf->bspsf;
  if (!sf->poles || !sf->u_knots || !sf->v_knots || sf->u_order < 2 || sf->v_order < 2 ||
      sf->u_num_poles < sf->u_order || sf->v_num_poles < sf->v_order ||
      (sf->rational && !sf->weights)) {
    status.fail(BSINARG);
    return;
  }
  gmsf->geom_prop = 0;
  gmsf->bounded = 1;
  gmsf->urange[0] = u_start(sf);
  gmsf->urange[1] = u_end(sf);
  gmsf->vrange[0] = v_start(sf);
  gmsf->vrange[1] = v_end(sf);
  const long N = sf->u_num_poles, M = sf->v_num_poles;
  const int K = sf->u_order, L = sf->v_order;
  const double dtol = dist_tol(), dsq = dist_sqtol();
  TRVbsp_curve *gen = nullptr;
  struct GenOwner {
    TRVbsp_curve *&cv;
    ~GenOwner() { free_curve(cv); }
  } gen_owner{gen};
  auto run = [&](int kind, void (*prop)(BSgeom_bsp_surf *, BSrc *)) {
    gmsf->type = static_cast<TRVshort>(kind);
    if (prop != BStorus_prp) free_curve(gmsf->sfgen_cv);
    prop(gmsf, status.ptr());
  };

  // 1. Rectangular plane.
  if (K == 2 && L == 2 && N == 2 && M == 2 && sf->planar && !sf->rational) {
    double p00[3], p10[3], p01[3], p11[3], eu[3], eu2[3], ev[3], ev2[3];
    upole(sf, 0, 0, p00);
    upole(sf, 1, 0, p10);
    upole(sf, 0, 1, p01);
    upole(sf, 1, 1, p11);
    sub3(p10, p00, eu);
    sub3(p11, p01, eu2);
    sub3(p01, p00, ev);
    sub3(p11, p10, ev2);
    const double leu = splinekit::norm3(eu), lev = splinekit::norm3(ev);
    // The planar flag is the caller's word; the fourth corner must also
    // complete the parallelogram of the other three within dist_tol. Equal
    // opposite edges and a right angle alone let a twisted quad through,
    // whose points then lie off the plane the rectangle's data describe.
    double twist[3];
    for (int c = 0; c < 3; ++c) twist[c] = eu2[c] - eu[c];
    if (leu > 0.0 && lev > 0.0 && std::fabs(leu - splinekit::norm3(eu2)) < dtol &&
        std::fabs(lev - splinekit::norm3(ev2)) < dtol &&
        std::fabs(dot3(eu, ev) / (leu * lev)) < dot_tol() && dot3(twist, twist) < dsq) {
      run(0, BSrecplprop);
      return;
    }
  }

  // 2. Projected surface, and the cylinder among them.
  {
    TRVshort prj = 0, uvf = 0;
    double len = 0.0, prj_vec[3];
    BSsfprjtest(sf, &prj, &uvf, &len, prj_vec, &gen, status.ptr());
    if (status.failed()) return;
    if (prj) {
      run(97, BSsfprjprop);
      if (status.failed()) return;
      TRVshort kind = 0;
      double centre[3], rad = 0.0;
      BStstcvcarc(gmsf->sfgen_cv, &kind, centre, &rad, status.ptr());
      if (status.failed()) return;
      if (kind != 1 && kind != 2) return;
      double n[3];
      bool plane = false;
      if (!curve_plane_normal(status.ptr(), gmsf->sfgen_cv, n, &plane)) return;
      if (!plane) return;
      const double cs = std::fabs(dot3(n, prj_vec));
      const double angle = cs <= 1.0 ? std::acos(cs) : 0.0;
      if (!(len * angle < dtol)) return;
      if (!(uvf ? standard_arc_v(sf) : standard_arc_u(sf))) return;
      if (kind == 2) {
        run(2, BScyl_prop);
        return;
      }
      TRVshort valid = 0;
      cylconwBSsftgeomsf(sf->weights, static_cast<int>(N), static_cast<int>(M), kWtTol, &valid);
      if (valid) run(4, BScyl_prop);
      return;
    }
  }

  // 3. Surface of revolution.
  TRVshort rev = 0, uvf = 0;
  double rv[3], rp[3], sw = 0.0;
  BSsfrevtest(sf, &rev, &uvf, rv, rp, &sw, &gen, status.ptr());
  if (status.failed()) return;
  if (!rev) {
    gmsf->type = 99;
    return;
  }
  run(98, BSsfrevprop);
  if (status.failed()) return;
  const bool full_turn = std::fabs(sw - kTwoPi) < kAngTol;
  // The circles must follow the library's arc layout (uv_flag 1: along u).
  if (!(uvf ? standard_arc_u(sf) : standard_arc_v(sf))) return;

  if ((K == 2 && N == 2) || (L == 2 && M == 2)) {
    // 4. Cone: a line revolved about the axis.
    const TRVbsp_curve *line = gmsf->sfgen_cv;
    double p1[3], p2[3], d1[3], d2[3];
    first_last_pole(line, p1, p2);
    sub3(p1, gmsf->pt1, d1);
    sub3(p2, gmsf->pt1, d2);
    const double l1 = splinekit::norm3(d1), l2 = splinekit::norm3(d2);
    bool t = false;
    if ((l1 <= dtol) != (l2 <= dtol)) {
      t = true;
    } else {
      if (!BSnorvec(status.ptr(), d1) || !BSnorvec(status.ptr(), d2)) return;
      double n[3];
      cross3(gmsf->vec1, d1, n);
      if (splinekit::norm3(n) <= dtol) {
        t = true;
      } else {
        if (!BSnorvec(status.ptr(), n)) return;
        t = std::fabs(dot3(n, d2)) <= dtol;
      }
    }
    const bool k2 = K == 2 && N == 2;
    ScratchCurve c0(k2 ? M : N, sf->rational, k2 ? M + L : N + K);
    ScratchCurve c1(k2 ? M : N, sf->rational, k2 ? M + L : N + K);
    if (!c0.ok || !c1.ok) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    const TRVshort opt = k2 ? 1 : 2, no_tst = 0;
    const double pa = k2 ? sf->u_knots[1] : sf->v_knots[1];
    const double pb = k2 ? sf->u_knots[2] : sf->v_knots[2];
    if (!BSconstprcv(status.ptr(), sf, &opt, &pa, &no_tst, &c0.cv)) return;
    if (!BSconstprcv(status.ptr(), sf, &opt, &pb, &no_tst, &c1.cv)) return;
    LocalArc arc;
    TRVshort kind0 = 0, kind1 = 0;
    double cen0[3], cen1[3], rad0 = 0.0, rad1 = 0.0;
    if (!circle_of(status.ptr(), &c0.cv, &arc, &kind0, cen0, &rad0)) return;
    if (!circle_of(status.ptr(), &c1.cv, &arc, &kind1, cen1, &rad1)) return;
    // Boundary curves that are neither points nor circles: no cone.
    auto circle_or_point = [](TRVshort k) { return k == -1 || k == 1 || k == 2; };
    if (!circle_or_point(kind0) || !circle_or_point(kind1)) return;
    const bool degen = kind0 == -1 || kind1 == -1;
    if (dist3_sq(cen0, cen1) <= dsq) return;
    if (!t && !degen) return;
    TRVshort valid = 0;
    if (!full_turn) cylconwBSsftgeomsf(sf->weights, static_cast<int>(N), static_cast<int>(M), kWtTol, &valid);
    // A line parallel to the axis: both ends proper circles of one radius,
    // the rulings parallel. That is a cylinder, not a cone.
    if (!degen && std::fabs(rad0 - rad1) <= dtol) {
      if (full_turn) run(2, BScyl_prop);
      else if (valid) run(4, BScyl_prop);
      return;
    }
    if (full_turn) run(3, BScone_prop);
    else if (valid) run(5, BScone_prop);
    return;
  }

  // 5. Sphere and torus: the generating curve is an arc of a circle in a
  // plane through the axis.
  TRVshort gkind = 0;
  double c[3], r = 0.0;
  BStstcvcarc(gen, &gkind, c, &r, status.ptr());
  if (status.failed()) return;
  if (gkind != 1 && gkind != 2) return;
  if (!(uvf ? standard_arc_v(sf) : standard_arc_u(sf))) return;  // the generating arc too
  double n[3];
  bool plane = false;
  if (!curve_plane_normal(status.ptr(), gen, n, &plane)) return;
  if (!plane || !(std::fabs(dot3(n, rv)) < dot_tol())) return;
  double cproj[3];
  if (!project_on_axis(status.ptr(), c, rp, rv, cproj)) return;
  if (gkind == 1 && dist3_sq(cproj, c) <= dsq) {
    double s[3], e[3], axis_end[3];
    first_last_pole(gen, s, e);
    for (int q = 0; q < 3; ++q) axis_end[q] = rp[q] + rv[q];
    int k = 0;
    TRVpoint pts[2];
    BSxlnarc(rp, axis_end, 1, c, s, e, n, r, 0, nullptr, nullptr, &k, pts, status.ptr());
    if (status.failed()) return;
    bool spherical = false;
    if (k == 0) {
      spherical = true;
    } else if (k == 1) {
      spherical = dist3_sq(pts[0], s) < dsq || dist3_sq(pts[0], e) < dsq;
    } else if (k == 2) {
      spherical = (dist3_sq(pts[0], s) <= dsq && dist3_sq(pts[1], e) <= dsq) ||
                  (dist3_sq(pts[0], e) <= dsq && dist3_sq(pts[1], s) <= dsq);
    }
    if (!spherical) return;
    if (k == 2 && full_turn) {
      run(1, BSsph_prop);
      return;
    }
    TRVshort valid = 0;
    sphtorwBSsftgeomsf(sf->weights, static_cast<int>(N), static_cast<int>(M), kWtTol, &valid);
    if (valid) run(8, BSsph_prop);
    return;
  }
  double first[3], last[3], q[3];
  first_last_pole(gen, first, last);
  if (!unit_between(status.ptr(), first, rp, q)) return;
  if (!(std::fabs(dot3(q, n)) < dtol)) return;
  if (!(dist3(c, cproj) > r)) return;
  if (gkind == 2 && full_turn) {
    run(6, BStorus_prp);
    return;
  }
  TRVshort valid = 0;
  sphtorwBSsftgeomsf(sf->weights, static_cast<int>(N), static_cast<int>(M), kWtTol, &valid);
  if (valid) run(7, BStorus_prp);
}

}  // extern "C"
