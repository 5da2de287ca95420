// The offset poles that belong to one span of a control polygon: end poles
// moved perpendicular to their legs, interior poles to the miter points.
#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

// End pole `end` (0 or n - 1) moved perpendicular to its leg; where the leg
// to its neighbour has no length (its poles one point within rounding,
// same_pole_xy: a leg of a few units in the last place points anywhere),
// the leg runs to the first pole, searched away from the end, that differs
// from it in x or y (end_leg).
bool end_pole(const TRVbsp_curve *p, TRVlong end, double d, const double *normal, int right_side,
              TRVbsp_curve *q, BSrc *rc) {
  const TRVlong n = p->num_poles;
  double pe[3], pk[3], v[3], perp[3];
  cart_pole(p, end, pe);
  cart_pole(p, end == 0 ? 1 : n - 2, pk);
  if (end == 0)
    sub3(pk, pe, v);
  else
    sub3(pe, pk, v);
  if ((same_pole_xy(pe, pk) || !unit_perp(v, normal, perp)) &&
      (!end_leg(p, end != 0, v) || !unit_perp(v, normal, perp))) {
    *rc = BSDEGENERATE;
    return false;
  }
  double qp[3];
  qp[0] = pe[0] + right_side * d * perp[0];
  qp[1] = pe[1] + right_side * d * perp[1];
  qp[2] = 0.0;
  double w = 1.0;
  if (p->rational) {
    w = p->weights[end];
    if (q->rational) q->weights[end] = w;
  }
  if (!q->rational) w = 1.0;
  for (int c = 0; c < 3; ++c) q->poles[3 * end + c] = qp[c] * w;
  return true;
}

}  // namespace

extern "C" void BSsetspn(int i, TRVbsp_curve *p_curve, double d, double *nor_vec, int right_side,
                         TRVbsp_curve *q_curve, BSrc *rc) {
  RcScope status(rc, "BSsetspn");
  if (!p_curve || !q_curve || !nor_vec || !p_curve->poles || !q_curve->poles) {
    status.fail(BSNULL);
    return;
  }
  const int k = p_curve->order;
  const TRVlong n = p_curve->num_poles;
  if (i < k - 1 || i > n - 1 || n < 2) {
    status.fail(BSINARG);
    return;
  }
  if (i == k - 1) {
    if (!end_pole(p_curve, 0, d, nor_vec, right_side, q_curve, status.ptr())) return;
    for (int j = 1; j <= k - 3; ++j) {
      BSsetq(j, p_curve, d, nor_vec, right_side, q_curve, status.ptr());
      if (status.failed()) return;
    }
  }
  if (i >= 2) {
    BSsetq(i - 1, p_curve, d, nor_vec, right_side, q_curve, status.ptr());
    if (status.failed()) return;
  }
  if (i < n - 1) {
    BSsetq(i, p_curve, d, nor_vec, right_side, q_curve, status.ptr());
  } else {
    end_pole(p_curve, n - 1, d, nor_vec, right_side, q_curve, status.ptr());
  }
}
