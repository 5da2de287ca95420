// Arc angles and arc parameters of the library's circular-arc layout, the
// parametric and polar angles of an ellipse, the arc shape of three poles and
// the circle through three points.
#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Ten times the double-precision machine epsilon: the angle tolerance.
constexpr double kAngEps = 2.220446049250313e-15;

using splinekit::cross3;
using splinekit::dot3;

// BSdmod's remainder (same arithmetic) for a basis it accepts, without the
// call and its status scope; other bases go through BSdmod for its code.
double angle_mod(double value, double basis, BSrc *rc) {
  constexpr double tol = 2.220446049250313e-15;
  if (!(basis > tol)) return BSdmod(value, basis, rc);
  const double q = value / basis;
  double r = (q - std::trunc(q)) * basis;
  if (std::fabs(r) < tol || std::fabs(r - basis) < tol) r = 0.0;
  return r;
}

// tan(s/4) of the span angle s = theta/k: constants for the full and the
// half turn (the sweeps of closed surfaces and of spheres' meridians).
double quarter_tan(double theta, int k, double s) {
  if (theta == kTwoPi && k == 3) return 0.57735026918962573;  // tan(pi/6)
  if (theta == kPi && k == 2) return 0.41421356237309503;     // tan(pi/8)
  return std::tan(0.25 * s);
}

}  // namespace

extern "C" void BSangarctou(double sweepang, double actang, double *upar, BSrc *rc) {
  RcScope status(rc, "BSangarctou");
  if (!upar) {
    status.fail(BSNULL);
    return;
  }
  // A sweep beyond a full turn is a full turn in its own sense.
  if (sweepang > kTwoPi) sweepang = kTwoPi;
  if (sweepang < -kTwoPi) sweepang = -kTwoPi;
  if (std::fabs(actang) < kAngEps) {
    *upar = 0.0;
    return;
  }
  if (std::fabs(sweepang) < kAngEps) {
    status.fail(BSINARG);
    return;
  }
  if (std::fabs(std::fabs(sweepang) - actang) < kAngEps) {
    *upar = 1.0;
    return;
  }
  double alpha = angle_mod(actang, kTwoPi, &status.code());
  if (status.failed()) return;
  if (std::fabs(alpha) < kAngEps) {
    *upar = 0.0;
    return;
  }
  if (alpha < 0.0) alpha += kTwoPi;
  if (std::fabs(std::fabs(sweepang) - alpha) < kAngEps) {
    *upar = 1.0;
    return;
  }
  double theta;
  if (sweepang > 0.0) {
    if (alpha > sweepang) {
      *upar = 1.0;
      return;
    }
    theta = sweepang;
  } else {
    if (alpha - kTwoPi < sweepang) {
      *upar = 1.0;
      return;
    }
    alpha = kTwoPi - alpha;
    theta = std::fabs(sweepang);
  }
  if (theta - alpha < kAngEps) {
    *upar = 1.0;
    return;
  }
  const int k = static_cast<int>(std::floor(3.0 * theta / kTwoPi - kAngEps)) + 1;
  for (int i = 1; i < k; ++i)
    if (std::fabs(alpha - i * theta / k) < kAngEps) {
      *upar = static_cast<double>(i) / k;
      return;
    }
  const double s = theta / k;
  const int j = static_cast<int>(std::floor(alpha / s));
  const double a1 = angle_mod(alpha, s, &status.code());
  if (status.failed()) return;
  if (a1 < kAngEps) {
    *upar = static_cast<double>(j) / k;
    return;
  }
  // The span in its own frame runs from (1, 0) through the middle pole
  // (1, tan(s/2)) of weight cos(s/2) to (cos s, sin s); the root in [0, 1] of
  // (1 - t)(1 - u)^2 + 2w(1 - t)u(1 - u) + (cos s - t)u^2 = 0 with
  // t = cos a1 is the point's parameter. That conic arc is the stereographic
  // image of its parameter: the angle from the span's middle, a1 - s/2, has
  // tan((a1 - s/2)/2) = (2u - 1) tan(s/4), which gives the root directly
  // (and without the cancellation of 1 - t for angles near the span start).
  const double u = 0.5 + 0.5 * std::tan(0.5 * (a1 - 0.5 * s)) / quarter_tan(theta, k, s);
  *upar = (j + u) / k;
}

extern "C" void BSarcangpar(const double *nor, const double *stvec, double swang,
                            const double *pvec, double *par, double *ang, TRVshort *on_swp,
                            BSrc *rc) {
  RcScope status(rc, "BSarcangpar");
  if (!nor || !stvec || !pvec || !par || !ang || !on_swp) {
    status.fail(BSNULL);
    return;
  }
  *on_swp = 1;
  double axis[3];
  cross3(nor, stvec, axis);
  if (!BSnorvec(&status.code(), axis)) return;
  const double c = dot3(stvec, pvec), d = dot3(axis, pvec);
  const double tau = std::fabs(c) < kAngEps                     ? kPi / 2.0
                     : std::fabs(1.0 - std::fabs(c)) < kAngEps ? 0.0
                                                               : std::acos(std::fmin(1.0, std::fabs(c)));
  const double tol = BSparameters[BSTOLORTHOVEC];
  double a;
  if (std::fabs(d) <= tol && tau == 0.0) a = c >= 0.0 ? 0.0 : kPi;
  else if (std::fabs(c) <= tol && tau == kPi / 2.0) a = d >= 0.0 ? kPi / 2.0 : 4.71238898038469;
  else if (c >= 0.0 && d >= 0.0) a = tau;
  else if (c >= 0.0) a = kTwoPi - tau;
  else if (d >= 0.0) a = kPi - tau;
  else a = kPi + tau;
  *ang = a;
  if (a > swang + tol) {
    *on_swp = 0;
    return;
  }
  if (a > swang) *ang = a = swang;
  BSangarctou(swang, a, par, &status.code());
}

