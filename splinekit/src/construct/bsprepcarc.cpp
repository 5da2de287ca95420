// Exact circular arcs and full circles as rational quadratic B-spline curves.
#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

// 100 times the double-precision machine epsilon: the margin of the span-count
// thresholds, so that a sweep of exactly 120 or 240 degrees keeps fewer spans.
constexpr double kSweepEps = 2.220446049250313e-14;
constexpr double kPi = 3.14159265358979323846;

using splinekit::cross3;
using splinekit::dot3;
using splinekit::sub3;

// Sets only the fields common to arcs and circles; the pole and knot counts, closure and
// boundaries are left to the callers.
void arc_header(TRVbsp_curve *curve) {
  curve->order = 3;
  curve->periodic = 0;
  curve->non_uniform = 1;
  curve->rational = 1;
}

// Full-circle poles (weighted), knots and weights about o with radius r, start
// direction v and quarter-turn direction w.
void write_circle(const double *o, double r, const double *v, const double *w,
                  TRVbsp_curve *curve) {
  // sin 60: the circle is three arcs of 120 degrees. Odd poles are tangent intersections stored
  // already multiplied by their weight of 0.5. For r = 1 about the origin, pole 1 truly lies at v
  // + 1.732 w and is stored as 0.5 v + 0.866 w.
  const double s = std::sqrt(3.0) / 2.0;
  double *p = curve->poles;
  for (int c = 0; c < 3; ++c) {
    p[0 + c] = o[c] + r * v[c];
    p[3 + c] = (o[c] + r * v[c] + 2.0 * s * r * w[c]) / 2.0;
    p[6 + c] = o[c] - r * v[c] / 2.0 + s * r * w[c];
    p[9 + c] = (o[c] - 2.0 * r * v[c]) / 2.0;
    p[12 + c] = o[c] - r * v[c] / 2.0 - s * r * w[c];
    p[15 + c] = (o[c] + r * v[c] - 2.0 * s * r * w[c]) / 2.0;
    p[18 + c] = p[c];
  }
  // Each interior knot is double, so the curve passes through poles 2 and 4, where the arcs meet.
  const double knots[10] = {0.0, 0.0, 0.0, 1.0 / 3.0, 1.0 / 3.0, 2.0 / 3.0, 2.0 / 3.0, 1.0, 1.0, 1.0};
  std::memcpy(curve->knots, knots, sizeof knots);
  // 0.5 is cos 60, the cosine of half of each arc's sweep.
  const double weights[7] = {1.0, 0.5, 1.0, 0.5, 1.0, 0.5, 1.0};
  std::memcpy(curve->weights, weights, sizeof weights);
}

// Also run on the failure paths of the circle builders, so that these fields are set even when the
// call fails.
void circle_tail(TRVbsp_curve *curve) {
  curve->planar = 1;
  curve->phy_closed = 1;
  curve->num_boundaries = 0;
  curve->bdrys = nullptr;
}

}  // namespace

