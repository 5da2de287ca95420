// Axis of a rational surface of revolution, and the analytic data of tori,
// general surfaces of revolution and projected surfaces.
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

// Circle test of one direction (v when uv_flag is 1, u when 0): circ 0 when
// two sampled pole triples along it are arcs about one common axis (cen,
// nor), 1 when both collapse to points, 2 otherwise.
void tuvcircBSaxsfrev(const TRVbsp_surface *sf, TRVshort uv_flag, TRVshort *circ, double *cen,
                      double *nor, BSrc *rc) {
  *rc = 0;
  *circ = 2;
  // At least three poles are needed to fit an arc, so a direction with one or two poles, such as
  // the straight side of a cylinder, keeps the answer 2 set above.
  const long n_along = uv_flag ? sf->v_num_poles : sf->u_num_poles;
  if (n_along <= 2) return;
  const long m = uv_flag ? sf->u_num_poles / 2 : sf->v_num_poles / 2;
  double c[2][3], nrm[2][3];
  TRVshort f[2];
  for (int t = 0; t < 2; ++t) {
    const long line = t == 0 ? 0 : m;
    long idx[3];
    for (int k = 0; k < 3; ++k)
      idx[k] = uv_flag ? pole_index(sf, line, k) : pole_index(sf, k, line);
    const double *w = sf->weights;
    BSt3polcarc(sf->poles + 3 * idx[0], sf->poles + 3 * idx[1], sf->poles + 3 * idx[2], w[idx[0]],
                w[idx[1]], w[idx[2]], c[t], nrm[t], &f[t], rc);
    if (*rc != 0) return;
    if (f[t] == 2) return;
    if (f[t] == 0) {
      // The poles are stored multiplied by their weights, so they are divided here before the
      // centre is subtracted. The cross product of the directions to the first two poles gives the
      // sense of travel, and a normal that opposes it is replaced. With centre 0 and poles (1,0,0)
      // and (1,1,0) the product is +z, so a fitted normal of -z becomes +z.
      double a[3], b[3], tt[3];
      for (int k = 0; k < 3; ++k) {
        a[k] = sf->poles[3 * idx[0] + k] / w[idx[0]] - c[t][k];
        b[k] = sf->poles[3 * idx[1] + k] / w[idx[1]] - c[t][k];
      }
      if (!BSnorvec(rc, a) || !BSnorvec(rc, b)) return;
      cross3(a, b, tt);
      if (!BSnorvec(rc, tt)) return;
      if (std::fabs(dot3(nrm[t], tt) + 1.0) < dot_tol()) copy3(tt, nrm[t]);
    }
  }
  double k[3];
  sub3(c[1], c[0], k);
  // L keeps the squared distance between the centres from before k is made a unit vector; the
  // branches below still compare it with the squared tolerance. Centres that coincide have no
  // direction, so k is then left as it is.
  const double L = dot3(k, k);
  if (L > dist_sqtol() && !BSnorvec(rc, k)) return;
  if (f[0] + f[1] == 0) {
    double N[3];
    cross3(nrm[0], nrm[1], N);
    const double lN = dot3(N, N);
    if (L < dist_sqtol()) {
      if (lN < dist_sqtol()) {
        *circ = 0;
        // Opposed normals describe the same axis, but their average would be zero, so the second
        // is turned round before the two are averaged.
        if (std::fabs(dot3(nrm[0], nrm[1]) + 1.0) < dot_tol())
          for (double &x : nrm[1]) x = -x;
        for (int q = 0; q < 3; ++q) {
          cen[q] = 0.5 * (c[0][q] + c[1][q]);
          nor[q] = 0.5 * (nrm[0][q] + nrm[1][q]);
        }
      }
    } else {
      // With separate centres, parallel normals are not enough: the line joining the centres must
      // run along the normal too. Two parallel circles lying side by side fail here and keep the
      // answer 2.
      double V[3];
      cross3(nrm[0], k, V);
      if (lN < cross_sqtol() && dot3(V, V) < cross_sqtol()) {
        *circ = 0;
        copy3(c[0], cen);
        copy3(nrm[0], nor);
      }
    }
  } else if (f[0] + f[1] == 2) {
    *circ = 1;
    // Two collapsed lines give a place but no direction, so nor is left unwritten.
    copy3(c[0], cen);
  } else {
    // One line is an arc and the other a single point, as at the tip of a cone. The point must lie
    // on the axis of the arc, which then supplies both centre and normal.
    const int a = f[0] == 0 ? 0 : 1;
    double V[3];
    cross3(nrm[a], k, V);
    if (dot3(V, V) < cross_sqtol()) {
      *circ = 0;
      copy3(c[a], cen);
      copy3(nrm[a], nor);
    }
  }
}

