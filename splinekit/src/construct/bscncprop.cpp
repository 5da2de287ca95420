// Kind, centre, axes, foci and vertices of a conic given as a rational
// quadratic segment, and of a whole conic curve in the library's layout.
#include <cmath>
#include <cstring>

#include "bs_conic.h"
#include "bs_shape.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

namespace {

constexpr double kConicTol = 3e-10;

using splinekit::cross3;
using splinekit::dist3;
using splinekit::dist3_sq;
using splinekit::dot3;

void swap3(double *a, double *b) {
  for (int k = 0; k < 3; ++k) {
    const double t = a[k];
    a[k] = b[k];
    b[k] = t;
  }
}

}  // namespace

// p0, p1 and p2 are plain points, not multiplied by their weights. Which outputs are written
// depends on the kind found: a parabola (6) sets v1 and f1_f, a circle (9) center and r1_r, a
// hyperbola (7) leaves r2, f2 and v2 alone, and an ellipse (8) sets them all.
extern "C" TRVboolean BScncprop(BSrc *rc, const double *unormal, const double *p0,
                                const double *p1, const double *p2, const double *w0,
                                const double *w1, const double *w2, int *type, double *center,
                                double *r1_r, double *r2, double *f1_f, double *f2, double *v1,
                                double *v2, double *v3_t1, double *v4_t2) {
  RcScope status(rc, "BScncprop");
  if (!unormal || !p0 || !p1 || !p2 || !w0 || !w1 || !w2 || !type || !center || !r1_r || !r2 ||
      !f1_f || !f2 || !v1 || !v2 || !v3_t1 || !v4_t2)
    return status.fail(BSNULL);
  if (BScollin(status.ptr(), p0, p1, p2)) return status.fail(BSCOLLINEAR);
  if (status.failed()) return FALSE;
  // The end weights must share a sign, which makes kk below positive; w1 is squared as its
  // divisor, so it must not be near zero.
  if (*w0 * *w2 <= kConicTol) return status.fail(BSINARG);
  if (std::fabs(*w1) <= kConicTol) return status.fail(BSDEGENERATE);

  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = p0[k] - p1[k];
    v[k] = p2[k] - p1[k];
  }
  const double a1 = dot3(u, u), a2 = dot3(u, v), a3 = dot3(v, v);
  const double a4 = a1 - 2 * a2 + a3, a5 = a1 + 2 * a2 + a3;
  // kk alone separates the kinds: 1 is a parabola, above 1 an ellipse or circle, below 1 a
  // hyperbola. A quarter circle with weights 1, sqrt(1/2), 1 has kk = 2, so t = 1, q = 0.5 and d =
  // 1, which puts the center at p1 + u + v.
  const double kk = *w0 * *w2 / (*w1 * *w1);
  const double t = kk - 1.0, q = kk / 4.0;
  const double b = a1 * a3 - a2 * a2;

  if (std::fabs(t) < kConicTol) {
    *type = 6;
    const double cu = (a3 + a2) / a5, cv = (a1 + a2) / a5;
    for (int k = 0; k < 3; ++k) {
      v1[k] = p1[k] + cu * cu * u[k] + cv * cv * v[k];
      f1_f[k] = p1[k] + (a3 / a5) * u[k] + (a1 / a5) * v[k];
    }
    return TRUE;
  }
  const double branch = t > kConicTol ? 1.0 : -1.0;
  const double d = 2 * q / t;
  for (int k = 0; k < 3; ++k) center[k] = p1[k] + d * (u[k] + v[k]);
  // The axes come from the roots of x^2 - 2 b1 x + b2 = 0, and c is b1^2 - b2 relative to b1^2. It
  // vanishes when the roots, and so the semi-axes, are equal, which is the circle test below.
  const double b1 = q * a4 + a2, b2 = b * t, db = b * d;
  const double c = 1.0 - b2 / (b1 * b1);

  if (c < kConicTol * dist3(p0, center) / dist3(p0, p1)) {
    *type = 9;
    double uu[3] = {u[0], u[1], u[2]}, vv[3] = {v[0], v[1], v[2]};
    if (!BSnorvec(status.ptr(), uu) || !BSnorvec(status.ptr(), vv)) return FALSE;
    double n0[3], n2[3];
    cross3(uu, unormal, n0);
    cross3(vv, unormal, n2);
    if (!BSnorvec(status.ptr(), n0) || !BSnorvec(status.ptr(), n2)) return FALSE;
    TRVboolean parallel = FALSE;
    double dd = 0.0, q0[3], q2[3];
    if (!BSlldist(status.ptr(), p0, p2, n0, n2, &parallel, &dd, q0, q2)) return FALSE;
    for (int k = 0; k < 3; ++k) center[k] = 0.5 * (q0[k] + q2[k]);
    *r1_r = 0.5 * (dist3(p0, center) + dist3(p2, center));
    return TRUE;
  }

  const double del = std::sqrt(std::fmax(b1 * b1 - b2, 0.0));
  double x1, x2;
  // The root that needs no subtraction of like values is formed first and the other follows from
  // their product b2, which avoids cancellation. x1 is the smaller, so r1_r is an ellipse's major
  // semi-axis: b1 = 2.5, b2 = 4, db = 4 give x2 = 4, x1 = 1 and semi-axes 2 and 1.
  if (b1 > kConicTol) {
    x2 = b1 + del;
    x1 = b2 / x2;
  } else {
    x1 = b1 - del;
    x2 = b2 / x1;
  }
  *r1_r = std::sqrt(db / x1);
  double s1 = 0, s2 = 0;
  if (!BSeigcon(status.ptr(), &a1, &a2, &a3, &q, &b, &x1, &s1, &s2)) return FALSE;
  double A1[3];
  for (int k = 0; k < 3; ++k) A1[k] = s1 * u[k] + s2 * v[k];

  if (branch > 0) {
    *type = 8;
    *r2 = std::sqrt(db / x2);
    double c1 = 0, c2 = 0;
    if (!BSeigcon(status.ptr(), &a1, &a2, &a3, &q, &b, &x2, &c1, &c2)) return FALSE;
    const double e = std::sqrt(std::fmax(*r1_r * *r1_r - *r2 * *r2, 0.0));
    for (int k = 0; k < 3; ++k) {
      const double A2 = c1 * u[k] + c2 * v[k];
      v1[k] = center[k] + *r1_r * A1[k];
      v2[k] = center[k] - *r1_r * A1[k];
      v3_t1[k] = center[k] + *r2 * A2;
      v4_t2[k] = center[k] - *r2 * A2;
      f1_f[k] = center[k] + e * A1[k];
      f2[k] = center[k] - e * A1[k];
    }
    return TRUE;
  }

  *type = 7;
  double toward[3] = {p2[0] - center[0], p2[1] - center[1], p2[2] - center[2]};
  // Turning the axis towards p2 puts v1 and f1_f on the branch that holds the segment.
  if (dot3(toward, A1) < 0)
    for (double &a : A1) a = -a;
  for (int k = 0; k < 3; ++k) v1[k] = center[k] + *r1_r * A1[k];
  double y[3];
  // The other semi-axis needs a curve point away from the vertex, so p0 is used when p2 coincides
  // with v1; e1 would otherwise be about 0 and e4 undefined.
  const double *second = dist3_sq(p2, v1) <= BSparameters[BSTOLSQDIST] ? p0 : p2;
  for (int k = 0; k < 3; ++k) y[k] = second[k] - v1[k];
  const double e1 = std::fabs(dot3(y, A1));
  const double e2 = dot3(y, y) - e1 * e1;
  // With X = a + e1 in X^2/a^2 - Y^2/b^2 = 1, e4 is b^2/a^2. For a = 3, e1 = 3, e2 = 48 it is 48 /
  // 27 = 16/9, so h = 4 and focal = 5.
  const double e4 = e2 / ((2 * *r1_r + e1) * e1);
  const double h = *r1_r * std::sqrt(e4);
  const double focal = *r1_r * std::sqrt(1 + e4);
  double n[3];
  // h is laid off along n, so unormal must have unit length. Lines from center through the two
  // resulting points are the asymptotes.
  cross3(unormal, A1, n);
  for (int k = 0; k < 3; ++k) {
    f1_f[k] = center[k] + focal * A1[k];
    v3_t1[k] = v1[k] + h * n[k];
    v4_t2[k] = v1[k] - h * n[k];
  }
  return TRUE;
}

