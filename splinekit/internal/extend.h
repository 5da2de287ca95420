// Helpers shared by the curve extensions, conic continuation, fillets and
// shape modification: records with fixed or heap storage, input checks and the
// end-weight normalisation of results that live in the caller's arrays.
#pragma once

#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

namespace splinekit::ext {

// A record whose arrays live inside the object: room for NP poles and weights
// and NK knots. attach() points the record at its arrays again (a copy of a
// non-rational curve nulls the weights pointer).
template <int NP, int NK>
struct LocalCurve {
  double poles[3 * NP];
  double weights[NP];
  double knots[NK];
  TRVbsp_curve cv{};
  LocalCurve() { attach(); }
  LocalCurve(const LocalCurve &) = delete;
  LocalCurve &operator=(const LocalCurve &) = delete;
  void attach() {
    cv.poles = poles;
    cv.weights = weights;
    cv.knots = knots;
    cv.num_boundaries = 0;
    cv.bdrys = nullptr;
  }
  static constexpr int kPoles = NP;
  static constexpr int kKnots = NK;
};

// A heap-path record (BSalloccv), freed when the object goes out of scope
// unless taken.
struct OwnedCurve {
  TRVbsp_curve *cv = nullptr;
  OwnedCurve() = default;
  OwnedCurve(const OwnedCurve &) = delete;
  OwnedCurve &operator=(const OwnedCurve &) = delete;
  ~OwnedCurve() { reset(); }
  // Allocates a record for num_poles poles; false with the allocator's code.
  bool alloc(TRVshort order, TRVlong num_poles, TRVboolean rational, BSrc *rc) {
    reset();
    BSalloccv(order, num_poles, rational, 0, &cv, rc);
    if (*rc != 0) {
      reset();
      return false;
    }
    cv->order = order;
    cv->num_poles = num_poles;
    cv->num_knots = num_poles + order;
    cv->rational = rational ? 1 : 0;
    cv->periodic = cv->non_uniform = cv->planar = cv->phy_closed = 0;
    return true;
  }
  void reset() {
    if (cv) {
      BSrc own = 0;
      BSfreecv(&own, cv);
      cv = nullptr;
    }
  }
  TRVbsp_curve *take() {
    TRVbsp_curve *p = cv;
    cv = nullptr;
    return p;
  }
};

inline double lo_knot(const TRVbsp_curve *cv) { return cv->knots[cv->order - 1]; }
inline double hi_knot(const TRVbsp_curve *cv) { return cv->knots[cv->num_poles]; }

// Cartesian pole i (divided by its weight for a rational curve).
using curves::cart_pole;

inline bool finite3(const double *p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

// A curve record that the routines of this family can work on: arrays
// present, order 2..16, at least order poles, the knot count consistent,
// every value finite, knots non-decreasing with a non-empty range and, for a
// rational curve, positive weights. Anything else is refused with BSINARG
// before any arithmetic touches it.
inline bool usable_curve(const TRVbsp_curve *cv) {
  if (!cv || !cv->poles || !cv->knots) return false;
  if (cv->order < 2 || cv->order > 16 || cv->num_poles < cv->order) return false;
  if (cv->num_knots != cv->num_poles + cv->order) return false;
  if (cv->rational && !cv->weights) return false;
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    if (!finite3(cv->poles + 3 * i)) return false;
    if (cv->rational && !(std::isfinite(cv->weights[i]) && cv->weights[i] > 0.0)) return false;
  }
  for (TRVlong i = 0; i < cv->num_knots; ++i) {
    if (!std::isfinite(cv->knots[i])) return false;
    if (i > 0 && cv->knots[i] < cv->knots[i - 1]) return false;
  }
  return hi_knot(cv) > lo_knot(cv);
}

// Normalises the weight of a rational result at one end (side 0 the start,
// 1 the end) to 1. The record's arrays may be the caller's, which must not be
// replaced, so the work is done on a heap copy (where a knot insertion may
// grow the arrays) and copied back; the caller's arrays are sized for the
// result, including the knots that raise the end span's knot to order - 1.
void normalise_end_weight(TRVbsp_curve *cv, int side, BSrc *rc);

// The point and first derivative at par.
inline bool point_and_tangent(const TRVbsp_curve *cv, double par, double *pt, double *der,
                              BSrc *rc) {
  double ev[2][3];
  BScveval(cv, par, 1, ev, rc);
  if (*rc != 0) return false;
  for (int c = 0; c < 3; ++c) {
    pt[c] = ev[0][c];
    der[c] = ev[1][c];
  }
  return true;
}

// The point at par.
inline bool point_at(const TRVbsp_curve *cv, double par, double *q, BSrc *rc) {
  double ev[1][3];
  BScveval(cv, par, 0, ev, rc);
  if (*rc != 0) return false;
  for (int c = 0; c < 3; ++c) q[c] = ev[0][c];
  return true;
}

// Arc length between two parameters (the part between them on a closed
// curve); *rc carries the measurement's code.
inline double arc_length_between(TRVbsp_curve *cv, double s, double e, BSrc *rc) {
  TRVboolean ok = 0;
  double len = 0.0;
  const double dir = 0.5 * (s + e);
  BSarclen(rc, &ok, cv, &s, &e, &dir, &len);
  return len;
}

// Orders above this have no room in the fixed working storage of the
// extensions.
constexpr int kMaxOrder = 16;

}  // namespace splinekit::ext

