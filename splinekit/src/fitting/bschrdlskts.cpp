// Chord-length knot vectors of a surface's pole net: the knots of the rows
// (and of the columns) averaged.
#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Averaged knots of `count` polygons of `len` poles each; pole j of polygon
// r is at pole(r, j).
template <class PoleOf>
void average_knots(TRVshort order, TRVlong len, TRVlong count, TRVshort periodic, PoleOf pole,
                   double *out, BSrc *rc) {
  // Each knot vector has len + order entries, so the domain runs from index order - 1 to len. Both
  // scratch arrays are sized from these counts.
  const int nk = len + order;
  double *row_knots = splinekit::salloc_doubles(static_cast<std::int64_t>(count) * nk);
  double *row_poles = splinekit::salloc_doubles(3 * static_cast<std::int64_t>(len));
  if (!row_knots || !row_poles) {
    if (row_knots) BSdbgsfree(row_knots);
    if (row_poles) BSdbgsfree(row_poles);
    *rc = BSNOSTKMEMORY;
    return;
  }
  // The loop ends at the first polygon that fails. The averaging below is then skipped, so out
  // stays as the caller left it.
  for (int r = 0; r < count && *rc == 0; ++r) {
    for (int j = 0; j < len; ++j)
      for (int c = 0; c < 3; ++c) row_poles[3 * j + c] = pole(r, j)[c];
    BSchrdlkts(rc, &len, row_poles, &order, &periodic, row_knots + static_cast<std::ptrdiff_t>(r) * nk);
  }
  if (*rc == 0) {
    // Averages the domain knots alone, with equal weight for each polygon. With order 4 and 6
    // poles these are out[3] to out[6]; the three knots outside each end are rebuilt below.
    for (int i = order - 1; i <= len; ++i) {
      double s = 0.0;
      for (int r = 0; r < count; ++r) s += row_knots[static_cast<std::ptrdiff_t>(r) * nk + i];
      out[i] = s / count;
    }
    const int k = order, n = len;
    // Works outward from the domain. The periodic formulas may read outer knots, but with n at
    // least k those were written in an earlier step, so t must rise. Clamped ends get exact 0 and
    // 1, whatever the average gave at out[k - 1] and out[n].
    for (int t = 0; t <= k - 2; ++t) {
      if (periodic) {
        out[k - 2 - t] = out[k - 1] - (out[n] - out[n - 1 - t]);
        out[n + 1 + t] = out[n] + (out[k + t] - out[k - 1]);
      } else {
        out[k - 2 - t] = 0.0;
        out[n + 1 + t] = 1.0;
      }
    }
  }
  BSdbgsfree(row_knots);
  BSdbgsfree(row_poles);
}

}  // namespace

// Runs the same averaging twice over one net stored row by row: first m rows of n poles, then n
// columns of m poles. If the second pass fails, u_knots has already been written.
extern "C" void BSchrdlskts(TRVshort k, TRVshort l, TRVlong n, TRVlong m, TRVshort u_periodic,
                            TRVshort v_periodic, const double *poles, double *u_knots,
                            double *v_knots, BSrc *rc) {
  RcScope status(rc, "BSchrdlskts");
  if (n < 1 || m < 1) {
    status.fail(BSINARG);
    return;
  }
  average_knots(k, n, m, u_periodic,
                [&](int r, int j) { return poles + 3 * (static_cast<std::ptrdiff_t>(r) * n + j); },
                u_knots, status.ptr());
  if (status.failed()) return;
  average_knots(l, m, n, v_periodic,
                [&](int r, int j) { return poles + 3 * (static_cast<std::ptrdiff_t>(j) * n + r); },
                v_knots, status.ptr());
}
