// Least-squares approximation of curves sharing a knot vector on a shorter
// knot vector: the new curve rewritten on the old knots should have the old
// poles, each equation weighted so that the sum of squares stands for the L2
// distance. End poles are interpolated; pole 1 and pole num - 2 may be held.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bs_eval.h"
#include "bs_fitting.h"
#include "bs_solve.h"
#include "splinekit/internal/approx.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Refinement matrix from the target knots rknots (rnum_poles poles) to the
// finer knots (num_poles poles): row i holds order values for the target
// poles first[i] .. first[i] + order - 1 (the Oslo algorithm).
void insrtBSbrapproxs(TRVshort order, int rnum_poles, const double *rknots, int num_poles,
                      const double *knots, double *imat, int *first, BSrc *rc) {
  *rc = 0;
  const int k = order;
  // mu is the target span containing knots[i]. The knots ascend, so the search resumes from the
  // previous span, and at the end of the range, where no span matches, the last one stays in
  // force.
  int mu = k - 1;
  double lam[32];
  for (int i = 0; i < num_poles; ++i) {
    for (int m = mu; m < rnum_poles; ++m)
      if (rknots[m] <= knots[i] && knots[i] < rknots[m + 1]) {
        mu = m;
        break;
      }
    lam[0] = 1.0;
    // Each round raises the order by one and splits every value between two neighbours in the
    // ratio d2 to d1. For order 2, target knots 0, 0, 1, 1 and finer knots 0, 0, 0.5, 1, 1, row 1
    // has d1 = d2 = 0.5 and becomes (0.5, 0.5): the middle pole is the mean of the two target
    // poles.
    for (int r = 1; r < k; ++r) {
      double carried = 0.0;
      for (int m = mu - r + 1; m <= mu; ++m) {
        const double d1 = knots[i + r] - rknots[m];
        const double d2 = rknots[m + r] - knots[i + r];
        const int idx = m - (mu - r + 1);
        // Repeated knots can make the span zero; the term then counts as 0 instead of dividing by
        // zero.
        const double beta = (d1 + d2) != 0.0 ? lam[idx] / (d1 + d2) : 0.0;
        lam[idx] = beta * d2 + carried;
        carried = d1 * beta;
      }
      lam[r] = carried;
    }
    for (int r = 0; r < k; ++r) imat[static_cast<std::ptrdiff_t>(i) * k + r] = lam[r];
    first[i] = mu - k + 1;
  }
}

}  // namespace

