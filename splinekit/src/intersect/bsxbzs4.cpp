// Isolated crossings of two general Bezier spans. Each span is replaced by
// its node polyline; segment pairs closer than 2.5 times the polylines'
// deviation start a Gauss-Newton iteration; crossings at a small angle are
// refined as tangent contacts (or taken for the spans' end contact close
// by, where the spans run together up to it; a crossing from which they
// part before it is kept as met); candidates are kept once and runs of
// neighbouring candidates are merged into one point, the end contact never
// being part of a run (where
// the spans part by more than dist_tol between neighbours of a run, as
// between the two ends of a shallow lens, each group between such gaps gives
// its own point). Last, the spans are cut into pairs of pieces that each
// hold at most one transversal crossing, and every such crossing not yet
// found joins the points.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

constexpr int kNodes = 76;         // node points per span (46 at order 16)
constexpr int kCandidates = 2048;  // 45 x 45 segment pairs at most
constexpr double kTangentSine = 0.0785;
constexpr int kHalvings = 3;  // of node pieces shown apart before a scan
const double kTangentAngle = std::asin(kTangentSine);

// Largest squared distance between consecutive (Cartesian) poles of a span.
double delsqBSxbzs4(long numpts, const double *wts, const double *pts, BSrc *rc) {
  double worst = 0.0;
  for (long i = 0; i + 1 < numpts; ++i) {
    const double d = wts ? BSdistwpwps(rc, pts + 3 * i, wts + i, pts + 3 * (i + 1), wts + i + 1)
                         : BSdistptpts(rc, pts + 3 * i, pts + 3 * (i + 1));
    if (d > worst) worst = d;
  }
  return worst;
}

// Squared length of the node polyline pieces that one control leg covers:
// the longest node segment times the segments per leg, squared.
double node_legs(const TRVpoint *nodes, int num, long poles) {
  double worst = 0.0;
  for (int i = 0; i + 1 < num; ++i) worst = std::max(worst, splinekit::dist3_sq(nodes[i], nodes[i + 1]));
  const double per_leg = poles > 1 ? static_cast<double>(num - 1) / static_cast<double>(poles - 1) : 1.0;
  return worst * per_leg * per_leg;
}

// The candidate table. Candidates of the distance scan (scanned) are a
// second source beside the Newton runs from the segment pairs: the duplicate
// rule of a Newton candidate looks at the Newton candidates alone, so that a
// scan candidate found first never displaces the Newton candidate the table
// would hold without the scan; a scan candidate is a duplicate of any
// candidate.
struct Candidates {
  TRVpoint pts[kCandidates];
  double par1[kCandidates], par2[kCandidates];
  bool scanned[kCandidates];
  // Crossings taken to where their two points coincide (the
  // self-intersection's search).
  bool exact[kCandidates];
  int count = 0;

  // other_place(i): entry i lies on another branch of a span that passes
  // the place twice (two meetings there, not one found again).
  template <class OtherPlace>
  void add(const double *p, double u, double v, double dist_sqtol, bool from_scan, OtherPlace other_place,
           bool is_exact = false) {
    for (int i = 0; i < count; ++i)
      if ((from_scan || !scanned[i]) && splinekit::dist3_sq(p, pts[i]) < dist_sqtol && !other_place(i)) return;
    if (count == kCandidates) return;
    splinekit::copy3(p, pts[count]);
    par1[count] = u;
    par2[count] = v;
    scanned[count] = from_scan;
    exact[count] = is_exact;
    ++count;
  }

  // The table for the merge: the Newton candidates in their order, then the
  // scan candidates that lie beyond the merge distance (squared distance
  // over 0.0001 above del) from every Newton candidate. A scan candidate
  // closer than that is the same crossing found again (at a tangent contact,
  // a slightly different point of the flat closest-point minimum): it would
  // join the Newton candidate's run and move its merged point off the
  // refined one. The scan adds only crossings the Newton runs missed, after
  // their runs, which it thus leaves as they are.
  void settle(double del) {
    // Scan candidates within the merge distance of a Newton candidate go.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
      bool near = false;
      for (int k = 0; scanned[i] && k < count && !near; ++k)
        near = !scanned[k] && splinekit::dist3_sq(pts[i], pts[k]) / 0.0001 <= del;
      if (near) continue;
      if (i != kept) move_entry(i, kept);
      ++kept;
    }
    count = kept;
    // Newton candidates first, each kind in its order: a Newton candidate
    // behind scan candidates moves in front of them (they are few).
    int w = 0;
    for (int i = 0; i < count; ++i) {
      if (scanned[i]) continue;
      if (i != w) {
        TRVpoint p;
        splinekit::copy3(pts[i], p);
        const double u = par1[i], v = par2[i];
        const bool is_exact = exact[i];
        for (int k = i; k > w; --k) move_entry(k - 1, k);
        splinekit::copy3(p, pts[w]);
        par1[w] = u;
        par2[w] = v;
        scanned[w] = false;
        exact[w] = is_exact;
      }
      ++w;
    }
  }

  // Entry from copied to entry to.
  void move(int from, int to) { move_entry(from, to); }

 private:
  void move_entry(int from, int to) {
    splinekit::copy3(pts[from], pts[to]);
    par1[to] = par1[from];
    par2[to] = par2[from];
    scanned[to] = scanned[from];
    exact[to] = exact[from];
  }
};

// The output of the merge, at most BS_SPAN_PAIR_POINTS entries; a further
// point sets overflow.
struct Output {
  int *n;
  TRVpoint *pts;
  double *par1, *par2;
  bool overflow = false;

  void put(const double *p, double u, double v) {
    if (*n == BS_SPAN_PAIR_POINTS) {
      overflow = true;
      return;
    }
    splinekit::copy3(p, pts[*n]);
    par1[*n] = u;
    par2[*n] = v;
    ++*n;
  }
};

// Where the Gauss-Newton iteration does not reach a common point (curves
// that touch, or pass each other closer than dist_tol, have nearly parallel
// tangents there and the iteration wanders), the closest points of the two
// spans are sought by Newton's method on the squared distance, which
// converges at such places. True with the parameters when the spans come
// within dist_tol of each other.
bool closest_within(TRVbsp_curve *b1, TRVbsp_curve *b2, double kt1, double kt2, double *u, double *v,
                    double *mid, BSrc *rc) {
  const double s1 = splinekit::range_start(b1), e1 = splinekit::range_end(b1);
  const double s2 = splinekit::range_start(b2), e2 = splinekit::range_end(b2);
  double x = *u, y = *v, prev_x = x, prev_y = y;
  double c1[3][3], c2[3][3];
  for (int it = 0; it < 30; ++it) {
    // (A parameter the last step left as it was keeps its rows.)
    if (it == 0 || !splinekit::same_par(x, prev_x)) {
      splinekit::eval_span(b1, x, 2, c1, rc);
      if (*rc != 0) return false;
    }
    if (it == 0 || !splinekit::same_par(y, prev_y)) {
      splinekit::eval_span(b2, y, 2, c2, rc);
      if (*rc != 0) return false;
    }
    const double d[3] = {c1[0][0] - c2[0][0], c1[0][1] - c2[0][1], c1[0][2] - c2[0][2]};
    const double g1 = splinekit::dot3(c1[1], d), g2 = -splinekit::dot3(c2[1], d);
    const double h11 = splinekit::dot3(c1[1], c1[1]) + splinekit::dot3(c1[2], d);
    const double h22 = splinekit::dot3(c2[1], c2[1]) - splinekit::dot3(c2[2], d);
    const double h12 = -splinekit::dot3(c1[1], c2[1]);
    const double det = h11 * h22 - h12 * h12;
    if (!(det > 0.0) || !(h11 > 0.0)) return false;  // not at a minimum of the distance
    const double dx = (-g1 * h22 + g2 * h12) / det, dy = (-g2 * h11 + g1 * h12) / det;
    prev_x = x;
    prev_y = y;
    x = std::clamp(x + dx, s1, e1);
    y = std::clamp(y + dy, s2, e2);
    // Small steps end it once the points are also within a hundredth of
    // dist_tol, or when they stay apart (a near miss: its closest points).
    if (std::fabs(dx) < kt1 && std::fabs(dy) < kt2 &&
        (splinekit::dot3(d, d) < 1e-4 * splinekit::dist_sqtol() || std::fabs(dx) < 1e-3 * kt1))
      break;
    // Parameters that come back exactly as they were (a step held at an end
    // of the range, or one that rounds away) give the same points, the same
    // step and the same tests on every further pass: the iteration ends
    // where it stands, as the remaining passes would leave it.
    if (splinekit::same_par(x, prev_x) && splinekit::same_par(y, prev_y)) break;
  }
  double p[3], q[3];
  splinekit::curve_point(b1, x, p, rc);
  if (*rc != 0) return false;
  splinekit::curve_point(b2, y, q, rc);
  if (*rc != 0) return false;
  if (!(splinekit::dist3_sq(p, q) < splinekit::dist_sqtol())) return false;
  *u = x;
  *v = y;
  splinekit::midpoint(p, q, mid);
  return true;
}

// The foot of p on the span cv by Newton's iteration on (c(t) - p) . c'(t)
// from *t, held to [lo, hi], until a step is no longer than step (at most
// eight steps), with its distance from p. False with the code set when an
// evaluation fails.
bool foot_by_newton(const TRVbsp_curve *cv, const double *p, double lo, double hi, double step, double *t,
                    double *dist, BSrc *rc) {
  double c[3][3], off[3];
  for (int it = 0; it < 8; ++it) {
    splinekit::eval_span(cv, *t, 2, c, rc);
    if (*rc != 0) return false;
    splinekit::sub3(c[0], p, off);
    const double g = splinekit::dot3(c[1], off), h1 = splinekit::dot3(c[1], c[1]);
    const double h = h1 + splinekit::dot3(c[2], off);
    if (!(h1 > 0.0)) break;
    const double next = std::clamp(*t - g / (h > 0.0 ? h : h1), lo, hi);
    const bool small = !(std::fabs(next - *t) > step);
    *t = next;
    if (small) break;
  }
  splinekit::eval_span(cv, *t, 0, c, rc);
  if (*rc != 0) return false;
  *dist = std::sqrt(splinekit::dist3_sq(c[0], p));
  return true;
}

