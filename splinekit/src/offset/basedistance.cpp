// Whether points of an offset lie at the offset distance from its base
// curve, seen from above: a polyline of the base in a grid answers most
// points at once, Bezier pieces of the base's spans most of the rest, the
// base itself the few that lie at the mark within rounding.
//
// Every bound here rests on one property of a Bezier piece whose weights
// are positive: its point at u is the combination of its Cartesian poles Q_j
// with the weights l_j(u) = B_j(u) w_j / sum_i B_i(u) w_i, which are not
// negative and sum to 1. So the piece lies in the hull of its poles; and the
// point of its chord with the same weights on the chord's points L_j (at the
// fractions j / (n - 1)) lies within max |Q_j - L_j| of it and runs from one
// end of the chord to the other as u does: the piece and its chord lie
// within that distance of each other, both ways.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/intersect.h"
#include "splinekit/internal/offset.h"

namespace splinekit::off {

namespace {

// Most polyline points the base is sampled into; a base that asks for more
// keeps the deviation it reached and has more points measured on itself.
constexpr std::size_t kMostPoints = 200000;
// Deepest halving of a quarter of a span while the polyline is sampled.
constexpr int kMostHalvings = 12;
// Deepest halving of a span's piece while a point is judged, and the most
// pieces one point may look at before it is measured on the curve.
constexpr int kDeepestPiece = 48;
constexpr int kMostPieces = 400;
// Allowance for rounding, relative to the size of the coordinates: the
// halved poles, the chords and the distances are computed within a few
// hundred rounding steps of the sizes at hand, and BSmdstptcv's distance
// within a few more, far below this.
constexpr double kRounding = 1e-13;
// Spans in a leaf of the tree of pole boxes.
constexpr int kLeafSpans = 4;
// Segments in a leaf of the tree of polyline segments.
constexpr std::size_t kLeafSegments = 8;
// Cells the rings round a point may look at before the tree of segments
// takes over (far from the polyline, or off its grid, the rings grow long
// and mostly empty).
constexpr long kMostRingCells = 256;
// Cells the rings may look at for a segment nearer than the search needs,
// where the rings it must walk without one would spend the budget.
constexpr long kSpentRingCells = 32;
// Segments the cells that hold any may hold on average for the rings to
// serve before the tree. The grid has about as many cells as segments over
// the polyline's box, but a curve passes through few of them: a fine
// polyline crowds tens of segments into every cell it crosses, and every
// cell the rings look at costs a distance to each of them, where the tree
// reaches the few segments near a point down its boxes.
constexpr double kRingCellSegments = 8.0;

// Squared distance from p to the segment from a to b.
double seg_dist2(const double *p, const double *a, const double *b) {
  const double vx = b[0] - a[0], vy = b[1] - a[1], len2 = vx * vx + vy * vy;
  double t = len2 > 0.0 ? ((p[0] - a[0]) * vx + (p[1] - a[1]) * vy) / len2 : 0.0;
  t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
  const double dx = a[0] + t * vx - p[0], dy = a[1] + t * vy - p[1];
  return dx * dx + dy * dy;
}

// How far a piece and its chord may lie from each other (in the plane):
// the largest distance of a pole from its point of the chord.
double chord_deviation(const BezierPiece &x) {
  const int n = x.n;
  const double *a = x.p[0], *b = x.p[n - 1];
  double e2 = 0.0;
  for (int j = 1; j + 1 < n; ++j) {
    const double f = static_cast<double>(j) / (n - 1);
    const double dx = x.p[j][0] - (a[0] + f * (b[0] - a[0]));
    const double dy = x.p[j][1] - (a[1] + f * (b[1] - a[1]));
    e2 = std::max(e2, dx * dx + dy * dy);
  }
  return std::sqrt(e2);
}

// Squared distance from p to the box lo..hi (x and y).
double box_gap2(const double *p, const double *lo, const double *hi) {
  const double dx = std::max({lo[0] - p[0], 0.0, p[0] - hi[0]});
  const double dy = std::max({lo[1] - p[1], 0.0, p[1] - hi[1]});
  return dx * dx + dy * dy;
}

// A lower bound of the squared distance from p to a piece: the larger of
// the distances from p to the box of its poles along the axes and to the
// box along and across its chord, both of which hold its hull.
double hull_gap2(const double *p, const BezierPiece &x) {
  const int n = x.n;
  double lo[2] = {x.p[0][0], x.p[0][1]}, hi[2] = {lo[0], lo[1]};
  for (int j = 1; j < n; ++j)
    for (int c = 0; c < 2; ++c) {
      lo[c] = std::min(lo[c], x.p[j][c]);
      hi[c] = std::max(hi[c], x.p[j][c]);
    }
  const double axes = box_gap2(p, lo, hi);
  const double *a = x.p[0];
  double ux = x.p[n - 1][0] - a[0], uy = x.p[n - 1][1] - a[1];
  const double len = std::hypot(ux, uy);
  if (!(len > 0.0) || !std::isfinite(len)) return axes;
  ux /= len;
  uy /= len;
  double along[2] = {HUGE_VAL, -HUGE_VAL}, across[2] = {HUGE_VAL, -HUGE_VAL};
  for (int j = 0; j < n; ++j) {
    const double dx = x.p[j][0] - a[0], dy = x.p[j][1] - a[1];
    const double s = dx * ux + dy * uy, t = dy * ux - dx * uy;
    along[0] = std::min(along[0], s);
    along[1] = std::max(along[1], s);
    across[0] = std::min(across[0], t);
    across[1] = std::max(across[1], t);
  }
  const double dx = p[0] - a[0], dy = p[1] - a[1];
  const double q[2] = {dx * ux + dy * uy, dy * ux - dx * uy};
  const double lo2[2] = {along[0], across[0]}, hi2[2] = {along[1], across[1]};
  return std::max(axes, box_gap2(q, lo2, hi2));
}

// Squared distances from p to the ends of a piece (points of the curve).
double end_dist2(const double *p, const BezierPiece &x) {
  const double *a = x.p[0], *b = x.p[x.n - 1];
  const double da = (a[0] - p[0]) * (a[0] - p[0]) + (a[1] - p[1]) * (a[1] - p[1]);
  const double db = (b[0] - p[0]) * (b[0] - p[0]) + (b[1] - p[1]) * (b[1] - p[1]);
  return std::min(da, db);
}

// The cells the walk over the rings round a point may look at before the
// tree answers (see rings_within). Until a segment nearer than `enough` is
// met, every segment met lies at least `enough` away, so the walk runs
// through each ring whose bound lies within both reach and `enough` (and
// through the first ring, from `first` on, whatever its bound to
// segments); the cells of a ring are counted as the walk counts them, those
// off the grid among them. Where those rings alone hold more cells than the
// walk may look at, it ends either on such a segment or on its spent
// budget, and the tree may answer sooner, as it would after the walk (any
// distance it finds below `enough` tells the caller the same): the walk
// gets a few cells to meet such a segment, none where there is no `enough`.
long ring_budget(long first, long last, long cx, long cy, long gx, long gy, double cell, double reach,
                 double enough2) {
  long sure = 0;
  for (long r = first; r <= last; ++r) {
    if (r >= 1) {
      const double bound = (r - 1) * cell;
      if (bound > reach || (r > first && bound * bound > enough2)) break;
    }
    if (r == 0) {
      sure += 1;
    } else {
      const long x0 = std::max(cx - r, 0L), x1 = std::min(cx + r, gx);
      const long y0 = std::max(cy - r + 1, 0L), y1 = std::min(cy + r - 1, gy);
      sure += 2 * (x1 - x0 + 1) + 2 * (y1 - y0 + 1);
    }
    if (sure > kMostRingCells) return enough2 > 0.0 ? kSpentRingCells : 0;
  }
  return kMostRingCells;
}

}  // namespace

// The Bezier pieces of the flat curve's non-empty spans, a tree of their
// pole boxes, the pieces a point is judged by, and the work of the nearest
// point search on the curve, kept from point to point.
struct BaseDistance::Pieces {
  struct Node {
    double lo[2], hi[2];
    int first, count;  // its spans
    int left = -1, right = -1;
  };
  struct Item {
    BezierPiece x;
    double gap2;  // lower bound of its squared distance from the point
    int depth;
  };
  std::vector<BezierPiece> spans;
  std::vector<Node> nodes;
  std::vector<int> todo;
  std::vector<Item> stack;