namespace splinekit {

// Solves for the free poles of all curves at once, since they share one matrix and differ only in
// their right-hand sides. The output records must already have their arrays, and held poles must
// be filled in before the call.
void approx_on_knots(int numcvs, TRVbsp_curve **curves, int num, const double *knots,
                     TRVboolean tanl, TRVboolean tanr, TRVbsp_curve **appcurves, BSrc *rc) {
  *rc = 0;
  if (numcvs < 1 || !curves || !appcurves || !curves[0]) {
    *rc = BSNULL;
    return;
  }
  const TRVbsp_curve *c0 = curves[0];
  const int k = c0->order, n = c0->num_poles;
  const bool rat = c0->rational != 0;
  // The upper limit matches the fixed arrays lam and coef of 32 values.
  if (k < 1 || k > 32) {
    *rc = BSINARG;
    return;
  }
  for (int c = 0; c < numcvs; ++c)
    if (!curves[c] || !appcurves[c] || !appcurves[c]->poles || !appcurves[c]->knots ||
        (rat && (!appcurves[c]->weights || !curves[c]->weights))) {
      *rc = BSNULL;
      return;
    }
  // An unchanged pole count means plain copies; the knots passed in are not used then.
  if (num == n) {
    for (int c = 0; c < numcvs; ++c)
      if (!BScv_copy(rc, curves[c], appcurves[c])) return;
    return;
  }
  const int dims = rat ? 4 : 3;
  // kfirst is the first unknown pole and c1 the number of unknowns. With num = 8 and both tangents
  // held, poles 2 to 5 are unknown, so kfirst = 2 and c1 = 4. If c1 is not positive there is
  // nothing to solve and just the ends are set below.
  const int kfirst = 1 + (tanl ? 1 : 0);
  const int c1 = num - 2 - (tanl ? 1 : 0) - (tanr ? 1 : 0);
  if (c1 > 0) {
    const double *t = c0->knots;
    double knot_tol = 0.0;
    BScvkttol2(c0->order, c0->knots, c0->num_poles, c0->poles, rat ? c0->weights : nullptr,
               &knot_tol, rc);
    if (*rc) return;
    ScratchArray<double, 5000> imat(static_cast<std::int64_t>(n) * k);
    ScratchArray<int, 100> first(n), sz_bl(n), st_col(n);
    ScratchArray<double, 100> l(n);
    ScratchArray<double, 50> g(num);
    const int nrhs = numcvs * dims;
    ScratchArray<double, 5000> rhs(static_cast<std::int64_t>(n) * nrhs);
    if (!imat.ok() || !first.ok() || !sz_bl.ok() || !st_col.ok() || !l.ok() || !g.ok() ||
        !rhs.ok()) {
      *rc = BSNOSTKMEMORY;
      return;
    }
    insrtBSbrapproxs(c0->order, num, knots, n, t, imat.data(), first.data(), rc);
    if (*rc) return;
    // (t[i + k] - t[i]) / k is the integral of basis function i, so its root weights the squared
    // residual by the share of the curve that the pole governs. g scales the columns likewise for
    // the target knots, and the solution is multiplied by g again afterwards.
    for (int i = 0; i < n; ++i) l[i] = std::sqrt((t[i + k] - t[i]) / k);
    for (int j = 0; j < num; ++j) {
      const double s = std::sqrt((knots[j + k] - knots[j]) / k);
      g[j] = s > 0.0 ? 1.0 / s : 1.0;
    }
    // Coordinates of pole j of curve c (homogeneous and weight when rational).
    auto coord = [&](const TRVbsp_curve *cv, int j, int d) {
      return d < 3 ? cv->poles[3 * j + d] : cv->weights[j];
    };
    auto fixed = [&](int c, int j, int d) {
      const TRVbsp_curve *cv = curves[c];
      if (j == 0) return coord(cv, 0, d);
      if (j == num - 1) return coord(cv, n - 1, d);
      return coord(appcurves[c], j, d);  // held poles: the caller's values
    };
    const int width = std::min(k, c1);
    const int row0 = kfirst, row1 = n - 2 - (tanr ? 1 : 0);
    int n_bl = 0, nrows = 0;
    for (int i = row0; i <= row1; ++i, ++nrows) {
      const int s = first[i];
      // The first column is clamped so that the band stays within the unknowns. With c1 = 6, width
      // = 4 and kfirst = 1, s = 0 gives column 0 and s = 4 gives 2 instead of 3.
      const int ws = std::max(0, std::min(s - kfirst, c1 - width));
      // Consecutive rows with the same first column form one block; the solver receives the row
      // count and first column of each block.
      if (n_bl == 0 || ws != st_col[n_bl - 1]) {
        st_col[n_bl] = ws;
        sz_bl[n_bl] = 0;
        ++n_bl;
      }
      ++sz_bl[n_bl - 1];
      // The band matrix is packed into the storage of the refinement matrix. Packed row nrows ends
      // no later than row i begins, because nrows < i and width <= k, so no row is overwritten
      // before it is read.
      double *row = imat.data() + static_cast<std::ptrdiff_t>(nrows) * width;
      double coef[32];
      for (int r = 0; r < k; ++r) coef[r] = imat[static_cast<std::size_t>(i) * k + r];
      for (int r = 0; r < width; ++r) row[r] = 0.0;
      double *rr = rhs.data() + static_cast<std::ptrdiff_t>(nrows) * nrhs;
      for (int c = 0; c < numcvs; ++c)
        for (int d = 0; d < dims; ++d) rr[c * dims + d] = l[i] * coord(curves[c], i, d);
      for (int r = 0; r < k; ++r) {
        const int j = s + r;
        const int f = j - kfirst;
        if (f >= 0 && f < c1) {
          // Terms with an unknown pole enter the matrix; those with an end or held pole are known
          // and move to the right-hand side.
          row[f - ws] = l[i] * coef[r] * g[j];
        } else if (coef[r] != 0.0) {
          for (int c = 0; c < numcvs; ++c)
            for (int d = 0; d < dims; ++d) rr[c * dims + d] -= l[i] * coef[r] * fixed(c, j, d);
        }
      }
    }
    // Both counts leave out the same ends and held poles, so this refuses a target with more poles
    // than the source.
    if (nrows < c1) {
      *rc = BSINARG;
      return;
    }
    BSbndhshold(imat.data(), n_bl, sz_bl.data(), width, st_col.data(), nrhs, rhs.data(), rc);
    if (*rc) return;
    for (int c = 0; c < numcvs; ++c) {
      TRVbsp_curve *out = appcurves[c];
      for (int m = 0; m < c1; ++m) {
        const int j = kfirst + m;
        // After the solve, row m of rhs holds unknown m for all curves, dims values per curve.
        const double *sol = rhs.data() + static_cast<std::ptrdiff_t>(m) * nrhs + c * dims;
        for (int d = 0; d < 3; ++d) out->poles[3 * j + d] = sol[d] * g[j];
        if (rat) out->weights[j] = sol[3] * g[j];
      }
    }
  }
  // The end poles are copied rather than solved for, so the ends are met exactly.
  for (int c = 0; c < numcvs; ++c) {
    const TRVbsp_curve *in = curves[c];
    TRVbsp_curve *out = appcurves[c];
    for (int d = 0; d < 3; ++d) {
      out->poles[d] = in->poles[d];
      out->poles[3 * (num - 1) + d] = in->poles[3 * (n - 1) + d];
    }
    if (rat) {
      out->weights[0] = in->weights[0];
      out->weights[num - 1] = in->weights[n - 1];
    } else {
      out->weights = nullptr;
    }
    out->order = in->order;
    out->num_poles = num;
    out->num_knots = num + k;
    std::memcpy(out->knots, knots, sizeof(double) * (num + k));
    out->non_uniform = 1;
    out->rational = in->rational;
    out->num_boundaries = 0;
    out->bdrys = nullptr;
    out->periodic = in->periodic;
    out->planar = in->planar;
    out->phy_closed = in->phy_closed;
  }
}

}  // namespace splinekit

extern "C" void BSr_approxs(int numcvs, TRVbsp_curve **curves, int num, const double *knots,
                            TRVboolean tanl, TRVboolean tanr, TRVbsp_curve **appcurves,
                            BSrc *rc) {
  RcScope status(rc, "BSr_approxs");
  splinekit::approx_on_knots(numcvs, curves, num, knots, tanl, tanr, appcurves, status.ptr());
}

extern "C" void BSbrapproxs(int numcvs, TRVbsp_curve **curves, int num, const double *knots,
                            TRVboolean tanl, TRVboolean tanr, TRVbsp_curve **appcurves,
                            BSrc *rc) {
  RcScope status(rc, "BSbrapproxs");
  // Targets with fewer than order + 4 poles go through BSr_approxs, which ends in the same solver.
  // Null input falls through to approx_on_knots, which reports it.
  if (numcvs >= 1 && curves && curves[0] && num < curves[0]->order + 4) {
    BSr_approxs(numcvs, curves, num, knots, tanl, tanr, appcurves, status.ptr());
    return;
  }
  splinekit::approx_on_knots(numcvs, curves, num, knots, tanl, tanr, appcurves, status.ptr());
}
