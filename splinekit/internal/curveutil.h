// Small helpers shared by the curve cutting, joining and raising routines.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

namespace splinekit::curves {

// A non-rational curve carries no weights pointer.
inline void null_weights(TRVbsp_curve *cv) {
  if (cv && !cv->rational) cv->weights = nullptr;
}

// The exponent e such that homogeneous coordinates scaled by 2^-e (an exact
// scaling) have their largest weight in [1, 2): weights n entries apart by
// stride. 0 when the largest is there already, zero or not finite.
inline int unit_weight_exponent(const double *w, std::int64_t n, std::int64_t stride = 1) {
  double big = 0.0;
  for (std::int64_t i = 0; i < n; ++i) big = std::fmax(big, std::fabs(w[i * stride]));
  return big > 0.0 && std::isfinite(big) ? std::ilogb(big) : 0;
}

inline bool knot_tolerance(const TRVbsp_curve *cv, double *t, BSrc *rc) {
  BScvkttol2(cv->order, cv->knots, cv->num_poles, cv->poles, cv->rational ? cv->weights : nullptr,
             t, rc);
  return *rc == 0;
}

// BSspnpow01 with the curve's knot tolerance already known (the curve of
// order at most 16, its weights pointer NULL when it is not rational): the
// power rows of span idx, or *deg_ind 1 for a span shorter than knot_tol.
// The rows of a rational span are scaled by a power of two that brings its
// largest weight into [1, 2).
bool span_power_form(TRVbsp_curve *curve, int idx, double knot_tol, int *deg_ind, int *num_coeffs,
                     BSpoly pcoeffs, BSrc *rc);

// The Bezier poles of span s of cv (a non-empty span, order - 1 <= s <
// num_poles, order at most 16) in homogeneous form: pole j is the blossom of
// the span at j copies of its end knot and p - j of its start knot (p the
// degree), by de Boor's recurrence. Only the first rows columns of each pole
// are written: 3 for the weighted coordinates alone, 4 with the weight.
void span_bezier(const TRVbsp_curve *cv, int s, int rows, double (*q)[4]);

// BSactivsplt(curve, s0, s1, act_cur, tst_plan) with the curve's knot
// tolerance t known: the same part. ascending: the caller vouches that the
// curve's knots ascend, and a part that ends at no range end is then cut
// from the poles around it alone.
bool active_part(TRVbsp_curve *curve, double s0, double s1, TRVbsp_curve *act_cur, bool tst_plan, double t,
                 bool ascending, BSrc *rc);

// BScvsplit(curve, &x, l_curve, r_curve, &planar). With full_knot_breaks a
// split at an inner knot of multiplicity order or more (its copies equal to
// x after the snap to the knot) is made too: the curve falls apart there,
// and the pieces are its poles and knots on either side as they stand (the
// poles whose basis functions vanish left out). Without it, such a split
// fails with BSINARG, as BScvsplit's does.
bool split_curve(BSrc *rc, TRVbsp_curve *curve, double x, TRVbsp_curve *l_curve, TRVbsp_curve *r_curve,
                 bool test_planar, bool full_knot_breaks);

// Cartesian end point: pole i divided by its weight for a rational curve.
inline void cart_pole(const TRVbsp_curve *cv, TRVlong i, double *p) {
  const double w = cv->rational ? cv->weights[i] : 1.0;
  for (int c = 0; c < 3; ++c) p[c] = cv->poles[3 * i + c] / w;
}

// Replaces the first and last pole by their mean point (weights kept).
inline void close_ends(TRVbsp_curve *cv) {
  const TRVlong last = cv->num_poles - 1;
  double a[3], b[3];
  cart_pole(cv, 0, a);
  cart_pole(cv, last, b);
  const double w0 = cv->rational ? cv->weights[0] : 1.0;
  const double w1 = cv->rational ? cv->weights[last] : 1.0;
  for (int c = 0; c < 3; ++c) {
    const double m = 0.5 * (a[c] + b[c]);
    cv->poles[c] = m * w0;
    cv->poles[3 * last + c] = m * w1;
  }
}

// Planarity flag of a pole set: -1 from the test counts as not planar.
inline bool planar_flag(const TRVbsp_curve *cv, TRVboolean *flag, BSrc *rc) {
  *flag = 0;
  if (cv->num_poles == 2) return true;
  double nvec[3];
  BSrc own = 0;
  BStst_plan(static_cast<int>(cv->num_poles), cv->poles, cv->rational ? cv->weights : nullptr,
             flag, nvec, &own);
  if (own == BSNOSOLUTION) {
    *flag = 0;
    return true;
  }
  if (own != 0) {
    *rc = own;
    return false;
  }
  return true;
}

// A record whose arrays come from the temporary path, released on scope exit
// (the arrays are remembered, so a routine may null the weights pointer).
struct TempCurve {
  TRVbsp_curve cv{};
  double *p = nullptr, *w = nullptr, *k = nullptr;
  bool alloc(TRVlong poles, TRVboolean rational, TRVlong knots, BSrc *rc) {
    const bool ok = BSstallcvfl(poles, rational, knots, &cv, rc) != 0;
    p = cv.poles;
    w = cv.weights;
    k = cv.knots;
    if (!ok) release();
    return ok;
  }
  void release() {
    if (p) BSdbgsfree(p);
    if (w) BSdbgsfree(w);
    if (k) BSdbgsfree(k);
    p = w = k = nullptr;
    cv = TRVbsp_curve{};
  }
  // Points the record at its arrays again (after a routine nulled weights).
  void restore() {
    cv.poles = p;
    cv.weights = w;
    cv.knots = k;
  }
  ~TempCurve() { release(); }
};

// A heap-path record, freed on scope exit unless taken.
// BScomb2cvs; with classify false the planar flag of out_cur is left as it
// is (for a caller that joins many curves and classifies the last result).
void comb2cvs_core(const TRVbsp_curve *curve1, const TRVbsp_curve *curve2, TRVbsp_curve *out_cur,
                   bool classify, BSrc *rc);
// The planar flag that BScomb2cvs gives a join: set when its poles lie in
// one plane but not on one line (BSptlnplan). false with the code set when
// the classification fails (the flag is then left as it is).
bool join_planar_flag(TRVbsp_curve *cv, BSrc *rc);

// The piece of curve between s0 and s1 (t the curve's knot tolerance) as
// BSbreakcv cuts it (BSactivsplt without the planarity test, then the closure
// test), when it can be taken from the curve itself: both cuts at knots of
// multiplicity order - 1 already, a clamped end clamped already. piece then
// points into the curve's poles and weights (it must not outlive them or be
// freed) and its knots are written to knots (room for knot_room values).
// False when the piece needs the cut's private copy, its knots do not fit or
// a step fails (BSbreakcv then makes it, and reports the failure).
bool piece_view(const TRVbsp_curve *curve, double s0, double s1, double t, TRVbsp_curve *piece,
                double *knots, TRVlong knot_room, BSrc *rc);

struct HeapCurve {
  TRVbsp_curve *cv = nullptr;
  ~HeapCurve() {
    if (cv) {
      BSrc own = 0;
      BSfreecv(&own, cv);
    }
  }
  TRVbsp_curve *take() {
    TRVbsp_curve *p = cv;
    cv = nullptr;
    return p;
  }
};

}  // namespace splinekit::curves
