// End contacts of two segments: the ends of segment 2 on segment 1, then the
// ends of segment 1 on segment 2, within the overlap tolerance; at most two
// contacts, ascending on segment 1.
#include <utility>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

struct Found {
  int n = 0;
  TRVpoint *pts;
  double *p1, *p2;
  bool within = false;
};

// Foot of q on the segment a-b (parameter t clamped to [0, 1]); FALSE with
// BSDEGENERATE for a segment shorter than basis_tol. *contact when q lies
// within the overlap tolerance of its foot, *close when within dist_tol.
TRVboolean intBSlnendpt(const double *a, const double *b, const double *q, double *foot, double *t, bool *contact,
                        bool *close, BSrc *rc) {
  const double basis = BSparameters[BSTOLBASIS];
  const double ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double len2 = splinekit::dot3(ab, ab);
  if (len2 < basis * basis) {
    *rc = BSDEGENERATE;
    return FALSE;
  }
  const double aq[3] = {q[0] - a[0], q[1] - a[1], q[2] - a[2]};
  double s = splinekit::dot3(aq, ab) / len2;
  s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
  for (int c = 0; c < 3; ++c) foot[c] = a[c] + s * ab[c];
  *t = s;
  const double d2 = splinekit::dist3_sq(foot, q);
  const double ov = splinekit::overlap_tol();
  *contact = d2 < ov * ov;
  *close = *contact && d2 < splinekit::dist_sqtol();
  return TRUE;
}

// Counts a contact unless its foot repeats the first one.
void outBSlnendpt(Found &f, const double *foot, double u, double v, bool close) {
  if (f.n > 0 && splinekit::dist3_sq(foot, f.pts[0]) < splinekit::dist_sqtol()) return;
  splinekit::copy3(foot, f.pts[f.n]);
  f.p1[f.n] = u;
  f.p2[f.n] = v;
  ++f.n;
  if (close) f.within = true;
}

}  // namespace

extern "C" void BSlnendpt(const double *pt11, const double *pt12, const double *pt21, const double *pt22,
                          int *n_int, TRVpoint *intpts, double *par1, double *par2, TRVboolean *within_dist,
                          BSrc *rc) {
  RcScope status(rc, "BSlnendpt");
  *n_int = 0;
  *within_dist = FALSE;
  Found f;
  f.pts = intpts;
  f.p1 = par1;
  f.p2 = par2;
  double foot[3], t = 0.0;
  bool contact = false, close = false;
  // The ends of segment 2 on segment 1.
  const double *ends2[2] = {pt21, pt22};
  for (int e = 0; e < 2; ++e) {
    if (!intBSlnendpt(pt11, pt12, ends2[e], foot, &t, &contact, &close, status.ptr())) return;
    if (contact) outBSlnendpt(f, foot, t, e, close);
  }
  bool done = false;
  if (f.n == 2 && f.p1[0] == f.p1[1]) {
    f.n = 1;
    done = true;
  }
  // The ends of segment 1 on segment 2 while fewer than two are known.
  const double *ends1[2] = {pt11, pt12};
  for (int e = 0; e < 2 && !done && f.n < 2; ++e) {
    if (!intBSlnendpt(pt21, pt22, ends1[e], foot, &t, &contact, &close, status.ptr())) return;
    if (!contact) continue;
    outBSlnendpt(f, foot, e, t, close);
    if (f.n == 2 && (f.p1[0] == f.p1[1] || f.p2[0] == f.p2[1])) {
      f.n = 1;
      done = true;
    }
  }
  if (f.n == 2 && f.p1[1] < f.p1[0]) {
    double tmp[3];
    splinekit::copy3(intpts[0], tmp);
    splinekit::copy3(intpts[1], intpts[0]);
    splinekit::copy3(tmp, intpts[1]);
    std::swap(par1[0], par1[1]);
    std::swap(par2[0], par2[1]);
  }
  *n_int = f.n;
  *within_dist = f.within ? TRUE : FALSE;
}