  int build(int first, int count) {
    Node node{};
    node.first = first;
    node.count = count;
    node.lo[0] = node.lo[1] = HUGE_VAL;
    node.hi[0] = node.hi[1] = -HUGE_VAL;
    for (int s = first; s < first + count; ++s)
      for (int j = 0; j < spans[s].n; ++j)
        for (int c = 0; c < 2; ++c) {
          node.lo[c] = std::min(node.lo[c], spans[s].p[j][c]);
          node.hi[c] = std::max(node.hi[c], spans[s].p[j][c]);
        }
    const int at = static_cast<int>(nodes.size());
    nodes.push_back(node);
    if (count > kLeafSpans) {
      const int half = count / 2;
      const int l = build(first, half);
      const int r = build(first + half, count - half);
      nodes[at].left = l;
      nodes[at].right = r;
    }
    return at;
  }
};

BaseDistance::BaseDistance() = default;
BaseDistance::~BaseDistance() = default;

bool BaseDistance::init(const TRVbsp_curve *base, double deviation, BSrc *rc) {
  if (!copy_new(base, &flat_, rc)) return false;
  zero_heights(flat_.cv);
  nearest_.reset();
  last_mark_ = -1.0;
  xy_.clear();
  jump_.clear();
  start_.clear();
  seg_.clear();
  empty_rings_.clear();
  seg_nodes_.clear();
  has_grid_ = false;
  pieces_.reset();
  dev_ = HUGE_VAL;
  size_ = 0.0;
  const TRVbsp_curve *cv = flat_.cv;
  // The pieces hold the curve only where every weight is positive.
  if (cv->order < 2 || cv->order > BS_MAX_SPAN_ORDER) return true;
  for (TRVlong i = 0; i < cv->num_poles; ++i) {
    if (cv->rational && !(cv->weights[i] > 0.0 && std::isfinite(cv->weights[i]))) return true;
    for (int c = 0; c < 2; ++c)
      if (!std::isfinite(cv->poles[3 * i + c])) return true;
  }
  auto pieces = std::make_unique<Pieces>();
  for (TRVlong s = cv->order - 1; s < cv->num_poles; ++s) {
    if (!(cv->knots[s + 1] > cv->knots[s])) continue;
    pieces->spans.emplace_back();
    span_piece(cv, static_cast<int>(s), &pieces->spans.back());
  }
  if (pieces->spans.empty()) return true;
  for (const BezierPiece &x : pieces->spans)
    for (int j = 0; j < x.n; ++j) {
      if (!std::isfinite(x.p[j][0]) || !std::isfinite(x.p[j][1])) return true;
      size_ = std::max({size_, std::fabs(x.p[j][0]), std::fabs(x.p[j][1])});
    }
  // The polyline: each span from its 4 quarters, a piece halved while it
  // may stray farther than the deviation asked from its chord (its halves
  // made in place, left before right).
  double dev = 0.0;
  auto add = [&](const BezierPiece &x, int depth, auto &&self) -> void {
    const double e = chord_deviation(x);
    if (e > deviation && depth < kMostHalvings && xy_.size() / 2 < kMostPoints) {
      BezierPiece l, r;
      halve(x, &l, &r);
      self(l, depth + 1, self);
      self(r, depth + 1, self);
      return;
    }
    dev = std::max(dev, e);
    const double *b = x.p[x.n - 1];
    xy_.insert(xy_.end(), {b[0], b[1]});
  };
  for (const BezierPiece &whole : pieces->spans) {
    const double *a = whole.p[0];
    if (xy_.empty()) {
      xy_.insert(xy_.end(), {a[0], a[1]});
    } else if (xy_[xy_.size() - 2] != a[0] || xy_.back() != a[1]) {
      // The span starts apart from where the last one ended (a jump, or
      // rounding): the segment between them is marked as no part of it.
      xy_.insert(xy_.end(), {a[0], a[1]});
      jump_.resize(xy_.size() / 2 - 1, 0);
      jump_.back() = 1;
    }
    BezierPiece h[2], q[2];
    halve(whole, &h[0], &h[1]);
    for (const BezierPiece &half : h) {
      halve(half, &q[0], &q[1]);
      add(q[0], 0, add);
      add(q[1], 0, add);
    }
  }
  const std::size_t n = xy_.size() / 2;
  jump_.resize(n > 1 ? n - 1 : 0, 0);
  dev_ = dev;
  pieces->build(0, static_cast<int>(pieces->spans.size()));
  pieces_ = std::move(pieces);
  // The polyline's box.
  lo_[0] = hi_[0] = xy_[0];
  lo_[1] = hi_[1] = xy_[1];
  for (std::size_t i = 1; i < n; ++i) {
    lo_[0] = std::min(lo_[0], xy_[2 * i]);
    hi_[0] = std::max(hi_[0], xy_[2 * i]);
    lo_[1] = std::min(lo_[1], xy_[2 * i + 1]);
    hi_[1] = std::max(hi_[1], xy_[2 * i + 1]);
  }
  const std::size_t segs = n > 1 ? n - 1 : 0;
  if (segs > 0) build_segment_node(0, segs);
  // The grid serves the search round a point where the polyline is closed
  // (the side of a point is told from it, its ties broken by its rings);
  // an open polyline is searched through the tree alone, which answers the
  // same (every search ends at the nearest segment within reach, or at one
  // nearer than asked), without the grid's cost of building.
  if (cv->phy_closed) build_grid();
  return true;
}

void BaseDistance::keep_side(int side) {
  side_ = side;
  if (side != 0 && !has_grid_) build_grid();
}

void BaseDistance::build_grid() {
  const std::size_t n = xy_.size() / 2;
  if (n == 0) return;
  has_grid_ = true;
  // The grid: about as many cells as segments, square.
  const double w = hi_[0] - lo_[0], h = hi_[1] - lo_[1];
  const double side = std::max(std::sqrt(std::max(w * h, 0.0) / std::max<double>(n, 1.0)),
                               std::max(w, h) / 256.0);
  cell_ = side > 0.0 && std::isfinite(side) ? side : 1.0;
  nx_ = std::max(1, static_cast<int>(std::min(w / cell_, 512.0)) + 1);
  ny_ = std::max(1, static_cast<int>(std::min(h / cell_, 512.0)) + 1);
  start_.assign(static_cast<std::size_t>(nx_) * ny_ + 1, 0);
  auto cells = [&](std::size_t i, auto &&f) {
    const double *a = &xy_[2 * i], *b = &xy_[2 * i + 2];
    const int x0 = cell_x(std::min(a[0], b[0])), x1 = cell_x(std::max(a[0], b[0]));
    const int y0 = cell_y(std::min(a[1], b[1])), y1 = cell_y(std::max(a[1], b[1]));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) f(static_cast<std::size_t>(y) * nx_ + x);
  };
  const std::size_t segs = n > 1 ? n - 1 : 0;
  for (std::size_t i = 0; i < segs; ++i)
    if (!jump_[i]) cells(i, [&](std::size_t c) { ++start_[c + 1]; });
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  seg_.assign(start_.back(), 0);
  std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t i = 0; i < segs; ++i)
    if (!jump_[i]) cells(i, [&](std::size_t c) { seg_[fill[c]++] = static_cast<std::uint32_t>(i); });
  // Both searches find the same segment (ties go to the one the rings meet
  // first), so the cheaper serves.
  std::size_t held = 0;
  for (std::size_t c = 0; c + 1 < start_.size(); ++c) held += start_[c + 1] > start_[c] ? 1 : 0;
  rings_serve_ = static_cast<double>(seg_.size()) <= kRingCellSegments * static_cast<double>(held);
  // Rings of cells (Chebyshev distance) from each cell to the nearest one
  // that holds a segment: two sweeps over the grid.
  empty_rings_.assign(start_.size() - 1, 0);
  const int far = nx_ + ny_;
  for (int y = 0; y < ny_; ++y)
    for (int x = 0; x < nx_; ++x) {
      const std::size_t c = static_cast<std::size_t>(y) * nx_ + x;
      int v = start_[c + 1] > start_[c] ? 0 : far;
      if (v != 0) {
        if (x > 0) v = std::min(v, empty_rings_[c - 1] + 1);
        if (y > 0) {
          v = std::min(v, empty_rings_[c - nx_] + 1);
          if (x > 0) v = std::min(v, empty_rings_[c - nx_ - 1] + 1);
          if (x + 1 < nx_) v = std::min(v, empty_rings_[c - nx_ + 1] + 1);
        }
      }
      empty_rings_[c] = v;
    }
  for (int y = ny_ - 1; y >= 0; --y)
    for (int x = nx_ - 1; x >= 0; --x) {
      const std::size_t c = static_cast<std::size_t>(y) * nx_ + x;
      int v = empty_rings_[c];
      if (x + 1 < nx_) v = std::min(v, empty_rings_[c + 1] + 1);
      if (y + 1 < ny_) {
        v = std::min(v, empty_rings_[c + nx_] + 1);
        if (x + 1 < nx_) v = std::min(v, empty_rings_[c + nx_ + 1] + 1);
        if (x > 0) v = std::min(v, empty_rings_[c + nx_ - 1] + 1);
      }
      empty_rings_[c] = v;
    }
}

