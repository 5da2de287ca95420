// Surface normals along Su x Sv, with the degenerate points handled: a
// vanishing partial (collapsed edge) from the other partial at the patch ends
// or from a nearby partial, parallel partials by stepping away from the point.
#include <cmath>
#include <cstring>

#include "bs_eval.h"
#include "bs_geometry.h"
#include "bs_surface.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/surface.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

using splinekit::cross3;
using splinekit::dot3;
using splinekit::norm3;

// Step away from t: into the range from its start, backwards from elsewhere.
double step_from(const double *knots, int k, int n, double t) {
  // The range starts at knots[k - 1] and ends at knots[n]. A backward step is sized by the last
  // interval and a forward step by the first, whichever span t lies in: a last interval of 0.5
  // gives -0.0005.
  if (std::fabs(t - knots[k - 1]) > BSparameters[BSTOLPARAM]) return -(knots[n] - knots[n - 1]) / 1000.0;
  return (knots[k] - knots[k - 1]) / 1000.0;
}

// Fixes the layout used throughout: r[0][0] is the point, r[0][1] is Su and r[1][0] is Sv, so the
// second index counts u derivatives.
bool eval1(const TRVbsp_surface *s, double u, double v, int su, int sv, double r[2][2][3], BSrc *rc) {
  return splinekit::patch_eval(s, u, v, su, sv, 1, r[0], 2, rc);
}

// Lower and upper spans of t (see BSsfevaln); parameters above the end take
// the last span.
int lower_span(const double *knots, int k, int n, double t) {
  if (t < knots[k - 1]) t = knots[k - 1];
  // Stops at the first span whose end reaches t, so a t on an interior knot belongs to the span
  // that ends there. For knots 0 0 1 2 2 with k 2 and n 3, t = 1 gives span 1.
  int s = k - 1;
  while (s < n - 1 && knots[s + 1] < t) ++s;
  return s;
}
// Steps past every knot equal to t, including repeated ones, so a t on an interior knot belongs to
// the span that starts there. With knots 0 0 1 2 2, k 2 and n 3, t = 1 gives span 2. Away from
// interior knots it agrees with lower_span.
int upper_span(const double *knots, int k, int n, double t) {
  if (t >= knots[n]) return n - 1;
  int s = k - 1;
  while (s < n - 1 && !(knots[s + 1] > t)) ++s;
  return s;
}

