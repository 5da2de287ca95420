// Helpers shared by the curve offsets and the trimming and extension of
// neighbouring offset pieces: owned records, pole heights set aside while a
// planar test runs, growing a record's arrays, parts of curves and the
// intersection results in plain arrays.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "bs_offset.h"
#include "splinekit/internal/extend.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/vec3.h"

namespace splinekit {
class CurveNearest;
}

namespace splinekit::off {

using curves::cart_pole;
using ext::hi_knot;
using ext::lo_knot;
using ext::OwnedCurve;

// Stored pole heights (the third value of each stored pole) set to 0 and put
// back when restore() runs or the object goes out of scope, on every path.
class FlatZ {
 public:
  explicit FlatZ(TRVbsp_curve *cv) : cv_(cv), z_(cv ? cv->num_poles : 0) {}
  ~FlatZ() { restore(); }
  FlatZ(const FlatZ &) = delete;
  FlatZ &operator=(const FlatZ &) = delete;
  // False (scratch memory, rc 33) when the saved heights have no room.
  bool flatten() {
    if (!cv_ || !z_.ok()) return false;
    for (TRVlong i = 0; i < cv_->num_poles; ++i) {
      z_[i] = cv_->poles[3 * i + 2];
      cv_->poles[3 * i + 2] = 0.0;
    }
    flat_ = true;
    return true;
  }
  void restore() {
    if (!flat_) return;
    for (TRVlong i = 0; i < cv_->num_poles; ++i) cv_->poles[3 * i + 2] = z_[i];
    flat_ = false;
  }

 private:
  TRVbsp_curve *cv_;
  ScratchArray<double, 100> z_;
  bool flat_ = false;
};

// Every stored height of a record set to 0 (a working copy of its own).
inline void zero_heights(TRVbsp_curve *cv) {
  for (TRVlong i = 0; i < cv->num_poles; ++i) cv->poles[3 * i + 2] = 0.0;
}

// b appended to a in a's own arrays (room poles), with exactly the values and
// flags the combination of a and b into a new record (BScomb2cvs, planar flag
// 0 and left for later) gives. Only for two open curves of one order and
// rationality whose join does not meet itself (that join is closed and
// tested for degenerate inputs first); false, with nothing changed, when
// these do not hold or the join needs more room.
bool append_in_place(TRVbsp_curve *a, TRVlong room, const TRVbsp_curve *b);

// A new record with the order, pole count and rationality of cv.
inline bool alloc_like(const TRVbsp_curve *cv, OwnedCurve *out, BSrc *rc) {
  return out->alloc(cv->order, cv->num_poles, cv->rational, rc);
}

// BScv_copy into a heap-path record: a weights block that the copy of a
// non-rational curve would leave unreachable is released.
inline bool copy_keep(const TRVbsp_curve *src, TRVbsp_curve *dst, BSrc *rc) {
  double *w = dst->weights;
  if (!BScv_copy(rc, src, dst)) return false;
  if (w && !dst->weights) BSdbgfree(w);
  return true;
}

// A new record holding a copy of cv.
inline bool copy_new(const TRVbsp_curve *cv, OwnedCurve *out, BSrc *rc) {
  if (!alloc_like(cv, out, rc)) return false;
  return copy_keep(cv, out->cv, rc);
}

// Arrays of a heap-path record (BSalloccv) grown or shrunk to num_poles poles
// and num_poles + order knots (weights when rational). BSNOMEMORY when a
// block cannot be had; the record keeps valid arrays on every path.
bool ensure_room(TRVbsp_curve *cv, TRVlong num_poles, TRVshort order, TRVboolean rational,
                 BSrc *rc);

// Each inner knot of a clamped, non-periodic curve that appears order times
// and whose two poles either side of it are the same point (homogeneous
// poles and weights equal, each value within a few units in the last place)
// kept order - 1 times, one of the two poles dropped: the curve is joined
// there, and exact knot removal leaves the same curve on the same
// parameters. On a rational curve whose two poles there are the same point
// with different weights, the poles after the knot are first scaled by one
// factor (which changes no point of the curve) so that their weights
// match. The rest of the offset then sees one joined curve, not two
// pieces that merely touch. The arrays keep their blocks; the counts shrink.
// With keep_turn_backs, a knot at which the curve turns back (its end
// tangents there more than 170 degrees apart) stays as it is. The offset
// with sharp corners asks for this: at a joined knot turning back by all
// but a trace of a half turn, its corner is taken as a miter rather than a
// square end, and the joined offset drops one side of the turn, while the
// two pieces as they are give the square end.
void join_full_knots(TRVbsp_curve *cv, bool keep_turn_backs = false);

// dst takes over src's header and arrays (and src dst's), so that freeing
// src releases the arrays dst had.
inline void swap_records(TRVbsp_curve *dst, TRVbsp_curve *src) {
  TRVbsp_curve t = *dst;
  *dst = *src;
  *src = t;
}

// cv replaced by a copy of src, its arrays grown when src is larger.
bool assign_grow(TRVbsp_curve *cv, const TRVbsp_curve *src, BSrc *rc);

// The part of cv between s0 and s1 (ascending order taken) in a new record.
bool part_of(TRVbsp_curve *cv, double s0, double s1, OwnedCurve *out, BSrc *rc);

// The part of cv from s0 to s1 cut at exactly those parameters: both
// inserted (Boehm, on the stored poles and weights) to multiplicity
// order - 1 in a private copy, with no knot near them taken in their place.
// part_of takes a parameter within the knot tolerance of a knot to that
// knot, which on a corner piece of almost no parameter length (a long arc
// joined in between its crossings) lies far from the point at the parameter.
bool exact_part(const TRVbsp_curve *cv, double s0, double s1, OwnedCurve *out, BSrc *rc);

// A point curve of the given order and rationality at pt into a new record.
bool point_curve(const double *pt, TRVshort order, TRVboolean rational, OwnedCurve *out,
                 BSrc *rc);

// Sets Cartesian point pt as pole i of cv (times the pole's weight when
// rational; the weight itself is kept).
inline void set_pole(TRVbsp_curve *cv, TRVlong i, const double *pt) {
  const double w = cv->rational ? cv->weights[i] : 1.0;
  for (int c = 0; c < 3; ++c) cv->poles[3 * i + c] = pt[c] * w;
}

// Knot tolerance of a curve (BScvkttol2).
inline bool knot_tol(const TRVbsp_curve *cv, double *t, BSrc *rc) {
  return curves::knot_tolerance(cv, t, rc);
}

// Point and first derivative at par.
inline bool eval1(const TRVbsp_curve *cv, double par, double *pt, double *der, BSrc *rc) {
  return ext::point_and_tangent(cv, par, pt, der, rc);
}
inline bool eval0(const TRVbsp_curve *cv, double par, double *pt, BSrc *rc) {
  return ext::point_at(cv, par, pt, rc);
}

// The span of cv holding t, searched from span `hint`: knots[s] <= t <
// knots[s + 1], kept within the curve's spans (an end parameter belongs to
// the first or last non-empty span).
int span_near_search(const TRVbsp_curve *cv, double t, int hint);
SPLINEKIT_ALWAYS_INLINE int span_near(const TRVbsp_curve *cv, double t, int hint) {
  // Most calls ask about the span they name (a non-empty span holding t).
  const double *U = cv->knots;
  if (hint >= cv->order - 1 && hint < cv->num_poles && U[hint] <= t && t < U[hint + 1]) return hint;
  return span_near_search(cv, t, hint);
}

// Spans of one curve in Bezier form (homogeneous poles from the blossom),
// the last few kept, evaluated with up to two derivatives by de Casteljau:
// the repeated evaluations of a closest-point search cost a few products
// each instead of a basis-function table.
class SpanCache {
 public:
  // Spans up to this degree are kept in powers of the local parameter,
  // higher ones as Bezier poles.
  static constexpr int kMaxPowerDegree = 6;
  explicit SpanCache(const TRVbsp_curve *cv) : cv_(cv) {}
  // fixed_degree false: every span through the general conversion and
  // evaluation (the fixed-degree paths give the same values; tests compare).
  SpanCache(const TRVbsp_curve *cv, bool fixed_degree) : cv_(cv), fixed_(fixed_degree) {}
  const TRVbsp_curve *curve() const { return cv_; }
  bool fixed_degree() const { return fixed_; }
  // Cartesian point, first and second derivative at t on span s (s from
  // order - 1 to num_poles - 1, non-empty; t may lie a little outside).
  void eval(int s, double t, double (*out)[3]);
  // eval on a non-rational curve of degree P (2 to 6), inlined where it is
  // defined (offsetutil.cpp).
  template <int P>
  void eval_fixed(int s, double t, double (*out)[3]);
  // eval on a rational curve of degree P (2 to 6) when fixed_degree().
  template <int P>
  void eval_fixed_rational(int s, double t, double (*out)[3]);

