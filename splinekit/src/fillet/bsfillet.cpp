// The circular fillet arc of a given radius between two coplanar curves, on
// the side of a direction point: two lines in closed form, any other pair by
// a Newton iteration on the two curve parameters for the point where the
// curves offset by the radius meet (the arc's centre).
#include <cmath>

#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_fillet.h"
#include "bs_geometry.h"
#include "bs_knotops.h"
#include "bs_solve.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

constexpr int kGridSteps = 4;
constexpr int kMaxIterations = 25;

// The Newton equations: the x and y components of the difference of the two
// offset points at the clamped parameters (BSeval's values).
TRVboolean qnwtBSfillet(BSrc *rc, double *par, double *vals, BSqnwt_union *qu) {
  const BSfillet_qnwt_struct *prob = qu->fillet;
  BSadjpar(prob->curve1->knots, prob->curve1->order, prob->curve1->num_poles, &par[0], rc);
  BSadjpar(prob->curve2->knots, prob->curve2->order, prob->curve2->num_poles, &par[1], rc);
  // The curves and the direction point were checked before the iteration
  // (BSgoodstart's first evaluation), so the offsets skip those checks.
  double o1[3], o2[3];
  if (!splinekit::ext::offset_towards(prob->curve1, par[0], prob->point, prob->radius, o1, rc) ||
      !splinekit::ext::offset_towards(prob->curve2, par[1], prob->point, prob->radius, o2, rc))
    return FALSE;
  vals[0] = o2[0] - o1[0];
  vals[1] = o2[1] - o1[1];
  return TRUE;
}

// Distance of p from the line through a and b (b != a).
double dist_to_line(const double *p, const double *a, const double *b) {
  double d[3], ap[3], x[3];
  for (int c = 0; c < 3; ++c) {
    d[c] = b[c] - a[c];
    ap[c] = p[c] - a[c];
  }
  splinekit::cross3(d, ap, x);
  return std::sqrt(splinekit::dot3(x, x) / splinekit::dot3(d, d));
}

// The closed form for two lines.
TRVboolean two_lines(RcScope &status, TRVbsp_curve *c1, TRVbsp_curve *c2, const double *z1,
                     const double *z2, const double *dir_pt, double r, TRVbsp_curve *fillet,
                     double *q_pnt, double *fpar) {
  const double dist_tol = BSparameters[BSTOLDIST];
  double p1[3], p2[3], p3[3], p4[3];
  ext::cart_pole(c1, 0, p1);
  ext::cart_pole(c1, c1->num_poles - 1, p2);
  ext::cart_pole(c2, 0, p3);
  ext::cart_pole(c2, c2->num_poles - 1, p4);
  double l1[3], l2[3], u1[3], u2[3];
  for (int c = 0; c < 3; ++c) {
    l1[c] = u1[c] = p2[c] - p1[c];
    l2[c] = u2[c] = p4[c] - p3[c];
  }
  if (!BSnorvec(status.ptr(), u1) || !BSnorvec(status.ptr(), u2)) return FALSE;
  // The side of a direction point on a line is not defined.
  if (dist_to_line(dir_pt, p1, p2) < dist_tol || dist_to_line(dir_pt, p3, p4) < dist_tol)
    return status.fail(BSINARG);
  TRVboolean parallel = 0;
  double d = 0.0, c1p[3], c2p[3];
  if (!BSlldist(status.ptr(), p1, p3, u1, u2, &parallel, &d, c1p, c2p)) return FALSE;
  if (d > dist_tol || parallel) return status.fail(BSNOSOLUTION);
  double nvec[3];
  splinekit::cross3(u1, u2, nvec);
  if (splinekit::dot3(nvec, nvec) < BSparameters[BSTOLSQCOLLINVEC]) return status.fail(BSNOSOLUTION);
  double t1[3], t2[3];
  splinekit::cross3(nvec, u1, t1);
  splinekit::cross3(nvec, u2, t2);
  if (!BSnorvec(status.ptr(), t1) || !BSnorvec(status.ptr(), t2)) return FALSE;
  double s1[3], s2[3];
  for (int c = 0; c < 3; ++c) {
    s1[c] = dir_pt[c] - z1[c];
    s2[c] = dir_pt[c] - z2[c];
  }
  const double f1 = splinekit::dot3(s1, t1) >= 0.0 ? r : -r;
  const double f2 = splinekit::dot3(s2, t2) >= 0.0 ? r : -r;
  TRVpoint line1[2], line2[2], ints[2];
  for (int c = 0; c < 3; ++c) {
    line1[0][c] = p1[c] + f1 * t1[c];
    line1[1][c] = p2[c] + f1 * t1[c];
    line2[0][c] = p3[c] + f2 * t2[c];
    line2[1][c] = p4[c] + f2 * t2[c];
  }
  int num = 0;
  double par1[2], par2[2];
  BSxlnln(line1, line2, &num, ints, par1, par2, status.ptr());
  if (status.failed()) return FALSE;
  if (num != 1) return status.fail(BSNOSOLUTION);
  double start[3], end[3], a[3], b[3], n[3];
  for (int c = 0; c < 3; ++c) {
    q_pnt[c] = ints[0][c];
    start[c] = p1[c] + par1[0] * l1[c];
    end[c] = p3[c] + par2[0] * l2[c];
    a[c] = start[c] - q_pnt[c];
    b[c] = end[c] - q_pnt[c];
  }
  splinekit::cross3(a, b, n);
  if (!BSnorvec(status.ptr(), n)) return FALSE;
  double plane[3];
  int type = 0;
  if (!BSprepcarc(status.ptr(), start, q_pnt, end, n, fillet, plane, &type)) return FALSE;
  TRVboolean on1 = 0, on2 = 0;
  if (!BSprptoncv(status.ptr(), c1, start, &fpar[0], &on1)) return FALSE;
  if (!BSprptoncv(status.ptr(), c2, end, &fpar[1], &on2)) return FALSE;
  if (!on1 || !on2) return status.fail(BSNOSOLUTION);
  return TRUE;
}

}  // namespace

