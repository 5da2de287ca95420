// Block-banded least squares by orthogonal reduction: the rows come in blocks
// that each touch `width` consecutive variables; each window (the rows carried
// over from the previous window plus one block) is reduced with one
// Householder triangularisation, so the full matrix is never formed.
#include <cmath>

#include "bs_solve.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// The reduction shared by BSbndhshdtr and BSbndhshold. With drop set, the rows
// of a window beyond its first width + n_rt rows are discarded.
void reduce(double *blocks, int n_bl, const int *sz_bl, int width, const int *st_col,
            int n_rt, double *rt_side, bool drop, BSrc *rc) {
  auto B = [&](int row) { return blocks + static_cast<std::ptrdiff_t>(row) * width; };
  auto R = [&](int row) { return rt_side + static_cast<std::ptrdiff_t>(row) * n_rt; };

  int taken = sz_bl[0];
  int dropped = 0;
  BShshldtran(sz_bl[0], width, n_rt, blocks, rt_side, rc);
  if (*rc != 0) return;

  // Clears the Householder vectors that the transform left below the diagonal
  // in the carried rows, where they would survive the next shift.
  auto clear_carried = [&](int i) {
    const int src = st_col[i + 1] - st_col[i];
    for (int j = st_col[i + 1]; j < taken - dropped; ++j) {
      const int end = width < j - st_col[i] ? width : j - st_col[i];
      double *row = B(j);
      for (int k = src; k < end; ++k) row[k] = 0.0;
    }
  };
  auto drop_rows = [&](int window_rows) {
    const int extra = window_rows - width - n_rt;
    if (drop && extra > 0) dropped += extra;
  };

  if (n_bl > 1) {
    drop_rows(sz_bl[0]);
    clear_carried(0);
  }
  for (int i = 1; i < n_bl; ++i) {
    const int c = taken - dropped;
    const int src = st_col[i] - st_col[i - 1];
    if (src > 0) {
      for (int j = st_col[i]; j < c; ++j) {
        double *row = B(j);
        for (int k = 0; k < width - src; ++k) row[k] = row[k + src];
        for (int k = width - src; k < width; ++k) row[k] = 0.0;
      }
    }
    if (dropped > 0) {
      for (int j = 0; j < sz_bl[i]; ++j) {
        const double *from = B(taken + j);
        double *to = B(c + j);
        for (int k = 0; k < width; ++k) to[k] = from[k];
        const double *rfrom = R(taken + j);
        double *rto = R(c + j);
        for (int k = 0; k < n_rt; ++k) rto[k] = rfrom[k];
      }
    }
    taken += sz_bl[i];
    const int window = taken - dropped - st_col[i];
    BShshldtran(window, width, n_rt, B(st_col[i]), R(st_col[i]), rc);
    if (*rc != 0) return;
    if (i < n_bl - 1) {
      drop_rows(window);
      clear_carried(i);
    }
  }
}

bool valid_layout(int n_bl, const int *sz_bl, int width, const int *st_col, int n_rt) {
  if (n_bl < 1 || width < 1 || n_rt < 0 || !st_col) return false;
  if (st_col[0] != 0) return false;
  for (int i = 0; i < n_bl; ++i) {
    if (sz_bl && sz_bl[i] < 0) return false;
    if (i > 0) {
      const int step = st_col[i] - st_col[i - 1];
      if (step < 0 || step > width) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" {

void BSbndhshdtr(double *blocks, int n_bl, const int *sz_bl, int width, const int *st_col,
                 int n_rt, double *rt_side, BSrc *rc) {
  RcScope status(rc, "BSbndhshdtr");
  if (!valid_layout(n_bl, sz_bl, width, st_col, n_rt)) {
    status.fail(BSINARG);
    return;
  }
  reduce(blocks, n_bl, sz_bl, width, st_col, n_rt, rt_side, false, status.ptr());
}

void BSbndhsback(const double *blocks, int n_bl, int width, const int *st_col, int n_rt,
                 int npolc, double *rt_side, BSrc *rc) {
  RcScope status(rc, "BSbndhsback");
  if (!valid_layout(n_bl, nullptr, width, st_col, n_rt) || npolc < 0 || npolc > n_rt) {
    status.fail(BSINARG);
    return;
  }
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const int num_poles = st_col[n_bl - 1] + npolc + width;
  auto X = [&](int row, int k) -> double & {
    return rt_side[static_cast<std::ptrdiff_t>(row) * n_rt + npolc + k];
  };
  int blk = n_bl - 1;
  int s = st_col[blk];
  int diag = width - 1;
  for (int i = num_poles - npolc - 1; i >= 0; --i) {
    if (diag == -1) {
      // The row belongs to the window of the previous distinct start column.
      while (blk > 0 && st_col[blk] >= s) --blk;
      const int news = st_col[blk];
      diag = s - news - 1;
      s = news;
    }
    const double *row = blocks + static_cast<std::ptrdiff_t>(i) * width;
    const double *rrow = rt_side + static_cast<std::ptrdiff_t>(i) * n_rt;
    for (int k = 0; k < n_rt - npolc; ++k) {
      double rowsum = 0.0;
      for (int m = 0; m < npolc; ++m) rowsum += rrow[npolc - 1 - m] * X(num_poles - 1 - m, k);
      for (int j = width - 1; j >= diag + 1; --j) rowsum += row[j] * X(s + j, k);
      if (std::fabs(row[diag]) < zero_tol) {
        status.fail(BSNOSOLUTION);
        return;
      }
      X(i, k) = (X(i, k) - rowsum) / row[diag];
    }
    --diag;
  }
}

void BSbndhshold(double *blocks, int n_bl, const int *sz_bl, int width, const int *st_col,
                 int n_rt, double *rt_side, BSrc *rc) {
  RcScope status(rc, "BSbndhshold");
  if (!valid_layout(n_bl, sz_bl, width, st_col, n_rt)) {
    status.fail(BSINARG);
    return;
  }
  const int num_poles = st_col[n_bl - 1] + width;
  long total = 0;
  for (int i = 0; i < n_bl; ++i) total += sz_bl[i];
  if (total < num_poles) {
    status.fail(BSINARG);
    return;
  }
  reduce(blocks, n_bl, sz_bl, width, st_col, n_rt, rt_side, true, status.ptr());
  if (status.failed()) return;
  BSbndhsback(blocks, n_bl, width, st_col, n_rt, 0, rt_side, status.ptr());
}

}  // extern "C"
