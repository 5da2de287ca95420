// Two straight two-pole segments: up to two points, or one overlap when they
// touch at two places in the collinear-overlap mode (BSiparameters[2]);
// segment parameters become the curves' own parameters through their knots
// (and, for the curve-curve intersection, through the weights of rational
// segments).
#include <algorithm>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace splinekit {

// Merges two sources of hits: end contacts from BSlnendpt, taken only in overlap mode, and the
// crossing from BSxlnlnopt. Both report fractions along the segments, which turn into curve
// parameters only when the results are written. A failing call returns before any result slot is
// requested.
void lnln_int(const TRVpoint *line0, const TRVpoint *line1, const double *knots0, const double *knots1,
              const double *weights0, const double *weights1, int num_in_pts, int num_in_over, TRVpoint *int_pts,
              double *par0, double *par1, TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
              TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts, double **xpar0,
              double **xpar1, TRVpoint **xend_pts, double **xover0, double **xover1, BSrc *rc) {
  RcScope status(rc, "BSlnln_int");
  const splinekit::ResultBuffers out{num_in_pts, num_in_over, int_pts, par0, par1, end_pts, over0,
                                     over1, n_int, nover, out_pt_alloc, out_over_alloc, xint_pts,
                                     xpar0, xpar1, xend_pts, xover0, xover1};
  out.clear();
  const bool mode = BSiparameters[2] != 0;
  struct Result {
    double pt[3], t0, t1;
  } res[3];
  int count = 0;
  TRVpoint cpts[2];
  double c0[2], c1[2];
  int nc = 0;
  TRVboolean within = FALSE;
  if (mode) {
    BSlnendpt(line0[0], line0[1], line1[0], line1[1], &nc, cpts, c0, c1, &within, status.ptr());
    if (status.failed()) return;
  }
  for (int i = 0; i < nc; ++i) res[count++] = {{cpts[i][0], cpts[i][1], cpts[i][2]}, c0[i], c1[i]};
  // Two end contacts already fix both ends of an overlap, so the crossing is needed only below
  // that. With the mode off nc stays 0, and the crossing is the sole source of a result.
  if (nc < 2) {
    int nx = 0;
    TRVpoint xp[2];
    double x0[2], x1[2];
    BSxlnlnopt(line0, line1, 0, &nx, xp, x0, x1, status.ptr());
    if (status.failed()) return;
    if (nx == 0) {
      // A lone end contact that met only the overlap tolerance, not the distance tolerance, does
      // not count unless a crossing backs it up.
      if (nc == 1 && !within) count = 0;
    } else {
      const Result x{{xp[0][0], xp[0][1], xp[0][2]}, x0[0], x1[0]};
      const double tol = splinekit::dist_tol();
      // A crossing at the place of the end contact replaces it. Appending it would make count 2
      // and report a single touch as an overlap.
      if (nc == 1 && splinekit::dist3_sq(x.pt, res[0].pt) < tol * tol)
        res[0] = x;
      else
        res[count++] = x;
    }
  }
  // Nothing is written on this path, so the caller is left with what out.clear() set.
  if (count == 0) return;
  // An appended crossing may lie before the end contact, so the order is restored along line0. t1
  // may then descend: for x from 0 to 4 against x from 6 to 2, the ends have t0 = 0.5, 1 and t1 =
  // 1, 0.5.
  std::sort(res, res + count, [](const Result &a, const Result &b) { return a.t0 < b.t0; });
  auto curve_par = [](const double *knots, const double *weights, double t) {
    // A two-pole, order-2 curve runs between its second and third knots.
    return splinekit::segment_parameter(knots[1], knots[2], weights, t);
  };
  if (count == 2 && mode) {
    splinekit::ResultBuffers::Overlaps dst{};
    const BSrc code = out.overlap_slots(1, &dst, 2);
    if (code != BSSUCCESS) {
      status.fail(code);
      return;
    }
    for (int e = 0; e < 2; ++e) {
      splinekit::copy3(res[e].pt, dst.ends[e]);
      dst.over0[e] = curve_par(knots0, weights0, res[e].t0);
      dst.over1[e] = curve_par(knots1, weights1, res[e].t1);
    }
    return;
  }
  splinekit::ResultBuffers::Points dst{};
  const BSrc code = out.point_slots(count, &dst);
  if (code != BSSUCCESS) {
    status.fail(code);
    return;
  }
  for (int i = 0; i < count; ++i) {
    splinekit::copy3(res[i].pt, dst.pts[i]);
    dst.par0[i] = curve_par(knots0, weights0, res[i].t0);
    dst.par1[i] = curve_par(knots1, weights1, res[i].t1);
  }
}

}  // namespace splinekit

// Passes null weights for both segments, so the parameters depend on the knots alone.
extern "C" void BSlnln_int(const TRVpoint *line0, const TRVpoint *line1, const double *knots0,
                           const double *knots1, int num_in_pts, int num_in_over, TRVpoint *int_pts, double *par0,
                           double *par1, TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
                           TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts,
                           double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0,
                           double **xover1, BSrc *rc) {
  splinekit::lnln_int(line0, line1, knots0, knots1, nullptr, nullptr, num_in_pts, num_in_over, int_pts, par0, par1,
                      end_pts, over0, over1, n_int, nover, out_pt_alloc, out_over_alloc, xint_pts, xpar0, xpar1,
                      xend_pts, xover0, xover1, rc);
}
