// Elementary vector arithmetic, distances and coincidence of point sets.
#include <cfloat>
#include <cmath>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

using splinekit::RcScope;

extern "C" {

TRVboolean BScrossp(BSrc *rc, const double *vec1, const double *vec2, double *outvec) {
  if (rc) *rc = 0;
  splinekit::cross3(vec1, vec2, outvec);
  return TRUE;
}

double BSdotp(BSrc *rc, const double *vector1, const double *vector2) {
  if (rc) *rc = 0;
  return splinekit::dot3(vector1, vector2);
}

double BSlenvec(BSrc *rc, const double *vec) {
  if (rc) *rc = 0;
  return splinekit::norm3(vec);
}

double BSlenvecsq(BSrc *rc, const double *vector) {
  if (rc) *rc = 0;
  return splinekit::dot3(vector, vector);
}

TRVboolean BSmkvec(BSrc *rc, double *vector, const double *point1, const double *point2) {
  if (rc) *rc = 0;
  // All three differences are taken before the first store, so vector may be the same array as
  // point1 or point2.
  const double x = point2[0] - point1[0];
  const double y = point2[1] - point1[1];
  const double z = point2[2] - point1[2];
  vector[0] = x;
  vector[1] = y;
  vector[2] = z;
  return TRUE;
}

TRVboolean BSnorvec(BSrc *rc, double *vector) {
  RcScope status(rc, "BSnorvec");
  const double s = vector[0] * vector[0] + vector[1] * vector[1] + vector[2] * vector[2];
  // The squared length is tested in negated form, so a NaN component fails just as a zero or tiny
  // vector does, and the vector is then left as it was. (3, 0, 4) passes with s = 25 and becomes
  // (0.6, 0, 0.8).
  if (!(s > DBL_MIN)) return status.fail(BSDEGENERATE);
  const double len = std::sqrt(s);
  vector[0] /= len;
  vector[1] /= len;
  vector[2] /= len;
  return TRUE;
}

double BSdistptpt(BSrc *rc, const double *point1, const double *point2) {
  return std::sqrt(BSdistptpts(rc, point1, point2));
}

double BSdistptpts(BSrc *rc, const double *point1, const double *point2) {
  if (rc) *rc = 0;
  const double dx = point2[0] - point1[0];
  const double dy = point2[1] - point1[1];
  const double dz = point2[2] - point1[2];
  return dx * dx + dy * dy + dz * dz;
}

double BSdistwpwps(BSrc *rc, const double *point1, const double *weight1, const double *point2,
                   const double *weight2) {
  if (rc) *rc = 0;
  double sum = 0.0;
  for (int i = 0; i < 3; ++i) {
    // Poles are stored multiplied by their weights, so each is divided by its own weight first;
    // both weights must be nonzero. Pole (2, 0, 0) with weight 2 and pole (3, 0, 0) with weight 1
    // are the points 1 and 3, giving 4.
    const double d = point1[i] / *weight1 - point2[i] / *weight2;
    sum += d * d;
  }
  return sum;
}

double BSdistwpwp(BSrc *rc, const double *pole1, const double *weight1, const double *pole2,
                  const double *weight2) {
  return std::sqrt(BSdistwpwps(rc, pole1, weight1, pole2, weight2));
}

TRVboolean BSdistnct2(BSrc *rc, const double *p0, const double *p1) {
  RcScope status(rc, "BSdistnct2");
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  const double dx = p0[0] - p1[0];
  const double dy = p0[1] - p1[1];
  const double dz = p0[2] - p1[2];
  // Both sides are squared, which saves the root. A distance exactly at the tolerance counts as
  // not distinct.
  return (dx * dx + dy * dy + dz * dz) > dist_sqtol ? TRUE : FALSE;
}

TRVboolean BScoincida(int maxn, const double *triples, BSrc *rc) {
  RcScope status(rc, "BScoincida");
  const int bytes = splinekit::alloc_bytes(maxn, sizeof(double *));
  auto **ptrs = bytes < 0 ? nullptr : static_cast<double **>(BSdbgsalloc(bytes));
  if (ptrs == nullptr) return status.fail(BSNOSTKMEMORY);
  // The pointers refer to the caller's coordinates, which are not copied. The index is widened
  // before use as an offset, so 3 * i cannot overflow an int.
  for (int i = 0; i < maxn; ++i) ptrs[i] = const_cast<double *>(triples + 3 * static_cast<std::ptrdiff_t>(i));
  const TRVboolean result = BScoincidpa(maxn, ptrs, status.ptr());
  BSdbgsfree(ptrs);
  return status.failed() ? FALSE : result;
}

TRVboolean BScoincidpa(int n, double **triples, BSrc *rc) {
  RcScope status(rc, "BScoincidpa");
  // BScoincids compares neighbours in the given order, so the sort has to come first.
  BSsorttrpls(n, triples, status.ptr());
  if (status.failed()) return FALSE;
  return BScoincids(n, triples, status.ptr());
}

TRVboolean BScoincids(int num_triples, double **triples, BSrc *rc) {
  RcScope status(rc, "BScoincids");
  const double dist_tol = BSparameters[BSTOLDIST];
  // Each coordinate is compared on its own with the linear tolerance, not the point distance. With
  // no triple or just one the loop does not run and the result is TRUE.
  for (int i = 1; i < num_triples; ++i) {
    for (int c = 2; c >= 0; --c)
      if (std::fabs(triples[i][c] - triples[i - 1][c]) > dist_tol) return FALSE;
  }
  return TRUE;
}

}  // extern "C"
