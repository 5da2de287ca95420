// Record and intersection helpers of the offset routines (internal).
#include "splinekit/internal/offset.h"

namespace splinekit::off {

namespace {
bool regrow(double **arr, std::int64_t count) {
  const int bytes = alloc_bytes(count, sizeof(double));
  if (bytes <= 0) return false;
  void *p = *arr ? BSdbgralloc(*arr, bytes) : BSdbgalloc(bytes);
  if (!p) return false;
  *arr = static_cast<double *>(p);
  return true;
}
}  // namespace

bool ensure_room(TRVbsp_curve *cv, TRVlong num_poles, TRVshort order, TRVboolean rational,
                 BSrc *rc) {
  if (!regrow(&cv->poles, std::int64_t{num_poles} * 3) ||
      !regrow(&cv->knots, std::int64_t{num_poles} + order)) {
    *rc = BSNOMEMORY;
    return false;
  }
  if (rational && !regrow(&cv->weights, num_poles)) {
    *rc = BSNOMEMORY;
    return false;
  }
  return true;
}

bool assign_grow(TRVbsp_curve *cv, const TRVbsp_curve *src, BSrc *rc) {
  if (!ensure_room(cv, src->num_poles, src->order, src->rational, rc)) return false;
  return copy_keep(src, cv, rc);
}

bool part_of(TRVbsp_curve *cv, double s0, double s1, OwnedCurve *out, BSrc *rc) {
  if (!out->alloc(cv->order, cv->num_poles, cv->rational, rc)) return false;
  const TRVboolean tst = 1;
  return BSactivsplt(rc, cv, &s0, &s1, out->cv, &tst) != 0;
}

bool point_curve(const double *pt, TRVshort order, TRVboolean rational, OwnedCurve *out,
                 BSrc *rc) {
  if (!out->alloc(order, order, rational, rc)) return false;
  BSptcvgen(pt, order, rational, out->cv, rc);
  return *rc == 0;
}

bool intersect(TRVbsp_curve *cv0, TRVbsp_curve *cv1, bool rem_dup, Hits *h, BSrc *rc) {
  TRVboolean pt_alloc = 0, ov_alloc = 0;
  TRVpoint *xpts = nullptr, *xends = nullptr;
  double *xp0 = nullptr, *xp1 = nullptr, *xo0 = nullptr, *xo1 = nullptr;
  int n = 0, nover = 0;
  BScvcvint(cv0, cv1, rem_dup ? 1 : 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, &n, &nover, &pt_alloc, &ov_alloc, &xpts, &xp0, &xp1, &xends, &xo0, &xo1,
            rc);
  const bool ok = *rc == 0;
  if (ok) {
    h->n_int = n;
    h->nover = nover;
    h->pts.resize(3 * static_cast<size_t>(n));
    h->par0.assign(xp0, xp0 + n);
    h->par1.assign(xp1, xp1 + n);
    for (int i = 0; i < n; ++i) {
      h->pts[3 * i] = xpts[i][0];
      h->pts[3 * i + 1] = xpts[i][1];
      h->pts[3 * i + 2] = xpts[i][2];
    }
    h->ends.resize(6 * static_cast<size_t>(nover));
    for (int i = 0; i < 2 * nover; ++i) {
      h->ends[3 * i] = xends[i][0];
      h->ends[3 * i + 1] = xends[i][1];
      h->ends[3 * i + 2] = xends[i][2];
    }
    h->over0.assign(xo0, xo0 + 2 * nover);
    h->over1.assign(xo1, xo1 + 2 * nover);
  }
  for (void *p : {static_cast<void *>(xpts), static_cast<void *>(xp0), static_cast<void *>(xp1),
                  static_cast<void *>(xends), static_cast<void *>(xo0), static_cast<void *>(xo1)})
    if (p) BSdbgfree(p);
  return ok;
}

bool self_intersect(TRVbsp_curve *cv, SelfHits *h, BSrc *rc) {
  double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr, *e = nullptr, *f = nullptr;
  int n = 0, nover = 0;
  BScv_slfint(rc, cv, &n, &a, &b, &nover, &c, &d, &e, &f);
  const bool ok = *rc == 0;
  if (ok) {
    h->n_int = n;
    h->nover = nover;
    h->a.assign(a, a + n);
    h->b.assign(b, b + n);
    h->c.assign(c, c + nover);
    h->d.assign(d, d + nover);
    h->e.assign(e, e + nover);
    h->f.assign(f, f + nover);
  }
  for (double *p : {a, b, c, d, e, f})
    if (p) BSdbgfree(p);
  return ok;
}

}  // namespace splinekit::off
