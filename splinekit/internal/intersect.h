// Internals shared by the intersection routines (not part of the C
// interface): the result-buffer writer every two-curve producer writes
// through, the span record, the raw result store, range-tree ownership and
// small curve helpers. Sources in splinekit/src/intersect/.
#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/analysis.h"  // curve_point
#include "splinekit/internal/vec3.h"
#include "splinekit/internal/kernel.h"

namespace splinekit {

// ---- tolerances and curve helpers ------------------------------------------------------------

inline double dist_tol() { return BSparameters[BSTOLDIST]; }
inline double dist_sqtol() { return BSparameters[BSTOLSQDIST]; }
inline double overlap_tol() { return BSparameters[BSTOLOVERLAP]; }

// The two points of a crossing of a curve with itself (or of two pieces of
// one curve) coincide when they lie within a millionth of dist_tol of each
// other, or within rounding at the size of the curve, scale being its
// largest coordinate; pairs of points farther apart are closest approaches
// of branches that pass each other.
inline double crossing_gap(double scale) { return std::max(1e-6 * dist_tol(), 64.0 * DBL_EPSILON * scale); }

// Whether knot values t0 <= t1 are copies of one knot a few rounding steps
// apart (a valid curve may hold such copies): the interval between them is
// no span, and the copies stand for the knot they round to.
inline bool knot_copies(double t0, double t1) {
  return t1 - t0 <= 16.0 * DBL_EPSILON * std::max(std::fabs(t0), std::fabs(t1));
}

// Whether a knot interval of length len (non-negative) is too short to be a
// span: the knot tolerance takes an interval no longer than zero_tol for a
// repeated knot, and the basis with its derivatives cannot be formed over
// one shorter than that (the evaluator refuses it), so no search may run
// on it. The curve jumps across such an interval.
inline bool below_span_length(double len) { return !(len > BSparameters[BSTOLCLOSETOZERO]); }

inline double range_start(const TRVbsp_curve *cv) { return cv->knots[cv->order - 1]; }
inline double range_end(const TRVbsp_curve *cv) { return cv->knots[cv->num_poles]; }
inline double range_middle(const TRVbsp_curve *cv) { return 0.5 * (range_start(cv) + range_end(cv)); }

// Pole i of a curve as a Cartesian point (divided by its weight when rational).
inline void cartesian_pole(const TRVbsp_curve *cv, long i, double *out) {
  const double *p = cv->poles + 3 * i;
  if (cv->rational && cv->weights) {
    const double w = cv->weights[i];
    out[0] = p[0] / w;
    out[1] = p[1] / w;
    out[2] = p[2] / w;
  } else {
    copy3(p, out);
  }
}
// The curve's points at the start and the end of its parameter range. With
// clamped end knots (order - 1 equal knots at that end) they are the end
// poles exactly; otherwise the first and last poles lie off the curve and
// the curve is evaluated there. An end knot that stands more often than the
// order leaves the first (last) poles reaching no span: the end is then the
// first pole of the first span that is not empty (the last of the last).
inline bool clamped_start(const TRVbsp_curve *cv) { return cv->knots[1] == cv->knots[cv->order - 1]; }
inline bool clamped_end(const TRVbsp_curve *cv) {
  return cv->knots[cv->num_poles] == cv->knots[cv->num_poles + cv->order - 2];
}
inline void range_point(const TRVbsp_curve *cv, double par, long pole, double *out) {
  BSrc rc = 0;
  curve_point(cv, par, out, &rc);
  if (rc != 0 || !std::isfinite(out[0]) || !std::isfinite(out[1]) || !std::isfinite(out[2]))
    cartesian_pole(cv, pole, out);
}
inline void first_point(const TRVbsp_curve *cv, double *out) {
  if (cv->order <= 2 || clamped_start(cv)) {
    long i = cv->order;
    while (i < cv->num_poles && cv->knots[i] == range_start(cv)) ++i;
    cartesian_pole(cv, i - cv->order, out);
  } else {
    range_point(cv, range_start(cv), 0, out);
  }
}
inline void last_point(const TRVbsp_curve *cv, double *out) {
  if (cv->order <= 2 || clamped_end(cv)) {
    long i = cv->num_poles - 1;
    while (i >= cv->order && cv->knots[i] == range_end(cv)) --i;
    cartesian_pole(cv, i, out);
  } else {
    range_point(cv, range_end(cv), cv->num_poles - 1, out);
  }
}

// Curve parameter of the point at fraction t (0 at the start, 1 at the end)
// along a straight segment of an order-2 curve, between knots ka and kb.
// The knot interval is mapped linearly unless the segment is rational with
// unequal end weights w[0], w[1]: such a segment runs at uneven speed, its
// point at local parameter s being (w0 (1 - s) A + w1 s B) / (w0 (1 - s) + w1 s),
// so the fraction t is reached at s = w0 t / (w0 t + w1 (1 - t)).
inline double segment_parameter(double ka, double kb, const double *w, double t) {
  if (w && w[0] != w[1]) t = t * w[0] / (w[0] * t + w[1] * (1.0 - t));
  return ka + (kb - ka) * t;
}

// BSlnln_int for two two-pole curves, with the weights of each when it is
// rational (null otherwise) so that parameters on a rational segment are
// those at which the curve reaches the points.
void lnln_int(const TRVpoint *line0, const TRVpoint *line1, const double *knots0, const double *knots1,
              const double *weights0, const double *weights1, int num_in_pts, int num_in_over, TRVpoint *int_pts,
              double *par0, double *par1, TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
              TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts, double **xpar0,
              double **xpar1, TRVpoint **xend_pts, double **xover0, double **xover1, BSrc *rc);

inline void midpoint(const double *a, const double *b, double *out) {
  out[0] = 0.5 * (a[0] + b[0]);
  out[1] = 0.5 * (a[1] + b[1]);
  out[2] = 0.5 * (a[2] + b[2]);
}

// The weights pointer of a non-rational record is NULL from here on.
inline void null_weights(TRVbsp_curve *cv) {
  if (!cv->rational) cv->weights = nullptr;
}

// Knot tolerance of a curve (BScvkttol2 on its own arrays).
inline double knot_tolerance(const TRVbsp_curve *cv, BSrc *rc) {
  double t = 0.0;
  BScvkttol2(cv->order, cv->knots, cv->num_poles, cv->poles, cv->rational ? cv->weights : nullptr, &t,
             rc);
  return t;
}

// Closed boxes widened by widen on every side: false when they miss on some axis.
inline bool boxes_meet(const double *amin, const double *amax, const double *bmin, const double *bmax,
                       double widen) {
  for (int c = 0; c < 3; ++c)
    if (amax[c] + widen < bmin[c] || bmax[c] + widen < amin[c]) return false;
  return true;
}

// Pole box of a curve (Cartesian poles).
inline void pole_box(const TRVbsp_curve *cv, double *min, double *max, BSrc *rc) {
  const TRVlong n = cv->num_poles;
  BSbx2(rc, &n, cv->poles, cv->rational ? cv->weights : nullptr, min, max);
}

// The largest pole coordinate check_curve accepts: coordinates whose squares
// overflow cannot be measured.
constexpr double kMaxCurveCoordinate = 1e100;

// Whether pole i of cv is one check_curve accepts: coordinates within
// kMaxCurveCoordinate and, on a rational curve, a finite positive weight.
inline bool pole_passes_check(const TRVbsp_curve *cv, TRVlong i) {
  for (int c = 0; c < 3; ++c)
    if (!(std::fabs(cv->poles[3 * i + c]) <= kMaxCurveCoordinate)) return false;
  return !cv->rational || (std::isfinite(cv->weights[i]) && cv->weights[i] > 0.0);
}

// Checks a curve record before an intersection or distance routine works on
// it: BSNULL for a missing record or array, BSOUTOFDESN for an order above
// max_order, BSINARG for an order below 2, fewer poles than the order, a
// knot count that does not match, a value that is not finite (or a pole
// coordinate beyond 1e100, whose square would overflow) or a weight
// that is not positive, BSINVKNOTS for decreasing knots or an empty range.
BSrc check_curve(const TRVbsp_curve *cv, int max_order);

// Class of a curve or span: 1 all poles in one point, 2 a two-pole segment
// (order 2, two poles), 3 any other curve.
enum CurveClass { kUnclassified = -1, kPointCurve = 1, kSegmentCurve = 2, kGeneralCurve = 3 };
int curve_class(const TRVbsp_curve *cv, BSrc *rc);

// Of cand points, those that lie on both curves within dist_tol
// (BSprptoncv), with their parameters on each; false with the code set when
// a projection fails.
bool keep_on_both(int cand, const TRVpoint *pts, TRVbsp_curve *a, TRVbsp_curve *b, TRVshort *num,
                  TRVpoint *out, double *apars, double *bpars, BSrc *rc);

// BScvcviter that also leaves in e1 and e2 the points and first
// derivatives of the curves (BScveval with one derivative) at the
// parameters it ends on: on success those it returns.
void cvcviter(TRVbsp_curve *c1, TRVbsp_curve *c2, TRVshort closed1, TRVshort closed2, double knot_tol1,
              double knot_tol2, double *par1, double *par2, double *intpt, TRVshort *isuccess, double (*e1)[3],
              double (*e2)[3], BSrc *rc);

// Two meetings of two curves close together, at (u0, v0) and (u1, v1): two
// crossings (the ends of a shallow lens, or crossings with two branches)
// when the curves part by more than dist_tol between them, that is when the
// point of either curve half-way between them in its parameter lies farther
// than dist_tol from the other curve (measured from its point half-way, by
// Newton's iteration onto the foot there). One meeting found twice (a
// small-angle crossing found at two places within its reach) does not part
// them. A foot beyond an end of a curve's range counts as unknown (the curve
// may go on in a neighbouring span), unless ends_are_ends says the curves end
// there: the end itself is then the nearest point. False with the code set
// when an evaluation fails.
bool curves_part(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                 BSrc *rc, bool ends_are_ends = false);

// BSxbzs4; with beside_contacts, also the crossings met within dist_tol of
// the spans' end contact that do not lie at their ends (a loop of the curve
// may close through the contact), which the caller tells from the contact
// found again. With one_curve the spans are pieces of one curve (the
// self-intersection's): an exact crossing farther than dist_tol from ends
// of the two spans that touch at different parameters, along branches that
// run together up to them, is kept as a crossing and not taken for their
// contact, and a crossing met within dist_tol of a candidate on another
// branch of a span (one that loops through the place) is a candidate of
// its own. With self_search the spans are pieces of one curve searched for
// its self-intersections (a span and the rest after it, or two halves of a
// span): pairs of node segments whose stretches of the spans lie farther
// than dist_tol apart start no search, and a crossing that Newton's
// iteration meets is taken to where its two points coincide, so that the
// place found does not depend on the start that found it.
void xbzs4(TRVbsp_curve *bez1, TRVbsp_curve *bez2, int *n_int, TRVpoint *int_pts, double *par1, double *par2,
           TRVshort *tangent, bool beside_contacts, bool one_curve, bool self_search, BSrc *rc);

// The crossings of two spans that coincide along a stretch (their overlap)
// found elsewhere on them: up to BS_SPAN_PAIR_POINTS points with their
// parameters on the two spans.
struct BesideOverlap {
  int n = 0;
  TRVpoint pts[BS_SPAN_PAIR_POINTS];
  double par1[BS_SPAN_PAIR_POINTS], par2[BS_SPAN_PAIR_POINTS];
};

// Where one rounding step of the parameter at a span's knot values moves its
// point by more than a thousandth of dist_tol (a knot range short beside
// its knot values): the amount its knots are moved by for the search (its
// start), else 0. Searches on one span or a pair move the knots of such a
// span by this amount and move the parameters found back.
double knot_shift(const TRVbsp_curve *cv);

// BSxspnspn and BSbzbz_int; with one_curve the two spans are pieces of one
// curve (the self-intersection's span and rest): an exact crossing that
// runs together with an end contact of the spans farther than dist_tol from
// it is kept beside the contact (see xbzs4), and where the spans coincide
// along a stretch, their crossings away from it go to *beside (when not
// null; otherwise they are not looked for).
void xspnspn(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int code1, int code2, int *n_int, TRVpoint *int_pts,
             double *par1, double *par2, TRVboolean *overlap, bool one_curve, BesideOverlap *beside, BSrc *rc);
void bzbz_int(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *numint, TRVpoint *int_pts, double *par1, double *par2,
              TRVboolean *overlap, bool one_curve, BesideOverlap *beside, BSrc *rc);

// Whether the stretch of curve a from u0 to u1 and that of b from v0 to v1
// (each ending where the curve does: a foot beyond an end is that end) part
// by more than dist_tol anywhere: points a quarter, half and three quarters
// along each, measured from the other curve by Newton's iteration from the
// same share of its stretch. Two stretches that run together from a meeting
// to a common end do not part; a loop between them does. False with the
// code set when an evaluation fails.
// Whether every point of the stretch of curve a from u0 to u1 lies within
// dist_tol of the stretch of b from v0 to v1, and every point of b's within
// dist_tol of a's (each stretch ending where it does): 0 when they do, 1
// when a point of a's lies farther (its parameter in *at), 2 when a point
// of b's does. Samples of each, measured from the other stretch (from the
// last foot, and from the nearest of its marks where that is too far), and
// about the farthest sample the largest distance by golden sections, then
// tips_beyond and bulge_beyond; samples: the number of steps between the samples of each.
// 0 with the code set when an evaluation fails.
int stretch_beyond(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                   double *at, BSrc *rc, int samples = 64);

// A narrow bulge of one stretch that samples pass over, where a and b are
// Bezier spans of one order whose stretches from u0 to u1 and from v0 to
// v1 carry weights in one ratio (pieces of one curve, or a copy whose poles
// moved): a(u) - b(v) at one share of both stretches is a weighted mean of
// the differences of their matching poles, so a part whose poles all lie
// within dist_tol of their match keeps together. Parts whose poles lie
// farther apart are halved (8 times at most) and measured at their middle
// where the points there lie apart. Stretches with a pole more than 64
// dist_tol from its match run at other paces: not searched. 0 when none is found (also for other
// curves), 1 when a point of a's stretch lies farther than dist_tol from
// b's (its parameter in *at), 2 when a point of b's lies farther from a's.
int bulge_beyond(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                 double *at, BSrc *rc);

// A fold's tip of one stretch that runs on past the other stretch by more
// than dist_tol: a turn as narrow as that passes between samples of the
// distance. Samples of each stretch (samples steps), and where the chords
// before and after one sample point apart, the tip between its neighbours
// (where the stretch lies farthest towards the turn) measured from the
// other stretch. 0 when no tip lies beyond, 1 when one of a's does (its
// parameter in *at), 2 when one of b's does. 0 with the code set when an
// evaluation fails.
int tips_beyond(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1, double *at,
                BSrc *rc, int samples = 64);

// The distance of points from the stretch of curve onto between parameters
// t0 and t1 (it ends where it does): the local least one from the foot of
// the point before, and where that lies beyond dist_tol, from the nearest
// of a few marks along the stretch (the feet may pass to another branch of
// it). foot: the last foot found.
struct StretchGauge {
  static constexpr int kMarks = 64;
  const TRVbsp_curve *onto;
  double lo, hi, foot;
  bool marked = false;
  double marks[3 * (kMarks + 1)];
  StretchGauge(const TRVbsp_curve *cv, double t0, double t1)
      : onto(cv), lo(t0 < t1 ? t0 : t1), hi(t0 < t1 ? t1 : t0), foot(t0) {}
  // With settle, a distance within dist_tol may come back as any value
  // within it (and foot where the search stopped): for callers that only
  // ask whether p lies farther than dist_tol.
  double distance(const double *p, BSrc *rc, bool settle = false);
};

bool stretches_part(const TRVbsp_curve *a, double u0, double u1, const TRVbsp_curve *b, double v0, double v1,
                    BSrc *rc);

// A crossing of a and b met at (*u, *v) (the curves within dist_tol there)
// taken to its exact place by Gauss-Newton steps on a(u) - b(v), each kept
// only while it brings the two points closer: the iterations that met it
// stop once the points are within dist_tol, which at a small angle leaves
// the parameters off along the branches. pt is the middle of the two
// points; returns their squared distance (0 with the code set when an
// evaluation fails). rows_a, rows_b: where given, a's and b's points and
// first derivatives at (*u, *v), evaluated already.
double polish_crossing(const TRVbsp_curve *a, const TRVbsp_curve *b, double *u, double *v, double *pt, BSrc *rc,
                       const double (*rows_a)[3] = nullptr, const double (*rows_b)[3] = nullptr);

// Where a walk to the closest approach of two branches ended (closest_approach).
struct Approach {
  double u = 0.0, v = 0.0;  // the parameters reached
  double gap = 0.0;         // the distance of their points
  bool u_held = false;      // u (v) held at an end of its range
  bool v_held = false;
  bool meets = false;       // stopped where the points came within meet
  bool least = false;       // at a least distance along a (or held)
};
// The closest approaches of branches of one curve that pass each other
// within dist_tol, as the span-pair searches of its self-intersection meet
// them (BSxbzs4's search in a self-intersection), gathered while a
// NearApproaches is open on the thread, in the curve's own parameters:
// the self-intersection settles them once it has all its crossings.
class NearApproaches {
 public:
  // Opened for the curve over [start, end] until destroyed (an outer one is
  // open again then).
  NearApproaches(double start, double end);
  ~NearApproaches();
  NearApproaches(const NearApproaches &) = delete;
  NearApproaches &operator=(const NearApproaches &) = delete;
  // The one open on this thread, or null.
  static NearApproaches *open();
  // Whether t is an end of the curve.
  bool curve_end(double t) const { return t == start_ || t == end_; }
  // Records the pair (u, v) (once: a pair found again is not recorded).
  void record(double u, double v);
  // The pairs recorded, each with its smaller parameter first.
  const std::vector<std::array<double, 2>> &found() const { return found_; }