// Normal of the patch (su, sv) at (u, v), d the working distance tolerance and
// small the limit below which a partial counts as vanishing.
bool patch_normal(const TRVbsp_surface *surf, double u, double v, int su, int sv, double d,
                  double small, double *point, double *normal, bool have_partials,
                  double r_in[2][2][3], BSrc *rc) {
  // Three routes follow. Two sound partials are crossed directly, two parallel ones are replaced
  // by BSsfncoltan's partials from nearby, and a vanishing one is handled by comparing the
  // candidates of BSsffndnor and BSsfeval1nz. With have_partials set, the caller's r_in replaces
  // the evaluation at (u, v).
  const double ctol = BSparameters[BSTOLCOLLINVEC];
  double r[2][2][3];
  if (have_partials) std::memcpy(r, r_in, sizeof r);
  else if (!eval1(surf, u, v, su, sv, r, rc)) return false;
  // Copied before any normal is attempted, so the point is delivered even where the normal turns
  // out degenerate.
  if (point) std::memcpy(point, r[0][0], 3 * sizeof(double));
  double Su[3], Sv[3];
  std::memcpy(Su, r[0][1], sizeof Su);
  std::memcpy(Sv, r[1][0], sizeof Sv);
  const double lu = norm3(Su), lv = norm3(Sv);
  if (lu > small && lv > small) {
    // With unit partials the length of the cross product is the sine of the angle between them, so
    // ctol limits the angle whatever the size of the partials.
    for (int c = 0; c < 3; ++c) {
      Su[c] /= lu;
      Sv[c] /= lv;
    }
    double n[3];
    cross3(Su, Sv, n);
    const double ln = norm3(n);
    if (ln > ctol) {
      for (int c = 0; c < 3; ++c) normal[c] = n[c] / ln;
      return true;
    }
    // The partials are long enough but parallel. A separate array receives the shifted evaluation,
    // because it belongs to another point.
    TRVboolean found = 0;
    double q[2][2][3];
    BSsfncoltan(surf, u, v, su, sv, &found, q, rc);
    if (*rc != 0) return false;
    if (!found) {
      *rc = BSDEGLINE;
      return false;
    }
    BScrossp(rc, q[0][1], q[1][0], normal);
    if (!BSnorvec(rc, normal)) return false;
    return true;
  }
  TRVboolean back = 0;
  double N[3] = {0, 0, 0};
  // N comes from the opposite ends of the patch. A set back flag means there is no usable N, which
  // includes the case of both partials being below d.
  BSsffndnor(surf, lu, lv, u, v, su, sv, d, ctol, &back, N, rc);
  if (*rc != 0) return false;
  double q[2][2][3];
  // Supplies a second candidate: the vanishing partial is replaced by one found a short step away,
  // while the other stays as it is at (u, v).
  BSsfeval1nz(surf, u, v, su, sv, q, rc);
  if (*rc != 0) return false;
  const double qu = norm3(q[0][1]), qv = norm3(q[1][0]);
  if (have_partials ? false : (qu <= small || qv <= small)) {
    *rc = BSDEGLINE;
    return false;
  }
  double a[3], b[3], M[3];
  for (int c = 0; c < 3; ++c) {
    a[c] = q[0][1][c] / qu;
    b[c] = q[1][0][c] / qv;
  }
  // M is oriented as Su x Sv, which N need not be, since N crosses two partials of the same kind.
  cross3(a, b, M);
  const double lm = norm3(M);
  if (lm <= ctol) {
    *rc = BSDEGLINE;
    return false;
  }
  for (int c = 0; c < 3; ++c) M[c] /= lm;
  const double nm = dot3(N, M);
  // N is kept when it lies within about 2.6 degrees of the line of M (cosine 0.999), and it takes
  // its sign from M: nm = -0.9995 gives -N. With a larger disagreement, or no N, M is returned.
  if (back || std::fabs(nm) < 0.999) {
    std::memcpy(normal, M, sizeof M);
  } else {
    for (int c = 0; c < 3; ++c) normal[c] = nm < 0 ? -N[c] : N[c];
  }
  return true;
}

// Normal of a planar surface from near (tu, tv).
bool planar_normal(const TRVbsp_surface *surf, double tu, double tv, double *normal, BSrc *rc) {
  // A plane has one normal direction, so partials taken a little away from (tu, tv) serve as well
  // as those at the point and avoid a degenerate spot.
  int su = 0, sv = 0;
  if (!BSfindspn(rc, &surf->u_order, &surf->u_num_poles, surf->u_knots, &tu, &su)) return false;
  if (!BSfindspn(rc, &surf->v_order, &surf->v_num_poles, surf->v_knots, &tv, &sv)) return false;
  TRVboolean found = 0;
  double q[2][2][3];
  BSsfncoltan(surf, tu, tv, su, sv, &found, q, rc);
  if (*rc != 0) return false;
  BScrossp(rc, q[0][1], q[1][0], normal);
  return BSnorvec(rc, normal) != 0;
}

}  // namespace

