// Contacts at the ends of two spans: end points within the overlap tolerance
// of each other, then (while fewer than two are known) span ends lying on
// the other span; at most two contacts, ascending on the first span.
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

struct Contact {
  double pt[3];
  double u, v;
  bool within;
};

// TRUE when one of the first num points lies nearer to pt than sqrt(dist_sqtol).
bool sameBSendpoint(const double *pt, int num, const Contact *points, double dist_sqtol) {
  for (int i = 0; i < num; ++i)
    if (splinekit::dist3_sq(pt, points[i].pt) < dist_sqtol) return true;
  return false;
}

// Whether the end p lies clearly farther than tol from the span cv (a
// Bezier span: as many poles as its order, clamped knots); FALSE when that
// is not shown, and then the nearest-point search decides.
bool end_clear_of(const TRVbsp_curve *cv, const double *p, double tol) {
  constexpr int kMaxPoles = 16;
  const long n = cv->num_poles;
  if (n < 2 || n > kMaxPoles || n != cv->order || !cv->poles || !cv->knots) return false;
  for (long i = 1; i < n; ++i)
    if (cv->knots[i] != cv->knots[0] || cv->knots[n + i] != cv->knots[n]) return false;
  double h[kMaxPoles][4];
  for (long i = 0; i < n; ++i) {
    const double w = cv->rational && cv->weights ? cv->weights[i] : 1.0;
    if (!(w > 0.0) || !std::isfinite(w)) return false;
    // Rational poles are stored multiplied by their weights: homogeneous
    // already, as a non-rational pole with weight 1.
    for (int c = 0; c < 3; ++c) {
      h[i][c] = cv->poles[3 * i + c];
      if (!std::isfinite(h[i][c])) return false;
    }
    h[i][3] = w;
  }
  return splinekit::farther_than(h, static_cast<int>(n), p, tol, 10);
}

}  // namespace

