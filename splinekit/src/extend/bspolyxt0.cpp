// A curve extended to a target point span by span: its end span is continued
// as its own polynomial, doubling (or, for a straight or rational span,
// multiplying by ten) its parameter length up to three times, until the
// perpendicular from the target meets the continuation beyond the curve's
// end; a curve of several spans then tries one longer continuation by the
// ratio of the lengths. The piece up to the foot is joined to the curve.
#include "bs_analysis.h"
#include "bs_construct.h"
#include "bs_curves.h"
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

using Span = ext::LocalCurve<16, 32>;
using Extension = ext::LocalCurve<31, 47>;
using Piece = ext::LocalCurve<46, 62>;

// The last (end) or first (start) span of a two-span extension as a record of
// its own: the continuation beyond the span it was made from.
void continuation_span(const TRVbsp_curve *two, int side, Span *out) {
  const int k = two->order;
  const TRVlong first = side == 0 ? 0 : two->num_poles - k;
  for (int i = 0; i < k; ++i) {
    for (int c = 0; c < 3; ++c) out->poles[3 * i + c] = two->poles[3 * (first + i) + c];
    out->weights[i] = two->weights[first + i];
  }
  for (int i = 0; i < 2 * k; ++i) out->knots[i] = two->knots[first + i];
  out->attach();
  out->cv.order = static_cast<TRVshort>(k);
  out->cv.num_poles = k;
  out->cv.num_knots = 2 * k;
  out->cv.rational = 1;
  out->cv.periodic = 0;
  out->cv.non_uniform = 1;
  out->cv.planar = two->planar;
  out->cv.phy_closed = 0;
}

}  // namespace

extern "C" TRVboolean BSpolyxt0(BSrc *rc, const TRVbsp_curve *curve, const double *point,
                                const double *extpoint, TRVbsp_curve *excurve) {
  RcScope status(rc, "BSpolyxt0");
  if (!curve || !point || !extpoint || !excurve) return status.fail(BSNULL);
  if (!ext::usable_curve(curve) || !ext::finite3(point) || !ext::finite3(extpoint) ||
      curve->phy_closed)
    return status.fail(BSINARG);
  ext::TargetDecision dec;
  if (!ext::decide_target_extension(curve, point, extpoint, BSparameters[BSTOLSQDIST], false,
                                    excurve, &dec, status.ptr()))
    return FALSE;
  if (dec.done) return TRUE;
  auto *cv = const_cast<TRVbsp_curve *>(curve);
  const int side = dec.side;
  const double u = dec.u;
  const bool single = curve->num_poles == curve->order;

  // The end span with its own parameter values.
  Span b0;
  if (single) {
    if (!BScv_copy(status.ptr(), curve, &b0.cv)) return FALSE;
  } else {
    const int j = side == 0 ? curve->order - 1 : static_cast<int>(curve->num_poles) - 1;
    const TRVboolean plan = 1, clsd = 0;
    if (!BSspn_t_bz(status.ptr(), &j, cv, &b0.cv, &plan, &clsd)) return FALSE;
  }
  b0.cv.phy_closed = 0;

  Span cur, records[2];
  int num_records = 0;
  if (!BScv_copy(status.ptr(), &b0.cv, &cur.cv)) return FALSE;
  Extension latest;
  const TRVshort sd = static_cast<TRVshort>(side);
  bool found = false;
  double f = 0.0;
  for (int i = 0; i < 3 && !found; ++i) {
    latest.attach();
    if (!BSpoly_ext(status.ptr(), &cur.cv, &sd, &latest.cv)) return FALSE;
    if (!ext::foot_beyond(&latest.cv, extpoint, side, u, &f, &found, status.ptr())) return FALSE;
    if (found) break;
    if (latest.cv.num_poles == latest.cv.order) {
      cur.attach();
      if (!BScv_copy(status.ptr(), &latest.cv, &cur.cv)) return FALSE;
    } else {
      if (num_records == 2) break;
      continuation_span(&latest.cv, side, &records[num_records]);
      cur.attach();
      if (!BScv_copy(status.ptr(), &records[num_records].cv, &cur.cv)) return FALSE;
      ++num_records;
    }
  }
  // The far end of the cut: the curve's end, or the start of the continuation
  // records when the foot lies on a continuation of a continuation.
  double cut_end = u;
  if (found) {
    if (num_records > 0)
      cut_end = side == 0 ? ext::hi_knot(&latest.cv) : ext::lo_knot(&latest.cv);
  } else {
    if (single) return status.fail(BSNOSOLUTION);
    num_records = 0;
    double whole = 0.0, end_len = 0.0;
    double a = ext::lo_knot(curve), b = ext::hi_knot(curve);
    if (!BSarclength(status.ptr(), cv, &a, &b, &whole)) return FALSE;
    double a0 = ext::lo_knot(&b0.cv), b1 = ext::hi_knot(&b0.cv);
    if (!BSarclength(status.ptr(), &b0.cv, &a0, &b1, &end_len)) return FALSE;
    if (!(end_len > 0.0)) return status.fail(BSDEGENERATE);
    const double ratio = whole / end_len;
    const int factor = ratio < 1.0 ? 1 : (ratio > 1e6 ? 1000000 : static_cast<int>(ratio));
    latest.attach();
    BSpolyextfc(&b0.cv, sd, factor, &latest.cv, status.ptr());
    if (status.failed()) return FALSE;
    if (!ext::foot_beyond(&latest.cv, extpoint, side, u, &f, &found, status.ptr())) return FALSE;
    if (!found) return status.fail(BSNOSOLUTION);
  }
  Piece piece, joined;
  const TRVboolean no_plan = 0;
  if (!BSactivsplt(status.ptr(), &latest.cv, &f, &cut_end, &piece.cv, &no_plan)) return FALSE;
  TRVbsp_curve *add = &piece.cv;
  if (num_records == 2) {
    const TRVbsp_curve *first = side == 0 ? &piece.cv : &records[0].cv;
    const TRVbsp_curve *second = side == 0 ? &records[0].cv : &piece.cv;
    if (!BS2cvsto1(status.ptr(), first, second, &joined.cv)) return FALSE;
    add = &joined.cv;
  }
  const TRVbsp_curve *first = side == 0 ? add : curve;
  const TRVbsp_curve *second = side == 0 ? curve : add;
  if (!BS2cvsto1(status.ptr(), first, second, excurve)) return FALSE;
  return ext::finish_result(excurve, side, false, status.ptr()) ? TRUE : FALSE;
}
