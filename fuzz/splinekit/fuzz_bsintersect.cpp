// Fuzz target of the curve-curve intersection and the curve-to-curve
// minimum distance: the input holds two curves in the text form, one after
// the other. Curves that read (order up to 16 and at most 200 poles, so that
// one input stays quick) are intersected both ways, with caller arrays too
// small for some results, and measured; with the tracked allocator at level
// 20, a guard overwritten, a block left behind, a changed tolerance table or
// a returned point off either curve by more than dist_tol aborts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "splinekit.h"

namespace {

constexpr int kMaxPoles = 200;

FILE *open_bytes(const uint8_t *data, size_t size) {
  FILE *fp = std::tmpfile();
  if (fp == nullptr) return nullptr;
  if (size > 0) std::fwrite(data, 1, size, fp);
  std::rewind(fp);
  return fp;
}

// Largest coordinate of the Cartesian poles: the scale of rounding.
double extent(const TRVbsp_curve *cv) {
  double m = 1.0;
  for (int i = 0; i < cv->num_poles; ++i)
    for (int c = 0; c < 3; ++c) {
      const double w = cv->rational && cv->weights ? cv->weights[i] : 1.0;
      m = std::fmax(m, std::fabs(cv->poles[3 * i + c] / w));
    }
  return m;
}

// The point lies on the curve at par within dist_tol (and rounding at the
// curve's scale); a curve that cannot be evaluated there is not judged.
void expect_on(const TRVbsp_curve *cv, double par, const double *p) {
  double e[1][3];
  BSrc rc = 0;
  BScveval(cv, par, 0, e, &rc);
  if (rc != 0 || !std::isfinite(e[0][0]) || !std::isfinite(p[0])) return;
  const double d = std::sqrt((e[0][0] - p[0]) * (e[0][0] - p[0]) + (e[0][1] - p[1]) * (e[0][1] - p[1]) +
                             (e[0][2] - p[2]) * (e[0][2] - p[2]));
  const double tol = BSparameters[BSTOLDIST] * (1.0 + 1e-9) + 1e-12 * extent(cv);
  if (d > tol) std::abort();
}

void intersect(TRVbsp_curve *a, TRVbsp_curve *b) {
  TRVpoint ip[4], ep[4];
  double p0[4], p1[4], o0[4], o1[4];
  int n = 0, m = 0;
  TRVboolean pa = 0, oa = 0;
  TRVpoint *xp = nullptr, *xe = nullptr;
  double *x0 = nullptr, *x1 = nullptr, *y0 = nullptr, *y1 = nullptr;
  BSrc rc = 0;
  BScvcvint(a, b, 1, 4, 2, ip, p0, p1, ep, o0, o1, &n, &m, &pa, &oa, &xp, &x0, &x1, &xe, &y0, &y1, &rc);
  if (rc == 0) {
    const TRVpoint *P = pa ? xp : ip;
    const double *A = pa ? x0 : p0, *B = pa ? x1 : p1;
    for (int i = 0; i < n; ++i) {
      expect_on(a, A[i], P[i]);
      expect_on(b, B[i], P[i]);
    }
  }
  for (void *p : {static_cast<void *>(xp), static_cast<void *>(x0), static_cast<void *>(x1), static_cast<void *>(xe),
                  static_cast<void *>(y0), static_cast<void *>(y1)})
    if (p) BSdbgfree(p);
}

void measure(TRVbsp_curve *a, TRVbsp_curve *b) {
  int num = 0;
  double *p1 = nullptr, *p2 = nullptr, dist = 0.0;
  TRVpoint *q1 = nullptr, *q2 = nullptr;
  BSrc rc = 0;
  BSmdistcvcv(a, b, &num, &p1, &p2, &q1, &q2, &dist, &rc);
  if (rc != 0 && (p1 || p2 || q1 || q2)) std::abort();
  for (void *p : {static_cast<void *>(p1), static_cast<void *>(p2), static_cast<void *>(q1), static_cast<void *>(q2)})
    if (p) BSdbgfree(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  BSdbglev = 20;
  BSdbginit();
  double saved[BS_NUM_PARAMETERS];
  std::memcpy(saved, BSparameters, sizeof saved);
  FILE *fp = open_bytes(data, size);
  if (fp == nullptr) return 0;
  TRVbsp_curve *a = nullptr, *b = nullptr;
  BSrc ra = 0, rb = 0, frc = 0;
  BSreadcv(fp, &a, &ra);
  if (ra == 0) BSreadcv(fp, &b, &rb);
  std::fclose(fp);
  if (ra == 0 && rb == 0 && a->num_poles <= kMaxPoles && b->num_poles <= kMaxPoles) {
    intersect(a, b);
    intersect(b, a);
    measure(a, b);
  }
  if (a) BSfreecv(&frc, a);
  if (b) BSfreecv(&frc, b);
  if (std::memcmp(saved, BSparameters, sizeof saved) != 0) std::abort();
  if (BSlist_al.number != 0) std::abort();
  return 0;
}
