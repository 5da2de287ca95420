// Shared internals of the self-intersection routines
// (splinekit/internal/intersect.h): the two screens, the halving's piece
// records, the proof that two spans joined end to end meet only at their
// join and the search for crossings close to such a join.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

namespace splinekit {

namespace {

// Whether the curve through the n Cartesian poles pts advances along one
// direction d throughout: every leg of the control polygon that is not zero
// makes a positive product with d. The derivative of a Bezier span is a
// positive combination of its legs, and that of a rational span with
// positive weights a positive combination of the differences of later and
// earlier poles, sums of legs; knot insertion cuts corners (each new
// Cartesian pole lies on a leg of the old polygon, in order along it), so
// every leg of a span's Bezier form is a non-negative combination of the
// B-spline polygon's legs. The product of d with the curve's point then
// never falls, and rises wherever the curve moves: no two parameters give
// the same point unless the curve stands still between them. The polygon
// need not lie in a plane: d is tried as the chord from the first pole to
// the last, then as the middle of the least wedge that holds the legs seen
// along a normal of the polygon (in a plane, whether the legs lie in an
// open half plane at all).
bool advances_along_one_direction(const TRVbsp_curve *cv, const double *pts, int n) {
  if (cv->rational)
    for (int i = 0; i < n; ++i)
      if (!(cv->weights[i] > 0.0)) return false;
  // Legs whose product with d falls below this share of their length count
  // as not advancing (rounding of the products).
  constexpr double kLeast = 1e-9;
  const auto all_advance = [&](const double *d) {
    const double len_d = norm3(d);
    if (!(len_d > 0.0) || !std::isfinite(len_d)) return false;
    for (int i = 0; i + 1 < n; ++i) {
      double leg[3];
      sub3(&pts[3 * (i + 1)], &pts[3 * i], leg);
      const double len = norm3(leg);
      if (len == 0.0) continue;  // coincident poles: no motion
      if (!(dot3(leg, d) > kLeast * len * len_d)) return false;
    }
    return true;
  };
  double chord[3];
  sub3(&pts[3 * (n - 1)], &pts[0], chord);
  if (all_advance(chord)) return true;
  // The normal: the cross products of following legs, each turned to agree
  // with their sum so far.
  double normal[3] = {0.0, 0.0, 0.0}, prev[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i + 1 < n; ++i) {
    double leg[3], x[3];
    sub3(&pts[3 * (i + 1)], &pts[3 * i], leg);
    if (dot3(leg, leg) == 0.0) continue;
    cross3(prev, leg, x);
    const double sign = dot3(x, normal) < 0.0 ? -1.0 : 1.0;
    for (int c = 0; c < 3; ++c) normal[c] += sign * x[c];
    copy3(leg, prev);
  }
  const double len_n = norm3(normal);
  if (!(len_n > 0.0) || !std::isfinite(len_n)) return false;
  // In the plane across the normal, the wedge from lo to hi (counter-
  // clockwise about the normal, less than a half turn) grows to take each
  // leg in turn; a leg that would widen it to a half turn or more ends the
  // search.
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  bool any = false;
  for (int i = 0; i + 1 < n; ++i) {
    double leg[3], x[3];
    sub3(&pts[3 * (i + 1)], &pts[3 * i], leg);
    if (dot3(leg, leg) == 0.0) continue;
    const double along = dot3(leg, normal) / (len_n * len_n);
    for (int c = 0; c < 3; ++c) leg[c] -= along * normal[c];
    const double len = norm3(leg);
    if (!(len > 0.0)) return false;  // along the normal: no direction in the plane advances
    for (double &c : leg) c /= len;
    if (!any) {
      copy3(leg, lo);
      copy3(leg, hi);
      any = true;
      continue;
    }
    cross3(lo, leg, x);
    const bool after_lo = dot3(x, normal) > 0.0 || (dot3(x, normal) == 0.0 && dot3(lo, leg) > 0.0);
    cross3(leg, hi, x);
    const bool before_hi = dot3(x, normal) > 0.0 || (dot3(x, normal) == 0.0 && dot3(hi, leg) > 0.0);
    if (after_lo && before_hi) continue;  // inside the wedge
    if (after_lo)
      copy3(leg, hi);
    else if (before_hi)
      copy3(leg, lo);
    else
      return false;
  }
  if (!any) return false;  // all poles coincide
  double d[3];
  for (int c = 0; c < 3; ++c) d[c] = lo[c] + hi[c];
  return all_advance(d);
}

}  // namespace

bool may_cross_itself(const TRVbsp_curve *cv, bool *may, BSrc *rc) {
  *may = false;
  const int n = static_cast<int>(cv->num_poles);
  ScratchArray<double, 300> pts(3 * static_cast<std::int64_t>(n));
  if (!pts.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  for (int i = 0; i < n; ++i) cartesian_pole(cv, i, &pts[3 * i]);
  TRVboolean hit = FALSE;
  if (!BSls_slfint(rc, n, pts.data(), &hit)) return false;
  if (!hit && !BSendptinbx(rc, cv, &hit)) return false;
  // The screens pass curves that still loop (a polygon that does not cross
  // itself, both end poles outside the other poles' box, yet a curve that
  // turns back across itself): a curve they pass is taken as free only when
  // it is shown to advance along one direction. A curve of order 2 is its
  // polygon, which the first screen has tested itself.
  *may = hit != 0 || (cv->order > 2 && !advances_along_one_direction(cv, pts.data(), n));
  return true;
}

namespace {

// The unit vector from a to b into v and the distance into *len; false
// where the points coincide or the distance is not finite.
bool unit_leg(const double *a, const double *b, double *v, double *len) {
  sub3(b, a, v);
  *len = norm3(v);
  if (!(*len > 0.0) || !std::isfinite(*len)) return false;
  for (int c = 0; c < 3; ++c) v[c] /= *len;
  return true;
}

// The directions tried against m unit legs: each leg and each sum of two
// (the bisector of the two outermost legs, when the legs lie within a half
// plane), given to try_direction(d, len) unnormalised with their length
// until it returns true; whether one did.
template <class TryDirection>
bool some_leg_direction(const double (*leg)[3], int m, TryDirection &&try_direction) {
  for (int i = 0; i < m; ++i)
    for (int j = i; j < m; ++j) {
      double d[3];
      for (int c = 0; c < 3; ++c) d[c] = leg[i][c] + leg[j][c];
      const double len = norm3(d);
      if (!(len > 0.0)) continue;
      if (try_direction(d, len)) return true;
    }
  return false;
}

}  // namespace

bool shown_without_loops(const TRVbsp_curve *span) {
  const int n = static_cast<int>(span->num_poles);
  if (span->rational || n != span->order || n < 2 || n > BS_MAX_SPAN_ORDER || !span->poles || !span->knots ||
      !clamped_start(span) || !clamped_end(span))
    return false;
  const double fold_tol = 0.5 * dist_tol();
  // The poles in order, read from the end that folds (when the first leg
  // is the fold, from the last pole back): q[k] is pole k of that order.
  const double *p = span->poles;
  auto close = [&](int i, int j) { return dist3(&p[3 * i], &p[3 * j]) <= fold_tol; };
  const bool from_last = n > 2 && close(0, 1) && !close(n - 2, n - 1);
  const double *q[BS_MAX_SPAN_ORDER];
  for (int k = 0; k < n; ++k) q[k] = &p[3 * (from_last ? n - 1 - k : k)];
  // The fold: the poles from index trail on lie within fold_tol of the
  // last; the legs before it must advance. A span folded at both ends is
  // not decided here.
  int trail = n - 1;
  double fold = 0.0;
  while (trail > 1 && dist3(q[trail - 1], q[n - 1]) <= fold_tol) fold = std::max(fold, dist3(q[--trail], q[n - 1]));
  if (trail > 1 && dist3(q[0], q[1]) <= fold_tol) return false;
  // The advancing legs: q[0] to q[1], ..., q[trail - 1] to the last pole.
  const int legs = trail;
  double leg[BS_MAX_SPAN_ORDER][3], least_leg = 0.0;
  for (int i = 0; i < legs; ++i) {
    double len = 0.0;
    if (!unit_leg(q[i], i + 1 < trail ? q[i + 1] : q[n - 1], leg[i], &len)) return false;
    least_leg = i == 0 ? len : std::min(least_leg, len);
  }
  // The direction among the legs and the sums of two legs that makes the
  // largest least cosine with every leg.
  double best = 0.0;
  some_leg_direction(leg, legs, [&](const double *d, double len) {
    double least = 1.0;
    for (int l = 0; l < legs; ++l) least = std::min(least, dot3(leg[l], d) / len);
    best = std::max(best, least);
    return false;
  });
  // The span then advances along the direction at least best times as fast
  // as along itself: two of its points within dist_tol of each other lie
  // within dist_tol / best of each other along it. With every leg within
  // 60 degrees of the direction that is 2 dist_tol, no near miss of a thin
  // loop that the span-pair intersection would take for a crossing.
  constexpr double kLeastCosine = 0.5;
  if (!(best >= kLeastCosine)) return false;
  if (fold == 0.0) return true;
  // With degree g = n - 1 the derivative along the direction is g times
  // the sum over the legs of the degree g - 1 basis times the leg's
  // product: at least best x least_leg - fold for the advancing legs (the
  // one into the fold moved by up to fold) and at least -2 fold for the
  // legs within the fold. With S the advancing legs' basis sum, the
  // derivative is positive while S > eta = 2 fold / (best x least_leg +
  // fold). S (the binomial probability of fewer than trail successes in
  // g - 1 trials) falls with the parameter: the span advances up to the t
  // where S = eta, and a crossing needs a point beyond it. There the poles
  // before the fold weigh at most the same probability for g trials at t,
  // so those points lie within fold + that x (farthest pole from the last)
  // of the last pole.
  if (!(best * least_leg > fold)) return false;
  const int g = n - 1;
  const double eta = 2.0 * fold / (best * least_leg + fold);
  auto fewer = [&](int trials, double t) {  // P(fewer than trail successes)
    double sum = 0.0, choose = 1.0;
    for (int i = 0; i < trail && i <= trials; ++i) {
      sum += choose * std::pow(t, i) * std::pow(1.0 - t, trials - i);
      choose = choose * (trials - i) / (i + 1);
    }
    return sum;
  };
  double lo = 0.0, hi = 1.0;  // fewer(g - 1, lo) >= eta > fewer(g - 1, hi)
  for (int it = 0; it < 60; ++it) {
    const double mid = 0.5 * (lo + hi);
    (fewer(g - 1, mid) >= eta ? lo : hi) = mid;
  }
  double farthest = 0.0;
  for (int k = 0; k < trail; ++k) farthest = std::max(farthest, dist3(q[k], q[n - 1]));
  const double radius = fold + farthest * fewer(g, lo);
  return radius < 0.5 * dist_tol();
}

TRVbsp_curve *new_piece() {
  auto *cv = static_cast<TRVbsp_curve *>(BSdbgalloc(static_cast<int>(sizeof(TRVbsp_curve))));
  if (cv) std::memset(cv, 0, sizeof *cv);
  return cv;
}

void free_piece(TRVbsp_curve *cv) {
  if (!cv) return;
  BSrc own = 0;
  if (cv->weights) cv->rational = 1;  // free whatever arrays the split gave it
  BSfreecv(&own, cv);
}

namespace {

// Whether every point of x lies before the end of x, and every point of y
// after the start of y, along one direction d: the legs of both control
// polygons (the hodographs' poles) all make a clear positive product with d,
// so both pieces advance along d throughout. Then a piece ending where the
// other begins meets it only there.
bool advance_together(const BezierPiece &x, const BezierPiece &y) {
  double leg[2 * BS_MAX_SPAN_ORDER][3];
  int m = 0;
  for (const BezierPiece *piece : {&x, &y}) {
    int own = 0;
    for (int i = 0; i + 1 < piece->n; ++i) {
      double len = 0.0;
      if (!unit_leg(piece->p[i], piece->p[i + 1], leg[m], &len)) continue;
      ++m;
      ++own;
    }
    if (own == 0) return false;
  }
  constexpr double kClear = 1e-3;  // least cosine between a leg and d
  return some_leg_direction(leg, m, [&](const double *d, double len) {
    bool all = true;
    for (int l = 0; all && l < m; ++l) all = dot3(leg[l], d) > kClear * len;
    return all;
  });
}

// Whether x and y stay farther than gap apart, halving the larger piece
// down to depth levels where one test does not decide.
bool pieces_apart(const BezierPiece &x, const BezierPiece &y, double gap, int depth) {
  if (hulls_apart(x, y, gap)) return true;
  if (depth == 0) return false;
  BezierPiece a, b;
  if (polygon_length(x) >= polygon_length(y)) {
    halve(x, &a, &b);
    return pieces_apart(a, y, gap, depth - 1) && pieces_apart(b, y, gap, depth - 1);
  }
  halve(y, &a, &b);
  return pieces_apart(x, a, gap, depth - 1) && pieces_apart(x, b, gap, depth - 1);
}

// x ends where y begins: whether they meet nowhere else. Where they do not
// advance together along one direction, each is halved: the halves at the
// join are tried again, and every other pair of halves must lie apart.
bool joined_apart(const BezierPiece &x, const BezierPiece &y, double gap, int depth) {
  if (advance_together(x, y)) return true;
  if (depth == 0) return false;
  BezierPiece x1, x2, y1, y2;
  halve(x, &x1, &x2);
  halve(y, &y1, &y2);
  return joined_apart(x2, y1, gap, depth - 1) && pieces_apart(x1, y1, gap, 2) && pieces_apart(x2, y2, gap, 2) &&
         pieces_apart(x1, y2, gap, 2);
}

bool load_piece(const TRVbsp_curve *cv, BezierPiece *x) {
  if (cv->rational || cv->num_poles != cv->order || cv->order < 2 || cv->order > BS_MAX_SPAN_ORDER || !cv->poles)
    return false;
  x->n = cv->order;
  for (int i = 0; i < x->n; ++i) {
    for (int c = 0; c < 3; ++c) {
      x->p[i][c] = x->h[i][c] = cv->poles[3 * i + c];
      if (!std::isfinite(x->p[i][c])) return false;
    }
    x->h[i][3] = 1.0;
  }
  return true;
}

}  // namespace

bool clearly_not_collinear(const TRVbsp_curve *cv) {
  const int n = static_cast<int>(cv->num_poles);
  if (cv->rational || n < 3 || n > BS_MAX_SPAN_ORDER || !cv->poles) return false;
  const double *p = cv->poles;
  const double dist_tol = splinekit::dist_tol();
  // No two poles within dist_tol of each other (the fit then takes every
  // pole as it is).
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (!(dist3_sq(p + 3 * i, p + 3 * j) > 4.0 * dist_tol * dist_tol)) return false;
  // A triangle of poles whose least altitude exceeds 4 dist_tol: no line
  // passes within dist_tol of all three corners (a triangle inside a strip
  // is no wider than the strip).
  const int triples[3][3] = {{0, 1, n - 1}, {0, n - 2, n - 1}, {0, n / 2, n - 1}};
  for (const auto &t : triples) {
    const double *a = p + 3 * t[0], *b = p + 3 * t[1], *c = p + 3 * t[2];
    if (t[1] == t[0] || t[1] == t[2]) continue;
    double ab[3], ac[3], bc[3], x[3];
    sub3(b, a, ab);
    sub3(c, a, ac);
    sub3(c, b, bc);
    cross3(ab, ac, x);
    const double longest = std::sqrt(std::fmax(dot3(ab, ab), std::fmax(dot3(ac, ac), dot3(bc, bc))));
    if (norm3(x) > 4.0 * dist_tol * longest) return true;
  }
  return false;
}

bool ends_apart(const TRVbsp_curve *cv) {
  double a[3], b[3];
  first_point(cv, a);
  last_point(cv, b);
  return dist3_sq(a, b) > dist_sqtol();
}

bool meet_only_at_join(const TRVbsp_curve *a, const TRVbsp_curve *b) {
  BezierPiece x, y;
  if (!load_piece(a, &x) || !load_piece(b, &y)) return false;
  if (!(dist3_sq(x.p[x.n - 1], y.p[0]) < dist_sqtol())) return false;
  return joined_apart(x, y, 10.0 * dist_tol(), 3);
}

namespace {

// The search of join_crossings over pairs of pieces of a and b.
class JoinSearch {
 public:
  JoinSearch(TRVbsp_curve *a, TRVbsp_curve *b, const TRVpoint *known, int num_known, PieceCrossing *out, int room,
             int *n, BSrc *rc)
      : a_(a), b_(b), known_(known), num_known_(num_known), out_(out), room_(room), n_(n), rc_(rc),
        dist_tol_(splinekit::dist_tol()) {}

  // The pairs of pieces looked at.
  int pairs() const { return std::min(pairs_, kMaxPairs); }

  bool run() {
    JoinPiece x, y;
    if (!load_bezier(a_, &x.b) || !load_bezier(b_, &y.b)) return true;  // no such pieces: nothing to add
    if (!(dist3_sq(x.b.p[x.b.n - 1], y.b.p[0]) < dist_sqtol())) return true;
    copy3(y.b.p[0], join_);
    x.measure();
    y.measure();
    joined(x, y, 0);
    return *rc_ == 0;
  }

 private:
  static constexpr double kReach = 1000.0;  // of a tangent contact at a common end, in dist_tol
  static constexpr int kMaxDepth = 40;      // halvings of each piece
  static constexpr int kMaxPairs = 4096;    // pairs of pieces looked at
  static constexpr double kConeGap = 1e-6;  // least angle between two cones that counts
  static constexpr double kMinSine = 1e-6;  // the reach of a crossing at most dist_tol / kMinSine

  // A piece with its polygon length and pole box. Its tangent cone is found
  // the first time a test asks for it: most pieces are passed over by their
  // boxes before any test needs the cone.
  struct JoinPiece {
    BezierPiece b;
    mutable bool cone = false, coned = false;
    mutable double axis[3] = {0.0, 0.0, 0.0}, half = 0.0;
    double length = 0.0, lo[3], hi[3];
    void measure() {
      coned = false;
      length = polygon_length(b);
      for (int c = 0; c < 3; ++c) {
        lo[c] = hi[c] = b.p[0][c];
        for (int i = 1; i < b.n; ++i) {
          lo[c] = std::min(lo[c], b.p[i][c]);
          hi[c] = std::max(hi[c], b.p[i][c]);
        }
      }
    }
    // Whether the piece's tangents lie in a cone (axis, half): tangent_cone.
    bool has_cone() const {
      if (!coned) {
        cone = tangent_cone(b, axis, &half);
        coned = true;
      }
      return cone;
    }
  };

  static void halve_piece(const JoinPiece &x, JoinPiece *halves) {
    halve(x.b, &halves[0].b, &halves[1].b);
    halves[0].measure();
    halves[1].measure();
  }

  bool near_join(const JoinPiece &x) const {
    const double reach = kReach * dist_tol_;
    return box_sqdist(join_, x.lo, x.hi) <= reach * reach;
  }

  // x ends at the join, y begins there. When the tangents of both lie in
  // one cone of less than a right angle, both advance along its axis and
  // meet only at the join; otherwise the halves at the join are looked at
  // again and the other pairs of halves searched.
  void joined(const JoinPiece &x, const JoinPiece &y, int depth) {
    if (*rc_ != 0 || ++pairs_ > kMaxPairs) return;
    if (x.has_cone() && y.has_cone() && advance_from_join(x.axis, x.half, y.axis, y.half, kJoinAdvanceMargin))
      return;
    if (part_from_join(x, y)) return;
    if (depth == kMaxDepth || (x.length < dist_tol_ && y.length < dist_tol_)) return;
    JoinPiece xs[2], ys[2];
    halve_piece(x, xs);
    halve_piece(y, ys);
    joined(xs[1], ys[0], depth + 1);
    apart(xs[0], ys[0], depth + 1);
    apart(xs[1], ys[1], depth + 1);
    apart(xs[0], ys[1], depth + 1);
  }

  // x ends at the join and y begins there, turning back at it (a hairpin):
  // whether they meet nowhere else. x run backwards and y both leave the
  // join along the middle of their tangent cones (every tangent of either
  // within a right angle less the margin of it), so that, seen along the
  // normal of the plane of the two axes, both are graphs over that line
  // from the join on; where the two cones are apart as well, the slopes of
  // one lie in a range apart from the other's, and the difference of their
  // heights over the line, 0 at the join, rises or falls throughout: seen
  // so, and so in space, they meet only at the join. (The two branches of a
  // sharp hairpin stay within dist_tol of each other all through the
  // search's reach, so no gap between them shows them apart, and the
  // halving went down to dist_tol over thousands of pairs whose Newton runs
  // all ended on the join.)
  bool part_from_join(const JoinPiece &x, const JoinPiece &y) const {
    if (!x.has_cone() || !y.has_cone()) return false;
    const double back[3] = {-x.axis[0], -x.axis[1], -x.axis[2]};
    const double between = std::acos(std::fmin(1.0, std::fmax(-1.0, dot3(back, y.axis))));
    return between - x.half - y.half > kConeGap &&
           advance_from_join(back, x.half, y.axis, y.half, kJoinAdvanceMargin);
  }

  // Two pieces that do not share the join.
  void apart(const JoinPiece &x, const JoinPiece &y, int depth) {
    if (*rc_ != 0 || ++pairs_ > kMaxPairs) return;
    // The pole boxes kept with the pieces are the first test of hulls_apart.
    if (!near_join(x) || !near_join(y) || boxes_apart(x.lo, x.hi, y.lo, y.hi, dist_tol_) ||
        hulls_apart_beyond_boxes(x.b, y.b, dist_tol_))
      return;
    if (within_found_reach(x, y)) return;
    if (x.has_cone() && y.has_cone()) {
      const double between = std::acos(std::fmin(1.0, std::fabs(dot3(x.axis, y.axis))));
      if (between - x.half - y.half > kConeGap) {
        if (settled(x, y)) return;  // at most one crossing
        // Where the iteration did not end inside them, pieces shown to
        // hold no common point that it takes hold none in their halves
        // either (branches that run side by side a little apart).
        if (*rc_ == 0 && shown_apart(x, y)) return;
      }
    }
    if (*rc_ != 0 || depth == kMaxDepth) return;
    const bool cut_x = x.length >= dist_tol_, cut_y = y.length >= dist_tol_;
    if (!cut_x && !cut_y) return;
    JoinPiece xs[2], ys[2];
    if (cut_x) halve_piece(x, xs);
    if (cut_y) halve_piece(y, ys);
    for (int i = 0; i < (cut_x ? 2 : 1); ++i)
      for (int j = 0; j < (cut_y ? 2 : 1); ++j) apart(cut_x ? xs[i] : x, cut_y ? ys[j] : y, depth + 1);
  }

  // Whether every crossing x and y may hold lies within the reach of one
  // recorded already, which then stands for it: both pieces lie in the ball
  // about that crossing's point of the least reach a crossing of the two
  // can have (dist_tol over the sine of the widest angle between their
  // tangents). Along a crossing at a small angle the two branches stay
  // within dist_tol of each other far from it, and no gap shows the pieces
  // there apart: halving them down to dist_tol would only find it again.
  bool within_found_reach(const JoinPiece &x, const JoinPiece &y) const {
    if (*n_ == 0) return false;
    double widest = 0.5 * M_PI;
    if (x.has_cone() && y.has_cone())
      widest = std::fmin(widest, std::acos(std::fmin(1.0, std::fabs(dot3(x.axis, y.axis)))) + x.half + y.half);
    const double least_reach = dist_tol_ / std::fmax(std::sin(widest), kMinSine);
    for (int k = 0; k < std::min(*n_, kReachRoom); ++k) {
      const double r = std::fmin(least_reach, reach_[k]);
      if (box_farthest_sq(out_[k].pt, x.lo, x.hi) < r * r && box_farthest_sq(out_[k].pt, y.lo, y.hi) < r * r)
        return true;
    }
    return false;
  }

  // The squared distance from p to the farthest corner of the box.
  static double box_farthest_sq(const double *p, const double *lo, const double *hi) {
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double d = std::fmax(std::fabs(p[c] - lo[c]), std::fabs(hi[c] - p[c]));
      sum += d * d;
    }
    return sum;
  }

  // Two pieces whose tangent cones are apart (as lines): whether they are
  // shown to hold no pair of points that settled() takes for a crossing.
  // Seen along the normal of the cones' axes, both pieces are graphs over a
  // line m that no tangent of either crosses at a right angle, and their
  // slopes lie in two disjoint ranges: the difference of their heights over
  // m rises or falls throughout the stretch of m that both span, so it is
  // least at an end of that stretch, where one of the pieces ends. With that
  // difference at least delta and no slope steeper than s, no two points
  // of the pieces lie closer than delta / sqrt(1 + s^2) in this view.
  bool shown_apart(const JoinPiece &x, const JoinPiece &y) const {
    double normal[3], across_x[3];
    cross3(x.axis, y.axis, normal);
    const double sine = norm3(normal);
    if (!(sine > 0.0)) return false;
    for (double &c : normal) c /= sine;
    cross3(normal, x.axis, across_x);
    // Directions of lines in the plane of the axes as angles in [0, pi)
    // from x's axis: x's cone covers x.half about 0, y's y.half about ay.
    double ay = std::atan2(dot3(y.axis, across_x), dot3(y.axis, x.axis));
    if (ay < 0.0) ay += M_PI;
    const double gap_up = ay - y.half - x.half, gap_down = M_PI - ay - y.half - x.half;
    if (!(gap_up > 0.0) || !(gap_down > 0.0)) return false;
    // Heights are taken along the middle of the wider gap between the cones
    // and m runs across it; every tangent lies within a right angle less
    // half that gap of m.
    const double wider = std::fmax(gap_up, gap_down);
    const double up = gap_down >= gap_up ? ay + y.half + 0.5 * gap_down : x.half + 0.5 * gap_up;
    const double slope = 1.0 / std::tan(0.5 * wider);
    if (!std::isfinite(slope)) return false;
    double height_dir[3], m_dir[3];
    for (int c = 0; c < 3; ++c) {
      height_dir[c] = std::cos(up) * x.axis[c] + std::sin(up) * across_x[c];
      m_dir[c] = std::sin(up) * x.axis[c] - std::cos(up) * across_x[c];
    }
    // A point that settled() takes lies within 1e-3 dist_tol of the other
    // in the plane of the two tangents there, and less than dist_tol across
    // it. That plane's normal turns from the axes' normal by an angle of
    // sine at most tilt; both pieces lie in a slab across the axes' plane,
    // and so does the step between the two points. In the view along the
    // axes' normal that step is at most taken_within long.
    double lo_n = HUGE_VAL, hi_n = -HUGE_VAL, scale = 0.0;
    for (const BezierPiece *b : {&x.b, &y.b})
      for (int i = 0; i < b->n; ++i) {
        const double at = dot3(b->p[i], normal);
        // fmin and fmax of finite values, without the calls.
        lo_n = lo_n < at ? lo_n : at;
        hi_n = hi_n > at ? hi_n : at;
        for (int c = 0; c < 3; ++c) {
          const double size = std::fabs(b->p[i][c]);
          scale = scale > size ? scale : size;
        }
      }
    const double in_plane = 1e-3 * dist_tol_;
    const double tilt = std::fmin(1.0, 2.0 * (x.half + y.half + x.half * y.half) / sine);
    double step_across = dist_tol_ * tilt;
    if (tilt < 0.5) step_across = std::fmin(step_across, (hi_n - lo_n + in_plane) * tilt / std::sqrt(1.0 - tilt * tilt));
    // Pieces that lie in one plane across the normal (a plane curve) have
    // their tangents in it, so the plane of the two tangents is that plane
    // and the step between two points of the pieces lies in it: no step
    // across.
    if (!(hi_n > lo_n)) step_across = 0.0;
    const double taken_within = in_plane + step_across;
    const double slack = 1e-12 * scale;  // rounding of the pieces and their views
    const ViewedPiece vx(x.b, m_dir, height_dir), vy(y.b, m_dir, height_dir);
    const double from = std::fmax(vx.lo, vy.lo), to = std::fmin(vx.hi, vy.hi);
    if (from > to) return from - to > taken_within + slack;  // apart along m
    const double close_enough = std::fmax(1e-2 * taken_within / (1.0 + slope), slack);
    double err[4];
    const double at_from = vx.height(from, close_enough, &err[0]) - vy.height(from, close_enough, &err[1]);
    const double at_to = vx.height(to, close_enough, &err[2]) - vy.height(to, close_enough, &err[3]);
    if ((at_from > 0.0) != (at_to > 0.0)) return false;  // they may cross
    const double delta = std::fmin(std::fabs(at_from), std::fabs(at_to)) - slope * (err[0] + err[1] + err[2] + err[3]);
    return delta - slack > taken_within * std::sqrt(1.0 + slope * slope);
  }

  // A piece seen in the plane of m and the height direction: homogeneous
  // (m, height, weight) poles and the span of m between its ends, over
  // which it is a graph.
  struct ViewedPiece {
    int n;
    double h[BS_MAX_SPAN_ORDER][3];
    double at0, at1, lo, hi;
    ViewedPiece(const BezierPiece &b, const double *m_dir, const double *height_dir) : n(b.n) {
      for (int i = 0; i < n; ++i) {
        h[i][0] = dot3(b.h[i], m_dir);
        h[i][1] = dot3(b.h[i], height_dir);
        h[i][2] = b.h[i][3];
      }
      at0 = h[0][0] / h[0][2];
      at1 = h[n - 1][0] / h[n - 1][2];
      lo = std::fmin(at0, at1);
      hi = std::fmax(at0, at1);
    }
    void eval(double t, double *m, double *height) const {
      double w[BS_MAX_SPAN_ORDER][3];
      std::memcpy(w, h, sizeof(double) * 3 * static_cast<size_t>(n));
      for (int r = 1; r < n; ++r)
        for (int i = 0; i + r < n; ++i)
          for (int c = 0; c < 3; ++c) w[i][c] = (1.0 - t) * w[i][c] + t * w[i + 1][c];
      *m = w[0][0] / w[0][2];
      *height = w[0][1] / w[0][2];
    }
    // The height above at (between lo and hi) of the point found within
    // close_enough of it along m; that point's distance along m in *off.
    double height(double at, double close_enough, double *off) const {
      *off = 0.0;
      if (at == at0) return h[0][1] / h[0][2];
      if (at == at1) return h[n - 1][1] / h[n - 1][2];
      // Regula falsi (Illinois) on m(t) - at, which is monotone.
      double t0 = 0.0, t1 = 1.0, f0 = at0 - at, f1 = at1 - at, m = at, value = 0.0;
      int kept = 0;
      for (int it = 0; it < 60; ++it) {
        double t = f1 != f0 ? (t0 * f1 - t1 * f0) / (f1 - f0) : 0.5 * (t0 + t1);
        if (!(t > t0 && t < t1)) t = 0.5 * (t0 + t1);
        eval(t, &m, &value);
        const double f = m - at;
        if (std::fabs(f) <= close_enough) break;
        if ((f < 0.0) == (f0 < 0.0)) {
          t0 = t, f0 = f;
          if (kept == -1) f1 *= 0.5;
          kept = -1;
        } else {
          t1 = t, f1 = f;
          if (kept == 1) f0 *= 0.5;
          kept = 1;
        }
      }
      *off = std::fabs(m - at);
      return value;
    }
  };

  // Newton's iteration from the middle of x and y: whether it ends on a
  // crossing inside them, which is recorded unless it is the join or known.
  bool settled(const JoinPiece &x, const JoinPiece &y) {
    if (!knot_tolerances()) return false;
    const double s_a = range_start(a_), e_a = range_end(a_), s_b = range_start(b_), e_b = range_end(b_);
    double u = 0.5 * (x.b.t0 + x.b.t1), v = 0.5 * (y.b.t0 + y.b.t1);
    double ea[2][3], eb[2][3], d[3];
    // The rows of a at ea_u and of b at eb_v once evaluated: a parameter
    // that a step leaves as it was keeps its rows.
    double ea_u = 0.0, eb_v = 0.0;
    bool have_a = false, have_b = false;
    auto rows_at = [&](double uu, double vv) {
      if (!have_a || !same_par(uu, ea_u)) {
        eval_span(a_, uu, 1, ea, rc_);
        if (*rc_ != 0) return false;
        have_a = true;
        ea_u = uu;
      }
      if (!have_b || !same_par(vv, eb_v)) {
        eval_span(b_, vv, 1, eb, rc_);
        if (*rc_ != 0) return false;
        have_b = true;
        eb_v = vv;
      }
      return true;
    };
    bool converged = false;
    for (int it = 0; it < 40 && !converged; ++it) {
      if (!rows_at(u, v)) return false;
      sub3(eb[0], ea[0], d);
      // Least squares of D1 du - D2 dv = d: in the plane of the tangents.
      const double a11 = dot3(ea[1], ea[1]), a22 = dot3(eb[1], eb[1]), a12 = dot3(ea[1], eb[1]);
      const double det = a11 * a22 - a12 * a12;
      if (!(det > 1e-24 * a11 * a22)) return false;  // parallel tangents
      const double g1 = dot3(ea[1], d), g2 = dot3(eb[1], d);
      const double du = (a22 * g1 - a12 * g2) / det, dv = (a12 * g1 - a11 * g2) / det;
      const double nu = std::clamp(u + du, s_a, e_a), nv = std::clamp(v + dv, s_b, e_b);
      converged = std::fabs(nu - u) < 1e-3 * kt_a_ && std::fabs(nv - v) < 1e-3 * kt_b_;
      u = nu;
      v = nv;
    }
    // Held at an end of a or b, the iteration stopped where the pieces
    // would cross beyond it: no crossing of a and b (two branches that pass
    // closer than rounding at a cusp end so).
    if (!converged || u == s_a || u == e_a || v == s_b || v == e_b) return false;
    if (!rows_at(u, v)) return false;
    sub3(eb[0], ea[0], d);
    double normal[3];
    cross3(ea[1], eb[1], normal);
    const double len_n = norm3(normal), len_a = norm3(ea[1]), len_b = norm3(eb[1]);
    if (!(len_n > 0.0)) return false;
    const double off = dot3(d, normal) / len_n;  // off the plane of the tangents
    double in_plane[3];
    for (int c = 0; c < 3; ++c) in_plane[c] = d[c] - off * normal[c] / len_n;
    if (!(norm3(in_plane) <= 1e-3 * dist_tol_) || !(std::fabs(off) < dist_tol_)) return false;
    const bool inside = u >= x.b.t0 - kt_a_ && u <= x.b.t1 + kt_a_ && v >= y.b.t0 - kt_b_ && v <= y.b.t1 + kt_b_;
    double pt[3];
    midpoint(ea[0], eb[0], pt);
    if (!(dist3_sq(pt, join_) > dist_sqtol())) return false;  // the join itself
    const double sine = len_n / (len_a * len_b);
    const double reach = dist_tol_ / std::fmax(sine, kMinSine);
    for (int k = 0; k < num_known_; ++k)
      if (dist3_sq(known_[k], join_) >= dist_sqtol() && dist3_sq(known_[k], pt) < reach * reach) return inside;
    for (int k = 0; k < *n_; ++k)
      if (dist3_sq(out_[k].pt, pt) < reach * reach) return inside;
    if (*n_ < room_) {
      if (*n_ < kReachRoom) reach_[*n_] = reach;
      PieceCrossing &c = out_[(*n_)++];
      c.u = u;
      c.v = v;
      copy3(pt, c.pt);
    }
    return inside;
  }

  // The knot tolerances of a and b, found when the iteration first needs
  // them (most searches end before any pair of pieces is iterated on).
  bool knot_tolerances() {
    if (kt_known_) return true;
    kt_a_ = knot_tolerance(a_, rc_);
    if (*rc_ != 0) return false;
    kt_b_ = knot_tolerance(b_, rc_);
    if (*rc_ != 0) return false;
    kt_known_ = true;
    return true;
  }

  TRVbsp_curve *a_, *b_;
  const TRVpoint *known_;
  int num_known_;
  PieceCrossing *out_;
  int room_;
  int *n_;
  BSrc *rc_;
  const double dist_tol_;
  double join_[3] = {0.0, 0.0, 0.0};
  double kt_a_ = 0.0, kt_b_ = 0.0;
  bool kt_known_ = false;
  int pairs_ = 0;
  // The reach of each crossing recorded (the first kReachRoom of them).
  static constexpr int kReachRoom = 64;
  double reach_[kReachRoom];
};

}  // namespace

bool join_crossings(TRVbsp_curve *a, TRVbsp_curve *b, const TRVpoint *known, int num_known, PieceCrossing *out,
                    int room, int *n, BSrc *rc, int *pairs) {
  *n = 0;
  JoinSearch search(a, b, known, num_known, out, room, n, rc);
  const bool ok = search.run();
  if (pairs) *pairs = search.pairs();
  return ok;
}

}  // namespace splinekit
