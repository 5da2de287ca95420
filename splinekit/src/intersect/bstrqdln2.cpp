// A segment against a triangle written as a bilinear patch with one
// collapsed edge, T(u, v) = qpt1 + u side1 + u v side2 (u from the apex to
// the opposite side, v along that side): the segment parameter is
// eliminated with cross products against its direction, u follows from two
// of the three rows, v from a third, and the last row must hold. At most one
// point; clamped candidates stand only within the distance.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

void outckBStrqdln2(double *par, TRVshort *out) { splinekit::clamp_unit(par, out); }

// Writes T(u, v) and accepts it when it lies within qdist of L(t).
void distBStrqdln2(const double *qpt1, const double *qpt2, const double *qpt3, const double *lpt1, const double *lpt2,
                   double upar, double vpar, double tpar, double qdist, int *num, double *trq_pt) {
  double l[3];
  for (int c = 0; c < 3; ++c) {
    trq_pt[c] = qpt1[c] + upar * (qpt2[c] - qpt1[c]) + upar * vpar * (qpt3[c] - qpt2[c]);
    l[c] = lpt1[c] + tpar * (lpt2[c] - lpt1[c]);
  }
  if (splinekit::dist3(trq_pt, l) <= qdist) *num = 1;
}

// Rows of w x d in the order (x, y), (x, z), (y, z).
void rows(const double *w, const double *d, double *r) {
  r[0] = d[1] * w[0] - w[1] * d[0];
  r[1] = w[0] * d[2] - w[2] * d[0];
  r[2] = w[1] * d[2] - d[1] * w[2];
}

}  // namespace

extern "C" void BStrqdln2(const double *qpt1, const double *qpt2, const double *qpt3, const double *lpt1,
                          const double *lpt2, double qdist, int *n_int, double *int_pt, double *upar, double *vpar,
                          double *tpar, TRVshort *out, BSrc *rc) {
  RcScope status(rc, "BStrqdln2");
  *n_int = 0;
  *out = 0;
  const double zero_tol = BSparameters[BSTOLORTHOVEC];
  double side1[3], side2[3], d[3], off[3];
  splinekit::sub3(qpt2, qpt1, side1);
  splinekit::sub3(qpt3, qpt2, side2);
  splinekit::sub3(lpt2, lpt1, d);
  splinekit::sub3(qpt1, lpt1, off);

  // A segment parallel to the triangle (or a triangle without area).
  double n[3];
  splinekit::cross3(side1, side2, n);
  const double nn = splinekit::norm3(n), dd = splinekit::norm3(d);
  if (!(nn > 0.0 && dd > 0.0) || std::fabs(splinekit::dot3(n, d)) / (nn * dd) < zero_tol) return;

  // The segment starts on the apex.
  if (splinekit::dot3(off, off) < splinekit::dist_sqtol()) {
    *n_int = 1;
    splinekit::copy3(lpt1, int_pt);
    *upar = 0.0;
    *vpar = 0.5;
    *tpar = 0.0;
    return;
  }
  double a[3], b[3], c[3];
  rows(off, d, a);
  rows(side1, d, b);
  rows(side2, d, c);
  const double D[3] = {b[0] * c[1] - c[0] * b[1], b[0] * c[2] - c[0] * b[2], b[1] * c[2] - c[1] * b[2]};
  const int pick[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};  // rows i, j and the one left over
  const double m = splinekit::scale_of({D[0], D[1], D[2]});
  int sel = -1;
  for (int s = 0; s < 3 && sel < 0; ++s)
    if (!splinekit::negligible(D[s], m, zero_tol)) sel = s;
  if (sel < 0) return;
  const int i = pick[sel][0], j = pick[sel][1], k = pick[sel][2];
  double u = -(c[j] * a[i] - a[j] * c[i]) / D[sel];
  outckBStrqdln2(&u, out);

  const int p = splinekit::reference_component(d, zero_tol);
  double v = 0.5, t = 0.0;
  if (std::fabs(u) < zero_tol) {
    // The apex.
    u = 0.0;
    if (p < 0) return;
    t = off[p] / d[p];
    outckBStrqdln2(&t, out);
    for (int q = 0; q < 3; ++q)
      if (q != p && !(std::fabs(off[q] - t * d[q]) < zero_tol)) return;
    *upar = u;
    *vpar = v;
    *tpar = t;
    if (*out == 0) {
      *n_int = 1;
      splinekit::copy3(qpt1, int_pt);
    } else {
      distBStrqdln2(qpt1, qpt2, qpt3, lpt1, lpt2, u, v, t, qdist, n_int, int_pt);
    }
    return;
  }
  const double mc = splinekit::scale_of({c[0], c[1], c[2]});
  int r = -1;
  for (int q = 0; q < 3 && r < 0; ++q)
    if (!splinekit::negligible(c[q], mc, zero_tol)) r = q;
  if (r < 0) return;
  v = -(a[r] + b[r] * u) / (c[r] * u);
  outckBStrqdln2(&v, out);
  if (std::fabs(a[k] + b[k] * u + c[k] * u * v) > zero_tol) return;
  if (p < 0) return;
  t = (off[p] + u * (side1[p] + v * side2[p])) / d[p];
  outckBStrqdln2(&t, out);
  *upar = u;
  *vpar = v;
  *tpar = t;
  if (*out == 0) {
    *n_int = 1;
    for (int q = 0; q < 3; ++q) int_pt[q] = lpt1[q] + t * d[q];
  } else {
    distBStrqdln2(qpt1, qpt2, qpt3, lpt1, lpt2, u, v, t, qdist, n_int, int_pt);
  }
}