// The distance from points to a Bezier span as BSmdstptcv measures it (the
// start point when within dist_tol, else the end point when nearer and
// within dist_tol, else the nearest of the ends and the perpendicular feet),
// found by SpanNearest instead of the certified root isolation: good to
// rounding wherever it finds the nearest foot, which is all the scan's
// comparisons need where they are clear. Its feet (nearest_point) serve a
// non-rational span only.
class SpanDistance {
 public:
  bool init(const TRVbsp_curve *cv) { return near_.init(cv, true); }
  double distance(const double *p) const {
    const double dist_tol = splinekit::dist_tol();
    double v = near_.from_start(p);
    if (v < dist_tol) return v;
    v = std::min(v, near_.from_end(p));
    if (v < dist_tol) return v;
    return std::min(v, near_.distance(p));
  }
  double margin(double a, double b) const { return near_.margin(a, b); }
  // The nearest point of the span cv (the one init took) to p as BSmdstptcv
  // takes it: the start within dist_tol, else the nearer end within
  // dist_tol, else the nearest of the ends and the foot inside the span,
  // that foot taken by Newton's iteration from where the search found it.
  // False (with *rc 0) where the search finds no foot inside the span.
  bool nearest_point(const TRVbsp_curve *cv, const double *p, double *par, double *dist, BSrc *rc) const {
    const double dist_tol = splinekit::dist_tol();
    const double s = splinekit::range_start(cv), e = splinekit::range_end(cv);
    const double d0 = near_.from_start(p);
    *par = s;
    *dist = d0;
    if (d0 < dist_tol) return true;
    const double d1 = near_.from_end(p);
    if (d1 < d0) {
      *par = e;
      *dist = d1;
    }
    if (*dist < dist_tol) return true;
    bool inside = false;
    double t01 = -1.0;
    near_.nearest(p, &inside, &t01);
    if (!(t01 >= 0.0)) return false;
    double t = s + t01 * (e - s), d = 0.0;
    if (!foot_by_newton(cv, p, s, e, 0.0, &t, &d, rc)) return false;
    if (d < *dist) {
      *par = t;
      *dist = d;
    }
    return true;
  }

 private:
  splinekit::SpanNearest near_;
};

// The ends of the two spans, for their contacts: neighbouring spans of one
// curve meet at their junction, where an end of one lies on an end of the
// other.
struct SpanEnds {
  double end1[2][3], end2[2][3];
  double s1, e1, s2, e2;  // the spans' parameter ranges
  double kt1, kt2;        // and knot tolerances

  SpanEnds(const TRVbsp_curve *b1, const TRVbsp_curve *b2, double k1, double k2)
      : s1(splinekit::range_start(b1)),
        e1(splinekit::range_end(b1)),
        s2(splinekit::range_start(b2)),
        e2(splinekit::range_end(b2)),
        kt1(k1),
        kt2(k2) {
    splinekit::first_point(b1, end1[0]);
    splinekit::last_point(b1, end1[1]);
    splinekit::first_point(b2, end2[0]);
    splinekit::last_point(b2, end2[1]);
  }
  // When u and v lie at ends of their spans (within the knot tolerances)
  // and those ends meet, that common end with its exact parameters.
  bool at_common_end(double *u, double *v, double *p) const {
    const double dist_sqtol = splinekit::dist_sqtol();
    for (int a = 0; a < 2; ++a) {
      const double ua = a == 0 ? s1 : e1;
      if (!(std::fabs(*u - ua) <= kt1)) continue;
      for (int b = 0; b < 2; ++b) {
        const double vb = b == 0 ? s2 : e2;
        if (!(std::fabs(*v - vb) <= kt2) || !(splinekit::dist3_sq(end1[a], end2[b]) < dist_sqtol)) continue;
        splinekit::midpoint(end1[a], end2[b], p);
        *u = ua;
        *v = vb;
        return true;
      }
    }
    return false;
  }
};

// A piece of a span between two neighbouring node parameters (the stretch a
// segment of its node polyline stands for), with what the hull tests ask of
// it: its box, and its pole centre and leg normals once a test needs them
// (the boxes tell most pairs apart).
struct NodePiece {
  splinekit::BezierPiece b;
  double lo[3], hi[3];
  void measure() {
    splinekit::piece_box(b, lo, hi);
    measured = false;
  }
  const double *centre() const {
    measure_more();
    return centre_;
  }
  const splinekit::LegNormals &legs() const {
    measure_more();
    return legs_;
  }

 private:
  void measure_more() const {
    if (measured) return;
    splinekit::pole_centre(b, centre_);
    splinekit::leg_normals(b, &legs_);
    measured = true;
  }
  mutable bool measured = false;
  mutable double centre_[3];
  mutable splinekit::LegNormals legs_;
};

// The pieces of a span between its node parameters, each cut and measured
// when a test first asks for it (most segment pairs lie apart by their
// chords, and their pieces are never cut). A piece is cut from what remains
// of the span beyond the piece before it, as a walk along the span cuts
// them, when that remainder is at hand or one cut away; otherwise from the
// span itself. Slots pieces are kept: piece k in slot k % Slots, until
// another piece takes the slot.
template <int Slots>
class NodePieces {
 public:
  // False when the span is no Bezier span that can be cut so.
  bool start(const TRVbsp_curve *cv, const double *pars, int num) {
    if (num < 2 || num - 1 > kMaxPieces || !splinekit::load_bezier(cv, &span_)) return false;
    pars_ = pars;
    count_ = num - 1;
    rest_at_ = -1;
    for (int &k : held_) k = -1;
    return true;
  }
  // Piece k (0 <= k < num - 1), measured.
  const NodePiece &piece(int k) {
    NodePiece &x = slots_[k % Slots];
    if (held_[k % Slots] == k) return x;
    // The remainder at the piece before serves where its slot is not the
    // one asked for; otherwise the remainder at k is cut from the span.
    if (!(rest_at_ == k || (Slots > 1 && k > 0 && rest_at_ == k - 1))) {
      if (k == 0) {
        rest_[cur_] = span_;
      } else {
        splinekit::split_piece(span_, pars_[k], nullptr, &rest_[cur_]);
      }
      rest_at_ = k;
    }
    while (rest_at_ <= k) cut_next();
    return x;
  }

 private:
  static constexpr int kMaxPieces = 45;  // node segments of a span of order 16
  // The piece at the remainder's start into its slot; the remainder moves
  // on beyond it.
  void cut_next() {
    const int k = rest_at_;
    NodePiece &x = slots_[k % Slots];
    // (A piece kept already stays as it was cut.)
    const bool kept = held_[k % Slots] == k;
    if (k + 1 < count_) {
      splinekit::split_piece(rest_[cur_], pars_[k + 1], kept ? nullptr : &x.b, &rest_[1 - cur_]);
      cur_ = 1 - cur_;
    } else if (!kept) {
      x.b = rest_[cur_];
    }
    if (!kept) x.measure();
    held_[k % Slots] = k;
    ++rest_at_;
  }

  splinekit::BezierPiece span_;
  splinekit::BezierPiece rest_[2];  // rest_[cur_]: the span beyond node rest_at_
  int cur_ = 0;
  int rest_at_ = -1;  // -1: no remainder at hand
  const double *pars_ = nullptr;
  int count_ = 0;
  NodePiece slots_[Slots];
  int held_[Slots];
};

// Whether the pole hulls of two pieces lie farther than gap apart along one
// of the axes hulls_apart tries.
bool node_pieces_apart(const NodePiece &x, const NodePiece &y, double gap) {
  if (splinekit::boxes_apart(x.lo, x.hi, y.lo, y.hi, gap)) return true;
  double between[3];
  splinekit::sub3(y.centre(), x.centre(), between);
  return splinekit::apart_along(x.b, y.b, between, gap) ||
         splinekit::legs_apart(x.b, y.b, gap, x.legs(), y.legs());
}

// Whether the halves of x and y, halved again up to depth times where they
// do not yet lie apart, lie farther than gap apart pair by pair (by their
// pole hulls): then no point of x comes within gap of y.
bool halves_apart(const splinekit::BezierPiece &x, const splinekit::BezierPiece &y, double gap, int depth) {
  if (splinekit::hulls_apart(x, y, gap)) return true;
  if (depth == 0) return false;
  splinekit::BezierPiece xs[2], ys[2];
  splinekit::halve(x, &xs[0], &xs[1]);
  splinekit::halve(y, &ys[0], &ys[1]);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      if (!halves_apart(xs[i], ys[j], gap, depth - 1)) return false;
  return true;
}

// Snaps a parameter found just outside the span onto its end.
double snap(double par, double start, double end, double knot_tol) {
  if (par < start && start - par < knot_tol) return start;
  if (par > end && par - end < knot_tol) return end;
  return par;
}

// Candidates idx[0..n) form one run (idx[0] and idx[n - 1] its first and
// last in the table): their middle, with its projections onto the spans,
// taken by Newton's iteration onto the crossing there, so that the point
// returned lies on both spans. Where the middle lies off a span or the
// iteration fails (a run along a curved stretch, a tangent contact), the
// run's candidate nearest to the middle stands for it: no crossing is lost.
bool merge_group(const Candidates &c, const int *idx, int n, TRVbsp_curve *b1, TRVbsp_curve *b2, double kt1,
                 double kt2, Output &out, BSrc *rc) {
  double mid[3], u = 0.0, v = 0.0;
  splinekit::midpoint(c.pts[idx[0]], c.pts[idx[n - 1]], mid);
  TRVboolean on1 = FALSE, on2 = FALSE;
  if (!BSprptoncv(rc, b1, mid, &u, &on1)) return false;
  if (on1 && !BSprptoncv(rc, b2, mid, &v, &on2)) return false;
  if (on1 && on2) {
    double pt[3];
    TRVshort ok = 0;
    BScvcviter(b1, b2, b1->phy_closed, b2->phy_closed, kt1, kt2, &u, &v, pt, &ok, rc);
    if (*rc != 0) return false;
    if (ok) {
      out.put(pt, u, v);
      return true;
    }
  }
  int best = idx[0];
  for (int k = 1; k < n; ++k)
    if (splinekit::dist3_sq(c.pts[idx[k]], mid) < splinekit::dist3_sq(c.pts[best], mid)) best = idx[k];
  out.put(c.pts[best], c.par1[best], c.par2[best]);
  return true;
}