 private:
  double start_, end_;
  std::vector<std::array<double, 2>> found_;
  NearApproaches *outer_;
};

// The walk's measure at one place: the foot on b of a(u), sought from *v
// (which receives it) and held to [v_lo, v_hi], the distance in *gap and
// the slope of the squared distance along a (negative where a comes closer
// going up) in *slope. With w_lo < w_hi the foot is first sought within
// [w_lo, w_hi] (the branch that passes there), then, where held at an end
// of that, on along the whole range. False with the code set when an
// evaluation fails.
bool approach_slope(const TRVbsp_curve *a, const TRVbsp_curve *b, double v_lo, double v_hi, double u, double *v,
                    double *slope, double *gap, BSrc *rc, double w_lo = 0.0, double w_hi = 0.0);
// The stretch of two branches through (u, v) over which they stay within
// tol of each other, traced along the valley of their distance: the walk
// steps along one branch with the foot on the other tracked (a on [u_lo,
// u_hi], b on [v_lo, v_hi]), along the one whose parameter moves the
// faster there (a branch turning back hands the walk to the other), steps
// growing while the foot moves as its speed foretells and halved where it
// does not, both ways to where the distance passes tol (that end found to
// a thousandth of the stretch) or a range ends. The places passed (a, b)
// go to *places in their order along the stretch, from the one past its
// start to the one past its end; *least_gap receives the least distance
// the walk passed, and *closes whether a and b are one curve and the walk
// came to where its two places meet at one parameter (the tip of a fold
// whose legs stay together). False with the code set when an evaluation
// fails.
bool approach_stretch(const TRVbsp_curve *a, double u_lo, double u_hi, const TRVbsp_curve *b, double v_lo,
                      double v_hi, double u, double v, double tol, std::vector<std::array<double, 2>> *places,
                      double *least_gap, bool *closes, BSrc *rc);

// Where two branches come closest: the least distance between curve a on
// [u_lo, u_hi] and curve b on [v_lo, v_hi], reached from (u, v) by walking
// along a downhill. At each parameter u of a the foot of a(u) on b is
// sought by Newton's iteration from the last foot, held to [v_lo, v_hi];
// the distance to it has its least value where the tangent of a stands
// square to the line between the two points. Newton's steps on that
// condition (halved where the foot would leave its branch) lead there, and
// once they pass it, the place is bracketed and taken to rounding, so that
// every start on one stretch of the two branches ends at the same place.
// The walk stops early where the points come within meet of each other
// (the branches cross there) and at the ends of the ranges.
// With resolution, a place bracketed to that width of a's parameter is
// taken (least set) where the line between the points is not yet square to
// a's tangent; with inside, the place is known to lie inside (u_lo, u_hi).
// False with the code set when an evaluation fails.
bool closest_approach(const TRVbsp_curve *a, double u_lo, double u_hi, const TRVbsp_curve *b, double v_lo,
                      double v_hi, double u, double v, double meet, Approach *out, BSrc *rc,
                      double resolution = 0.0, bool inside = false);

// Whether a straight span runs one way along d (no pole steps back along d
// by more than dist_tol): then it covers the stretch of the line between
// any two of its points once. A straight span cut elsewhere than at its
// reversal turns back within itself and does not.
bool runs_one_way(const TRVbsp_curve *cv, const double *d);

// Whether the pieces of two spans between their two contacts (parameters
// par1 on span a, par2 on span b) lie within the overlap tolerance of each
// other all along: points spread along each piece, measured from the other
// piece by BSmdstptcv. Pieces shorter than the knot tolerance do not. True
// with the code set when a cut or a measurement fails.
bool pieces_coincide(TRVbsp_curve *a, TRVbsp_curve *b, const double *par1, const double *par2, BSrc *rc);

// ---- result buffers ------------------------------------------------------------------------------

// The argument block through which two-curve intersections return points
// and overlaps (bs_intersect.h). Producers clear it at entry, decide the
// final count of each kind, take the destination arrays from point_slots /
// overlap_slots and write every entry there.
struct ResultBuffers {
  int num_in_pts = 0;
  int num_in_over = 0;
  TRVpoint *int_pts = nullptr;
  double *par0 = nullptr;
  double *par1 = nullptr;
  TRVpoint *end_pts = nullptr;
  double *over0 = nullptr;
  double *over1 = nullptr;
  int *n_int = nullptr;
  int *nover = nullptr;
  TRVboolean *out_pt_alloc = nullptr;
  TRVboolean *out_over_alloc = nullptr;
  TRVpoint **xint_pts = nullptr;
  double **xpar0 = nullptr;
  double **xpar1 = nullptr;
  TRVpoint **xend_pts = nullptr;
  double **xover0 = nullptr;
  double **xover1 = nullptr;

