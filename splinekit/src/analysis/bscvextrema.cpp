// Extrema of a curve in a direction: local maxima and minima of the height
// P(t) . d and flat pieces perpendicular to d, with the behaviour of the
// height on either side of each entry.
#include <cmath>
#include <vector>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Works span by span on an extracted copy, sorting each into a point, a straight line or a true
// curve. Flat lines are entered by their two ends; on true curves BScvtnpervc refines start values
// taken from the nodes, and convexity a little to either side gives the flags. The left flag tells
// how the height runs up to an entry, the right flag how it runs on, in parameter order. Spans
// must be taken in ascending order, because an entry at a joint is completed by comparing the next
// span with the last entry written.
enum : short { kUp = 1, kDown = -1, kFlat = 0, kCurveEnd = 2, kSpanEnd = 3 };

// A view of the caller's arrays sharing its counter; add makes no bounds test, so the caller must
// provide room for every entry.
struct Entries {
  int *num;
  short *left, *right;
  double *pars, (*pts)[3];
  void add(short l, short r, double par, const double *pt) {
    left[*num] = l;
    right[*num] = r;
    pars[*num] = par;
    splinekit::copy3(pt, pts[*num]);
    ++*num;
  }
};

// Sign of the convexity towards dir at par: positive where the curve bends
// away from dir (the centre of curvature lies against dir), as at a maximum;
// 0 where it does not bend.
double convexity(const TRVbsp_curve *cv, double par, const double *dir, BSrc *rc) {
  double e[3][3];
  BScveval(cv, par, 2, e, rc);
  if (*rc != 0) return 0.0;
  double t[3] = {e[1][0], e[1][1], e[1][2]};
  const double tt = splinekit::dot3(t, t);
  if (tt <= 0.0) return 0.0;
  // Taking out the part of the second derivative along the tangent leaves the bend alone,
  // unaffected by changes of speed along the curve.
  const double a = splinekit::dot3(e[2], t) / tt;
  double n[3];
  for (int c = 0; c < 3; ++c) n[c] = e[2][c] - a * t[c];
  // P - Z points against the principal normal.
  return -splinekit::dot3(n, dir);
}

}  // namespace

