// Pieces of a curve's offset chained one by one: the offsets of neighbouring
// pieces joined directly, through a corner piece, or (after a cut at their
// crossing) at their nearest ends.
#include <algorithm>

#include "splinekit/internal/offset.h"

namespace splinekit::off {

CurveList::~CurveList() {
  for (TRVbsp_curve *c : v)
    if (c) {
      BSrc own = 0;
      BSfreecv(&own, c);
    }
}

bool corner_delta(const TRVbsp_curve *piece, double *delta, BSrc *rc) {
  double kt = 0.0;
  if (!knot_tol(piece, &kt, rc)) return false;
  *delta = 1.1 * kt;
  return true;
}

bool join(TRVbsp_curve *a, TRVbsp_curve *b, bool combine, OwnedCurve *out, BSrc *rc) {
  TRVshort order = 0, rational = 0;
  TRVlong np = 0;
  BSofupdeg(a, b, &order, &rational, &np, rc);
  if (*rc != 0) return false;
  if (!out->alloc(order, np, rational, rc)) return false;
  a->phy_closed = 0;
  b->phy_closed = 0;
  if (combine)
    BScomb2cvs(a, b, out->cv, rc);
  else
    BSmergecvnn(a, b, out->cv, rc);
  if (*rc != 0) return false;
  out->cv->phy_closed = 0;
  return true;
}

void adopt(OwnedCurve *dst, OwnedCurve *src) {
  dst->reset();
  dst->cv = src->take();
}

bool OffsetChain::join_pending(double te, bool had_gap, bool had_int, BSrc *jrc) {
  const double dist_tol = BSparameters[BSTOLDIST];
  OwnedCurve joined;
  if (!had_gap && !had_int) {
    BSofrparcv(off2.cv, tmid, te, jrc);
    if (*jrc != 0) return false;
    if (!join(off1.cv, off2.cv, true, &joined, jrc)) return false;
    adopt(&off1, &joined);
    return true;
  }
  OwnedCurve corner;
  if (had_int) {
    // Match the ends in x and y; the crossing left them at one point.
    double e1[3], s1[3], e2[3], s2[3];
    cart_pole(off1.cv, off1.cv->num_poles - 1, e1);
    cart_pole(off1.cv, 0, s1);
    cart_pole(off2.cv, 0, s2);
    cart_pole(off2.cv, off2.cv->num_poles - 1, e2);
    auto xy = [](const double *a, const double *b) { return std::hypot(a[0] - b[0], a[1] - b[1]); };
    const double *pairs[4][2] = {{e1, s2}, {e1, e2}, {s1, e2}, {s1, s2}};
    int m = -1;
    for (int q = 0; q < 4 && m < 0; ++q)
      if (xy(pairs[q][0], pairs[q][1]) < dist_tol) m = q;
    if (m < 0) {
      // No pair within the tolerance: connect the two nearest ends.
      m = 0;
      for (int q = 1; q < 4; ++q)
        if (xy(pairs[q][0], pairs[q][1]) < xy(pairs[m][0], pairs[m][1])) m = q;
    }
    if (dist3(pairs[m][0], pairs[m][1]) < dist_tol) {
      BSofrparcv(off2.cv, tmid, te, jrc);
      if (*jrc != 0) return false;
      if (!join(off1.cv, off2.cv, false, &joined, jrc)) return false;
      adopt(&off1, &joined);
      return true;
    }
    if (!corner.alloc(2, 2, 0, jrc)) return false;
    copy3(pairs[m][0], corner.cv->poles);
    copy3(pairs[m][1], corner.cv->poles + 3);
    const double kn[4] = {0, 0, 1, 1};
    std::copy(kn, kn + 4, corner.cv->knots);
    corner.cv->non_uniform = 1;
  } else {
    adopt(&corner, &off12);
  }
  double delta = 0.0;
  if (!corner_delta(corner.cv, &delta, jrc)) return false;
  const double ce = tmid + 2.0 * delta;
  BSofrparcv(corner.cv, tmid, ce, jrc);
  if (*jrc != 0) return false;
  OwnedCurve j1;
  if (!join(off1.cv, corner.cv, false, &j1, jrc)) return false;
  BSofrparcv(off2.cv, ce, std::max(te, ce + delta), jrc);
  if (*jrc != 0) return false;
  if (!join(j1.cv, off2.cv, false, &joined, jrc)) return false;
  adopt(&off1, &joined);
  return true;
}

}  // namespace splinekit::off
