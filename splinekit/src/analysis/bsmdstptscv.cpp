// Nearest curve point, parameter and distance for each of an array of
// points. Polylines by a sweep over poles and segments refined on the spans
// next to the nearest pole; other curves by their end points, corner knots and
// the perpendicular foot of BSperpa.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

struct Answer {
  double par;
  double base[3];
  double dist;
};

// Parameter fraction on segment i (poles i and i + 1) of an order-2 curve
// at the point whose position along the chord is s. On a rational segment
// with weights w0 and w1 the point at fraction tau is
// (w0 (1 - tau) P0 + w1 tau P1) / (w0 (1 - tau) + w1 tau), which lies at
// chord position s = w1 tau / (w0 (1 - tau) + w1 tau); inverted,
// tau = w0 s / (w0 s + w1 (1 - s)).
double segment_fraction(const TRVbsp_curve *curve, long i, double s) {
  if (!curve->rational || !curve->weights) return s;
  const double w0 = curve->weights[i], w1 = curve->weights[i + 1];
  const double den = w0 * s + w1 * (1.0 - s);
  return den > 0.0 ? w0 * s / den : s;
}

// Whether the answer's base point is the curve's own point at its parameter.
// A polyline whose knots repeat jumps at the repeated knot, so the segment
// between the poles on either side is no part of it, and a segment whose two
// weights differ in sign runs through infinity outside its chord: there a
// pole or chord foot the sweep found need not lie on the curve at all.
bool answer_is_curve_point(const TRVbsp_curve *curve, const Answer &a, BSrc *rc) {
  double q[3];
  splinekit::curve_point(curve, a.par, q, rc);
  if (*rc != 0) return true;
  const double scale =
      1.0 + std::fmax(std::fabs(a.base[0]), std::fmax(std::fabs(a.base[1]), std::fabs(a.base[2])));
  return splinekit::dist3(q, a.base) <= 1e-10 * scale;
}

// Replaces an answer that is no curve point by the nearest of the points the
// curve gives at the ends of its spans of non-zero length and at the foot of
// each span's line, where the span reaches it; every candidate is evaluated
// on the curve, so parameter, base point and distance describe one point.
void nearest_polyline_point(const TRVbsp_curve *curve, const double *E, double dist_sqtol,
                            const double *P, Answer *a, BSrc *rc) {
  const double *t = curve->knots;
  Answer best{a->par, {0.0, 0.0, 0.0}, 0.0};
  splinekit::curve_point(curve, a->par, best.base, rc);
  if (*rc != 0) return;
  best.dist = splinekit::dist3(P, best.base);
  if (!std::isfinite(best.dist)) best.dist = HUGE_VAL;
  auto offer = [&](double par) {
    double q[3];
    splinekit::curve_point(curve, par, q, rc);
    if (*rc != 0) return;
    const double d = splinekit::dist3(P, q);
    if (d < best.dist) best = Answer{par, {q[0], q[1], q[2]}, d};
  };
  for (long i = 0; i + 1 < curve->num_poles && *rc == 0; ++i) {
    const double t0 = t[i + 1], t1 = t[i + 2];
    if (!(t1 > t0)) continue;
    offer(t0);
    offer(t1);
    const double *p0 = E + 3 * i;
    const double v[3] = {p0[3] - p0[0], p0[4] - p0[1], p0[5] - p0[2]};
    const double vv = splinekit::dot3(v, v);
    if (!(vv >= dist_sqtol) || *rc != 0) continue;
    const double w[3] = {P[0] - p0[0], P[1] - p0[1], P[2] - p0[2]};
    const double s = splinekit::dot3(w, v) / vv;
    // Chord position s is reached at the span fraction w0 s / (w0 s + w1 (1 - s)).
    const double w0 = curve->weights ? curve->weights[i] : 1.0;
    const double w1 = curve->weights ? curve->weights[i + 1] : 1.0;
    const double den = w0 * s + w1 * (1.0 - s);
    if (den == 0.0) continue;
    const double tau = w0 * s / den;
    if (tau > 0.0 && tau < 1.0) offer(t0 + (t1 - t0) * tau);
  }
  if (*rc == 0 && best.dist < HUGE_VAL) *a = best;
}

