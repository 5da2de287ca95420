// Rho-conics: a planar conic arc as a rational quadratic curve from two end
// points, their tangents and a shoulder point; ellipses and circles are
// rewritten as exact arcs of the library's arc layout.
#include <cmath>
#include <cstring>

#include "bs_conic.h"
#include "bs_construct.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

constexpr double kRhoSnap = 1e-7;        // rho this close to 0.5 is a parabola
// Sine of the angle between the end tangents, about 5.7 degrees. Nearer to parallel the apex runs
// far away, so BSconicgen3 places the inner poles without it.
constexpr double kNoApexSine = 0.1;      // below: no apex is formed

using splinekit::copy3;
using splinekit::cross3;
using splinekit::dot3;
using splinekit::norm3;
using splinekit::sub3;

void neg(double *a) {
  for (int k = 0; k < 3; ++k) a[k] = -a[k];
}

}  // namespace

// Leaves an empty quadratic record for BSconicgen4 to fill. Weights are not demanded here because
// a parabola needs none; BSconicgen4 checks for them once the type is known.
extern "C" TRVboolean BSconicgen0(BSrc *rc, TRVbsp_curve *curve) {
  RcScope status(rc, "BSconicgen0");
  if (!curve || !curve->poles || !curve->knots) return status.fail(BSINARG);
  curve->order = 3;
  curve->periodic = 0;
  curve->non_uniform = 1;
  curve->num_poles = 0;
  curve->num_knots = 0;
  curve->planar = 1;
  curve->phy_closed = 0;
  curve->num_boundaries = 0;
  curve->bdrys = nullptr;
  return TRUE;
}

// Halves the conic at its shoulder, (1 - rho) times the chord midpoint plus rho times p1. With p0
// = (0,0), p1 = (1,1), p2 = (2,0) and rho 0.5 the joint is (1,0.5) and newrho stays 0.5. Rho may
// be negative, for the far arc of an ellipse, but must not exceed 1, or the root gets a negative
// argument.
extern "C" TRVboolean BSrhosplit1(BSrc *rc, const double *p0, const double *p1,
                                  const double *p2, const double *rho, double *l0, double *l1,
                                  double *l2, double *r0, double *r1, double *r2,
                                  double *newrho) {
  if (rc) *rc = 0;
  const double r = *rho;
  for (int k = 0; k < 3; ++k) {
    l0[k] = p0[k];
    l1[k] = (1 - r) * p0[k] + r * p1[k];
    r1[k] = (1 - r) * p2[k] + r * p1[k];
    r2[k] = p2[k];
  }
  for (int k = 0; k < 3; ++k) l2[k] = r0[k] = 0.5 * (l1[k] + r1[k]);
  *newrho = 1.0 / (1.0 + std::sqrt(2.0 * (1.0 - r)));
  return TRUE;
}

// The same split for parallel tangents, whose apex is at infinity, so the legs are given as aid
// times tanvec. With p0 = (-1,0), p2 = (1,0), tanvec (0,1) and aid 1 this is a half circle through
// (0,1): newrho 0.4142 makes the corner to end weight ratio 0.7071, the cosine of 45 degrees.
extern "C" TRVboolean BSrhosplit2(BSrc *rc, const double *p0, const double *p2,
                                  const double *tanvec, const double *aid, double *l0,
                                  double *l1, double *l2, double *r0, double *r1, double *r2,
                                  double *newrho) {
  if (rc) *rc = 0;
  for (int k = 0; k < 3; ++k) {
    l0[k] = p0[k];
    l1[k] = p0[k] + *aid * tanvec[k];
    r1[k] = p2[k] + *aid * tanvec[k];
    r2[k] = p2[k];
  }
  for (int k = 0; k < 3; ++k) l2[k] = r0[k] = 0.5 * (l1[k] + r1[k]);
  *newrho = 1.0 / (1.0 + std::sqrt(2.0));
  return TRUE;
}

// Accepts the points as lying on one branch if p3 is on the same side of tangent p2-p5 as p1, and
// on the same side of tangent p1-p4 as p2. The tests are strict, so a point on a tangent line
// gives FALSE.
extern "C" TRVboolean BSbranch(BSrc *rc, const double *p1, const double *p2, const double *p3,
                               const double *p4, const double *p5) {
  if (rc) *rc = 0;
  double a[3], b[3], c[3], d[3], e[3], x1[3], x2[3];
  sub3(p2, p3, a);
  sub3(p5, p2, b);
  sub3(p2, p1, c);
  sub3(p4, p1, d);
  sub3(p1, p3, e);
  cross3(a, b, x1);
  cross3(c, b, x2);
  const bool side2 = dot3(x1, x2) > 0;
  cross3(c, d, x1);
  cross3(d, e, x2);
  const bool side1 = dot3(x1, x2) > 0;
  return side1 && side2 ? TRUE : FALSE;
}