extern "C" void BSphyparang(double a, double b, double in, int which, double *out, BSrc *rc) {
  RcScope status(rc, "BSphyparang");
  if (!out) {
    status.fail(BSNULL);
    return;
  }
  const double r = which == 0 ? b / a : a / b;
  const double q = in / (kPi / 2.0);
  if ((q - std::floor(q)) * (kPi / 2.0) < 1e-10 || in < 0.0) {
    *out = in;
    return;
  }
  double o;
  if (in < kPi / 2.0) o = std::atan(r * std::tan(in));
  else if (in < kPi) o = kPi - std::atan(r * std::tan(kPi - in));
  else if (in < 1.5 * kPi) o = kPi + std::atan(r * std::tan(in - kPi));
  else o = kTwoPi - std::atan(r * std::tan(kTwoPi - in));
  if (o > kTwoPi) o -= kTwoPi;
  *out = o;
}

extern "C" void BSt3polcarc(const double *q1, const double *q2, const double *q3, double w1,
                            double w2, double w3, double *cen, double *nor_vec, TRVshort *flag,
                            BSrc *rc) {
  RcScope status(rc, "BSt3polcarc");
  if (!q1 || !q2 || !q3 || !cen || !nor_vec || !flag) {
    status.fail(BSNULL);
    return;
  }
  *flag = 2;
  if (w1 == 0.0 || w2 == 0.0 || w3 == 0.0) {
    status.fail(BSINARG);
    return;
  }
  double p1[3], p2[3], p3[3], wp[9];
  const double wts[3] = {w1, w2, w3};
  for (int c = 0; c < 3; ++c) {
    p1[c] = q1[c] / w1;
    p2[c] = q2[c] / w2;
    p3[c] = q3[c] / w3;
    wp[c] = q1[c];
    wp[3 + c] = q2[c];
    wp[6 + c] = q3[c];
  }
  int code = 0;
  double n[3] = {0, 0, 0};
  BSptlnplan(3, 1, wp, wts, &code, n, &status.code());
  if (status.failed()) return;
  if (code == 1) {
    *flag = 1;
    for (int c = 0; c < 3; ++c) cen[c] = (p1[c] + p2[c] + p3[c]) / 3.0;
    return;
  }
  if (code == 2) return;
  double l1[3], l2[3], uu[3], vv[3];
  for (int c = 0; c < 3; ++c) {
    l1[c] = p2[c] - p1[c];
    l2[c] = p2[c] - p3[c];
  }
  cross3(n, l1, uu);
  cross3(n, l2, vv);
  if (!BSnorvec(&status.code(), uu) || !BSnorvec(&status.code(), vv)) return;
  TRVboolean parallel = 0;
  double dist = 0.0, a[3], b[3];
  BSlldist(&status.code(), p1, p3, uu, vv, &parallel, &dist, a, b);
  if (status.failed()) return;
  if (!(dist < BSparameters[BSTOLDIST])) return;
  for (int c = 0; c < 3; ++c) cen[c] = 0.5 * (a[c] + b[c]);
  BSrc own = 0;
  if (std::fabs(BSdistptpt(&own, cen, p1) - BSdistptpt(&own, cen, p3)) < BSparameters[BSTOLDIST]) {
    *flag = 0;
    std::memcpy(nor_vec, n, sizeof n);
  }
}

extern "C" TRVboolean BScircprop(BSrc *rc, const double *p0, const double *p1, const double *p2,
                                 double *center, double *radius, double *normal) {
  RcScope status(rc, "BScircprop");
  if (!p0 || !p1 || !p2 || !center || !radius || !normal) return status.fail(BSNULL);
  double pts[9], n[3] = {0, 0, 0};
  std::memcpy(pts, p0, 3 * sizeof(double));
  std::memcpy(pts + 3, p1, 3 * sizeof(double));
  std::memcpy(pts + 6, p2, 3 * sizeof(double));
  int code = 0;
  BSptlnplan(3, 0, pts, nullptr, &code, n, &status.code());
  if (status.failed()) return FALSE;
  if (code == 1 || code == 2) return status.fail(BSINARG);
  double t[3], v[3];
  for (int c = 0; c < 3; ++c) {
    t[c] = pts[c] - pts[3 + c];
    v[c] = pts[6 + c] - pts[3 + c];
  }
  const double vv = dot3(v, v), tt = dot3(t, t), tv = dot3(t, v);
  const double den = 2.0 * (vv * tt - tv * tv);
  const double a = vv * (tt - tv) / den, b = tt * (vv - tv) / den;
  double cen[3], nn[3];
  for (int c = 0; c < 3; ++c) cen[c] = pts[3 + c] + a * t[c] + b * v[c];
  cross3(v, t, nn);
  if (!BSnorvec(&status.code(), nn)) return FALSE;
  std::memcpy(center, cen, sizeof cen);
  *radius = std::sqrt((cen[0] - pts[0]) * (cen[0] - pts[0]) + (cen[1] - pts[1]) * (cen[1] - pts[1]) +
                      (cen[2] - pts[2]) * (cen[2] - pts[2]));
  std::memcpy(normal, nn, sizeof nn);
  return TRUE;
}
