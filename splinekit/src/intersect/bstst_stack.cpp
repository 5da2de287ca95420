// One step of the halving of a Bezier span: the top pair of pieces comes off
// the stack into the caller's records (and is freed), and the halves of
// either piece that may still cross itself go on the stack as a pair, the
// second piece's halves on top.
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// Splits a piece at the middle of its range into two new pieces; false with
// the code set when that fails (the pieces made are freed).
bool halve(TRVbsp_curve *cv, TRVbsp_curve **left, TRVbsp_curve **right, BSrc *rc) {
  *left = splinekit::new_piece();
  *right = splinekit::new_piece();
  if (!*left || !*right) {
    splinekit::free_piece(*left);
    splinekit::free_piece(*right);
    *rc = BSNOMEMORY;
    return false;
  }
  const double mid = splinekit::range_middle(cv);
  const TRVboolean planar = FALSE;
  if (!BScvsplit(rc, cv, &mid, *left, *right, &planar) || (*left)->num_poles == 0 || (*right)->num_poles == 0) {
    splinekit::free_piece(*left);
    splinekit::free_piece(*right);
    *left = *right = nullptr;
    return *rc == 0;
  }
  return true;
}

// Whether a piece is to be halved: it may still cross itself and its control
// polygon is long enough (strict: at least dist_tol; otherwise above it).
bool to_halve(const TRVbsp_curve *cv, bool strict, bool *yes, BSrc *rc) {
  *yes = false;
  bool may = false;
  if (!splinekit::may_cross_itself(cv, &may, rc)) return false;
  if (!may) return true;
  double len = 0.0;
  const TRVlong n = cv->num_poles;
  if (!BScumdist(rc, &n, cv->poles, cv->rational ? cv->weights : nullptr, &len)) return false;
  const double dist_tol = splinekit::dist_tol();
  *yes = strict ? !(len < dist_tol) : len > dist_tol;
  return true;
}

}  // namespace

extern "C" TRVboolean BStst_stack(BSrc *rc, int *num, TRVbsp_curve ***stack, TRVbsp_curve *a_copy,
                                  TRVbsp_curve *b_copy) {
  RcScope status(rc, "BStst_stack");
  if (!num || !stack || !*stack || !a_copy || !b_copy) return status.fail(BSNULL);
  if (*num < 2) return status.fail(BSINARG);
  TRVbsp_curve **s = *stack;
  TRVbsp_curve *a = s[*num - 2], *b = s[*num - 1];
  const bool copied = BScv_copy(status.ptr(), a, a_copy) && BScv_copy(status.ptr(), b, b_copy);
  splinekit::free_piece(a);
  splinekit::free_piece(b);
  s[*num - 2] = s[*num - 1] = nullptr;
  *num -= 2;
  if (!copied) return FALSE;

  bool split_a = false, split_b = false;
  if (!to_halve(a_copy, true, &split_a, status.ptr())) return FALSE;
  if (!to_halve(b_copy, false, &split_b, status.ptr())) return FALSE;
  TRVbsp_curve *al = nullptr, *ar = nullptr, *bl = nullptr, *br = nullptr;
  if (split_a && !halve(a_copy, &al, &ar, status.ptr())) return FALSE;
  if (split_b && !halve(b_copy, &bl, &br, status.ptr())) {
    splinekit::free_piece(al);
    splinekit::free_piece(ar);
    return FALSE;
  }
  const int pushes = (al ? 2 : 0) + (bl ? 2 : 0);
  if (pushes == 4) {
    // The pop freed room for two entries only.
    const int bytes = splinekit::alloc_bytes(static_cast<std::int64_t>(*num) + 4, sizeof(TRVbsp_curve *));
    void *grown = bytes > 0 ? BSdbgralloc(*stack, bytes) : nullptr;
    if (!grown) {
      for (TRVbsp_curve *p : {al, ar, bl, br}) splinekit::free_piece(p);
      return status.fail(BSNOMEMORY);
    }
    *stack = static_cast<TRVbsp_curve **>(grown);
  }
  s = *stack;
  if (al) {
    s[(*num)++] = al;
    s[(*num)++] = ar;
  }
  if (bl) {
    s[(*num)++] = bl;
    s[(*num)++] = br;
  }
  return TRUE;
}