int BaseDistance::build_segment_node(std::size_t first, std::size_t count) {
  SegmentNode node{};
  node.first = first;
  node.count = count;
  node.left = node.right = -1;
  node.lo[0] = node.lo[1] = HUGE_VAL;
  node.hi[0] = node.hi[1] = -HUGE_VAL;
  const int at = static_cast<int>(seg_nodes_.size());
  seg_nodes_.push_back(node);
  if (count > kLeafSegments) {
    // The box of the two halves' boxes.
    const std::size_t half = count / 2;
    const int l = build_segment_node(first, half);
    const int r = build_segment_node(first + half, count - half);
    SegmentNode &made = seg_nodes_[at];
    made.left = l;
    made.right = r;
    for (int c = 0; c < 2; ++c) {
      made.lo[c] = std::min(seg_nodes_[l].lo[c], seg_nodes_[r].lo[c]);
      made.hi[c] = std::max(seg_nodes_[l].hi[c], seg_nodes_[r].hi[c]);
    }
    return at;
  }
  SegmentNode &leaf = seg_nodes_[at];
  for (std::size_t i = first; i < first + count; ++i) {
    if (jump_[i]) continue;
    for (std::size_t e = i; e <= i + 1; ++e)
      for (int c = 0; c < 2; ++c) {
        leaf.lo[c] = std::min(leaf.lo[c], xy_[2 * e + c]);
        leaf.hi[c] = std::max(leaf.hi[c], xy_[2 * e + c]);
      }
  }
  return at;
}

