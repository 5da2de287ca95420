// Self-intersections of one Bezier span by halving: the span is split at its
// middle, every pair of neighbouring pieces is intersected (BSxbzs4) and the
// pieces that may still cross themselves are halved again (BStst_stack), so
// that each crossing is found by the first split that separates its two
// parameters. The contact where two neighbouring pieces join is skipped.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// The growing pair arrays handed to the caller.
struct Pairs {
  double **a, **b;
  int *n;
  int room = 0;
  bool grow_to(int want) {
    if (want <= room) return true;
    const int bytes = splinekit::alloc_bytes(want, sizeof(double));
    if (bytes <= 0) return false;
    void *ga = *a ? BSdbgralloc(*a, bytes) : BSdbgalloc(bytes);
    if (!ga) return false;
    *a = static_cast<double *>(ga);
    void *gb = *b ? BSdbgralloc(*b, bytes) : BSdbgalloc(bytes);
    if (!gb) return false;
    *b = static_cast<double *>(gb);
    room = want;
    return true;
  }
  // NULL arrays when nothing was recorded.
  void finish() {
    if (*n > 0) return;
    if (*a) BSdbgfree(*a);
    if (*b) BSdbgfree(*b);
    *a = *b = nullptr;
  }
};

// The stack of pieces, freed with whatever it still holds.
struct Stack {
  TRVbsp_curve **s = nullptr;
  int num = 0;
  ~Stack() {
    for (int i = 0; i < num; ++i) splinekit::free_piece(s[i]);
    if (s) BSdbgfree(s);
  }
};

// Whether every point that the intersection of the neighbouring pieces a and
// b can give lies closer than dist_tol to their join (the first point of b),
// with room for rounding: each is the middle of a point of a and a point of
// b, which lie in the hulls of their poles, so it lies no farther from the
// join than the mean of the pieces' farthest poles.
bool within_join(const TRVbsp_curve *a, const TRVbsp_curve *b) {
  double join[3];
  splinekit::first_point(b, join);
  double far[2] = {0.0, 0.0}, scale = 0.0;
  for (int s = 0; s < 2; ++s) {
    const TRVbsp_curve *cv = s == 0 ? a : b;
    for (TRVlong i = 0; i < cv->num_poles; ++i) {
      double p[3];
      splinekit::cartesian_pole(cv, i, p);
      far[s] = std::max(far[s], splinekit::dist3_sq(p, join));
      for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(p[c]));
    }
  }
  return 0.5 * (std::sqrt(far[0]) + std::sqrt(far[1])) + 1e-12 * scale < splinekit::dist_tol();
}

}  // namespace

