// Two open curves extended at chosen ends until they meet, cut at the meeting
// point and made to end exactly there. Each curve is extended once: along its
// own line by ten times its length when its control points are collinear,
// otherwise by continuing its end span's polynomial.
#include <algorithm>
#include <cmath>

#include "bs_analysis.h"
#include "bs_curves.h"
#include "bs_extend.h"
#include "bs_geometry.h"
#include "bs_intersect.h"
#include "bs_knotops.h"
#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/extend.h"
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

constexpr int kPointRoom = 100;
constexpr int kOverlapRoom = 20;
constexpr double kLineReach = 10.0;

// The curve extended once at its worked end into out (a heap record with
// room for num_poles + 2 (order - 1) poles).
bool extend_once(const TRVbsp_curve *cv, int end, TRVbsp_curve *out, BSrc *rc) {
  const int k = cv->order;
  const TRVlong np = cv->num_poles;
  const double a = ext::lo_knot(cv), b = ext::hi_knot(cv);
  int code = 0;
  double nvec[3];
  BSptlnplan(static_cast<int>(np), cv->rational, cv->poles, cv->rational ? cv->weights : nullptr,
             &code, nvec, rc);
  if (*rc != 0) return false;
  const TRVshort side = static_cast<TRVshort>(end);
  if (code == 2) {
    double F[3], G[3], v[3];
    ext::cart_pole(cv, 0, F);
    ext::cart_pole(cv, np - 1, G);
    for (int c = 0; c < 3; ++c) v[c] = kLineReach * (G[c] - F[c]) / (k - 1);
    ext::LocalCurve<16, 32> line;
    line.cv.weights = nullptr;
    for (int j = 0; j < k; ++j)
      for (int c = 0; c < 3; ++c) {
        if (end == 1) line.poles[3 * j + c] = G[c] + j * v[c];
        else line.poles[3 * (k - 1 - j) + c] = F[c] - j * v[c];
      }
    const double reach = kLineReach * (b - a);
    for (int i = 0; i < k; ++i) {
      line.knots[i] = end == 1 ? b : a - reach;
      line.knots[k + i] = end == 1 ? b + reach : a;
    }
    line.cv.order = static_cast<TRVshort>(k);
    line.cv.num_poles = k;
    line.cv.num_knots = 2 * k;
    line.cv.rational = 0;
    BScomb2cvs(end == 0 ? &line.cv : cv, end == 0 ? cv : &line.cv, out, rc);
    if (*rc != 0) return false;
    if (out->rational) BSchgcvewts(out, out, rc);
    return *rc == 0;
  }
  if (np == k) return BSpoly_ext(rc, cv, &side, out) != 0;
  ext::LocalCurve<16, 32> span;
  ext::LocalCurve<31, 47> extended, piece;
  if (!cv->rational) span.cv.weights = extended.cv.weights = piece.cv.weights = nullptr;
  const int j = end == 0 ? k - 1 : static_cast<int>(np) - 1;
  const TRVboolean no = 0, yes = 1;
  if (!BSextrcvspn(rc, &j, cv, &span.cv, &no, &yes)) return false;
  if (!BScnvtomkt(rc, &span.cv)) return false;
  span.cv.phy_closed = 0;
  if (!BSpoly_ext(rc, &span.cv, &side, &extended.cv)) return false;
  const double far = end == 0 ? ext::lo_knot(&extended.cv) : ext::hi_knot(&extended.cv);
  const double u = end == 0 ? a : b;
  if (!BSactivsplt(rc, &extended.cv, &far, &u, &piece.cv, &no)) return false;
  BScomb2cvs(end == 0 ? &piece.cv : cv, end == 0 ? cv : &piece.cv, out, rc);
  return *rc == 0;
}

// The worked-end control point (first at the start, last at the end).
TRVlong end_pole(const TRVbsp_curve *cv, int end) { return end == 0 ? 0 : cv->num_poles - 1; }

// The split of x at par keeps within the knot tolerance of a knot only
// where the curve moves no farther than dist_tol in between: a span shorter
// than the knot tolerance (a corner rounded within a tiny parameter range)
// can carry the curve far across it, and a cut at par snapped to its knot
// ends away from the meeting point. The part from par to uu is then cut
// again with a knot tolerance far below the span's length.
bool exact_end(TRVbsp_curve *x, double par, double uu, int end, TRVbsp_curve *part, BSrc *rc) {
  double want[3], got[3];
  if (!ext::point_at(x, par, want, rc)) return false;
  ext::cart_pole(part, end_pole(part, end), got);
  if (!(splinekit::dist3(want, got) > BSparameters[BSTOLDIST])) return true;
  const int k = x->order;
  const TRVlong n = x->num_poles;
  const double *U = x->knots;
  // The nearest knots below and above par.
  double below = -HUGE_VAL, above = HUGE_VAL;
  for (TRVlong i = k - 1; i <= n; ++i) {
    if (U[i] < par) below = std::max(below, U[i]);
    if (U[i] > par) above = std::min(above, U[i]);
  }
  const double room = std::min(par - below, above - par);
  if (!(room > 0.0) || !std::isfinite(room)) return true;
  const double s0 = end == 0 ? par : uu, s1 = end == 0 ? uu : par;
  return splinekit::curves::active_part(x, s0, s1, part, true, 1e-3 * room, false, rc);
}

}  // namespace