int BaseDistance::cell_x(double x) const {
  const double c = std::floor((x - lo_[0]) / cell_);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(nx_ - 1)));
}

int BaseDistance::cell_y(double y) const {
  const double c = std::floor((y - lo_[1]) / cell_);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(ny_ - 1)));
}

double BaseDistance::polyline_within(const double *p, double reach, double enough, std::size_t *nearest) const {
  const std::size_t n = xy_.size() / 2;
  if (nearest) *nearest = 0;
  if (n == 1) return std::hypot(xy_[0] - p[0], xy_[1] - p[1]);
  if (seg_nodes_.empty()) return HUGE_VAL;
  double found = 0.0;
  if (searches_rings_first() && rings_within(p, reach, enough, nearest, &found)) return found;
  // The segment boxes nearest first. A box farther than the best distance
  // found, or than reach, holds no nearer segment; the allowance keeps every
  // segment whose computed distance may round to the best (or below it).
  const double enough2 = enough > 0.0 ? enough * enough : -1.0;
  const double reach2 = reach < HUGE_VAL ? reach * reach : HUGE_VAL;
  const double size = std::max({std::fabs(lo_[0]), std::fabs(lo_[1]), std::fabs(hi_[0]), std::fabs(hi_[1]),
                                std::fabs(p[0]), std::fabs(p[1])});
  const double tiny = 1e-28 * size * size;
  double best2 = HUGE_VAL;
  seg_tied_.clear();
  seg_stack_.assign(1, 0);
  while (!seg_stack_.empty()) {
    const SegmentNode &node = seg_nodes_[static_cast<std::size_t>(seg_stack_.back())];
    seg_stack_.pop_back();
    const double limit = std::min(best2, reach2);
    if (box_gap2(p, node.lo, node.hi) > limit + 1e-12 * limit + tiny) continue;
    if (node.left >= 0) {
      const SegmentNode &l = seg_nodes_[static_cast<std::size_t>(node.left)];
      const SegmentNode &r = seg_nodes_[static_cast<std::size_t>(node.right)];
      const bool left_first = box_gap2(p, l.lo, l.hi) <= box_gap2(p, r.lo, r.hi);
      seg_stack_.push_back(left_first ? node.right : node.left);
      seg_stack_.push_back(left_first ? node.left : node.right);
      continue;
    }
    for (std::size_t i = node.first; i < node.first + node.count; ++i) {
      if (jump_[i]) continue;
      const double e2 = seg_dist2(p, &xy_[2 * i], &xy_[2 * i + 2]);
      if (e2 < best2) {
        best2 = e2;
        if (nearest) seg_tied_.assign(1, i);
        if (best2 < enough2) return std::sqrt(best2);
      } else if (nearest && e2 == best2) {
        seg_tied_.push_back(i);
      }
    }
  }
  if (nearest && !seg_tied_.empty()) {
    std::size_t at_vertex = 0;
    *nearest = seg_tied_.size() == 1           ? seg_tied_[0]
               : tied_at_vertex(p, &at_vertex) ? at_vertex
                                               : first_in_rings(p, seg_tied_);
  }
  return std::sqrt(best2);
}

