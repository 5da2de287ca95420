// A segment against a bilinear quadrilateral P(u, v) = cp0 + u w1 + v w2 +
// u v w3 within a distance: a nearly flat patch is solved as a
// parallelogram by Cramer's rule; otherwise the segment parameter is
// eliminated with cross products against its direction and two of the three
// resulting bilinear equations are solved (linear, or a quadratic in u or
// v). At most one point; parameters outside [0, 1] are clamped, and a
// clamped candidate stands only when the patch point lies within the
// distance of the segment point.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

void outckBSquadln2(double *par, TRVshort *out) { splinekit::clamp_unit(par, out); }

// Accepts P(u, v) when it lies within qdist of L(t).
void distBSquadln2(const double *cp0, const double *cp1, const double *cp2, const double *cp3, const double *lp1,
                   const double *lp2, double upar, double vpar, double tpar, double qdist, int *num,
                   double *quad_pt) {
  double q[3], l[3];
  for (int c = 0; c < 3; ++c) {
    q[c] = cp0[c] + upar * (cp1[c] - cp0[c]) + vpar * (cp2[c] - cp0[c]) +
           upar * vpar * (cp3[c] + cp0[c] - cp1[c] - cp2[c]);
    l[c] = lp1[c] + tpar * (lp2[c] - lp1[c]);
  }
  if (qdist * qdist >= splinekit::dist3_sq(q, l)) {
    *num = 1;
    splinekit::copy3(q, quad_pt);
  }
}

// Rows of the cross product with d: z, y, x in the order the pairs use them.
void rows(const double *w, const double *d, double *r) {
  r[0] = w[0] * d[1] - w[1] * d[0];  // z
  r[1] = w[0] * d[2] - w[2] * d[0];  // y
  r[2] = w[1] * d[2] - w[2] * d[1];  // x
}

enum class Pair { kSolved, kFailed, kNone };

// One pair of bilinear equations p + u q + v r + u v s = 0. last: only a
// single root of the quadratic is accepted.
Pair solve_pair(const double *E1, const double *E2, double u_tol, double v_tol, double zero_tol, bool last,
                double *u, double *v, BSrc *rc) {
  const double p1 = E1[0], q1 = E1[1], r1 = E1[2], s1 = E1[3];
  const double p2 = E2[0], q2 = E2[1], r2 = E2[2], s2 = E2[3];
  const double ms = splinekit::scale_of({s1, s2});
  if (splinekit::negligible(s1, ms, zero_tol) && splinekit::negligible(s2, ms, zero_tol)) {
    const double D = q1 * r2 - r1 * q2, Du = r1 * p2 - r2 * p1, Dv = p1 * q2 - q1 * p2;
    if (splinekit::negligible(D, splinekit::scale_of({D, Du, Dv}), zero_tol)) return Pair::kFailed;
    *u = Du / D;
    *v = Dv / D;
    return Pair::kSolved;
  }
  double coeff[3];
  bool in_u;
  double lo, hi;
  if (std::fabs(s2 * q1 - s1 * q2) >= 1e-10) {
    in_u = true;
    coeff[2] = s2 * q1 - s1 * q2;
    coeff[1] = s2 * p1 - s1 * p2 + r2 * q1 - r1 * q2;
    coeff[0] = r2 * p1 - r1 * p2;
    lo = -u_tol;
    hi = 1.0 + u_tol;
  } else if (std::fabs(s2 * r1 - s1 * r2) >= 1e-10) {
    in_u = false;
    coeff[2] = s2 * r1 - s1 * r2;
    coeff[1] = s2 * p1 - s1 * p2 + r1 * q2 - r2 * q1;
    coeff[0] = q2 * p1 - q1 * p2;
    lo = -v_tol;
    hi = 1.0 + v_tol;
  } else {
    return Pair::kFailed;
  }
  const TRVshort degree = 2;
  TRVshort count = 0;
  double roots[2] = {0.0, 0.0};
  if (!BSpoly3(rc, &degree, coeff, &lo, &hi, &count, roots)) return Pair::kNone;
  double root = 0.0;
  if (count == 1) {
    root = roots[0];
  } else if (count == 2 && !last) {
    int pick = -1;
    for (int i = 0; i < 2 && pick < 0; ++i)
      if (roots[i] >= 0.0 && roots[i] <= 1.0) pick = i;
    if (pick < 0) {
      auto outside = [](double x) { return x < 0.0 ? -x : x - 1.0; };
      pick = outside(roots[1]) < outside(roots[0]) ? 1 : 0;
    }
    root = roots[pick];
  } else {
    return Pair::kNone;
  }
  root = root < 0.0 ? 0.0 : (root > 1.0 ? 1.0 : root);
  // The other parameter from whichever equation has a usable denominator.
  double den1, den2, num1, num2;
  if (in_u) {
    den1 = r1 + root * s1;
    den2 = r2 + root * s2;
    num1 = p1 + root * q1;
    num2 = p2 + root * q2;
  } else {
    den1 = q1 + root * s1;
    den2 = q2 + root * s2;
    num1 = p1 + root * r1;
    num2 = p2 + root * r2;
  }
  const double md = splinekit::scale_of({den1, den2});
  double other;
  if (!splinekit::negligible(den1, md, zero_tol)) other = -num1 / den1;
  else if (!splinekit::negligible(den2, md, zero_tol)) other = -num2 / den2;
  else return Pair::kNone;
  *u = in_u ? root : other;
  *v = in_u ? other : root;
  return Pair::kSolved;
}

}  // namespace