extern "C" void BSpolyxcvcv(const TRVbsp_curve *cv1, const TRVbsp_curve *cv2, const int *input_side,
                            TRVbsp_curve *xcv1, TRVbsp_curve *xcv2, BSrc *rc) {
  RcScope status(rc, "BSpolyxcvcv");
  if (!cv1 || !cv2 || !input_side || !xcv1 || !xcv2 || !xcv1->poles || !xcv1->knots ||
      !xcv2->poles || !xcv2->knots) {
    status.fail(BSNULL);
    return;
  }
  if (!ext::usable_curve(cv1) || !ext::usable_curve(cv2) || cv1->phy_closed || cv2->phy_closed) {
    status.fail(BSINARG);
    return;
  }
  const TRVbsp_curve *in[2] = {cv1, cv2};
  TRVbsp_curve *res[2] = {xcv1, xcv2};
  const int end[2] = {input_side[0] != 0 ? 1 : 0, input_side[1] != 0 ? 1 : 0};
  ext::OwnedCurve X[2];
  double worked[2][3], u[2], uu[2];
  for (int i = 0; i < 2; ++i) {
    const TRVbsp_curve *c = in[i];
    if (c->rational && !res[i]->weights) {
      status.fail(BSNULL);
      return;
    }
    if (!X[i].alloc(c->order, c->num_poles + 2 * (c->order - 1), c->rational, status.ptr())) return;
    if (!extend_once(c, end[i], X[i].cv, status.ptr())) return;
    ext::cart_pole(c, end_pole(c, end[i]), worked[i]);
    u[i] = end[i] == 0 ? ext::lo_knot(c) : ext::hi_knot(c);
    uu[i] = end[i] == 0 ? ext::hi_knot(c) : ext::lo_knot(c);
  }
  TRVpoint pts[kPointRoom], ends[2 * kOverlapRoom];
  double p0[kPointRoom], p1[kPointRoom], o0[2 * kOverlapRoom], o1[2 * kOverlapRoom];
  int n_int = 0, nover = 0;
  TRVboolean pt_alloc = 0, over_alloc = 0;
  ext::IntersectionArrays x;
  splinekit::cvcvint_runs(X[0].cv, X[1].cv, 1, kPointRoom, kOverlapRoom, pts, p0, p1, ends, o0, o1, &n_int,
            &nover, &pt_alloc, &over_alloc, &x.pts, &x.p0, &x.p1, &x.ends, &x.o0, &x.o1,
            false, status.ptr());
  if (status.failed()) return;
  if (n_int == 0 && nover == 0) {
    status.fail(BSPARALLEL);
    return;
  }
  double par[2];
  if (n_int > 0) {
    const TRVpoint *P = pt_alloc ? x.pts : pts;
    const double *A = pt_alloc ? x.p0 : p0, *B = pt_alloc ? x.p1 : p1;
    double best = 0.0;
    for (int i = 0; i < n_int; ++i) {
      const double s = splinekit::dist3(P[i], worked[0]) + splinekit::dist3(P[i], worked[1]);
      if (i == 0 || s < best) {
        best = s;
        par[0] = A[i];
        par[1] = B[i];
      }
    }
  } else {
    const double tol = 10.0 * BSparameters[BSTOLDIST];
    double t = 0.0, base[3], d1 = 0.0, d2 = 0.0;
    BSmdstptcv(X[0].cv, worked[1], &t, base, &d1, status.ptr());
    if (status.failed()) return;
    if (d1 > tol) {
      status.fail(BSNOSOLUTION);
      return;
    }
    par[0] = 0.5 * (u[0] + t);
    double Q[3];
    if (!ext::point_at(X[0].cv, par[0], Q, status.ptr())) return;
    BSmdstptcv(X[1].cv, Q, &par[1], base, &d2, status.ptr());
    if (status.failed()) return;
    if (d2 > tol) {
      status.fail(BSNOSOLUTION);
      return;
    }
  }
  const TRVboolean plan = 1;
  for (int i = 0; i < 2; ++i) {
    if (!BSactivsplt(status.ptr(), X[i].cv, &par[i], &uu[i], res[i], &plan)) return;
    if (!exact_end(X[i].cv, par[i], uu[i], end[i], res[i], status.ptr())) return;
  }
  // The worked ends meet exactly: both move to the mean of the two.
  double e0[3], e1[3];
  const TRVlong k0 = end_pole(res[0], end[0]), k1 = end_pole(res[1], end[1]);
  ext::cart_pole(res[0], k0, e0);
  ext::cart_pole(res[1], k1, e1);
  for (int i = 0; i < 2; ++i) {
    TRVbsp_curve *r = res[i];
    const TRVlong k = i == 0 ? k0 : k1;
    const double w = r->rational ? r->weights[k] : 1.0;
    for (int c = 0; c < 3; ++c) r->poles[3 * k + c] = 0.5 * (e0[c] + e1[c]) * w;
  }
}
