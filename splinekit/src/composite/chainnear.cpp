// The stretches of a chain's offset that lie nearer the chain than their
// distances: a part of the offset inside the distance band of another curve
// of the chain that crosses no other part of the offset leaves loop removal
// nothing to cut, and a connecting piece put where two offsets did not meet
// may run across the chain. Such stretches are no part of the offset.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/composite.h"

namespace splinekit::cmp {

namespace {

// Samples judged on each non-empty span of a piece (its ends included).
constexpr int kChainSamplesPerSpan = 8;
// Samples of a long span lie at most this share of its piece's distance
// apart along its chord, up to this many a span.
constexpr double kChainSampleReach = 0.25;
constexpr int kChainMostSamplesPerSpan = 1024;
// Bisection steps that place the end of a near stretch between two samples.
constexpr int kChainBisections = 52;
// A stretch left between near stretches shorter than this many slacks is a
// speck where the offset only grazes the distance, no piece of the offset.
constexpr double kChainSpeckSlacks = 10.0;
// Most cells of the grid of curve boxes along one axis.
constexpr int kChainMostCells = 256;

}  // namespace

bool ChainDistance::init(const std::vector<TRVbsp_curve *> &base, const std::vector<double> &dist,
                         double slack, BSrc *rc) {
  slack_ = slack;
  judges_.clear();
  box_.clear();
  dist_ = dist;
  for (TRVbsp_curve *cv : base) {
    auto j = std::make_unique<off::BaseDistance>();
    if (!j->init(cv, 0.25 * slack, rc)) return false;
    judges_.push_back(std::move(j));
    // The box of the poles holds the curve when no weight is negative.
    std::array<double, 4> b{HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    bool bounded = true;
    for (TRVlong i = 0; i < cv->num_poles; ++i) {
      if (cv->rational && !(cv->weights[i] > 0.0)) bounded = false;
      double p[3];
      off::cart_pole(cv, i, p);
      b = {std::min(b[0], p[0]), std::max(b[1], p[0]), std::min(b[2], p[1]), std::max(b[3], p[1])};
    }
    if (!bounded || !(std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3])))
      b = {-HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL};
    box_.push_back(b);
  }
  // Each curve's box grown by its distance, in a grid of cells: a point
  // outside every grown box lies at its distance from the whole chain.
  const size_t n = box_.size();
  unbounded_.clear();
  lo_[0] = lo_[1] = HUGE_VAL;
  hi_[0] = hi_[1] = -HUGE_VAL;
  for (size_t j = 0; j < n; ++j) {
    const auto &b = box_[j];
    if (!std::isfinite(b[0])) {
      unbounded_.push_back(static_cast<int>(j));
      continue;
    }
    const double g = std::max(dist_[j], 0.0);
    lo_[0] = std::min(lo_[0], b[0] - g);
    hi_[0] = std::max(hi_[0], b[1] + g);
    lo_[1] = std::min(lo_[1], b[2] - g);
    hi_[1] = std::max(hi_[1], b[3] + g);
  }
  cells_.clear();
  start_.assign(1, 0);
  nx_ = ny_ = 0;
  if (!(hi_[0] >= lo_[0])) return true;
  const int side = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n)))), 1, kChainMostCells);
  nx_ = ny_ = side;
  cw_[0] = std::max((hi_[0] - lo_[0]) / nx_, 1e-300);
  cw_[1] = std::max((hi_[1] - lo_[1]) / ny_, 1e-300);
  auto span = [&](size_t j, auto &&f) {
    const auto &b = box_[j];
    const double g = std::max(dist_[j], 0.0);
    const int x0 = cell(b[0] - g, 0), x1 = cell(b[1] + g, 0), y0 = cell(b[2] - g, 1), y1 = cell(b[3] + g, 1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) f(static_cast<size_t>(y) * nx_ + x);
  };
  start_.assign(static_cast<size_t>(nx_) * ny_ + 1, 0);
  for (size_t j = 0; j < n; ++j)
    if (std::isfinite(box_[j][0])) span(j, [&](size_t c) { ++start_[c + 1]; });
  for (size_t c = 1; c < start_.size(); ++c) start_[c] += start_[c - 1];
  cells_.assign(start_.back(), 0);
  std::vector<size_t> fill(start_.begin(), start_.end() - 1);
  for (size_t j = 0; j < n; ++j)
    if (std::isfinite(box_[j][0])) span(j, [&](size_t c) { cells_[fill[c]++] = static_cast<int>(j); });
  return true;
}

int ChainDistance::cell(double v, int axis) const {
  const int n = axis == 0 ? nx_ : ny_;
  const double c = std::floor((v - lo_[axis]) / cw_[axis]);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(n - 1)));
}

