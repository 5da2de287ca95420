// Every perpendicular foot from a point onto a curve, span by span, with the
// spans made wholly of feet (arcs about the point) merged into intervals.
#include <vector>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;
using splinekit::ScratchArray;

namespace {

// States between spans.
enum : int {
  kNoFootAtEnd = 1,    // the previous span did not end in a foot
  kFootAtEnd = 2,      // the previous span's last foot was at its end
  kOpenInterval = 3,   // an interval is open that began without a foot
  kOpenAfterFoot = 4,  // an interval is open whose start carries the last listed foot
};

}  // namespace

TRVboolean BSnormals(BSrc *rc, TRVbsp_curve *curve, const double *point, TRVshort *n,
                     double **pars, TRVshort *k, double **inpars) {
  RcScope status(rc, "BSnormals");
  *n = 0;
  *k = 0;
  // Cleared on entry so that the caller can always tell whether an array is
  // handed out.
  *pars = nullptr;
  *inpars = nullptr;
  if (!curve->rational) curve->weights = nullptr;
  if (curve->order < 2 || curve->order > 16) return status.fail(BSINARG);
  const double *t = curve->knots;
  double knot_tol = 0.0;
  BScvkttol2(curve->order, t, curve->num_poles, curve->poles, curve->weights, &knot_tol,
             status.ptr());
  if (status.failed()) return FALSE;
  ScratchArray<int, 100> spans(curve->num_poles - curve->order + 1);
  if (!spans.ok()) return status.fail(BSNOSTKMEMORY);
  int num = 0;
  {
    ScopedParameter slot(BSTOLKNOT, knot_tol);
    BScvndegspn(curve, &num, spans.data(), status.ptr());
  }
  if (status.failed()) return FALSE;
  std::vector<double> feet, bounds;
  int state = kNoFootAtEnd;
  BSpoly rows;
  ScratchArray<double, 100> roots(3 * static_cast<long>(curve->order) - 4);
  if (!roots.ok()) return status.fail(BSNOSTKMEMORY);
  const double zero = 0.0, one = 1.0;
  for (int s = 0; s < num; ++s) {
    const int j = spans[s];
    int deg_ind = 0, nc = 0;
    if (!BSspnpow01(status.ptr(), curve, &j, &deg_ind, &nc, rows)) return FALSE;
    if (deg_ind == 1) continue;
    const TRVshort nc_s = static_cast<TRVshort>(nc);
    TRVshort m = 0;
    if (!BSperpr(status.ptr(), &nc_s, rows, &zero, &one, point, &m, roots.data())) return FALSE;
    const double a = t[j], len = t[j + 1] - t[j];
    if (m < 0) {
      if (state == kNoFootAtEnd || state == kFootAtEnd) {
        bounds.push_back(a);
        bounds.push_back(t[j + 1]);
        state = state == kNoFootAtEnd ? kOpenInterval : kOpenAfterFoot;
      } else {
        bounds.back() = t[j + 1];
      }
      continue;
    }
    if (m == 0) {
      state = kNoFootAtEnd;
      continue;
    }
    const bool skip_first = state != kNoFootAtEnd && roots[0] <= knot_tol;
    const int replace_at = skip_first ? 1 : 0;
    for (int i = skip_first ? 1 : 0; i < m; ++i) {
      const double par = a + len * roots[i];
      if (state == kOpenAfterFoot && i == replace_at && !feet.empty()) feet.back() = par;
      else feet.push_back(par);
    }
    state = roots[m - 1] >= 1.0 - knot_tol ? kFootAtEnd : kNoFootAtEnd;
  }
  if (state == kOpenAfterFoot && !feet.empty()) feet.pop_back();
  if (feet.size() > 0x7fff || bounds.size() / 2 > 0x7fff) return status.fail(BSINARG);
  if (!feet.empty()) {
    double *out = splinekit::alloc_doubles(static_cast<long>(feet.size()));
    if (!out) return status.fail(BSNOSTKMEMORY);
    for (size_t i = 0; i < feet.size(); ++i) out[i] = feet[i];
    *pars = out;
    *n = static_cast<TRVshort>(feet.size());
  }
  if (!bounds.empty()) {
    double *out = splinekit::alloc_doubles(static_cast<long>(bounds.size()));
    if (!out) return status.fail(BSNOSTKMEMORY);
    for (size_t i = 0; i < bounds.size(); ++i) out[i] = bounds[i];
    *inpars = out;
    *k = static_cast<TRVshort>(bounds.size() / 2);
  }
  return TRUE;
}
