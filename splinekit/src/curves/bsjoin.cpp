// Joining curves end to start with a C0 joint, merging arbitrary open curves
// (turned, raised and clamped as needed), merging arrays of curves, and the
// restart of a closed curve at any parameter.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "splinekit/internal/curveutil.h"
#include "splinekit.h"
#include "bs_curves.h"

using namespace splinekit;
using namespace splinekit::curves;

namespace {

// A private heap copy of a curve (non-rational copies carry no weights).
bool heap_copy(const TRVbsp_curve *src, HeapCurve *dst, BSrc *rc) {
  BSalloccv(src->order, src->num_poles, src->rational, 0, &dst->cv, rc);
  if (*rc != 0) return false;
  if (!BScv_copy(rc, src, dst->cv)) return false;
  if (!src->rational && dst->cv->weights) {
    BSdbgfree(dst->cv->weights);
    dst->cv->weights = nullptr;
  }
  dst->cv->num_boundaries = 0;
  return true;
}

}  // namespace

namespace splinekit::curves {

void comb2cvs_core(const TRVbsp_curve *curve1, const TRVbsp_curve *curve2, TRVbsp_curve *out_cur,
                   bool classify, BSrc *rc) {
  RcScope status(rc, "BScomb2cvs");
  if (!curve1 || !curve2 || !out_cur || !out_cur->poles || !out_cur->knots) {
    status.fail(BSNULL);
    return;
  }
  if (curve1->order != curve2->order) {
    status.fail(BSNOSOLUTION);
    return;
  }
  if (curve1->phy_closed || curve2->phy_closed) {
    status.fail(BSDEGENERATE);
    return;
  }
  const int k = curve1->order;
  const TRVlong p1 = curve1->num_poles, p2 = curve2->num_poles;
  const bool r1 = curve1->rational != 0, r2 = curve2->rational != 0;
  const bool rat = r1 || r2;
  if (rat && !out_cur->weights) {
    status.fail(BSNULL);
    return;
  }
  const TRVlong np = p1 + p2 - 1;
  // Whether all poles of an input coincide matters only when the result's
  // ends meet; when the result is written to arrays of its own, the inputs
  // are still there to be tested then.
  auto overlaps = [](const double *x, std::int64_t nx, const double *y, std::int64_t ny) {
    if (!x || !y) return false;
    const std::uintptr_t a0 = reinterpret_cast<std::uintptr_t>(x), b0 = reinterpret_cast<std::uintptr_t>(y);
    return a0 < b0 + sizeof(double) * static_cast<std::uintptr_t>(ny) &&
           b0 < a0 + sizeof(double) * static_cast<std::uintptr_t>(nx);
  };
  bool later = p1 >= 1 && p2 >= 1;
  for (const TRVbsp_curve *in : {curve1, curve2}) {
    const std::int64_t n = in->num_poles;
    for (const double *o : {out_cur->poles, out_cur->weights})
      later = later && !overlaps(o, 3 * std::int64_t{np}, in->poles, 3 * n) &&
              !overlaps(o, 3 * std::int64_t{np}, in->rational ? in->weights : nullptr, n);
  }
  TRVboolean deg1 = 0, deg2 = 0;
  auto test_degenerate = [&]() {
    BStstcvdegn(curve1, &deg1, status.ptr());
    if (status.failed()) return false;
    BStstcvdegn(curve2, &deg2, status.ptr());
    return status.ok();
  };
  if (!later && !test_degenerate()) return;
  const double shift = curve1->knots[p1] - curve2->knots[k - 1];
  std::memmove(out_cur->knots, curve1->knots, sizeof(double) * (k + p1 - 1));
  for (TRVlong i = 0; i < p2; ++i) out_cur->knots[k + p1 - 1 + i] = curve2->knots[k + i] + shift;
  // Scale factors of each input's homogeneous poles in the result.
  double s1 = 1.0, s2 = 1.0;
  if (r1 && !r2) s2 = curve1->weights[p1 - 1];
  if (!r1 && r2) s1 = curve2->weights[0];
  if (r1 && r2) s1 = curve2->weights[0] / curve1->weights[p1 - 1];
  for (TRVlong i = 0; i < p1; ++i) {
    for (int c = 0; c < 3; ++c) out_cur->poles[3 * i + c] = curve1->poles[3 * i + c] * s1;
    if (rat) out_cur->weights[i] = (r1 ? curve1->weights[i] : 1.0) * s1;
  }
  for (TRVlong i = 1; i < p2; ++i) {
    const TRVlong o = p1 + i - 1;
    for (int c = 0; c < 3; ++c) out_cur->poles[3 * o + c] = curve2->poles[3 * i + c] * s2;
    if (rat) out_cur->weights[o] = (r2 ? curve2->weights[i] : 1.0) * s2;
  }
  out_cur->order = static_cast<TRVshort>(k);
  out_cur->num_poles = np;
  out_cur->num_knots = np + k;
  out_cur->rational = rat ? 1 : 0;
  if (!rat) out_cur->weights = nullptr;
  out_cur->phy_closed = 0;
  {
    double a[3], b[3];
    cart_pole(out_cur, 0, a);
    cart_pole(out_cur, np - 1, b);
    if (std::sqrt(dist3_sq(a, b)) < BSparameters[BSTOLDIST]) {
      if (later && !test_degenerate()) return;
      if (!deg1 && !deg2) {
        out_cur->phy_closed = 1;
        close_ends(out_cur);
      }
    }
  }
  if (classify && !join_planar_flag(out_cur, status.ptr())) return;
  out_cur->periodic = 0;
  out_cur->non_uniform = 1;
  out_cur->num_boundaries = 0;
  out_cur->bdrys = nullptr;
}

bool join_planar_flag(TRVbsp_curve *cv, BSrc *rc) {
  int code = 0;
  double nvec[3];
  BSptlnplan(static_cast<int>(cv->num_poles), cv->rational, cv->poles, cv->weights, &code, nvec, rc);
  if (*rc != 0) return false;
  cv->planar = code == 3 ? 1 : 0;
  return true;
}

}  // namespace splinekit::curves