  // Counts 0, flags FALSE, x pointers NULL (outputs given as NULL are skipped).
  void clear() const;
  // The same block with the first- and second-curve parameter arrays
  // exchanged, for a producer that works with the curves swapped.
  ResultBuffers exchanged() const;

  struct Points {
    TRVpoint *pts;
    double *par0;
    double *par1;
  };
  struct Overlaps {
    TRVpoint *ends;   // 2 per overlap
    double *over0;    // 2 per overlap
    double *over1;
  };
  // Destinations for n points (n > 0): the caller's arrays when n fits,
  // otherwise out_pt_alloc TRUE and exactly n-entry arrays allocated in the
  // order points, par0, par1 (the x pointers take them as they come). Sets
  // n_int. BSNOMEMORY when an allocation fails (those made stay pointed to).
  BSrc point_slots(int n, Points *out) const;
  // Destinations for m overlaps (m > 0), likewise; the caller's arrays are
  // used when they hold at least max(m, min_room) overlaps.
  BSrc overlap_slots(int m, Overlaps *out, int min_room = 1) const;
};

// ---- span record ------------------------------------------------------------------------------------

// One extracted Bezier span with its own storage; curve's arrays point into
// the record (weights only while the span is rational). Never copy a bound
// record by value: bind the copy again.
struct BSbezier_info {
  TRVpoint poles[BS_MAX_SPAN_ORDER];
  double weights[BS_MAX_SPAN_ORDER];
  double knots[2 * BS_MAX_SPAN_ORDER];
  TRVpoint minmax[2];
  int code = kUnclassified;
  TRVbsp_curve curve{};

