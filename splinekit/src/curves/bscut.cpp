// Cutting curves: the active part between two parameters, the split at one
// parameter, single spans and the break at corner knots; and the closure and
// degeneracy tests of curves.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "splinekit/internal/curveutil.h"
#include "splinekit.h"
#include "bs_curves.h"

using namespace splinekit;
using namespace splinekit::curves;

namespace {

// Whether poles index1 .. index2 make a curve of order k. Cut at knots of
// multiplicity order - 1 they always do; the spans found in a knot vector
// that repeats a knot beyond the order (or compares knots with a zero
// tolerance) may hold fewer, and such a piece has no knot vector to copy.
bool holds_order(int index1, int index2, int k) { return index2 - index1 + 1 >= k; }

// Copies poles (and weights) index1 .. index2 and the knots of the piece into
// out, then clamps the end knots of the copy as the active part requires.
// The piece must hold at least order poles (holds_order).
void copy_piece(const TRVbsp_curve &src, int index1, int index2, TRVbsp_curve *out) {
  const int k = src.order;
  const int np = index2 - index1 + 1;
  std::memmove(out->poles, src.poles + 3 * index1, sizeof(double) * 3 * np);
  if (src.rational) std::memmove(out->weights, src.weights + index1, sizeof(double) * np);
  const int kfirst = k + index1 - 1, klast = index2 + 1;
  std::memmove(out->knots + k - 1, src.knots + kfirst, sizeof(double) * (klast - kfirst + 1));
  for (int i = 0; i < k - 1; ++i) {
    out->knots[i] = out->knots[k - 1];
    out->knots[np + 1 + i] = out->knots[np];
  }
  out->order = src.order;
  out->num_poles = np;
  out->num_knots = np + k;
}

// The first index i in [first, last] with |knots[i] - u| < tol, or -1: the
// indices within tol of u follow each other in a sorted knot vector, so the
// first is the first whose knots[i] - u exceeds -tol, when that one also lies
// below tol.
int first_within(const double *knots, int first, int last, double u, double tol) {
  int lo = first, hi = last + 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (knots[mid] - u > -tol)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo <= last && std::fabs(knots[lo] - u) < tol ? lo : -1;
}

// Whether the knot insertion of the active part (u to multiplicity order - 1
// under the knot tolerance tol, knots within tol of the matched value counting)
// finds u complete already and leaves the curve as it is. False as well when
// the insertion would refuse u, so that the caller takes the insertion path
// and its failure.
bool already_full(const TRVbsp_curve &cv, double u, double tol) {
  const int k = cv.order, p = k - 1, n = static_cast<int>(cv.num_poles);
  const double *kn = cv.knots;
  if (u - kn[p] < tol || kn[n] - u < tol) return false;
  int i = first_within(kn, k, n - 1, u, tol);
  if (i < 0) return false;
  int s = 0;
  for (double v = u; i <= n - 1 && std::fabs(kn[i] - v) < tol; ++i) {
    v = kn[i];
    ++s;
  }
  return s >= p;
}

// The ends of the active part between s0 and s1 under the knot tolerance t:
// ascending, each within t of a range end taken as that end (flagged), and
// otherwise snapped to the first interior knot within t. 0, or the code of a
// refusal (the parameters closer than t, or one outside the range by more).
struct CutEnds {
  double a = 0, b = 0;
  bool at_start = false, at_end = false;
};
BSrc cut_ends(const TRVbsp_curve *curve, double s0, double s1, double t, CutEnds *e) {
  if (std::fabs(s1 - s0) < t) return BSINARG;
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  const double t0 = curve->knots[k - 1], tn = curve->knots[n];
  e->a = std::min(s0, s1);
  e->b = std::max(s0, s1);
  if (e->a < t0 - t || e->b > tn + t) return BSNOSOLUTION;
  if (std::fabs(e->a - t0) < t) {
    e->a = t0;
    e->at_start = true;
  }
  if (std::fabs(e->b - tn) < t) {
    e->b = tn;
    e->at_end = true;
  }
  if (e->at_start && e->at_end) return 0;
  auto snap = [&](double &p) {
    const int i = first_within(curve->knots, k, static_cast<int>(n) - 1, p, t);
    if (i >= 0) p = curve->knots[i];
  };
  if (!e->at_start) snap(e->a);
  if (!e->at_end) snap(e->b);
  return 0;
}

// Whether the part between the cut ends e is taken from the curve itself:
// cut at knots of multiplicity order - 1 already (the breaks at corner knots),
// the insertions and the clamping of an already clamped end leave the private
// copy of the general path equal to the curve. Then *index1 and *index2 are
// its first and last pole (false with rc set when a span cannot be found).
bool in_place_cut(const TRVbsp_curve *curve, const CutEnds &e, double t, bool *in_place,
                  int *index1, int *index2, BSrc *rc) {
  *in_place = false;
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  ScopedParameter knot_tol(BSTOLKNOT, t);
  const double kt = BSparameters[BSTOLKNOT];
  const bool start_ok = e.at_start ? curve->knots[0] == curve->knots[k - 1] : already_full(*curve, e.a, kt);
  const bool end_ok = e.at_end ? curve->knots[n + k - 1] == curve->knots[n] : already_full(*curve, e.b, kt);
  if (!start_ok || !end_ok) return true;
  const TRVshort order = curve->order;
  *index1 = 0;
  double a = e.a, b = e.b;
  if (!e.at_start && !BSfindspn(rc, &order, &n, curve->knots, &a, index1)) return false;
  if (!BSfindspn(rc, &order, &n, curve->knots, &b, index2)) return false;
  *in_place = true;
  return true;
}

// The header fields of an active part other than its arrays and sizes.
void active_flags(const TRVbsp_curve &curve, TRVbsp_curve *act_cur) {
  act_cur->periodic = 0;
  act_cur->phy_closed = 0;
  act_cur->non_uniform = 1;
  act_cur->num_boundaries = 0;
  act_cur->bdrys = nullptr;
  act_cur->rational = curve.rational;
  if (!curve.rational) act_cur->weights = nullptr;
  act_cur->planar = 0;
}

// The poles w0 .. w1 of the curve (with their knots w0 .. w1 + order) that
// the insertions of the active part between a and b (neither a range end)
// read and write: the knots within t of a or b, the spans around them, and
// the runs of knots closer than t to each other that the search for existing
// copies of a knot follows. The knots ascend. Its range starts more than t
// before a and ends more than t after b, and the knot after it lies at least
// t beyond its last one, so that every decision of the insertions (range
// tests, existing copies, spans) comes out as on the whole curve.
void insertion_window(const TRVbsp_curve *curve, double a, double b, double t, TRVlong *w0, TRVlong *w1) {
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  const double *U = curve->knots;
  const TRVlong sa = std::lower_bound(U + k - 1, U + n, a) - U;  // first knot >= a
  const TRVlong sb = std::lower_bound(U + k - 1, U + n, b) - U;
  TRVlong lo = std::max<TRVlong>(0, sa - 2 * k);
  while (lo > 0 && !(U[lo + k - 1] < a - t)) --lo;
  TRVlong hi = std::min<TRVlong>(n - 1, sb + k);
  while (hi < n - 1 && !(U[hi + 1] > b + t && U[hi + 1] - U[hi] >= t)) ++hi;
  *w0 = lo;
  *w1 = hi;
}

// BSactivsplt with the knot tolerance t of the curve known to the caller
// (the weights of a non-rational curve already nulled). window: the caller
// vouches that the knots ascend, and an active part that ends at no range
// end is cut from a copy of the poles around it alone (insertion_window).
TRVboolean activsplt(BSrc *rc, TRVbsp_curve *curve, const double *s0, const double *s1,
                     TRVbsp_curve *act_cur, const TRVboolean *tst_plan, const double *known_t,
                     bool window = false) {
  RcScope status(rc, "BSactivsplt");
  if (!curve || !s0 || !s1 || !act_cur || !tst_plan || !curve->poles || !curve->knots)
    return status.fail(BSNULL);
  null_weights(curve);
  double t = 0;
  if (known_t)
    t = *known_t;
  else if (!knot_tolerance(curve, &t, status.ptr()))
    return FALSE;
  CutEnds e;
  if (const BSrc refused = cut_ends(curve, *s0, *s1, t, &e)) return status.fail(refused);
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  double a = e.a, b = e.b;
  const bool at_start = e.at_start, at_end = e.at_end;
  if (at_start && at_end) {
    const TRVboolean planar = curve->planar;
    if (!BScv_copy(status.ptr(), curve, act_cur)) return FALSE;
    if (!curve->rational) act_cur->weights = nullptr;
    if (!BScnvtomkt(status.ptr(), act_cur)) return FALSE;
    act_cur->planar = planar;
    return TRUE;
  }

  auto finish = [&]() {
    active_flags(*curve, act_cur);
    if (*tst_plan && !planar_flag(act_cur, &act_cur->planar, status.ptr())) return FALSE;
    return TRUE;
  };
  {
    bool in_place = false;
    int index1 = 0, index2 = 0;
    if (!in_place_cut(curve, e, t, &in_place, &index1, &index2, status.ptr())) return FALSE;
    if (in_place) {
      if (!holds_order(index1, index2, k)) return status.fail(BSINARG);
      copy_piece(*curve, index1, index2, act_cur);
      return finish();
    }
  }

  // Private copy (of the whole curve, or of the poles the insertions touch)
  // with room for two insertions of order - 1 copies each.
  TRVlong w0 = 0, w1 = n - 1;
  if (window && !at_start && !at_end) insertion_window(curve, a, b, t, &w0, &w1);
  const TRVlong wn = w1 - w0 + 1;
  const std::int64_t cap_poles = wn + 2 * (k - 1);
  ScratchArray<double, 300> poles(3 * cap_poles);
  ScratchArray<double, 100> weights(curve->rational ? cap_poles : 0);
  ScratchArray<double, 116> knots(cap_poles + k);
  if (!poles.ok() || !weights.ok() || !knots.ok()) return status.fail(BSNOSTKMEMORY);
  TRVbsp_curve work = *curve;
  work.poles = poles.data();
  work.knots = knots.data();
  work.weights = curve->rational ? weights.data() : nullptr;
  work.num_boundaries = 0;
  work.bdrys = nullptr;
  std::memcpy(work.poles, curve->poles + 3 * w0, sizeof(double) * 3 * wn);
  std::memcpy(work.knots, curve->knots + w0, sizeof(double) * (wn + k));
  if (curve->rational) std::memcpy(work.weights, curve->weights + w0, sizeof(double) * wn);
  work.num_poles = wn;
  work.num_knots = wn + k;
  {
    ScopedParameter knot_tol(BSTOLKNOT, t);
    const int mul = k - 1;
    const TRVshort enough = 1;
    if (!at_end && !BSadd_ktr(status.ptr(), &work, &b, &mul, &enough)) return FALSE;
    if (!at_start && !BSadd_ktr(status.ptr(), &work, &a, &mul, &enough)) return FALSE;
  }
  if (at_start) {
    BScnvtmekt(0, &work, status.ptr());
    if (status.failed()) return FALSE;
  }
  if (at_end) {
    BScnvtmekt(1, &work, status.ptr());
    if (status.failed()) return FALSE;
  }
  const TRVshort order = work.order;
  const TRVlong work_n = work.num_poles;
  int index1 = 0, index2 = 0;
  if (!at_start && !BSfindspn(status.ptr(), &order, &work_n, work.knots, &a, &index1)) return FALSE;
  if (!BSfindspn(status.ptr(), &order, &work_n, work.knots, &b, &index2)) return FALSE;
  if (!holds_order(index1, index2, k)) return status.fail(BSINARG);
  copy_piece(work, index1, index2, act_cur);
  return finish();
}

}  // namespace

