// The tangent pole at one end of a fit: given, along a given direction, or
// along a direction estimated from the first or last three points, at a
// distance taken from the data next to the first or last interior knot.
#include <cmath>

#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Cartesian point i in three coordinates (missing ones 0).
void cart(const double *pts, const double *wts, int dim, int i, double *out) {
  const double w = wts ? wts[i] : 1.0;
  for (int c = 0; c < 3; ++c)
    out[c] = c < dim ? pts[static_cast<std::ptrdiff_t>(i) * dim + c] / w : 0.0;
}

}  // namespace

// The pole is built in Cartesian space as end point plus or minus distance times unit direction,
// and is multiplied by wtfac only when weights are given. ind is 0 for the start and non-zero for
// the end.
extern "C" void BSfndtnpol2(int num_pts, const double *pts, const double *wts, const double *pars,
                            TRVshort order, int num_poles, const double *knots, int dim,
                            int endv, TRVshort ind, double wtfac, const double *tandir,
                            double *tanpol, BSrc *rc) {
  RcScope status(rc, "BSfndtnpol2");
  // Here tandir is the finished pole, homogeneous if the data is, so neither wtfac nor the
  // argument checks apply.
  if (endv == -1) {
    for (int c = 0; c < dim; ++c) tanpol[c] = tandir[c];
    return;
  }
  if (num_pts < 2 || order < 2 || dim < 1 || dim > 3) {
    status.fail(BSINARG);
    return;
  }
  const int N = num_pts - 1;
  // Scalar data is extended along its first or last step. Values 1 and 4 with order 4 give 1 + 1.1
  // * 3 / 3 = 2.1.
  if (dim == 1) {
    if (!ind) tanpol[0] = pts[0] + 1.1 * (pts[1] - pts[0]) / (order - 1);
    else tanpol[0] = pts[N] - 1.1 * (pts[N] - pts[N - 1]) / (order - 1);
    return;
  }
  // Distance of the tangent pole from the end point.
  int seg = 0;
  double knot;
  if (!ind) {
    // Finds the pair of parameters around the first interior knot. With a single span this knot is
    // the end of the range, so the far end point is used.
    knot = knots[order];
    for (int i = 1; i <= N; ++i)
      if (pars[i] >= knot) {
        seg = i - 1;
        break;
      }
  } else {
    knot = knots[num_poles - 1];
    for (int i = N; i >= 1; --i)
      if (pars[i] < knot) {
        seg = i < N ? i : N - 1;
        break;
      }
  }
  double a[3], b[3], q[3], e[3];
  cart(pts, wts, dim, seg, a);
  cart(pts, wts, dim, seg + 1, b);
  const double len = pars[seg + 1] - pars[seg];
  // For parameters 0.4 and 0.6 and a knot at 0.5, r is 0.5 and q the midpoint of the two points.
  // Equal parameters give r = 0 instead of a division by zero.
  const double r = len != 0.0 ? (knot - pars[seg]) / len : 0.0;
  for (int c = 0; c < 3; ++c) q[c] = a[c] + r * (b[c] - a[c]);
  cart(pts, wts, dim, ind ? N : 0, e);
  double s = 0.0;
  for (int c = 0; c < 3; ++c) s += (e[c] - q[c]) * (e[c] - q[c]);
  const double dis = 1.1 * std::sqrt(s) / (order - 1);

  double dir[3] = {0.0, 0.0, 0.0};
  if (endv != 0) {
    for (int c = 0; c < dim; ++c) dir[c] = tandir[c];
  } else if (num_pts == 2) {
    cart(pts, wts, dim, 0, a);
    cart(pts, wts, dim, 1, b);
    for (int c = 0; c < 3; ++c) dir[c] = b[c] - a[c];
  } else {
    const double dist_sqtol = BSparameters[BSTOLSQDIST];
    double p0[3], p1[3], p2[3];
    int first;
    if (!ind) {
      cart(pts, wts, dim, 0, a);
      cart(pts, wts, dim, 1, b);
      double d2 = 0.0;
      for (int c = 0; c < 3; ++c) d2 += (b[c] - a[c]) * (b[c] - a[c]);
      // When the two outermost points nearly coincide, the triple moves one point inwards; that
      // takes at least four points.
      first = (d2 < dist_sqtol && num_pts > 3) ? 1 : 0;
    } else {
      cart(pts, wts, dim, N - 1, a);
      cart(pts, wts, dim, N, b);
      double d2 = 0.0;
      for (int c = 0; c < 3; ++c) d2 += (b[c] - a[c]) * (b[c] - a[c]);
      first = (d2 < dist_sqtol && num_pts > 3) ? N - 3 : N - 2;
    }
    cart(pts, wts, dim, first, p0);
    cart(pts, wts, dim, first + 1, p1);
    cart(pts, wts, dim, first + 2, p2);
    BStanffit(ind ? 1 : 0, p0, p1, p2, dir, status.ptr());
    if (status.failed()) return;
  }
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  double l2 = 0.0;
  for (int c = 0; c < dim; ++c) l2 += dir[c] * dir[c];
  // A direction this short cannot be normalised, so the call fails before the division.
  if (l2 < zero_tol * zero_tol) {
    status.fail(BSINARG);
    return;
  }
  const double l = std::sqrt(l2);
  for (int c = 0; c < dim; ++c) {
    const double off = dis * dir[c] / l;
    double v = ind ? e[c] - off : e[c] + off;
    if (wts) v *= wtfac;
    tanpol[c] = v;
  }
}