namespace splinekit::ext {

// The one-span extension behind BSpoly_ext and BSpolyextfc: the span continued
// as its own polynomial at one end (side 0 the start) to the parameter
// a + factor (b - a) measured from the far end. Sets *rc (not logged here).
void extend_span(const TRVbsp_curve *curve, int side, double factor, TRVbsp_curve *excurve,
                 BSrc *rc);

}  // namespace splinekit::ext

namespace splinekit::ext {

// The decision shared by the extensions to a point: which end `point`
// selects, whether the target is already reached (a copy), lies on the
// curve's side of the end (the curve trimmed at the target's nearest point)
// or beyond the end of a straight curve (the line lengthened to the target's
// projection). `sq_tol` is the squared distance at which the target counts as
// the end point; with `trim_on_curve` a target within dist_tol of the curve
// also gives the trimmed curve. When `done` comes back true the result is in
// excurve; otherwise side (0 start, 1 end) and u, the parameter of that end,
// are set for the caller's own extension.
struct TargetDecision {
  bool done = false;
  int side = 1;
  double u = 0.0;
};
bool decide_target_extension(const TRVbsp_curve *curve, const double *point,
                             const double *extpoint, double sq_tol, bool trim_on_curve,
                             TRVbsp_curve *excurve, TargetDecision *out, BSrc *rc);

// The foot of the perpendicular from target on cv (the foot nearest the
// target), when it lies beyond u on the extended side (side 0 the start); a
// foot outside cv's range counts as none. False with the code of a failed
// search.
bool foot_beyond(TRVbsp_curve *cv, const double *target, int side, double u, double *f,
                 bool *found, BSrc *rc);

// Knots of a result normalised to [0, 1] and its weight at the worked end
// (side 0 the start) normalised to 1.
bool finish_result(TRVbsp_curve *cv, int side, bool normalise_knots, BSrc *rc);

}  // namespace splinekit::ext