namespace {
// Whether the ends of a curve clamped at both ends (its first and last
// order knots equal) are clearly apart: its end points are then its first
// and last poles, which lie farther apart than twice the closure distance
// plus far more than the rounding of an evaluation there could move them.
// The closure test then says open without evaluating the curve; any other
// curve (unclamped ends, missing arrays, zero or odd weights) is left to it.
bool clearly_open(const TRVbsp_curve *curve) {
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  if (k < 2 || k > 16 || n < k || curve->num_knots < n + k || !curve->poles || !curve->knots ||
      (curve->rational && !curve->weights))
    return false;
  const double *U = curve->knots;
  for (int i = 0; i < k - 1; ++i)
    if (U[i] != U[k - 1] || U[n + 1 + i] != U[n]) return false;
  if (!(U[n] > U[k - 1])) return false;
  double p0[3], p1[3];
  const double w0 = curve->rational ? curve->weights[0] : 1.0;
  const double w1 = curve->rational ? curve->weights[n - 1] : 1.0;
  if (!(w0 > 0.0) || !(w1 > 0.0)) return false;
  double dsq = 0.0, mag = 0.0;
  for (int c = 0; c < 3; ++c) {
    p0[c] = curve->poles[c] / w0;
    p1[c] = curve->poles[3 * (n - 1) + c] / w1;
    dsq += (p1[c] - p0[c]) * (p1[c] - p0[c]);
    mag = std::max(mag, std::max(std::fabs(p0[c]), std::fabs(p1[c])));
  }
  if (!std::isfinite(dsq) || !std::isfinite(mag)) return false;
  const double margin = 2.0 * std::sqrt(BSparameters[BSTOLSQDIST]) + 1e-9 * mag;
  return dsq > margin * margin;
}
}  // namespace

