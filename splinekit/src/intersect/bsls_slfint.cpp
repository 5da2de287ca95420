// Whether a line string (a control polygon) meets itself: points closer than
// dist_tol to their predecessor are dropped, every pair of segments that do
// not follow each other is intersected, and a string that runs back over its
// last segment counts as meeting itself too. The cheap screen of the
// self-intersection routines.
//
// Only pairs whose boxes come within the meeting distance of each other can
// meet, so the pairs are taken from a sweep over the segments sorted by their
// least x; a long string that does not fold onto itself then costs about
// n log n instead of n squared. The segment intersection cannot fail, so the
// answer does not depend on the order in which the pairs are tried.
#include <algorithm>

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
  // Whether segments i and j (i < j) meet: 1, 0, or -1 when the
  // intersection failed.
  const auto meet = [&](int i, int j) {
    const TRVpoint a[2] = {{pts[i][0], pts[i][1], pts[i][2]}, {pts[i + 1][0], pts[i + 1][1], pts[i + 1][2]}};
    const TRVpoint b[2] = {{pts[j][0], pts[j][1], pts[j][2]}, {pts[j + 1][0], pts[j + 1][1], pts[j + 1][2]}};
    int found = 0;
    TRVpoint common[2];
    double p1[2], p2[2];
    BSxlnln(a, b, &found, common, p1, p2, status.ptr());
    if (status.failed()) return -1;
    return found > 0 ? 1 : 0;
  };
  const int segs = n - 1;
  // Two segments meet only where a point of one lies within the meeting
  // distance (the square root of dist_sqtol) of a point of the other; the
  // points the intersection computes on a segment may stray from its box by
  // rounding, which the relative part of the margin covers. Without a finite
  // margin, with coordinates that are not finite or without room for the
  // boxes every pair is tried.
  double big = 0.0;
  bool finite = true;
  for (int k = 0; k < 3 * n; ++k) {
    finite = finite && std::isfinite(copy[k]);
    big = std::max(big, std::fabs(copy[k]));
  }
  const double margin = std::sqrt(std::max(splinekit::dist_sqtol(), 0.0)) + 1e-12 * big;
  struct Box {
    double lo[3], hi[3];
    int seg;
  };
  ScratchArray<Box, 100> boxes(segs);
  if (!finite || !std::isfinite(margin) || !boxes.ok()) {
    for (int i = 0; i < segs; ++i)
      for (int j = i + 2; j < segs; ++j) {
        const int m = meet(i, j);
        if (m < 0) return FALSE;
        if (m > 0) {
          *slfint = TRUE;
          return TRUE;
        }
      }
  } else {
    for (int i = 0; i < segs; ++i) {
      Box &b = boxes[static_cast<size_t>(i)];
      for (int k = 0; k < 3; ++k) {
        b.lo[k] = std::min(pts[i][k], pts[i + 1][k]) - margin;
        b.hi[k] = std::max(pts[i][k], pts[i + 1][k]) + margin;
      }
      b.seg = i;
    }
    std::sort(boxes.data(), boxes.data() + segs,
              [](const Box &a, const Box &b) { return a.lo[0] < b.lo[0] || (a.lo[0] == b.lo[0] && a.seg < b.seg); });
    for (size_t p = 0; p < static_cast<size_t>(segs); ++p) {
      const Box &a = boxes[p];
      for (size_t q = p + 1; q < static_cast<size_t>(segs) && boxes[q].lo[0] <= a.hi[0]; ++q) {
        const Box &b = boxes[q];
        if (b.seg - a.seg < 2 && a.seg - b.seg < 2) continue;
        if (b.lo[1] > a.hi[1] || a.lo[1] > b.hi[1] || b.lo[2] > a.hi[2] || a.lo[2] > b.hi[2]) continue;
        const int m = meet(std::min(a.seg, b.seg), std::max(a.seg, b.seg));
        if (m < 0) return FALSE;
        if (m > 0) {
          *slfint = TRUE;
          return TRUE;
        }
      }
    }
  }
  // The string runs back over its last segment.
  double u = 0.0;
  TRVboolean online = FALSE;
  if (!BSpt_on_lne(status.ptr(), pts[n - 3], pts[n - 2], pts[n - 1], &u, &online)) return FALSE;
  *slfint = online;
  return TRUE;
}