extern "C" TRVboolean BSprepcarc(BSrc *rc, const double *begin, const double *center,
                                 const double *endpoint, const double *normal,
                                 TRVbsp_curve *curve, double *unit_plane_normal, int *type) {
  RcScope status(rc, "BSprepcarc");
  if (!begin || !center || !endpoint || !normal || !curve || !unit_plane_normal)
    return status.fail(BSNULL);
  // Codes from the distance tests stay here; the caller sees only BSINARG.
  BSrc own = 0;
  if (!BSdistnct2(&own, begin, center) || !BSdistnct2(&own, center, endpoint) ||
      !BSdistnct2(&own, begin, endpoint))
    return status.fail(BSINARG);
  double b[3], o[3], cb[3], ce[3], end[3];
  // Local copies keep the inputs usable after the poles are written, since the caller's points may
  // lie in that array.
  std::memcpy(b, begin, sizeof b);
  std::memcpy(o, center, sizeof o);
  sub3(b, o, cb);
  sub3(endpoint, o, ce);
  const double r = std::sqrt(dot3(cb, cb));
  const double lce = std::sqrt(dot3(ce, ce));
  // The radius comes from begin alone, and endpoint only gives a direction: with r = 2 about the
  // origin, (0, 3, 0) becomes (0, 2, 0).
  for (int c = 0; c < 3; ++c) end[c] = o[c] + (r / lce) * ce[c];
  sub3(end, o, ce);
  // Distinct inputs on the same ray from the center fall together after the projection, for
  // example (1, 0, 0) and (5, 0, 0) about the origin.
  if (!BSdistnct2(&own, b, end)) return status.fail(BSINARG);
  arc_header(curve);
  if (!curve->poles || !curve->knots || !curve->weights) return status.fail(BSNULL);

  double u[3], v[3], w[3];
  std::memcpy(u, normal, sizeof u);
  if (!BSnorvec(&status.code(), u)) return FALSE;
  std::memcpy(unit_plane_normal, u, sizeof u);
  for (int c = 0; c < 3; ++c) v[c] = cb[c] / r;
  // w is the direction of travel at begin, so the arc runs counterclockwise about the normal.
  cross3(u, v, w);
  if (!BSnorvec(&status.code(), w)) return FALSE;

  double cosa = dot3(cb, ce) / (r * r);
  // Rounding can push the cosine just past 1 or -1, where acos returns NaN.
  cosa = std::fmax(-1.0, std::fmin(1.0, cosa));
  const double a = std::acos(cosa);
  // acos covers only 0 to 180 degrees, and the side of w settles the rest. For an end at 270
  // degrees acos gives 90, w · ce is negative, and theta becomes 360 - 90 = 270.
  const double theta = dot3(w, ce) >= 0.0 ? a : 2.0 * kPi - a;
  // No span exceeds 120 degrees beyond the margin: a sweep of 90 takes one span, 180 takes two and
  // 270 takes three.
  const int k = theta <= 2.0 * kPi / 3.0 + kSweepEps ? 1
                : theta <= 4.0 * kPi / 3.0 + kSweepEps ? 2
                                                        : 3;
  double *p = curve->poles;
  double m[3];
  if (k == 1) {
    double t2[3];
    // Tangent direction at the end point; the middle pole lies where it meets the tangent w at
    // begin.
    cross3(ce, u, t2);
    if (!BSnorvec(&status.code(), t2)) return FALSE;
    TRVboolean parallel = 0;
    double dist = 0.0, q1[3], q2[3];
    BSlldist(&status.code(), b, end, w, t2, &parallel, &dist, q1, q2);
    if (status.failed()) return FALSE;
    if (parallel) return status.fail(BSINARG);
    for (int c = 0; c < 3; ++c) {
      p[c] = b[c];
      // Rounding can keep the two tangents from meeting exactly, so the midpoint of their closest
      // points is used.
      p[3 + c] = 0.5 * (q1[c] + q2[c]);
      p[6 + c] = end[c];
      m[c] = 0.5 * (b[c] + end[c]);
    }
  } else {
    const double deg = 180.0 / kPi;
    // Even-numbered poles lie on the arc at equal angles, hence the stride of six doubles; the
    // poles between them are filled in below.
    for (int i = 0; i <= k; ++i) {
      const double t = i * theta / k;
      const double td = t * deg;
      double *q = p + 6 * i;
      for (int c = 0; c < 3; ++c) {
        // Quarter-turn poles are written exactly, free of sine/cosine rounding.
        if (std::fabs(td) < 1e-10 || std::fabs(td - 360.0) < 1e-10) q[c] = o[c] + r * v[c];
        else if (std::fabs(td - 90.0) < 1e-10) q[c] = o[c] + r * w[c];
        else if (std::fabs(td - 180.0) < 1e-10) q[c] = o[c] - r * v[c];
        else if (std::fabs(td - 270.0) < 1e-10) q[c] = o[c] - r * w[c];
        else q[c] = o[c] + r * std::cos(t) * v[c] + r * std::sin(t) * w[c];
      }
    }
    const double ch = std::cos(theta / (2.0 * k));
    // A chord's midpoint lies r cos h from the center and the tangent intersection r / cos h, with
    // h half the span, so the factor is 1 / cos² h. For a 180 degree sweep in two spans h is 45
    // degrees and z is 2.
    const double z = 1.0 / (ch * ch);
    for (int i = 1; i <= k; ++i) {
      double mi[3];
      for (int c = 0; c < 3; ++c) mi[c] = 0.5 * (p[6 * (i - 1) + c] + p[6 * i + c]);
      for (int c = 0; c < 3; ++c) p[6 * i - 3 + c] = o[c] + z * (mi[c] - o[c]);
      // All spans have the same angle, so the first chord is enough to find the weight.
      if (i == 1) std::memcpy(m, mi, sizeof m);
    }
  }
  double mo[3], pm[3];
  sub3(m, o, mo);
  sub3(p + 3, m, pm);
  // d1 is the height of the arc above its chord, and d2 the height of the middle pole above the
  // same chord.
  const double d1 = r - std::sqrt(dot3(mo, mo));
  const double d2 = std::sqrt(dot3(pm, pm));
  // A middle pole on the chord means a sweep too flat to divide by.
  if (d2 <= kSweepEps) return status.fail(BSZERODIV);
  const double s = d1 / d2;
  // This equals the cosine of half the span. For a 90 degree span with r = 1, d1 = 0.2929 and d2 =
  // 0.7071 give s = 0.4142 and a weight of 0.7071.
  const double wmid = s / (1.0 - s);
  const TRVlong n = 2 * k + 1;
  for (TRVlong i = 0; i < n; ++i) curve->weights[i] = (i % 2) ? wmid : 1.0;
  curve->num_poles = n;
  curve->num_knots = n + 3;
  double *kn = curve->knots;
  kn[0] = kn[1] = kn[2] = 0.0;
  // Double knots where spans join: 0.5 twice for two spans, 1/3 and 2/3 twice each for three.
  for (int i = 1; i < k; ++i) kn[1 + 2 * i] = kn[2 + 2 * i] = static_cast<double>(i) / k;
  kn[n] = kn[n + 1] = kn[n + 2] = 1.0;
  curve->phy_closed = 0;
  curve->planar = 1;
  curve->num_boundaries = 0;
  curve->bdrys = nullptr;
  if (type) *type = 9;
  // Until here the poles are plain points, which the geometry above relies on; the weights are
  // multiplied in as the last step, in place.
  if (!BSwght_p(&status.code(), p, curve->weights, &n, p)) return FALSE;
  // The end weights are 1, so the exact points can be stored directly. The last pole is the
  // projected end, not the caller's endpoint.
  std::memcpy(p, b, sizeof b);
  std::memcpy(p + 3 * (n - 1), end, sizeof end);
  return TRUE;
}

