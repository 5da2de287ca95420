// The perpendicular foot from a point onto a curve whose curve point lies
// nearest a reference point: spans visited nearest pole box first, stopping as
// soon as no remaining box can hold a nearer foot.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/roots.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;
using splinekit::ScratchArray;

namespace {

constexpr int kMaxOrder = 16;  // rows of a span's power form (BSpoly)

// Curve parameter of local u on span j, pulled onto the range when it lies
// within knot_tol outside it; false when it lies farther outside.
bool map_foot(const TRVbsp_curve *cv, int j, double u, double knot_tol, double *par) {
  const double *t = cv->knots;
  double p = t[j] + (t[j + 1] - t[j]) * u;
  const double lo = t[cv->order - 1], hi = t[cv->num_poles];
  if (p > hi) {
    if (p < hi + knot_tol) p = hi;
    else return false;
  }
  if (p < lo) {
    if (p > lo - knot_tol) p = lo;
    else return false;
  }
  *par = p;
  return true;
}

// Pieces a span is cut into for its bound: down to 1/2^kPieceDepth of it.
constexpr int kPieceDepth = 8;

// The rounding of a point computed on a span and of the span's Bezier
// pieces, and of the distance of the reference point, as a part of the
// coordinates' size, where the seeking of a span's feet is decided.
constexpr double kCloseRounding = 1e-12;

// Distance from q to the box [lx, hx] x [ly, hy] x [lz, hz]; in scalars, so
// that the instrumented builds keep a box made in registers there.
SPLINEKIT_ALWAYS_INLINE double box_distance(double lx, double ly, double lz, double hx, double hy, double hz,
                                            const double *q) {
  auto out = [](double v, double lo, double hi) { return v < lo ? lo - v : (v > hi ? v - hi : 0.0); };
  const double ox = out(q[0], lx, hx), oy = out(q[1], ly, hy), oz = out(q[2], lz, hz);
  double sum = 0.0;
  sum += ox * ox;
  sum += oy * oy;
  sum += oz * oz;
  return std::sqrt(sum);
}

// Distance from q to the box [lo, hi].
SPLINEKIT_ALWAYS_INLINE double box_distance(const double *lo, const double *hi, const double *q) {
  return box_distance(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], q);
}

// A lower bound of the distance from q to the hull of the n points p (as
// far as rounding goes): the larger of the distance to their box and of the
// least extent of the points along the direction from q to the nearest
// point of the chord between the first and the last.
double hull_lower(const double (*p)[3], int n, const double *q) {
  // In scalars rather than small arrays, so that the instrumented builds
  // keep them in registers.
  double lx = p[0][0], ly = p[0][1], lz = p[0][2];
  double hx = lx, hy = ly, hz = lz;
  for (int m = 1; m < n; ++m) {
    lx = std::min(lx, p[m][0]);
    hx = std::max(hx, p[m][0]);
    ly = std::min(ly, p[m][1]);
    hy = std::max(hy, p[m][1]);
    lz = std::min(lz, p[m][2]);
    hz = std::max(hz, p[m][2]);
  }
  const double box = box_distance(lx, ly, lz, hx, hy, hz, q);
  const double cx = p[n - 1][0] - p[0][0], cy = p[n - 1][1] - p[0][1], cz = p[n - 1][2] - p[0][2];
  const double wx = q[0] - p[0][0], wy = q[1] - p[0][1], wz = q[2] - p[0][2];
  const double cc = cx * cx + cy * cy + cz * cz;
  double s = cc > 0.0 ? (wx * cx + wy * cy + wz * cz) / cc : 0.0;
  s = std::clamp(s, 0.0, 1.0);
  const double vx = p[0][0] + s * cx - q[0], vy = p[0][1] + s * cy - q[1], vz = p[0][2] + s * cz - q[2];
  const double len = std::sqrt(vx * vx + vy * vy + vz * vz);
  if (!(len > 0.0) || !std::isfinite(len)) return box;
  double least = HUGE_VAL;
  for (int m = 0; m < n; ++m)
    least = std::min(least, ((p[m][0] - q[0]) * vx + (p[m][1] - q[1]) * vy + (p[m][2] - q[2]) * vz) / len);
  return std::max(box, least);
}

// De Casteljau at the middle of the n poles p: the halves' poles go to left
// (which may be p itself) and right (which must not be p). The levels are
// formed in right itself: level lvl leaves its last point at n - 1 - lvl,
// where the right half wants it and no later level writes.
void halve(const double (*p)[3], int n, double (*left)[3], double (*right)[3]) {
  for (int m = 0; m < n; ++m)
    for (int c = 0; c < 3; ++c) right[m][c] = p[m][c];
  for (int c = 0; c < 3; ++c) left[0][c] = right[0][c];
  for (int lvl = 1; lvl < n; ++lvl) {
    for (int m = 0; m + lvl < n; ++m)
      for (int c = 0; c < 3; ++c) right[m][c] = 0.5 * (right[m][c] + right[m + 1][c]);
    for (int c = 0; c < 3; ++c) left[lvl][c] = right[0][c];
  }
}

