// One point of a polygon moved, the runs on both sides dragged along by the
// linear chord-length law.
#include <cstring>

#include "bs_modify.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

extern "C" void BSmodshppts(int num, const double *pts, int index, const double *new_pt,
                            double *mod_pts, BSrc *rc) {
  RcScope status(rc, "BSmodshppts");
  if (!pts || !new_pt) {
    status.fail(BSNULL);
    return;
  }
  if (num < 2 || index < 0 || index > num - 1) {
    status.fail(BSINARG);
    return;
  }
  double *out = mod_pts ? mod_pts : const_cast<double *>(pts);
  if (index == 0 || index == num - 1) {
    BSmodnplpts(num, pts, index == 0 ? 1 : 0, new_pt, out, status.ptr());
    return;
  }
  // Copies of both runs first, so that working in place is safe.
  const int n1 = index + 1, n2 = num - index;
  auto *left = static_cast<double *>(BSdbgalloc(splinekit::alloc_bytes(3 * n1, sizeof(double))));
  auto *right = static_cast<double *>(BSdbgalloc(splinekit::alloc_bytes(3 * n2, sizeof(double))));
  if (!left || !right) {
    if (left) BSdbgfree(left);
    if (right) BSdbgfree(right);
    status.fail(BSNOMEMORY);
    return;
  }
  std::memcpy(left, pts, sizeof(double) * 3 * n1);
  std::memcpy(right, pts + 3 * index, sizeof(double) * 3 * n2);
  BSmodnplpts(n1, left, 0, new_pt, nullptr, status.ptr());
  if (status.ok()) BSmodnplpts(n2, right, 1, new_pt, nullptr, status.ptr());
  if (status.ok()) {
    std::memcpy(out, left, sizeof(double) * 3 * n1);
    std::memcpy(out + 3 * index, right, sizeof(double) * 3 * n2);
  }
  BSdbgfree(left);
  BSdbgfree(right);
}