bool BaseDistance::tied_at_vertex(const double *p, std::size_t *first) const {
  if (seg_tied_.size() != 2) return false;
  const std::size_t last = xy_.size() / 2 - 2;
  std::size_t j = std::min(seg_tied_[0], seg_tied_[1]), k = std::max(seg_tied_[0], seg_tied_[1]);
  if (j == 0 && k == last && last > 1) std::swap(j, k);  // round the seam: last, then 0
  else if (k != j + 1) return false;
  // The parameter of p's foot on each segment's line, as the side test
  // takes it: past the end of the first and before the start of the second.
  auto along = [&](std::size_t i) {
    const double *a = &xy_[2 * i], *b = &xy_[2 * i + 2];
    const double vx = b[0] - a[0], vy = b[1] - a[1], len2 = vx * vx + vy * vy;
    return len2 > 0.0 ? ((p[0] - a[0]) * vx + (p[1] - a[1]) * vy) / len2 : std::nan("");
  };
  if (!(along(j) >= 1.0 && along(k) <= 0.0)) return false;
  *first = j;
  return true;
}

bool BaseDistance::rings_within(const double *p, double reach, double enough, std::size_t *nearest,
                                double *found) const {
  // The cells in rings round p's own, nearest first: a segment nearer than
  // `enough` is mostly met in the first rings,
  // and no cell of a ring farther than the best distance found, or than
  // reach, can hold a nearer segment.
  const double fx = std::clamp(std::floor((p[0] - lo_[0]) / cell_), -1e9, 1e9);
  const double fy = std::clamp(std::floor((p[1] - lo_[1]) / cell_), -1e9, 1e9);
  const long cx = static_cast<long>(fx), cy = static_cast<long>(fy);
  const long gx = nx_ - 1, gy = ny_ - 1;
  // Off the grid most cells of the rings lie off it too: the tree serves.
  if (cx < 0 || cx > gx || cy < 0 || cy > gy) return false;
  // From a cell of the grid, the rings up to the nearest cell that holds a
  // segment are empty.
  const long first = empty_rings_[static_cast<std::size_t>(cy) * nx_ + static_cast<std::size_t>(cx)];
  const long last = first + static_cast<long>(std::min(std::ceil(reach / cell_), 1e6)) + 1;
  double best2 = HUGE_VAL;
  const double enough2 = enough > 0.0 ? enough * enough : -1.0;
  // Where the rings round p would spend the budget, the tree answers sooner
  // (ring_budget). The rings it counts lie within ring 7 where `first` does
  // and reach and `enough` come within 5.5 cells: 225 cells at most, within
  // the budget.
  long budget = first > 7 || !(std::min(reach, std::max(enough, 0.0)) < 5.5 * cell_)
                    ? ring_budget(first, last, cx, cy, gx, gy, cell_, reach, enough2)
                    : kMostRingCells;
  if (budget == 0) return false;
  // False once a segment nearer than `enough` is met, or the budget is spent.
  auto visit = [&](long x, long y) {
    if (--budget < 0) return false;
    if (x < 0 || x > gx || y < 0 || y > gy) return true;
    const std::size_t c = static_cast<std::size_t>(y) * nx_ + static_cast<std::size_t>(x);
    for (std::size_t k = start_[c]; k < start_[c + 1]; ++k) {
      const std::size_t i = seg_[k];
      const double e2 = seg_dist2(p, &xy_[2 * i], &xy_[2 * i + 2]);
      if (e2 < best2) {
        best2 = e2;
        if (nearest) *nearest = i;
      }
    }
    return !(best2 < enough2);
  };
  for (long r = first; r <= last; ++r) {
    if (r >= 1) {
      const double bound = (r - 1) * cell_;
      if (bound > reach || bound * bound > best2) break;
    }
    bool on = true;
    if (r == 0) {
      on = visit(cx, cy);
    } else {
      const long x0 = std::max(cx - r, 0L), x1 = std::min(cx + r, gx);
      const long y0 = std::max(cy - r + 1, 0L), y1 = std::min(cy + r - 1, gy);
      for (long x = x0; x <= x1 && on; ++x) on = visit(x, cy - r) && visit(x, cy + r);
      for (long y = y0; y <= y1 && on; ++y) on = visit(cx - r, y) && visit(cx + r, y);
    }
    if (!on) {
      if (budget < 0) return false;
      break;
    }
  }
  *found = std::sqrt(best2);
  return true;
}