bool ChainDistance::at_distance(const double *p, double own, bool *yes, BSrc *rc) {
  *yes = true;
  auto judge = [&](int j) {
    const double mark = std::min(dist_[j], own) - slack_;
    if (!(mark > 0.0)) return true;
    const auto &b = box_[j];
    if (p[0] < b[0] - mark || p[0] > b[1] + mark || p[1] < b[2] - mark || p[1] > b[3] + mark) return true;
    bool at = true;
    if (!judges_[j]->at_least(p, mark, &at, rc)) return false;
    *yes = at;
    return true;
  };
  for (int j : unbounded_) {
    if (!judge(j)) return false;
    if (!*yes) return true;
  }
  if (nx_ == 0 || p[0] < lo_[0] || p[0] > hi_[0] || p[1] < lo_[1] || p[1] > hi_[1]) return true;
  const size_t c = static_cast<size_t>(cell(p[1], 1)) * nx_ + cell(p[0], 0);
  for (size_t k = start_[c]; k < start_[c + 1]; ++k) {
    if (!judge(cells_[k])) return false;
    if (!*yes) return true;
  }
  return true;
}

bool chain_stretches_at_distance(const std::vector<TRVbsp_curve *> &pieces,
                                 const std::vector<double> &own, ChainDistance &judge,
                                 std::vector<ChainStretch> *kept, bool *cut, BSrc *rc) {
  kept->clear();
  *cut = false;
  // The point of piece k at its local parameter u, judged.
  auto at = [&](int k, double u, double *p, bool *yes) {
    if (!off::eval0(pieces[k], u, p, rc)) return false;
    return judge.at_distance(p, own[k], yes, rc);
  };
  std::vector<off::JudgedSample> s;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const TRVbsp_curve *cv = pieces[k];
    const double lo = off::lo_knot(cv), hi = off::hi_knot(cv);
    const double len = hi > lo ? hi - lo : 1.0;
    bool first = true;
    for (TRVlong q = cv->order - 1; q < cv->num_poles; ++q) {
      const double a = cv->knots[q], b = cv->knots[q + 1];
      if (!(b > a)) continue;
      // A long span (a straight piece put between offsets) gets samples at
      // most a quarter of its distance apart along its chord: between two
      // samples at the distance, it could otherwise pass a curve's end
      // nearly anywhere within it.
      int per = kChainSamplesPerSpan;
      {
        double pa[3], pb[3];
        if (!off::eval0(cv, a, pa, rc) || !off::eval0(cv, b, pb, rc)) return false;
        const double chord = std::hypot(pb[0] - pa[0], pb[1] - pa[1]);
        if (own[k] > 0.0 && chord > kChainSamplesPerSpan * kChainSampleReach * own[k])
          per = static_cast<int>(std::min<double>(kChainMostSamplesPerSpan,
                                                  std::ceil(chord / (kChainSampleReach * own[k]))));
      }
      for (int i = first ? 0 : 1; i <= per; ++i) {
        off::JudgedSample x{};
        const double u = i == per ? b : a + (b - a) * i / per;
        x.t = static_cast<double>(k) + (u - lo) / len;
        x.piece = static_cast<int>(k);
        if (!at(static_cast<int>(k), u, x.p, &x.at)) return false;
        s.push_back(x);
      }
      first = false;
    }
    if (first) {
      // A piece of no parameter length: its one point.
      off::JudgedSample x{};
      x.t = static_cast<double>(k);
      x.piece = static_cast<int>(k);
      if (!at(static_cast<int>(k), lo, x.p, &x.at)) return false;
      s.push_back(x);
    }
  }
  if (s.empty()) return true;
  // The end of a run between two samples of one piece of which one lies at
  // the distance: the last chain parameter found at the distance, and its
  // point. Between pieces the run ends at the joint.
  const off::RunBoundary boundary = [&](const off::JudgedSample &in, const off::JudgedSample &out, double *t, double *p) {
    copy3(in.p, p);
    *t = in.t;
    if (in.piece != out.piece) return true;
    const int k = in.piece;
    const double lo = off::lo_knot(pieces[k]), hi = off::hi_knot(pieces[k]);
    const double len = hi > lo ? hi - lo : 1.0;
    double a = in.t, b = out.t;
    for (int it = 0; it < kChainBisections; ++it) {
      const double m = 0.5 * (a + b);
      if (!(m != a && m != b)) break;
      double q[3];
      bool yes = false;
      if (!at(k, lo + (m - k) * len, q, &yes)) return false;
      if (yes) {
        a = m;
        copy3(q, p);
      } else {
        b = m;
      }
    }
    *t = a;
    return true;
  };
  return off::runs_at_distance(s, boundary, kChainSpeckSlacks * judge.slack(), kept, cut);
}

}  // namespace splinekit::cmp
