// Curves that lie along one straight line, seen along it: where a curve
// moves forward or back along the line and where it stands still, its
// pieces that run one way, and the stretches two such curves share. Sources
// in splinekit/src/intersect/line_view.cpp.
#pragma once

#include <utility>
#include <vector>

#include "splinekit.h"
#include "splinekit/internal/intersect.h"

namespace splinekit {

// The curve seen along its line: x(t) is the coordinate of the curve point
// along the line's unit direction, measured from a given origin. The curve
// turns back wherever x' changes sign, inside a span as well as at a knot,
// and it stands still over a span whose Bezier poles do not move along the
// line. A run is a stretch of parameters over which x' keeps one sign (1 or
// -1; 0 where the curve stands still); a run that follows a jump of the
// curve (an inner knot of full multiplicity whose two sides lie apart)
// starts a new piece whatever its sign.
struct LineRun {
  double t0, t1;
  int sign;
  bool after_jump;
};

class LineView {
 public:
  // Spans shorter than knot_tol are left out: they hold no reversal and
  // their points cannot be told apart from their ends.
  void build(const TRVbsp_curve *cv, double knot_tol, const double *origin, const double *dir);

  const std::vector<LineRun> &runs() const { return runs_; }

  // x at t (held to the nearest span kept); at a knot, that of the span
  // after it, or of the span before it when from_left is set (the two
  // differ where the curve jumps).
  double x_at(double t, bool from_left = false) const;

  // The name of parameter t as an end of a stretch that starts there: where
  // a span starts apart from the end of the span before it (a jump), its
  // first knot names the end of that span for BScveval, and the start of
  // its own span is named by the next double above it (the span starts at
  // the last of its knot's copies, those a few rounding steps below being
  // no spans).
  double start_name(double t) const;

  // What param_at learns of one piece [t0, t1] of a view, kept for further
  // calls on it: whether x moves one way over it (within a known bound)
  // and x at its ends. Given for another piece it is made anew.
  struct PieceMemo {
    double t0 = 0.0, t1 = 0.0;
    int sign = 0;
    bool one_way = false;  // the bound below holds
    double slack = 0.0;    // computed x at t <= s exceeds computed x at s by at most this (sign 1; mirrored for -1)
    double x0 = 0.0, x1 = 0.0;
    // Set by the caller before a call: up to two parameters of the piece
    // with x there as param_at evaluates it (found_x of earlier calls),
    // which may bound the search. Set by param_at: x at the parameter it
    // returns as it evaluated it.
    int hints = 0;
    double hint_t[2] = {0.0, 0.0}, hint_x[2] = {0.0, 0.0};
    double found_x = 0.0;
  };

  // The parameter in [t0, t1], a piece over which x moves with the given
  // sign, at which x reaches v (between x(t0) and x(t1)): bisection to the
  // last representable parameter. Where x moves one way over the piece
  // (its runs all of the piece's sign or still) the halvings whose middle
  // lies where x is proven below or above v by more than the bound of its
  // rounding and wiggle are taken without evaluating x: such points are
  // found first by regula falsi. The bisection takes the same halvings as
  // it would evaluating x at every middle, so the answer is the same
  // double. memo: kept for further calls on the same piece (or null).
  double param_at(double t0, double t1, int sign, double v, PieceMemo *memo = nullptr) const;

  // The stretches over which the curve stands still at one point: runs of
  // following still spans whose Bezier poles lie within a box of diagonal
  // dist_tol, so that every point of the stretch lies within dist_tol of
  // every other. As (first, last) parameter pairs.
  std::vector<std::pair<double, double>> still_stretches() const;

 private:
  static constexpr int kDepth = 48;
  struct Span {
    double t0, t1;
    int n;
    double x[BS_MAX_SPAN_ORDER], w[BS_MAX_SPAN_ORDER];  // weighted coordinate along the line, weight
    bool unit;  // every weight exactly 1
    double box_lo[3], box_hi[3];                        // of the Cartesian Bezier poles
    bool still;
    bool jump;  // starts apart from the end of the span kept before it
    // Bounds for param_at: of how far x may move against the sign of the
    // span's runs within it (the rounding of its derivative's coefficients
    // and those taken for 0; the whole range of its poles for a still
    // span); of the step of x from the end of the span kept before it to
    // its start (0 for the first). x of its first and last Cartesian pole.
    double wiggle, seam;
    double x_first, x_last;
  };

  // Whether x moves one way over piece [t0, t1] with the given sign, and
  // the bound of PieceMemo::slack.
  void piece_facts(double t0, double t1, int sign, PieceMemo *memo) const;

  // x at t on span sp (t held to it).
  static double span_x(const Span &sp, double t);
  void sign_runs(const double *g, int m, double u0, double u1, int depth, double t0, double t1);
  void add_run(double t0, double t1, int sign);