std::size_t BaseDistance::first_in_rings(const double *p, const std::vector<std::size_t> &tied) const {
  // The rings of cells round p's cell (which may lie off the grid): ring r
  // holds the cells r apart in x or y; its top and bottom rows are met
  // first, by ascending x (top before bottom), then its left and right
  // columns between them, by ascending y (left before right); each cell's
  // segments in ascending order.
  const double fx = std::clamp(std::floor((p[0] - lo_[0]) / cell_), -1e9, 1e9);
  const double fy = std::clamp(std::floor((p[1] - lo_[1]) / cell_), -1e9, 1e9);
  const long cx = static_cast<long>(fx), cy = static_cast<long>(fy);
  const long gx = nx_ - 1, gy = ny_ - 1;
  struct Rank {
    long ring, place;
    std::size_t pos;
    bool operator<(const Rank &o) const {
      return ring != o.ring ? ring < o.ring : (place != o.place ? place < o.place : pos < o.pos);
    }
  };
  std::size_t pick = tied[0];
  bool have = false;
  Rank best{};
  for (std::size_t i : tied) {
    const double *a = &xy_[2 * i], *b = &xy_[2 * i + 2];
    const int x0 = cell_x(std::min(a[0], b[0])), x1 = cell_x(std::max(a[0], b[0]));
    const int y0 = cell_y(std::min(a[1], b[1])), y1 = cell_y(std::max(a[1], b[1]));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t c = static_cast<std::size_t>(y) * nx_ + x;
        std::size_t pos = start_[c];
        while (pos < start_[c + 1] && seg_[pos] != i) ++pos;
        const long r = std::max(std::labs(x - cx), std::labs(y - cy));
        long place = 0;
        if (r > 0) {
          if (y == cy - r || y == cy + r) {
            place = 2 * (x - std::max(cx - r, 0L)) + (y == cy + r ? 1 : 0);
          } else {
            place = 4 * (gx + 2) + 2 * (y - std::max(cy - r + 1, 0L)) + (x == cx + r ? 1 : 0);
          }
        }
        const Rank rank{r, place, pos};
        if (!have || rank < best) {
          best = rank;
          pick = i;
          have = true;
        }
      }
  }
  (void)gy;
  return pick;
}

