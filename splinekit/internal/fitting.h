// Internal helpers of the fitting routines: the column layout of periodic
// fits, whose first and last poles repeat each other.
#pragma once

#include <cstddef>

namespace splinekit {

// With h = (order - 1) / 2 and p = order mod 2 a periodic curve of num_poles
// poles has ccol distinct poles (free columns) and num_pts - 1 rows (the last
// point repeats the first). Column c is pole c + h; the first h poles repeat
// the last h distinct ones and the last h - p + 1 poles the first ones.
struct PeriodicLayout {
  int k, h, p, ccol, crow, num_poles;
  PeriodicLayout(int order, int npoles, int num_pts)
      : k(order),
        h((order - 1) / 2),
        p(order % 2),
        ccol(npoles - 1 - 2 * ((order - 1) / 2) + order % 2),
        crow(num_pts - 1),
        num_poles(npoles) {}
  // The data point of row r.
  int point_of_row(int r) const { return r + 1 - p; }
  // The free column of pole q, wrapped around the period as often as needed:
  // with fewer distinct poles than order - 1 (few points, high order) a pole
  // at either end repeats a distinct pole more than one period away.
  int column(int q) const {
    const int m = (q - h) % ccol;
    return m < 0 ? m + ccol : m;
  }
  // Fills the repeated poles from the distinct ones.
  void copy_wrapped(double *poles, int dim) const {
    for (int q = 0; q < num_poles; ++q) {
      if (q >= h && q < h + ccol) continue;
      const int src = h + column(q);
      for (int c = 0; c < dim; ++c)
        poles[static_cast<std::ptrdiff_t>(q) * dim + c] =
            poles[static_cast<std::ptrdiff_t>(src) * dim + c];
    }
  }
};

}  // namespace splinekit