// Improves the answer with the nearest perpendicular foot on span ind.
void extrBSmdstptscv(int ind, TRVbsp_curve *curve, double dist_sqtol, TRVbsp_curve bcurve,
                     const double *pt, double *dist, double *base, double *par, BSrc *rc) {
  *rc = 0;
  // A span of no length (a repeated knot) holds no point of the curve.
  if (!(curve->knots[ind + 1] > curve->knots[ind])) return;
  const TRVboolean no = 0;
  if (!BSextrcvspn(rc, &ind, curve, &bcurve, &no, &no)) return;
  bcurve.planar = 0;
  bcurve.phy_closed = 0;
  TRVshort num = 0;
  double foot = 0.0;
  int side = 0;
  if (!BSperpa(rc, &bcurve, pt, pt, &num, &foot, &side)) {
    double a[3], b[3];
    splinekit::euclid_pole(bcurve.poles, bcurve.weights, 0, a);
    splinekit::euclid_pole(bcurve.poles, bcurve.weights, 1, b);
    if (splinekit::dist3_sq(a, b) < dist_sqtol) *rc = 0;
    return;
  }
  if (num == 0) return;
  double p[3];
  splinekit::curve_point(curve, foot, p, rc);
  if (*rc != 0) return;
  const double d = BSdistptpt(rc, p, pt);
  if (d < *dist) {
    *dist = d;
    splinekit::copy3(p, base);
    *par = foot;
  }
}

}  // namespace

