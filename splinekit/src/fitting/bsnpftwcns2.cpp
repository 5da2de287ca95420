// Poles of an open curve with fixed knots from points with fixed parameters:
// interpolation or least squares in banded block form, with a number of end
// poles known in advance.
#include <algorithm>

#include "bs_eval.h"
#include "bs_fitting.h"
#include "bs_solve.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

// Solves for the inner poles of an open curve while the first and last e poles, already stored in
// poles, stay as they are. Each point used gives one row of B-spline values: the share of the
// known poles moves to the right side, the rest goes into a band of width columns. Consecutive
// rows with the same start column form a block, and BSbndhshold solves the blocks, leaving the
// solution in the first ccol rows of rtsd. cmat and rtsd are work space of the caller and are
// overwritten.
extern "C" void BSnpftwcns2(TRVlong num_pts, const double *points, const double *par,
                            const int *spn, TRVshort order, TRVlong num_poles,
                            const double *knots, int dim, int nd, int ind, double *cmat,
                            double *rtsd, double *poles, BSrc *rc) {
  RcScope status(rc, "BSnpftwcns2");
  const int k = order;
  int e;
  switch (ind) {
    case 0: e = 0; break;
    case 1: e = 1; break;
    case 2: e = 2; break;
    case 3: e = 3; break;
    // Integer division: order 4 gives 1 + 1 = 2 known poles at each end, order 5 gives 2 + 1 = 3.
    case 4: e = (k - 1) / 2 + 1; break;
    default: status.fail(BSINARG); return;
  }
  // With known end poles the first and last points give no equation, so row i belongs to point i +
  // 1.
  const int s = ind == 0 ? 0 : 1;
  const int crow = ind == 0 ? num_pts : num_pts - 2;
  const int ccol = num_poles - 2 * e;
  if (k < 1 || nd < 1 || nd > dim || crow < 0 || ccol < 0 || ccol > crow ||
      (crow == 0 && ccol == 0)) {
    status.fail(BSINARG);
    return;
  }
  if (ccol == 0) return;  // every pole is known
  ScratchArray<int, 200> sz_bl(crow), st_col(crow);
  if (!sz_bl.ok() || !st_col.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const int width = std::min(k, ccol);
  double b[100];
  if (k > 100) {
    status.fail(BSOUTOFDESN);
    return;
  }
  int n_bl = 0;
  for (int i = 0; i < crow; ++i) {
    const int pt = s + i;
    const int sp = spn[pt];
    BSmansf0(status.ptr(), k, knots, sp, par[pt], b);
    if (status.failed()) return;
    const int fp = sp - k + 1;
    int st = fp - e;
    // Keeps the band inside the unknown columns. With k = 4, e = 1 and 8 poles, ccol is 6: span 7
    // gives fp = 4 and st = 3, which is pulled back to 2, and the values land in row[1] to row[3].
    if (st + width > ccol) st = ccol - width;
    if (st < 0) st = 0;
    if (n_bl == 0 || st != st_col[n_bl - 1]) {
      st_col[n_bl] = st;
      sz_bl[n_bl] = 0;
      ++n_bl;
    }
    ++sz_bl[n_bl - 1];
    double *row = cmat + static_cast<std::ptrdiff_t>(i) * width;
    double *rhs = rtsd + static_cast<std::ptrdiff_t>(i) * nd;
    for (int j = 0; j < width; ++j) row[j] = 0.0;
    const double *data = points + static_cast<std::ptrdiff_t>(pt) * dim;
    for (int c = 0; c < nd; ++c) rhs[c] = data[c];
    for (int m = 0; m < k; ++m) {
      const int q = fp + m;
      const int col = q - e;
      if (col >= 0 && col < ccol) {
        row[col - st] = b[m];
      } else {
        // The product with a known pole is a constant, so it is taken off the point.
        const double *known = poles + static_cast<std::ptrdiff_t>(q) * dim;
        for (int c = 0; c < nd; ++c) rhs[c] -= b[m] * known[c];
      }
    }
  }
  BSbndhshold(cmat, n_bl, sz_bl.data(), width, st_col.data(), nd, rtsd, status.ptr());
  if (status.failed()) return;
  for (int j = 0; j < ccol; ++j) {
    double *pole = poles + static_cast<std::ptrdiff_t>(e + j) * dim;
    for (int c = 0; c < nd; ++c) pole[c] = rtsd[static_cast<std::ptrdiff_t>(j) * nd + c];
    // Only solved poles are cleared beyond nd; the known ones keep their values.
    for (int c = nd; c < dim; ++c) pole[c] = 0.0;
  }
}