// Candidates j..i form one run. Where the spans part by more than dist_tol
// between neighbours of the run (in the order of the first span's
// parameter), it holds several crossings: each group between such gaps is
// merged on its own. Otherwise the run is merged as one.
bool merge_run(const Candidates &c, int j, int i, TRVbsp_curve *b1, TRVbsp_curve *b2, double kt1, double kt2,
               Output &out, BSrc *rc) {
  int order[kCandidates];
  const int n = i - j + 1;
  for (int k = 0; k < n; ++k) order[k] = j + k;
  std::sort(order, order + n, [&](int x, int y) { return c.par1[x] < c.par1[y] || (c.par1[x] == c.par1[y] && x < y); });
  bool gap[kCandidates];
  bool any = false;
  for (int k = 0; k + 1 < n; ++k) {
    // (An evaluation that fails leaves the run whole.)
    BSrc own = 0;
    gap[k] = splinekit::curves_part(b1, c.par1[order[k]], c.par1[order[k + 1]], b2, c.par2[order[k]],
                                    c.par2[order[k + 1]], &own) &&
             own == 0;
    any = any || gap[k];
  }
  if (!any) {
    for (int k = 0; k < n; ++k) order[k] = j + k;
    return merge_group(c, order, n, b1, b2, kt1, kt2, out, rc);
  }
  // Each group in the order of the table, as a run: a candidate alone
  // stands for itself.
  for (int a = 0; a < n;) {
    int b = a + 1;
    while (b < n && !gap[b - 1]) ++b;
    if (b - a == 1) {
      out.put(c.pts[order[a]], c.par1[order[a]], c.par2[order[a]]);
    } else {
      std::sort(order + a, order + b);
      if (!merge_group(c, order + a, b - a, b1, b2, kt1, kt2, out, rc)) return false;
    }
    a = b;
  }
  return true;
}

// Every transversal crossing of the two spans accounted for. The Newton
// runs from the node segment pairs may all end on one of two crossings that
// lie close together, and a run of merged candidates may stand for two
// crossings: the other is then lost.
// So the spans are cut into pairs of pieces, both halved at a time, until
// each pair either lies apart or is shown to hold at most one crossing:
// when the cones of the two pieces' tangent directions have no line
// direction in common, the chord between two common points, which lies in
// both, cannot exist. Such a pair is accounted for by a point found in it;
// otherwise Newton from its middle finds its crossing, if it has one, or
// the pair is halved again. A pair whose tangents may all lie within the
// tangent-contact angle of each other holds only touching or nearly tangent
// crossings, which the search treats (tangent refinement, distance scan):
// it is cut no further, nor is a piece shorter than dist_tol.
class CrossingAudit {
 public:
  CrossingAudit(TRVbsp_curve *b1, TRVbsp_curve *b2, const SpanEnds &ends, Output &out, BSrc *rc)
      : b1_(b1), b2_(b2), ends_(ends), out_(out), rc_(rc), dist_tol_(splinekit::dist_tol()) {}

  // False with the code set when an evaluation failed.
  bool run() {
    Piece a, b;
    if (!load(b1_, &a.b) || !load(b2_, &b.b)) return true;  // not measurable: the search stands
    a.boxed();
    b.boxed();
    pair(a, b, 0);
    return *rc_ == 0;
  }

 private:
  static constexpr int kMaxDepth = 30;      // halvings of each span
  static constexpr int kMaxPairs = 4096;    // pairs of pieces looked at
  static constexpr double kConeGap = 1e-6;  // least angle between the cones that counts
  static constexpr double kMinSine = 1e-6;  // the reach of a crossing at most dist_tol / kMinSine
  static constexpr double kRightAngle = 1.5708;  // above acos(0) and its rounding

  // A piece with its box, the cone of its tangents (when it has one), its
  // pole centre and leg normals (the hull's other axes) and the length of
  // its control polygon. Most pairs of pieces lie apart by their boxes: the
  // rest is measured when a pair first needs it, once for all the pairs the
  // piece is in.
  struct Piece {
    splinekit::BezierPiece b;
    double lo[3], hi[3];
    bool has_cone = false, measured = false, has_centre = false, has_legs = false;
    double axis[3] = {0.0, 0.0, 0.0}, half = 0.0, length = -1.0;
    double centre_[3];
    splinekit::LegNormals legs_;
    void boxed() { splinekit::piece_box(b, lo, hi); }
    bool cone() {
      if (!measured) {
        has_cone = splinekit::tangent_cone(b, axis, &half);
        measured = true;
      }
      return has_cone;
    }
    const double *centre() {
      if (!has_centre) splinekit::pole_centre(b, centre_);
      has_centre = true;
      return centre_;
    }
    const splinekit::LegNormals &legs() {
      if (!has_legs) splinekit::leg_normals(b, &legs_);
      has_legs = true;
      return legs_;
    }
    double polygon_length() {
      if (length < 0.0) length = splinekit::polygon_length(b);
      return length;
    }
  };

  // Whether the hulls of the two pieces lie apart along an axis other than
  // the coordinate axes (those are the boxes'): the line between their pole
  // centres, then their leg normals.
  bool slanted_apart(Piece &px, Piece &py) const {
    double between[3];
    splinekit::sub3(py.centre(), px.centre(), between);
    if (splinekit::apart_along(px.b, py.b, between, dist_tol_)) return true;
    return splinekit::legs_apart(px.b, py.b, dist_tol_, px.legs(), py.legs());
  }

  // The span as a piece, through a copy on clamped end knots when its own
  // are not.
  bool load(const TRVbsp_curve *cv, splinekit::BezierPiece *x) {
    if (splinekit::load_bezier(cv, x)) return true;
    if (cv->num_poles != cv->order || cv->order < 2 || cv->order > BS_MAX_SPAN_ORDER) return false;
    splinekit::BSbezier_info copy;
    BSrc own = 0;
    return copy.copy_span(cv, &own) && splinekit::load_bezier(&copy.curve, x);
  }

  // Whether x and y lie apart along the normal of both their chords (the
  // hulls' axes are those of the plane; pieces in space pass each other so).
  bool skew_apart(const splinekit::BezierPiece &x, const splinekit::BezierPiece &y) const {
    double cx[3], cy[3], axis[3];
    splinekit::sub3(x.p[x.n - 1], x.p[0], cx);
    splinekit::sub3(y.p[y.n - 1], y.p[0], cy);
    splinekit::cross3(cx, cy, axis);
    return splinekit::apart_along(x, y, axis, dist_tol_);
  }

  // A point found lies in the parameter ranges of x and y.
  bool accounted(const splinekit::BezierPiece &x, const splinekit::BezierPiece &y) const {
    for (int k = 0; k < *out_.n; ++k)
      if (out_.par1[k] >= x.t0 - ends_.kt1 && out_.par1[k] <= x.t1 + ends_.kt1 && out_.par2[k] >= y.t0 - ends_.kt2 &&
          out_.par2[k] <= y.t1 + ends_.kt2)
        return true;
    return false;
  }

  // Newton from the middle of x and y: whether it ends at a crossing inside
  // them, which joins the points unless it is one of them already (within
  // the reach of the crossing: dist_tol over the sine of its angle, the
  // stretch over which the spans stay within dist_tol of each other, also
  // where they run nearly tangent) or the spans' common end (their end
  // contact, the caller's).
  bool settled(const splinekit::BezierPiece &x, const splinekit::BezierPiece &y) {
    double u = 0.5 * (x.t0 + x.t1), v = 0.5 * (y.t0 + y.t1), ipt[3];
    TRVshort ok = 0;
    BScvcviter(b1_, b2_, b1_->phy_closed, b2_->phy_closed, ends_.kt1, ends_.kt2, &u, &v, ipt, &ok, rc_);
    if (*rc_ != 0 || !ok) return false;
    u = snap(u, ends_.s1, ends_.e1, ends_.kt1);
    v = snap(v, ends_.s2, ends_.e2, ends_.kt2);
    if (u < x.t0 - ends_.kt1 || u > x.t1 + ends_.kt1 || v < y.t0 - ends_.kt2 || v > y.t1 + ends_.kt2) return false;
    double cu = u, cv = v, common[3];
    if (ends_.at_common_end(&cu, &cv, common)) return true;
    double d1[2][3], d2[2][3];
    splinekit::eval_span(b1_, u, 1, d1, rc_);
    if (*rc_ != 0) return false;
    splinekit::eval_span(b2_, v, 1, d2, rc_);
    if (*rc_ != 0) return false;
    BSrc own = 0;
    BSnorvec(&own, d1[1]);
    BSnorvec(&own, d2[1]);
    double cr[3];
    splinekit::cross3(d1[1], d2[1], cr);
    const double reach = dist_tol_ / std::max(splinekit::norm3(cr), kMinSine);
    for (int k = 0; k < *out_.n; ++k)
      if (splinekit::dist3_sq(out_.pts[k], ipt) < reach * reach) return true;
    out_.put(ipt, u, v);
    return true;
  }

  // The tests that leave a pair without a point found change nothing and
  // go in the order of their cost: the boxes, the other hull axes, the cones.
  void pair(Piece &px, Piece &py, int depth) {
    const splinekit::BezierPiece &x = px.b, &y = py.b;
    if (*rc_ != 0 || ++pairs_ > kMaxPairs) return;
    if (splinekit::boxes_apart(px.lo, px.hi, py.lo, py.hi, dist_tol_)) return;
    if (slanted_apart(px, py) || skew_apart(x, y)) return;
    // A pair holding at most one crossing, which a point found accounts
    // for, needs no more.
    bool single = false;
    if (px.cone() && py.cone()) {
      // The angle between the cones' axes lies between 0 and a right angle
      // (kRightAngle bounds its acos from above): where the half angles
      // alone decide both tests, it is not needed.
      const bool may_touch = px.half + py.half < kTangentAngle;
      const bool may_part = kRightAngle - px.half - py.half > kConeGap;
      if (may_touch || may_part) {
        const double between = std::acos(std::fmin(1.0, std::fabs(splinekit::dot3(px.axis, py.axis))));
        if (between + px.half + py.half < kTangentAngle) return;
        single = between - px.half - py.half > kConeGap;  // at most one crossing
        if (single && accounted(x, y)) return;
      }
    }
    if (single && (settled(x, y) || *rc_ != 0)) return;
    if (depth == kMaxDepth) return;
    const bool cut_x = px.polygon_length() >= dist_tol_, cut_y = py.polygon_length() >= dist_tol_;
    if (!cut_x && !cut_y) return;
    Piece xs[2], ys[2];
    const int nx = cut_x ? 2 : 1, ny = cut_y ? 2 : 1;
    if (cut_x) halve_piece(px, xs);
    if (cut_y) halve_piece(py, ys);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) pair(cut_x ? xs[i] : px, cut_y ? ys[j] : py, depth + 1);
  }

  static void halve_piece(const Piece &x, Piece *halves) {
    splinekit::halve(x.b, &halves[0].b, &halves[1].b);
    halves[0].boxed();
    halves[1].boxed();
  }

  TRVbsp_curve *b1_, *b2_;
  const SpanEnds &ends_;
  Output &out_;
  BSrc *rc_;
  const double dist_tol_;
  int pairs_ = 0;
};

}  // namespace