extern "C" {

// Evaluates the point and first partials, then replaces at most one vanishing partial by its
// direction nearby. Su is tested first, so when both vanish Sv is left as evaluated. A replaced
// partial carries a direction, not a true length.
void BSsfeval1nz(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
                 double result[2][2][3], BSrc *rc) {
  RcScope status(rc, "BSsfeval1nz");
  if (!surf || !result) {
    status.fail(BSNULL);
    return;
  }
  if (!eval1(surf, u, v, span_indu, span_indv, result, status.ptr())) return;
  const double sq = BSparameters[BSTOLSQDIST];
  double *target;
  double du = 0, dv = 0;
  int which;
  // Su vanishes along a whole collapsed edge of constant v, so a step in u would stay on that
  // edge. The step goes across it, in v; the Sv case mirrors this.
  if (dot3(result[0][1], result[0][1]) < sq) {
    which = 0;
    target = result[0][1];
    dv = step_from(surf->v_knots, surf->v_order, surf->v_num_poles, v);
  } else if (dot3(result[1][0], result[1][0]) < sq) {
    which = 1;
    target = result[1][0];
    du = step_from(surf->u_knots, surf->u_order, surf->u_num_poles, u);
  } else {
    return;
  }
  for (int count = 1; count <= 4; ++count) {
    double q[2][2][3];
    // Up to four growing steps are tried with the span indices unchanged, so the evaluation stays
    // with the patch the caller chose.
    if (!eval1(surf, u + count * du, v + count * dv, span_indu, span_indv, q, status.ptr())) return;
    // Just the vanishing partial is overwritten; the point and the other partial still belong to
    // (u, v).
    std::memcpy(target, which == 0 ? q[0][1] : q[1][0], 3 * sizeof(double));
    if (dot3(target, target) > sq) break;
  }
  if (dot3(target, target) < sq) {
    status.fail(BSDEGENERATE);
    return;
  }
  if (!BSnorvec(status.ptr(), target)) return;
  // The direction is given the fixed length BSTOLBASIS, so callers normalise it before use.
  for (int c = 0; c < 3; ++c) target[c] *= BSparameters[BSTOLBASIS];
}

// When one partial vanishes, takes the other partial at both ends of the span and crosses the two.
// At the pole of a sphere these are tangents of two meridians: a quarter-turn patch gives
// perpendicular vectors and a good normal, a half-turn patch gives opposite ones and sets
// backflag. The sign is not tied to Su x Sv.
void BSsffndnor(const TRVbsp_surface *surf, double size1, double size2, double upar,
                double vpar, int uspan, int vspan, double dist_tol, double cross_tol,
                TRVboolean *backflag, double *normal, BSrc *rc) {
  RcScope status(rc, "BSsffndnor");
  if (!surf || !backflag || !normal) {
    status.fail(BSNULL);
    return;
  }
  if (size1 < dist_tol && size2 < dist_tol) {
    *backflag = 1;
    return;
  }
  double r1[2][2][3], r2[2][2][3];
  double a[3], b[3];
  if (size1 < dist_tol) {
    BSsfeval1(surf, surf->u_knots[uspan], vpar, uspan, vspan, r1, status.ptr());
    if (status.failed()) return;
    BSsfeval1(surf, surf->u_knots[uspan + 1], vpar, uspan, vspan, r2, status.ptr());
    if (status.failed()) return;
    std::memcpy(a, r1[1][0], sizeof a);
    std::memcpy(b, r2[1][0], sizeof b);
  } else {
    BSsfeval1(surf, upar, surf->v_knots[vspan], uspan, vspan, r1, status.ptr());
    if (status.failed()) return;
    BSsfeval1(surf, upar, surf->v_knots[vspan + 1], uspan, vspan, r2, status.ptr());
    if (status.failed()) return;
    std::memcpy(a, r1[0][1], sizeof a);
    std::memcpy(b, r2[0][1], sizeof b);
  }
  const double la = norm3(a), lb = norm3(b);
  if (la <= dist_tol || lb <= dist_tol) {
    *backflag = 1;
    return;
  }
  *backflag = 0;
  for (int c = 0; c < 3; ++c) {
    a[c] /= la;
    b[c] /= lb;
  }
  cross3(a, b, normal);
  const double r = norm3(normal);
  // By now normal holds the raw short product, so callers must look at backflag before using it.
  if (r < cross_tol) {
    *backflag = 1;
    return;
  }
  for (int c = 0; c < 3; ++c) normal[c] /= r;
}

// Moves diagonally, in u and v together, through up to five growing steps until the partials stop
// being parallel. Finding nothing is not an error: soln_found stays 0, rc stays good and result
// holds the fifth step.
void BSsfncoltan(const TRVbsp_surface *surf, double u, double v, int span_indu, int span_indv,
                 TRVboolean *soln_found, double result[2][2][3], BSrc *rc) {
  RcScope status(rc, "BSsfncoltan");
  if (!surf || !soln_found || !result) {
    status.fail(BSNULL);
    return;
  }
  *soln_found = 0;
  const double dv = step_from(surf->v_knots, surf->v_order, surf->v_num_poles, v);
  const double du = step_from(surf->u_knots, surf->u_order, surf->u_num_poles, u);
  for (int count = 1; count <= 5; ++count) {
    BSsfeval1(surf, u + count * du, v + count * dv, span_indu, span_indv, result, status.ptr());
    if (status.failed()) return;
    double n[3];
    cross3(result[0][1], result[1][0], n);
    // The partials are not normalised here, so the test depends on their lengths as well as on
    // their angle.
    if (dot3(n, n) > BSparameters[BSTOLSQCOLLINVEC]) {
      *soln_found = 1;
      return;
    }
  }
}

// With opt 0, returns a normal for each patch meeting at the point, so normals needs room for
// four; opt 1 to 4 picks one patch. num becomes nonzero after all requested normals succeed, and
// the point may be written even when num stays 0.
void BSsfevaln(const TRVbsp_surface *surf, double upar, double vpar, int opt, int *num,
               double *point, double (*normals)[3], BSrc *rc) {
  RcScope status(rc, "BSsfevaln");
  if (!surf || !num || !point || !normals) {
    status.fail(BSNULL);
    return;
  }
  *num = 0;
  if (opt < 0 || opt > 4) {
    status.fail(BSINARG);
    return;
  }
  const int ku = surf->u_order, kv = surf->v_order, nu = surf->u_num_poles, nv = surf->v_num_poles;
  const double *uk = surf->u_knots, *vk = surf->v_knots;
  if (surf->planar) {
    const double ztol = BSparameters[BSTOLCLOSETOZERO];
    double tu = upar, tv = vpar;
    // At an end of the range the normal is sampled a hundredth of the end interval inside, since
    // an edge may be collapsed: an interval of 0.5 moves it by 0.005. The point is still evaluated
    // at the original parameters.
    if (std::fabs(upar - uk[ku - 1]) < ztol) tu = upar + (uk[ku] - uk[ku - 1]) / 100;
    else if (std::fabs(upar - uk[nu]) < ztol) tu = upar - (uk[nu] - uk[nu - 1]) / 100;
    if (std::fabs(vpar - vk[kv - 1]) < ztol) tv = vpar + (vk[kv] - vk[kv - 1]) / 100;
    else if (std::fabs(vpar - vk[nv]) < ztol) tv = vpar - (vk[nv] - vk[nv - 1]) / 100;
    if (!planar_normal(surf, tu, tv, normals[0], status.ptr())) return;
    BSsfarrev0(status.ptr(), surf, 1, &upar, 1, &vpar, point);
    if (status.ok()) *num = 1;
    return;
  }
  // The two spans of a direction differ on an interior knot, where two patches meet, and agree
  // elsewhere.
  const int lu = lower_span(uk, ku, nu, upar), hu = upper_span(uk, ku, nu, upar);
  const int lv = lower_span(vk, kv, nv, vpar), hv = upper_span(vk, kv, nv, vpar);
  const double d = 10 * BSparameters[BSTOLDIST], small = d / 100;
  auto one = [&](int su, int sv, double *n) {
    return patch_normal(surf, upar, vpar, su, sv, d, small, point, n, false, nullptr, status.ptr());
  };
  // Maps opt to a side per direction, 1 meaning the upper span: opt 2 is upper u with lower v, opt
  // 3 lower u with upper v. Entry 0 is a filler.
  static const int su_of[5] = {0, 0, 1, 0, 1}, sv_of[5] = {0, 0, 0, 1, 1};
  if (opt >= 1) {
    if (one(su_of[opt] ? hu : lu, sv_of[opt] ? hv : lv, normals[0])) *num = 1;
    return;
  }
  if (!one(lu, lv, normals[0])) return;
  // On a knot in both directions the order is lower-lower, upper u, upper v, upper-upper; on one
  // knot line the lower patch comes first.
  const bool two_u = hu != lu, two_v = hv != lv;
  if (!two_u && !two_v) {
    *num = 1;
  } else if (!two_u) {
    if (one(lu, hv, normals[1])) *num = 2;
  } else if (!two_v) {
    if (one(hu, lv, normals[1])) *num = 2;
  } else if (one(hu, lv, normals[1]) && one(lu, hv, normals[2]) && one(hu, hv, normals[3])) {
    *num = 4;
  }
}

// Fills a grid with u running fastest, so points and normals each need 3 * numu * numv doubles. A
// grid point gets one normal, from the span BSfindspn picks, even on a knot. An empty grid returns
// without an error.
void BSsfarrevn(BSrc *rc, const TRVbsp_surface *surf, int numu, const double *upars, int numv,
                const double *vpars, double *points, double *normals) {
  RcScope status(rc, "BSsfarrevn");
  if (!surf || !upars || !vpars || !points || !normals) {
    status.fail(BSNULL);
    return;
  }
  if (numu <= 0 || numv <= 0) return;
  const int ku = surf->u_order, kv = surf->v_order, nu = surf->u_num_poles, nv = surf->v_num_poles;
  const double *uk = surf->u_knots, *vk = surf->v_knots;
  const std::int64_t count = static_cast<std::int64_t>(numu) * numv;
  if (surf->planar) {
    double n[3];
    // One normal from the middle of the range serves the whole planar grid.
    if (!planar_normal(surf, (uk[ku - 1] + uk[nu]) / 2, (vk[kv - 1] + vk[nv]) / 2, n, status.ptr()))
      return;
    BSsfarrev0(status.ptr(), surf, numu, upars, numv, vpars, points);
    if (status.failed()) return;
    for (std::int64_t i = 0; i < count; ++i) std::memcpy(normals + 3 * i, n, sizeof n);
    return;
  }
  ScratchArray<double, 300> pu(3 * count), pv(3 * count);
  if (!pu.ok() || !pv.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  BSsfarrev1(status.ptr(), surf, numu, upars, numv, vpars, points, pu.data(), pv.data());
  if (status.failed()) return;
  const double d = 10 * BSparameters[BSTOLDIST];
  for (int j = 0; j < numv; ++j)
    for (int i = 0; i < numu; ++i) {
      const std::int64_t g = static_cast<std::int64_t>(j) * numu + i;
      double u = upars[i], v = vpars[j];
      int su = 0, sv = 0;
      if (!BSfindspn(status.ptr(), &surf->u_order, &surf->u_num_poles, uk, &u, &su)) return;
      if (!BSfindspn(status.ptr(), &surf->v_order, &surf->v_num_poles, vk, &v, &sv)) return;
      double r[2][2][3];
      // Rebuilds the layout of eval1 from the separate arrays, so patch_normal need not evaluate
      // the point again.
      std::memcpy(r[0][0], points + 3 * g, 3 * sizeof(double));
      std::memcpy(r[0][1], pu.data() + 3 * g, 3 * sizeof(double));
      std::memcpy(r[1][0], pv.data() + 3 * g, 3 * sizeof(double));
      // The grid uses ten times dist_tol as the vanishing limit.
      if (!patch_normal(surf, u, v, su, sv, d, d, nullptr, normals + 3 * g, true, r, status.ptr()))
        return;
    }
}

// Fits a plane to all the poles for the direction, then takes the sign from the surface normal at
// the middle of the parameter range. The fit is written into normal first, so after a later
// failure its sign is not settled.
void BSsfnormal(const TRVbsp_surface *surf, double *normal, BSrc *rc) {
  RcScope status(rc, "BSsfnormal");
  if (!surf || !normal) {
    status.fail(BSNULL);
    return;
  }
  const int ku = surf->u_order, kv = surf->v_order, nu = surf->u_num_poles, nv = surf->v_num_poles;
  int code = 0;
  double pt[3], err = 0;
  BSlsqptlnpl(nu * nv, surf->poles, surf->rational ? surf->weights : nullptr, 3, &code, pt, normal,
              &err, status.ptr());
  if (status.failed()) return;
  // Codes 1 and 2 are refused outright, while code 4 passes as long as the fit error stays within
  // ten times the distance tolerance.
  if (code == 1 || code == 2 || (code == 4 && err > 10 * BSparameters[BSTOLDIST])) {
    status.fail(BSNOSOLUTION);
    return;
  }
  const double um = (surf->u_knots[ku - 1] + surf->u_knots[nu]) / 2;
  const double vm = (surf->v_knots[kv - 1] + surf->v_knots[nv]) / 2;
  int num = 0;
  double p[3], n[4][3];
  BSsfevaln(surf, um, vm, 1, &num, p, n, status.ptr());
  if (status.failed()) return;
  // Both vectors face the same side after this, so the result follows Su x Sv.
  if (dot3(normal, n[0]) < 0)
    for (int c = 0; c < 3; ++c) normal[c] = -normal[c];
}

}  // extern "C"
