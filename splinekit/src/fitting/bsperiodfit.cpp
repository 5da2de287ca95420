// Poles of a periodic curve with fixed knots from points with fixed
// parameters, by a dense least-squares solve over the distinct poles.
#include <algorithm>

#include "bs_eval.h"
#include "bs_fitting.h"
#include "bs_solve.h"
#include "splinekit/internal/fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

// Fits the distinct poles of a periodic curve to points by one dense system. PeriodicLayout
// decides which point feeds each row and which column each pole folds into; BShousehld solves the
// system into solm, and the result is written to poles and repeated around the period. cmat, rtsd
// and solm are work space of the caller.
extern "C" void BSperiodfit(int num_pts, const double *points, const double *par, const int *spn,
                            TRVshort order, int num_poles, const double *knots, int dim, int nd,
                            double *cmat, double *rtsd, double *solm, double *poles, BSrc *rc) {
  RcScope status(rc, "BSperiodfit");
  const int k = order;
  const splinekit::PeriodicLayout lay(k, num_poles, num_pts);
  if (k < 1 || k > 100 || nd < 1 || nd > dim || lay.crow < 0 || lay.ccol < 1 ||
      (lay.crow == 0 && lay.ccol == 0)) {
    status.fail(BSINARG);
    return;
  }
  for (int q = 0; q < num_poles; ++q)
    for (int c = nd; c < dim; ++c) poles[static_cast<std::ptrdiff_t>(q) * dim + c] = 0.0;
  double b[100];
  for (int r = 0; r < lay.crow; ++r) {
    const int pt = lay.point_of_row(r);
    const double *data = points + static_cast<std::ptrdiff_t>(pt) * dim;
    for (int c = 0; c < nd; ++c) rtsd[static_cast<std::ptrdiff_t>(r) * nd + c] = data[c];
    double *row = cmat + static_cast<std::ptrdiff_t>(r) * lay.ccol;
    for (int j = 0; j < lay.ccol; ++j) row[j] = 0.0;
    BSmansf0(status.ptr(), k, knots, spn[pt], par[pt], b);
    if (status.failed()) return;
    const int fp = spn[pt] - k + 1;
    // Adds instead of assigning, because several poles can fold into one column: with order 4 and
    // 3 distinct poles, four values share three columns.
    for (int m = 0; m < k; ++m) row[lay.column(fp + m)] += b[m];
  }
  if (!BShousehld(status.ptr(), &lay.crow, &lay.ccol, cmat, &nd, rtsd, solm)) return;
  for (int c = 0; c < lay.ccol; ++c)
    for (int d = 0; d < nd; ++d)
      poles[static_cast<std::ptrdiff_t>(c + lay.h) * dim + d] = solm[static_cast<std::ptrdiff_t>(c) * nd + d];
  // Has to follow the loop above, since the repeated poles are copies of the distinct ones.
  lay.copy_wrapped(poles, dim);
}