 private:
  struct Bez {
    int span = -1;
    double a = 0.0, h = 1.0;
    double q[16][4];
    bool power = false;  // pw holds the span in powers of (t - a) / h
    bool flat = false;   // non-rational with every pole at height 0
    bool fixed = false;  // converted by a fixed-degree routine
    double pw[kMaxPowerDegree + 1][4];
  };
  SPLINEKIT_ALWAYS_INLINE Bez &get(int s) {
    for (Bez &b : b_)
      if (b.span == s) return b;
    return fill(s);
  }
  // The oldest of the kept spans replaced by span s.
  Bez &fill(int s);
  const TRVbsp_curve *cv_;
  bool fixed_ = true;
  Bez b_[3];
  int next_ = 0;
};

// Foot of target on the curve near parameter u0: Newton steps on the
// squared distance from u0, kept inside the bracket [t_lo, t_hi] and the
// curve's range, until a step moves the point by no more than settle. True
// with the foot's parameter, point and squared distance when the steps
// settle; false when they leave the bracket or do not settle (the caller then
// searches the whole curve). When ev_u0 is given it receives the curve point
// at u0 (u0 must then lie in the bracket). span_hint, when not -1, is a span
// near u0 to start the search for its span from (the span found is the same).
bool local_foot(SpanCache &cache, const double *target, double u0, double t_lo, double t_hi,
                double settle, double *t, double *foot, double *dist_sq, double *ev_u0,
                int span_hint = -1);

// Most spans the whole-curve closest-point searches of one refinement pass
// of BSspnoffset may seek feet on, before a share for every pole of the
// input. The sample test falls back to such a search where the Newton steps
// from a sample's own parameter leave its neighbourhood. A refinement that
// cannot settle around the cusps of an offset beyond the curve's radius of
// curvature makes thousands of them a pass, each over hundreds of the tiny
// spans piled up at a cusp, and its passes grow tenfold (to millions of
// spans, minutes a pass); one that converges has been seen to need up to
// 112,000 spans in a pass (a random curve of degree 9 offset by 60).
inline constexpr long kSpanOffsetSoughtFloor = 200000;

// BSspnoffset with limits of its own on the refinement passes (BSspnoffset
// allows 15) and on the spans a pass's whole-curve searches may seek feet on
// (sought_floor and 100 for every pole of the input; BSspnoffset gives
// kSpanOffsetSoughtFloor); *passes_made (when given) receives the passes made
// and *most_sought (when given) the most spans on which the searches of one
// pass sought feet. A pass that brings every sample within the tolerance is
// accepted, the last one included.
void span_offset_limited(TRVbsp_curve *in_cur, double d, double *normal, int right_side,
                         TRVbsp_curve *off_cur, int max_passes, long sought_floor, int *passes_made,
                         long *most_sought, BSrc *rc);

// Crossings and overlaps of two curves in plain arrays (BScvcvint).
struct Hits {
  std::vector<double> pts;        // 3 per crossing
  std::vector<double> par0, par1;  // per crossing
  std::vector<double> ends;       // 6 per overlap (its two end points)
  std::vector<double> over0, over1;  // 2 per overlap
  int n_int = 0, nover = 0;
};
bool intersect(TRVbsp_curve *cv0, TRVbsp_curve *cv1, bool rem_dup, Hits *h, BSrc *rc);

// The crossing with the largest parameter on the first curve, or without a
// crossing the far end of the first overlap: its parameters r and s on the
// two curves; false when there is neither.
inline bool last_crossing(const Hits &h, double *r, double *s) {
  if (h.n_int > 0) {
    int best = 0;
    for (int i = 1; i < h.n_int; ++i)
      if (h.par0[i] > h.par0[best]) best = i;
    *r = h.par0[best];
    *s = h.par1[best];
    return true;
  }
  if (h.nover > 0) {
    *r = h.over0[1];
    *s = h.over1[1];
    return true;
  }
  return false;
}

// Where flat curves cv1 and cv2 cross at a point found near (*r, *s) (a
// crossing the intersection placed within dist_tol): Gauss-Newton steps from
// there (polish_crossing) must meet one point, within crossing_gap, with r
// in [box[0], box[1]] and s in [box[2], box[3]], at tangents whose angle
// places it along both curves to dist_tol. *found tells whether they did;
// then *r, *s (and pt when given) hold the crossing. False with the code set
// when an evaluation fails.
bool exact_crossing(const TRVbsp_curve *cv1, const TRVbsp_curve *cv2, const double *box, double *r, double *s,
                    double *pt, bool *found, BSrc *rc);

// Two pieces that cross at a small angle stay within dist_tol of each other
// over a stretch about their crossing (at an inner corner of an offset, its
// legs' offsets meeting at a few tens of degrees on a curve a few hundred
// dist_tol long), and the intersection h of cv1 and cv2 (flat) reports that
// stretch as an overlap and no crossing. Cut at the overlap's end, the
// corner lies up to dist_tol off both pieces' lines, and the piece run on to
// it nearer the curve than the distance. Where the pieces cross inside the
// first overlap, *r and *s (and pt when given) move to that crossing:
// Gauss-Newton from the overlap's middle must meet one point (within
// crossing_gap) inside the overlap's ranges on both pieces, at tangents
// whose angle places it along both to dist_tol. Pieces that run together
// leave them as they are. False with the code set when an evaluation fails.
bool crossing_in_overlap(const TRVbsp_curve *cv1, const TRVbsp_curve *cv2, const Hits &h, double *r, double *s,
                         double *pt, BSrc *rc);

// The crossing of two pieces seen along z with the largest parameter on the
// first, or without a crossing the crossing inside their first overlap as
// crossing_in_overlap finds it (else the overlap's far end): its parameters
// r on a and s on b. *found is false when they neither cross nor overlap.
// False with the code set when the intersection or an evaluation fails.
bool flat_last_crossing(TRVbsp_curve *a, TRVbsp_curve *b, double *r, double *s, bool *found, BSrc *rc);

// Self-intersections of a curve (BScv_slfint) in plain arrays.
struct SelfHits {
  std::vector<double> a, b, c, d, e, f;
  int n_int = 0, nover = 0;
};
bool self_intersect(TRVbsp_curve *cv, SelfHits *h, BSrc *rc);

// The knot tolerance *t of a cut of curve at s, where s is a crossing's
// parameter (a loop's end, where two stretches join): a cut end within *t
// of a knot is made at the knot, but where the curve moves farther than
// dist_tol between s and such a knot (a corner piece that fills a short
// range of parameter), that would move the end off the crossing, and *t is
// lowered below their gap so that the cut is made at s itself. ascending:
// the curve's knots ascend. False with the code set when an evaluation
// fails.
bool keep_crossing_cut(TRVbsp_curve *curve, double s, bool ascending, double *t, BSrc *rc);

// A crossing of a curve with itself (parameters a and b, a < b once
// ordered) and an overlap of two of its parts ([c, d] and [e, f], e <= f
// once ordered), as the loop analysis takes them.
struct LoopPair {
  double a, b;
};
struct LoopOver {
  double c, d, e, f;
};

// The self-intersections of cv that bound loops: the pairs ordered by a, the
// overlaps by c with e and f in ascending order, without a crossing given
// twice, the start meeting the end, a crossing inside an overlap, branches
// that only touch, and overlaps whose ends meet. Sets *rc (not logged).
bool loop_crossings(TRVbsp_curve *cv, int n_int, const double *a_par, const double *b_par,
                    int nover, const double *c_over, const double *d_over, const double *e_over,
                    const double *f_over, std::vector<LoopPair> *pairs,
                    std::vector<LoopOver> *overs, BSrc *rc);

// The ranges cut out of a curve for such crossings and overlaps: one for
// each outermost pair ([a, b]) and overlap ([d, f]), ordered by their start,
// those that meet joined into one. nested and nested_o (when given) receive
// per outermost pair and overlap the indices of those nested in it.
std::vector<std::pair<double, double>> loop_sets(const std::vector<LoopPair> &pairs,
                                                 const std::vector<LoopOver> &overs,
                                                 std::vector<std::vector<int>> *nested = nullptr,
                                                 std::vector<std::vector<int>> *nested_o = nullptr);

// How much nearer the base curve than the offset distance a point of an
// offset may lie and still count as lying at the distance: twice the offset
// tolerance, at least dist_tol.
inline double distance_slack() {
  return std::max(2.0 * BSparameters[BSTOLOFFSET], BSparameters[BSTOLDIST]);
}

// Whether points lie at least a given distance from a curve, seen from
// above (heights ignored). Each point goes through up to three stages, each
// of which answers only what it can tell for certain (beyond rounding): the
// curve's polyline, sampled until a bound of how far it strays from the
// curve (from the Bezier poles of each interval) lies below `deviation`,
// searched through a tree of its segments' boxes (a closed curve's through
// a grid of cells first, which also tells a point's side); then the Bezier
// pieces of the curve's spans, found through
// a tree of their pole boxes and halved where their hulls leave the answer
// open; the few points left (lying at the mark within rounding) are
// measured on the curve itself, as BSmdstptcv measures them, its work on the
// curve kept from point to point. The answers are those of BSmdstptcv's
// distance compared with the mark. A curve whose Bezier poles need not hold
// it (a weight not positive, an order above 16) is measured on the curve
// for every point.
class BaseDistance {
 public:
  BaseDistance();
  ~BaseDistance();
  BaseDistance(const BaseDistance &) = delete;
  BaseDistance &operator=(const BaseDistance &) = delete;
  bool init(const TRVbsp_curve *base, double deviation, BSrc *rc);
  // The curve must be closed (its polyline is taken round its seam): from
  // now on a point on the other side of it than `side`
  // (+1 right, -1 left, seen with z pointing at the viewer and the curve
  // walked in the direction of its parameter) lies at no distance: the
  // offset to one side of a closed curve is no point beyond the curve on
  // its other side (where a sharp corner's extensions run out through the
  // curve). 0, the start, judges the distance alone. A point clearly off
  // the polyline that the segments at its nearest point put beyond it is
  // told by the crossings of a ray from it (as below): where the polyline
  // folds back near the point (a hook turned over onto its own leg) both
  // segments may put a point of the side kept beyond it.
  void keep_side(int side);
  // With the side kept: where the segments at a point's nearest point of
  // the polyline disagree (as beside a thin spike's tip, or at a vertex
  // whose legs turn back), the point clearly off the polyline is told by
  // the crossings of a ray from it instead (inside or outside the closed
  // polyline).
  void tell_side_by_crossings(bool on) { crossings_ = on; }
  // Whether the rings of grid cells are searched before the tree of
  // segments (a grid whose cells hold few segments each); both find the
  // same nearest segment. rings_first(true) makes them searched first
  // whatever the cells hold, for comparing the two.
  bool searches_rings_first() const { return has_grid_ && (rings_serve_ || rings_forced_); }
  void rings_first(bool on) { rings_forced_ = on; }
  // *yes: whether the point (x, y) lies at least mark from the curve (and
  // on the side kept).
  bool at_least(const double *p, double mark, bool *yes, BSrc *rc);
  // How far the polyline may lie from the curve (a bound; +inf when the
  // curve is measured on itself for every point).
  double deviation() const { return dev_; }