  void bind(bool rational) {
    curve.poles = &poles[0][0];
    curve.knots = knots;
    curve.rational = rational ? 1 : 0;
    curve.weights = rational ? weights : nullptr;
    curve.num_boundaries = 0;
    curve.bdrys = nullptr;
  }
  // Span j (left knot index, order - 1 .. num_poles - 1) of parent on
  // clamped knots, with its pole box and class.
  bool extract(const TRVbsp_curve *parent, int j, BSrc *rc);
  // A copy of a one-span curve (at most 16 poles) on clamped knots, with its
  // box and class.
  bool copy_span(const TRVbsp_curve *span, BSrc *rc);
  // Box and class of whatever the record's curve holds now.
  bool finish(BSrc *rc);
};

// ---- raw result store ----------------------------------------------------------------------------

// Raw points (two parameters each) and overlap pieces (two end points, two
// parameter pairs) of a span-by-span search: fixed arrays for the first 100
// of each kind, heap blocks beyond (BSspnspnmem / BSlslsmem grow them).
struct RawStore {
  static constexpr int kFixed = 100;
  TRVpoint fixed_pts[kFixed];
  double fixed_par0[kFixed], fixed_par1[kFixed];
  TRVpoint fixed_over[2 * kFixed];
  double fixed_over0[2 * kFixed], fixed_over1[2 * kFixed];

  int num_pts = 0, num_over = 0;
  int pt_alloc = 0, over_alloc = 0;  // how often each kind moved to larger blocks
  TRVpoint *pts = fixed_pts;
  double *par0 = fixed_par0, *par1 = fixed_par1;
  TRVpoint *over = fixed_over;
  double *over0 = fixed_over0, *over1 = fixed_over1;

  RawStore() = default;
  ~RawStore();
  RawStore(const RawStore &) = delete;
  RawStore &operator=(const RawStore &) = delete;

  bool empty() const { return num_pts == 0 && num_over == 0; }
  // One span pair's result (an overlap as its two end entries).
  void add_span_pair(int tnum, const TRVpoint *p, const double *u, const double *v, bool overlap,
                     BSrc *rc);
  // One segment pair's results in the polyline store's manner.
  void add_segment_pair(int tnum, const TRVpoint *p, const double *u, const double *v, BSrc *rc);
};

// Moves three parallel store arrays (points and two parameter arrays, `per`
// entries per item) to heap blocks with room for `room` items, keeping the
// first `count` items and freeing the old arrays when old_heap; false, with
// nothing changed, when a block cannot be had.
bool move_store(int count, int room, int per, bool old_heap, TRVpoint **pts, double **a, double **b);

// The merge of a search's raw store (first curve's parameters in par0 /
// over0) into the caller's buffers; swapped: the first curve is the caller's
// second one, so the buffers are passed exchanged (BScvcv_sort). With
// one_curve the two curves are pieces of one curve, with close_joins overlap
// pieces join closely (see cvcv_sort).
void sort_raw(TRVbsp_curve *first, TRVbsp_curve *second, TRVboolean rem_dup, bool swapped, double knot_tol_first,
              double knot_tol_second, RawStore &store, const ResultBuffers &out, BSrc *rc, bool one_curve = false,
              bool close_joins = false);

// BScvcv_sort; with one_curve, cv0 and cv1 are two pieces of one curve (the
// self-intersection's span and rest), whose meetings are pairs of its
// branches: with rem_dup TRUE, two points close together in space are one
// only where each piece passes them on one branch (its parameters agree
// within the knot tolerance, or the piece between them stays where they
// are). Where one piece passes the place twice (two branches of the curve
// cross the other piece's branch there, or the other piece's end touches a
// branch beside the junction) each branch's meeting stays. With
// close_joins overlap pieces join only where the curves keep within
// dist_tol of each other between them (the stretches of curves seen along
// a line, whole between their turns, whose turns may lie a few dist_tol
// apart).
void cvcv_sort(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, TRVboolean swapped_cvs, double knot_tol0,
               double knot_tol1, int tnum_int, int tnum_over, TRVpoint *tpts, double *tpar0, double *tpar1,
               TRVpoint *tover, double *tover0, double *tover1, int num_in_pts, int num_in_over, TRVpoint *int_pts,
               double *par0, double *par1, TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
               TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts, double **xpar0,
               double **xpar1, TRVpoint **xend_pts, double **xover0, double **xover1, bool one_curve, BSrc *rc,
               bool close_joins = false);

// ---- range trees ------------------------------------------------------------------------------

// Owns the levels of a range tree (BStree_ptrc or BStree_ptr nodes) and
// frees them when it goes out of scope.
template <class Node>
struct RangeTree {
  int num_level = 0;
  int num_rng[BS_RANGE_TREE_LEVELS] = {};
  Node *rng_ptr[BS_RANGE_TREE_LEVELS] = {};

