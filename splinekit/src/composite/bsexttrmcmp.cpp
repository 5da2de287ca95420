// The gap between the end of one offset piece and the start of the next
// closed when they do not cross: polynomial extensions of both (within a
// growth limit set by the two distances), a tangent line of the first or of
// the second, or a connecting line.
#include <algorithm>

#include "splinekit/internal/offset.h"

using namespace splinekit;
using namespace splinekit::off;

namespace {

double growth_factor(double dmin, double dmax) {
  if (!(dmax > 0.0)) return 1.0;  // both distances 0: the ratio has no meaning
  const double q = dmin / dmax;
  if (q <= 0.3) return 3.0;
  if (q <= 0.5) return 2.0;
  if (q <= 0.8) return 1.5;
  return 1.0;
}

double whole_length(TRVbsp_curve *cv, BSrc *rc) {
  return ext::arc_length_between(cv, lo_knot(cv), hi_knot(cv), rc);
}

// Intersection of two curves in the plane z = 0; the crossing with the
// largest parameter on the first.
bool flat_crossing(TRVbsp_curve *c0, TRVbsp_curve *c1, bool *met, double *r, double *s,
                   BSrc *rc) {
  FlatZ f0(c0), f1(c1);
  if (!f0.flatten() || !f1.flatten()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  Hits h;
  if (!intersect(c0, c1, false, &h, rc)) return false;
  *met = h.n_int > 0;
  if (!*met) return true;
  int best = 0;
  for (int i = 1; i < h.n_int; ++i)
    if (h.par0[i] > h.par0[best]) best = i;
  *r = h.par0[best];
  *s = h.par1[best];
  return true;
}

bool hom_point(const TRVbsp_curve *cv, double par, double *hw, BSrc *rc) {
  BScvarrev0w(cv, 1, &par, hw, rc);
  return *rc == 0;
}

// Merges `a` then `b` (ends meeting) into dst, which must have room.
bool merge_into(const TRVbsp_curve *a, const TRVbsp_curve *b, TRVbsp_curve *dst, BSrc *rc) {
  const TRVbsp_curve *lo = a->order <= b->order ? a : b;
  const TRVbsp_curve *hi = lo == a ? b : a;
  const TRVlong room = a->num_poles + b->num_poles +
                       (lo->num_poles - lo->order + 2) * (hi->order - lo->order);
  OwnedCurve merged;
  if (!merged.alloc(hi->order, room, a->rational || b->rational, rc)) return false;
  if (!BSmerge_cv(rc, a, b, merged.cv)) return false;
  return BScv_copy(rc, merged.cv, dst) != 0;
}

}  // namespace

extern "C" void BSexttrmcmp(TRVbsp_curve *off1, TRVbsp_curve *off2, double d1, double d2,
                            TRVshort *after_int, double *ret_pt, TRVbsp_curve **line,
                            TRVshort *polyext, TRVbsp_curve *new_off1, TRVbsp_curve *new_off2,
                            BSrc *rc) {
  RcScope status(rc, "BSexttrmcmp");
  (void)ret_pt;
  if (!off1 || !off2 || !after_int || !line || !polyext || !new_off1 || !new_off2) {
    status.fail(BSNULL);
    return;
  }
  const double dmax = std::max(d1, d2), dmin = std::min(d1, d2);
  const double L = growth_factor(dmin, dmax) * dmax;
  const double dist_tol = BSparameters[BSTOLDIST];

  // Polynomial extensions of both ends; not of an end where poles repeat
  // (the offset of a piece cut at a cusp of equal poles): the polynomial
  // stops there and, of even degree, turns back beyond it.
  double e1[3], e1p[3], s2[3], s2p[3];
  cart_pole(off1, off1->num_poles - 1, e1);
  cart_pole(off1, std::max<TRVlong>(off1->num_poles - 2, 0), e1p);
  cart_pole(off2, 0, s2);
  cart_pole(off2, std::min<TRVlong>(1, off2->num_poles - 1), s2p);
  if (!same_pole_xy(e1, e1p) && !same_pole_xy(s2, s2p)) {
    const int sides[2] = {1, 0};
    BSrc own = 0;
    BSpolyxcvcv(off1, off2, sides, new_off1, new_off2, &own);
    if (own != 0 && own != BSPARALLEL) {
      status.fail(own);
      return;
    }
    if (own == 0) {
      const double l1 = whole_length(off1, status.ptr());
      if (status.failed()) return;
      const double l2 = whole_length(off2, status.ptr());
      if (status.failed()) return;
      const double n1 = whole_length(new_off1, status.ptr());
      if (status.failed()) return;
      const double n2 = whole_length(new_off2, status.ptr());
      if (status.failed()) return;
      if (!(n1 - l1 > L) && !(n2 - l2 > L)) {
        *polyext = 1;
        collapse_lengthened_line(off1, new_off1);
        collapse_lengthened_line(off2, new_off2);
        return;
      }
    }
  }
  *polyext = 0;
  if (!BScv_copy(status.ptr(), off1, new_off1) || !BScv_copy(status.ptr(), off2, new_off2)) return;
  TRVboolean degen = 0;
  BStstcvdegn(new_off1, &degen, status.ptr());
  if (status.failed()) return;
  if (degen) {
    // A point curve becomes the segment from its point to the start of the
    // second curve, in its own order.
    double p[3], q[3];
    cart_pole(new_off1, 0, p);
    cart_pole(new_off2, 0, q);
    const double s = lo_knot(new_off1), e = hi_knot(new_off1);
    BSlngenord(p, q, new_off1->order, new_off1->rational, new_off1, status.ptr());
    if (status.failed()) return;
    BSofrparcv(new_off1, s, e, status.ptr());
    return;
  }
  double A[3], Ap[3], B[3], Bp[3], tA[3], tB[3];
  cart_pole(new_off1, new_off1->num_poles - 1, A);
  cart_pole(new_off1, new_off1->num_poles - 2, Ap);
  cart_pole(new_off2, 0, B);
  cart_pole(new_off2, 1, Bp);
  sub3(A, Ap, tA);
  sub3(Bp, B, tB);
  // Past poles that repeat at an end, the leg to the first other pole.
  if (same_pole_xy(A, Ap) && !end_leg(new_off1, true, tA)) tA[0] = tA[1] = tA[2] = 0.0;
  if (same_pole_xy(B, Bp) && !end_leg(new_off2, false, tB)) tB[0] = tB[1] = tB[2] = 0.0;
  if (!BSnorvec(status.ptr(), tA) || !BSnorvec(status.ptr(), tB)) return;

  if (L > dist_tol) {
    // Forward tangent of the first curve.
    ext::LocalCurve<2, 4> ln;
    double A1[3];
    for (int c = 0; c < 3; ++c) A1[c] = A[c] + L * tA[c];
    A1[2] = A[2];
    int type = 0;
    if (!BSlngen(status.ptr(), A, A1, &ln.cv, &type)) return;
    bool met = false;
    double r = 0, s = 0;
    if (!flat_crossing(&ln.cv, new_off2, &met, &r, &s, status.ptr())) return;
    if (met) {
      double hl[4], h2[4];
      if (!hom_point(&ln.cv, r, hl, status.ptr()) || !hom_point(new_off2, s, h2, status.ptr()))
        return;
      const double range1[2] = {lo_knot(new_off1), hi_knot(new_off1)};
      const double range2[2] = {lo_knot(new_off2), hi_knot(new_off2)};
      const double pt[3] = {h2[0] / h2[3], h2[1] / h2[3], h2[2] / h2[3]};
      if (!(std::fabs(hl[2] - h2[2]) < dist_tol && new_off1->order == 2)) {
        double kt = 0.0;
        if (!knot_tol(&ln.cv, &kt, status.ptr())) return;
        if (r > kt) {
          OwnedCurve piece;
          if (!part_of(&ln.cv, lo_knot(&ln.cv), r, &piece, status.ptr())) return;
          new_off1->phy_closed = 0;
          if (!merge_into(new_off1, piece.cv, new_off1, status.ptr())) return;
        }
      }
      set_pole(new_off1, new_off1->num_poles - 1, pt);
      BSofrparcv(new_off1, range1[0], range1[1], status.ptr());
      if (status.failed()) return;
      double kt2 = 0.0;
      if (!knot_tol(new_off2, &kt2, status.ptr())) return;
      if (std::fabs(s - range2[1]) >= kt2 && std::fabs(s - range2[0]) >= kt2) {
        OwnedCurve cut;
        if (!part_of(new_off2, s, range2[1], &cut, status.ptr())) return;
        if (!BScv_copy(status.ptr(), cut.cv, new_off2)) return;
        BSofrparcv(new_off2, range2[0], range2[1], status.ptr());
      }
      return;
    }
    // Backward tangent of the second curve.
    ext::LocalCurve<2, 4> lb;
    double B1[3];
    for (int c = 0; c < 3; ++c) B1[c] = B[c] - L * tB[c];
    B1[2] = B[2];
    if (!BSlngen(status.ptr(), B1, B, &lb.cv, &type)) return;
    if (!flat_crossing(new_off1, &lb.cv, &met, &r, &s, status.ptr())) return;
    if (met) {
      double h1[4], hl[4];
      if (!hom_point(new_off1, r, h1, status.ptr()) || !hom_point(&lb.cv, s, hl, status.ptr()))
        return;
      const double range1[2] = {lo_knot(new_off1), hi_knot(new_off1)};
      const double range2[2] = {lo_knot(new_off2), hi_knot(new_off2)};
      const double pt[3] = {h1[0] / h1[3], h1[1] / h1[3], h1[2] / h1[3]};
      if (!(std::fabs(hl[2] - h1[2]) < dist_tol && new_off2->order == 2)) {
        double kt = 0.0;
        if (!knot_tol(&lb.cv, &kt, status.ptr())) return;
        if (hi_knot(&lb.cv) - s > kt) {
          OwnedCurve piece;
          if (!part_of(&lb.cv, s, hi_knot(&lb.cv), &piece, status.ptr())) return;
          new_off2->phy_closed = 0;
          if (!merge_into(piece.cv, new_off2, new_off2, status.ptr())) return;
        }
      }
      set_pole(new_off2, 0, pt);
      BSofrparcv(new_off2, range2[0], range2[1], status.ptr());
      if (status.failed()) return;
      double kt1 = 0.0;
      if (!knot_tol(new_off1, &kt1, status.ptr())) return;
      if (std::fabs(r - range1[0]) >= kt1 && std::fabs(r - range1[1]) >= kt1) {
        OwnedCurve cut;
        if (!part_of(new_off1, range1[0], r, &cut, status.ptr())) return;
        if (!BScv_copy(status.ptr(), cut.cv, new_off1)) return;
        BSofrparcv(new_off1, range1[0], range1[1], status.ptr());
      }
      return;
    }
  }
  // Neither tangent meets: a connecting line, unless the ends already meet.
  if (dist3(A, B) <= dist_tol) return;
  OwnedCurve ln;
  if (!ln.alloc(2, 2, 0, status.ptr())) return;
  int type = 0;
  if (!BSlngen(status.ptr(), A, B, ln.cv, &type)) return;
  *line = ln.take();
  *after_int = 0;
}