 private:
  struct Pieces;
  int cell_x(double x) const;
  int cell_y(double y) const;
  // Distance from p to the polyline, searched within reach of p (a larger
  // value when no segment lies within reach); the search may stop at a
  // distance below `enough`. *nearest: the nearest segment (of several as
  // near, the one the rings of grid cells round p's own meet first; of two
  // consecutive ones at their shared vertex, the first).
  double polyline_within(const double *p, double reach, double enough, std::size_t *nearest = nullptr) const;
  // The same search over the rings of grid cells round p's own, nearest
  // first: false when p lies off the grid or the search would look at more
  // than kMostRingCells cells.
  bool rings_within(const double *p, double reach, double enough, std::size_t *nearest, double *found) const;
  // Of the segments `tied`, the one the rings of cells round p's cell (the
  // nearest first, each ring in its fixed order) meet first.
  std::size_t first_in_rings(const double *p, const std::vector<std::size_t> &tied) const;
  // Whether the segments tied as nearest to p are two consecutive ones
  // (round the seam too) whose shared vertex is p's nearest point of both:
  // the side test takes both segments whichever of them is named nearest,
  // so the first is (*first) without the search of first_in_rings.
  bool tied_at_vertex(const double *p, std::size_t *first) const;
  int build_segment_node(std::size_t first, std::size_t count);
  // The grid of cells over the polyline, with the rings of empty cells
  // round each (built for a closed curve, or once a side is kept).
  void build_grid();
  // Whether p lies clearly on the other side of the polyline (closed) than
  // side_: every segment at its nearest point of it says so (off_line: p's
  // distance from the polyline, i: its nearest segment, from
  // polyline_within with no reach).
  bool beyond(const double *p, double off_line, std::size_t i) const;
  // From the Bezier pieces: 1 when p lies at least mark + margin from the
  // curve, 0 when some point of the curve lies nearer than mark - margin,
  // -1 when the pieces leave it open.
  int by_pieces(const double *p, double mark, double margin);
  // The allowance for rounding in the distance test of p against mark.
  double rounding_margin(const double *p, double mark) const;
  // *yes: whether the point lies at least mark from the curve (the side
  // not looked at). off_line: p's distance from the polyline where it is
  // known already (from polyline_within with no reach; where that stopped
  // at a segment nearer than mark less the deviation and the margin, that
  // segment's distance).
  bool distance_at_least(const double *p, double mark, bool *yes, BSrc *rc, const double *off_line = nullptr);
  OwnedCurve flat_;
  std::vector<double> xy_;     // polyline points, x and y
  std::vector<char> jump_;     // per segment: it joins spans that do not meet (no part of the curve)
  double dev_ = HUGE_VAL;      // how far the polyline may lie from the curve
  double size_ = 0.0;          // largest pole coordinate, for the rounding allowance
  double lo_[2] = {0, 0}, hi_[2] = {0, 0}, cell_ = 1.0;
  int nx_ = 1, ny_ = 1;
  int side_ = 0;
  bool crossings_ = false;
  bool has_grid_ = false;
  bool rings_serve_ = true;    // whether the rings search before the tree (few segments a cell)
  bool rings_forced_ = false;  // the rings searched first whatever the cells hold
  std::vector<std::size_t> start_;  // per cell, its first entry in seg_
  std::vector<std::uint32_t> seg_;  // segment indices by cell
  std::vector<int> empty_rings_;    // per cell, rings of cells to the nearest that holds a segment
  // A tree of the boxes of runs of consecutive segments, which the distance
  // search descends nearest box first.
  struct SegmentNode {
    double lo[2], hi[2];
    std::size_t first, count;  // its segments
    int left, right;           // -1 for a leaf
  };
  std::vector<SegmentNode> seg_nodes_;
  mutable std::vector<int> seg_stack_;
  mutable std::vector<std::size_t> seg_tied_;
  std::unique_ptr<Pieces> pieces_;  // the spans' Bezier pieces and their tree; null when not bounded
  std::unique_ptr<CurveNearest> nearest_;  // the work of the search on the curve
  // The last point measured on the curve, the mark it was judged at (-1
  // before) and its distance.
  double last_at_[2] = {0.0, 0.0}, last_mark_ = -1.0, last_dist_ = 0.0;
};

// The parameter at which a closed curve cv with the self-intersections sh
// is restarted so that no loop runs over its seam. The midpoint of the two
// smallest crossing parameters is taken when the start there lies on the
// outer run (outer_run: whether the curve's point at a parameter lies no
// nearer the base curve than the offset distance); otherwise, of the
// midpoints between neighbouring parameters of the crossings and overlaps
// that bound loops, the one on the outer run from which the loop sets keep
// the most. A loop over the seam with crossings of its own (the cusps of a
// swallowtail) holds the first midpoint. Without such a point the first
// midpoint stays. settle gives for a parameter the one at which the caller
// really restarts the curve there; outer run and loop sets are judged at
// that one. sh holds at least one crossing (BSINARG otherwise).
bool outer_restart(TRVbsp_curve *cv, const SelfHits &sh,
                   const std::function<double(double)> &settle,
                   const std::function<bool(double, bool *)> &outer_run, double *par, BSrc *rc);

// Curves added to a caller's loop array as the loop removal adds its loops:
// after the *num_cur curves already counted (the array enlarged), or into a
// new array when it is empty, or into the caller's own array of room enough.
// The array takes the curves; false (nothing taken) when memory is short.
bool add_to_array(int *num_cur, TRVbsp_curve ***array, TRVbsp_curve *const *curves, int n);

// BSofrmlp3, with the self-intersections of cv when they are known (found
// at the tolerances it uses), logged under that name.
// used (when given) receives the self-intersections the loops were cut by.
void remove_loops(TRVbsp_curve *cv, TRVshort code, int *num_cur, TRVbsp_curve ***array,
                  TRVbsp_curve **new_cur, const SelfHits *known, BSrc *rc, SelfHits *used = nullptr);

// The conic corner pieces that the corner treatment (BSofk3arc) makes while
// an object of this class records in the calling thread, each kept flat
// (heights 0) with the corner point it rounds, in the frame it was made in.
// Such a conic is tangent to the offsets on either side of its corner, not
// an arc of radius |d| about it, and may dip a little inside the distance
// between its crossings with them; the trimming of a closed offset tells
// that stretch (which the corner treatment and loop removal make so) from
// any other stretch nearer than the distance, which it cuts off.
class CornerConics {
 public:
  // Records from now on, in place of a recorder made before in this thread.
  CornerConics();
  // The recorder made before records again.
  ~CornerConics();
  CornerConics(const CornerConics &) = delete;
  CornerConics &operator=(const CornerConics &) = delete;
  // A conic the corner treatment made at the corner point `corner` noted by
  // the recorder of this thread, if there is one (a copy that memory refuses
  // is left out, so that what it would have kept is cut).
  static void note(const TRVbsp_curve *conic, const double *corner);
  // *on: whether the point p (x and y) lies within tol of a recorded conic
  // and nowhere nearer the curve, as judge measures it, than the slack
  // below its distance from that conic's corner point: whether its distance
  // from the curve is what the conic makes of the distance from its corner.
  bool rounds_corner(const double *p, double tol, BaseDistance &judge, double slack, bool *on,
                     BSrc *rc) const;