// Finds a point q3 on the tangent at p3 by Pascal's theorem: the tangents at the corners of an
// inscribed triangle meet the opposite sides in three collinear points. Two of these fix the line,
// and its crossing with p1-p2 is q3. A failed intersection counts as a point at infinity, so its
// code stays in own and is cleared.
extern "C" TRVboolean BScotan32(BSrc *rc, const double *p1, const double *p2, const double *p3,
                                const double *q1, const double *q2, double *q3) {
  RcScope status(rc, "BScotan32");
  BSrc own = 0;
  double pint1[3], pint2[3];
  const bool have1 = BSxln(&own, p2, p3, p1, q1, pint1) != 0 && own == 0;
  own = 0;
  const bool have2 = BSxln(&own, p3, p1, p2, q2, pint2) != 0 && own == 0;
  own = 0;
  if (have1 && have2) {
    // If the Pascal line does not cross p1-p2, the tangent at p3 is parallel to that chord.
    if (!BSxln(&own, p1, p2, pint1, pint2, q3) || own != 0)
      for (int k = 0; k < 3; ++k) q3[k] = p3[k] + (p2[k] - p1[k]);
  } else if (have1 || have2) {
    const double *through = have1 ? pint1 : pint2;
    // The missing point is at infinity along a triangle side, so the line takes that side's
    // direction: p1 - p3 when pint2 is missing, p2 - p3 when pint1 is.
    const double *from = have1 ? p1 : p2;
    double other[3];
    for (int k = 0; k < 3; ++k) other[k] = through[k] + (from[k] - p3[k]);
    if (!BSxln(&own, p1, p2, through, other, q3) || own != 0) return status.fail(BSNOSOLUTION);
  } else {
    // With both points at infinity the tangent at p3 is again parallel to p1-p2.
    for (int k = 0; k < 3; ++k) q3[k] = p3[k] + (p1[k] - p2[k]);
  }
  return TRUE;
}

// Returns 6 for a parabola, 7 for a hyperbola, 8 for an ellipse or circle, and 0 on failure. The
// area ratio r is four times the squared corner to end weight ratio. With p1 = (0,0), p2 = (2,0),
// apex X = (1,1) and p3 = (1,0.5) the areas are 1, 0.5 and 0.5, so r = 4, a parabola.
extern "C" int BSgenus(BSrc *rc, const double *p1, const double *p2, const double *p3,
                       const double *q1, const double *q2) {
  RcScope status(rc, "BSgenus");
  double tan1[3], tan2[3];
  sub3(q1, p1, tan1);
  sub3(q2, p2, tan2);
  BSrc own = 0;
  if (!BSnorvec(&own, tan1) || !BSnorvec(&own, tan2)) {
    status.fail(BSINARG);
    return 0;
  }
  // Parallel tangents at two points of one branch occur on an ellipse only, and there is no apex
  // to measure from.
  if (std::fabs(std::fabs(dot3(tan1, tan2)) - 1.0) < BSparameters[BSTOLORTHOVEC]) return 8;
  TRVboolean parallel = FALSE;
  double d = 0.0, c1[3], c2[3];
  if (!BSlldist(status.ptr(), p1, p2, tan1, tan2, &parallel, &d, c1, c2)) return 0;
  double X[3];
  for (int k = 0; k < 3; ++k) X[k] = 0.5 * (c1[k] + c2[k]);
  double a[3], b[3], c[3], e[3], f[3], t[3];
  sub3(p3, p1, a);
  sub3(p2, p1, b);
  sub3(X, p1, c);
  sub3(p3, X, e);
  sub3(X, p2, f);
  cross3(a, b, t);
  const double a0 = norm3(t);
  cross3(a, c, t);
  const double a1 = norm3(t);
  cross3(e, f, t);
  const double a2 = norm3(t);
  const double r = a0 * a0 / (a1 * a2);
  const double par_tol = BSparameters[BSTOLPARAM];
  if (4 - par_tol < r && r < 4 + par_tol) return 6;
  return r < 4 ? 8 : 7;
}