extern "C" void BSquadln2(const double *cp0, const double *cp1, const double *cp2, const double *cp3,
                          const double *lp1, const double *lp2, double qdist, int *num, double *int_pt, double *upar,
                          double *vpar, double *tpar, TRVshort *out, BSrc *rc) {
  RcScope status(rc, "BSquadln2");
  *num = 0;
  *out = 0;
  const double dist_sqtol = splinekit::dist_sqtol(), zero_tol = BSparameters[BSTOLORTHOVEC];
  double w0[3], w1[3], w2[3], w3[3], d[3];
  for (int c = 0; c < 3; ++c) {
    w0[c] = cp0[c] - lp1[c];
    w1[c] = cp1[c] - cp0[c];
    w2[c] = cp2[c] - cp0[c];
    w3[c] = cp3[c] + cp0[c] - cp1[c] - cp2[c];
    d[c] = lp2[c] - lp1[c];
  }
  double u_tol = 0.0, v_tol = 0.0;
  BSquadtol(4, cp0, cp1, cp2, cp3, qdist, &u_tol, &v_tol, nullptr, nullptr);

  if (splinekit::dot3(w0, w0) <= dist_sqtol) {
    *num = 1;
    *upar = *vpar = *tpar = 0.0;
    splinekit::copy3(cp0, int_pt);
    return;
  }
  double u = 0.0, v = 0.0, t = 0.0;
  int k = -1;
  const bool flat = splinekit::dot3(w3, w3) <= 10.0 * qdist * qdist;
  if (flat) {
    double N[3], h[3], hw2[3], w1h[3];
    splinekit::cross3(w1, w2, N);
    splinekit::sub3(lp1, cp0, h);
    const double nd = splinekit::dot3(N, d);
    const double len = splinekit::norm3(N) * splinekit::norm3(d);
    if (!(std::fabs(nd) > BSparameters[BSTOLORTHOVEC] * len)) return;
    splinekit::cross3(h, w2, hw2);
    splinekit::cross3(w1, h, w1h);
    u = splinekit::dot3(hw2, d) / nd;
    v = splinekit::dot3(w1h, d) / nd;
    t = -splinekit::dot3(N, h) / nd;
  } else {
    k = splinekit::reference_component(d, zero_tol);
    if (k < 0) return;
    double R[4][3];  // rows of w0, w1, w2, w3: z, y, x
    rows(w0, d, R[0]);
    rows(w1, d, R[1]);
    rows(w2, d, R[2]);
    rows(w3, d, R[3]);
    // Pairs (z, y), (x, y), (x, z).
    const int pairs[3][2] = {{0, 1}, {2, 1}, {2, 0}};
    bool solved = false;
    for (int p = 0; p < 3 && !solved; ++p) {
      const int a = pairs[p][0], b = pairs[p][1];
      const double E1[4] = {R[0][a], R[1][a], R[2][a], R[3][a]}, E2[4] = {R[0][b], R[1][b], R[2][b], R[3][b]};
      const Pair r = solve_pair(E1, E2, u_tol, v_tol, zero_tol, p == 2, &u, &v, status.ptr());
      if (status.failed() || r == Pair::kNone) return;
      solved = r == Pair::kSolved;
    }
    if (!solved) return;
  }
  outckBSquadln2(&u, out);
  outckBSquadln2(&v, out);
  if (!flat) t = (w0[k] + u * w1[k] + v * (w2[k] + u * w3[k])) / d[k];
  outckBSquadln2(&t, out);
  *upar = u;
  *vpar = v;
  *tpar = t;
  if (*out == 0) {
    *num = 1;
    for (int c = 0; c < 3; ++c) int_pt[c] = lp1[c] + t * d[c];
  } else {
    distBSquadln2(cp0, cp1, cp2, cp3, lp1, lp2, u, v, t, qdist, num, int_pt);
  }
  if (*num == 0) *out = 0;
}
