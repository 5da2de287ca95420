// Poles of a periodic curve in banded form: the last order - 1 distinct poles
// (reached by the rows that wrap around the period) are kept as dense side
// columns, the others form a band; after the band is triangularised the side
// poles come from the rows below the triangle, and the band poles by back
// substitution.
#include <algorithm>

#include "bs_eval.h"
#include "bs_fitting.h"
#include "bs_solve.h"
#include "splinekit/internal/fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" void BSprftwbsol(int num_pts, const double *points, const double *par, const int *spn,
                            TRVshort order, int num_poles, const double *knots, int dim, int nd,
                            double *blocks, double *rtsd, double *solm, double *poles,
                            BSrc *rc) {
  RcScope status(rc, "BSprftwbsol");
  const int k = order;
  const splinekit::PeriodicLayout lay(k, num_poles, num_pts);
  if (k < 2 || k > 100 || nd < 1 || nd > dim || lay.crow < lay.ccol || lay.ccol < 2 * k - 1) {
    status.fail(BSINARG);
    return;
  }
  for (int q = 0; q < num_poles; ++q)
    for (int c = nd; c < dim; ++c) poles[static_cast<std::ptrdiff_t>(q) * dim + c] = 0.0;
  const int w = k - 1;              // side poles: the last w distinct poles
  const int band_n = lay.ccol - w;  // poles of the band
  const int width = std::min(k, band_n);
  const int nrt = nd + w;
  const int crow = lay.crow;
  ScratchArray<int, 100> start(crow), order_of(crow), sz_bl(crow), st_col(crow);
  ScratchArray<double, 10000> basis(static_cast<std::int64_t>(crow) * k);
  if (!start.ok() || !order_of.ok() || !sz_bl.ok() || !st_col.ok() || !basis.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int r = 0; r < crow; ++r) {
    const int pt = lay.point_of_row(r);
    BSmansf0(status.ptr(), k, knots, spn[pt], par[pt], &basis[static_cast<std::size_t>(r) * k]);
    if (status.failed()) return;
    const int fp = spn[pt] - k + 1;
    int st = band_n;
    for (int m = 0; m < k; ++m) {
      const int col = lay.column(fp + m);
      if (col < band_n) st = std::min(st, col);
    }
    start[r] = std::min(st, band_n - width);
    order_of[r] = r;
  }
  // Rows that wrap at the right end of the period start the band at column 0:
  // they move in front of the others.
  std::stable_sort(order_of.data(), order_of.data() + crow,
                   [&](int a, int b) { return start[a] < start[b]; });
  int n_bl = 0;
  for (int i = 0; i < crow; ++i) {
    const int r = order_of[i];
    const int pt = lay.point_of_row(r);
    const int fp = spn[pt] - k + 1;
    const int st = start[r];
    if (n_bl == 0 || st != st_col[n_bl - 1]) {
      st_col[n_bl] = st;
      sz_bl[n_bl] = 0;
      ++n_bl;
    }
    ++sz_bl[n_bl - 1];
    double *row = blocks + static_cast<std::ptrdiff_t>(i) * width;
    double *rhs = rtsd + static_cast<std::ptrdiff_t>(i) * nrt;
    for (int j = 0; j < width; ++j) row[j] = 0.0;
    for (int j = 0; j < w; ++j) rhs[j] = 0.0;
    const double *data = points + static_cast<std::ptrdiff_t>(pt) * dim;
    for (int c = 0; c < nd; ++c) rhs[w + c] = data[c];
    for (int m = 0; m < k; ++m) {
      const int col = lay.column(fp + m);
      const double v = basis[static_cast<std::size_t>(r) * k + m];
      if (col < band_n) row[col - st] += v;
      else rhs[col - band_n] += v;
    }
  }
  BSbndhshdtr(blocks, n_bl, sz_bl.data(), width, st_col.data(), nrt, rtsd, status.ptr());
  if (status.failed()) return;
  // The rows below the triangle: a dense problem in the side poles alone.
  const int nrest = crow - band_n;
  ScratchArray<double, 10000> side(static_cast<std::int64_t>(nrest) * w),
      side_rhs(static_cast<std::int64_t>(nrest) * nd);
  if (!side.ok() || !side_rhs.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  for (int i = 0; i < nrest; ++i) {
    const double *rhs = rtsd + static_cast<std::ptrdiff_t>(band_n + i) * nrt;
    for (int j = 0; j < w; ++j) side[static_cast<std::size_t>(i) * w + j] = rhs[j];
    for (int c = 0; c < nd; ++c) side_rhs[static_cast<std::size_t>(i) * nd + c] = rhs[w + c];
  }
  if (!BShousehld(status.ptr(), &nrest, &w, side.data(), &nd, side_rhs.data(), solm)) return;
  for (int j = 0; j < w; ++j)
    for (int c = 0; c < nd; ++c)
      rtsd[static_cast<std::ptrdiff_t>(band_n + j) * nrt + w + c] = solm[static_cast<std::ptrdiff_t>(j) * nd + c];
  BSbndhsback(blocks, n_bl, width, st_col.data(), nrt, w, rtsd, status.ptr());
  if (status.failed()) return;
  for (int c = 0; c < lay.ccol; ++c)
    for (int d = 0; d < nd; ++d)
      poles[static_cast<std::ptrdiff_t>(c + lay.h) * dim + d] = rtsd[static_cast<std::ptrdiff_t>(c) * nrt + w + d];
  lay.copy_wrapped(poles, dim);
}