  RangeTree() = default;
  ~RangeTree() { release(); }
  RangeTree(const RangeTree &) = delete;
  RangeTree &operator=(const RangeTree &) = delete;
  void release() {
    for (auto &level : rng_ptr) {
      if (level) BSdbgfree(level);
      level = nullptr;
    }
    num_level = 0;
  }
  // The top node exists (a tree with no leaves has none).
  bool has_top() const { return num_level > 0 && num_rng[num_level - 1] > 0; }
};

// A candidate list of BS_CANDIDATE_STEP entries from the heap path, grown by
// the queries; ok() false when it could not be had.
struct CandidateList {
  int *ind = nullptr;
  int num = 0;
  CandidateList() { ind = static_cast<int *>(BSdbgalloc(BS_CANDIDATE_STEP * static_cast<int>(sizeof(int)))); }
  ~CandidateList() {
    if (ind) BSdbgfree(ind);
  }
  CandidateList(const CandidateList &) = delete;
  CandidateList &operator=(const CandidateList &) = delete;
  bool ok() const { return ind != nullptr; }
};

// Grows a candidate list to num + BS_CANDIDATE_STEP entries when num has
// just reached a multiple of the step; false (the list unchanged) when the
// block cannot be had.
bool grow_candidates(int num, int **list);

// Builds the inner levels of a two-way tree on top of level 0 (node i of
// level l + 1 takes children 2i and 2i + 1). link_all: every child is
// linked and the node is marked over (span trees, pruned afterwards);
// otherwise only children whose over is TRUE are linked. BSCAPACITY beyond
// BS_RANGE_TREE_LEVELS levels, BSNOMEMORY; on failure the levels stay for
// the owner to free.
BSrc build_binary_levels(RangeTree<BStree_ptrc> &tree, bool link_all);

// BScvspnrgtr with the curve's knot tolerance given by the caller (weights
// already nulled when not rational).
void span_range_tree(TRVbsp_curve *curve, double knot_tol, const double *min, const double *max, int *num_level,
                     int *num_rng, BStree_ptrc **rng_ptr, BSrc *rc);

// Box of n points widened by dist on every side; TRUE when it meets the
// closed box [lmin, lmax] (the leaf boxes of the patch and chord trees).
TRVboolean widened_box(int n, const double *const *pts, double dist, const double *lmin, const double *lmax,
                       TRVpoint *range);

// ---- self-intersection --------------------------------------------------------------------------

// The screens of the self-intersection routines: the control polygon
// (Cartesian poles) meets itself (BSls_slfint), or an end pole lies in the
// box of the other poles (BSendptinbx), or, for a curve of order 3 or more
// that both pass, the legs of its polygon are not shown to advance along one
// direction (the curve may loop without either). false with the code set on
// failure.
bool may_cross_itself(const TRVbsp_curve *cv, bool *may, BSrc *rc);

// Whether the poles of a non-rational curve (3 to 16 of them, no two within
// 2 dist_tol) are shown to lie on no line within dist_tol: three of them form
// a triangle whose least altitude exceeds 4 dist_tol. Then BScollinmn2 finds
// them not collinear. false where that is not shown.
bool clearly_not_collinear(const TRVbsp_curve *cv);

// Whether a curve whose poles all lie within dist_tol of their mean (a point
// by BStstcvdegn) still runs from one place to another: its end points lie
// farther apart than dist_tol. The self-intersection cuts a straight span
// at its turn, and the piece between the turn and the span's end may be 1
// to 2 dist_tol long: a point by its poles, but a stretch along which the
// curve runs back over itself.
bool ends_apart(const TRVbsp_curve *cv);

// Whether two non-rational Bezier spans, a ending where b begins (within
// dist_tol), are shown to meet nowhere but at that join: both advance along
// one direction, or, halved, the halves at the join do and all other pairs
// of halves lie more than 10 dist_tol apart. false where that is not shown.
bool meet_only_at_join(const TRVbsp_curve *a, const TRVbsp_curve *b);

// Whether a non-rational Bezier span (as many poles as its order) is shown
// to hold no loop: its poles advance along one direction, every leg making a
// clear positive product with it, so the span is monotone along it and
// meets itself nowhere. Poles closer to an end pole than a sixteenth of
// dist_tol count as that pole (the first or last leg folded back by a
// rounding-sized step, as at the cusps of a raw offset); a span so folded
// can turn back only in a ball about that end whose radius, bounded from
// the folds and the legs, must stay below half of dist_tol: no loop the
// tolerance tells from the end point. false where that is not shown.
bool shown_without_loops(const TRVbsp_curve *span);

// Whether two pieces joined end to end (x ends where y begins), whose
// tangents lie in the cones (axis_x, half_x) and (axis_y, half_y), both
// advance along the middle of the two axes: every tangent of either lies
// within a right angle less margin of it, so the pieces meet only at their
// join. The search of join_crossings stops there with margin 1e-3.
inline bool advance_from_join(const double *axis_x, double half_x, const double *axis_y, double half_y,
                              double margin) {
  const double between = std::acos(std::fmax(-1.0, std::fmin(1.0, dot3(axis_x, axis_y))));
  return 0.5 * between + std::fmax(half_x, half_y) < 0.5 * M_PI - margin;
}
constexpr double kJoinAdvanceMargin = 1e-3;

// A crossing of two pieces: its parameters on each and its point.
struct PieceCrossing {
  double u = 0.0, v = 0.0;
  double pt[3] = {0.0, 0.0, 0.0};
};

// Room for the crossings of one search (join_crossings), left as it is: the
// search writes each entry it reports before it is read, so the room is not
// filled with zeros (10 KB) at every search.
struct PieceCrossingRoom {
  alignas(PieceCrossing) unsigned char bytes[sizeof(PieceCrossing) * BS_SPAN_PAIR_POINTS];
  PieceCrossing *get() { return std::launder(reinterpret_cast<PieceCrossing *>(bytes)); }
};

// The crossings of two pieces a and b of one Bezier span (b beginning where
// a ends, within dist_tol) that lie within the reach of a tangent contact
// (1000 dist_tol) of their join and cross it: the span-pair intersection
// takes a crossing at a small angle that close to a common end for the end
// contact, and a thin loop cut at its tip meets its own join so. Pieces
// that neither advance together along one direction about the join nor lie
// apart are halved; a pair whose tangent cones are apart holds at most one
// crossing, which Newton's iteration from its middle reaches. Where the
// iteration ends elsewhere, a pair shown to hold no crossing (branches side
// by side a little apart, as in squashed curves) is not halved. A crossing
// counts when the iteration ends on a common point with distinct tangents
// (within dist_tol off the plane of the tangents, to rounding in it), away
// from the join by more than dist_tol and from each of the known points (a
// crossing found already) by more than its reach, dist_tol over the sine of
// its angle. Pieces that lie about a crossing found already, within the
// least reach a crossing of theirs can have, are not searched again, and a
// hairpin (the pieces leaving the join on one side, their tangent cones
// apart) meets nowhere else. Up to room crossings go to out (*n of them);
// the number of pairs of pieces looked at (4,096 at most) to *pairs when it
// is given; false with the code set when an evaluation fails.
bool join_crossings(TRVbsp_curve *a, TRVbsp_curve *b, const TRVpoint *known, int num_known, PieceCrossing *out,
                    int room, int *n, BSrc *rc, int *pairs = nullptr);

// Bezier spans extracted (BSbezier_info::extract) from curves that hold the
// same spans from call to call, such as the rests of a self-intersection
// walk, kept in a table of a fixed number of records under a key the caller
// gives each span. A span whose order, flags, poles, knots and weights are,
// bit for bit, those a record was extracted from takes a copy of the record
// instead of being extracted again: the copy is what extraction gives.
class SpanStore {
 public:
  // Keys run from 0 to keys - 1: the table takes as many records, up to
  // kRecords, when it is first used.
  void size_for(std::int64_t keys) { keys_ = keys; }
  // Span j (left knot index) of cv into *out under key: from the table or
  // extracted (and then kept). False with the code set on failure.
  bool extract(const TRVbsp_curve *cv, int j, std::int64_t key, BSbezier_info *out, BSrc *rc);