extern "C" TRVboolean BSprepcirc(BSrc *rc, const double *center, const double *radius,
                                 const double *normal, TRVbsp_curve *curve,
                                 double *unit_plane_normal, int *type) {
  RcScope status(rc, "BSprepcirc");
  if (!center || !radius || !curve || !normal) return status.fail(BSNULL);
  // The negated comparison rejects a NaN radius too.
  if (!(*radius > BSparameters[BSTOLDIST])) return status.fail(BSINARG);
  arc_header(curve);
  curve->num_poles = 7;
  curve->num_knots = 10;
  if (!curve->poles || !curve->knots || !curve->weights) {
    circle_tail(curve);
    return status.fail(BSNULL);
  }
  double u[3], v[3], w[3];
  // The start point of the circle follows from the v that BSbasisvect picks; BSprepcircp is the
  // variant that lets the caller choose it.
  if (!BSbasisvect(&status.code(), normal, u, v, w)) {
    circle_tail(curve);
    return FALSE;
  }
  if (unit_plane_normal) std::memcpy(unit_plane_normal, u, sizeof u);
  write_circle(center, *radius, v, w, curve);
  circle_tail(curve);
  if (type) *type = 9;
  return TRUE;
}

extern "C" TRVboolean BScirrdcr(BSrc *rc, const double *radius, const double *center,
                                TRVbsp_curve *circle) {
  RcScope status(rc, "BScirrdcr");
  if (!radius) return status.fail(BSNULL);
  // BSprepcirc applies the stricter test against BSTOLDIST afterwards, so a tiny positive radius
  // still fails there.
  if (!(*radius > 0.0)) return status.fail(BSINARG);
  const double nz[3] = {0.0, 0.0, 1.0};
  double unit[3];
  int type = 0;
  return BSprepcirc(&status.code(), center, radius, nz, circle, unit, &type);
}