// A lower bound of the distance from q to the Bezier span with the n poles
// b: the least bound of the hulls of pieces that together make the span.
// Pieces whose bound exceeds cap, or the distance from q to a point of the
// span already met, are not cut further. The caller takes its key from the
// bound less reach and qround, and every bound at which that is not above
// zero gives it the same key: the first piece left uncut with such a bound
// is returned at once (the least one would be no larger).
double pieces_lower(const double *b, int n, const double *q, double cap, double reach, double qround) {
  struct Piece {
    double p[kMaxOrder][3];
    int depth;
  };
  Piece stack[kPieceDepth + 2];
  int top = 0;
  Piece &whole = stack[top++];
  for (int m = 0; m < n; ++m)
    for (int c = 0; c < 3; ++c) whole.p[m][c] = b[3 * m + c];
  whole.depth = 0;
  double met = std::min(splinekit::dist3(b, q), splinekit::dist3(b + 3 * (n - 1), q));
  double least = HUGE_VAL;
  while (top > 0) {
    Piece &piece = stack[--top];
    const double lower = hull_lower(piece.p, n, q);
    if (lower > cap || lower > met || piece.depth == kPieceDepth) {
      if (!(lower - reach - qround > 0.0)) return lower;
      least = std::min(least, lower);
      continue;
    }
    // The left half replaces the piece, the right half goes above it (and
    // is cut first).
    Piece &right = stack[top + 1];
    halve(piece.p, n, piece.p, right.p);
    piece.depth += 1;
    right.depth = piece.depth;
    met = std::min(met, splinekit::dist3(right.p[0], q));
    top += 2;
  }
  return least;
}