extern "C" {

void BScomb2cvs(const TRVbsp_curve *curve1, const TRVbsp_curve *curve2, TRVbsp_curve *out_cur,
                BSrc *rc) {
  comb2cvs_core(curve1, curve2, out_cur, true, rc);
}

TRVboolean BS2cvsto1(BSrc *rc, const TRVbsp_curve *curve1, const TRVbsp_curve *curve2,
                     TRVbsp_curve *out_cur) {
  RcScope status(rc, "BS2cvsto1");
  BScomb2cvs(curve1, curve2, out_cur, status.ptr());
  if (status.failed()) return FALSE;
  return BSnorkts(status.ptr(), &out_cur->order, &out_cur->num_poles, out_cur->knots);
}

void BSmergecvnn(const TRVbsp_curve *curve1, const TRVbsp_curve *curve2, TRVbsp_curve *out_cur,
                 BSrc *rc) {
  RcScope status(rc, "BSmergecvnn");
  if (!curve1 || !curve2 || !out_cur) {
    status.fail(BSNULL);
    return;
  }
  if (curve1->phy_closed || curve2->phy_closed) {
    status.fail(BSINARG);
    return;
  }
  double s1[3], e1[3], s2[3], e2[3];
  cart_pole(curve1, 0, s1);
  cart_pole(curve1, curve1->num_poles - 1, e1);
  cart_pole(curve2, 0, s2);
  cart_pole(curve2, curve2->num_poles - 1, e2);
  HeapCurve c1, c2;
  if (!heap_copy(curve1, &c1, status.ptr()) || !heap_copy(curve2, &c2, status.ptr())) return;
  const double tol = BSparameters[BSTOLDIST];
  auto dist = [&](const double *a, const double *b) { return BSdistptpt(status.ptr(), a, b); };
  bool rev1 = false, rev2 = false;
  if (dist(e1, s2) <= tol) {
  } else if (dist(e2, s1) < tol) {
    rev1 = rev2 = true;
  } else if (dist(e1, e2) < tol) {
    rev2 = true;
  } else if (dist(s1, s2) < tol) {
    rev1 = true;
  } else {
    status.fail(BSNOSOLUTION);
    return;
  }
  if (rev1 && !BSrev_cv(status.ptr(), c1.cv)) return;
  if (rev2 && !BSrev_cv(status.ptr(), c2.cv)) return;
  if (curve2->order < curve1->order) {
    const TRVshort d = static_cast<TRVshort>(curve1->order - 1);
    if (!BSupthe_deg(status.ptr(), c2.cv, &d)) return;
  } else {
    BScnvtmekt(0, c2.cv, status.ptr());
    if (status.failed()) return;
  }
  if (curve1->order < curve2->order) {
    const TRVshort d = static_cast<TRVshort>(curve2->order - 1);
    if (!BSupthe_deg(status.ptr(), c1.cv, &d)) return;
  } else {
    BScnvtmekt(1, c1.cv, status.ptr());
    if (status.failed()) return;
  }
  BScomb2cvs(c1.cv, c2.cv, out_cur, status.ptr());
}

TRVboolean BSmerge_cv(BSrc *rc, const TRVbsp_curve *curve1, const TRVbsp_curve *curve2,
                      TRVbsp_curve *out_cur) {
  RcScope status(rc, "BSmerge_cv");
  if (!curve1 || !curve2 || !out_cur) return status.fail(BSNULL);
  if (curve1->phy_closed || curve2->phy_closed) return status.fail(BSINARG);
  BSmergecvnn(curve1, curve2, out_cur, status.ptr());
  if (status.failed()) return FALSE;
  return BSnorkts(status.ptr(), &out_cur->order, &out_cur->num_poles, out_cur->knots);
}

void BSmergarrcv(int num_cvs, TRVbsp_curve **cvs, TRVbsp_curve **merged_cv, BSrc *rc) {
  RcScope status(rc, "BSmergarrcv");
  if (!merged_cv) {
    status.fail(BSNULL);
    return;
  }
  *merged_cv = nullptr;
  if (num_cvs < 2) {
    status.fail(BSINARG);
    return;
  }
  if (!cvs) {
    status.fail(BSNULL);
    return;
  }
  for (int i = 0; i < num_cvs; ++i)
    if (!cvs[i]) {
      status.fail(BSNULL);
      return;
    }
  // Size of the result: every order raise adds (distinct knots) copies.
  std::int64_t k = cvs[0]->order, N = cvs[0]->num_poles;
  bool rat = cvs[0]->rational != 0;
  for (int i = 1; i < num_cvs; ++i) {
    const std::int64_t pi = cvs[i]->num_poles, ki = cvs[i]->order;
    rat = rat || cvs[i]->rational;
    if (ki == k) {
      N += pi - 1;
    } else if (ki < k) {
      N += pi + (pi - ki + 2) * (k - ki);
    } else {
      N = N + (N - k + 2) * (ki - k) + pi;
      k = ki;
    }
  }
  BSalloccv(static_cast<TRVshort>(k), N, rat, 0, merged_cv, status.ptr());
  if (status.failed()) return;
  HeapCurve w1, w2;
  BSalloccv(static_cast<TRVshort>(k), N, 1, 0, &w1.cv, status.ptr());
  if (status.failed()) return;
  BSalloccv(static_cast<TRVshort>(k), N, 1, 0, &w2.cv, status.ptr());
  if (status.failed()) return;
  TRVbsp_curve *res = *merged_cv;
  double *const res_w = res->weights;
  double *const w1w = w1.cv->weights, *const w2w = w2.cv->weights;
  auto load = [&](const TRVbsp_curve *src, TRVbsp_curve *work, double *wts) {
    work->weights = src->rational ? wts : nullptr;
    const bool ok = BScv_copy(status.ptr(), src, work) != 0;
    work->weights = wts;  // put back; the copy stays non-rational when src is
    work->rational = src->rational;
    work->phy_closed = 0;
    return ok;
  };

  // The curves are joined one after another onto the result so far. The
  // usual join (the next curve starts where the result ends, its order is
  // not higher) is made in place: the result's poles and knots stay where
  // they are and the next curve's are appended, which is what a join of a
  // copy of the result with the next curve writes back. Only the joins that
  // turn or raise the result so far take the copying path. The planarity of
  // the result, which no join reads, is classified once at the end.
  const double tol = BSparameters[BSTOLDIST];
  const double sqtol = BSparameters[BSTOLSQDIST];
  // Running sum of the result's Cartesian poles 0 .. sum_n - 1 (as the
  // coincidence test adds them up), kept while those poles stay unchanged.
  double sum[3] = {0.0, 0.0, 0.0};
  TRVlong sum_n = 0;
  auto point = [&](TRVlong i, double *p) {
    const double *q = res->poles + 3 * i;
    for (int c = 0; c < 3; ++c) p[c] = res->rational ? q[c] / res->weights[i] : q[c];
  };
  // Whether all poles of the result lie within dist_tol of their mean (the
  // test BStstcvdegn makes), from the running sum.
  auto result_degenerate = [&]() {
    const TRVlong n = res->num_poles;
    for (; sum_n < n; ++sum_n) {
      double p[3];
      point(sum_n, p);
      for (int c = 0; c < 3; ++c) sum[c] += p[c];
    }
    double pt[3];
    for (int c = 0; c < 3; ++c) pt[c] = sum[c] / static_cast<double>(n);
    for (TRVlong i = 0; i < n; ++i) {
      double p[3];
      point(i, p);
      if (BSdistptpts(nullptr, p, pt) > sqtol) return false;
    }
    return true;
  };
  bool planar_due = false;  // the result's planar flag is not yet set
  auto classify = [&](BSrc *code) {
    if (!planar_due) return;
    planar_due = false;
    int pc = 0;
    double nvec[3];
    BSptlnplan(static_cast<int>(res->num_poles), res->rational, res->poles, res->weights, &pc,
               nvec, code);
    res->planar = pc == 3 ? 1 : 0;
  };
  // The copying join of the result so far (the first curve for i = 0) with
  // curve i + 1.
  auto copying_join = [&](int i) {
    if (!load(i == 0 ? cvs[0] : res, w1.cv, w1w)) return false;
    if (!load(cvs[i + 1], w2.cv, w2w)) return false;
    BSmergecvnn(w1.cv, w2.cv, res, status.ptr());
    if (res_w) res->weights = res_w;  // kept for BSfreecv when the join is non-rational
    sum_n = 0;
    sum[0] = sum[1] = sum[2] = 0.0;
    return status.ok();
  };
  // The join in place; false with *done false when it has to be made by
  // copying instead.
  auto join_in_place = [&](int i, bool *done) {
    *done = false;
    const TRVbsp_curve *next = cvs[i + 1];
    if (next->order > res->order || (next->rational && !next->weights)) return true;
    double s1[3], e1[3], s2[3], e2[3];
    cart_pole(res, 0, s1);
    cart_pole(res, res->num_poles - 1, e1);
    cart_pole(next, 0, s2);
    cart_pole(next, next->num_poles - 1, e2);
    bool rev2 = false;
    if (BSdistptpt(status.ptr(), e1, s2) <= tol) {
    } else if (BSdistptpt(status.ptr(), e2, s1) < tol) {
      return true;  // the result so far turns
    } else if (BSdistptpt(status.ptr(), e1, e2) < tol) {
      rev2 = true;
    } else {
      return true;  // the result turns, or the curves do not meet
    }
    *done = true;
    HeapCurve c2;
    if (!heap_copy(next, &c2, status.ptr())) return false;
    c2.cv->phy_closed = 0;
    if (rev2 && !BSrev_cv(status.ptr(), c2.cv)) return false;
    if (next->order < res->order) {
      const TRVshort d = static_cast<TRVshort>(res->order - 1);
      if (!BSupthe_deg(status.ptr(), c2.cv, &d)) return false;
    } else {
      BScnvtmekt(0, c2.cv, status.ptr());
      if (status.failed()) return false;
    }
    const int ko = res->order;
    TRVlong p1 = res->num_poles;
    // The end of the result clamped (nothing to do when it is).
    if (res->knots[res->num_knots - 1] != res->knots[p1]) {
      if (!res->rational) res->weights = nullptr;
      BScnvtmekt(1, res, status.ptr());
      if (res_w) res->weights = res_w;
      if (status.failed()) return false;
      sum_n = 0;
      sum[0] = sum[1] = sum[2] = 0.0;
    }
    const TRVbsp_curve *b = c2.cv;
    const bool deg1 = result_degenerate();
    TRVboolean deg2 = 0;
    BStstcvdegn(b, &deg2, status.ptr());
    if (status.failed()) return false;
    const TRVlong p2 = b->num_poles, np = p1 + p2 - 1;
    const bool r1 = res->rational != 0, r2 = b->rational != 0, rt = r1 || r2;
    if (rt && !res_w) return status.fail(BSNULL) != 0;
    double *kn = res->knots;
    const double shift = kn[p1] - b->knots[ko - 1];
    for (TRVlong j = 0; j < p2; ++j) kn[ko + p1 - 1 + j] = b->knots[ko + j] + shift;
    double f1 = 1.0, f2 = 1.0;
    if (r1 && !r2) f2 = res_w[p1 - 1];
    if (!r1 && r2) f1 = b->weights[0];
    if (r1 && r2) f1 = b->weights[0] / res_w[p1 - 1];
    // Scaling by 1 changes nothing, so only other factors rewrite the
    // poles before the joint.
    if (f1 != 1.0) {
      for (TRVlong j = 0; j < 3 * p1; ++j) res->poles[j] *= f1;
      sum_n = 0;
      sum[0] = sum[1] = sum[2] = 0.0;
    }
    if (rt && (!r1 || f1 != 1.0))
      for (TRVlong j = 0; j < p1; ++j) res_w[j] = (r1 ? res_w[j] : 1.0) * f1;
    if (rt && !r1) {
      sum_n = 0;
      sum[0] = sum[1] = sum[2] = 0.0;
    }
    for (TRVlong j = 1; j < p2; ++j) {
      const TRVlong o = p1 + j - 1;
      for (int c = 0; c < 3; ++c) res->poles[3 * o + c] = b->poles[3 * j + c] * f2;
      if (rt) res_w[o] = (r2 ? b->weights[j] : 1.0) * f2;
    }
    res->num_poles = np;
    res->num_knots = np + ko;
    res->rational = rt ? 1 : 0;
    res->weights = res_w;
    res->phy_closed = 0;
    if (!deg1 && !deg2) {
      double a[3], e[3];
      cart_pole(res, 0, a);
      cart_pole(res, np - 1, e);
      if (std::sqrt(dist3_sq(a, e)) < tol) {
        res->phy_closed = 1;
        close_ends(res);
        sum_n = 0;
        sum[0] = sum[1] = sum[2] = 0.0;
      }
    }
    planar_due = true;
    res->periodic = 0;
    res->non_uniform = 1;
    res->num_boundaries = 0;
    res->bdrys = nullptr;
    return true;
  };

  // The first curve is the result so far.
  if (!load(cvs[0], res, res_w)) {
    res->weights = res_w;
    return;
  }
  res->weights = res_w;
  for (int i = 0; i + 1 < num_cvs; ++i) {
    bool done = false;
    if (!join_in_place(i, &done)) break;
    if (done) continue;
    BSrc own = 0;
    classify(&own);
    if (own != 0) {
      status.fail(own);
      break;
    }
    if (!copying_join(i)) break;
  }
  // The work records own their weights arrays again (BSfreecv frees the
  // weights of rational records only).
  w1.cv->weights = w1w;
  w1.cv->rational = 1;
  w2.cv->weights = w2w;
  w2.cv->rational = 1;
  if (res_w) res->weights = res_w;
  {
    BSrc own = 0;
    classify(&own);
    if (status.ok() && own != 0) status.fail(own);
  }
  if (status.failed()) return;
  BSnorkts(status.ptr(), &res->order, &res->num_poles, res->knots);
}

TRVboolean BSclcvshffl(BSrc *rc, TRVbsp_curve *curve, const double *par, const TRVshort *dir,
                       TRVbsp_curve *ncurve) {
  RcScope status(rc, "BSclcvshffl");
  if (!curve || !par || !dir || !ncurve) return status.fail(BSNULL);
  null_weights(curve);
  double t = 0;
  if (!knot_tolerance(curve, &t, status.ptr())) return FALSE;
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  if (std::fabs(*par - curve->knots[k - 1]) < t || std::fabs(*par - curve->knots[n]) < t) {
    if (!BScv_copy(status.ptr(), curve, ncurve)) return FALSE;
    if (!curve->rational) ncurve->weights = nullptr;
    if (*dir == 0 && !BSrev_cv(status.ptr(), ncurve)) return FALSE;
    return TRUE;
  }
  TempCurve left, right;
  if (!left.alloc(n + k, curve->rational, n + 2 * k, status.ptr()) ||
      !right.alloc(n + k, curve->rational, n + 2 * k, status.ptr()))
    return FALSE;
  const TRVboolean planar = 1;
  if (!BScvsplit(status.ptr(), curve, par, &left.cv, &right.cv, &planar)) return FALSE;
  // Pieces are open arcs of the closed curve.
  left.cv.phy_closed = right.cv.phy_closed = 0;
  if (*dir) {
    if (!BS2cvsto1(status.ptr(), &right.cv, &left.cv, ncurve)) return FALSE;
  } else {
    if (!BSrev_cv(status.ptr(), &left.cv) || !BSrev_cv(status.ptr(), &right.cv)) return FALSE;
    if (!BS2cvsto1(status.ptr(), &left.cv, &right.cv, ncurve)) return FALSE;
  }
  return BSnorkts(status.ptr(), &ncurve->order, &ncurve->num_poles, ncurve->knots);
}

TRVboolean BScv_shffl(BSrc *rc, TRVbsp_curve *curve, const double *par, const TRVshort *dir,
                      TRVbsp_curve *ncurve) {
  RcScope status(rc, "BScv_shffl");
  if (!curve || !par || !dir || !ncurve) return status.fail(BSNULL);
  null_weights(curve);
  double t = 0;
  if (!knot_tolerance(curve, &t, status.ptr())) return FALSE;
  if (curve->phy_closed) return BSclcvshffl(status.ptr(), curve, par, dir, ncurve);
  const double t0 = curve->knots[curve->order - 1], tn = curve->knots[curve->num_poles];
  const bool at_end = std::fabs(*par - tn) < t, at_start = std::fabs(*par - t0) < t;
  // An open curve can only be started at one of its ends: from its end it
  // runs reversed, from its start it is a plain copy.
  if (!at_end && !at_start) return status.fail(BSINARG);
  if (!BScv_copy(status.ptr(), curve, ncurve)) return FALSE;
  if (!curve->rational) ncurve->weights = nullptr;
  if (at_end && !BSrev_cv(status.ptr(), ncurve)) return FALSE;
  return TRUE;
}

}  // extern "C"