 private:
  static constexpr std::int64_t kRecords = 4096;
  std::int64_t keys_ = kRecords;
  struct Entry {
    TRVshort order = 0;
    TRVboolean non_uniform = 0, rational = 0;
    // What extraction reads: the span's poles, knots and weights.
    double poles[3 * BS_MAX_SPAN_ORDER], knots[2 * BS_MAX_SPAN_ORDER], weights[BS_MAX_SPAN_ORDER];
    BSbezier_info rec;
  };
  // Room for an entry, left unwritten until a span is first kept in it (and
  // then written only as far as the span fills it): the table is as large as
  // the curve has poles, and filling all of it up front cost a short walk
  // more than the store saved it.
  struct Slot {
    alignas(Entry) unsigned char raw[sizeof(Entry)];
  };
  // The key of the entry in each slot (-1: none yet), and the slots.
  std::vector<std::int64_t> slot_key_;
  std::unique_ptr<Slot[]> slots_;
  // The span and its box and class (what the record's curve holds).
  static void copy_record(const BSbezier_info &from, BSbezier_info *to);
};

// What the caller of cvcvint_near knows of cv1 before it intersects a span
// with it.
struct NearRest {
  // Span numbers of cv1 (0 for its first knot interval), ascending, among
  // them every span whose Bezier poles' box comes within dist_tol of the box
  // of span's Bezier poles.
  std::vector<int> spans;
  // When not empty: for each listed span six numbers, the least and the
  // largest coordinates of a box that holds its Bezier poles with room far
  // beyond rounding; a listed span whose box the span's Bezier box comes
  // not within dist_tol of is passed over unextracted.
  std::vector<double> boxes;
  // When known: cv1 passes check_curve and its pole box (as pole_box gives
  // it) is [min, max]. Otherwise BScvcvint finds both itself.
  bool known = false;
  double min[3] = {0.0, 0.0, 0.0}, max[3] = {0.0, 0.0, 0.0};
  // When not null: where the spans of cv1 are extracted, span c under the
  // key key_base + c.
  SpanStore *store = nullptr;
  std::int64_t key_base = 0;
  // When not null (with known): cv1 is the rest of whole cut at a knot, its
  // poles (and weights) from index order - 1 on meant to be those of whole
  // from key_base on, and its knots from order - 1 on those of whole from
  // key_base on. cv1's knot tolerance then takes what it can from
  // whole_sums, where the poles and knots are indeed the same.
  const TRVbsp_curve *whole = nullptr;
  struct WholeSums *whole_sums = nullptr;
};

// What the rests of one curve share with it for their knot tolerances,
// found on first use (legs empty): the legs of its control polygon
// (polygon_legs) and its knots' least steps (least_step of
// knot_tol_of_length, for knot indices 0 to num_poles + 1) under the
// close-to-zero tolerance zero_tol.
struct WholeSums {
  std::vector<double> legs, least_step;
  double zero_tol = 0.0;
};

// Knot tolerance of cv1 as knot_tolerance gives it, with near's legs where
// they serve (see NearRest::whole).
double rest_knot_tolerance(const TRVbsp_curve *cv1, const NearRest &near, BSrc *rc);

// BScvcvint; part_runs false leaves out the tracing of stretches that a
// span pair shares only in part (where the curves run together within
// dist_tol through a crossing or contact): the offsets' own crossing
// analysis takes offsets of neighbouring pieces, which run together at
// smooth joints, by their crossing points.
void cvcvint_runs(TRVbsp_curve *cv0, TRVbsp_curve *cv1, TRVboolean rem_dup, int num_in_pts, int num_in_over,
                  TRVpoint *int_pts, double *par0, double *par1, TRVpoint *end_pts, double *over0, double *over1,
                  int *n_int, int *nover, TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc,
                  TRVpoint **xint_pts, double **xpar0, double **xpar1, TRVpoint **xend_pts, double **xover0,
                  double **xover1, bool part_runs, BSrc *rc);

// BScvcvint of a span of a curve against the rest of it (cv1), for the
// self-intersection. When the caller knows which spans of cv1 may come near
// a span of one knot interval (near not null: near->spans), the range tree
// of cv1 is not built, and with near->known no pass is made over all of cv1
// at all (its knot tolerance is computed only where a decision turns on
// it). The answers are those of BScvcvint but two: a crossing on a span
// shorter than the knot tolerance across which the curve does not jump,
// which no parameter names within dist_tol (the curve moves farther from
// one double to the next), is kept with the nearest parameters, since the
// self-intersection returns the two parameters and no point; and points
// close together in space on different branches of the curve stay apart
// (cvcv_sort with one_curve).
void cvcvint_near(TRVbsp_curve *span, TRVbsp_curve *cv1, const NearRest *near, TRVboolean rem_dup,
                  int num_in_pts, int num_in_over, TRVpoint *int_pts, double *par0, double *par1,
                  TRVpoint *end_pts, double *over0, double *over1, int *n_int, int *nover,
                  TRVboolean *out_pt_alloc, TRVboolean *out_over_alloc, TRVpoint **xint_pts, double **xpar0,
                  double **xpar1, TRVpoint **xend_pts, double **xover0, double **xover1, BSrc *rc);

// Breaks (inner knots of multiplicity order, where the curve may jump):
// BScveval takes the knot value for the end of the piece on its left, and
// the next double above the knot names the start of the piece on its right.
// name_break_sides: each of the n parameters on cv that lies at a break and
// gives a point farther than dist_tol from its point pts[i] is given the
// name of the break's other side when that gives a point nearer pts[i];
// true when one was. name_break_pair: the same for the two parameters of a
// self-intersection, by the distance between the points they give; at most
// one of the two is renamed. name_break_sides_on_plane: the same by the
// distance of the point a parameter gives from the plane through point with
// unit normal normal.
bool name_break_sides(const TRVbsp_curve *cv, int n, const TRVpoint *pts, double *par);
// Whether cv has order or more inner knots within the knot tolerance's
// bound of each other anywhere (false: jumps_near is false everywhere).
bool has_breaks(const TRVbsp_curve *cv);
// False when none of the n parameters par of cv lies at a break for the
// naming routines here (they then leave each of them as it is and drop
// none); true otherwise. Costs two binary searches in the knots a parameter.
bool may_name_breaks(const TRVbsp_curve *cv, int n, const double *par);
// Whether par lies at a break of cv (at order or more copies of knots
// within the knot tolerance's bound of it) where the curve jumps by more
// than dist_tol. With full_only, only a knot value of order copies counts
// (elsewhere the curve is continuous, however far it moves from one double
// to the next on a span shorter than the knot tolerance).
bool jumps_near(const TRVbsp_curve *cv, double par, bool full_only = false);
// Whether cv jumps by more than dist_tol anywhere from s to t (at either
// of them, within the window of jumps_near, or at a knot between them).
bool jumps_between(const TRVbsp_curve *cv, double s, double t);
// Whether par lies at a break of cv and gives a point farther than dist_tol
// from pt: a point of a piece that no parameter names (the start of a piece
// one rounding step long, say), which BScveval never gives.
bool unnamed_at_break(const TRVbsp_curve *cv, double par, const double *pt);
// Whether pt lies within dist_tol, and the distance the curve moves over one
// rounding step of par either way, of the point par names.
bool within_a_step(const TRVbsp_curve *cv, double par, const double *pt);
bool name_break_sides_on_plane(const TRVbsp_curve *cv, int n, const double *point, const double *normal,
                               double *par);
void name_break_pair(const TRVbsp_curve *cv, double *a, double *b);

// A heap-path record whose arrays BScvsplit allocates (pieces of a halving):
// freed with BSfreecv.
TRVbsp_curve *new_piece();
void free_piece(TRVbsp_curve *cv);

// ---- fences -------------------------------------------------------------------------------------

// Fence coordinates R^T (p / w - t) of a model point (matrix by rows, R its
// upper-left block, t its last column).
void fence_point(const double *matrix, const double *p, double w, double *out);

// Whether z lies in the prism's height range [min(0, h), max(0, h)] widened
// by tol at both ends.
inline bool within_height(double z, double height, double tol) {
  const double lo = height < 0.0 ? height : 0.0, hi = height < 0.0 ? 0.0 : height;
  return z >= lo - tol && z <= hi + tol;
}

// A polygon of exactly five points (closed) whose edges run alternately
// parallel to the x and the y axis within tol, in either order.
bool axis_rectangle(const TRVpolyline &polygon, double tol);

// Box of the polygon points (the prism's box in fence coordinates) with the
// z range [min(0, height), max(0, height)] when both_ways, else with its top
// replaced by height (the array routines, which take a positive height).
bool prism_box(const TRVpolyline &polygon, double height, bool both_ways, double *lo, double *hi, BSrc *rc);

// Counter-clockwise (TRUE) or clockwise orientation of a closed curve in
// x-y, from its Cartesian poles without the repeated last one. Codes:
// BSNOSTKMEMORY; passes on BSfndstrort.
bool curve_orientation(const TRVbsp_curve *cv, TRVboolean *pos_orient, BSrc *rc);

// Inside (1) or outside (0) of pt against a closed planar curve whose
// nearest point to pt is at t0: the neighbours t0 -+ step (wrapped round the
// closed range) and the triangle test, which also holds at corners.
bool curve_side(const TRVbsp_curve *cv, const double *pt, double t0, double step, TRVboolean pos_orient, int *ind,
                BSrc *rc);

// A caller's curve with its poles carried into fence coordinates
// (splinekit::curves::TempCurve arrays); flat also sets every z to 0 (the
// projection onto the boundary's plane). The weights are the curve's own.
struct FenceCurve {
  TRVbsp_curve cv{};
  double *p = nullptr, *w = nullptr, *k = nullptr;
  FenceCurve() = default;
  ~FenceCurve();
  FenceCurve(const FenceCurve &) = delete;
  FenceCurve &operator=(const FenceCurve &) = delete;
  bool build(const TRVbsp_curve *src, const double *matrix, bool flat, BSrc *rc);
};

// ---- segment and quadrilateral -------------------------------------------------------------------

// x is negligible against the scale m when |x| / m < tol, m being the
// largest magnitude compared raised to at least 1.
inline double scale_of(std::initializer_list<double> xs) {
  double m = 1.0;
  for (double x : xs) m = std::fabs(x) > m ? std::fabs(x) : m;
  return m;
}
inline bool negligible(double x, double m, double tol) { return std::fabs(x) / m < tol; }

// The first component of d that is not negligible against max(|d|, 1), or
// -1 when there is none (the reference component of a segment direction).
inline int reference_component(const double *d, double tol) {
  const double m = scale_of({d[0], d[1], d[2]});
  for (int k = 0; k < 3; ++k)
    if (!negligible(d[k], m, tol)) return k;
  return -1;
}

// A parameter clamped onto [0, 1]; *out set when it had to be.
inline void clamp_unit(double *par, TRVshort *out) {
  if (*par < 0.0) {
    *par = 0.0;
    *out = 1;
  } else if (*par > 1.0) {
    *par = 1.0;
    *out = 1;
  }
}

// ---- curve and surface -----------------------------------------------------------------------------

inline double u_start(const TRVbsp_surface *sf) { return sf->u_knots[sf->u_order - 1]; }
inline double u_end(const TRVbsp_surface *sf) { return sf->u_knots[sf->u_num_poles]; }
inline double v_start(const TRVbsp_surface *sf) { return sf->v_knots[sf->v_order - 1]; }
inline double v_end(const TRVbsp_surface *sf) { return sf->v_knots[sf->v_num_poles]; }

inline void null_weights(TRVbsp_surface *sf) {
  if (!sf->rational) sf->weights = nullptr;
}

// Knot tolerance of a surface (BSsfkttol2 on its own arrays).
inline double knot_tolerance(const TRVbsp_surface *sf, BSrc *rc) {
  double t = 0.0;
  BSsfkttol2(sf->u_order, sf->v_order, sf->u_knots, sf->v_knots, sf->u_num_poles, sf->v_num_poles, sf->poles,
             sf->rational ? sf->weights : nullptr, &t, rc);
  return t;
}

// Pole box of a surface (Cartesian poles).
inline void pole_box(const TRVbsp_surface *sf, double *min, double *max, BSrc *rc) {
  const TRVlong n = sf->u_num_poles * sf->v_num_poles;
  BSbx2(rc, &n, sf->poles, sf->rational ? sf->weights : nullptr, min, max);
}

// The surface counterpart of check_curve, for each direction.
BSrc check_surface(const TRVbsp_surface *sf, int max_order);

// Whether [rng[0], rng[1]] is an ascending range inside [lo, hi] (ends
// within tol of it allowed).
inline bool valid_range(const double *rng, double lo, double hi, double tol) {
  return rng && std::isfinite(rng[0]) && std::isfinite(rng[1]) && rng[0] < rng[1] && rng[0] >= lo - tol &&
         rng[1] <= hi + tol;
}

// The argument block through which the curve-surface routines return
// points with their curve parameter and (u, v): the caller's arrays (nump
// entries) or, when more arise, allocated ones (*allocpts TRUE).
struct SurfaceResults {
  int nump = 0;
  TRVpoint *intpoints1 = nullptr;
  double *tpar1 = nullptr;
  double (*uvpar1)[2] = nullptr;
  int *nints = nullptr;
  TRVboolean *allocpts = nullptr;
  TRVpoint **intpoints2 = nullptr;
  double **tpar2 = nullptr;
  double (**uvpar2)[2] = nullptr;

