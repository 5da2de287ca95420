// The control points of a curve extended at its start or end to the
// parameter pa: the n new poles of the end span are polar values of that
// span's polynomial, so the continuation joins with every derivative and the
// other spans stay as they are.
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;

extern "C" void BSextpolcv1(int dim, TRVshort order, TRVlong num_poles, const double *poles_in,
                            const double *knots_in, double low_knot, double high_knot, double pa,
                            double *poles_out, double *knots_out, BSrc *rc) {
  RcScope status(rc, "BSextpolcv1");
  if (!poles_in || !knots_in || !poles_out || !knots_out) {
    status.fail(BSNULL);
    return;
  }
  if (order < 2 || order > splinekit::ext::kMaxOrder || num_poles < order || dim < 1 || dim > 4) {
    status.fail(BSINARG);
    return;
  }
  const bool at_start = pa < low_knot;
  if (!at_start && !(pa > high_knot)) {
    status.fail(BSINARG);
    return;
  }
  const int n = order - 1;
  // Argument sequence of the polar values and the span they belong to.
  double seq[32];
  int ikt = 0;
  if (at_start) {
    for (int i = 0; i < n; ++i) seq[i] = pa;
    for (int i = 0; i < n; ++i) seq[n + i] = knots_in[order + i];
    ikt = n;
  } else {
    for (int i = 0; i < n - 1; ++i) seq[i] = knots_in[num_poles - n + 1 + i];
    for (int i = 0; i < n; ++i) seq[n - 1 + i] = pa;
    ikt = static_cast<int>(num_poles) - 1;
  }
  double fresh[16 * 4];
  for (int j = 0; j < n; ++j) {
    BScvevpgbnd(dim, order, poles_in, knots_in, seq + j, ikt, fresh + dim * j, status.ptr());
    if (status.failed()) return;
  }
  const TRVlong num_knots = num_poles + order;
  if (poles_out != poles_in)
    for (TRVlong i = 0; i < dim * num_poles; ++i) poles_out[i] = poles_in[i];
  if (knots_out != knots_in)
    for (TRVlong i = 0; i < num_knots; ++i) knots_out[i] = knots_in[i];
  const TRVlong first = at_start ? 0 : num_poles - n;
  for (int j = 0; j < n; ++j)
    for (int c = 0; c < dim; ++c) poles_out[dim * (first + j) + c] = fresh[dim * j + c];
  for (int i = 0; i < order; ++i) {
    if (at_start) knots_out[i] = pa;
    else knots_out[num_knots - 1 - i] = pa;
  }
}