extern "C" void BSconicprp(const TRVbsp_curve *curve, int *type, double *center, double *r1_r,
                           double *r2, double *f1_f, double *f2, double *v1, double *v2,
                           double *v3_t1, double *v4_t2, BSrc *rc) {
  RcScope status(rc, "BSconicprp");
  if (!curve || !type || !curve->poles || !curve->knots || (curve->rational && !curve->weights)) {
    status.fail(BSNULL);
    return;
  }
  const TRVlong np = curve->num_poles;
  if (curve->order != 3 || (np != 3 && np != 5 && np != 7 && np != 9)) {
    status.fail(BSINARG);
    return;
  }
  const double *w = curve->rational ? curve->weights : nullptr;
  int code = 0;
  double unormal[3];
  BSplanar2(static_cast<int>(np), curve->poles, w, &code, unormal, status.ptr());
  if (status.failed()) return;
  if (code < 3) {
    status.fail(BSNOSOLUTION);
    return;
  }
  if (!BSnorvec(status.ptr(), unormal)) return;

  auto weight = [&](TRVlong i) { return w ? w[i] : 1.0; };
  TRVlong first = 0;
  if (np > 3) {
    int num = 0, spans[8];
    BScvndegspn(curve, &num, spans, status.ptr());
    if (status.failed()) return;
    double best = -1.0;
    // Picks the span with the longest control polygon. Its knot index minus 2 is its first pole,
    // and its three poles are then read as a Bezier segment, so interior knots must be double.
    for (int s = 0; s < num; ++s) {
      const TRVlong j = spans[s] - 2;
      double sum = 0.0;
      for (TRVlong i = j; i < j + 2; ++i) {
        const double wi = weight(i), wj = weight(i + 1);
        sum += BSdistwpwps(status.ptr(), curve->poles + 3 * i, &wi, curve->poles + 3 * (i + 1),
                           &wj);
        if (status.failed()) return;
      }
      if (sum > best) {
        best = sum;
        first = j;
      }
    }
  }
  double lp[9], lw[3], lk[6] = {0, 0, 0, 1, 1, 1};
  for (int i = 0; i < 3; ++i) {
    lw[i] = weight(first + i);
    for (int k = 0; k < 3; ++k) lp[3 * i + k] = curve->poles[3 * (first + i) + k];
  }
  TRVbsp_curve seg{};
  seg.order = 3;
  seg.num_poles = 3;
  seg.num_knots = 6;
  seg.poles = lp;
  seg.knots = lk;
  seg.weights = lw;
  seg.rational = 1;
  TRVshort arc_ind = 0;
  double rad = 0.0, cen[3];
  BStstcvcarc(&seg, &arc_ind, cen, &rad, status.ptr());
  if (status.failed()) return;
  if (arc_ind != 0) {
    *type = 9;
    std::memcpy(center, cen, sizeof cen);
    *r1_r = rad;
    return;
  }
  double e[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) e[i][k] = lp[3 * i + k] / lw[i];
  if (!BScncprop(status.ptr(), unormal, e[0], e[1], e[2], &lw[0], &lw[1], &lw[2], type, center,
                 r1_r, r2, f1_f, f2, v1, v2, v3_t1, v4_t2))
    return;
  if (*type != 8) return;
  double s[3];
  for (int k = 0; k < 3; ++k) s[k] = curve->poles[k] / weight(0);
  // v1 becomes the vertex nearer the curve's start; the foci swap with the vertices so that f1_f
  // stays on the side of v1.
  if (dist3_sq(s, v2) < dist3_sq(s, v1)) {
    swap3(v1, v2);
    swap3(f1_f, f2);
  }
  double e1[3], e2[3], n[3];
  for (int k = 0; k < 3; ++k) {
    e1[k] = v1[k] - center[k];
    e2[k] = v3_t1[k] - center[k];
  }
  cross3(e1, e2, n);
  // Must follow the swap above, which reverses this sign. It leaves v3_t1 a quarter turn
  // counter-clockwise from v1 about unormal.
  if (dot3(n, unormal) < 0) swap3(v3_t1, v4_t2);
}
