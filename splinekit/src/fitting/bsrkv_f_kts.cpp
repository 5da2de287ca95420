// Rank vectors of all interior knots of a curve; the copies of a multiple
// knot are ranked by removing them one after the other, so their ranks add up.
#include <cmath>

#include "bs_fitting.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

// Fills ranks with three values for each of the np - k interior knots, in knot order. A simple
// knot takes one call of BSrm_kt_app; a multiple knot takes one call per copy, each working on the
// curve that the call before left behind.
extern "C" void BSrkv_f_kts(const TRVbsp_curve *curve, double *ranks, BSrc *rc) {
  RcScope status(rc, "BSrkv_f_kts");
  const int k = curve->order, np = curve->num_poles;
  const double *t = curve->knots;
  const double knot_tol = BSparameters[BSTOLKNOT];
  auto eq = [&](double a, double b) { return std::fabs(a - b) < knot_tol; };
  ScratchArray<double, 300> pa(3 * static_cast<std::int64_t>(np)), pb(3 * static_cast<std::int64_t>(np));
  ScratchArray<double, 116> ka(np + k), kb(np + k);
  if (!pa.ok() || !pb.ok() || !ka.ok() || !kb.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  TRVbsp_curve ra{}, rb{};
  ra.poles = pa.data();
  ra.knots = ka.data();
  rb.poles = pb.data();
  rb.knots = kb.data();
  for (int i = k; i <= np - 1;) {
    double *row = ranks + 3 * (i - k);
    const bool left = eq(t[i], t[i - 1]), right = eq(t[i], t[i + 1]) && i + 1 <= np - 1;
    if (!left && !right) {
      BSrm_kt_app(curve, i, nullptr, row, status.ptr());
      if (status.failed()) return;
      ++i;
      continue;
    }
    int m = 2;
    // The bound stops the count at k - 1 copies, 3 for order 4, which is the most BSrm_kt_app
    // accepts.
    for (int j = 1; j <= k - 3 && i + j + 1 <= np - 1 && eq(t[i + j], t[i + j + 1]); ++j) ++m;
    const TRVbsp_curve *from = curve;
    TRVbsp_curve *to = &ra;
    for (int s = 1; s <= m; ++s) {
      double *r = ranks + 3 * (i - k + s - 1);
      // The last copy goes first, so the indices of the remaining copies stay valid.
      BSrm_kt_app(from, i + m - s, to, r, status.ptr());
      if (status.failed()) return;
      if (s > 1)
        for (int c = 0; c < 3; ++c) r[c] += r[c - 3];
      from = to;
      // Source and target alternate between two buffers, so a curve is never written over while it
      // is read.
      to = to == &ra ? &rb : &ra;
    }
    i += m;
  }
}