  // Count 0, flag FALSE, the x pointers NULL.
  void clear() const;
  struct Slots {
    TRVpoint *pts;
    double *t;
    double (*uv)[2];
  };
  // Destinations for n entries (n > 0): the caller's arrays when n fits,
  // else arrays allocated in the order points, t, (u, v) (BSNOMEMORY when
  // one cannot be had; those made stay pointed to). Sets the count.
  BSrc slots(int n, Slots *out) const;
  // Writes n entries from work arrays through slots.
  BSrc write(int n, const TRVpoint *pts, const double *t, const double (*uv)[2]) const;
};

// Most samples (curve parameters plus surface grid points) the span-patch
// pairing's refined lists may hold. Every sample costs its points, its
// requests and its share of the range tree, some 150 bytes; the chord-height
// model asks for millions of insertions when a pole lies far from the
// others, and the lists then stop at this size instead of filling the
// memory. A problem whose lists start larger keeps its own size as the limit.
constexpr std::int64_t kPairingSampleLimit = std::int64_t{1} << 18;

// What one span-patch pairing did: its passes, the most samples its lists
// held in a pass and the most a refinement asked for.
struct PairingWork {
  int passes = 0;
  std::int64_t most_samples = 0;
  std::int64_t most_asked = 0;
};

// BScvsfnpint with the results through out and its work reported in *work
// (not reported when work is null).
void cvsf_pairing(TRVbsp_curve *curve, TRVbsp_surface *surf, const double *trng, const double *urng,
                  const double *vrng, TRVboolean duplicate, const SurfaceResults &out, PairingWork *work,
                  BSrc *rc);

// A temporary-path block that can be resized (its contents are not kept),
// released on scope exit.
template <class T>
struct ScratchBlock {
  T *data = nullptr;
  std::int64_t size = 0;
  ScratchBlock() = default;
  ~ScratchBlock() { release(); }
  ScratchBlock(const ScratchBlock &) = delete;
  ScratchBlock &operator=(const ScratchBlock &) = delete;
  void release() {
    if (data) BSdbgsfree(data);
    data = nullptr;
    size = 0;
  }
  bool resize(std::int64_t count) {
    if (count <= size && data) return true;
    release();
    const int bytes = alloc_bytes(count > 0 ? count : 1, sizeof(T));
    if (bytes <= 0) return false;
    data = static_cast<T *>(BSdbgsalloc(bytes));
    if (!data) return false;
    size = count;
    return true;
  }
  T &operator[](std::int64_t i) { return data[i]; }
};

// The same on the heap path (lists whose size the caller does not bound).
template <class T>
struct HeapBlock {
  T *data = nullptr;
  HeapBlock() = default;
  ~HeapBlock() { release(); }
  HeapBlock(const HeapBlock &) = delete;
  HeapBlock &operator=(const HeapBlock &) = delete;
  void release() {
    if (data) BSdbgfree(data);
    data = nullptr;
  }
  bool alloc(std::int64_t count) {
    release();
    const int bytes = alloc_bytes(count > 0 ? count : 1, sizeof(T));
    if (bytes <= 0) return false;
    data = static_cast<T *>(BSdbgalloc(bytes));
    return data != nullptr;
  }
  // Hands the block over to a new owner.
  T *take() {
    T *p = data;
    data = nullptr;
    return p;
  }
  T &operator[](std::int64_t i) { return data[i]; }
};

// ---- geometry of span pairs ---------------------------------------------------------------------

// Squared distance from p to the box [min, max].
inline double box_sqdist(const double *p, const double *min, const double *max) {
  double s = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double d = p[c] < min[c] ? min[c] - p[c] : (p[c] > max[c] ? p[c] - max[c] : 0.0);
    s += d * d;
  }
  return s;
}

