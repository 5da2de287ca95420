// The perpendicular foot from a point onto a curve whose curve point lies
// nearest a reference point: spans visited nearest pole box first, stopping as
// soon as no remaining box can hold a nearer foot.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/kernel.h"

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

// The span's feet lie on the span, which lies in the hull of its Bezier
// poles: a point computed on it lies in their box widened by the rounding of
// the poles and of the evaluation (far below 1e-10 of the coordinates), and
// by the step the evaluation may take past the span's end, where the
// parameter of a foot at the end is rounded beyond the knot (a few units in
// the last place of the knot, times the speed of the next span, which its
// poles and length bound). Not made for a rational curve, nor at an end knot
// of several copies (the curve may jump there).
void CurveFeet::make_bound(int i, Bound *b) const {
  b->state = -1;
  const TRVbsp_curve *curve = curve_;
  if (curve->rational) return;
  const int k = curve->order;
  const int j = span_index(i);
  const TRVlong n = curve->num_poles;
  const double *t = curve->knots;
  const bool last = j == n - 1;
  if (!last && !(t[j + 2] > t[j + 1])) return;
  double poles[3 * kMaxOrder], knots[2 * kMaxOrder];
  const int first = j - k + 1;
  std::copy(t + first, t + first + 2 * k, knots);
  std::copy(curve->poles + 3 * first, curve->poles + 3 * (first + k), poles);
  TRVbsp_curve bez{};
  bez.order = curve->order;
  bez.num_poles = k;
  bez.num_knots = 2 * k;
  bez.poles = poles;
  bez.knots = knots;
  BSrc own = 0;
  if (!BScnvtomkt(&own, &bez) || own != 0) return;
  const TRVlong kk = k;
  if (!BSbx2(&own, &kk, poles, nullptr, b->box, b->box + 3)) return;
  double size = 0.0;
  for (int m = 0; m < 3 * k; ++m) size = std::max(size, std::fabs(poles[m]));
  const long upto = last ? n - 1 : j + 1;
  for (long m = 3 * first; m < 3 * (upto + 1); ++m) size = std::max(size, std::fabs(curve->poles[m]));
  double margin = 1e-10 * size;
  if (!last) {
    const double speed = 2.0 * std::sqrt(3.0) * (k - 1) * size / (t[j + 2] - t[j + 1]);
    margin += speed * 8.0 * DBL_EPSILON * std::max(std::fabs(t[j]), std::fabs(t[j + 1]));
  }
  for (double v : b->box)
    if (!std::isfinite(v)) return;
  if (!std::isfinite(margin)) return;
  b->margin = margin;
  b->state = 1;
}

bool CurveFeet::beyond(int i, const double *q, double best) {
  // Kept for the calls to come once the tree is there; made for this call
  // alone before.
  Bound own_bound;
  Bound &b = tree_ok_ ? bounds_[static_cast<size_t>(i)] : own_bound;
  if (b.state == 0) make_bound(i, &b);
  if (b.state < 0 || !std::isfinite(best)) return false;
  double reach = b.margin;
  for (int c = 0; c < 3; ++c) {
    if (!std::isfinite(q[c])) return false;
    reach += 1e-10 * std::fabs(q[c]);
  }
  double lb = 0.0;
  BSrc own = 0;
  BSbx3(&own, q, b.box, b.box + 3, &lb);
  const double r = std::sqrt(lb) - reach;
  return r > 0.0 && r * r * (1.0 - 1e-9) > best;
}

// A tree over the span boxes: each node holds the box around its spans and
// the least of their positions in index_. Taken best first by (box distance,
// least position), the spans come out in ascending box distance with equal
// distances in position order, as the stable sort gives them: a node's box
// holds its spans' boxes, so its distance (the same rounded operations on
// bounds at least as wide) is at most theirs, and its least position at
// most theirs.
bool CurveFeet::build_tree(BSrc *rc) {
  const int num = num_spans_;
  tree_built_ = true;
  if (num <= kSortedSpans) return true;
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
  bounds_.assign(static_cast<size_t>(num), Bound{});
  tree_ok_ = true;
  members_.resize(static_cast<size_t>(num));
  for (int i = 0; i < num; ++i) members_[static_cast<size_t>(i)] = i;
  nodes_.clear();
  nodes_.reserve(static_cast<size_t>(2 * (num / kBucket + 1)));
  build_node(0, num);
  return true;
}

int CurveFeet::build_node(int first, int count) {
  const int id = static_cast<int>(nodes_.size());
  nodes_.push_back(Node{});
  Node node{};
  node.first = first;
  node.count = count;
  node.least = members_[static_cast<size_t>(first)];
  for (int c = 0; c < 6; ++c) node.box[c] = boxes_[static_cast<size_t>(node.least)][c];
  for (int m = first; m < first + count; ++m) {
    const int i = members_[static_cast<size_t>(m)];
    const auto &b = boxes_[static_cast<size_t>(i)];
    node.least = std::min(node.least, i);
    for (int c = 0; c < 3; ++c) {
      node.box[c] = std::min(node.box[c], b[c]);
      node.box[3 + c] = std::max(node.box[3 + c], b[3 + c]);
    }
  }
  if (count > kBucket) {
    int axis = 0;
    for (int c = 1; c < 3; ++c)
      if (node.box[3 + c] - node.box[c] > node.box[3 + axis] - node.box[axis]) axis = c;
    const int half = count / 2;
    auto centre = [&](int i) {
      const auto &b = boxes_[static_cast<size_t>(i)];
      return b[axis] + b[3 + axis];
    };
    std::nth_element(members_.begin() + first, members_.begin() + first + half, members_.begin() + first + count,
                     [&](int a, int b) { return centre(a) < centre(b) || (centre(a) == centre(b) && a < b); });
    node.left = build_node(first, half);
    node.right = build_node(first + half, count - half);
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
      for (int m = n.first; m < n.first + n.count; ++m) push(q, -1, members_[static_cast<size_t>(m)]);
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
  Order order(this, qpoint,
              tree_ok_ && std::isfinite(qpoint[0]) && std::isfinite(qpoint[1]) && std::isfinite(qpoint[2]), num);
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
    if (!BSperpr1(status.ptr(), &nc_s, rows, npoint, qpoint, num_par, par, side)) return FALSE;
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
    if (beyond(i, qpoint, best)) continue;
    const int j = span_index(i);
    int deg_ind = 0, nc = 0;
    if (!curves::span_power_form(curve, j, knot_tol, &deg_ind, &nc, rows, status.ptr())) return FALSE;
    if (deg_ind == 1) continue;
    const TRVshort nc_s = static_cast<TRVshort>(nc);
    TRVshort cnt = 0;
    double u = 0.0, p2 = 0.0;
    int sd = 0;
    if (!BSperpr1(status.ptr(), &nc_s, rows, npoint, qpoint, &cnt, &u, &sd)) return FALSE;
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