 private:
  struct Conic {
    OwnedCurve cv;
    double corner[3];
  };
  std::vector<std::unique_ptr<Conic>> conics_;
  CornerConics *before_;
};

// Samples judged on each non-empty span of an offset (its ends included)
// when its stretches at the distance are sought. The refinement gives the
// offset short spans wherever it bends, so a near stretch long enough to
// matter holds samples.
constexpr int kNearSamplesPerSpan = 8;

// *any: whether some point of cv lies at the offset distance (at_distance
// judges the point at a parameter), from samples of each of its spans: the
// middle and the sixths first, then the rest of the samples the stretches
// at the distance are sought by (kNearSamplesPerSpan a span, its ends
// included), so that a stretch at the distance those find is never missed
// (on a single long span of a polyline's offset, the stretch at the
// distance may be a tenth of it at one end).
bool any_at_distance(const TRVbsp_curve *cv,
                     const std::function<bool(double, bool *)> &at_distance, bool *any);

// A stretch of an offset that lies at the offset distance from its base
// curve: its parameter range, its length (chords through the samples that
// judged it), whether a near stretch was cut off before and after it, and
// whether one of its samples reaches the distance itself (see
// JudgedSample).
struct KeptStretch {
  double t0, t1, length;
  bool cut_before, cut_after;
  bool reaches = false;
};

// A sample of an offset judged against its distance: its parameter, its
// point, whether it keeps the distance, the piece it lies on (0 for a
// single curve), and whether it reaches the distance itself, within a
// quarter of the slack (judged only where asked for).
struct JudgedSample {
  double t, p[3];
  bool at;
  int piece;
  bool reach = false;
};

// Places the end of a run between `in`, a sample of the run, and `out`, the
// next sample out of it: the last parameter found at the distance into *t
// and its point into p; false on a failure.
using RunBoundary = std::function<bool(const JudgedSample &in, const JudgedSample &out, double *t, double *p)>;

// The runs of the samples s (in ascending order) that keep the distance, as
// stretches with their ends placed by boundary and their lengths measured
// along the chords (in the plane). *cut false when the one run is all of s;
// otherwise runs shorter than speck are left out, a run from the first
// sample when it is shorter than first_speck and one to the last sample when
// it is shorter than last_speck (speck when not given), but for those with a
// sample that reaches the distance where keep_reaching is set. False when
// boundary fails.
bool runs_at_distance(const std::vector<JudgedSample> &s, const RunBoundary &boundary, double speck,
                      std::vector<KeptStretch> *kept, bool *cut, double first_speck = -1.0,
                      double last_speck = -1.0, bool keep_reaching = false);

// Whether no point of the exact offset of the open curve base (flat in its
// local frame, heights ignored) by the distance ad, to either side, lies
// nearer base than ad: proven from two bounds on base taken over all its
// spans, without measuring a single distance. Where the tangent turns by at
// most phi < 90 degrees over the whole curve (the angle between any two of
// its tangent directions) and its curvature is at most k, with ad k <=
// cos(phi), no point of the curve enters the circle of radius ad that
// touches it at a point on either side. False (not proven) for a closed
// curve, a curve with a corner or a point of standstill, a weight that is
// not positive, or where the bounds do not show it.
bool offset_clear_of_curve(const TRVbsp_curve *base, double ad);

// The stretches of off (in the caller's frame, taken into the base curve's
// local frame by tmat) that lie no nearer the base than the distance ad,
// less the slack, as judge measures it, in ascending order. *cut false when
// no stretch of off is nearer (kept then holds its whole range); otherwise
// pieces shorter than ten slacks (where the offset only grazes the
// distance) are left out, and kept may be empty. On an open offset, a piece
// from its start or to its end that reaches the full distance (less a tenth
// of the tolerance) at one of its samples runs from the offset's own end and
// does not merely graze the distance: it is left out only when shorter than
// the slack. With keep_reaching, a short piece is kept where one of its
// samples reaches the distance within a quarter of the slack: a piece of the
// offset as short as the slack, no graze (whose raw offset stays nearer than
// that). The range of a closed curve is not taken round its seam. Where
// `also` is given, its parameters inside off's range are judged besides the
// samples: the crossings of an offset with itself, where a stretch at the
// distance begins (the offsets of two legs cross there and each runs into
// the other's band beyond it) and may end short of the next sample on a
// long straight span. Sets *rc (not logged).
bool stretches_at_distance(TRVbsp_curve *off, double tmat[3][3], BaseDistance &judge, double ad,
                           std::vector<KeptStretch> *kept, bool *cut, BSrc *rc,
                           bool keep_reaching = false, const std::vector<double> *also = nullptr);

// The parameter at which the closed offset cv with the self-intersections
// sh is restarted before its loops are cut, so that what the cut keeps is
// its run at the distance. The stretches between the parameters that bound
// loops are judged (at_distance: whether the point at a parameter lies no
// nearer the base curve than the offset distance); a restart scores the
// length of the kept stretches at the distance less that of those nearer.
// Of the restarts at `preferred` (in order of preference) the best is taken,
// unless one in the middle of one of the longest stretches at the distance
// scores markedly more.
bool body_restart(TRVbsp_curve *cv, const SelfHits &sh,
                  const std::function<bool(double, bool *)> &at_distance,
                  const std::vector<double> &preferred, double *par, BSrc *rc);

// Whether every pole of the curve lies at the height of its first pole
// within zero_tol (measured along z).
inline bool flat_heights(const TRVbsp_curve *cv) {
  const double tol = BSparameters[BSTOLCLOSETOZERO];
  double p0[3], p[3];
  cart_pole(cv, 0, p0);
  for (TRVlong i = 1; i < cv->num_poles; ++i) {
    cart_pole(cv, i, p);
    if (std::fabs(p[2] - p0[2]) > tol) return false;
  }
  return true;
}

// A 2-pole line that an extension lengthened to 3 poles made a 2-pole line
// again (its first and third pole, knots first, second, fourth and fifth);
// ext is left alone unless orig is a 2-pole line and ext an order-2 curve of
// 3 poles.
inline void collapse_lengthened_line(const TRVbsp_curve *orig, TRVbsp_curve *ext) {
  if (!(orig->order == 2 && orig->num_poles == 2 && ext->order == 2 && ext->num_poles == 3)) return;
  for (int c = 0; c < 3; ++c) ext->poles[3 + c] = ext->poles[6 + c];
  if (ext->rational) ext->weights[1] = ext->weights[2];
  ext->knots[2] = ext->knots[3];
  ext->knots[3] = ext->knots[4];
  ext->num_poles = 2;
  ext->num_knots = 4;
  ext->non_uniform = 0;
}

// The start-trimming routine shared by every offset join: the start of cv1
// cut at the point of its xy-projection nearest to ret_pt; cv1 keeps its
// parameter range. Sets *rc (not logged).
void trim1BScmpextoff(TRVbsp_curve *cv1, const double *ret_pt, BSrc *rc);
// The same routine under the name the single-chain offset (BScmpcvoff1)
// knows it by.
inline void trim1BScmpcvoff1(TRVbsp_curve *cv1, const double *ret_pt, BSrc *rc) { trim1BScmpextoff(cv1, ret_pt, rc); }

// The height connection after two pieces were cut at a crossing found in the
// plane z = 0: with left_cv the end of off1 is moved onto off2's point at
// par2, otherwise the start of off2 onto off1's point at par1. Sets *rc (not
// logged).
void chkzconnectBScmpcvoff1(short left_cv, TRVbsp_curve *off1, TRVbsp_curve *off2, double par1,
                            double par2, BSrc *rc);

// The ends of off1 and off2 that the planar offset joins after their corner
// was cut at a crossing: the first pair, in the order end-start, end-end,
// start-end, start-start, whose points lie within dist_tol in x and y; when
// none does, the pair nearest in x and y. The Cartesian points go to p1 (on
// off1) and p2 (on off2); the result is the pair's index in that order.
int match_endsBSxycvoff(const TRVbsp_curve *off1, const TRVbsp_curve *off2, double dist_tol,
                        double p1[3], double p2[3]);

// Unit perpendicular in the xy-plane of v, to the right of v seen with the
// normal's z pointing at the viewer (the sign of normal[2] decides).
inline bool unit_perp(const double *v, const double *normal, double *out) {
  if (normal[2] >= 0.0) {
    out[0] = v[1];
    out[1] = -v[0];
  } else {
    out[0] = -v[1];
    out[1] = v[0];
  }
  out[2] = 0.0;
  const double len = std::sqrt(out[0] * out[0] + out[1] * out[1]);
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  out[0] /= len;
  out[1] /= len;
  return true;
}

// Whether two Cartesian poles are one point in x and y: equal up to the
// rounding of their coordinates (a rational curve's repeated pole, divided
// by weights that differ, or moved into a local frame, differs from its copies
// by a few units in the last place; a leg between them has no direction).
inline bool same_pole_xy(const double *a, const double *b) {
  const double mag = std::max(std::max(std::fabs(a[0]), std::fabs(a[1])), std::max(std::fabs(b[0]), std::fabs(b[1])));
  const double slack = 64.0 * DBL_EPSILON * mag;
  return std::fabs(a[0] - b[0]) <= slack && std::fabs(a[1] - b[1]) <= slack;
}

// Makes every run of poles that are one point within rounding exactly one
// point again: each pole whose x and y lie within a few units in the last
// place of the run's first pole's is set to that point (its weight kept, so
// that its Cartesian point divides back to the run's exactly). Knot
// insertion into a run of equal poles makes new poles as combinations
// (1 - a) C + a C, or divides rational poles by different weights, which
// are C only within rounding; a leg of rounding between them would be taken
// for a direction. Poles apart by more than the rounding are left alone.
void snap_pole_runs(TRVbsp_curve *cv);

// Whether the speed of cv (planar, its xy part) on span s (knots s and
// s + 1) is sure to stay above `floor` (a polynomial curve) or above zero (a
// rational one with positive weights), from the legs between the span's
// cartesian poles alone (they all point into one open half-plane). False
// says nothing: the span may or may not hold a point where the curve
// stops.
bool span_speed_above(const TRVbsp_curve *cv, TRVlong s, double floor);

// While one of these is alive on the thread, the offset leaves the cusps
// inside spans (where the curve's derivative vanishes away from its knots)
// uncut, as they were before such cusps were looked for; cut_span_cusps
// tells whether a curve was cut at such a cusp since reset_span_cusps.
class SpanCuspsUncut {
 public:
  SpanCuspsUncut();
  ~SpanCuspsUncut();
  SpanCuspsUncut(const SpanCuspsUncut &) = delete;
  SpanCuspsUncut &operator=(const SpanCuspsUncut &) = delete;

