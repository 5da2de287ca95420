// A curve reparametrised so that each of its smooth pieces (between interior
// knots of multiplicity order - 1) has a parameter length proportional to the
// length of its control polygon; the curve itself does not change.
#include "bs_eval.h"
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
using splinekit::ScratchArray;
namespace ext = splinekit::ext;

extern "C" TRVboolean BSarclnparc(BSrc *rc, TRVbsp_curve *curve) {
  RcScope status(rc, "BSarclnparc");
  if (!curve) return status.fail(BSNULL);
  if (!ext::usable_curve(curve)) return status.fail(BSINARG);
  const double *w = curve->rational ? curve->weights : nullptr;
  double knot_tol = 0.0;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles, w, &knot_tol,
             status.ptr());
  if (status.failed()) return FALSE;
  if (!BSnorkts(status.ptr(), &curve->order, &curve->num_poles, curve->knots)) return FALSE;
  if (curve->num_poles <= curve->order) return TRUE;
  const TRVlong np = curve->num_poles;
  ScratchArray<double, 100> tmul(np), len(np + 1);
  ScratchArray<int, 100> ind(np);
  if (!tmul.ok() || !len.ok() || !ind.ok()) return status.fail(BSNOSTKMEMORY);
  int m = 0;
  if (!BSfindmkts(status.ptr(), &curve->order, &curve->num_poles, curve->knots, &knot_tol, &m,
                  tmul.data(), ind.data()))
    return FALSE;
  if (m == 0) return TRUE;
  const double dist_tol = BSparameters[BSTOLDIST];
  double total = 0.0;
  for (int j = 0; j <= m; ++j) {
    const TRVlong first = j == 0 ? 0 : ind[j - 1] - 1;
    const TRVlong last = j == m ? np - 1 : ind[j] - 1;
    const TRVlong count = last - first + 1;
    double l = 0.0;
    if (!BScumdist(status.ptr(), &count, curve->poles + 3 * first, w ? w + first : nullptr, &l))
      return FALSE;
    if (l < dist_tol) l = 100.0 * knot_tol;
    total += l;
    len[j] = total;
  }
  if (!(total > 0.0)) return status.fail(BSDEGENERATE);
  for (int j = 0; j <= m; ++j) len[j] /= total;
  len[m] = 1.0;
  const int k = curve->order;
  double *t = curve->knots;
  // Maps the knots with indices [from, to) linearly from [s0, s1] onto [l0, l1].
  auto map = [t](TRVlong from, TRVlong to, double s0, double s1, double l0, double l1) {
    for (TRVlong i = from; i < to; ++i) t[i] = l0 + (t[i] - s0) * (l1 - l0) / (s1 - s0);
  };
  // Every old value is read before it is replaced: each piece reads only its
  // own interior knots and the old multiple-knot values kept in tmul.
  map(k, ind[0], 0.0, tmul[0], 0.0, len[0]);
  for (int j = 1; j < m; ++j) map(ind[j - 1] + k - 1, ind[j], tmul[j - 1], tmul[j], len[j - 1], len[j]);
  map(ind[m - 1] + k - 1, np, tmul[m - 1], 1.0, len[m - 1], 1.0);
  for (int j = 0; j < m; ++j)
    for (int i = 0; i < k - 1; ++i) t[ind[j] + i] = len[j];
  return TRUE;
}