extern "C" TRVboolean BSfillet(BSrc *rc, const TRVbsp_curve *curve1, const TRVbsp_curve *curve2,
                               const double *z1_pnt, const double *z2_pnt, const double *dir_pt,
                               const double *r, TRVbsp_curve *fillet, double *q_pnt,
                               double *fpar) {
  RcScope status(rc, "BSfillet");
  if (!curve1 || !curve2 || !z1_pnt || !z2_pnt || !dir_pt || !r || !fillet || !q_pnt || !fpar)
    return status.fail(BSNULL);
  // A radius that is not positive has no arc (and would hand the tolerance
  // derivation a basis that is not positive).
  if (!ext::usable_curve(curve1) || !ext::usable_curve(curve2) || !ext::finite3(z1_pnt) ||
      !ext::finite3(z2_pnt) || !ext::finite3(dir_pt) || !std::isfinite(*r) || !(*r > 0.0))
    return status.fail(BSINARG);
  // A small radius works with tolerances derived from it; the whole table is
  // put back as it was on every exit.
  ext::ScopedTable table;
  if (*r < BSparameters[BSTOLBASIS]) {
    BSchgdeppar(*r / 1000.0, status.ptr());
    if (status.failed()) return FALSE;
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  const double cross_tol = BSparameters[BSTOLCOLLINVEC];
  const double cross_sqtol = BSparameters[BSTOLSQCOLLINVEC];
  auto *c1 = const_cast<TRVbsp_curve *>(curve1);
  auto *c2 = const_cast<TRVbsp_curve *>(curve2);
  int code1 = 0, code2 = 0;
  double nvec1[3], nvec2[3];
  BSptlnplan(static_cast<int>(c1->num_poles), c1->rational, c1->poles,
             c1->rational ? c1->weights : nullptr, &code1, nvec1, status.ptr());
  if (status.failed()) return FALSE;
  BSptlnplan(static_cast<int>(c2->num_poles), c2->rational, c2->poles,
             c2->rational ? c2->weights : nullptr, &code2, nvec2, status.ptr());
  if (status.failed()) return FALSE;
  if (code1 == 1 || code1 == 4 || code2 == 1 || code2 == 4) return status.fail(BSNOSOLUTION);
  if (code1 == 2 && code2 == 2)
    return two_lines(status, c1, c2, z1_pnt, z2_pnt, dir_pt, *r, fillet, q_pnt, fpar);
  double s1[3], s2[3];
  ext::cart_pole(c1, 0, s1);
  ext::cart_pole(c2, 0, s2);
  if (code1 == 3 && code2 == 3) {
    double x[3];
    splinekit::cross3(nvec1, nvec2, x);
    if (splinekit::dot3(x, x) > cross_sqtol) return status.fail(BSNOSOLUTION);
    // Parallel planes must be one plane: an arc in the plane of the first
    // curve cannot touch a curve beside it.
    double d[3];
    for (int c = 0; c < 3; ++c) d[c] = s2[c] - s1[c];
    if (std::fabs(splinekit::dot3(d, nvec1)) > dist_tol) return status.fail(BSNOSOLUTION);
  } else {
    // A planar curve and a line: the line must lie in the curve's plane.
    const TRVbsp_curve *line = code1 == 2 ? c2 : c1;
    const double *n = code1 == 3 ? nvec1 : nvec2;
    double d[3], ls[3], le[3];
    ext::cart_pole(line, 0, ls);
    ext::cart_pole(line, line->num_poles - 1, le);
    for (int c = 0; c < 3; ++c) d[c] = le[c] - ls[c];
    if (std::fabs(splinekit::dot3(n, d)) > dot_tol) return status.fail(BSNOSOLUTION);
    for (int c = 0; c < 3; ++c) d[c] = s2[c] - s1[c];
    if (std::fabs(splinekit::dot3(n, d)) > dot_tol) return status.fail(BSNOSOLUTION);
    for (int c = 0; c < 3; ++c) nvec1[c] = nvec2[c] = n[c];
  }
  double knot_tol1 = 0.0, knot_tol2 = 0.0;
  BScvkttol2(c1->order, c1->knots, c1->num_poles, c1->poles, c1->rational ? c1->weights : nullptr,
             &knot_tol1, status.ptr());
  if (status.failed()) return FALSE;
  BScvkttol2(c2->order, c2->knots, c2->num_poles, c2->poles, c2->rational ? c2->weights : nullptr,
             &knot_tol2, status.ptr());
  if (status.failed()) return FALSE;
  const double knot_tol = knot_tol1 < knot_tol2 ? knot_tol1 : knot_tol2;

  // The working plane: z1_pnt at the origin, the curves' normal along z.
  double ps[3];
  if (!BSproj1(status.ptr(), dir_pt, nvec1, z1_pnt, ps)) return FALSE;
  const double origin[3] = {0.0, 0.0, 0.0}, zaxis[3] = {0.0, 0.0, 1.0};
  double tvec[3], mat[3][3], scale = 1.0;
  if (!BStrans1(status.ptr(), z1_pnt, nvec1, origin, zaxis, tvec, mat, &scale)) return FALSE;
  ext::ScratchCurve pc, qc;
  if (!pc.alloc(c1->num_poles, c1->rational, c1->num_knots, status.ptr())) return FALSE;
  if (!qc.alloc(c2->num_poles, c2->rational, c2->num_knots, status.ptr())) return FALSE;
  if (!BScv_copy(status.ptr(), c1, pc.cv) || !BScvoton(status.ptr(), tvec, mat, &scale, c1, pc.cv))
    return FALSE;
  if (!BScv_copy(status.ptr(), c2, qc.cv) || !BScvoton(status.ptr(), tvec, mat, &scale, c2, qc.cv))
    return FALSE;
  // Both curves were found to lie in this plane (or on a line in it).
  pc.cv->planar = code1 == 3 ? 1 : 0;
  qc.cv->planar = code2 == 3 ? 1 : 0;
  BScvtstclsd(pc.cv, status.ptr());
  if (status.failed()) return FALSE;
  BScvtstclsd(qc.cv, status.ptr());
  if (status.failed()) return FALSE;
  double psp[3], z1p[3], z2p[3];
  if (!BSptoldtnw(status.ptr(), tvec, mat, &scale, ps, psp) ||
      !BSptoldtnw(status.ptr(), tvec, mat, &scale, z1_pnt, z1p) ||
      !BSptoldtnw(status.ptr(), tvec, mat, &scale, z2_pnt, z2p))
    return FALSE;
  double start[2];
  const int steps = kGridSteps;
  if (!BSgoodstart(status.ptr(), &steps, pc.cv, qc.cv, z1p, z2p, psp, r, start)) return FALSE;

  BSfillet_qnwt_struct prob;
  prob.curve1 = pc.cv;
  prob.curve2 = qc.cv;
  prob.radius = *r;
  for (int c = 0; c < 3; ++c) prob.point[c] = psp[c];
  double bot[2] = {pc.cv->knots[0], qc.cv->knots[0]};
  double top[2] = {pc.cv->knots[pc.cv->num_knots - 1], qc.cv->knots[qc.cv->num_knots - 1]};
  TRVshort periodic[2] = {static_cast<TRVshort>(pc.cv->phy_closed != 0),
                          static_cast<TRVshort>(qc.cv->phy_closed != 0)};
  double result[2] = {start[0], start[1]};
  BSqnwt_struct qs{};
  qs.bot = bot;
  qs.top = top;
  qs.epsilon = dist_tol;
  qs.delta = knot_tol;
  qs.n = 2;
  qs.max_it = kMaxIterations;
  qs.full = 1;
  qs.periodic = periodic;
  qs.qu.fillet = &prob;
  qs.i_par = start;
  qs.f_par = result;
  if (!BSqnwt(status.ptr(), &qs, qnwtBSfillet)) {
    if (status.ok()) status.fail(BSNOSOLUTION);
    return FALSE;
  }
  if (qs.num_it >= qs.max_it) return status.fail(BSDEGENERATE);
  {
    // The driver stops at dist_tol; a few more steps from its result bring
    // the offsets together to rounding, so that the arc's radius and its
    // tangent points are exact rather than a tolerance off. A polish that
    // does not improve the equations is not used.
    double polished[2] = {result[0], result[1]};
    double again[2] = {result[0], result[1]};
    BSqnwt_struct fine = qs;
    fine.epsilon = dist_tol * 1e-6;
    fine.delta = knot_tol * 1e-6;
    fine.max_it = 4;
    fine.i_par = again;
    fine.f_par = polished;
    BSrc own = 0;
    const double before = qs.fvalue;
    if (BSqnwt(&own, &fine, qnwtBSfillet) && own == 0 && fine.fvalue < before) {
      result[0] = polished[0];
      result[1] = polished[1];
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (result[i] < bot[i]) result[i] = bot[i];
    if (result[i] > top[i]) result[i] = top[i];
  }
  double ev1[1][3], ev2[1][3], u1p[3], u2p[3];
  BScveval(pc.cv, result[0], 0, ev1, status.ptr());
  if (status.failed()) return FALSE;
  BScveval(qc.cv, result[1], 0, ev2, status.ptr());
  if (status.failed()) return FALSE;
  if (!BSoffsetpt(status.ptr(), pc.cv, &result[0], psp, r, u1p) ||
      !BSoffsetpt(status.ptr(), qc.cv, &result[1], psp, r, u2p))
    return FALSE;
  fpar[0] = result[0];
  fpar[1] = result[1];
  // The iteration may stop on a small step without the offsets meeting (at a
  // range end): then there is no centre at the radius from both curves.
  if (std::hypot(u2p[0] - u1p[0], u2p[1] - u1p[1]) > 10.0 * dist_tol)
    return status.fail(BSNOSOLUTION);
  double qp[3], a[3], b[3], x[3];
  for (int c = 0; c < 3; ++c) {
    qp[c] = 0.5 * (u1p[c] + u2p[c]);
    a[c] = ev1[0][c] - qp[c];
    b[c] = ev2[0][c] - qp[c];
  }
  splinekit::cross3(a, b, x);
  const double la = std::sqrt(splinekit::dot3(a, a)), lb = std::sqrt(splinekit::dot3(b, b));
  if (!(std::sqrt(splinekit::dot3(x, x)) / (la * lb) >= cross_tol)) return status.fail(BSDEGENERATE);
  double t1[3], t2[3], v[3];
  if (!BSptnwtold(status.ptr(), tvec, mat, &scale, ev1[0], t1) ||
      !BSptnwtold(status.ptr(), tvec, mat, &scale, ev2[0], t2) ||
      !BSptnwtold(status.ptr(), tvec, mat, &scale, qp, q_pnt))
    return FALSE;
  for (int i = 0; i < 3; ++i) v[i] = mat[0][i] * x[0] + mat[1][i] * x[1] + mat[2][i] * x[2];
  double plane[3];
  int type = 0;
  return BSprepcarc(status.ptr(), t1, q_pnt, t2, v, fillet, plane, &type);
}