void BSmdstptscv(int num, const double *points, TRVbsp_curve *curve, double *u, double *cv_pts,
                 double *dists, TRVboolean *all_on_curve, BSrc *rc) {
  RcScope status(rc, "BSmdstptscv");
  *all_on_curve = 1;
  const double dist_tol = BSparameters[BSTOLDIST];
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  const double chrdht = BSparameters[BSTOLCHRDHT];
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  const double *t = curve->knots;
  if (!curve->rational) curve->weights = nullptr;
  double knot_tol = 0.0;
  BScvkttol2(curve->order, t, n, curve->poles, curve->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  auto done = [&](int l, const Answer &a) {
    u[l] = a.par;
    splinekit::copy3(a.base, cv_pts + 3 * l);
    dists[l] = a.dist;
    if (a.dist > 2.0 * chrdht) *all_on_curve = 0;
  };
  if (k == 2) {
    ScratchArray<double, 300> eu(3 * n);
    if (!eu.ok()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    for (long i = 0; i < n; ++i) splinekit::euclid_pole(curve->poles, curve->weights, i, &eu[3 * i]);
    double sp[6], sk[4], sw[2];
    TRVbsp_curve bcurve{};
    bcurve.poles = sp;
    bcurve.knots = sk;
    bcurve.weights = sw;
    const double *E = eu.data();
    for (int l = 0; l < num; ++l) {
      const double *P = points + 3 * l;
      Answer a{};
      long m = n - 1;
      int seg = -1;
      a.par = (curve->phy_closed && l == 0) ? t[k - 1] : t[n];
      splinekit::copy3(E + 3 * (n - 1), a.base);
      a.dist = BSdistptpt(status.ptr(), P, a.base);
      bool finished = a.dist <= dist_tol;
      double runmin = a.dist;
      for (long i = 0; !finished && i + 1 < n; ++i) {
        const double *pi = E + 3 * i;
        double d = BSdistptpt(status.ptr(), P, pi);
        if (d < runmin) {
          runmin = d;
          if (d <= dist_tol) {
            a = Answer{t[i + 1], {pi[0], pi[1], pi[2]}, d};
            finished = true;
            break;
          }
          m = i;
        }
        const double v[3] = {pi[3] - pi[0], pi[4] - pi[1], pi[5] - pi[2]};
        const double vv = splinekit::dot3(v, v);
        if (vv < dist_sqtol) continue;
        const double w[3] = {P[0] - pi[0], P[1] - pi[1], P[2] - pi[2]};
        const double s = splinekit::dot3(w, v) / vv;
        if (!(s > 0.0 && s < 1.0)) continue;
        const double f[3] = {pi[0] + s * v[0], pi[1] + s * v[1], pi[2] + s * v[2]};
        d = BSdistptpt(status.ptr(), P, f);
        if (d < runmin) {
          runmin = d;
          if (d <= dist_tol) {
            a = Answer{t[i + 1] + (t[i + 2] - t[i + 1]) * segment_fraction(curve, i, s), {f[0], f[1], f[2]}, d};
            finished = true;
            break;
          }
          seg = static_cast<int>(i + 1);
        }
      }
      if (!finished) {
        a.par = t[m + 1];
        splinekit::copy3(E + 3 * m, a.base);
        a.dist = BSdistptpt(status.ptr(), P, a.base);
        long ii, jj = -1;
        if (m == 0) {
          ii = 1;
          if (curve->phy_closed) jj = n - 1;
        } else if (m == n - 1) {
          ii = n - 1;
          if (curve->phy_closed) jj = 1;
        } else {
          ii = m;
          jj = m + 1;
        }
        long spans[3] = {ii, jj, (seg >= 0 && seg != ii && seg != jj) ? seg : -1};
        for (long s : spans) {
          if (s < 0) continue;
          extrBSmdstptscv(static_cast<int>(s), curve, dist_sqtol, bcurve, P, &a.dist, a.base,
                          &a.par, status.ptr());
          if (status.failed()) return;
        }
      }
      if (!answer_is_curve_point(curve, a, status.ptr()))
        nearest_polyline_point(curve, E, dist_sqtol, P, &a, status.ptr());
      if (status.failed()) return;
      done(l, a);
    }
  } else {
    splinekit::CurveNearest nearest(curve);
    if (!nearest.prepare(knot_tol, status.ptr())) return;
    for (int l = 0; l < num; ++l) {
      Answer a{};
      if (!nearest.nearest(points + 3 * l, &a.par, a.base, &a.dist, status.ptr())) return;
      done(l, a);
    }
  }
  BSchkuvpars(0, t[k - 1], t[n], 0.0, 0.0, curve->phy_closed, 0, knot_tol, num, u, status.ptr());
}

namespace splinekit {

bool CurveNearest::prepare(double knot_tol, BSrc *rc) {
  TRVbsp_curve *curve = feet_.curve();
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  const double *t = curve->knots;
  curve_point(curve, t[k - 1], sp_, rc);
  if (*rc != 0) return false;
  curve_point(curve, t[n], ep_, rc);
  if (*rc != 0) return false;
  const long spans = n - k + 1;
  ScratchArray<double, 101> tmul(spans + 1);
  ScratchArray<int, 101> index(spans + 1);
  if (!tmul.ok() || !index.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  int nm = 0;
  if (k < n) {
    BSfindmkts(rc, &curve->order, &curve->num_poles, t, &knot_tol, &nm, tmul.data(), index.data());
    if (*rc != 0) return false;
  }
  tmul_.assign(tmul.data(), tmul.data() + nm);
  knot_tol_ = knot_tol;
  return true;
}

bool CurveNearest::nearest(const double *p, double *par, double *base, double *dist, BSrc *rc) {
  TRVbsp_curve *curve = feet_.curve();
  const double dist_tol = BSparameters[BSTOLDIST];
  const double *t = curve->knots;
  Answer a{t[curve->order - 1], {sp_[0], sp_[1], sp_[2]}, BSdistptpt(rc, p, sp_)};
  auto offer = [&](double at, const double *q) {
    const double d = BSdistptpt(rc, p, q);
    if (d < a.dist) a = Answer{at, {q[0], q[1], q[2]}, d};
  };
  if (a.dist >= dist_tol) offer(t[curve->num_poles], ep_);
  for (size_t i = 0; i < tmul_.size() && a.dist >= dist_tol; ++i) {
    double q[3];
    curve_point(curve, tmul_[i], q, rc);
    if (*rc != 0) return false;
    offer(tmul_[i], q);
  }
  if (a.dist >= dist_tol) {
    TRVshort cnt = 0;
    double foot = 0.0;
    int side = 0;
    if (!feet_.perpa(rc, p, p, &cnt, &foot, &side)) return false;
    if (cnt > 0) {
      double q[3];
      curve_point(curve, foot, q, rc);
      if (*rc != 0) return false;
      offer(foot, q);
    }
  }
  *par = a.par;
  copy3(a.base, base);
  *dist = a.dist;
  return true;
}

bool nearest_point(TRVbsp_curve *curve, std::unique_ptr<CurveNearest> *cache, const double *p, double *par,
                   double *base, double *dist, BSrc *rc) {
  RcScope status(rc, "BSmdstptscv");
  if (curve->order < 3) {
    TRVboolean all_on = 0;
    BSmdstptscv(1, p, curve, par, base, dist, &all_on, status.ptr());
    return status.ok();
  }
  if (!*cache) {
    if (!curve->rational) curve->weights = nullptr;
    double knot_tol = 0.0;
    BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles, curve->weights, &knot_tol,
               status.ptr());
    if (status.failed()) return false;
    auto made = std::make_unique<CurveNearest>(curve);
    if (!made->prepare(knot_tol, status.ptr())) return false;
    *cache = std::move(made);
  }
  return (*cache)->nearest(p, par, base, dist, status.ptr());
}

bool nearest_point_kept(TRVbsp_curve *curve, std::unique_ptr<CurveNearest> *cache, const double *p, double *par,
                        double *base, double *dist, BSrc *rc) {
  RcScope outer(rc, "BSmdstptcv");
  if (curve->order < 3) {
    TRVboolean all_on = 0;
    BSmdstptscv(1, p, curve, par, base, dist, &all_on, outer.ptr());
    return outer.ok();
  }
  if (!nearest_point(curve, cache, p, par, base, dist, outer.ptr())) return false;
  // BSmdstptscv's last step for one point.
  RcScope status(outer.ptr(), "BSmdstptscv");
  const double *t = curve->knots;
  BSchkuvpars(0, t[curve->order - 1], t[curve->num_poles], 0.0, 0.0, curve->phy_closed, 0, (*cache)->knot_tol(), 1,
              par, status.ptr());
  return status.ok();
}

}  // namespace splinekit