void BScvextrema(TRVbsp_curve *cv, const double *dir_vec, int *num_extrma, short *left_flag,
                 short *right_flag, double *extrm_pars, double (*extrm_pts)[3], BSrc *rc) {
  RcScope status(rc, "BScvextrema");
  *num_extrma = 0;
  if (!cv->rational) cv->weights = nullptr;
  const int k = cv->order;
  const TRVlong n = cv->num_poles;
  const double *t = cv->knots;
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  double knot_tol = 0.0;
  BScvkttol2(cv->order, t, n, cv->poles, cv->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  TRVbsp_curve *span = nullptr;
  BSalloccv(cv->order, k, cv->rational, 0, &span, status.ptr());
  if (status.failed()) return;
  // Frees the span copy on every return path. Its own error is stored just when no earlier one is
  // set, and it is destroyed before status, which it writes to.
  struct Release {
    TRVbsp_curve *cv;
    BSrc *rc;
    ~Release() {
      BSrc own = 0;
      if (cv) BSfreecv(&own, cv);
      if (own != 0 && *rc == 0) *rc = own;
    }
  } release{span, status.ptr()};
  ScratchArray<double, 100> nodes(n);
  ScratchArray<double, 600> evals(6 * n);
  if (!nodes.ok() || !evals.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  Entries out{num_extrma, left_flag, right_flag, extrm_pars, extrm_pts};
  const double ts = t[k - 1], te = t[n];
  auto near = [&](double a, double b) { return std::fabs(a - b) <= knot_tol; };
  bool flat = false;
  const TRVboolean yes = 1;
  for (int i = k - 1; i <= n - 1; ++i) {
    if (std::fabs(t[i + 1] - t[i]) <= knot_tol) continue;
    if (!BSextrcvspn(status.ptr(), &i, cv, span, &yes, &yes)) return;
    if (!BScnvtomkt(status.ptr(), span)) return;
    const double s = span->knots[k - 1], e = span->knots[k];
    int code = 0;
    double lpt[3], lvec[3], err = 0.0;
    BSlsqptlnpl(k, span->poles, span->weights, 2, &code, lpt, lvec, &err, status.ptr());
    if (status.failed()) return;
    if (code == 1) continue;  // all poles at one point: no height change
    if (code == 2) {
      // A line that is not perpendicular to dir_vec rises or falls steadily and has no extremum
      // inside.
      if (!(std::fabs(splinekit::dot3(lvec, dir_vec)) < dot_tol)) continue;
      double p0[3], p1[3];
      splinekit::euclid_pole(span->poles, span->weights, 0, p0);
      splinekit::euclid_pole(span->poles, span->weights, k - 1, p1);
      const int last = *num_extrma - 1;
      if (last < 0 || !near(extrm_pars[last], s)) {
        out.add(near(s, ts) ? kCurveEnd : kSpanEnd, kFlat, s, p0);
        out.add(kFlat, near(e, te) ? kCurveEnd : kSpanEnd, e, p1);
      } else if (flat) {
        right_flag[last] = near(e, te) ? kCurveEnd : kSpanEnd;
        extrm_pars[last] = e;
        splinekit::copy3(p1, extrm_pts[last]);
      } else {
        // The last entry is an extremum of a curved span ending here; it keeps its left flag and
        // becomes the start of the flat piece.
        right_flag[last] = kFlat;
        out.add(kFlat, near(e, te) ? kCurveEnd : kSpanEnd, e, p1);
      }
      flat = true;
      continue;
    }
    flat = false;
    int nn = 0;
    BSnodevals(span->order, span->num_knots, span->knots, 0, &nn, nodes.data(), status.ptr());
    if (status.failed()) return;
    BScvarreval(status.ptr(), cv, nodes.data(), nn, 1, evals.data());
    if (status.failed()) return;
    std::vector<double> dj(nn);
    for (int j = 0; j < nn; ++j) {
      double tan[3] = {evals[6 * j + 3], evals[6 * j + 4], evals[6 * j + 5]};
      BSrc own = 0;
      // A vanishing tangent counts as perpendicular, so its node becomes a start value; the error
      // from BSnorvec is dropped on purpose.
      dj[j] = BSnorvec(&own, tan) ? splinekit::dot3(tan, dir_vec) : 0.0;
    }
    for (int j = 0; j < nn; ++j) {
      double start;
      // Dots of 0.4 and -0.3 at nodes 1 and 2 give the start 1.5. If the next node is itself
      // within tolerance, it is left to its own turn.
      if (std::fabs(dj[j]) < dot_tol) start = nodes[j];
      else if (j + 1 < nn && std::fabs(dj[j + 1]) > dot_tol && dj[j] * dj[j + 1] < 0.0)
        start = (nodes[j] + nodes[j + 1]) / 2.0;
      else continue;
      TRVshort found = 0;
      double tau = 0.0, P[3];
      BScvtnpervc(span, start, dir_vec, &found, &tau, P, status.ptr());
      // A start value that leads nowhere is no error for the whole curve, so the code is cleared
      // and the next node tried.
      if (status.code() == BSNOTCONVERGED) {
        status.code() = 0;
        continue;
      }
      if (status.failed()) return;
      if (!found) continue;
      const int last = *num_extrma - 1;
      // Convexity is sampled slightly off the extremum, at a span end on the inner side, since the
      // span copy covers [s, e].
      const double step = 100.0 * knot_tol;
      if (near(tau, s)) {
        const double c = convexity(span, tau + step, dir_vec, status.ptr());
        if (status.failed()) return;
        const short r = c > 0.0 ? kDown : kUp;
        // The previous span may have entered this joint as (kUp, kSpanEnd); at a maximum the right
        // flag now turns it into (kUp, kDown).
        if (last >= 0 && near(extrm_pars[last], tau)) {
          right_flag[last] = r;
          extrm_pars[last] = tau;
          splinekit::copy3(P, extrm_pts[last]);
        } else {
          out.add(near(tau, ts) ? kCurveEnd : kSpanEnd, r, tau, P);
        }
      } else if (near(tau, e)) {
        const double c = convexity(span, tau - step, dir_vec, status.ptr());
        if (status.failed()) return;
        // The same end found again from a later node adds nothing.
        if (last >= 0 && near(extrm_pars[last], tau)) continue;
        out.add(c > 0.0 ? kUp : kDown, near(tau, te) ? kCurveEnd : kSpanEnd, tau, P);
      } else {
        const double c1 = convexity(span, tau - step, dir_vec, status.ptr());
        if (status.failed()) return;
        const double c2 = convexity(span, tau + step, dir_vec, status.ptr());
        if (status.failed()) return;
        // The same extremum reached from two start nodes is listed once.
        if (last >= 0 && near(extrm_pars[last], tau)) continue;
        const short l = c1 > 0.0 ? kUp : kDown;
        // Opposite signs mark a level inflection: c1 > 0 and c2 < 0 give kUp on both sides. A zero
        // c2 carries the left direction on.
        const short r = c2 > 0.0 ? static_cast<short>(kDown) : (c2 < 0.0 ? static_cast<short>(kUp) : l);
        out.add(l, r, tau, P);
      }
    }
  }
  // On a closed curve both ends are one point: (kCurveEnd, kDown) first and (kUp, kCurveEnd) last
  // merge into (kUp, kDown).
  if (cv->phy_closed && *num_extrma >= 2 && near(extrm_pars[0], ts) &&
      near(extrm_pars[*num_extrma - 1], te)) {
    left_flag[0] = left_flag[*num_extrma - 1];
    --*num_extrma;
  }
}