extern "C" TRVboolean BSprepcircp(BSrc *rc, const double *center, const double *stpoint,
                                  const double *normal, TRVbsp_curve *curve,
                                  double *unit_plane_normal, int *type) {
  RcScope status(rc, "BSprepcircp");
  if (!center || !stpoint || !curve || !normal) return status.fail(BSNULL);
  double d[3];
  sub3(stpoint, center, d);
  const double r = std::sqrt(dot3(d, d));
  const double ln = std::sqrt(dot3(normal, normal));
  const double tol = BSparameters[BSTOLDIST];
  // Both lengths are divisors below, so neither may be close to zero.
  if (!(r > tol && ln > tol)) return status.fail(BSINARG);
  arc_header(curve);
  curve->num_poles = 7;
  curve->num_knots = 10;
  if (!curve->poles || !curve->knots || !curve->weights) {
    circle_tail(curve);
    return status.fail(BSNULL);
  }
  double u[3], v[3], w[3], st[3];
  // stpoint may lie in the pole array that write_circle fills, so it is saved first.
  std::memcpy(st, stpoint, sizeof st);
  for (int c = 0; c < 3; ++c) {
    u[c] = normal[c] / ln;
    v[c] = d[c] / r;
  }
  // w is used without normalizing, so the normal must be perpendicular to the radius: only then is
  // w a unit vector and the curve a true circle.
  cross3(u, v, w);
  if (unit_plane_normal) std::memcpy(unit_plane_normal, u, sizeof u);
  write_circle(center, r, v, w, curve);
  // center + r * v can differ from stpoint by rounding; storing the saved point at both ends makes
  // the circle start and close on it exactly.
  std::memcpy(curve->poles, st, sizeof st);
  std::memcpy(curve->poles + 18, st, sizeof st);
  circle_tail(curve);
  if (type) *type = 9;
  return TRUE;
}

extern "C" TRVboolean BSarc3pts(BSrc *rc, const double *p1, const double *p2, const double *p3,
                                TRVbsp_curve *circarc) {
  RcScope status(rc, "BSarc3pts");
  if (!p1 || !p2 || !p3 || !circarc) return status.fail(BSNULL);
  const TRVboolean collinear = BScollin(&status.code(), p1, p2, p3);
  if (status.failed()) return FALSE;
  // Collinear points have no finite circle through them.
  if (collinear) return status.fail(BSCOLLINEAR);
  double a[3], c3[3], t[3], v[3], m1[3], m2[3], nor[3];
  std::memcpy(a, p1, sizeof a);
  std::memcpy(c3, p3, sizeof c3);
  sub3(p1, p2, t);
  sub3(p3, p2, v);
  for (int c = 0; c < 3; ++c) {
    m1[c] = 0.5 * (p1[c] + p2[c]);
    m2[c] = 0.5 * (p2[c] + p3[c]);
  }
  // The order of the product makes the arc run from p1 through p2 to p3. For (1, 0, 0), (0, 1, 0)
  // and (-1, 0, 0) it gives +z, about which that path is counterclockwise.
  cross3(v, t, nor);
  if (!BSnorvec(&status.code(), nor)) return FALSE;
  double d1[3], d2[3];
  // d1 and d2 run along the perpendicular bisectors of the two chords within the plane; through m1
  // and m2 they meet at the center.
  cross3(t, nor, d1);
  cross3(v, nor, d2);
  if (!BSnorvec(&status.code(), d1) || !BSnorvec(&status.code(), d2)) return FALSE;
  TRVboolean parallel = 0;
  double dist = 0.0, q1[3], q2[3], cen[3];
  BSlldist(&status.code(), m1, m2, d1, d2, &parallel, &dist, q1, q2);
  if (status.failed()) return FALSE;
  if (parallel) return status.fail(BSCOLLINEAR);
  for (int c = 0; c < 3; ++c) cen[c] = 0.5 * (q1[c] + q2[c]);
  double unit[3];
  int type = 0;
  if (!BSprepcarc(&status.code(), a, cen, c3, nor, circarc, unit, &type)) return FALSE;
  // BSprepcarc projects its end onto the computed radius, so the given points are put back
  // exactly; the end weights of 1 allow a direct copy.
  std::memcpy(circarc->poles, a, sizeof a);
  std::memcpy(circarc->poles + 3 * (circarc->num_poles - 1), c3, sizeof c3);
  return TRUE;
}