extern "C" void BSxbzs4(TRVbsp_curve *bez1, TRVbsp_curve *bez2, int *n_int, TRVpoint *int_pts, double *par1,
                        double *par2, TRVshort *tangent, BSrc *rc) {
  splinekit::xbzs4(bez1, bez2, n_int, int_pts, par1, par2, tangent, false, false, false, rc);
}

void splinekit::xbzs4(TRVbsp_curve *bez1, TRVbsp_curve *bez2, int *n_int, TRVpoint *int_pts, double *par1,
                      double *par2, TRVshort *tangent, bool beside_contacts, bool one_curve, bool self_search,
                      BSrc *rc) {
  RcScope status(rc, "BSxbzs4");
  *n_int = 0;
  *tangent = 0;
  if (bez1->order > BS_MAX_SPAN_ORDER || bez2->order > BS_MAX_SPAN_ORDER ||
      bez1->num_poles > BS_MAX_SPAN_ORDER || bez2->num_poles > BS_MAX_SPAN_ORDER) {
    status.fail(BSOUTOFDESN);
    return;
  }
  const double dist_sqtol = splinekit::dist_sqtol();
  const double zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const double dist_tol = splinekit::dist_tol();
  splinekit::null_weights(bez1);
  splinekit::null_weights(bez2);
  const double kt1 = splinekit::knot_tolerance(bez1, status.ptr());
  if (status.failed()) return;
  const double kt2 = splinekit::knot_tolerance(bez2, status.ptr());
  if (status.failed()) return;

  TRVpoint cpt1[kNodes], cpt2[kNodes];
  double cpar1[kNodes], cpar2[kNodes], tol1 = 0.0, tol2 = 0.0;
  int cnum1 = 0, cnum2 = 0;
  BSspnndptpr(bez1, &cnum1, cpt1, cpar1, &tol1, status.ptr());
  if (status.failed()) return;
  BSspnndptpr(bez2, &cnum2, cpt2, cpar2, &tol2, status.ptr());
  if (status.failed()) return;
  const double chrdht_tol = 2.5 * std::max({tol1, tol2, dist_tol});
  // The largest coordinate of the node points: what rounding moves a point
  // by is a small multiple of it times the unit roundoff.
  double scale = 0.0;
  for (int i = 0; i < cnum1; ++i)
    for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(cpt1[i][c]));
  for (int i = 0; i < cnum2; ++i)
    for (int c = 0; c < 3; ++c) scale = std::max(scale, std::fabs(cpt2[i][c]));
  // The two points of a crossing coincide (crossing_gap).
  const double exact_gap = splinekit::crossing_gap(scale);
  const double exact_sq = exact_gap * exact_gap;

  const SpanEnds ends(bez1, bez2, kt1, kt2);
  const double s1 = ends.s1, e1 = ends.e1, s2 = ends.s2, e2 = ends.e2;
  const auto &end1 = ends.end1;
  const auto &end2 = ends.end2;
  Candidates table;  // on the stack: no allocation on this path
  Candidates *cand = &table;
  // A tangent contact refined to within the reach of a tangent contact
  // (1000 dist_tol) of such a common end is that end contact: it takes its
  // exact point and parameters and does not mark the pair as touching, so
  // that a crossing close to the contact is not dropped with it.
  // The common end (a, b) of the spans within that reach of p, if any.
  auto common_end_near = [&](const double *p, int *ea, int *eb, double *common) {
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < 2; ++b) {
        if (!(splinekit::dist3_sq(end1[a], end2[b]) < dist_sqtol)) continue;
        splinekit::midpoint(end1[a], end2[b], common);
        if (!(splinekit::dist3_sq(p, common) < 1.0e6 * dist_sqtol)) continue;
        *ea = a;
        *eb = b;
        return true;
      }
    return false;
  };
  // A point within that reach is the end contact only where the spans run
  // together from the point where the search met them, met at (met_u,
  // met_v), to
  // the common end: where they part by more than dist_tol between the two, a
  // loop of the curve closes there and the point is a crossing of two
  // branches beside the junction, refined as any other (and kept as met
  // where the refinement ran onto the junction).
  auto end_contact_near = [&](double *p, double *u, double *v, const double *met, double met_u, double met_v,
                              double speed1, double speed2) {
    int a = 0, b = 0;
    double common[3];
    if (!common_end_near(p, &a, &b, common)) return false;
    const double ua = a == 0 ? s1 : e1, vb = b == 0 ? s2 : e2;
    // A point met within half of dist_tol of the common end is that end (a
    // loop through it could not be told from the junction; a point the
    // tangent refinement carried there from farther away is measured, as
    // the branches may part between); stretches whose
    // lengths (by the spans' speeds where they were met) add up to less
    // than half of dist_tol cannot part by more than dist_tol. Most points
    // met next to a smooth junction are such, and are not measured further.
    const bool together =
        splinekit::dist3_sq(met, common) < 0.25 * dist_sqtol ||
        std::fabs(met_u - ua) * speed1 + std::fabs(met_v - vb) * speed2 < 0.5 * dist_tol;
    BSrc own = 0;
    if (!together && splinekit::stretches_part(bez1, met_u, ua, bez2, met_v, vb, &own) && own == 0) return false;
    // On pieces of one curve whose ends meet at different parameters (two
    // places of the curve that touch, not the curve running on from one span
    // into the next), branches that cross exactly farther than dist_tol from
    // the touching ends and run together up to them cross there: the
    // crossing stands (taken to its exact place by the caller), and the
    // ends' contact is the caller's.
    if (one_curve && !together && !(std::fabs(ua - vb) <= std::max(kt1, kt2))) {
      double cu = met_u, cv = met_v, exact[3];
      const double gap_sq = splinekit::polish_crossing(bez1, bez2, &cu, &cv, exact, &own);
      if (own == 0 && gap_sq < 1.0e-6 * dist_sqtol && splinekit::dist3_sq(exact, common) > dist_sqtol) return false;
    }
    splinekit::copy3(common, p);
    *u = ua;
    *v = vb;
    return true;
  };
  auto near_common_end = [&](const double *p) {
    int a = 0, b = 0;
    double common[3];
    return common_end_near(p, &a, &b, common);
  };
  // On pieces of one curve, whether a point p met at (u, v) within dist_tol
  // of candidate i lies on another branch of one of the spans (two
  // meetings of the curve's branches there, which its merge keeps apart):
  // its parameter there differs from
  // the candidate's by more than the knot tolerance and the span's point
  // half-way between the two lies farther than dist_tol from p (a span that
  // loops passes the place twice; each of its branches meets the other span
  // there). A failed evaluation answers no.
  auto other_place = [&](const double *p, double u, double v, int i) {
    if (!one_curve) return false;
    auto leaves = [&](TRVbsp_curve *bez, double a, double b, double kt) {
      if (!(std::fabs(a - b) > kt)) return false;
      double q[3];
      BSrc own = 0;
      splinekit::curve_point(bez, 0.5 * (a + b), q, &own);
      return own == 0 && splinekit::dist3_sq(q, p) > dist_sqtol;
    };
    return leaves(bez1, u, cand->par1[i], kt1) || leaves(bez2, v, cand->par2[i], kt2);
  };
  // One Newton run from (u, v): the crossing found (a near miss within
  // dist_tol by the closest points), snapped to the span ends and, at a
  // small crossing angle, refined as a tangent contact, goes to the
  // candidates. False when it finds none (or a callee failed: status set).
  // With closest set, the run seeks the closest points of the spans at once.
  // With beside_contacts, crossings met within dist_tol of a candidate at
  // an end of both spans (their end contact) but not themselves at the
  // ends: the table would take them for that contact found again, yet a
  // loop of the curve may close through the contact, and two of its
  // branches then cross beside it. They join the points last, where no
  // point but the end contact lies within dist_tol of them, and leave the
  // table and its merge as they are (the caller tells a crossing from the
  // contact found again).
  auto at_span_ends = [&](double u, double v) {
    return (std::fabs(u - s1) <= kt1 || std::fabs(u - e1) <= kt1) &&
           (std::fabs(v - s2) <= kt2 || std::fabs(v - e2) <= kt2);
  };
  struct Beside {
    TRVpoint pt;
    double u, v;
  };
  constexpr int kBeside = 16;
  Beside beside[kBeside];
  int beside_count = 0;
  // (Called for a point the table refused.)
  auto put_beside = [&](const double *p, double u, double v) {
    if (!beside_contacts || at_span_ends(u, v)) return;
    bool contact = false;
    for (int i = 0; i < cand->count; ++i) {
      if (!(splinekit::dist3_sq(p, cand->pts[i]) < dist_sqtol)) continue;
      if (!at_span_ends(cand->par1[i], cand->par2[i])) return;
      contact = true;
    }
    if (!contact) return;
    for (int i = 0; i < beside_count; ++i)
      if (splinekit::dist3_sq(p, beside[i].pt) < dist_sqtol) return;
    if (beside_count < kBeside) {
      splinekit::copy3(p, beside[beside_count].pt);
      beside[beside_count].u = u;
      beside[beside_count].v = v;
      ++beside_count;
    }
  };
  // The iteration stops once its points lie within a thirtieth of dist_tol
  // of each other, which places a crossing only to within that gap over the
  // sine of its angle along the branches (a tenth of a millimetre on
  // branches at 1e-4 of each other), and each start that meets the crossing
  // stops elsewhere. In the self-intersection's search, where Newton's
  // iteration goes on to points that coincide (see exact_gap),
  // the branches cross there: that is the crossing's place, whatever start
  // met it, and at a small angle no tangent contact for the refinement to
  // seek (it finds none there and keeps the place as met). A point that
  // lands within the reach of the spans' common end is left to the tests of
  // such points.
  // rows1, rows2: the spans' points and first derivatives at (*u, *v).
  auto exact_crossing = [&](double *u, double *v, double *p, const double (*rows1)[3], const double (*rows2)[3]) {
    if (!self_search) return false;
    double cu = *u, cv = *v, q[3];
    BSrc own = 0;
    const double gap_sq = splinekit::polish_crossing(bez1, bez2, &cu, &cv, q, &own, rows1, rows2);
    if (own != 0 || !(gap_sq < exact_sq) || near_common_end(q)) return false;
    *u = cu;
    *v = cv;
    splinekit::copy3(q, p);
    return true;
  };
  // A run that met a crossing at an angle above the tangent-contact angle
  // within a tenth of dist_tol of a crossing taken to its exact place
  // already, on the same two branches (its parameters within a tenth of
  // dist_tol along each, by the spans' speeds where it was met), met that
  // crossing again: the iteration stopped within a thirtieth of dist_tol
  // over the angle's sine of it. Its exact place is the one known (the
  // table keeps the point once), without a second polish.
  auto known_crossing = [&](double *u, double *v, double *p, double speed1, double speed2) {
    if (!self_search) return false;
    for (int i = 0; i < cand->count; ++i) {
      if (!cand->exact[i] || cand->scanned[i] || !(splinekit::dist3_sq(p, cand->pts[i]) < 0.01 * dist_sqtol) ||
          !(std::fabs(*u - cand->par1[i]) * speed1 < 0.1 * dist_tol) ||
          !(std::fabs(*v - cand->par2[i]) * speed2 < 0.1 * dist_tol))
        continue;
      *u = cand->par1[i];
      *v = cand->par2[i];
      splinekit::copy3(cand->pts[i], p);
      return true;
    }
    return false;
  };
  double last_sine = 1.0;  // sine of the crossing angle at the last point found
  double last_pt[3] = {0.0, 0.0, 0.0};  // and that point
  bool last_exact = false;              // and whether it was taken to a crossing's exact place
  auto try_start = [&](double u, double v, double *ru, double *rv, bool closest = false) {
    double ipt[3];
    TRVshort ok = 0;
    // The derivatives below: those the iteration ended on where it met the
    // crossing at the very parameters kept.
    double d1[2][3], d2[2][3];
    if (!closest) {
      splinekit::cvcviter(bez1, bez2, bez1->phy_closed, bez2->phy_closed, kt1, kt2, &u, &v, ipt, &ok, d1, d2,
                          status.ptr());
      if (status.failed()) return false;
    }
    if (!ok && !closest_within(bez1, bez2, kt1, kt2, &u, &v, ipt, status.ptr())) return false;
    const double met_at_u = u, met_at_v = v;
    u = snap(u, s1, e1, kt1);
    v = snap(v, s2, e2, kt2);
    if (!ok || std::bit_cast<std::uint64_t>(u) != std::bit_cast<std::uint64_t>(met_at_u) ||
        std::bit_cast<std::uint64_t>(v) != std::bit_cast<std::uint64_t>(met_at_v)) {
      splinekit::eval_span(bez1, u, 1, d1, status.ptr());
      if (status.failed()) return false;
      splinekit::eval_span(bez2, v, 1, d2, status.ptr());
      if (status.failed()) return false;
    }
    const double speed1 = splinekit::norm3(d1[1]), speed2 = splinekit::norm3(d2[1]);
    double rows1[2][3], rows2[2][3];  // (the derivatives are made unit below)
    std::memcpy(rows1, d1, sizeof rows1);
    std::memcpy(rows2, d2, sizeof rows2);
    BSrc own_rc = 0;
    BSnorvec(&own_rc, d1[1]);
    BSnorvec(&own_rc, d2[1]);
    double x[3];
    BScrossp(&own_rc, d1[1], d2[1], x);
    const double len = std::sqrt(splinekit::dot3(x, x));
    *ru = u;
    *rv = v;
    last_sine = len;
    const double met_u = u, met_v = v;
    bool exact = false;
    double met[3];
    splinekit::copy3(ipt, met);
    if (zero_tol < len && len < kTangentSine &&
        (ends.at_common_end(&u, &v, ipt) || end_contact_near(ipt, &u, &v, met, met_u, met_v, speed1, speed2))) {
      // Found at or within the reach of a tangent contact of a common end
      // of the spans (their junction): the contact there is that end
      // contact, taken without refining.
    } else if (zero_tol < len && len < kTangentSine && near_common_end(ipt)) {
      // A crossing beside the junction, which the branches part from before
      // it: taken to its exact place from where it was met; it does not
      // mark the pair as touching.
      const double gap_sq = splinekit::polish_crossing(bez1, bez2, &u, &v, ipt, status.ptr());
      if (status.failed()) return false;
      exact = self_search && gap_sq < exact_sq;
    } else if (zero_tol < len && len < kTangentSine && exact_crossing(&u, &v, ipt, rows1, rows2)) {
      *tangent = 1;
      exact = true;
    } else if (!(len < kTangentSine) && !at_span_ends(u, v)) {
      exact = known_crossing(&u, &v, ipt, speed1, speed2) || exact_crossing(&u, &v, ipt, rows1, rows2);
    } else if (zero_tol < len && len < kTangentSine) {
      double t1 = u, t2 = v, p1[3], p2[3];
      BSrc trc = 0;
      BSpttan2cvs(bez1, bez2, u, v, kt1, kt2, &t1, &t2, p1, p2, &trc);
      if (trc != 0) {
        double dd = 0.0;
        BSmdstbzbz(bez1, bez2, u, v, kt1, kt2, &t1, &t2, p1, p2, &dd, status.ptr());
        if (status.failed()) return false;
      }
      splinekit::midpoint(p1, p2, ipt);
      u = t1;
      v = t2;
      int ea = 0, eb = 0;
      double common[3];
      if (!end_contact_near(ipt, &u, &v, met, met_u, met_v, speed1, speed2)) {
        if (!common_end_near(ipt, &ea, &eb, common)) {
          *tangent = 1;
        } else {
          // Carried beside the junction from a crossing the branches part
          // from: the crossing taken to its exact place from where it was
          // met, as above.
          u = met_u;
          v = met_v;
          const double gap_sq = splinekit::polish_crossing(bez1, bez2, &u, &v, ipt, status.ptr());
          if (status.failed()) return false;
          exact = self_search && gap_sq < exact_sq;
        }
      }
    }
    splinekit::copy3(ipt, last_pt);
    last_exact = exact;
    const int before = cand->count;
    cand->add(ipt, u, v, dist_sqtol, closest, [&](int i) { return other_place(ipt, u, v, i); }, exact);
    if (cand->count == before) put_beside(ipt, u, v);
    return true;
  };
  // Crossings found beside a minimum of the distance scan inside a short
  // lens (below): they join the candidates after all segment pairs have
  // been searched, and only where no candidate lies within their reach
  // (dist_tol over the sine of their angle), so that they add crossings the
  // other searches missed and move none those found.
  struct Side {
    TRVpoint pt;
    double u, v, reach;
    bool touch, exact;
  };
  constexpr int kSides = 64;  // they are rare: a few per span pair at most
  Side sides[kSides];
  int side_count = 0;
  // Crossings found beside the spans' common end inside the last step of a
  // scan (below): they join the points last, after the audit, where no
  // point but the end contact lies within their reach, so that they add
  // crossings the other searches missed and change none those found.
  Side late_sides[kSides];
  int late_count = 0;
  // A search from (u, v) whose crossing is kept aside (with late, among
  // those that join the points last) instead of joining the candidates.
  auto side_search = [&](double u, double v, bool late) {
    double ru = 0.0, rv = 0.0;
    const int before = cand->count;
    const TRVshort touched = *tangent;
    try_start(u, v, &ru, &rv);
    if (status.failed()) return false;
    int &count = late ? late_count : side_count;
    if (cand->count > before && count < kSides) {
      Side &sd = (late ? late_sides : sides)[count++];
      splinekit::copy3(cand->pts[before], sd.pt);
      sd.u = cand->par1[before];
      sd.v = cand->par2[before];
      sd.reach = dist_tol / std::max(last_sine, 1.0e-3);
      sd.touch = *tangent != touched;
      sd.exact = cand->exact[before];
    }
    cand->count = before;
    *tangent = touched;
    return true;
  };
  // The local minima of the distance of the sampled points of the segment
  // to the second span, each with its nearest point by BSmdstptcv. Where the
  // second span allows (SpanDistance), the comparisons between neighbouring
  // samples are first made on the cheap distances and BSmdstptcv runs only
  // for the samples whose comparisons those do not decide clearly and for the
  // minima: the same minima with the same feet.
  SpanDistance near2;
  int fast2 = -1;  // whether near2 serves bez2; -1 until the first scan
  // The work of BSmdstptcv on bez2, kept from sample to sample.
  std::unique_ptr<splinekit::CurveNearest> exact2;
  auto scan_pair = [&](double from, double to) {
    constexpr int kSteps = 32;
    double dist[kSteps + 1], foot[kSteps + 1], approx[kSteps + 1], pts[kSteps + 1][3];
    bool exact[kSteps + 1];
    // (In the self-intersection's search the nearest point on a non-rational
    // span is taken from the cheap search where that finds a foot inside it.)
    const bool cheap_feet = self_search && !bez2->rational;
    auto make_exact = [&](int k) {
      if (exact[k]) return true;
      exact[k] = true;
      if (cheap_feet && fast2 > 0 && near2.nearest_point(bez2, pts[k], &foot[k], &dist[k], status.ptr()))
        return true;
      if (status.failed()) return false;
      double base[3];
      splinekit::nearest_point_kept(bez2, &exact2, pts[k], &foot[k], base, &dist[k], status.ptr());
      return !status.failed();
    };
    for (int k = 0; k <= kSteps; ++k) {
      splinekit::curve_point(bez1, from + (to - from) * k / kSteps, pts[k], status.ptr());
      if (status.failed()) return false;
      exact[k] = false;
      if (fast2 < 0) fast2 = near2.init(bez2) ? 1 : 0;
      if (fast2) {
        approx[k] = near2.distance(pts[k]);
      } else if (!make_exact(k)) {
        return false;
      }
    }
    // Whether the distance of sample i lies below that of j (or equals it,
    // with or_equal).
    auto below = [&](int i, int j, bool or_equal, bool *res) {
      if (!(exact[i] && exact[j])) {
        const double m = near2.margin(approx[i], approx[j]);
        if (approx[i] < approx[j] - m) {
          *res = true;
          return true;
        }
        if (approx[i] > approx[j] + m) {
          *res = false;
          return true;
        }
        if (!make_exact(i) || !make_exact(j)) return false;
      }
      *res = or_equal ? dist[i] <= dist[j] : dist[i] < dist[j];
      return true;
    };
    // In the self-intersection's search, the foot of an inner minimum beside
    // a crossing found at its exact place already (its parameter on the
    // first span within the samples next to the minimum) is sought on that
    // crossing's branch of the second span, by Newton's iteration from the
    // crossing: where that branch passes the sample as near as the second
    // span comes to it, its foot is the nearest point and takes the place
    // of the certified one. False with the code set when an evaluation
    // fails.
    auto foot_by_crossing = [&](int k, bool *found) {
      *found = false;
      if (!cheap_feet || !fast2 || k == 0 || k == kSteps) return true;
      const double lo = from + (to - from) * (k - 1) / kSteps, hi = from + (to - from) * (k + 1) / kSteps;
      for (int c = 0; c < cand->count && !*found; ++c) {
        if (!cand->exact[c] || !(cand->par1[c] >= lo - kt1) || !(cand->par1[c] <= hi + kt1)) continue;
        double t = cand->par2[c], d = 0.0;
        if (!foot_by_newton(bez2, pts[k], s2, e2, 1e-3 * kt2, &t, &d, status.ptr())) return false;
        if (!(d <= approx[k] + near2.margin(d, approx[k]))) continue;
        foot[k] = t;
        dist[k] = d;
        exact[k] = true;
        *found = true;
      }
      return true;
    };
    int minima[kSteps + 1], num_minima = 0;
    for (int k = 0; k <= kSteps; ++k) {
      bool skip = false;
      if (k > 0 && !below(k - 1, k, false, &skip)) return false;
      if (!skip && k < kSteps && !below(k + 1, k, true, &skip)) return false;
      if (skip) continue;
      bool found = false;
      if (!foot_by_crossing(k, &found)) return false;
      if (!found && !make_exact(k)) return false;
      minima[num_minima++] = k;
    }
    // A search from sample j (with its foot) whose crossing joins the
    // candidates after all segment pairs, where none lies within its reach.
    auto try_side = [&](int j, bool late = false) {
      return side_search(from + (to - from) * j / kSteps, foot[j], late);
    };
    for (int i = 0; i < num_minima; ++i) {
      const int k = minima[i];
      double ru = 0.0, rv = 0.0;
      const bool met = try_start(from + (to - from) * k / kSteps, foot[k], &ru, &rv, true);
      // A minimum at an end sample that is the spans' common end (their
      // junction, where the distance falls to nothing) hides a crossing at
      // a small angle inside the step beside it: the sample next to it lies
      // close to a branch it approaches at that angle, and a crossing
      // search from there (with its foot) finds the crossing where no
      // candidate but the end contact lies between the two samples yet.
      if (k == 0 || k == kSteps) {
        int ea = 0, eb = 0;
        double common[3];
        if (!common_end_near(pts[k], &ea, &eb, common) || !(splinekit::dist3_sq(pts[k], common) < dist_sqtol))
          continue;
        const int j = k == 0 ? 1 : kSteps - 1;
        if (!make_exact(j)) return false;
        if (!(dist[j] * dist[j] < kTangentSine * kTangentSine * splinekit::dist3_sq(pts[j], pts[k]))) continue;
        const double uj = from + (to - from) * j / kSteps, uk = from + (to - from) * k / kSteps;
        const double lo = std::min(uj, uk) - kt1, hi = std::max(uj, uk) + kt1;
        bool known = false;
        for (int c = 0; c < cand->count && !known; ++c)
          known = cand->par1[c] >= lo && cand->par1[c] <= hi &&
                  !(splinekit::dist3_sq(cand->pts[c], common) < dist_sqtol);
        if (!known && !try_side(j, true)) return false;
        continue;
      }
      if (status.failed()) return false;
      // A minimum where the spans do not meet may lie inside a lens shorter
      // than the steps beside it: the branches cross between the sample and
      // a neighbour, where the offset of the samples from their feet on the
      // second span turns about, and the closest points inside the lens
      // are apart. Where no candidate lies between the two samples yet, a
      // crossing search from the neighbour (with its foot) finds the
      // crossing on that side.
      // Such a lens is no wider than its length (at most the chord over the
      // two steps) times the sine of a small angle; wider minima are passes
      // of the spans, not measured further.
      if (met || k == 0 || k == kSteps ||
          !(dist[k] * dist[k] < kTangentSine * kTangentSine * splinekit::dist3_sq(pts[k - 1], pts[k + 1])))
        continue;
      // Whether a candidate lies between the sample and each neighbour.
      bool known[2] = {false, false};
      for (int side = 0; side < 2; ++side) {
        const double uj = from + (to - from) * (k - 1 + 2 * side) / kSteps, uk = from + (to - from) * k / kSteps;
        const double lo = std::min(uj, uk) - kt1, hi = std::max(uj, uk) + kt1;
        for (int c = 0; c < cand->count && !known[side]; ++c)
          known[side] = cand->par1[c] >= lo && cand->par1[c] <= hi;
      }
      if (known[0] && known[1]) continue;
      // The offsets of the sample and of each neighbour on a side still open
      // (a foot of a neighbour is measured only where needed).
      double off[3][3];
      for (int side = 0; side < 3; ++side) {
        if (side != 1 && known[side / 2]) continue;
        const int j = k - 1 + side;
        if (!make_exact(j)) return false;
        splinekit::curve_point(bez2, foot[j], off[side], status.ptr());
        if (status.failed()) return false;
        for (int c = 0; c < 3; ++c) off[side][c] = pts[j][c] - off[side][c];
      }
      const bool turns[2] = {!known[0] && splinekit::dot3(off[0], off[1]) < 0.0,
                             !known[1] && splinekit::dot3(off[1], off[2]) < 0.0};
      for (int side = 0; side < 2; ++side) {
        if (!turns[side] || known[side]) continue;
        if (!try_side(k - 1 + 2 * side)) return false;
      }
    }
    last_sine = 1.0;
    return true;
  };
  // A branch of one span that passes the spans' common end at a small angle
  // may cross the other span within the node segment next to the junction.
  // The runs from that segment pair then end on the junction or on another
  // crossing of the branch (the far end of a shallow lens); the scan of the
  // segment misses it too, as the distance to the other span falls to
  // nothing at the junction, and the segments of the second span are not
  // scanned at all. So for a segment pair that joins the node segment ending
  // at the common end with a segment of the other span away from that end,
  // whose chord passes the common end closer than a small angle's sine times
  // the first segment (plus the chord's deviation from its span), the foot
  // of the common end on the passing branch is sought from the chord's
  // nearest point; where the branch passes the common end that close, a
  // crossing search starts from the common end and that foot (once for each
  // foot). What it finds joins the points last, as a crossing found in the
  // last scan step before the junction does.
  int ca = -1, cb = -1;  // the ends of the two spans that meet, if any
  for (int a = 0; a < 2 && ca < 0; ++a)
    for (int b = 0; b < 2 && ca < 0; ++b)
      if (splinekit::dist3_sq(end1[a], end2[b]) < dist_sqtol) {
        ca = a;
        cb = b;
      }
  double last_foot[2] = {0.0, 0.0};
  bool had_foot[2] = {false, false};
  auto beside_common_end = [&](int ii, int jj) {
    if (ca < 0) return true;
    const bool at1 = ca == 0 ? ii == 0 : ii == cnum1 - 2, at2 = cb == 0 ? jj == 0 : jj == cnum2 - 2;
    if (at1 == at2) return true;
    // The span that ends there is x, the one whose branch passes it y, with
    // the node segment k of y.
    const int x = at1 ? 0 : 1, k = at1 ? jj : ii;
    TRVbsp_curve *y = at1 ? bez2 : bez1;
    const TRVpoint *ynodes = at1 ? cpt2 : cpt1;
    const double *ypars = at1 ? cpar2 : cpar1;
    const double *joint = at1 ? end1[ca] : end2[cb];
    const double reach = kTangentSine * std::sqrt(at1 ? splinekit::dist3_sq(cpt1[ii], cpt1[ii + 1])
                                                       : splinekit::dist3_sq(cpt2[jj], cpt2[jj + 1]));
    double chord[3], off[3];
    splinekit::sub3(ynodes[k + 1], ynodes[k], chord);
    splinekit::sub3(joint, ynodes[k], off);
    const double len_sq = splinekit::dot3(chord, chord);
    const double f = len_sq > 0.0 ? std::clamp(splinekit::dot3(off, chord) / len_sq, 0.0, 1.0) : 0.0;
    for (int c = 0; c < 3; ++c) off[c] -= f * chord[c];
    const double by = reach + 2.5 * (at1 ? tol2 : tol1);
    if (!(splinekit::dot3(off, off) < by * by)) return true;
    const double x_end = at1 ? (ca == 0 ? s1 : e1) : (cb == 0 ? s2 : e2);
    const double y_end = at1 ? (cb == 0 ? s2 : e2) : (ca == 0 ? s1 : e1);
    const double y_kt = at1 ? kt2 : kt1;
    // A foot found from a neighbouring segment that lies on this one is the
    // one this segment would find.
    if (had_foot[x] && last_foot[x] >= ypars[k] - y_kt && last_foot[x] <= ypars[k + 1] + y_kt) return true;
    // Newton's iteration on the foot condition from the chord's point, a
    // few steps until they fall below the knot tolerance: the foot serves
    // as a start, and its distance as a measure.
    const double ys = splinekit::range_start(y), ye = splinekit::range_end(y);
    double foot = ypars[k] + f * (ypars[k + 1] - ypars[k]), c[3][3];
    for (int it = 0;; ++it) {
      splinekit::eval_span(y, foot, 2, c, status.ptr());
      if (status.failed()) return false;
      splinekit::sub3(c[0], joint, off);
      const double g = splinekit::dot3(c[1], off), h1 = splinekit::dot3(c[1], c[1]);
      const double h = h1 + splinekit::dot3(c[2], off);
      if (it == 3 || !(h1 > 0.0)) break;
      const double next = std::clamp(foot - g / (h > 0.0 ? h : h1), ys, ye);
      if (!(std::fabs(next - foot) > y_kt)) break;
      foot = next;
    }
    const double d = splinekit::norm3(off);
    const bool again = had_foot[x] && std::fabs(foot - last_foot[x]) <= y_kt;
    had_foot[x] = true;
    last_foot[x] = foot;
    // A foot at y's own end at the junction is the junction itself.
    if (again || !(d < reach) || std::fabs(foot - y_end) <= y_kt) return true;
    return at1 ? side_search(x_end, foot, true) : side_search(foot, x_end, true);
  };
  // In the self-intersection's search, the pieces of the spans between
  // neighbouring node parameters, the stretches whose chords the segment
  // pairs stand for. Where the pole hulls of two such pieces lie farther
  // apart than dist_tol, no point of the one comes within dist_tol of the
  // other: the pair holds no crossing and no contact, and its iterations
  // could only end on what lies in other pairs, which are searched
  // themselves. Spans that are nearly straight along long stretches
  // (squashed curves) have node polylines that stray far from the spans in
  // parameter while the pieces themselves are thin: the chords' distance
  // passes nearly every pair whose stretches overlap, the hulls few. The
  // gap is dist_tol and what rounding can move the poles of a piece. The
  // pieces of the second span are kept, those of the first cut as the loop
  // comes to them.
  // The pieces of the first span are asked for row by row (one kept), those
  // of the second kept all; the spans are loaded when a test first needs
  // them.
  constexpr int kMaxSegments = 45;  // of a span of order 16
  NodePieces<1> cut1;
  NodePieces<kMaxSegments> cut2;
  int loaded = self_search ? -1 : 0;  // -1: not yet tried
  auto by_pieces = [&]() {
    if (loaded < 0) loaded = cut1.start(bez1, cpar1, cnum1) && cut2.start(bez2, cpar2, cnum2) ? 1 : 0;
    return loaded == 1;
  };
  const double piece_gap = dist_tol + 1e-12 * scale;
  auto pieces_apart = [&](int ii, int jj) {
    return node_pieces_apart(cut1.piece(ii), cut2.piece(jj), piece_gap);
  };
  // The two node segments of each span next to the spans' common end are
  // searched whatever their hulls: a crossing beside the junction (a small
  // loop through a joint) lies in the pair at the junction, whose
  // iterations end on the contact there, and is found from the pairs
  // beside it.
  auto beside_junction = [&](int ii, int jj) {
    if (ca < 0) return false;
    const int from1 = ca == 0 ? ii : cnum1 - 2 - ii, from2 = cb == 0 ? jj : cnum2 - 2 - jj;
    return from1 < 2 && from2 < 2;
  };
  // The closest approach of two branches that pass each other within
  // dist_tol without crossing (where their distance has a least value
  // above nothing) lies in a pair of node pieces whose hulls lie within
  // dist_tol of each other. The Newton runs from such a pair end elsewhere
  // (the branches are nearly parallel, and there is no common point to
  // converge to), so in a self-intersection (while NearApproaches gathers
  // them) each pair where neither run ended is searched for it: where the
  // distance from the first piece to its foot on the second falls going
  // in from both ends of the first piece, the walk to the closest approach
  // finds the place. One inside both pieces, above the rounding of a
  // crossing and below dist_tol, is gathered, and so is one held at an end
  // of the curve itself (its end passing the other branch); one held at
  // another end of a piece lies in a neighbouring pair, and one where the
  // branches meet is a crossing, the other searches' part. The
  // self-intersection settles what is gathered once it has its crossings
  // (the approach of the legs of a fold, or one beside a crossing, is no
  // meeting of its own), so that these places stay out of the searches for
  // crossings, which take the points found for crossings. False with the
  // code set when an evaluation fails.
  splinekit::NearApproaches *const gather = self_search ? splinekit::NearApproaches::open() : nullptr;
  // The measure at the end of the first piece that the last pair of each
  // segment of the second span measured (the start of the next piece).
  struct EndMeasure {
    double u = 0.0, v = 0.0, slope = 0.0, gap = 0.0;
    bool known = false;
  };
  EndMeasure at_end[kNodes];
  auto closest_in_pair = [&](int ii, int jj) {
    // The foot on the second span of the branch that passes the second
    // piece (sought within the piece first).
    const double u_lo = cpar1[ii], u_hi = cpar1[ii + 1], v_lo = cpar2[jj], v_hi = cpar2[jj + 1];
    double v0 = 0.5 * (v_lo + v_hi), slope0 = 0.0, gap0 = 0.0;
    EndMeasure &m = at_end[jj];
    if (m.known && m.u == u_lo) {
      v0 = m.v;
      slope0 = m.slope;
      gap0 = m.gap;
    } else if (!splinekit::approach_slope(bez1, bez2, s2, e2, u_lo, &v0, &slope0, &gap0, status.ptr(), v_lo, v_hi)) {
      return false;
    }
    m.known = false;
    // The first piece starts at the curve's start and moves away from the
    // second there.
    if (!(slope0 < 0.0)) {
      if (gap0 < dist_tol && gather->curve_end(u_lo) && v0 >= v_lo && v0 <= v_hi) gather->record(u_lo, v0);
      return true;
    }
    double v1 = 0.5 * (v_lo + v_hi), slope1 = 0.0, gap1 = 0.0;
    if (!splinekit::approach_slope(bez1, bez2, s2, e2, u_hi, &v1, &slope1, &gap1, status.ptr(), v_lo, v_hi))
      return false;
    m = {u_hi, v1, slope1, gap1, true};
    if (!(slope1 > 0.0)) {
      if (gap1 < dist_tol && gather->curve_end(u_hi) && v1 >= v_lo && v1 <= v_hi) gather->record(u_hi, v1);
      return true;
    }
    // The place lies inside the piece; the self-intersection takes it to
    // rounding, here a millionth of the piece will do. A place whose foot
    // lies on another piece of the second span is that pair's.
    splinekit::Approach ap;
    // (The walk starts from the end nearer to the second span, on its
    // branch.)
    const bool from_lo = gap0 < gap1;
    if (!splinekit::closest_approach(bez1, u_lo, u_hi, bez2, s2, e2, from_lo ? u_lo : u_hi, from_lo ? v0 : v1,
                                     exact_gap, &ap, status.ptr(), 1e-6 * (u_hi - u_lo), true))
      return false;
    if (!ap.least || !(ap.gap < dist_tol) || ap.u_held || !(ap.v >= v_lo && ap.v <= v_hi)) return true;
    if (!ap.v_held || gather->curve_end(ap.v)) gather->record(ap.u, ap.v);
    return true;
  };
  // Whether the chords of node segments ii and jj pass each other at an
  // angle whose sine is below that of a tangent contact.
  auto chords_shallow = [&](int ii, int jj) {
    double c1[3], c2[3], cr[3];
    splinekit::sub3(cpt1[ii + 1], cpt1[ii], c1);
    splinekit::sub3(cpt2[jj + 1], cpt2[jj], c2);
    splinekit::cross3(c1, c2, cr);
    return splinekit::dot3(cr, cr) < kTangentSine * kTangentSine * splinekit::dot3(c1, c1) * splinekit::dot3(c2, c2);
  };
  for (int ii = 0; ii + 1 < cnum1; ++ii) {
    bool scanned = false;
    double lo1[3], hi1[3];
    for (int c = 0; c < 3; ++c) {
      lo1[c] = std::min(cpt1[ii][c], cpt1[ii + 1][c]);
      hi1[c] = std::max(cpt1[ii][c], cpt1[ii + 1][c]);
    }
    for (int jj = 0; jj + 1 < cnum2; ++jj) {
      double lo2[3], hi2[3];
      for (int c = 0; c < 3; ++c) {
        lo2[c] = std::min(cpt2[jj][c], cpt2[jj + 1][c]);
        hi2[c] = std::max(cpt2[jj][c], cpt2[jj + 1][c]);
      }
      if (!splinekit::boxes_meet(lo1, hi1, lo2, hi2, chrdht_tol)) continue;
      double dist = 0.0, q1[3], q2[3], f1 = 0.0, f2 = 0.0;
      BSdlsegs2(cpt1[ii], cpt1[ii + 1], cpt2[jj], cpt2[jj + 1], &dist, q1, q2, &f1, &f2, status.ptr());
      if (status.failed()) return;
      if (!(dist < chrdht_tol)) continue;
      // Stretches apart start no iteration of their own (the searches below
      // that look beyond the pair still go).
      const bool junction = beside_junction(ii, jj);
      const bool apart = !junction && by_pieces() && pieces_apart(ii, jj);
      // Newton from the middle of the segment pair. When it ends at no
      // crossing, or at one outside this pair's parameter window (a
      // neighbouring crossing drew it away), it starts again from the
      // segments' closest points, so that a crossing inside the pair is not
      // lost.
      double ru = 0.0, rv = 0.0;
      last_sine = 1.0;
      const bool hit =
          !apart && try_start(0.5 * (cpar1[ii] + cpar1[ii + 1]), 0.5 * (cpar2[jj] + cpar2[jj + 1]), &ru, &rv);
      if (status.failed()) return;
      const bool inside = hit && ru >= cpar1[ii] - kt1 && ru <= cpar1[ii + 1] + kt1 && rv >= cpar2[jj] - kt2 &&
                          rv <= cpar2[jj + 1] + kt2;
      bool again = false;
      if (!inside && !apart) {
        again = try_start(cpar1[ii] + f1 * (cpar1[ii + 1] - cpar1[ii]),
                          cpar2[jj] + f2 * (cpar2[jj + 1] - cpar2[jj]), &ru, &rv);
        if (status.failed()) return;
      }
      // (Runs that ended at a crossing elsewhere found the meeting of
      // branches that run together up to it.)
      const bool ended_inside =
          inside || (again && ru >= cpar1[ii] - kt1 && ru <= cpar1[ii + 1] + kt1 && rv >= cpar2[jj] - kt2 &&
                     rv <= cpar2[jj + 1] + kt2);
      if (gather && !apart && !ended_inside && !((hit || again) && last_exact) &&
          !(junction && by_pieces() && pieces_apart(ii, jj)) && !closest_in_pair(ii, jj))
        return;
      // Segments at far ends of both spans (not at their common end) whose
      // chords pass each other at a small angle, where neither run met the
      // spans: a crossing at a small angle close to those ends (a loop that
      // closes near the spans' far ends) draws the iterations from the
      // middles or the closest points along the branches past the ends,
      // where they are held and stop. Newton from the two ends finds it.
      if (!hit && !again && (ii == 0 ? ca != 0 : ii + 2 == cnum1 && ca != 1) &&
          (jj == 0 ? cb != 0 : jj + 2 == cnum2 && cb != 1) && !near_common_end(q1)) {
        double c1[3], c2[3], cr[3];
        splinekit::sub3(cpt1[ii + 1], cpt1[ii], c1);
        splinekit::sub3(cpt2[jj + 1], cpt2[jj], c2);
        splinekit::cross3(c1, c2, cr);
        if (splinekit::dot3(cr, cr) <
            kTangentSine * kTangentSine * splinekit::dot3(c1, c1) * splinekit::dot3(c2, c2)) {
          try_start(ii == 0 ? s1 : e1, jj == 0 ? s2 : e2, &ru, &rv);
          if (status.failed()) return;
        }
      }
      // At a small crossing angle the two branches may cross again close
      // by, within the same pair of node segments, whose chords show one
      // crossing only. The distance from points of this segment of the
      // first span to the second span has a local minimum at each
      // crossing; each minimum starts a search for the closest points.
      // A point within the reach of a tangent contact of the spans' common
      // end (neighbouring spans of one curve at their knot, where the
      // tangents agree) is that end contact, not a crossing of two branches:
      // it starts no scan.
      // The scan depends on the segment of the first span alone (against the
      // whole second span): done once for the segment, a repeat would find
      // the same points again.
      // So do stretches whose pieces lie within dist_tol of each other
      // (not apart) and whose chords pass each other at a small angle, where
      // neither run met anything: at a tiny angle the branches' curvature
      // throws Newton's steps far along them, and a crossing inside the pair
      // is met by no start (the pairs beside it, apart, start none). Where
      // the pieces' halves, halved again a few times, lie apart pair by pair,
      // no point of the one comes within dist_tol of the other: the pair
      // holds no crossing, and its branches pass without a scan.
      auto missed_shallow = [&]() {
        return !apart && !hit && !again && chords_shallow(ii, jj) && by_pieces() &&
               (junction || !halves_apart(cut1.piece(ii).b, cut2.piece(jj).b, piece_gap, kHalvings));
      };
      if (!scanned && ((last_sine < kTangentSine && !near_common_end(last_pt)) || missed_shallow())) {
        scanned = true;
        if (!scan_pair(cpar1[ii], cpar1[ii + 1])) return;
      }
      if (!beside_common_end(ii, jj)) return;
    }
  }

  for (int i = 0; i < side_count; ++i) {
    const Side &sd = sides[i];
    bool again = false;
    for (int q = 0; q < cand->count && !again; ++q)
      again = splinekit::dist3_sq(cand->pts[q], sd.pt) < sd.reach * sd.reach;
    if (again || cand->count == kCandidates) continue;
    cand->add(sd.pt, sd.u, sd.v, dist_sqtol, false, [&](int q) { return other_place(sd.pt, sd.u, sd.v, q); },
              sd.exact);
    if (sd.touch) *tangent = 1;
  }
  // In the self-intersection's search a crossing taken to its exact place
  // stands alone in the merge below (two such crossings farther apart than
  // dist_tol are two, also where the branches stay within dist_tol of each
  // other between them: the ends of a lens thinner than dist_tol). A
  // candidate that is not exact and lies within the merge distance of one
  // (squared distance over 0.0001 at most del) with branches that do not
  // part between the two is that crossing met again where the branches pass
  // within dist_tol (the closest points of a near miss, a candidate of the
  // distance scan): the merge would have taken the two for one, and it
  // goes. A contact at the spans' ends stays, and so does a candidate whose
  // measurement fails.
  auto drop_beside_exact = [&](double del) {
    bool beside[kCandidates];
    for (int i = 0; i < cand->count; ++i) {
      beside[i] = false;
      if (cand->exact[i] || at_span_ends(cand->par1[i], cand->par2[i])) continue;
      for (int k = 0; k < cand->count && !beside[i]; ++k) {
        if (!cand->exact[k] || !(splinekit::dist3_sq(cand->pts[i], cand->pts[k]) / 0.0001 <= del)) continue;
        BSrc own = 0;
        beside[i] = !splinekit::curves_part(bez1, cand->par1[i], cand->par1[k], bez2, cand->par2[i], cand->par2[k],
                                            &own) && own == 0;
      }
    }
    int kept = 0;
    for (int i = 0; i < cand->count; ++i) {
      if (beside[i]) continue;
      if (kept != i) cand->move(i, kept);
      ++kept;
    }
    cand->count = kept;
  };
  // Two crossings taken to their exact places that are one: at a tiny
  // angle the polish ends wherever the two points come within rounding of
  // each other, which spreads along the branches over rounding over the
  // sine of the angle (several dist_tol where the branches meet at 1e-6
  // degree), and two starts that met the crossing end dist_tol apart or
  // more. Where the branches keep within that rounding half-way between
  // the two as well, no lens lies between them (the branches of a lens
  // part between its two crossings): the later one goes. A failed
  // evaluation keeps both.
  auto drop_exact_again = [&]() {
    int kept = 0;
    for (int i = 0; i < cand->count; ++i) {
      bool again = false;
      for (int k = 0; k < kept && !again && cand->exact[i]; ++k) {
        if (!cand->exact[k]) continue;
        double p[3], q[3];
        BSrc own = 0;
        splinekit::curve_point(bez1, 0.5 * (cand->par1[i] + cand->par1[k]), p, &own);
        splinekit::curve_point(bez2, 0.5 * (cand->par2[i] + cand->par2[k]), q, &own);
        again = own == 0 && splinekit::dist3_sq(p, q) < exact_sq;
      }
      if (again) continue;
      if (kept != i) cand->move(i, kept);
      ++kept;
    }
    cand->count = kept;
  };
  Output out{n_int, int_pts, par1, par2};
  if (cand->count > 0) {
    // Candidates closer than a fraction of the span's legs are one crossing.
    // A control polygon much longer than its span (a strongly oscillating
    // one) would merge distinct crossings: the legs then count no longer than
    // the node polyline pieces they cover.
    const double legs = std::min(delsqBSxbzs4(bez1->num_poles, bez1->weights, bez1->poles, status.ptr()),
                                 delsqBSxbzs4(bez2->num_poles, bez2->weights, bez2->poles, status.ptr()));
    const double del = std::min(legs, std::min(node_legs(cpt1, cnum1, bez1->num_poles),
                                               node_legs(cpt2, cnum2, bez2->num_poles))) /
                       10.0;
    cand->settle(del);
    if (self_search) drop_exact_again();
    if (self_search) drop_beside_exact(del);
    // A candidate at an end of both spans is their end contact (two
    // neighbouring spans of one curve meet so at their junction). It stands
    // alone: merged into a run with a crossing close by, the run's point
    // could settle on the contact, which the caller drops, and the crossing
    // would be lost.
    auto end_contact = [&](int k) {
      const double u = cand->par1[k], v = cand->par2[k];
      return (std::fabs(u - s1) <= kt1 || std::fabs(u - e1) <= kt1) &&
             (std::fabs(v - s2) <= kt2 || std::fabs(v - e2) <= kt2);
    };
    bool within = false;
    int j = 0;
    for (int i = 0; i + 1 < cand->count; ++i) {
      const double sqdelta = splinekit::dist3_sq(cand->pts[i], cand->pts[i + 1]) / 0.0001;
      if (sqdelta > del || end_contact(i) || end_contact(i + 1) || cand->exact[i] || cand->exact[i + 1]) {
        if (within) {
          within = false;
          if (!merge_run(*cand, j, i, bez1, bez2, kt1, kt2, out, status.ptr())) return;
        } else {
          out.put(cand->pts[i], cand->par1[i], cand->par2[i]);
        }
      } else if (!within) {
        within = true;
        j = i;
      }
    }
    const int last = cand->count - 1;
    if (within) {
      if (!merge_run(*cand, j, last, bez1, bez2, kt1, kt2, out, status.ptr())) return;
    } else {
      out.put(cand->pts[last], cand->par1[last], cand->par2[last]);
    }
  }
  if (!out.overflow) {
    CrossingAudit audit(bez1, bez2, ends, out, status.ptr());
    if (!audit.run()) return;
  }
  auto at_both_ends = [&](double u, double v) {
    return (std::fabs(u - s1) <= kt1 || std::fabs(u - e1) <= kt1) &&
           (std::fabs(v - s2) <= kt2 || std::fabs(v - e2) <= kt2);
  };
  for (int i = 0; i < late_count && !out.overflow; ++i) {
    const Side &sd = late_sides[i];
    if (at_both_ends(sd.u, sd.v)) continue;
    bool again = false;
    for (int q = 0; q < *n_int && !again; ++q)
      again = !at_both_ends(par1[q], par2[q]) && splinekit::dist3_sq(int_pts[q], sd.pt) < sd.reach * sd.reach;
    if (again) continue;
    out.put(sd.pt, sd.u, sd.v);
    if (sd.touch) *tangent = 1;
  }
  for (int i = 0; i < beside_count && !out.overflow; ++i) {
    bool again = false;
    for (int q = 0; q < *n_int && !again; ++q)
      again = !at_span_ends(par1[q], par2[q]) && splinekit::dist3_sq(int_pts[q], beside[i].pt) < dist_sqtol;
    if (!again) out.put(beside[i].pt, beside[i].u, beside[i].v);
  }
  if (out.overflow) status.fail(BSCAPACITY);
}