namespace splinekit::ext {

// The whole tolerance table kept and put back (splinekit/internal/kernel.h).
using splinekit::ScopedTable;

// A caller-held record whose arrays come from the temporary path
// (BSstallcvfl) and the record itself from BSdbgsalloc; both released on
// scope exit.
struct ScratchCurve {
  TRVbsp_curve *cv = nullptr;
  double *p = nullptr, *w = nullptr, *k = nullptr;
  ScratchCurve() = default;
  ScratchCurve(const ScratchCurve &) = delete;
  ScratchCurve &operator=(const ScratchCurve &) = delete;
  // False with BSNOSTKMEMORY (or the array allocator's code).
  bool alloc(TRVlong poles, TRVboolean rational, TRVlong knots, BSrc *rc) {
    cv = static_cast<TRVbsp_curve *>(BSdbgsalloc(static_cast<int>(sizeof(TRVbsp_curve))));
    if (!cv) {
      *rc = BSNOSTKMEMORY;
      return false;
    }
    *cv = TRVbsp_curve{};
    const bool ok = BSstallcvfl(poles, rational, knots, cv, rc) != 0;
    p = cv->poles;
    w = cv->weights;
    k = cv->knots;
    return ok;
  }
  // Points the record at its arrays again (a copy may null the weights).
  void attach() {
    cv->poles = p;
    cv->weights = w;
    cv->knots = k;
  }
  ~ScratchCurve() {
    if (p) BSdbgsfree(p);
    if (w) BSdbgsfree(w);
    if (k) BSdbgsfree(k);
    if (cv) BSdbgsfree(cv);
  }
};

}  // namespace splinekit::ext

namespace splinekit::ext {

// The unit normal of a planar curve at u in the plane of its tangent and of
// point, towards point, without the checks of BSget_u_nor that depend only
// on the curve and the point (poles planar or collinear, point off the
// curve): for loops whose caller made them once. Codes as BSget_u_nor's
// evaluation part (BSINARG for a zero tangent, BSDEGENERATE for point on the
// tangent line), not logged here.
bool normal_towards(const TRVbsp_curve *curve, double u, const double *point, double *u_nor,
                    BSrc *rc);
// The curve point at t moved by dist along that normal.
bool offset_towards(const TRVbsp_curve *curve, double t, const double *point, double dist,
                    double *out, BSrc *rc);

}  // namespace splinekit::ext

namespace splinekit::ext {

// The end that endpt selects (0 start, 1 end): the end when the middle of the
// range is not above the first place of minimum distance from endpt.
bool select_end_by_point(const TRVbsp_curve *curve, const double *endpt, int *end, BSrc *rc);
// Whether the control points lie on one line (least-squares classification).
bool collinear_poles(const TRVbsp_curve *curve, bool *line, BSrc *rc);
// The curve shortened by the arc length `length` at `end` (whole: its length),
// keeping its parameter values.
bool shorten(const TRVbsp_curve *curve, int end, double length, double whole, TRVbsp_curve *out,
             BSrc *rc);
// The straight extension of a curve whose control points lie on one line,
// along the end leg (or, with chord_direction, along the chord from the
// first to the last control point).
void straight_extension(const TRVbsp_curve *curve, int end, double dist, double arclength,
                        bool chord_direction, TRVbsp_curve *extcurve, BSrc *rc);

}  // namespace splinekit::ext

namespace splinekit::ext {

// The arrays that the curve-curve intersection hands back when its results
// do not fit the caller's buffers, freed on scope exit.
struct IntersectionArrays {
  TRVpoint *pts = nullptr, *ends = nullptr;
  double *p0 = nullptr, *p1 = nullptr, *o0 = nullptr, *o1 = nullptr;
  IntersectionArrays() = default;
  IntersectionArrays(const IntersectionArrays &) = delete;
  IntersectionArrays &operator=(const IntersectionArrays &) = delete;
  ~IntersectionArrays() {
    if (pts) BSdbgfree(pts);
    if (ends) BSdbgfree(ends);
    if (p0) BSdbgfree(p0);
    if (p1) BSdbgfree(p1);
    if (o0) BSdbgfree(o0);
    if (o1) BSdbgfree(o1);
  }
};

}  // namespace splinekit::ext

// The straight-line case of the extension by a distance (not exported): the
// curve, whose control points lie on one line, lengthened by dist (shortened
// when negative) at end (0 start, 1 end); arclength is its length.
extern "C" void linearBSpolxtdst0(const TRVbsp_curve *curve, int end, double dist,
                                  double arclength, TRVbsp_curve *extcurve, BSrc *rc);