// Whether no foot from n0 on a span can lie within cap of q: bez holds the
// span's Bezier poles and d its power rows less n0 (d[m] = P_m - w_m n0, p + 1
// of them, as BSperpr forms them), for a curve that is not rational. The span
// is halved down to pieces of 1/2^kPieceDepth; a piece is cleared when the
// hull of its poles lies farther than cap from q, or when the
// perpendicularity function D(s) . D'(s), D the difference of the span from
// n0, keeps one sign on it beyond a margin. D is taken to Bernstein form from
// d itself, so that its rounding goes with the size of the difference, not
// of the coordinates. The margin covers that rounding, the rounding of the
// certified root search on the power form (generously: the power forms of
// high orders lose digits) and the window of 1e-12 past each end of the span
// in which that search still takes roots. The hull of the whole span is
// taken to come within cap (the caller has checked it).
bool feet_beyond(const double *bez, const double *d, int n, const double *q, double cap) {
  const int p = n - 1;
  if (p < 1 || n > kMaxOrder || !std::isfinite(cap)) return false;
  // Bernstein coefficients of D: sum over m <= i of C(i,m) / C(p,m) d_m.
  double bern[kMaxOrder][3];
  double amag = 0.0, tmag = 0.0;
  for (int c = 0; c < 3; ++c) {
    double sa = 0.0, st = 0.0;
    for (int m = 0; m <= p; ++m) {
      sa += std::fabs(d[3 * m + c]);
      st += m * std::fabs(d[3 * m + c]);
    }
    amag += sa * sa;
    tmag += st * st;
  }
  amag = std::sqrt(amag);
  tmag = std::sqrt(tmag);
  for (int i = 0; i <= p; ++i)
    for (int c = 0; c < 3; ++c) {
      double sum = 0.0, w = 1.0;  // w = C(i,m) / C(p,m)
      for (int m = 0; m <= i; ++m) {
        sum += w * d[3 * m + c];
        if (m < i) w = w * (i - m) / (p - m);
      }
      bern[i][c] = sum;
    }
  double dmax = 0.0, tmax = 0.0, t2max = 0.0;
  for (int i = 0; i <= p; ++i) dmax = std::max(dmax, splinekit::norm3(bern[i]));
  for (int i = 0; i < p; ++i) tmax = std::max(tmax, p * splinekit::dist3(bern[i + 1], bern[i]));
  for (int i = 0; i + 1 < p; ++i) {
    double v[3];
    for (int c = 0; c < 3; ++c) v[c] = bern[i + 2][c] - 2.0 * bern[i + 1][c] + bern[i][c];
    t2max = std::max(t2max, p * (p - 1) * splinekit::norm3(v));
  }
  // How far the differences' poles may lie from exact, from the conversion
  // and the halvings; the margin of the function per unit of the span's
  // parameter.
  const double err_d = 64.0 * n * DBL_EPSILON * amag;
  const double per_length =
      4e-12 * (tmax * tmax + dmax * t2max) + 1e-11 * std::ldexp(1.0, 2 * p) * amag * tmag;
  if (!std::isfinite(per_length) || !std::isfinite(err_d)) return false;
  // The product's Bernstein coefficients are sums of C(p,i) C(p-1,j) D_i . T_j
  // over i + j = m, divided by C(2p-1,m).
  double cp[kMaxOrder], ct[kMaxOrder], cm[2 * kMaxOrder];
  auto binomial_row = [](int deg, double *out) {
    out[0] = 1.0;
    for (int i = 1; i <= deg; ++i) out[i] = out[i - 1] * (deg - i + 1) / i;
  };
  binomial_row(p, cp);
  binomial_row(p - 1, ct);
  binomial_row(2 * p - 1, cm);
  struct Piece {
    double b[kMaxOrder][3];  // Bezier poles
    double dv[kMaxOrder][3];  // Bernstein coefficients of D
    int depth;
  };
  Piece stack[kPieceDepth + 2];
  int top = 0;
  Piece &whole = stack[top++];
  for (int m = 0; m < n; ++m)
    for (int c = 0; c < 3; ++c) {
      whole.b[m][c] = bez[3 * m + c];
      whole.dv[m][c] = bern[m][c];
    }
  whole.depth = 0;
  while (top > 0) {
    Piece &piece = stack[--top];
    if (piece.depth > 0 && hull_lower(piece.b, n, q) > cap) continue;
    double tv[kMaxOrder][3], dpm = 0.0, tpm = 0.0;
    for (int m = 0; m < n; ++m) dpm = std::max(dpm, splinekit::norm3(piece.dv[m]));
    for (int m = 0; m < p; ++m) {
      for (int c = 0; c < 3; ++c) tv[m][c] = p * (piece.dv[m + 1][c] - piece.dv[m][c]);
      tpm = std::max(tpm, splinekit::norm3(tv[m]));
    }
    // The function on the piece is the span's times the piece's length; the
    // poles' own deviation enters undivided.
    const double margin = err_d * (tpm + 2.0 * p * (dpm + err_d)) + std::ldexp(per_length, -piece.depth);
    int sign = 0;
    for (int m = 0; m < 2 * p && sign != 2; ++m) {
      double f = 0.0, mag = 0.0;
      for (int i = std::max(0, m - p + 1); i <= std::min(p, m); ++i) {
        const double *di = piece.dv[i], *tj = tv[m - i];
        const double t = cp[i] * ct[m - i] * (di[0] * tj[0] + di[1] * tj[1] + di[2] * tj[2]);
        f += t;
        mag += std::fabs(t);
      }
      const double err = margin + 16.0 * n * DBL_EPSILON * mag / cm[m];
      f /= cm[m];
      const int s = f > err ? 1 : (f < -err ? -1 : 0);
      sign = s == 0 || (sign != 0 && s != sign) ? 2 : s;
    }
    if (sign != 2) continue;
    if (!std::isfinite(margin) || piece.depth == kPieceDepth) return false;
    Piece &right = stack[top + 1];
    halve(piece.b, n, piece.b, right.b);
    halve(piece.dv, n, piece.dv, right.dv);
    piece.depth += 1;
    right.depth = piece.depth;
    top += 2;
  }
  return true;
}

}  // namespace

namespace splinekit {

// The spans in the order of the box distances from the reference point:
// either all of them sorted (the distances of BScvspndst, equal distances in
// span order by a stable sort) or, once the tree is built, taken one at a
// time from it.
struct CurveFeet::Order {
  Order(CurveFeet *f, const double *qp, bool from_tree, int count)
      : feet(f), q(qp), tree(from_tree), num(count), boxd(from_tree ? 0 : count), sorted(from_tree ? 0 : count) {}
  CurveFeet *feet;
  const double *q;
  bool tree;
  int num;
  // Sorted order (scratch arrays of BSperpa).
  ScratchArray<double, 85> boxd;
  ScratchArray<int, 85> sorted;
  int pos = 0;
  int taken = 0;