// The constant-parameter curve at the start of the other direction
// (gencv_ind 0: along u at the first v knot), allocated for the record.
bool build_generating_curve(BSrc *rc, const TRVbsp_surface *sf, TRVshort gencv_ind,
                            TRVbsp_curve **out) {
  // A fixed v gives the curve along u, and a fixed u the curve along v; order, pole count, option
  // and parameter must all follow the same choice.
  const bool along_u = gencv_ind == 0;
  BSalloccv(along_u ? sf->u_order : sf->v_order, along_u ? sf->u_num_poles : sf->v_num_poles,
            sf->rational, 0, out, rc);
  if (*rc != 0) return false;
  const TRVshort opt = along_u ? 2 : 1, tst = 1;
  const double par = along_u ? v_start(sf) : u_start(sf);
  return BSconstprcv(rc, sf, &opt, &par, &tst, *out) != 0;
}

}  // namespace

extern "C" {

// Runs the circle test in both directions and accepts the surface only when exactly one of them
// turns about a common axis. Flag 0 means the circles run along v, flag 1 along u. On a torus the
// tube sections are circles as well, but sections half a turn apart have separate centres that do
// not lie along their normals, so that direction gives 2. On failure apt, avec and flag are not
// written.
void BSaxsfrev(const TRVbsp_surface *sf_rev, double *apt, double *avec, TRVshort *flag, BSrc *rc) {
  RcScope status(rc, "BSaxsfrev");
  if (!sf_rev || !sf_rev->poles) {
    status.fail(BSNULL);
    return;
  }
  // A polynomial surface cannot hold an exact circle, and the circle test divides by the weights.
  if (!sf_rev->rational || !sf_rev->weights) {
    status.fail(BSINARG);
    return;
  }
  TRVshort vc = 2, uc = 2;
  double vcen[3] = {0, 0, 0}, vnor[3] = {0, 0, 0}, ucen[3] = {0, 0, 0}, unor[3] = {0, 0, 0};
  tuvcircBSaxsfrev(sf_rev, 1, &vc, vcen, vnor, status.ptr());
  if (status.failed()) return;
  tuvcircBSaxsfrev(sf_rev, 0, &uc, ucen, unor, status.ptr());
  if (status.failed()) return;
  if (vc == 0 && uc != 0) {
    *flag = 0;
    copy3(vcen, apt);
    copy3(vnor, avec);
  } else if (uc == 0 && vc != 0) {
    *flag = 1;
    copy3(ucen, apt);
    copy3(unor, avec);
  } else {
    status.fail(BSINARG);
  }
}

// Takes the axis from BSaxsfrev first, then builds the tube circle from the first three poles of
// the generating direction and places it relative to the axis. The sweep angles len3 and len4 are
// written only for type 7.
void BStorus_prp(BSgeom_bsp_surf *torus, BSrc *rc) {
  RcScope status(rc, "BStorus_prp");
  if (!torus || !torus->bspsf) {
    status.fail(BSNULL);
    return;
  }
  const TRVbsp_surface *sf = torus->bspsf;
  PropScope prop(&torus->geom_prop, status.ptr());
  double A[3];
  TRVshort flag = 0;
  BSaxsfrev(sf, A, torus->vec1, &flag, status.ptr());
  if (status.failed()) return;
  torus->gencv_ind = flag == 0 ? 0 : 1;
  const bool g_u = torus->gencv_ind == 0;
  const long ng = g_u ? sf->u_num_poles : sf->v_num_poles;
  const long nr = g_u ? sf->v_num_poles : sf->u_num_poles;
  if (ng < 3 || nr < 2) {
    status.fail(BSINARG);
    return;
  }
  // Addresses a pole by its index along the tube section and its index along the revolution, so
  // the rest of the routine need not care which of them is u.
  auto gpole = [&](long k, long r, double *out) {
    if (g_u) upole(sf, k, r, out);
    else upole(sf, r, k, out);
  };
  const bool partial = torus->type == 7;
  gpole(0, 0, torus->pt3);
  if (partial) gpole(ng - 1, 0, torus->pt4);
  double G0[3], G1[3], G2[3];
  gpole(0, 0, G0);
  gpole(1, 0, G1);
  gpole(2, 0, G2);
  if (!three_pole_centre(status.ptr(), G0, G1, G2, torus->pt2)) return;
  // The foot of the tube centre on the axis is the centre of the torus, which makes len2 the major
  // radius.
  if (!project_on_axis(status.ptr(), torus->pt2, A, torus->vec1, torus->pt1)) return;
  sub3(torus->pt2, torus->pt1, torus->vec2);
  torus->len2 = splinekit::norm3(torus->vec2);
  if (!BSnorvec(status.ptr(), torus->vec2)) return;
  sub3(torus->pt3, torus->pt2, torus->vec4);
  double t[3], b[3];
  // The second pole shows which way the section is traversed, so vec3 is the normal about which it
  // turns from pt3, and b completes the frame in the section's plane.
  if (!unit_between(status.ptr(), torus->pt2, G1, t)) return;
  cross3(torus->vec4, t, torus->vec3);
  if (!BSnorvec(status.ptr(), torus->vec3)) return;
  cross3(torus->vec3, torus->vec4, b);
  if (!BSnorvec(status.ptr(), b)) return;
  if (partial) sub3(torus->pt4, torus->pt2, torus->vec5);
  // The minor radius has to be read before vec4 is scaled to unit length.
  torus->len1 = splinekit::norm3(torus->vec4);
  if (!BSnorvec(status.ptr(), torus->vec4)) return;
  if (partial && !BSnorvec(status.ptr(), torus->vec5)) return;
  if (partial) {
    // When the section ends where it starts, the end point cannot tell a full turn from an angle
    // of zero, so the full turn is set directly. The revolution angle below is treated the same
    // way.
    if (dist3(torus->pt3, torus->pt4) < dist_tol()) {
      torus->len3 = kTwoPi;
    } else if (!quad_angle(status.ptr(), torus->pt2, torus->vec4, b, torus->vec3, torus->pt4,
                           &torus->len3)) {
      return;
    }
    double Ap[3], E[3];
    if (!project_on_axis(status.ptr(), torus->pt3, A, torus->vec1, Ap)) return;
    gpole(0, nr - 1, E);
    if (dist3(torus->pt3, E) < dist_tol()) {
      torus->len4 = kTwoPi;
    } else {
      double s[3], bp[3];
      if (!unit_between(status.ptr(), Ap, torus->pt3, s)) return;
      cross3(torus->vec1, s, bp);
      if (!BSnorvec(status.ptr(), bp)) return;
      if (!quad_angle(status.ptr(), Ap, s, bp, torus->vec1, E, &torus->len4)) return;
    }
  }
  // Records whether the tube runs with or against the axis. With the axis along z and vec2 along
  // x, vec3 = +y gives T = +z and 0, while vec3 = -y gives T = -z, a difference of 2, and 1.
  double T[3];
  cross3(torus->vec2, torus->vec3, T);
  if (!BSnorvec(status.ptr(), T)) return;
  torus->reg_constr = std::fabs(1.0 - dot3(T, torus->vec1)) < dot_tol() ? 0 : 1;
}

// Finds the axis, obtains the generating curve, and measures the angle of revolution between two
// evaluated points. A generating curve already in the record is kept.
void BSsfrevprop(BSgeom_bsp_surf *sf_rev, BSrc *rc) {
  RcScope status(rc, "BSsfrevprop");
  if (!sf_rev || !sf_rev->bspsf) {
    status.fail(BSNULL);
    return;
  }
  const TRVbsp_surface *sf = sf_rev->bspsf;
  PropScope prop(&sf_rev->geom_prop, status.ptr());
  sf_rev->reg_constr = 1;
  TRVshort flag = 0;
  BSaxsfrev(sf, sf_rev->pt1, sf_rev->vec1, &flag, status.ptr());
  if (status.failed()) return;
  sf_rev->gencv_ind = flag == 0 ? 0 : 1;
  if (!sf_rev->sfgen_cv && !build_generating_curve(status.ptr(), sf, sf_rev->gencv_ind, &sf_rev->sfgen_cv))
    return;
  const bool g_u = sf_rev->gencv_ind == 0;
  upole(sf, 0, 0, sf_rev->pt2);
  // Sample at the middle of the first knot interval along the generating
  // curve, at the start and end of the revolution.
  double um, st_par, en_par;
  if (g_u) {
    // The generating curve may begin on the axis, where there is no radius to measure an angle
    // from, so an inner parameter is used. For order 3 and knots 0 0 0 1 1 1 it is 0.5 * (0 + 1) =
    // 0.5.
    um = 0.5 * (sf->u_knots[sf->u_order - 1] + sf->u_knots[sf->u_order]);
    st_par = v_start(sf);
    en_par = v_end(sf);
  } else {
    um = 0.5 * (sf->v_knots[sf->v_order - 1] + sf->v_knots[sf->v_order]);
    st_par = u_start(sf);
    en_par = u_end(sf);
  }
  double St[1][3], En[1][3];
  if (g_u) BSsfeval(sf, um, st_par, 0, St, status.ptr());
  else BSsfeval(sf, st_par, um, 0, St, status.ptr());
  if (status.failed()) return;
  if (g_u) BSsfeval(sf, um, en_par, 0, En, status.ptr());
  else BSsfeval(sf, en_par, um, 0, En, status.ptr());
  if (status.failed()) return;
  double Q[3], s[3], b[3];
  // Both samples share the parameter um, so they lie on one circle about Q, and Q serves as the
  // centre for the start and the end alike.
  if (!project_on_axis(status.ptr(), St[0], sf_rev->pt1, sf_rev->vec1, Q)) return;
  if (dist3(St[0], Q) < dist_tol()) {
    status.fail(BSINARG);
    return;
  }
  if (!unit_between(status.ptr(), Q, St[0], s)) return;
  cross3(sf_rev->vec1, s, b);
  if (!BSnorvec(status.ptr(), b)) return;
  if (!quad_angle(status.ptr(), Q, s, b, sf_rev->vec1, En[0], &sf_rev->len1)) return;
  // A closed revolution brings the end sample back onto the start and measures as about zero,
  // which is stored as a full turn.
  if (!(sf_rev->len1 > kAngTol)) sf_rev->len1 = kTwoPi;
}

// Treats the surface as a curve moved along a straight line, which requires exactly two poles in
// one direction; the other direction carries the generating curve.
void BSsfprjprop(BSgeom_bsp_surf *sf_proj, BSrc *rc) {
  RcScope status(rc, "BSsfprjprop");
  if (!sf_proj || !sf_proj->bspsf) {
    status.fail(BSNULL);
    return;
  }
  const TRVbsp_surface *sf = sf_proj->bspsf;
  if (sf->v_num_poles != 2 && sf->u_num_poles != 2) {
    status.fail(BSINARG);
    return;
  }
  PropScope prop(&sf_proj->geom_prop, status.ptr());
  sf_proj->reg_constr = 1;
  // When both directions have two poles, v is taken as the straight one. The choice of Q1 below
  // tests v first as well, so curve and direction stay consistent.
  sf_proj->gencv_ind = sf->v_num_poles == 2 ? 0 : 1;
  if (!sf_proj->sfgen_cv &&
      !build_generating_curve(status.ptr(), sf, sf_proj->gencv_ind, &sf_proj->sfgen_cv))
    return;
  double ev[1][3];
  BSsfeval(sf, u_start(sf), v_start(sf), 0, ev, status.ptr());
  if (status.failed()) return;
  copy3(ev[0], sf_proj->pt1);
  double Q0[3], Q1[3];
  upole(sf, 0, 0, Q0);
  if (sf->v_num_poles == 2) upole(sf, 0, 1, Q1);
  else upole(sf, 1, 0, Q1);
  // The length and direction of the projection come from the first pole pair alone.
  sf_proj->len1 = dist3(Q0, Q1);
  unit_between(status.ptr(), Q0, Q1, sf_proj->vec1);
}

}  // extern "C"
