// One point of a polygon moved, the runs on both sides dragged along by the
// blending law.
#include <cstring>

#include "bs_modify.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" void BSmodptslaw(int num, const double *pts, int index, const double *new_pt,
                            TRVshort klftt, TRVshort krhtt, TRVshort linear, double *mod_pts,
                            BSrc *rc) {
  RcScope status(rc, "BSmodptslaw");
  if (!pts || !new_pt) {
    status.fail(BSNULL);
    return;
  }
  if (num < 2 || index < 0 || index > num - 1) {
    status.fail(BSINARG);
    return;
  }
  if (!splinekit::ext::finite3(new_pt)) {
    status.fail(BSINARG);
    return;
  }
  for (int i = 0; i < num; ++i)
    if (!splinekit::ext::finite3(pts + 3 * i)) {
      status.fail(BSINARG);
      return;
    }
  double *out = mod_pts ? mod_pts : const_cast<double *>(pts);
  if (index == 0 || index == num - 1) {
    BSmodnpptsl(num, pts, index == 0 ? 1 : 0, new_pt, klftt, krhtt, linear, out, status.ptr());
    return;
  }
  // Both runs into a work copy first: both read the moved point as it was,
  // working in place is safe, and nothing is written when a run fails.
  splinekit::ScratchArray<double, 300> work(3 * static_cast<std::int64_t>(num));
  if (!work.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  double *w = work.data();
  BSmodnpptsl(index + 1, pts, 0, new_pt, klftt, krhtt, linear, w, status.ptr());
  if (status.ok())
    BSmodnpptsl(num - index, pts + 3 * index, 1, new_pt, klftt, krhtt, linear, w + 3 * index,
                status.ptr());
  if (status.ok()) std::memcpy(out, w, sizeof(double) * 3 * num);
}