  std::vector<Span> spans_;
  std::vector<LineRun> runs_;
  bool first_of_span_ = false, after_jump_ = false;
};

// A piece of a curve over which it runs one way along its line, judged in
// space: it turns back only where it returns by more than dist_tol from the
// farthest point it reached, so it never steps back by more than that. Its
// parameters, the sign of its motion (1 forward, -1 back), x at its two
// ends and the least and the largest x it reaches.
struct LineStretch {
  double t0, t1;
  int sign;
  double x0, x1;
  double lo, hi;
};

// The one-way pieces of a curve seen along its line, in the order of the
// curve; a jump of the curve always ends a piece. A part between jumps that
// moves by less than tol gives one piece of its own.
std::vector<LineStretch> line_stretches(const LineView &view, double tol);

// How far from a common line, in dist_tol, the poles of two curves may lie
// for the curves to be seen along it.
constexpr double kLineBand = 4.0;

// Whether curves a and b lie along one straight line: the poles of each
// within kLineBand dist_tol of a line fitted through all of them; the line
// through origin along the unit direction dir. spread: the largest
// distances of the poles of a and of b from it added, which bounds how far
// apart the points of the two curves at one place of the line lie (where it
// is at most dist_tol, every stretch of the line both cover is shared). Two
// curves neither of which reaches 10 dist_tol from its first pole lie along
// no line here. False with the code set when the fit fails. band: the
// allowed distance of the poles in dist_tol, kLineBand unless given.
bool common_line(const TRVbsp_curve *a, const TRVbsp_curve *b, double *origin, double *dir, double *spread,
                 BSrc *rc, double band = kLineBand);

// A curve's offsets from a line (the part across the line of the vector
// from the line's origin to the curve point), from the Bezier form of its
// spans.
class LineOffsets {
 public:
  LineOffsets(const TRVbsp_curve *cv, const double *origin, const double *dir);

  // The offset at t: on the span that starts at t where t is a knot.
  void at(double t, double *off) const;

  // The diagonal of the box of the offsets less drift times (x - x_ref)
  // (x the coordinate along the line) of the curve's Bezier poles over
  // [s, t] (s <= t), which holds those of the curve's points there (its
  // weights being positive; the value is affine in the point).
  double spread(double s, double t, const double *drift, double x_ref) const;

  // A bound of the rounding of an offset.
  double rounding() const { return rounding_; }

 private:
  void offset(const double *p, double *off, double *x) const;

  std::vector<BezierPiece> spans_;
  double o_[3], d_[3];
  double rounding_ = 0.0;
};

// A part of a stretch of the line along which two one-way pieces keep
// within dist_tol of each other: its ends along the line, and where in it
// the two come closest (as near as its search tells).
struct NearPart {
  double x0, x1, closest;
};

// The parts of [lo, hi] along the line (lo < hi, a stretch both pieces
// cover) over which one-way piece pa of a curve (its view va and offsets
// oa) and piece pb of a curve (vb, ob; the same curve or another) lie
// within dist_tol of each other, in ascending order. At one place x of the
// line the two pieces' points differ only by their offsets from the line;
// over a part of the line the offsets of each piece keep within their
// spread, which bounds the distance from above and below by its value at
// the middle (the spread taken about the drift the two pieces' offsets
// share along the line, which their difference does not see). Parts that
// this settles neither way are halved; past a depth or a number of parts
// looked at the middle decides. Where the distance lies flat about dist_tol
// (within 1e-9 of it, where the rounding of the offsets decides on which
// side a point falls) a part runs on across it but neither starts nor ends
// there.
void near_parts(const LineView &va, const LineOffsets &oa, const LineStretch &pa, const LineView &vb,
                const LineOffsets &ob, const LineStretch &pb, double lo, double hi, std::vector<NearPart> *out);

// Where curves a and b that lie along the line through origin along dir
// meet: every two one-way pieces (one of each curve) whose ranges along the
// line share more than dist_tol give that stretch as an overlap, its ends
// the parameters at which each piece reaches them (ascending on a); pieces
// that only touch (sharing dist_tol at most) give a point where the curves
// come within dist_tol. Where the curves' spread (see common_line) exceeds
// dist_tol, a shared stretch is an overlap only where the two pieces keep
// within dist_tol of each other along it: each such part longer than
// dist_tol is one, a shorter one a point. Appended to store, a's parameters
// first. With turning_only, a pair of curves each of which runs one way is
// left to the caller (done false, nothing stored). False with the code set
// when an evaluation fails.
bool line_meetings(const TRVbsp_curve *a, const TRVbsp_curve *b, const double *origin, const double *dir,
                   double spread, bool turning_only, RawStore *store, bool *done, BSrc *rc);

}  // namespace splinekit