 private:
  bool was_;
};
void reset_span_cusps();
bool cut_span_cusps();

// Whether the offset of a closed curve was closed at its seam by the arc
// round a hook (the ends' tangents turn towards the offset side, but the
// ends cross neither each other nor the offset) since reset_seam_hook_arc.
void reset_seam_hook_arc();
bool seam_hook_arc();

// Whether cv has a cusp made of equal poles, in *any: at an interior knot
// below multiplicity order - 1 (the cusps BSxycvoff cuts the curve at), or
// at an end (the end pole repeated: a cusp at a closed curve's seam). The
// cusps inside spans BSxycvoff cut the curve at are told by cut_span_cusps.
bool has_equal_pole_cusps(const TRVbsp_curve *cv, bool *any, BSrc *rc);

// Unit perpendicular of the leg from pole `from` to pole `to` of cv (as
// unit_perp), false where the poles are one point (same_pole_xy).
bool leg_perp(const TRVbsp_curve *cv, TRVlong from, TRVlong to, const double *normal, double *out);

// BSsetq's offset of interior pole i of p_curve into q_curve (the meeting
// point of its legs' offsets), false where a leg has no direction. in_perp:
// the perpendicular of the leg from pole i - 1 when leg_perp already gave
// it (null: taken here); *out_known: whether leg_perp gives the outgoing
// leg's, then in out_perp, for the next pole along.
bool miter_offset_pole(const TRVbsp_curve *p_curve, int i, double d, const double *nor_vec, int right_side,
                       TRVbsp_curve *q_curve, const double *in_perp, double *out_perp, bool *out_known);

// The leg at an end of cv that has a direction: from the end pole (the last
// when at_end) to the nearest pole that is not the same point, oriented
// along the curve; false where every pole is that point.
bool end_leg(const TRVbsp_curve *cv, bool at_end, double *dir);

// Point and first derivative at an end of cv (the last when at_end). Where
// poles repeated at that end make the derivative vanish (a cusp that the
// curve was cut at), the derivative is the end leg (end_leg), the direction
// the curve leaves or reaches its end point in.
bool end_eval1(const TRVbsp_curve *cv, bool at_end, double *pt, double *der, BSrc *rc);

// The code a routine that reports its callees' failures as -1 passes on: a
// memory failure keeps its own code (the caller can tell it from a
// geometric failure), everything else becomes BSNOSOLUTION.
inline BSrc as_no_result(BSrc code) {
  return code == BSNOMEMORY || code == BSNOSTKMEMORY ? code : BSNOSOLUTION;
}

// Which of several crossings of two neighbouring offsets their joint is cut
// at: given the crossings of the flattened offsets, *index receives the one
// to take, or -1 for the one with the largest parameter on the first.
// False (with *rc set) when the choice itself fails.
using CrossingChoice = std::function<bool(const Hits &, int *index, BSrc *rc)>;

// BScvinttrmd with the crossing taken by `choose` (when given) where the
// offsets cross more than once; logged under that name.
void cut_joint_at_crossing(double d1, double d2, TRVbsp_curve *cv1, TRVbsp_curve *cv2, int position,
                     double *ret_pt, TRVshort *after_int, int *degen, const CrossingChoice &choose,
                     BSrc *rc);

// Whether every pole of cv, seen from above, lies at one point.
bool degenerate_flat(TRVbsp_curve *cv, bool *deg, BSrc *rc);

// The joint of the offsets off1 and off2 of the consecutive pieces cv1 and
// cv2 classified (BSzigzag, right_side the side offset to) and treated:
// nothing when smooth (the pending start cut of off1 made); cut at the
// crossing or extended (BScvinttrmd, BSexttrmcmp with cut_d1 and cut_d2)
// where the offsets overlap; a corner piece of radius arc_d (BSofk3arc) in
// *off12 where they leave a gap. off1 and off2 are heap-path records that may
// take larger arrays. at_d, when positive, is the distance both offsets keep
// from their pieces: of several crossings, one at that distance from both
// pieces is cut at. Sets *rc (not logged).
bool treat_joint(TRVbsp_curve *cv1, TRVbsp_curve *cv2, int position, double cut_d1,
                 double cut_d2, double arc_d, double at_d, TRVshort fillet, int right_side,
                 double *nor_vec, TRVshort *after_int, double *ref_pt, TRVbsp_curve *off1,
                 TRVbsp_curve *off2, TRVshort *gap, TRVbsp_curve **off12, BSrc *rc);

// Records freed when the list goes out of scope.
struct CurveList {
  std::vector<TRVbsp_curve *> v;
  CurveList() = default;
  CurveList(const CurveList &) = delete;
  CurveList &operator=(const CurveList &) = delete;
  ~CurveList();
};

// Gap parameter of a corner piece placed at the parameter `at` of the
// chain: 1.1 times its knot tolerance, or more where the piece is so long
// against the offset tolerance that on so short a range its points could
// not be told apart to a sixteenth of that tolerance.
bool corner_delta(const TRVbsp_curve *piece, double at, double *delta, BSrc *rc);

// a and b joined end to start after their orders were made equal (BScomb2cvs
// when `combine`, else BSmergecvnn), into a new record; a combined record's
// planar flag is left for the caller to set.
bool join(TRVbsp_curve *a, TRVbsp_curve *b, bool combine, OwnedCurve *out, BSrc *rc,
          TRVlong room = 0);

// Arrays of a heap record replaced by those of src (src keeps the old ones).
void adopt(OwnedCurve *dst, OwnedCurve *src);

// A curve's offset being assembled: off1 the offset chained so far, off2 the
// pending offset of the current piece, off12 the corner piece between them
// (or none), tmid the parameter at which the pending part starts.
// BSofmkcls with the tangents of the corner at the closing point taken
// from span1's end and span2's start where spans_tangents is set (the
// offset's first or last piece is not the curve's: a degenerate piece at
// its start or end was skipped), from the curve's own ends otherwise.
void close_offset(TRVbsp_curve *in_curve, TRVbsp_curve *last, TRVbsp_curve *span1, TRVbsp_curve *span2,
                  double *normal, int code1, double d, int right_side, bool spans_tangents,
                  TRVbsp_curve **result_cur, BSrc *rc);

struct OffsetChain {
  OwnedCurve off1, off2, off12;
  double tmid = 0.0;
  // off1's planar flag is still to be set (a direct join leaves it to the
  // end of the chain).
  bool planar_due = false;
  // Poles off1's arrays have room for when a direct join made it with room
  // to spare (later direct joins then append in place); 0 otherwise.
  TRVlong off1_room = 0;
  // The pole count the joined offset is expected to reach (0: unknown); the
  // first direct join makes room for it at once.
  TRVlong room_hint = 0;
  // The first and the last piece whose offsets the chain holds (degenerate
  // pieces at either end are skipped).
  int first = 0, last = 0;
  // The pending corner piece and off2 (reparametrised to end at te) joined
  // onto off1; had_gap and had_int the state of the corner between them (a
  // corner piece exists; the offsets were cut at their crossing, when their
  // ends are matched in x and y and, not meeting within dist_tol, connected
  // by a segment between the nearest two). Sets *rc (not logged).
  bool join_pending(double te, bool had_gap, bool had_int, BSrc *rc);
};

// One joint of a two-piece join: pieces a and b (b follows a, possibly past
// degenerate pieces), position 1 (both offsets made into *off_a and *off_b)
// or 2 (*off_a kept, *off_b made; off_b->cv may be null on entry). Returns
// false with *rc set on failure.
using PairJoin = std::function<bool(int a, int b, int position, TRVshort *after_int,
                                    double *ret_pt, OwnedCurve *off_a, OwnedCurve *off_b,
                                    TRVshort *gap, OwnedCurve *piece, int *degen, BSrc *rc)>;

// The offsets of ns consecutive pieces (parameter ranges start_of(i) to
// end_of(i)) joined pair by pair (degenerate pieces stepped over) and
// chained into chain->off1 over [ts, end of the last joined piece]. *made
// false (and true returned) when no pair without a degenerate piece exists.
bool chain_pairs(int ns, const std::function<double(int)> &start_of,
                 const std::function<double(int)> &end_of, double ts, const PairJoin &join_pair,
                 OffsetChain *chain, bool *made, BSrc *rc);

// A single quadratic span whose control polygon turns back by more than about
// 170 degrees refined with five knots near its turn, placed at the same
// relative places on the span's own range; any other curve copied. *outcv a
// new record.
bool addktsBSxycvoff(TRVbsp_curve *incv, TRVbsp_curve **outcv, BSrc *rc);
bool addktsBSvrcvofntp(TRVbsp_curve *incv, TRVbsp_curve **outcv, BSrc *rc);

// A checked input curve: arrays present, order 2..16, finite values, sorted
// knots with a non-empty range, positive weights.
using ext::usable_curve;

}  // namespace splinekit::off
