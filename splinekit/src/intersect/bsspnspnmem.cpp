// Raw result store of the curve-curve intersection: one span pair's points
// or overlap appended; the arrays move to larger heap blocks as they fill.
#include <cstring>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace splinekit {

namespace {

template <class T>
T *block(std::int64_t count) {
  const int bytes = alloc_bytes(count, sizeof(T));
  return bytes <= 0 ? nullptr : static_cast<T *>(BSdbgalloc(bytes));
}

}  // namespace

// Moves three parallel arrays (points and two parameter arrays, `per` entries
// per item) to blocks for `room` items, keeping `count` items; the old blocks
// are freed when they were heap blocks. False (nothing changed) when a block
// cannot be had.
bool move_store(int count, int room, int per, bool old_heap, TRVpoint **pts, double **a, double **b) {
  TRVpoint *np = block<TRVpoint>(static_cast<std::int64_t>(room) * per);
  double *na = block<double>(static_cast<std::int64_t>(room) * per);
  double *nb = block<double>(static_cast<std::int64_t>(room) * per);
  if (!np || !na || !nb) {
    if (np) BSdbgfree(np);
    if (na) BSdbgfree(na);
    if (nb) BSdbgfree(nb);
    return false;
  }
  const std::size_t items = static_cast<std::size_t>(count) * per;
  if (items > 0) {
    std::memcpy(np, *pts, items * sizeof(TRVpoint));
    std::memcpy(na, *a, items * sizeof(double));
    std::memcpy(nb, *b, items * sizeof(double));
  }
  if (old_heap) {
    BSdbgfree(*pts);
    BSdbgfree(*a);
    BSdbgfree(*b);
  }
  *pts = np;
  *a = na;
  *b = nb;
  return true;
}

}  // namespace splinekit

extern "C" void BSspnspnmem(int tnum, const TRVpoint *temp_pts, const double *temp_par0,
                            const double *temp_par1, TRVboolean overlap, double dist_sqtol, int *spn_num_pts,
                            TRVpoint **spn_pts, double **spn_par0, double **spn_par1, int *spn_num_over,
                            TRVpoint **spn_over, double **spn_over0, double **spn_over1, int *pt_alloc,
                            int *over_alloc, BSrc *rc) {
  RcScope status(rc, "BSspnspnmem");
  (void)dist_sqtol;
  if (tnum <= 0) return;
  if (overlap) {
    const int k = *spn_num_over;
    if (k > 0 && k % 100 == 0) {
      if (!splinekit::move_store(k, k + 200, 2, *over_alloc > 0, spn_over, spn_over0, spn_over1)) {
        status.fail(BSNOMEMORY);
        return;
      }
      ++*over_alloc;
    }
    for (int e = 0; e < 2; ++e) {
      splinekit::copy3(temp_pts[e], (*spn_over)[2 * k + e]);
      (*spn_over0)[2 * k + e] = temp_par0[e];
      (*spn_over1)[2 * k + e] = temp_par1[e];
    }
    *spn_num_over = k + 1;
    return;
  }
  const int n = *spn_num_pts;
  const int capacity = 100 * (*pt_alloc + 1);
  if (n + tnum > capacity) {
    const int room = n + tnum > capacity + 100 ? n + tnum : capacity + 100;
    if (!splinekit::move_store(n, room, 1, *pt_alloc > 0, spn_pts, spn_par0, spn_par1)) {
      status.fail(BSNOMEMORY);
      return;
    }
    ++*pt_alloc;
  }
  for (int i = 0; i < tnum; ++i) {
    splinekit::copy3(temp_pts[i], (*spn_pts)[n + i]);
    (*spn_par0)[n + i] = temp_par0[i];
    (*spn_par1)[n + i] = temp_par1[i];
  }
  *spn_num_pts = n + tnum;
}