extern "C" TRVboolean BSendpoint(BSrc *rc, TRVbsp_curve *a_curve, TRVbsp_curve *b_curve, int *num,
                                 TRVpoint *points, double *u, double *v) {
  RcScope status(rc, "BSendpoint");
  *num = 0;
  splinekit::null_weights(a_curve);
  splinekit::null_weights(b_curve);
  const double dist_tol = splinekit::dist_tol();
  const double dist_sqtol = splinekit::dist_sqtol();
  const double ovtol = splinekit::overlap_tol();
  const double ovsq = ovtol * ovtol;
  const double ka = splinekit::knot_tolerance(a_curve, status.ptr());
  if (status.failed()) return FALSE;
  const double kb = splinekit::knot_tolerance(b_curve, status.ptr());
  if (status.failed()) return FALSE;
  double A[2][3], B[2][3];
  splinekit::first_point(a_curve, A[0]);
  splinekit::last_point(a_curve, A[1]);
  splinekit::first_point(b_curve, B[0]);
  splinekit::last_point(b_curve, B[1]);
  const double ua[2] = {splinekit::range_start(a_curve), splinekit::range_end(a_curve)};
  const double vb[2] = {splinekit::range_start(b_curve), splinekit::range_end(b_curve)};

  Contact rec[4];
  int count = 0;
  static const int kPairs[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (int p = 0; p < 4; ++p) {
    const int ia = kPairs[p][0], ib = kPairs[p][1];
    const double d2 = splinekit::dist3_sq(A[ia], B[ib]);
    if (!(d2 < ovsq)) continue;
    double mid[3];
    splinekit::midpoint(A[ia], B[ib], mid);
    if (p > 0 && count > 0) {
      if (std::fabs(rec[0].u - ua[ia]) < ka || std::fabs(rec[0].v - vb[ib]) < kb) continue;
      if (sameBSendpoint(mid, count, rec, dist_sqtol)) continue;
    }
    Contact &c = rec[count];
    if (d2 < dist_sqtol) {
      c = {{mid[0], mid[1], mid[2]}, ua[ia], vb[ib], true};
    } else {
      double pa = 0.0, fa[3], da = 0.0;
      BSmdstptcv(a_curve, B[ib], &pa, fa, &da, status.ptr());
      if (status.failed()) return FALSE;
      if (da <= dist_tol) {
        c.u = pa;
        c.v = vb[ib];
        c.within = true;
        splinekit::midpoint(fa, B[ib], c.pt);
      } else {
        double pb = 0.0, fb[3], db = 0.0;
        BSmdstptcv(b_curve, A[ia], &pb, fb, &db, status.ptr());
        if (status.failed()) return FALSE;
        c.u = pa;
        c.v = pb;
        c.within = db < dist_tol;
        splinekit::midpoint(fa, fb, c.pt);
      }
    }
    ++count;
  }

  if (count >= 2) {
    const bool shared = std::fabs(rec[0].u - rec[1].u) < ka || std::fabs(rec[0].v - rec[1].v) < kb;
    count = (shared || sameBSendpoint(rec[1].pt, 1, rec, dist_sqtol)) ? 1 : 2;
  } else {
    // Span ends lying on the other span, under the overlap tolerance.
    splinekit::ScopedParameter tol(BSTOLDIST, ovtol);
    splinekit::ScopedParameter sqtol(BSTOLSQDIST, ovsq);
    double amin[3], amax[3], bmin[3], bmax[3];
    splinekit::pole_box(a_curve, amin, amax, status.ptr());
    if (status.failed()) return FALSE;
    splinekit::pole_box(b_curve, bmin, bmax, status.ptr());
    if (status.failed()) return FALSE;
    struct End {
      bool on_b;  // the end belongs to b_curve
      int side;
    };
    static const End kEnds[4] = {{true, 0}, {true, 1}, {false, 0}, {false, 1}};
    for (const End &e : kEnds) {
      if (count >= 2) break;
      const double par = e.on_b ? vb[e.side] : ua[e.side];
      const double ktol = e.on_b ? kb : ka;
      bool used = false;
      for (int i = 0; i < count; ++i)
        if (std::fabs((e.on_b ? rec[i].v : rec[i].u) - par) < ktol) used = true;
      if (used) continue;
      const double *end = e.on_b ? B[e.side] : A[e.side];
      TRVbsp_curve *other = e.on_b ? a_curve : b_curve;
      // The other span lies in its pole box: an end farther from the box
      // than the tolerance cannot lie on it.
      if (!(splinekit::box_sqdist(end, e.on_b ? amin : bmin, e.on_b ? amax : bmax) < ovsq)) continue;
      // Nor can an end shown clearly farther than the tolerance from the
      // other span (the margin covers the rounding of the search).
      if (end_clear_of(other, end, 1.001 * ovtol)) continue;
      double pf = 0.0, foot[3], df = 0.0;
      BSmdstptcv(other, end, &pf, foot, &df, status.ptr());
      if (status.failed()) return FALSE;
      if (!(df < ovtol)) continue;
      const double cu = e.on_b ? pf : par, cv = e.on_b ? par : pf;
      if (count > 0) {
        if (std::fabs(rec[0].u - cu) < ka || std::fabs(rec[0].v - cv) < kb) continue;
        if (sameBSendpoint(foot, count, rec, dist_sqtol)) continue;
      }
      Contact &c = rec[count++];
      splinekit::midpoint(end, foot, c.pt);
      c.u = cu;
      c.v = cv;
      c.within = df < dist_tol;
    }
  }
  if (count == 2 && rec[1].u < rec[0].u) {
    const Contact t = rec[0];
    rec[0] = rec[1];
    rec[1] = t;
  }
  if (count == 1 && !rec[0].within) count = 0;
  for (int i = 0; i < count; ++i) {
    splinekit::copy3(rec[i].pt, points[i]);
    u[i] = rec[i].u;
    v[i] = rec[i].v;
  }
  *num = count;
  return TRUE;
}
