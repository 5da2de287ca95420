// Fuzz target of the intersections and the curve-to-curve minimum distance:
// the input holds two curves and optionally a surface in the text form, one
// after the other. Curves that read (order up to 16 and at most 200 poles,
// so that one input stays quick) are intersected both ways, with caller
// arrays too small for some results, and measured; the first is cut by the
// plane through the second's first pole, intersected with itself and
// classified against fences over the second (its polygon and, closed and
// planar, the curve itself); a surface that reads (at most 400 poles) is
// intersected with the first curve. With the tracked allocator at level 20,
// a guard overwritten, a block left behind, a changed tolerance table or a
// returned point off its curve by more than dist_tol aborts.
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
constexpr long kMaxSurfacePoles = 400;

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

// The plane through the midpoint of b's first and middle poles, normal
// along their difference (a zero vector gives the zero-normal failure).
void plane(TRVbsp_curve *a, const TRVbsp_curve *b) {
  const int n = static_cast<int>(a->num_poles);
  double *work = static_cast<double *>(std::malloc(sizeof(double) * 6 * static_cast<size_t>(n)));
  if (work == nullptr) return;
  double *pts = work, *u = work + 3 * n, *sa = work + 4 * n, *sb = work + 5 * n;
  const double w0 = b->rational && b->weights ? b->weights[0] : 1.0;
  const long last = b->num_poles / 2;
  const double wl = b->rational && b->weights ? b->weights[last] : 1.0;
  double point[3], normal[3];
  for (int c = 0; c < 3; ++c) {
    normal[c] = b->poles[3 * last + c] / wl - b->poles[c] / w0;
    point[c] = b->poles[c] / w0 + 0.5 * normal[c];
  }
  int ni = 0, ns = 0;
  BSrc rc = 0;
  BSpl_cv_int(&rc, a, point, normal, &ni, pts, u, &ns, sa, sb);
  if (ni > n || ns > n) std::abort();
  if (rc == 0)
    for (int i = 0; i < ni; ++i) expect_on(a, u[i], pts + 3 * i);
  std::free(work);
}

void self(TRVbsp_curve *a) {
  int n = 0, m = 0;
  double *p[6] = {};
  BSrc rc = 0;
  BScv_slfint(&rc, a, &n, &p[0], &p[1], &m, &p[2], &p[3], &p[4], &p[5]);
  for (int i = 0; rc == 0 && i < n; ++i)
    if (p[0][i] > p[1][i]) std::abort();
  for (double *q : p)
    if (q) BSdbgfree(q);
}

// Fences over b: its Cartesian poles as a closed polygon in z = 0, and b
// itself as a curve fence; the height's sign from b's pole count.
void fences(TRVbsp_curve *a, TRVbsp_curve *b) {
  const long n = b->num_poles;
  TRVpoint *poly = static_cast<TRVpoint *>(std::malloc(sizeof(TRVpoint) * static_cast<size_t>(n + 1)));
  if (poly == nullptr) return;
  for (long i = 0; i < n; ++i) {
    const double w = b->rational && b->weights ? b->weights[i] : 1.0;
    poly[i][0] = b->poles[3 * i] / w;
    poly[i][1] = b->poles[3 * i + 1] / w;
    poly[i][2] = 0.0;
  }
  for (int c = 0; c < 3; ++c) poly[n][c] = poly[0][c];
  const double height = n % 2 ? 1.0 : -1.0;
  TRVrt_prism rp{};
  for (int i = 0; i < 4; ++i) rp.matrix[5 * i] = 1.0;
  rp.polygon.num_points = n + 1;
  rp.polygon.points = poly;
  rp.height = height;
  int ind = -1;
  BSrc rc = 0;
  BScv_in_fnc(&rp, a, &ind, &rc);
  if (rc == 0 && (ind < 0 || ind > 2)) std::abort();
  TRVcv_prism cp{};
  for (int i = 0; i < 4; ++i) cp.matrix[5 * i] = 1.0;
  cp.curve = *b;
  cp.height = height;
  rc = 0;
  ind = -1;
  BScvincvfnc(&cp, a, &ind, &rc);
  if (rc == 0 && (ind < 0 || ind > 2)) std::abort();
  std::free(poly);
}

void surface(TRVbsp_curve *a, TRVbsp_surface *sf) {
  const double trng[2] = {a->knots[a->order - 1], a->knots[a->num_poles]};
  const double urng[2] = {sf->u_knots[sf->u_order - 1], sf->u_knots[sf->u_num_poles]};
  const double vrng[2] = {sf->v_knots[sf->v_order - 1], sf->v_knots[sf->v_num_poles]};
  TRVpoint ip[4];
  double tp[4], uv[4][2];
  int n = 0, m = 0;
  TRVboolean pa = 0, oa = 0;
  TRVpoint *xp = nullptr, *xo = nullptr;
  double *xt = nullptr, *xto = nullptr;
  double(*xuv)[2] = nullptr;
  double(*xuvo)[2] = nullptr;
  BSrc rc = 0;
  BScvsfintrg(a, sf, trng, urng, vrng, 4, ip, tp, uv, 0, nullptr, nullptr, nullptr, 1, &n, &m, &pa, &oa, &xp, &xt,
              &xuv, &xo, &xto, &xuvo, &rc);
  if (rc == 0) {
    const TRVpoint *P = pa ? xp : ip;
    const double *T = pa ? xt : tp;
    for (int i = 0; i < n; ++i) expect_on(a, T[i], P[i]);
  }
  for (void *p : {static_cast<void *>(xp), static_cast<void *>(xt), static_cast<void *>(xuv), static_cast<void *>(xo),
                  static_cast<void *>(xto), static_cast<void *>(xuvo)})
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
  TRVbsp_surface *sf = nullptr;
  BSrc ra = 0, rb = 0, rs = 1, frc = 0;
  BSreadcv(fp, &a, &ra);
  if (ra == 0) BSreadcv(fp, &b, &rb);
  if (ra == 0 && rb == 0) {
    rs = 0;
    BSreadsf(fp, &sf, &rs);
  }
  std::fclose(fp);
  if (ra == 0 && rb == 0 && a->num_poles <= kMaxPoles && b->num_poles <= kMaxPoles) {
    intersect(a, b);
    intersect(b, a);
    measure(a, b);
    plane(a, b);
    self(a);
    fences(a, b);
    if (rs == 0 && sf->u_num_poles * sf->v_num_poles <= kMaxSurfacePoles) surface(a, sf);
  }
  if (a) BSfreecv(&frc, a);
  if (b) BSfreecv(&frc, b);
  if (sf) BSfreesf(&frc, sf);
  if (std::memcmp(saved, BSparameters, sizeof saved) != 0) std::abort();
  if (BSlist_al.number != 0) std::abort();
  return 0;
}
