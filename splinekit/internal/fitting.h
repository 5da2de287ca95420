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
  // The free column of pole q (wrapped at either end).
  int column(int q) const {
    if (q < h) return ccol - h + q;
    if (q - h >= ccol) return q - h - ccol;
    return q - h;
  }
  // Fills the repeated poles from the distinct ones.
  void copy_wrapped(double *poles, int dim) const {
    for (int q = 0; q < h; ++q)
      for (int c = 0; c < dim; ++c)
        poles[static_cast<std::ptrdiff_t>(q) * dim + c] =
            poles[static_cast<std::ptrdiff_t>(ccol + q) * dim + c];
    for (int q = h + ccol; q <= 2 * h + ccol - p && q < num_poles; ++q)
      for (int c = 0; c < dim; ++c)
        poles[static_cast<std::ptrdiff_t>(q) * dim + c] =
            poles[static_cast<std::ptrdiff_t>(q - ccol) * dim + c];
  }
};

}  // namespace splinekit