// De Casteljau at the middle of the n homogeneous poles h (x w, y w, z w, w):
// the halves' poles go to left and right (neither may overlap h).
void halve_homogeneous(const double (*h)[4], int n, double (*left)[4], double (*right)[4]);

// Whether p lies farther than tol from the Bezier piece of the n homogeneous
// poles h (weights positive, n at most 16): bounds of the distance from the
// convex hull of the poles, the piece halved down to depth levels where they
// do not decide. False where that is not shown.
bool farther_than(const double (*h)[4], int n, const double *p, double tol, int depth);

// A Bezier span or a piece of one: its homogeneous poles (a non-rational
// piece has weights 1), its Cartesian poles, and the parameters of its ends
// on the span it was cut from.
struct BezierPiece {
  int n = 0;
  double h[BS_MAX_SPAN_ORDER][4];
  double p[BS_MAX_SPAN_ORDER][3];
  double t0 = 0.0, t1 = 0.0;
};

// The piece of a span record (as many poles as its order, 2 to 16, on
// clamped end knots): false when the record is no such span or holds a
// coordinate that is not finite or a weight that is not positive and finite.
bool load_bezier(const TRVbsp_curve *cv, BezierPiece *x);

// The halves of a piece at its middle parameter.
void halve(const BezierPiece &x, BezierPiece *left, BezierPiece *right);

// The piece cut at parameter t (held to its range) into the part before and
// the part after it (the part before only where left is not null).
void split_piece(const BezierPiece &x, double t, BezierPiece *left, BezierPiece *right);

// The part of a piece over [s, t] (held to its range, s <= t); where s and
// t are one parameter, every pole is the point there.
void part_piece(const BezierPiece &x, double s, double t, BezierPiece *out);

// The point part_piece(x, t, t) gives (each of its poles), without the
// rest of the part.
void part_point(const BezierPiece &x, double t, double *p);

// The piece of span j of a curve (a knot interval of positive length,
// order - 1 <= j < num_poles): its Bezier poles, on the span's parameters.
void span_piece(const TRVbsp_curve *cv, int j, BezierPiece *x);

// Whether the convex hulls of the poles of x and y lie farther than gap
// apart along the axis (a non-zero vector).
bool apart_along(const BezierPiece &x, const BezierPiece &y, const double *axis, double gap);

// The extent of the poles of x along the axis of length len (> 0), as
// apart_along measures it: lo and hi in units of the axis's length.
void extent_along(const BezierPiece &x, const double *axis, double len, double *lo, double *hi);

// The box of the poles of x (its extent along each coordinate axis).
void piece_box(const BezierPiece &x, double *lo, double *hi);

// Whether two boxes lie farther than gap apart along a coordinate axis.
bool boxes_apart(const double *lo_x, const double *hi_x, const double *lo_y, const double *hi_y, double gap);

// Whether the convex hulls of the poles of x and y lie farther than gap
// apart along one of the axes tried: the coordinate axes, the normals in
// the xy plane of every leg, and the line between the pole centres.
bool hulls_apart(const BezierPiece &x, const BezierPiece &y, double gap);
// The same with x's box (piece_box) given, for one piece tested against many.
bool hulls_apart(const BezierPiece &x, const double *lo_x, const double *hi_x, const BezierPiece &y, double gap);

// hulls_apart after the coordinate axes: for callers that keep the pieces'
// pole boxes and have tried them already.
bool hulls_apart_beyond_boxes(const BezierPiece &x, const BezierPiece &y, double gap);

// The centre of the poles of x (the mean of their coordinates).
void pole_centre(const BezierPiece &x, double *centre);

// The lengths of the normals in the xy plane of the legs of a piece and the
// piece's extent along each (as extent_along measures it); a normal of
// length 0 or not finite is not usable.
struct LegNormals {
  int m = 0;
  double len[BS_MAX_SPAN_ORDER - 1], lo[BS_MAX_SPAN_ORDER - 1], hi[BS_MAX_SPAN_ORDER - 1];
  bool usable[BS_MAX_SPAN_ORDER - 1];
};
void leg_normals(const BezierPiece &x, LegNormals *legs);

// Whether the hulls of x and y lie farther than gap apart along a leg
// normal of either (the last axes hulls_apart tries), from their leg normals.
bool legs_apart(const BezierPiece &x, const BezierPiece &y, double gap, const LegNormals &legs_x,
                const LegNormals &legs_y);

// Length of the control polygon.
double polygon_length(const BezierPiece &x);

// The cone of a piece's tangent directions: every derivative of the piece
// is a combination with non-negative factors of the differences p[j] - p[i]
// (i < j) of its Cartesian poles (of its legs p[i + 1] - p[i] alone when
// not rational). Gives the unit axis of a cone holding them all and the
// half angle of that cone; false when no cone of half angle below a right
// angle is found (the piece may turn back on itself or stand still).
bool tangent_cone(const BezierPiece &x, double *axis, double *half_angle);

}  // namespace splinekit