namespace splinekit::curves {

bool piece_view(const TRVbsp_curve *curve, double s0, double s1, double t, TRVbsp_curve *piece,
                double *knots, TRVlong knot_room, BSrc *rc) {
  CutEnds e;
  if (cut_ends(curve, s0, s1, t, &e) != 0 || (e.at_start && e.at_end)) return false;
  bool in_place = false;
  int index1 = 0, index2 = 0;
  BSrc own = 0;
  if (!in_place_cut(curve, e, t, &in_place, &index1, &index2, &own) || !in_place ||
      !holds_order(index1, index2, curve->order))
    return false;
  // The record copy_piece would fill, with the curve's own poles and weights.
  const int k = curve->order;
  const int np = index2 - index1 + 1;
  if (np + k > knot_room) return false;
  const int kfirst = k + index1 - 1, klast = index2 + 1;
  std::memcpy(knots + k - 1, curve->knots + kfirst, sizeof(double) * (klast - kfirst + 1));
  for (int i = 0; i < k - 1; ++i) {
    knots[i] = knots[k - 1];
    knots[np + 1 + i] = knots[np];
  }
  *piece = TRVbsp_curve{};
  piece->order = curve->order;
  piece->num_poles = np;
  piece->num_knots = np + k;
  piece->poles = curve->poles + 3 * index1;
  piece->knots = knots;
  piece->weights = curve->rational ? curve->weights + index1 : nullptr;
  active_flags(*curve, piece);
  BScvtstclsd(piece, rc);
  return *rc == 0;
}

bool active_part(TRVbsp_curve *curve, double s0, double s1, TRVbsp_curve *act_cur, bool tst_plan, double t,
                 bool ascending, BSrc *rc) {
  const TRVboolean tst = tst_plan ? TRUE : FALSE;
  return activsplt(rc, curve, &s0, &s1, act_cur, &tst, &t, ascending) != 0;
}

// BScvsplit(curve, x, l_curve, r_curve, planar); see curveutil.h.
bool split_curve(BSrc *rc, TRVbsp_curve *curve, double x, TRVbsp_curve *l_curve, TRVbsp_curve *r_curve,
                 bool test_planar, bool full_knot_breaks) {
  RcScope status(rc, "BScvsplit");
  if (!curve || !l_curve || !r_curve || !curve->poles || !curve->knots) return status.fail(BSNULL);
  null_weights(curve);
  double t = 0;
  if (!knot_tolerance(curve, &t, status.ptr())) return false;
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  const double *kn = curve->knots;
  if (k > 16) return status.fail(BSOUTOFDESN);
  const bool rat = curve->rational != 0;
  // Missing output arrays come from the heap path in the size given.
  auto provide = [&](TRVbsp_curve *cv, TRVlong np, TRVlong nk) {
    if (!cv->poles && !(cv->poles = alloc_doubles(3 * np))) return false;
    if (!cv->knots && !(cv->knots = alloc_doubles(nk))) return false;
    if (rat && !cv->weights && !(cv->weights = alloc_doubles(np))) return false;
    return true;
  };
  double u = x;
  for (TRVlong i = k - 1; i <= n; ++i)
    if (std::fabs(x - kn[i]) < t) u = kn[i];
  auto whole = [&](TRVbsp_curve *empty, TRVbsp_curve *full) {
    empty->num_poles = 0;
    empty->rational = curve->rational;
    empty->num_boundaries = 0;
    if (!provide(full, n, n + k)) return status.fail(BSNOMEMORY);
    return BScv_copy(status.ptr(), curve, full);
  };
  if (u <= kn[k - 1] + t) return whole(l_curve, r_curve);
  if (u >= kn[n] - t) return whole(r_curve, l_curve);

  int index = k - 1;
  while (index < n - 1 && !(kn[index] < u && u <= kn[index + 1])) ++index;
  int mult = 0;
  for (TRVlong i = k; i <= n - 1; ++i)
    if (std::fabs(kn[i] - kn[index + 1]) < t) ++mult;
  // At an inner knot of multiplicity order or more (all of its copies equal
  // to u) the curve falls apart already: with full_knot_breaks the pieces
  // are its poles and knots on either side as they stand (deg below 0). The
  // poles between them, one for each copy beyond order, have basis
  // functions that vanish everywhere and belong to neither piece.
  // Copies a few rounding steps apart (all within t of one another) are
  // such a knot as well: the run starts at its first copy.
  const bool on_knot = std::fabs(u - kn[index + 1]) < t;
  int run = index + 1;
  while (run > k && std::fabs(kn[run - 1] - kn[index + 1]) < t) --run;
  const bool breaks = full_knot_breaks && mult >= k && on_knot && run + mult - 1 <= n - 1 &&
                      std::fabs(kn[run + mult - 1] - kn[index + 1]) < t;
  if (breaks) index = run - 1;
  // A split inside a span before such a knot is an ordinary cut: the
  // right piece keeps the knot, and its break, as they stand.
  if (mult >= k && on_knot && !breaks) return status.fail(BSINARG);
  // Otherwise the cut raises the knot's own copies (those equal to it) to
  // order - 1; a copy a few rounding steps below it stays a knot of the left
  // piece (counting it among the copies would leave the right piece with
  // fewer poles than its order and not clamped).
  int exact = 0;
  for (TRVlong i = k; i <= n - 1; ++i)
    if (kn[i] == kn[index + 1]) ++exact;
  const int deg = on_knot ? k - 1 - (breaks ? mult : exact) : k - 1;

  const TRVlong lk = k + index + 1, ln = index + 1;
  const TRVlong rk = k + n - index + deg, rn = rk - k;
  if (!provide(l_curve, ln, lk) || !provide(r_curve, rn, rk)) return status.fail(BSNOMEMORY);
  for (TRVbsp_curve *cv : {l_curve, r_curve}) {
    cv->order = curve->order;
    cv->rational = curve->rational;
    cv->periodic = 0;
    cv->num_boundaries = 0;
    cv->bdrys = nullptr;
  }
  l_curve->num_knots = lk;
  l_curve->num_poles = ln;
  r_curve->num_knots = rk;
  r_curve->num_poles = rn;
  if (deg < 0) {
    // The break: the right piece first, so that a left piece in the
    // curve's own arrays is still intact.
    const TRVlong first = n - rn;
    std::memmove(r_curve->poles, curve->poles + 3 * first, sizeof(double) * 3 * rn);
    if (rat) std::memmove(r_curve->weights, curve->weights + first, sizeof(double) * rn);
    std::memmove(r_curve->knots, kn + first, sizeof(double) * rk);
    std::memmove(l_curve->poles, curve->poles, sizeof(double) * 3 * ln);
    if (rat) std::memmove(l_curve->weights, curve->weights, sizeof(double) * ln);
    std::memmove(l_curve->knots, kn, sizeof(double) * lk);
  } else {
    // Inputs of the triangle first, then the copied poles and knots of both
    // pieces (the outputs must not share arrays with the input).
    double P[16][4], f[16], bk[16];
    for (int j = 0; j <= deg; ++j) {
      const int pi = index - deg + j;
      for (int c = 0; c < 3; ++c) P[j][c] = curve->poles[3 * pi + c];
      P[j][3] = rat ? curve->weights[pi] : 1.0;
      f[j] = u - kn[index - deg + j];
      bk[j] = kn[k + index - 1 - j] - u;
    }
    // Right piece: input poles index .. n - 1 at deg ..; knots.
    for (TRVlong i = n - 1; i >= index; --i) {
      const TRVlong d = i - index + deg;
      std::memmove(r_curve->poles + 3 * d, curve->poles + 3 * i, sizeof(double) * 3);
      if (rat) r_curve->weights[d] = curve->weights[i];
    }
    for (TRVlong i = curve->num_knots - 1; i >= index + 1; --i)
      r_curve->knots[deg + 1 + (i - index - 1)] = kn[i];
    for (int i = 0; i <= deg; ++i) r_curve->knots[i] = u;
    // Left piece.
    std::memmove(l_curve->poles, curve->poles, sizeof(double) * 3 * (index - deg + 1));
    if (rat) std::memmove(l_curve->weights, curve->weights, sizeof(double) * (index - deg + 1));
    std::memmove(l_curve->knots, kn, sizeof(double) * (index + 1));
    for (int i = 1; i <= k; ++i) l_curve->knots[index + i] = u;
    for (int j = 1; j <= deg; ++j) {
      for (int p = deg; p >= j; --p) {
        const int q = deg - p + j - 1;
        const double den = bk[q] + f[p];
        for (int c = 0; c < 4; ++c) P[p][c] = (f[p] * P[p][c] + bk[q] * P[p - 1][c]) / den;
      }
      std::memcpy(r_curve->poles + 3 * (deg - j), P[deg], sizeof(double) * 3);
      if (rat) r_curve->weights[deg - j] = P[deg][3];
      std::memcpy(l_curve->poles + 3 * (index - deg + j), P[j], sizeof(double) * 3);
      if (rat) l_curve->weights[index - deg + j] = P[j][3];
    }
  }
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  for (TRVbsp_curve *cv : {l_curve, r_curve}) {
    double a[3], b[3];
    cart_pole(cv, 0, a);
    cart_pole(cv, cv->num_poles - 1, b);
    if (dist3_sq(a, b) <= dist_sqtol) {
      cv->phy_closed = 1;
      BScvsetclsd(cv, status.ptr());
      if (status.failed()) return false;
    } else {
      cv->phy_closed = 0;
    }
  }
  if (!curve->non_uniform) {
    bool on_knot = false;
    for (TRVlong i = 0; i < curve->num_knots; ++i)
      if (std::fabs(u - kn[i]) <= t) on_knot = true;
    l_curve->non_uniform = r_curve->non_uniform = on_knot ? 0 : 1;
  } else {
    for (TRVbsp_curve *cv : {l_curve, r_curve}) cv->non_uniform = cv->num_poles == k ? 0 : 1;
  }
  for (TRVbsp_curve *cv : {l_curve, r_curve}) {
    null_weights(cv);
    cv->planar = 0;
    if (test_planar && !planar_flag(cv, &cv->planar, status.ptr())) return false;
  }
  return true;
}

}  // namespace splinekit::curves