bool BaseDistance::beyond(const double *p, double off_line, std::size_t i) const {
  const std::size_t n = xy_.size() / 2;
  if (n < 4) return false;
  // The side of p seen from segment j: the sign of the cross product of its
  // direction with p less its nearest point, where that lies clearly off
  // the segment's line (0 otherwise).
  auto side_from = [&](std::size_t j) {
    const double *a = &xy_[2 * j], *b = &xy_[2 * j + 2];
    const double vx = b[0] - a[0], vy = b[1] - a[1], len = std::hypot(vx, vy);
    if (!(len > 0.0)) return 0;
    const double c = (vx * (p[1] - a[1]) - vy * (p[0] - a[0])) / len;
    if (std::fabs(c) <= dev_) return 0;
    return c < 0.0 ? 1 : -1;  // right of the segment: +1
  };
  // At a vertex the segments on both sides of it have their say (round
  // the seam of the closed polyline).
  const double *a = &xy_[2 * i], *b = &xy_[2 * i + 2];
  const double vx = b[0] - a[0], vy = b[1] - a[1], len2 = vx * vx + vy * vy;
  const double t = len2 > 0.0 ? ((p[0] - a[0]) * vx + (p[1] - a[1]) * vy) / len2 : 0.0;
  std::size_t others[2] = {i, i};
  const std::size_t last = n - 2;
  if (t <= 0.0) others[1] = i == 0 ? last : i - 1;
  if (t >= 1.0) others[1] = i == last ? 0 : i + 1;
  bool says = true;
  for (std::size_t j : others) says = says && side_from(j) == -side_;
  // The segments' sides are local: where the polyline folds back near p
  // (a hook turned over onto its own leg, the tip of a spike) both may put
  // a point of the side kept beyond it. A point clearly off the polyline
  // that they put beyond is told by the crossings.
  if (!(off_line > dev_) || (!says && !crossings_)) return says;
  // Inside when a ray from p in +x crosses the closed polyline an odd
  // number of times; the inside lies left of a counter-clockwise polyline.
  bool inside = false;
  double area = 0.0;
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const double *a = &xy_[2 * j], *b = &xy_[2 * j + 2];
    area += a[0] * b[1] - b[0] * a[1];
    if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]))
      inside = !inside;
  }
  const int inner = area > 0.0 ? -1 : 1;
  return (inside ? inner : -inner) == -side_;
}

