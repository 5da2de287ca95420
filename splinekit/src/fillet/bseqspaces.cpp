// Points evenly spaced from point1 to point2, both ends included.
#include "bs_fillet.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" TRVboolean BSeqspaces(BSrc *rc, const double *point1, const double *point2,
                                 const int *n, double *spaced_points) {
  RcScope status(rc, "BSeqspaces");
  if (!point1 || !point2 || !n || !spaced_points) return status.fail(BSNULL);
  if (*n < 1) return status.fail(BSINARG);
  if (point1[0] == point2[0] && point1[1] == point2[1] && point1[2] == point2[2])
    return status.fail(BSINARG);
  // Read both ends first: spaced_points may begin at point1.
  const double a[3] = {point1[0], point1[1], point1[2]};
  const double b[3] = {point2[0], point2[1], point2[2]};
  for (int c = 0; c < 3; ++c) spaced_points[c] = a[c];
  for (int i = 1; i < *n; ++i)
    for (int c = 0; c < 3; ++c) spaced_points[3 * i + c] = a[c] + (b[c] - a[c]) * i / *n;
  for (int c = 0; c < 3; ++c) spaced_points[3 * *n + c] = b[c];
  return TRUE;
}
