// Whether points of an offset lie at the offset distance from its base
// curve, seen from above: a polyline of the base in a grid answers most
// points at once, the base itself the few the polyline leaves in doubt.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/offset.h"

namespace splinekit::off {

namespace {

// Most polyline points the base is sampled into; a base that asks for more
// keeps the deviation it reached and has more points measured on itself.
constexpr std::size_t kMostPoints = 200000;
// Deepest halving of a sampled interval.
constexpr int kMostHalvings = 12;

// Squared distance from p to the segment from a to b.
double seg_dist2(const double *p, const double *a, const double *b) {
  const double vx = b[0] - a[0], vy = b[1] - a[1], len2 = vx * vx + vy * vy;
  double t = len2 > 0.0 ? ((p[0] - a[0]) * vx + (p[1] - a[1]) * vy) / len2 : 0.0;
  t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
  const double dx = a[0] + t * vx - p[0], dy = a[1] + t * vy - p[1];
  return dx * dx + dy * dy;
}

double seg_dist(const double *p, const double *a, const double *b) { return std::sqrt(seg_dist2(p, a, b)); }

}  // namespace

bool BaseDistance::init(const TRVbsp_curve *base, double deviation, BSrc *rc) {
  if (!copy_new(base, &flat_, rc)) return false;
  zero_heights(flat_.cv);
  xy_.clear();
  dev_ = 0.0;
  const TRVbsp_curve *cv = flat_.cv;
  // Each non-empty span from 4 intervals, an interval halved while its
  // midpoint lies farther than the deviation asked from its chord.
  struct Part {
    double t0, t1;
    double p0[2], p1[2];
    int depth;
  };
  std::vector<Part> stack;
  double prev[3];
  bool first = true;
  for (TRVlong s = cv->order - 1; s < cv->num_poles; ++s) {
    const double a = cv->knots[s], b = cv->knots[s + 1];
    if (!(b > a)) continue;
    const int n0 = 4;
    double pts[n0 + 1][3];
    for (int i = 0; i <= n0; ++i)
      if (!eval0(cv, i == n0 ? b : a + (b - a) * i / n0, pts[i], rc)) return false;
    if (first) {
      xy_.insert(xy_.end(), {pts[0][0], pts[0][1]});
      first = false;
    }
    for (int i = n0 - 1; i >= 0; --i)
      stack.push_back({a + (b - a) * i / n0, i + 1 == n0 ? b : a + (b - a) * (i + 1) / n0,
                       {pts[i][0], pts[i][1]}, {pts[i + 1][0], pts[i + 1][1]}, 0});
    while (!stack.empty()) {
      const Part q = stack.back();
      stack.pop_back();
      const double tm = 0.5 * (q.t0 + q.t1);
      if (!eval0(cv, tm, prev, rc)) return false;
      const double dev = seg_dist(prev, q.p0, q.p1);
      if (dev > deviation && q.depth < kMostHalvings && xy_.size() / 2 + stack.size() < kMostPoints) {
        stack.push_back({tm, q.t1, {prev[0], prev[1]}, {q.p1[0], q.p1[1]}, q.depth + 1});
        stack.push_back({q.t0, tm, {q.p0[0], q.p0[1]}, {prev[0], prev[1]}, q.depth + 1});
        continue;
      }
      dev_ = std::max(dev_, dev);
      xy_.insert(xy_.end(), {q.p1[0], q.p1[1]});
    }
  }
  if (xy_.empty()) {
    double p[3];
    if (!eval0(cv, lo_knot(cv), p, rc)) return false;
    xy_.insert(xy_.end(), {p[0], p[1]});
  }
  // The midpoint test sees most of an interval's bulge, not all of it.
  dev_ *= 1.5;

  // The grid: about as many cells as segments, square.
  const std::size_t n = xy_.size() / 2;
  lo_[0] = hi_[0] = xy_[0];
  lo_[1] = hi_[1] = xy_[1];
  for (std::size_t i = 1; i < n; ++i) {
    lo_[0] = std::min(lo_[0], xy_[2 * i]);
    hi_[0] = std::max(hi_[0], xy_[2 * i]);
    lo_[1] = std::min(lo_[1], xy_[2 * i + 1]);
    hi_[1] = std::max(hi_[1], xy_[2 * i + 1]);
  }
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
  for (std::size_t i = 0; i < segs; ++i) cells(i, [&](std::size_t c) { ++start_[c + 1]; });
  for (std::size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  seg_.assign(start_.back(), 0);
  std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t i = 0; i < segs; ++i)
    cells(i, [&](std::size_t c) { seg_[fill[c]++] = static_cast<std::uint32_t>(i); });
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
  return true;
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
  // The cells in rings round p's own (which may lie off the grid), nearest
  // first: a segment nearer than `enough` is mostly met in the first rings,
  // and no cell of a ring farther than the best distance found, or than
  // reach, can hold a nearer segment.
  const double fx = std::clamp(std::floor((p[0] - lo_[0]) / cell_), -1e9, 1e9);
  const double fy = std::clamp(std::floor((p[1] - lo_[1]) / cell_), -1e9, 1e9);
  const long cx = static_cast<long>(fx), cy = static_cast<long>(fy);
  const long gx = nx_ - 1, gy = ny_ - 1;
  long first = std::max({0L, -cx, cx - gx, -cy, cy - gy});
  // From a cell of the grid, the rings up to the nearest cell that holds a
  // segment are empty.
  if (first == 0) first = empty_rings_[static_cast<std::size_t>(cy) * nx_ + static_cast<std::size_t>(cx)];
  const long last = first + static_cast<long>(std::min(std::ceil(reach / cell_), 1e6)) + 1;
  double best2 = HUGE_VAL;
  const double enough2 = enough > 0.0 ? enough * enough : -1.0;
  // False once a segment nearer than `enough` is met.
  auto visit = [&](long x, long y) {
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
    if (!on) break;
  }
  return std::sqrt(best2);
}

bool BaseDistance::beyond(const double *p) const {
  const std::size_t n = xy_.size() / 2;
  if (n < 4) return false;
  std::size_t i = 0;
  polyline_within(p, HUGE_VAL, 0.0, &i);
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
  for (std::size_t j : others)
    if (side_from(j) != -side_) return false;
  return true;
}

bool BaseDistance::at_least(const double *p, double mark, bool *yes, BSrc *rc) {
  // The polyline answers a point it leaves in no doubt. Seen from the
  // inside of a bend its chords may lie nearer than the curve by more than
  // the deviation found at their midpoints: a point is taken for nearer
  // than the mark on the polyline's word only well inside it (eight
  // deviations), so that a stretch at the distance is not taken for a near
  // one; the curve itself decides between.
  const double pd = polyline_within(p, mark + dev_, mark - 8.0 * dev_);
  if (pd >= mark + dev_) {
    *yes = !(side_ != 0 && beyond(p));
    return true;
  }
  if (pd < mark - 8.0 * dev_) {
    *yes = false;
    return true;
  }
  double q[3] = {p[0], p[1], 0.0}, t = 0.0, foot[3], dist = 0.0;
  BSmdstptcv(flat_.cv, q, &t, foot, &dist, rc);
  if (*rc != 0) return false;
  *yes = dist >= mark && !(side_ != 0 && beyond(p));
  return true;
}

}  // namespace splinekit::off