// Picks two of the points as arc ends so that the others lie on the arc between them, returning
// indices with pstart below pend. The first two points and their tangents decide the type; for a
// parabola or hyperbola the pairs are tried in turn, (0,1), (0,2), (1,2) and so on.
extern "C" TRVboolean BSmaxext(BSrc *rc, const int *numpoints, const double **p,
                               const double **q, int *pstart, int *pend) {
  RcScope status(rc, "BSmaxext");
  if (!numpoints || !p || !q || !pstart || !pend || *numpoints < 3) return status.fail(BSINARG);
  const int n = *numpoints;
  const int type = BSgenus(status.ptr(), p[0], p[1], p[2], q[0], q[1]);
  if (type < 6 || type > 8) return status.fail(BSNOSOLUTION);
  const double dist_tol = BSparameters[BSTOLDIST];
  const double *others[64];
  if (n - 2 > 64) return status.fail(BSINARG);
  // Either side of an ellipse's chord carries an arc, so points 0 and 1 serve as ends provided the
  // rest share one side.
  if (type == 8) {
    *pstart = 0;
    *pend = 1;
    if (n == 3) return TRUE;
    for (int i = 2; i < n; ++i) others[i - 2] = p[i];
    const int m = n - 2;
    if (!BSssln(status.ptr(), p[0], p[1], &m, const_cast<double **>(others))) {
      if (status.ok()) status.fail(BSNOTONESIDE);
      return FALSE;
    }
    return TRUE;
  }
  for (int i = 1; i < n; ++i)
    for (int j = 0; j < i; ++j) {
      int m = 0;
      for (int l = 0; l < n; ++l)
        if (l != i && l != j) others[m++] = p[l];
      if (!BSssln(status.ptr(), p[i], p[j], &m, const_cast<double **>(others))) continue;
      double X[3];
      if (!BSxln(status.ptr(), p[i], q[i], p[j], q[j], X)) return FALSE;
      if (status.failed()) return FALSE;
      double a[3], b[3], c[3], t[3];
      sub3(X, p[i], a);
      sub3(p[j], p[i], b);
      cross3(a, b, t);
      const double W = norm3(t);
      bool inside = true;
      for (int l = 0; l < m && inside; ++l) {
        const double *P = others[l];
        sub3(P, p[i], c);
        cross3(c, b, t);
        const double w0 = norm3(t);
        cross3(a, c, t);
        const double w1 = norm3(t);
        double d1[3], d2[3];
        sub3(P, p[j], d1);
        sub3(X, p[j], d2);
        cross3(d1, d2, t);
        const double w2 = norm3(t);
        // The triangles that P forms with the three sides add up to W when P is inside p[i], X,
        // p[j], and to more when it is outside. All of these are doubled areas.
        inside = std::fabs(W - (w0 + w1 + w2)) <= dist_tol;
      }
      if (inside) {
        *pstart = j;
        *pend = i;
        return TRUE;
      }
    }
  return status.fail(BSNOSOLUTION);
}

