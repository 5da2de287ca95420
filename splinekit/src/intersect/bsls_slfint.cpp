// Whether a line string (a control polygon) meets itself: points closer than
// dist_tol to their predecessor are dropped, every pair of segments that do
// not follow each other is intersected, and a string that runs back over its
// last segment counts as meeting itself too. The cheap screen of the
// self-intersection routines.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

extern "C" TRVboolean BSls_slfint(BSrc *rc, int num, const double *pnts, TRVboolean *slfint) {
  RcScope status(rc, "BSls_slfint");
  if (!slfint) return status.fail(BSNULL);
  *slfint = FALSE;
  if (num <= 0) return TRUE;
  if (!pnts) return status.fail(BSNULL);
  const double dist_tol = splinekit::dist_tol();
  ScratchArray<double, 300> copy(3 * static_cast<std::int64_t>(num));
  if (!copy.ok()) return status.fail(BSNOSTKMEMORY);
  int n = 0;
  for (int i = 0; i < num; ++i) {
    const double *p = pnts + 3 * static_cast<std::ptrdiff_t>(i);
    if (n > 0 && splinekit::dist3(p, &copy[3 * (n - 1)]) < dist_tol) continue;
    splinekit::copy3(p, &copy[3 * n]);
    ++n;
  }
  if (n < 3) return TRUE;
  const auto *pts = reinterpret_cast<const TRVpoint *>(copy.data());
  for (int i = 0; i + 1 < n; ++i)
    for (int j = i + 2; j + 1 < n; ++j) {
      const TRVpoint a[2] = {{pts[i][0], pts[i][1], pts[i][2]}, {pts[i + 1][0], pts[i + 1][1], pts[i + 1][2]}};
      const TRVpoint b[2] = {{pts[j][0], pts[j][1], pts[j][2]}, {pts[j + 1][0], pts[j + 1][1], pts[j + 1][2]}};
      int found = 0;
      TRVpoint common[2];
      double p1[2], p2[2];
      BSxlnln(a, b, &found, common, p1, p2, status.ptr());
      if (status.failed()) return FALSE;
      if (found > 0) {
        *slfint = TRUE;
        return TRUE;
      }
    }
  // The string runs back over its last segment.
  double u = 0.0;
  TRVboolean online = FALSE;
  if (!BSpt_on_lne(status.ptr(), pts[n - 3], pts[n - 2], pts[n - 1], &u, &online)) return FALSE;
  *slfint = online;
  return TRUE;
}