extern "C" {

TRVboolean BSactivsplt(BSrc *rc, TRVbsp_curve *curve, const double *s0, const double *s1,
                       TRVbsp_curve *act_cur, const TRVboolean *tst_plan) {
  return activsplt(rc, curve, s0, s1, act_cur, tst_plan, nullptr);
}

TRVboolean BScvsplit(BSrc *rc, TRVbsp_curve *curve, const double *x, TRVbsp_curve *l_curve,
                     TRVbsp_curve *r_curve, const TRVboolean *planar) {
  if (!x || !planar) {
    RcScope status(rc, "BScvsplit");
    return status.fail(BSNULL);
  }
  return split_curve(rc, curve, *x, l_curve, r_curve, *planar != 0, false) ? TRUE : FALSE;
}

TRVboolean BSextrcvspn(BSrc *rc, const int *j, const TRVbsp_curve *bspline, TRVbsp_curve *curve,
                       const TRVboolean *planar, const TRVboolean *closed) {
  RcScope status(rc, "BSextrcvspn");
  if (!j || !bspline || !curve || !planar || !closed) return status.fail(BSNULL);
  const int k = bspline->order;
  if (*j < k - 1 || *j > bspline->num_poles - 1) return status.fail(BSINARG);
  curve->order = bspline->order;
  curve->periodic = 0;
  curve->non_uniform = bspline->non_uniform;
  curve->rational = bspline->rational;
  curve->num_poles = k;
  curve->num_knots = 2 * k;
  curve->num_boundaries = 0;
  curve->bdrys = nullptr;
  const int first = *j + 1 - k;
  BSblkmv(static_cast<int>(sizeof(double)) * 2 * k, bspline->knots + first, curve->knots);
  BSblkmv(static_cast<int>(sizeof(double)) * 3 * k, bspline->poles + 3 * first, curve->poles);
  if (bspline->rational)
    BSblkmv(static_cast<int>(sizeof(double)) * k, bspline->weights + first, curve->weights);
  else
    curve->weights = nullptr;
  curve->phy_closed = 0;
  if (*closed) {
    BScvtstclsd(curve, status.ptr());
    if (status.failed()) return FALSE;
    if (curve->phy_closed) {
      BScvsetclsd(curve, status.ptr());
      if (status.failed()) return FALSE;
    }
  }
  curve->planar = 0;
  if (*planar && !planar_flag(curve, &curve->planar, status.ptr())) return FALSE;
  return TRUE;
}

TRVboolean BSbreakcv(BSrc *rc, TRVbsp_curve *a_curve, int *n, TRVbsp_curve ***curve,
                     const TRVboolean *planar) {
  RcScope status(rc, "BSbreakcv");
  if (!a_curve || !n || !curve || !planar) return status.fail(BSNULL);
  *n = 0;
  *curve = nullptr;
  null_weights(a_curve);
  const int k = a_curve->order;
  const TRVlong np = a_curve->num_poles;
  ScratchArray<double, 100> vals(a_curve->num_knots);
  ScratchArray<int, 100> idx(a_curve->num_knots);
  int m = 0;
  double t = 0;  // the knot tolerance, known whenever there is a cut
  if (np > k) {
    if (!vals.ok() || !idx.ok()) return status.fail(BSNOSTKMEMORY);
    if (!knot_tolerance(a_curve, &t, status.ptr())) return FALSE;
    const TRVshort order = a_curve->order;
    if (!BSfindmkts(status.ptr(), &order, &np, a_curve->knots, &t, &m, vals.data(), idx.data()))
      return FALSE;
  }
  const int pieces = m + 1;
  const int bytes = alloc_bytes(pieces, sizeof(TRVbsp_curve *));
  auto **arr = bytes > 0 ? static_cast<TRVbsp_curve **>(BSdbgalloc(bytes)) : nullptr;
  if (!arr) return status.fail(BSNOMEMORY);
  for (int i = 0; i < pieces; ++i) arr[i] = nullptr;
  *curve = arr;
  // n counts the pieces made: a caller frees exactly those after a failure.
  for (int i = 0; i < pieces; ++i) {
    BSalloccv(a_curve->order, np, a_curve->rational, 0, &arr[i], status.ptr());
    if (status.failed()) {
      if (arr[i]) {
        BSrc own = 0;
        BSfreecv(&own, arr[i]);
        arr[i] = nullptr;
      }
      return FALSE;
    }
    *n = i + 1;
    if (m == 0) {
      if (!BScv_copy(status.ptr(), a_curve, arr[0])) return FALSE;
      if (!a_curve->rational) arr[0]->weights = nullptr;
      return TRUE;
    }
    const double s0 = i == 0 ? a_curve->knots[k - 1] : vals[i - 1];
    const double s1 = i == m ? a_curve->knots[np] : vals[i];
    double *kept_weights = arr[i]->weights;
    const bool ok = activsplt(status.ptr(), a_curve, &s0, &s1, arr[i], planar, &t) != 0;
    if (!arr[i]->weights) arr[i]->weights = kept_weights;  // freed with the record
    if (!a_curve->rational) arr[i]->rational = 0;
    if (!ok) return FALSE;
    BScvtstclsd(arr[i], status.ptr());
    if (status.failed()) return FALSE;
  }
  return TRUE;
}

void BScvtstclsd(TRVbsp_curve *curve, BSrc *rc) {
  RcScope status(rc, "BScvtstclsd");
  if (!curve) {
    status.fail(BSNULL);
    return;
  }
  if (clearly_open(curve)) {
    curve->phy_closed = 0;
    return;
  }
  double e0[1][3], e1[1][3];
  BScveval(curve, curve->knots[curve->order - 1], 0, e0, status.ptr());
  if (status.failed()) return;
  BScveval(curve, curve->knots[curve->num_poles], 0, e1, status.ptr());
  if (status.failed()) return;
  const double d = BSdistptpts(status.ptr(), e0[0], e1[0]);
  if (status.failed()) return;
  curve->phy_closed = d < BSparameters[BSTOLSQDIST] ? 1 : 0;
}

void BScvsetclsd(TRVbsp_curve *curve, BSrc *rc) {
  RcScope status(rc, "BScvsetclsd");
  if (!curve) {
    status.fail(BSNULL);
    return;
  }
  if (!curve->phy_closed) return;
  if (!BScnvtomkt(status.ptr(), curve)) return;
  close_ends(curve);
}

void BStstcvdegn(const TRVbsp_curve *curve, TRVboolean *degen, BSrc *rc) {
  RcScope status(rc, "BStstcvdegn");
  if (!curve || !degen) {
    status.fail(BSNULL);
    return;
  }
  *degen = 0;
  TRVboolean one_point = FALSE;
  BScoincdpts(static_cast<int>(curve->num_poles), curve->poles, curve->rational ? curve->weights : nullptr,
              &one_point, status.ptr());
  if (status.failed()) return;
  *degen = one_point ? 1 : 0;
}

}  // extern "C"