// Builds one segment (span 1) or two (span 3), reads the type off the weights, 6 parabola, 7
// hyperbola, 8 ellipse, 9 circle, and replaces the last two by an arc from BSprepcarc. The curve's
// arrays must hold that arc, whose pole count need not be three or five.
extern "C" TRVboolean BSconicgen4(BSrc *rc, TRVbsp_curve *curve, const int *span, int *type,
                                  const double *rho, const double *newrho, const double *p0,
                                  const double *p1, const double *p2, const double *l0,
                                  const double *l1, const double *l2, const double *r1,
                                  const double *r2, double *unit_plane_normal) {
  RcScope status(rc, "BSconicgen4");
  // A missing array is a failure like in every other constructor.
  if (!curve || !curve->poles || !curve->knots || !span || !type || !unit_plane_normal)
    return status.fail(BSNULL);
  curve->rational = 1;
  double w[5];
  int np = 0;
  if (*span == 1) {
    if (!rho || !p0 || !p1 || !p2) return status.fail(BSNULL);
    np = 3;
    copy3(p0, curve->poles);
    copy3(p1, curve->poles + 3);
    copy3(p2, curve->poles + 6);
    w[0] = w[2] = 1 - *rho;
    w[1] = *rho;
    const double k[6] = {0, 0, 0, 1, 1, 1};
    std::memcpy(curve->knots, k, sizeof k);
  } else if (*span == 3) {
    if (!newrho || !l0 || !l1 || !l2 || !r1 || !r2) return status.fail(BSNULL);
    np = 5;
    copy3(l0, curve->poles);
    copy3(l1, curve->poles + 3);
    copy3(l2, curve->poles + 6);
    copy3(r1, curve->poles + 9);
    copy3(r2, curve->poles + 12);
    w[0] = w[2] = w[4] = 1 - *newrho;
    w[1] = w[3] = *newrho;
    const double k[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
    std::memcpy(curve->knots, k, sizeof k);
  } else {
    return status.fail(BSINARG);
  }
  curve->num_poles = np;
  curve->num_knots = np + 3;

  // The legs are measured here, while the poles are still plain points; BSwght_p below multiplies
  // them by their weights in place.
  const double *Q0 = curve->poles, *Q1 = curve->poles + 3, *Q2 = curve->poles + 6;
  double e1[3], e2[3], e3[3];
  sub3(Q1, Q0, e1);
  sub3(Q2, Q0, e2);
  sub3(Q1, Q2, e3);
  cross3(e1, e2, unit_plane_normal);
  const double leg10 = norm3(e1), leg20 = norm3(e2), leg12 = norm3(e3);
  if (leg10 == 0.0 || leg20 == 0.0 || leg12 == 0.0) return status.fail(BSDEGENERATE);
  if (!BSnorvec(status.ptr(), unit_plane_normal)) return FALSE;

  const double par_tol = BSparameters[BSTOLPARAM];
  // Rho 0.5 gives 1, a parabola; 0.75 gives 1/9, a hyperbola; 0.25 gives 9, an ellipse or circle.
  const double kk = w[0] * w[2] / (w[1] * w[1]);
  if (std::fabs(kk - 1) < par_tol) {
    *type = 6;
    curve->rational = 0;
  } else if (kk < 1 + par_tol) {
    *type = 7;
  } else {
    // On a circle the corner weight is the cosine of half the sweep, which makes h equal 1. For a
    // quarter of the unit circle kk = 2, the chord squared is 2 and both legs are 1, so h = 2 * 2
    // / 4 = 1.
    const double h = kk * leg20 * leg20 / (4 * leg12 * leg10);
    *type = std::fabs(h - 1) < 100 * par_tol ? 9 : 8;
  }
  if (curve->rational) {
    if (!curve->weights) return status.fail(BSNULL);
    std::memcpy(curve->weights, w, sizeof(double) * np);
    const TRVlong n = np;
    if (!BSwght_p(status.ptr(), curve->poles, curve->weights, &n, curve->poles)) return FALSE;
  } else if (curve->weights) {
    for (int i = 0; i < np; ++i) curve->weights[i] = 1.0;
  }
  if (*type == 6 || *type == 7) return TRUE;
  if (*type != 8 && *type != 9) return status.fail(BSBADCONICTYPE);

  double center[3], r1_r = 0, r2v = 0, f1[3], f2[3], v1[3], v2[3], v3[3], v4[3];
  BSconicprp(curve, type, center, &r1_r, &r2v, f1, f2, v1, v2, v3, v4, status.ptr());
  if (status.failed()) return FALSE;

  double apoles[21], aknots[10], aweights[7];
  TRVbsp_curve arc{};
  arc.poles = apoles;
  arc.knots = aknots;
  arc.weights = aweights;
  double n[3], st[3], ed[3], unused[3];
  int arc_type = 0;
  const TRVlong last = curve->num_poles - 1;
  if (*type == 8) {
    double mat[3][3];
    const TRVshort right = 1;
    if (!BSlocalcord(status.ptr(), center, v1, v3, &right, mat)) {
      if (status.ok()) status.fail(BSNOSOLUTION);
      return FALSE;
    }
    const double one = 1.0;
    double lpoles[21], lknots[10], lweights[7];
    TRVbsp_curve local{};
    local.poles = lpoles;
    local.knots = lknots;
    local.weights = lweights;
    if (!BScvoton(status.ptr(), center, mat, &one, curve, &local)) return FALSE;
    const double ratio = r1_r / r2v;
    double P[3];
    for (int k = 0; k < 3; ++k) {
      st[k] = lpoles[k] / lweights[0];
      ed[k] = lpoles[3 * last + k] / lweights[last];
      P[k] = lpoles[3 + k] / lweights[1];
    }
    // The first inner pole, not the end point, gives the direction of travel: the cross product
    // with the end would reverse once the sweep passes 180 degrees.
    cross3(st, P, n);
    if (!BSnorvec(status.ptr(), n)) return FALSE;
    // Stretching y by the ratio of the radii turns the ellipse into a circle that BSprepcarc can
    // draw; the loop below undoes it on the poles. With radii 2 and 1, y = 1 becomes 2 and returns
    // to 1. Weights are unaffected.
    st[1] *= ratio;
    ed[1] *= ratio;
    const double origin[3] = {0, 0, 0};
    if (!BSprepcarc(status.ptr(), st, origin, ed, n, &arc, unused, &arc_type)) return FALSE;
    for (TRVlong i = 0; i < arc.num_poles; ++i) apoles[3 * i + 1] /= ratio;
    if (!BScvntoo(status.ptr(), center, mat, &one, &arc, curve)) return FALSE;
  } else {
    // The end points are taken out before BScv_copy overwrites the curve, and divided because its
    // poles are stored times their weights.
    const double w0 = curve->weights[0], wl = curve->weights[last];
    for (int k = 0; k < 3; ++k) {
      st[k] = curve->poles[k] / w0;
      ed[k] = curve->poles[3 * last + k] / wl;
      n[k] = unit_plane_normal[k];
    }
    if (!BSprepcarc(status.ptr(), st, center, ed, n, &arc, unused, &arc_type)) return FALSE;
    if (!BScv_copy(status.ptr(), &arc, curve)) return FALSE;
  }
  if (curve->rational) BSchgcvewts(curve, curve, status.ptr());
  return status.ok() ? TRUE : FALSE;
}

// Takes t0 and t2 as points on the end tangents, not as vectors; their distance and direction from
// the ends do not matter, since u and v are turned as needed and lengths cancel. Cross products
// then give rho, and BSconicgen4 builds the curve.
extern "C" TRVboolean BSconicgen3(BSrc *rc, const double *p0, const double *p2,
                                  const double *t0, const double *t2, const double *shoulder,
                                  TRVbsp_curve *curve, double *unit_plane_normal, int *type) {
  RcScope status(rc, "BSconicgen3");
  if (!p0 || !p2 || !t0 || !t2 || !shoulder || !type || !unit_plane_normal)
    return status.fail(BSINARG);
  {
    BSrc own = 0;
    if (!BSpoint3(&own, p0, p2, t0, t2) || own != 0) return status.fail(BSINARG);
  }
  {
    BSrc own = 0;
    if (!BSconicgen0(&own, curve)) return status.fail(BSNOSOLUTION);
  }
  const double dist_tol = BSparameters[BSTOLDIST];
  const double *S = shoulder;
  double u[3], v[3], w0[3], w2[3], w[3], x[3], y[3];
  sub3(t0, p0, u);
  sub3(t2, p2, v);
  sub3(p0, S, w0);
  sub3(p2, S, w2);
  sub3(p2, p0, w);
  cross3(w, u, x);
  cross3(w, v, y);
  // Makes u and v point to the same side of the chord; y must follow v, as it is used for the side
  // test below.
  if (dot3(x, y) < 0) {
    neg(v);
    neg(y);
  }
  double g0[3], g1[3], g2[3];
  cross3(w2, v, g0);
  cross3(w0, w2, g1);
  cross3(u, w0, g2);
  // Positive when the shoulder is on the inner side of each end tangent. A shoulder outside a
  // tangent, or on the chord where g1 vanishes, has no arc.
  const double d0 = dot3(g0, y), d2 = dot3(g2, x);
  if (d0 * d2 < 0 || (d0 < 0 && d2 < 0) || norm3(g1) < dist_tol) return status.fail(BSINARG);
  double z[3], z1[3];
  cross3(u, v, z);
  const double lu = norm3(u), lv = norm3(v);
  for (int k = 0; k < 3; ++k) z1[k] = z[k] / (lu * lv);

  int span = 1;
  double rho = 0.5, newrho = 0.5;
  double P1[3] = {0, 0, 0}, L0[3], L1[3], L2[3], R0[3], R1[3], R2[3];
  if (norm3(z1) < dist_tol) {
    if (dot3(x, g1) < 0) neg(u);
    double wu[3];
    cross3(w2, u, wu);
    // Leg length in units of u. For the half circle from (-1,0) to (1,0) with shoulder (0,1) the
    // norms are 2, 1 and 1, so a = 1.
    const double a = norm3(g1) / (2 * std::sqrt(norm3(g2) * norm3(wu)));
    BSrhosplit2(nullptr, p0, p2, u, &a, L0, L1, L2, R0, R1, R2, &newrho);
    span = 3;
  } else {
    // After this the apex is p0 + b * u = p2 + a * v with a and b positive.
    if (dot3(x, z) < 0) {
      neg(u);
      neg(v);
      neg(x);
    }
    const bool far_side = dot3(x, g1) < 0;
    const double d = 2 * std::sqrt(norm3(g2) * norm3(g0));
    const double c = std::sqrt(norm3(x) / norm3(y));
    const double a = norm3(x) / norm3(z), b = norm3(y) / norm3(z);
    const double b1 = norm3(g1) / b;
    // With ends (0,0) and (2,0), apex (1,1) and shoulder (1,0.5), b1, d and c are all 1 and rho is
    // 0.5.
    rho = b1 / (d * c + b1);
    if (std::fabs(rho - 0.5) < kRhoSnap) rho = 0.5;
    // Only an ellipse reaches the far side of the chord.
    if (far_side && rho > 0.5 - kRhoSnap) return status.fail(BSINARG);
    if (norm3(z1) > kNoApexSine) {
      for (int k = 0; k < 3; ++k) P1[k] = p0[k] + b * u[k];
      if (far_side) {
        // Negating the corner weight gives the complementary arc of the same ellipse. Rho 0.25
        // becomes -0.5, which cannot stand as a single segment with positive weights, so it is
        // split; newrho is then 0.366.
        rho = rho / (2 * rho - 1);
        BSrhosplit1(nullptr, p0, P1, p2, &rho, L0, L1, L2, R0, R1, R2, &newrho);
        span = 3;
      }
    } else {
      if (far_side) rho = rho / (2 * rho - 1);
      for (int k = 0; k < 3; ++k) {
        L0[k] = p0[k];
        R2[k] = p2[k];
        // Equals (1 - rho) * p0 + rho * apex, as in BSrhosplit1, but without forming the distant
        // apex.
        L1[k] = p0[k] + rho * b * u[k];
        R1[k] = p2[k] + rho * a * v[k];
        L2[k] = R0[k] = 0.5 * (L1[k] + R1[k]);
      }
      newrho = 1.0 / (1.0 + std::sqrt(2.0 * (1.0 - rho)));
      span = 3;
    }
  }
  BSrc own = 0;
  // Span 1 reads rho and P1, span 3 reads newrho and the split poles; the arrays left unset belong
  // to the other case.
  if (!BSconicgen4(&own, curve, &span, type, &rho, &newrho, p0, P1, p2, L0, L1, L2, R1, R2,
                   unit_plane_normal))
    return status.fail(BSNOSOLUTION);
  return TRUE;
}

// Conic through three points with tangents at the first and last. The finished arc need not run
// from pfirst to plast: BSmaxext may make p3 an end, which is why a tangent is computed there too.
extern "C" TRVboolean BSconic32(BSrc *rc, const double *pfirst, const double *p3,
                                const double *plast, const double *tfirst, const double *tlast,
                                TRVbsp_curve *curve, double *unit_plane_normal, int *type) {
  RcScope status(rc, "BSconic32");
  if (!pfirst || !p3 || !plast || !tfirst || !tlast) return status.fail(BSINARG);
  BSrc own = 0;
  if (BScollin(&own, pfirst, plast, p3) || BScollin(&own, pfirst, plast, tfirst) ||
      BScollin(&own, pfirst, plast, tlast) || BScollin(&own, pfirst, p3, tfirst) ||
      BScollin(&own, plast, p3, tlast))
    return status.fail(BSINARG);
  own = 0;
  if (!BSpoint3(&own, pfirst, plast, p3, tfirst) || !BSpoint3(&own, pfirst, plast, p3, tlast))
    return status.fail(BSINARG);
  if (!BSbranch(&own, pfirst, plast, p3, tfirst, tlast)) return status.fail(BSINARG);
  double t3[3];
  own = 0;
  if (!BScotan32(&own, pfirst, plast, p3, tfirst, tlast, t3)) return status.fail(BSINARG);
  const double *pts[3] = {pfirst, plast, p3};
  const double *tans[3] = {tfirst, tlast, t3};
  const int three = 3;
  int start = 0, end = 1;
  own = 0;
  if (!BSmaxext(&own, &three, pts, tans, &start, &end))
    return status.fail(own != 0 ? own : BSNOSOLUTION);
  // The indices 0, 1 and 2 sum to 3, so ends 0 and 2 leave 1 as shoulder.
  const int third = 3 - start - end;
  own = 0;
  if (!BSconicgen3(&own, pts[start], pts[end], tans[start], tans[end], pts[third], curve,
                   unit_plane_normal, type))
    return status.fail(BSNOSOLUTION);
  return TRUE;
}