  bool ok() const { return tree || (boxd.ok() && sorted.ok()); }
  // The next span (its position in the span list) and its box distance;
  // false when none is left.
  bool next(int *i, double *d) {
    if (tree) {
      if (!feet->tree_next(q, i, d)) return false;
    } else {
      if (pos >= num) return false;
      *i = sorted[static_cast<size_t>(pos++)];
      *d = boxd[static_cast<size_t>(*i)];
    }
    ++taken;
    return true;
  }
  // The box distance of the span next() would give; false when none is left.
  bool peek(double *d) {
    if (tree) return feet->tree_peek(q, d);
    if (pos >= num) return false;
    *d = boxd[static_cast<size_t>(sorted[static_cast<size_t>(pos)])];
    return true;
  }
};

bool CurveFeet::spans(BSrc *rc) {
  if (have_spans_) return true;
  const TRVbsp_curve *curve = curve_;
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  BScvkttol2(curve->order, curve->knots, n, curve->poles, curve->weights, &knot_tol_, rc);
  if (*rc != 0) return false;
  index_.emplace(n - k + 1);
  if (!index_->ok()) {
    index_.reset();
    *rc = BSNOSTKMEMORY;
    return false;
  }
  int num = 0;
  {
    ScopedParameter slot(BSTOLKNOT, knot_tol_);
    BScvndegspn(curve, &num, index_->data(), rc);
  }
  if (*rc != 0) return false;
  num_spans_ = num;
  have_spans_ = true;
  return true;
}

// The span's feet lie on the span, which lies in the hull of its poles and
// in the hull of its Bezier poles: a point computed on it lies in either
// hull widened by the rounding of the poles, of the evaluation and of the
// Bezier conversion and subdivision, and by the step the evaluation may take
// past the span's end, where the parameter of a foot at the end is rounded
// beyond the knot (a few units in the last place of the knot, times the
// speed of the next span). Not made for a rational span with a weight that
// is not positive, nor at an end knot of several copies (the curve may jump
// there). On a rational span (whose Cartesian poles hold it when its weights
// are positive) the rounding grows with the spread of its weights, by which
// the division by the weight can enlarge the rounding of the weighted sums,
// and the speed with its square.
// The bound that orders and prunes the search (reach_) takes the rounding
// as 3e-10 of the coordinates and the speed from their size; the close one
// takes the rounding as 1e-12 of them (thousands of units in their last
// place, far more than the conversion, the halvings and the evaluation lose
// at any order up to 16) and the speed from the steps between the next
// span's poles, which bound its derivative.
double CurveFeet::span_reach(int i, bool close) const {
  const TRVbsp_curve *curve = curve_;
  const int k = curve->order;
  const int j = span_index(i);
  const TRVlong n = curve->num_poles;
  const double *t = curve->knots;
  const bool last = j == n - 1;
  if (!last && !(t[j + 2] > t[j + 1])) return HUGE_VAL;
  const long first = j - k + 1;
  const long upto = last ? n - 1 : j + 1;
  // The Cartesian pole m (coordinate c) and the spread of the weights.
  const double *w = curve->rational ? curve->weights : nullptr;
  auto pole = [&](long m, int c) { return w ? curve->poles[3 * m + c] / w[m] : curve->poles[3 * m + c]; };
  double spread = 1.0;
  if (w) {
    double lo = HUGE_VAL, hi = 0.0;
    for (long m = first; m <= upto; ++m) {
      if (!(w[m] > 0.0) || !std::isfinite(w[m])) return HUGE_VAL;
      lo = std::min(lo, w[m]);
      hi = std::max(hi, w[m]);
    }
    spread = hi / lo;
  }
  double size = 0.0;
  for (long m = first; m <= upto; ++m)
    for (int c = 0; c < 3; ++c) size = std::max(size, std::fabs(pole(m, c)));
  double margin = (close ? kCloseRounding : 3e-10) * size * spread;
  if (!last) {
    double step = 0.0;
    if (close)
      for (long m = first + 1; m < upto; ++m)
        for (int c = 0; c < 3; ++c) step = std::max(step, std::fabs(pole(m + 1, c) - pole(m, c)));
    const double speed = close ? std::sqrt(3.0) * (k - 1) * step * (1.0 + 1e-12) / (t[j + 2] - t[j + 1])
                               : 2.0 * std::sqrt(3.0) * (k - 1) * size / (t[j + 2] - t[j + 1]);
    margin += speed * spread * spread * 8.0 * DBL_EPSILON * std::max(std::fabs(t[j]), std::fabs(t[j + 1]));
  }
  return std::isfinite(margin) ? margin : HUGE_VAL;
}

// The Bezier poles of span i (non-rational), or nullptr when they are not
// finite.
const double *CurveFeet::bezier(int i) {
  Bezier &b = beziers_[static_cast<size_t>(i)];
  if (b.made) return b.at >= 0 ? bez_.data() + b.at : nullptr;
  b.made = true;
  b.at = -1;
  const int k = curve_->order;
  double q[kMaxOrder][4];
  const bool rational = curve_->rational;
  curves::span_bezier(curve_, span_index(i), rational ? 4 : 3, q);
  for (int m = 0; m < k; ++m) {
    if (rational) {
      if (!(q[m][3] > 0.0)) return nullptr;
      for (int c = 0; c < 3; ++c) q[m][c] /= q[m][3];
    }
    for (int c = 0; c < 3; ++c)
      if (!std::isfinite(q[m][c])) return nullptr;
  }
  b.at = static_cast<int>(bez_.size());
  for (int m = 0; m < k; ++m) bez_.insert(bez_.end(), q[m], q[m] + 3);
  return bez_.data() + b.at;
}

// A tree over the span boxes: each node holds a run of consecutive spans
// (halved down to runs of at most kBucket), the box around their boxes and
// the least of their positions in index_. Taken best first by (box distance,
// least position), the spans come out in ascending box distance with equal
// distances in position order, as the stable sort gives them: a node's box
// holds its spans' boxes, so its distance (the same rounded operations on
// bounds at least as wide) is at most theirs, and its least position at
// most theirs.
bool CurveFeet::build_tree(BSrc *rc) {
  const int num = num_spans_;
  tree_built_ = true;
  // The bounded search needs the tree, however few the spans.
  if (num <= kSortedSpans && !bounded_ok()) return true;
  const TRVbsp_curve *curve = curve_;
  const TRVlong k = curve->order;
  boxes_.assign(static_cast<size_t>(num), {});
  for (int i = 0; i < num; ++i) {
    const long first = span_index(i) - k + 1;
    auto &b = boxes_[static_cast<size_t>(i)];
    if (!BSbx2(rc, &k, curve->poles + 3 * first, curve->weights ? curve->weights + first : nullptr, b.data(),
               b.data() + 3))
      return false;
    for (double v : b)
      if (!std::isfinite(v)) return true;
  }
  if (bounded_ok()) {
    reach_.resize(static_cast<size_t>(num));
    for (int i = 0; i < num; ++i) reach_[static_cast<size_t>(i)] = span_reach(i, false);
    close_reach_.assign(static_cast<size_t>(num), -1.0);
    beziers_.assign(static_cast<size_t>(num), Bezier{});
    bez_.clear();
  }
  tree_ok_ = true;
  nodes_.clear();
  nodes_.reserve(static_cast<size_t>(num));
  build_node(0, num);
  return true;
}

int CurveFeet::build_node(int first, int count) {
  const int id = static_cast<int>(nodes_.size());
  nodes_.push_back(Node{});
  Node node{};
  node.first = first;
  node.count = count;
  node.least = first;
  if (count > kBucket) {
    const int half = count / 2;
    node.left = build_node(first, half);
    node.right = build_node(first + half, count - half);
    const Node &a = nodes_[static_cast<size_t>(node.left)], &b = nodes_[static_cast<size_t>(node.right)];
    for (int c = 0; c < 3; ++c) {
      node.box[c] = std::min(a.box[c], b.box[c]);
      node.box[3 + c] = std::max(a.box[3 + c], b.box[3 + c]);
    }
    node.reach = std::max(a.reach, b.reach);
  } else {
    for (int c = 0; c < 6; ++c) node.box[c] = boxes_[static_cast<size_t>(first)][c];
    const bool reach = !reach_.empty();
    for (int i = first; i < first + count; ++i) {
      const auto &b = boxes_[static_cast<size_t>(i)];
      for (int c = 0; c < 3; ++c) {
        node.box[c] = std::min(node.box[c], b[c]);
        node.box[3 + c] = std::max(node.box[3 + c], b[3 + c]);
      }
      if (reach) node.reach = std::max(node.reach, reach_[static_cast<size_t>(i)]);
    }
  }
  nodes_[static_cast<size_t>(id)] = node;
  return id;
}

void CurveFeet::tree_start(const double *q) {
  heap_.clear();
  push(q, 0, -1);
}

void CurveFeet::push(const double *q, int node, int span) {
  Entry e{};
  e.node = node;
  e.span = span;
  BSrc own = 0;
  if (span >= 0) {
    const auto &b = boxes_[static_cast<size_t>(span)];
    BSbx3(&own, q, b.data(), b.data() + 3, &e.key);
    e.least = span;
  } else {
    const Node &n = nodes_[static_cast<size_t>(node)];
    BSbx3(&own, q, n.box, n.box + 3, &e.key);
    e.least = n.least;
  }
  heap_.push_back(e);
  std::push_heap(heap_.begin(), heap_.end(), after);
}

// Opens nodes until a span is on top of the heap; false when it is empty.
bool CurveFeet::settle(const double *q) {
  while (!heap_.empty()) {
    const Entry top = heap_.front();
    if (top.span >= 0) return true;
    std::pop_heap(heap_.begin(), heap_.end(), after);
    heap_.pop_back();
    const Node &n = nodes_[static_cast<size_t>(top.node)];
    if (n.left >= 0) {
      push(q, n.left, -1);
      push(q, n.right, -1);
    } else {
      for (int m = n.first; m < n.first + n.count; ++m) push(q, -1, m);
    }
  }
  return false;
}

bool CurveFeet::tree_peek(const double *q, double *d) {
  if (!settle(q)) return false;
  *d = heap_.front().key;
  return true;
}

bool CurveFeet::tree_next(const double *q, int *i, double *d) {
  if (!settle(q)) return false;
  *i = heap_.front().span;
  *d = heap_.front().key;
  std::pop_heap(heap_.begin(), heap_.end(), after);
  heap_.pop_back();
  return true;
}

const DoubleDouble *CurveFeet::factor(int i, int num_coeffs, const double (*rows)[4]) {
  if (factor_at_.empty()) factor_at_.assign(static_cast<size_t>(num_spans_), -1);
  long &at = factor_at_[static_cast<size_t>(i)];
  if (at >= 0) return factors_.data() + at;
  const size_t size = static_cast<size_t>(perpendicular_factor_size(num_coeffs));
  if (factors_.size() + size > kFactorBudget) return nullptr;
  const size_t place = factors_.size();
  factors_.resize(place + size);
  if (!form_perpendicular_factor(num_coeffs, rows, 0.0, 1.0, factors_.data() + place)) {
    factors_.resize(place);
    return nullptr;
  }
  at = static_cast<long>(place);
  return factors_.data() + at;
}

bool CurveFeet::bounded_ok() {
  if (weights_checked_ < 0) {
    const TRVbsp_curve *curve = curve_;
    bool ok = true;
    if (curve->rational)
      for (TRVlong m = 0; m < curve->num_poles && ok; ++m)
        ok = curve->weights[m] > 0.0 && std::isfinite(curve->weights[m]);
    weights_checked_ = ok ? 1 : 0;
  }
  return weights_checked_ == 1;
}

const DoubleDouble *CurveFeet::kept_factor(int i, int num_coeffs, const double (*rows)[4]) {
  return queries_ > 1 ? factor(i, num_coeffs, rows) : nullptr;
}

bool CurveFeet::seek(int i, const double *npoint, const double *qpoint, const double *bez, double cap,
                     double hull, Sought *out) {
  TRVbsp_curve *curve = curve_;
  const int j = span_index(i);
  out->foot = false;
  // Every foot the span can give, a point of the span, lies in the hull of
  // its Bezier poles: a hull beyond cap leaves no foot that counts.
  const bool capped = bez && std::isfinite(cap);
  if (capped && std::isnan(hull)) hull = hull_lower(reinterpret_cast<const double(*)[3]>(bez), curve->order, qpoint);
  if (capped && hull > cap) return true;
  BSrc own = 0;
  BSpoly rows;
  int deg_ind = 0, nc = 0;
  if (!curves::span_power_form(curve, j, knot_tol_, &deg_ind, &nc, rows, &own)) return false;
  if (deg_ind == 1) return true;
  if (capped && !curve->rational) {
    // The root search gives feet only where the function is zero within
    // its rounding (when its expanded form is neither zero nor constant): a
    // span on which no such place lies within cap has no foot that counts.
    double d[3 * kMaxOrder], nn[6 * kMaxOrder], b[3 * kMaxOrder];
    perpendicularity_product(nc, rows, npoint, d, nn, b);
    if (perpendicular_roots_isolated(3 * (nc - 1) - 1, b) && feet_beyond(bez, d, nc, qpoint, cap)) return true;
  }
  const TRVshort nc_s = static_cast<TRVshort>(nc);
  TRVshort cnt = 0;
  double u = 0.0;
  int sd = 0;
  if (!nearest_perpendicular_foot(&own, &nc_s, rows, npoint, qpoint, &cnt, &u, &sd, factor(i, nc, rows)))
    return false;
  if (cnt == 0) return true;
  if (!map_foot(curve, j, u, knot_tol_, &out->par)) return false;
  double pt[3];
  curve_point(curve, out->par, pt, &own);
  if (own != 0) return false;
  out->dist = BSdistptpts(&own, pt, qpoint);
  if (own != 0 || !std::isfinite(out->dist)) return false;
  out->side = sd;
  out->foot = true;
  return true;
}

bool CurveFeet::bounded(const double *npoint, const double *qpoint, TRVshort *num_par, double *par, int *side) {
  const TRVlong logged = BSerrcount;
  const int k = curve_->order;
  // What the reference point's own size adds to the rounding.
  const double qreach = 1e-10 * (std::fabs(qpoint[0]) + std::fabs(qpoint[1]) + std::fabs(qpoint[2]));
  // A squared distance that no point computed on a span or node can come
  // below, from a lower bound of the distance to its hull and its reach.
  auto key_of = [qreach](double lower, double reach) {
    const double r = lower - reach - qreach;
    return r > 0.0 ? r * r * (1.0 - 1e-9) : 0.0;
  };
  auto box_lower = [qpoint](const double *box) { return box_distance(box, box + 3, qpoint); };
  // The distance beyond which no point computed on a span of that reach can
  // come within the squared distance upper, the reference point's rounding
  // taken as qround.
  auto cap_of = [](double upper, double reach, double qround) {
    return std::isfinite(upper) ? std::sqrt(upper) * (1.0 + 1e-9) + reach + qround : HUGE_VAL;
  };
  const double qclose = kCloseRounding * (std::fabs(qpoint[0]) + std::fabs(qpoint[1]) + std::fabs(qpoint[2]));
  auto push_item = [this](const Item &item) {
    items_.push_back(item);
    std::push_heap(items_.begin(), items_.end(), item_after);
  };
  auto push_node = [&](int id) {
    const Node &node = nodes_[static_cast<size_t>(id)];
    push_item(Item{key_of(box_lower(node.box), node.reach), -1, id});
  };
  // The pieces of a rational span are not halved (their Cartesian poles
  // would not hold them): its bound ends at the hull of its Bezier poles.
  const int last_stage = curve_->rational ? 1 : 2;
  items_.clear();
  sought_.clear();
  push_node(0);
  // An upper bound of the squared distance of BSperpa's answer: a span
  // with a foot is either visited by BSperpa, whose answer is then at
  // most as far, or left behind the span where BSperpa stops, whose box
  // distance is at least its answer's distance and at most this span's.
  double upper = HUGE_VAL;
  while (!items_.empty()) {
    std::pop_heap(items_.begin(), items_.end(), item_after);
    Item item = items_.back();
    items_.pop_back();
    if (item.key > upper) break;
    if (item.stage < 0) {
      const Node &node = nodes_[static_cast<size_t>(item.id)];
      if (node.left >= 0) {
        push_node(node.left);
        push_node(node.right);
        continue;
      }
      for (int i = node.first; i < node.first + node.count; ++i)
        push_item(Item{key_of(box_lower(boxes_[static_cast<size_t>(i)].data()), reach_[static_cast<size_t>(i)]), 0, i});
      continue;
    }
    // The span's bound narrows stage by stage while it stays the least.
    const double reach = reach_[static_cast<size_t>(item.id)];
    const double *b = std::isfinite(reach) ? bezier(item.id) : nullptr;
    bool later = false;
    double hull = std::nan("");  // the hull bound, when made on this visit
    while (b && item.stage < last_stage) {
      double lower = 0.0;
      if (item.stage == 0) {
        lower = hull_lower(reinterpret_cast<const double(*)[3]>(b), k, qpoint);
        hull = lower;
      } else {
        lower = pieces_lower(b, k, qpoint, cap_of(upper, reach, qreach), reach, qreach);
      }
      item.key = std::max(item.key, key_of(lower, reach));
      item.stage += 1;
      if (item.key > upper || (!items_.empty() && item.key > items_.front().key)) {
        later = true;
        break;
      }
    }
    if (later) {
      if (item.key <= upper) push_item(item);
      continue;
    }
    const auto &box = boxes_[static_cast<size_t>(item.id)];
    Sought found{0.0, item.id, false, 0.0, 0.0, 0};
    BSrc own = 0;
    BSbx3(&own, qpoint, box.data(), box.data() + 3, &found.boxd);
    ++sought_total_;
    // Only a foot within the upper bound can change the answer: a span with
    // none that near is passed over (see feet_beyond), measured with the
    // close bound of the rounding.
    double &close = close_reach_[static_cast<size_t>(item.id)];
    if (close < 0.0) close = span_reach(item.id, true);
    if (!seek(item.id, npoint, qpoint, b, cap_of(upper, close, qclose), hull, &found)) {
      BSerrcount = logged;
      return false;
    }
    sought_.push_back(found);
    if (found.foot) upper = std::min(upper, std::max(found.dist, found.boxd));
  }
  // BSperpa's walk over the spans sought, in its order.
  std::sort(sought_.begin(), sought_.end(), [](const Sought &a, const Sought &b) {
    return a.boxd < b.boxd || (a.boxd == b.boxd && a.pos < b.pos);
  });
  const Sought *answer = nullptr;
  double best = 0.0;
  for (const Sought &s : sought_) {
    if (!answer) {
      if (s.foot) {
        answer = &s;
        best = s.dist;
      }
      continue;
    }
    if (!(s.boxd < best)) break;
    if (s.foot && s.dist < best) {
      answer = &s;
      best = s.dist;
    }
  }
  if (answer) {
    *num_par = 1;
    *par = answer->par;
    *side = answer->side;
  }
  return true;
}

TRVboolean CurveFeet::perpa(BSrc *rc, const double *npoint, const double *qpoint, TRVshort *num_par, double *par,
                            int *side) {
  RcScope status(rc, "BSperpa");
  *num_par = 0;
  *side = 0;
  TRVbsp_curve *curve = curve_;
  // The span rows live in fixed buffers of 16 rows.
  if (curve->order < 2 || curve->order > kMaxOrder) return status.fail(BSINARG);
  if (!curve->rational) curve->weights = nullptr;
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  const double *t = curve->knots;
  const double sqtol = BSparameters[BSTOLSQDIST];
  double pt[3];
  if (!have_ends_) {
    curve_point(curve, t[k - 1], start_, status.ptr());
    if (status.failed()) return FALSE;
  }
  if (BSdistptpts(status.ptr(), npoint, start_) < sqtol) {
    *num_par = 1;
    *par = t[k - 1];
    *side = 1;
    return TRUE;
  }
  if (!have_ends_) {
    curve_point(curve, t[n], end_, status.ptr());
    if (status.failed()) return FALSE;
    have_ends_ = true;
  }
  if (BSdistptpts(status.ptr(), npoint, end_) < sqtol) {
    *num_par = 1;
    *par = t[n];
    *side = -1;
    return TRUE;
  }
  if (!spans(status.ptr())) return FALSE;
  const double knot_tol = knot_tol_;
  const int num = num_spans_;
  ++queries_;
  if (!tree_built_ && queries_ > 1 && !build_tree(status.ptr())) return FALSE;
  const bool finite = std::isfinite(qpoint[0]) && std::isfinite(qpoint[1]) && std::isfinite(qpoint[2]);
  if (tree_ok_ && finite && bounded_ok() && bounded(npoint, qpoint, num_par, par, side)) return TRUE;
  Order order(this, qpoint, tree_ok_ && finite, num);
  if (!order.ok()) return status.fail(BSNOSTKMEMORY);
  if (order.tree) {
    tree_start(qpoint);
  } else {
    // Ascending box distance, equal distances in ascending span order (the
    // order of the library's tag sort, in n log n for long curves).
    BScvspndst(curve, qpoint, num, index_->data(), order.boxd.data(), status.ptr());
    if (status.failed()) return FALSE;
    for (int i = 0; i < num; ++i) order.sorted[static_cast<size_t>(i)] = i;
    const double *boxd = order.boxd.data();
    std::stable_sort(order.sorted.data(), order.sorted.data() + num,
                     [boxd](int a, int b) { return boxd[a] < boxd[b]; });
  }
  BSpoly rows;
  int i = 0;
  double d = 0.0;
  int found_span = -1;
  while (order.next(&i, &d)) {
    const int j = span_index(i);
    int deg_ind = 0, nc = 0;
    if (!curves::span_power_form(curve, j, knot_tol, &deg_ind, &nc, rows, status.ptr())) return FALSE;
    if (deg_ind == 1) continue;
    const TRVshort nc_s = static_cast<TRVshort>(nc);
    ++sought_total_;
    if (!nearest_perpendicular_foot(status.ptr(), &nc_s, rows, npoint, qpoint, num_par, par, side, kept_factor(i, nc, rows)))
      return FALSE;
    if (*num_par > 0) {
      found_span = j;
      break;
    }
  }
  if (found_span < 0) return TRUE;
  if (!map_foot(curve, found_span, *par, knot_tol, par)) {
    *num_par = 0;
    return status.fail(BSNOSOLUTION);
  }
  if (order.taken >= num) return TRUE;
  curve_point(curve, *par, pt, status.ptr());
  if (status.failed()) return FALSE;
  double best = BSdistptpts(status.ptr(), pt, qpoint);
  while (order.peek(&d) && d < best) {
    order.next(&i, &d);
    const int j = span_index(i);
    int deg_ind = 0, nc = 0;
    if (!curves::span_power_form(curve, j, knot_tol, &deg_ind, &nc, rows, status.ptr())) return FALSE;
    if (deg_ind == 1) continue;
    const TRVshort nc_s = static_cast<TRVshort>(nc);
    TRVshort cnt = 0;
    double u = 0.0, p2 = 0.0;
    int sd = 0;
    ++sought_total_;
    if (!nearest_perpendicular_foot(status.ptr(), &nc_s, rows, npoint, qpoint, &cnt, &u, &sd, kept_factor(i, nc, rows)))
      return FALSE;
    if (cnt == 0) continue;
    if (!map_foot(curve, j, u, knot_tol, &p2)) return status.fail(BSNOSOLUTION);
    curve_point(curve, p2, pt, status.ptr());
    if (status.failed()) return FALSE;
    const double dd = BSdistptpts(status.ptr(), pt, qpoint);
    if (dd < best) {
      best = dd;
      *par = p2;
      *side = sd;
    }
  }
  return TRUE;
}

}  // namespace splinekit

TRVboolean BSperpa(BSrc *rc, TRVbsp_curve *curve, const double *npoint, const double *qpoint,
                   TRVshort *num_par, double *par, int *side) {
  splinekit::CurveFeet feet(curve);
  return feet.perpa(rc, npoint, qpoint, num_par, par, side);
}