extern "C" TRVboolean BSspnslfint(BSrc *rc, TRVbsp_curve *span, int *n_int, double **par1, double **par2) {
  RcScope status(rc, "BSspnslfint");
  if (n_int) *n_int = 0;
  if (par1) *par1 = nullptr;
  if (par2) *par2 = nullptr;
  if (!span || !n_int || !par1 || !par2) return status.fail(BSNULL);
  splinekit::null_weights(span);
  const BSrc bad = splinekit::check_curve(span, BS_MAX_SPAN_ORDER);
  if (bad != BSSUCCESS) return status.fail(bad);
  if (span->num_poles != span->order) return status.fail(BSINARG);
  const int k = span->order;
  // A span short in parameter beside its knot values is halved on a copy of
  // its knots moved by its start (knot_shift), and the pairs moved back.
  if (const double shift = splinekit::knot_shift(span); shift != 0.0) {
    double moved[2 * BS_MAX_SPAN_ORDER];
    for (int i = 0; i < 2 * k; ++i) moved[i] = span->knots[i] - shift;
    TRVbsp_curve copy = *span;
    copy.knots = moved;
    if (!BSspnslfint(status.ptr(), &copy, n_int, par1, par2)) return FALSE;
    const double lo = splinekit::range_start(span), hi = splinekit::range_end(span);
    for (int i = 0; i < *n_int; ++i) {
      (*par1)[i] = std::clamp((*par1)[i] + shift, lo, hi);
      (*par2)[i] = std::clamp((*par2)[i] + shift, lo, hi);
    }
    return TRUE;
  }
  // A span whose end knots are not clamped (the first or last span of an
  // unclamped curve) is taken in Bezier form: its end poles then lie on it
  // and each halving draws the pieces' poles in towards the pieces. Halving
  // the unclamped form keeps the outer poles, which lie off the curve, so the
  // screens keep firing until a piece's knot interval vanishes.
  TRVpoint bez_poles[BS_MAX_SPAN_ORDER];
  double bez_weights[BS_MAX_SPAN_ORDER], bez_knots[2 * BS_MAX_SPAN_ORDER];
  TRVbsp_curve bez{};
  if (!splinekit::clamped_start(span) || !splinekit::clamped_end(span)) {
    bez = *span;
    bez.poles = &bez_poles[0][0];
    bez.knots = bez_knots;
    bez.weights = span->rational ? bez_weights : nullptr;
    bez.num_boundaries = 0;
    bez.bdrys = nullptr;
    std::memcpy(bez_poles, span->poles, sizeof(double) * 3 * static_cast<size_t>(k));
    std::memcpy(bez_knots, span->knots, sizeof(double) * 2 * static_cast<size_t>(k));
    if (span->rational) std::memcpy(bez_weights, span->weights, sizeof(double) * static_cast<size_t>(k));
    if (!BScnvtomkt(status.ptr(), &bez)) return FALSE;
    span = &bez;
  }
  Pairs pairs{par1, par2, n_int};
  struct Finish {
    Pairs &p;
    ~Finish() { p.finish(); }
  } finish{pairs};
  // A span shown to hold no loop gives none; the test is cheap and settles
  // most spans, also many the screens below pass: one that advances
  // throughout but for a fold of rounding size at an end (a raw offset's
  // cusps), which the halving would chase down to dist_tol.
  if (splinekit::shown_without_loops(span)) return TRUE;
  bool may = false;
  if (!splinekit::may_cross_itself(span, &may, status.ptr())) return FALSE;
  if (!may) return TRUE;
  // The result arrays are taken once the span passes the screens: most
  // spans stop there, and their arrays would be freed unused.
  if (!pairs.grow_to(8 * k * k)) return status.fail(BSNOMEMORY);

  Stack stack;
  stack.s = static_cast<TRVbsp_curve **>(BSdbgalloc(static_cast<int>(2 * sizeof(TRVbsp_curve *))));
  TRVbsp_curve *left = splinekit::new_piece(), *right = splinekit::new_piece();
  if (!stack.s || !left || !right) {
    splinekit::free_piece(left);
    splinekit::free_piece(right);
    return status.fail(BSNOMEMORY);
  }
  stack.s[0] = left;
  stack.s[1] = right;
  stack.num = 2;
  const double mid = splinekit::range_middle(span);
  const TRVboolean planar = FALSE;
  if (!BScvsplit(status.ptr(), span, &mid, left, right, &planar)) return FALSE;
  if (left->num_poles == 0 || right->num_poles == 0) return TRUE;

  const double dist_tol = splinekit::dist_tol();
  const bool rational = span->rational != 0;
  TRVpoint pa[BS_MAX_SPAN_ORDER], pb[BS_MAX_SPAN_ORDER];
  double wa[BS_MAX_SPAN_ORDER], wb[BS_MAX_SPAN_ORDER], ka[2 * BS_MAX_SPAN_ORDER], kb[2 * BS_MAX_SPAN_ORDER];
  TRVpoint pts[BS_SPAN_PAIR_POINTS];
  double u1[BS_SPAN_PAIR_POINTS], u2[BS_SPAN_PAIR_POINTS];
  while (stack.num > 0) {
    TRVbsp_curve A{}, B{};
    A.poles = &pa[0][0];
    A.knots = ka;
    A.weights = rational ? wa : nullptr;
    B.poles = &pb[0][0];
    B.knots = kb;
    B.weights = rational ? wb : nullptr;
    if (!BStst_stack(status.ptr(), &stack.num, &stack.s, &A, &B)) return FALSE;
    // Neighbouring pieces shown to meet only where they join give no pair.
    if (splinekit::meet_only_at_join(&A, &B)) continue;
    // Nor do pieces close enough to their join that every point their
    // intersection could give lies within dist_tol of it (the last halvings
    // at a fold whose legs run closer than dist_tol): each would be taken
    // for that contact, by the test below and by the search about the join.
    if (within_join(&A, &B)) continue;
    int n = 0;
    TRVshort tangent = 0;
    splinekit::xbzs4(&A, &B, &n, pts, u1, u2, &tangent, false, false, true, status.ptr());
    if (status.code() == BSCAPACITY) status.code() = 0;  // the first points found are kept
    if (status.failed()) return FALSE;
    double join[3];
    splinekit::first_point(&B, join);
    for (int i = 0; i < n; ++i) {
      if (splinekit::dist3(pts[i], join) < dist_tol) continue;
      double ta = 0.0, tb = 0.0;
      TRVboolean on_a = FALSE, on_b = FALSE;
      if (!BSprptoncv(status.ptr(), &A, pts[i], &ta, &on_a)) return FALSE;
      if (!on_a) continue;
      if (!BSprptoncv(status.ptr(), &B, pts[i], &tb, &on_b)) return FALSE;
      if (!on_b) continue;
      if (*n_int >= pairs.room && !pairs.grow_to(2 * pairs.room)) return status.fail(BSNOMEMORY);
      (*par1)[*n_int] = ta;
      (*par2)[*n_int] = tb;
      ++*n_int;
    }
    // A crossing at a small angle close to the join (a thin loop cut at
    // its tip) is the join contact for the span-pair intersection: the
    // pieces about the join are searched for crossings of their own.
    splinekit::PieceCrossingRoom room;
    splinekit::PieceCrossing *more = room.get();
    int m = 0;
    if (!splinekit::join_crossings(&A, &B, pts, n, more, BS_SPAN_PAIR_POINTS, &m, status.ptr())) return FALSE;
    for (int i = 0; i < m; ++i) {
      if (*n_int >= pairs.room && !pairs.grow_to(2 * pairs.room)) return status.fail(BSNOMEMORY);
      (*par1)[*n_int] = more[i].u;
      (*par2)[*n_int] = more[i].v;
      ++*n_int;
    }
  }
  return TRUE;
}