int BaseDistance::by_pieces(const double *p, double mark, double margin) {
  Pieces &w = *pieces_;
  const double far = mark + margin, near = mark - margin;
  const double near2 = near > 0.0 ? near * near : -1.0;
  // Pieces are looked at while their hulls come within `reach` of p: the
  // far side of the mark until a point of the curve is met nearer than
  // that (the point can then no longer be told beyond the mark), the near
  // side after.
  double reach2 = far * far;
  bool open = false;
  // Whether a piece's end e lies nearer than the mark allows; false when it
  // rules out the far answer only.
  auto end_near = [&](double e2) {
    if (e2 < near2) return true;
    if (e2 < reach2) {
      open = true;
      reach2 = near2;
    }
    return false;
  };
  w.stack.clear();
  w.todo.assign(1, 0);
  while (!w.todo.empty()) {
    const Pieces::Node &node = w.nodes[w.todo.back()];
    w.todo.pop_back();
    if (!(box_gap2(p, node.lo, node.hi) < reach2)) continue;
    if (node.left >= 0) {
      w.todo.push_back(node.right);
      w.todo.push_back(node.left);
      continue;
    }
    for (int s = node.first; s < node.first + node.count; ++s) {
      const BezierPiece &x = w.spans[s];
      if (end_near(end_dist2(p, x))) return 0;
      const double g = hull_gap2(p, x);
      if (g < reach2) w.stack.push_back({x, g, 0});
    }
  }
  // Nearest pieces first, so that a point of the curve nearer than the mark
  // is met early; a piece is halved until its hull lies beyond the reach or
  // an end of it within the mark.
  int spent = 0;
  while (!w.stack.empty()) {
    const Pieces::Item item = w.stack.back();
    w.stack.pop_back();
    if (!(item.gap2 < reach2)) continue;
    if (item.depth >= kDeepestPiece || ++spent > kMostPieces) {
      open = true;
      reach2 = near2;
      continue;
    }
    Pieces::Item l{{}, 0.0, item.depth + 1}, r{{}, 0.0, item.depth + 1};
    halve(item.x, &l.x, &r.x);
    // The middle point is the one end of the halves that is new.
    if (end_near(end_dist2(p, r.x))) return 0;
    l.gap2 = hull_gap2(p, l.x);
    r.gap2 = hull_gap2(p, r.x);
    const bool keep_l = l.gap2 < reach2, keep_r = r.gap2 < reach2;
    if (keep_l && keep_r) {
      if (l.gap2 < r.gap2) {
        w.stack.push_back(r);
        w.stack.push_back(l);
      } else {
        w.stack.push_back(l);
        w.stack.push_back(r);
      }
    } else if (keep_l) {
      w.stack.push_back(l);
    } else if (keep_r) {
      w.stack.push_back(r);
    }
  }
  return open ? -1 : 1;
}

bool BaseDistance::at_least(const double *p, double mark, bool *yes, BSrc *rc) {
  // With a side kept, the nearest segment of the polyline is sought once,
  // over the whole polyline: its distance serves the distance test too
  // (the search within reach there finds the same nearest distance where
  // one lies within reach, and none where none does).
  if (side_ == 0 || xy_.size() / 2 < 4) return distance_at_least(p, mark, yes, rc);
  // The search may stop at a segment that tells the distance test "no" at
  // once (no side is asked then).
  std::size_t nearest = 0;
  const double off_line = polyline_within(p, HUGE_VAL, mark - dev_ - rounding_margin(p, mark), &nearest);
  if (!distance_at_least(p, mark, yes, rc, &off_line)) return false;
  // A point beyond the curve on the other side than the one kept lies at
  // no distance.
  if (*yes && beyond(p, off_line, nearest)) *yes = false;
  return true;
}

double BaseDistance::rounding_margin(const double *p, double mark) const {
  return kRounding * (size_ + std::max(std::fabs(p[0]), std::fabs(p[1])) + mark);
}

bool BaseDistance::distance_at_least(const double *p, double mark, bool *yes, BSrc *rc, const double *off_line) {
  // Every distance is at least a mark of 0 or less.
  if (mark <= 0.0) {
    *yes = true;
    return true;
  }
  if (pieces_ && std::isfinite(p[0]) && std::isfinite(p[1])) {
    const double margin = rounding_margin(p, mark);
    const double pd = off_line ? *off_line : polyline_within(p, mark + dev_ + margin, mark - dev_ - margin);
    if (pd >= mark + dev_ + margin) {
      *yes = true;
      return true;
    }
    if (pd < mark - dev_ - margin) {
      *yes = false;
      return true;
    }
    // A point a few margins from the last one measured on the curve, which
    // lay as near the same mark, lies within a few tens of margins of the
    // mark too (the last steps of a bisection for the end of a near
    // stretch): its pieces could seldom tell, and it is measured at once.
    // (Where they could, the curve gives the same answer.)
    const bool at_mark = last_mark_ == mark && std::fabs(last_dist_ - mark) <= 16.0 * margin &&
                         std::hypot(p[0] - last_at_[0], p[1] - last_at_[1]) <= 16.0 * margin;
    if (!at_mark) {
      const int by = by_pieces(p, mark, margin);
      if (by >= 0) {
        *yes = by == 1;
        return true;
      }
    }
  }
  double q[3] = {p[0], p[1], 0.0}, t = 0.0, foot[3], dist = 0.0;
  if (!nearest_point(flat_.cv, &nearest_, q, &t, foot, &dist, rc)) return false;
  *yes = dist >= mark;
  last_at_[0] = p[0];
  last_at_[1] = p[1];
  last_mark_ = mark;
  last_dist_ = dist;
  return true;
}

}  // namespace splinekit::off
