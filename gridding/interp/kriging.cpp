// Kriging (kriging.h): the prepared system (covariance kernel, search tree,
// global factorisation), the estimates and variances of nodes, and the
// leave-one-out cross-validation.
//
// Every system is written in covariances. With drift functions F (none for
// simple kriging; 1 for ordinary; 1 and the coordinates along which the
// samples vary for universal kriging) and the covariances c0 between the
// samples and a node x0, C = L L^T, Q = L^-1 F, G = Q^T Q:
//   w = L^-1 c0,  r = f(x0) - Q^T w,  mu = G^-1 r
//   weights = L^-T (w + Q mu)
//   variance = C(0) - w.w + r.mu
// which is the textbook universal kriging variance
//   C(0) - c0' C^-1 c0 + (f0 - F' C^-1 c0)' (F' C^-1 F)^-1 (f0 - F' C^-1 c0),
// and simple kriging's C(0) - c0' C^-1 c0 without drift. The drift
// functions are taken about the node (moving neighbourhood) or the samples'
// centroid (global), scaled to about 1: the space they span is that of
// gstat's ~x+y+z, so the answers are the same, but the systems are better
// conditioned.
#include "gridding/interp/kriging.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <thread>
#include <utility>
#include <vector>

#include "gridding/interp/parallel.h"
#include "gridding/interp/tiled_cholesky.h"
#include "platform/sys/memory.h"

extern "C" {
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const double* alpha, const double* a, const int* lda, double* b, const int* ldb);
void dtrtri_(const char* uplo, const char* diag, const int* n, double* a, const int* lda, int* info);
void dpocon_(const char* uplo, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info);
}

namespace geostat {

namespace detail {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMaxDrift = 4;

inline bool stopped(const std::atomic<int>* abort) { return abort && abort->load() != 0; }

// The covariance kernel. When every structure shares the first one's
// rotation and range ratios (one structure, or nested ones of one
// anisotropy), positions are kept in that structure's frame, scaled so that
// its major axis keeps the units of distance: each structure's scaled
// distance is then the frame distance over its major range. Otherwise the
// kernel works on the separation in the samples' own coordinates.
struct Kernel {
  PreparedModel model;
  bool shared = true;
  int count = 0;
  StructureType type[kMaxStructures] = {};
  double sill[kMaxStructures] = {};
  double inv_range[kMaxStructures] = {};
  double total = 0.0;

  void setup(const VariogramModel& m) {
    model = PreparedModel(m);
    total = m.total_sill();
    count = m.count;
    shared = true;
    for (int k = 0; k < m.count; ++k) {
      const VariogramStructure& s = m.structures[k];
      const VariogramStructure& s0 = m.structures[0];
      type[k] = s.type;
      sill[k] = s.sill;
      inv_range[k] = 1.0 / s.range_major;
      if (s.azimuth != s0.azimuth || s.dip != s0.dip || s.rake != s0.rake ||
          s.range_minor / s.range_major != s0.range_minor / s0.range_major ||
          s.range_vertical / s.range_major != s0.range_vertical / s0.range_major)
        shared = false;
    }
  }
  // Covariance between two positions in kernel coordinates.
  inline double cov(const double* a, const double* b) const {
    double out;
    row(a[0], a[1], a[2], b, b + 1, b + 2, 1, 3, &out, nullptr);
    return out;
  }
  // Covariances between (x, y, z) and `count` positions (px[j * stride],
  // py[...], pz[...]) into out; d2 (count entries, may be null when count
  // is 1) is scratch. Structure by structure over the whole row, so that
  // the loops vectorise; the same numbers as one at a time.
  void row(double x, double y, double z, const double* px, const double* py, const double* pz, int count,
           int stride, double* out, double* d2) const {
    double one;
    if (!d2) d2 = &one;
    if (!shared) {
      for (int j = 0; j < count; ++j)
        out[j] = model.covariance(px[j * stride] - x, py[j * stride] - y, pz[j * stride] - z);
      return;
    }
    if (stride == 1) {
      for (int j = 0; j < count; ++j) {
        const double dx = px[j] - x, dy = py[j] - y, dz = pz[j] - z;
        d2[j] = dx * dx + dy * dy + dz * dz;
        out[j] = 0.0;
      }
    } else {
      for (int j = 0; j < count; ++j) {
        const double dx = px[j * stride] - x, dy = py[j * stride] - y, dz = pz[j * stride] - z;
        d2[j] = dx * dx + dy * dy + dz * dz;
        out[j] = 0.0;
      }
    }
    for (int k = 0; k < count_structures(); ++k) {
      const double inv = inv_range[k], c = sill[k];
      switch (type[k]) {
        case StructureType::kSpherical:
          for (int j = 0; j < count; ++j) {
            const double h = std::sqrt(d2[j]) * inv;
            out[j] += h < 1.0 ? c * (1.0 - h * (1.5 - 0.5 * h * h)) : 0.0;
          }
          break;
        case StructureType::kExponential:
          for (int j = 0; j < count; ++j) out[j] += c * std::exp(-(std::sqrt(d2[j]) * inv));
          break;
        default: {
          const double inv2 = inv * inv;
          for (int j = 0; j < count; ++j) out[j] += c * std::exp(-(d2[j] * inv2));
          break;
        }
      }
    }
    for (int j = 0; j < count; ++j)
      if (d2[j] == 0.0) out[j] = total;
  }
  int count_structures() const { return count; }
};

// A k-d tree over the samples' search coordinates.
struct KdTree {
  struct Node {
    double lo[3], hi[3];
    int begin, end;   // into order
    int left, right;  // children, -1 for a leaf
  };
  std::vector<Node> nodes;
  std::vector<int> order;
  std::vector<double> pts;  // 3 per sample, in `order`

  static constexpr int kLeaf = 10;

  void build(const std::vector<double>& coords, int n) {
    order.resize(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    nodes.clear();
    nodes.reserve(static_cast<std::size_t>(2 * (n / kLeaf + 1)));
    build_node(coords, 0, n);
    pts.resize(static_cast<std::size_t>(3) * n);
    for (int i = 0; i < n; ++i)
      for (int a = 0; a < 3; ++a) pts[3 * i + a] = coords[3 * static_cast<std::size_t>(order[i]) + a];
  }
  int build_node(const std::vector<double>& c, int begin, int end) {
    Node nd;
    nd.begin = begin, nd.end = end, nd.left = nd.right = -1;
    for (int a = 0; a < 3; ++a) nd.lo[a] = INFINITY, nd.hi[a] = -INFINITY;
    for (int i = begin; i < end; ++i)
      for (int a = 0; a < 3; ++a) {
        const double v = c[3 * static_cast<std::size_t>(order[i]) + a];
        nd.lo[a] = std::min(nd.lo[a], v);
        nd.hi[a] = std::max(nd.hi[a], v);
      }
    const int id = static_cast<int>(nodes.size());
    nodes.push_back(nd);
    if (end - begin > kLeaf) {
      int axis = 0;
      for (int a = 1; a < 3; ++a)
        if (nd.hi[a] - nd.lo[a] > nd.hi[axis] - nd.lo[axis]) axis = a;
      if (nd.hi[axis] > nd.lo[axis]) {
        const int mid = begin + (end - begin) / 2;
        std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end, [&](int p, int q) {
          const double vp = c[3 * static_cast<std::size_t>(p) + axis], vq = c[3 * static_cast<std::size_t>(q) + axis];
          return vp != vq ? vp < vq : p < q;
        });
        const int l = build_node(c, begin, mid);
        const int r = build_node(c, mid, end);
        nodes[static_cast<std::size_t>(id)].left = l;
        nodes[static_cast<std::size_t>(id)].right = r;
      }
    }
    return id;
  }
};

// Candidates found by a search: squared distance and sample, in order.
struct Candidate {
  double d2;
  int index;
  bool operator<(const Candidate& o) const { return d2 != o.d2 ? d2 < o.d2 : index < o.index; }
};

}  // namespace detail

using namespace detail;

class KrigingSystem {
 public:
  KrigingSettings settings;
  Kernel kernel;
  int n = 0;
  int drift = 0;                  // drift functions
  bool drift_axis[3] = {false, false, false};
  double centre[3] = {0, 0, 0};   // the samples' centroid
  double drift_scale = 1.0;       // 1 / a length of the samples' box
  double search[3][3] = {};       // the search metric
  std::vector<double> pos;        // samples as given, 3 each
  std::vector<double> rel;        // samples less the centroid, 3 each
  std::vector<double> kc;         // kernel coordinates, 3 each
  std::vector<double> sc;         // search coordinates, 3 each (kc when shared)
  std::vector<double> value;
  // Moving neighbourhood.
  KdTree tree;
  double radius2 = INFINITY;
  // Global neighbourhood: the factor L (column-major, n x n, lower), Q =
  // L^-1 F (n x drift), the Cholesky factor of G (drift x drift, row-major
  // lower), the dual weights a (n) and b (drift).
  std::vector<double> factor, q, g_factor, a, b;

  const double* kernel_of(int i) const { return kc.data() + 3 * static_cast<std::size_t>(i); }
  void to_frames(const double p[3], double r[3], double k[3], double s[3]) const {
    for (int c = 0; c < 3; ++c) r[c] = p[c] - centre[c];
    for (int row = 0; row < 3; ++row)
      s[row] = search[row][0] * r[0] + search[row][1] * r[1] + search[row][2] * r[2];
    if (kernel.shared) std::copy(s, s + 3, k);
    else std::copy(r, r + 3, k);
  }
  // Drift functions at a point (relative coordinates), about `about`.
  void drift_at(const double r[3], const double about[3], double* f) const {
    int j = 0;
    if (settings.kind == KrigingKind::kSimple) return;
    f[j++] = 1.0;
    for (int c = 0; c < 3; ++c)
      if (drift_axis[c]) f[j++] = (r[c] - about[c]) * drift_scale;
  }
};

class KrigingWorkspace {
 public:
  std::vector<Candidate> found;
  std::vector<int> pick;
  std::vector<double> a, c0, w, f, qm, t;
  std::vector<double> batch;  // global: n x batch columns
  std::vector<double> node_k, node_r;
  std::vector<std::pair<int, double>> stack;  // tree nodes to visit, with their distance
  // The last search of the k nearest (no octants): its point and the
  // distance of its k-th sample, which bound the next search nearby.
  bool has_last = false;
  int last_k = 0;
  double last_point[3] = {0, 0, 0};
  double last_kth = 0.0;
};

void KrigingSystemDeleter::operator()(KrigingSystem* s) const { delete s; }
void KrigingWorkspaceDeleter::operator()(KrigingWorkspace* w) const { delete w; }

namespace {

bool has_gaussian(const VariogramModel& m) {
  for (int k = 0; k < m.count; ++k)
    if (m.structures[k].type == StructureType::kGaussian) return true;
  return false;
}

// The failure of a system that cannot be solved: two samples at one place
// (named), a Gaussian model without nugget, or any other.
int singular_failure(const KrigingSystem& s, const int* members, int count, KrigingFailure* failure,
                     const std::string& where) {
  std::vector<int> idx(members, members + count);
  std::sort(idx.begin(), idx.end(), [&](int p, int q) {
    for (int c = 0; c < 3; ++c) {
      const double vp = s.rel[3 * static_cast<std::size_t>(p) + c], vq = s.rel[3 * static_cast<std::size_t>(q) + c];
      if (vp != vq) return vp < vq;
    }
    return p < q;
  });
  for (std::size_t k = 1; k < idx.size(); ++k) {
    const int p = idx[k - 1], q = idx[k];
    if (s.rel[3 * static_cast<std::size_t>(p)] == s.rel[3 * static_cast<std::size_t>(q)] &&
        s.rel[3 * static_cast<std::size_t>(p) + 1] == s.rel[3 * static_cast<std::size_t>(q) + 1] &&
        s.rel[3 * static_cast<std::size_t>(p) + 2] == s.rel[3 * static_cast<std::size_t>(q) + 2]) {
      if (failure) {
        failure->status = status::kCoincidentSamples;
        failure->sample_a = std::min(p, q);
        failure->sample_b = std::max(p, q);
        failure->reason = "Samples " + std::to_string(failure->sample_a + 1) + " and " +
                          std::to_string(failure->sample_b + 1) +
                          " lie at the same place: the kriging system" + where +
                          " cannot be solved. Remove one of them or merge them into one sample.";
      }
      return status::kCoincidentSamples;
    }
  }
  if (has_gaussian(s.settings.model) && s.settings.model.nugget <= 0.0) {
    if (failure) {
      failure->status = status::kGaussianSingular;
      failure->reason = "The kriging system" + where +
                        " cannot be solved: a Gaussian structure without a nugget makes it singular when samples "
                        "lie close together. Add a small nugget (for example " +
                        FormatNumber(s.kernel.total * 1e-3) + ", a thousandth of the sill).";
    }
    return status::kGaussianSingular;
  }
  if (failure) {
    failure->status = status::kSingular;
    failure->reason = "The kriging system" + where + " cannot be solved.";
  }
  return status::kSingular;
}

// a . b over n terms in four running sums (the small systems' inner
// products wait on one another's additions otherwise).
inline double dot(const double* a, const double* b, int n) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int m = 0;
  for (; m + 4 <= n; m += 4) {
    s0 += a[m] * b[m];
    s1 += a[m + 1] * b[m + 1];
    s2 += a[m + 2] * b[m + 2];
    s3 += a[m + 3] * b[m + 3];
  }
  for (; m < n; ++m) s0 += a[m] * b[m];
  return (s0 + s1) + (s2 + s3);
}

// In-place Cholesky of the k x k row-major matrix (lower triangle); false
// when a pivot is not above tol.
bool small_cholesky(double* a, int k, double tol) {
  for (int j = 0; j < k; ++j) {
    double* rj = a + static_cast<std::size_t>(j) * k;
    const double d = rj[j] - dot(rj, rj, j);
    if (!(d > tol)) return false;
    const double l = std::sqrt(d);
    rj[j] = l;
    const double inv = 1.0 / l;
    for (int i = j + 1; i < k; ++i) {
      double* ri = a + static_cast<std::size_t>(i) * k;
      ri[j] = (ri[j] - dot(ri, rj, j)) * inv;
    }
  }
  return true;
}
// Solves L y = b in place (row-major lower L of order k).
void forward(const double* l, int k, double* b) {
  for (int i = 0; i < k; ++i) {
    const double* ri = l + static_cast<std::size_t>(i) * k;
    b[i] = (b[i] - dot(ri, b, i)) / ri[i];
  }
}
// Solves L^T y = b in place: each solved unknown taken out of the rows
// above it along L's row (contiguous).
void backward(const double* l, int k, double* b) {
  for (int i = k - 1; i >= 0; --i) {
    const double* ri = l + static_cast<std::size_t>(i) * k;
    const double x = b[i] / ri[i];
    b[i] = x;
    for (int m = 0; m < i; ++m) b[m] -= ri[m] * x;
  }
}

std::string place_text(const double p[3]) {
  std::string text("(");
  for (int c = 0; c < 3; ++c) {
    text.append(FormatNumber(p[c]));
    text.append(c < 2 ? ", " : ")");
  }
  return text;
}

// The neighbours of a point for a moving neighbourhood, nearest first:
// at most max_samples within the radius, at most max_per_octant per octant.
void search_neighbours(const KrigingSystem& s, KrigingWorkspace& w, const double sp[3], int exclude) {
  const Neighbourhood& nb = s.settings.neighbourhood;
  const int want = nb.max_samples;
  const int per_octant = nb.max_per_octant;
  w.pick.clear();
  // k nearest (within the radius), k growing while octants may miss some.
  int k = per_octant > 0 ? std::min(s.n, std::max(want, 8 * per_octant)) : std::min(s.n, want);
  if (exclude >= 0) k = std::min(s.n, k + 1);
  const KdTree& t = s.tree;
  for (;;) {
    // Bounded search: a max-heap of the k best.
    std::vector<Candidate>& heap = w.found;
    heap.clear();
    double bound = s.radius2;
    bool seeded = false, collect = false;
    // The previous search's k samples lie within its k-th distance plus
    // the step from its point (triangle inequality in the search metric):
    // so do the k nearest of this point. A small margin covers rounding.
    if (per_octant <= 0 && w.has_last && w.last_k == k) {
      const double dx = sp[0] - w.last_point[0], dy = sp[1] - w.last_point[1], dz = sp[2] - w.last_point[2];
      const double step = std::sqrt(dx * dx + dy * dy + dz * dz);
      const double reach = (w.last_kth + step) * (1.0 + 1e-9);
      if (reach * reach < bound) bound = reach * reach, seeded = true;
      // A short step leaves few samples within the bound beyond the k:
      // gather them all and choose after, rather than keep a heap.
      collect = seeded && step <= 0.5 * w.last_kth;
    }
    std::vector<std::pair<int, double>>& stack = w.stack;
    stack.clear();
    stack.emplace_back(0, 0.0);
    while (!stack.empty()) {
      const auto [id, d2] = stack.back();
      stack.pop_back();
      if (d2 > bound) continue;
      const KdTree::Node& nd = t.nodes[static_cast<std::size_t>(id)];
      if (nd.left < 0) {
        for (int i = nd.begin; i < nd.end; ++i) {
          const double* p = t.pts.data() + 3 * static_cast<std::size_t>(i);
          const double dx = p[0] - sp[0], dy = p[1] - sp[1], dz = p[2] - sp[2];
          const double e2 = dx * dx + dy * dy + dz * dz;
          if (e2 > bound) continue;
          const Candidate c{e2, t.order[static_cast<std::size_t>(i)]};
          if (collect) {
            // The bound holds the k nearest already: keep every sample
            // within it and choose after.
            heap.push_back(c);
            continue;
          }
          if (static_cast<int>(heap.size()) < k) {
            heap.push_back(c);
            std::push_heap(heap.begin(), heap.end());
            if (static_cast<int>(heap.size()) == k) bound = std::min(bound, heap.front().d2);
          } else if (c < heap.front()) {
            std::pop_heap(heap.begin(), heap.end());
            heap.back() = c;
            std::push_heap(heap.begin(), heap.end());
            bound = std::min(s.radius2, heap.front().d2);
          }
        }
        continue;
      }
      // Nearer child last, so that it is searched first.
      const KdTree::Node& l = t.nodes[static_cast<std::size_t>(nd.left)];
      const KdTree::Node& r = t.nodes[static_cast<std::size_t>(nd.right)];
      // Squared distances to the children's boxes, without branches.
      double dl = 0.0, dr = 0.0;
      for (int a = 0; a < 3; ++a) {
        const double vl = std::max(std::max(l.lo[a] - sp[a], sp[a] - l.hi[a]), 0.0);
        const double vr = std::max(std::max(r.lo[a] - sp[a], sp[a] - r.hi[a]), 0.0);
        dl += vl * vl;
        dr += vr * vr;
      }
      if (dl <= dr) {
        if (dr <= bound) stack.emplace_back(nd.right, dr);
        if (dl <= bound) stack.emplace_back(nd.left, dl);
      } else {
        if (dl <= bound) stack.emplace_back(nd.left, dl);
        if (dr <= bound) stack.emplace_back(nd.right, dr);
      }
    }
    if (seeded && static_cast<int>(heap.size()) < k) {
      w.has_last = false;  // rounding beyond the margin: search again unbounded
      continue;
    }
    if (collect && static_cast<int>(heap.size()) > k) {
      std::nth_element(heap.begin(), heap.begin() + (k - 1), heap.end());
      heap.resize(static_cast<std::size_t>(k));
    }
    std::sort(heap.begin(), heap.end());
    if (per_octant <= 0) {
      w.has_last = static_cast<int>(heap.size()) == k;
      if (w.has_last) {
        w.last_k = k;
        w.last_kth = std::sqrt(heap.back().d2);
        std::copy(sp, sp + 3, w.last_point);
      }
      for (const Candidate& c : heap) {
        if (c.index == exclude) continue;
        if (static_cast<int>(w.pick.size()) >= want) break;
        w.pick.push_back(c.index);
      }
      return;
    }
    int in_octant[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    w.pick.clear();
    for (const Candidate& c : heap) {
      if (c.index == exclude) continue;
      const double* p = s.sc.data() + 3 * static_cast<std::size_t>(c.index);
      const int o = (p[0] >= sp[0] ? 1 : 0) | (p[1] >= sp[1] ? 2 : 0) | (p[2] >= sp[2] ? 4 : 0);
      if (in_octant[o] >= per_octant) continue;
      ++in_octant[o];
      w.pick.push_back(c.index);
    }
    // Complete when every octant is full or every sample within the radius
    // was seen.
    bool complete = static_cast<int>(heap.size()) < k || k >= s.n;
    if (!complete) {
      complete = true;
      for (int o = 0; o < 8; ++o)
        if (in_octant[o] < per_octant) complete = false;
    }
    if (complete) {
      if (static_cast<int>(w.pick.size()) > want) w.pick.resize(static_cast<std::size_t>(want));
      return;
    }
    k = std::min(s.n, 2 * k);
  }
}

// One node of a moving neighbourhood (exclude: a sample left out, -1 none).
int krige_moving(const KrigingSystem& s, KrigingWorkspace& w, const double p[3], int exclude, double empty,
                 double* est, double* var, KrigingFailure* failure) {
  double r[3], kp[3], sp[3];
  s.to_frames(p, r, kp, sp);
  search_neighbours(s, w, sp, exclude);
  const int k = static_cast<int>(w.pick.size());
  const int need = std::max(s.settings.neighbourhood.min_samples, 1);
  if (k < need || k < s.drift) {
    *est = *var = empty;
    return status::kSuccess;
  }
  const int d = s.drift;
  w.a.resize(static_cast<std::size_t>(k) * k);
  w.c0.resize(static_cast<std::size_t>(k));
  w.w.resize(static_cast<std::size_t>(k));
  w.f.resize(static_cast<std::size_t>(k) * kMaxDrift);
  w.qm.resize(static_cast<std::size_t>(kMaxDrift) * kMaxDrift);
  w.t.resize(static_cast<std::size_t>(k));
  const int* idx = w.pick.data();
  // The neighbours' kernel coordinates side by side, then the matrix row by
  // row and the node's covariances.
  w.node_k.resize(static_cast<std::size_t>(3) * k + static_cast<std::size_t>(k));
  double* gx = w.node_k.data();
  double* gy = gx + k;
  double* gz = gy + k;
  double* d2 = gz + k;
  for (int i = 0; i < k; ++i) {
    const double* pi = s.kernel_of(idx[i]);
    gx[i] = pi[0], gy[i] = pi[1], gz[i] = pi[2];
  }
  for (int i = 0; i < k; ++i) {
    double* row = w.a.data() + static_cast<std::size_t>(i) * k;
    s.kernel.row(gx[i], gy[i], gz[i], gx, gy, gz, i, 1, row, d2);
    row[i] = s.kernel.total;
  }
  s.kernel.row(kp[0], kp[1], kp[2], gx, gy, gz, k, 1, w.c0.data(), d2);
  const double tol = s.kernel.total * 2.2e-16 * std::max(k, 16);
  if (!small_cholesky(w.a.data(), k, tol)) {
    const int st = singular_failure(s, idx, k, failure, " at " + place_text(p));
    if (failure) {
      failure->at_node = true;
      std::copy(p, p + 3, failure->node);
    }
    return st;
  }
  double* wv = w.w.data();
  std::copy(w.c0.begin(), w.c0.begin() + k, wv);
  forward(w.a.data(), k, wv);
  double ww = 0.0;
  for (int i = 0; i < k; ++i) ww += wv[i] * wv[i];
  double variance = s.kernel.total - ww;
  double estimate;
  if (d == 0) {
    // Simple kriging: weights L^-T w on the residuals from the mean.
    std::copy(wv, wv + k, w.t.data());
    backward(w.a.data(), k, w.t.data());
    estimate = s.settings.mean;
    for (int i = 0; i < k; ++i) estimate += w.t[static_cast<std::size_t>(i)] * (s.value[static_cast<std::size_t>(idx[i])] - s.settings.mean);
  } else {
    // Drift about the node: f(x0) = (1, 0, 0, 0).
    double* f = w.f.data();  // column j at f + j * k, then Q = L^-1 F
    double fi[kMaxDrift];
    for (int i = 0; i < k; ++i) {
      s.drift_at(s.rel.data() + 3 * static_cast<std::size_t>(idx[i]), r, fi);
      for (int j = 0; j < d; ++j) f[static_cast<std::size_t>(j) * k + i] = fi[j];
    }
    for (int j = 0; j < d; ++j) forward(w.a.data(), k, f + static_cast<std::size_t>(j) * k);
    double g[kMaxDrift * kMaxDrift], rr[kMaxDrift];
    for (int i = 0; i < d; ++i) {
      for (int j = 0; j <= i; ++j) {
        double sum = 0.0;
        for (int m = 0; m < k; ++m) sum += f[static_cast<std::size_t>(i) * k + m] * f[static_cast<std::size_t>(j) * k + m];
        g[i * d + j] = sum;
      }
      double qw = 0.0;
      for (int m = 0; m < k; ++m) qw += f[static_cast<std::size_t>(i) * k + m] * wv[m];
      rr[i] = (i == 0 ? 1.0 : 0.0) - qw;
    }
    double gdiag[kMaxDrift];
    for (int i = 0; i < d; ++i) gdiag[i] = g[i * d + i];
    double gmax = 0.0;
    for (int i = 0; i < d; ++i) gmax = std::max(gmax, gdiag[i]);
    if (!small_cholesky(g, d, gmax * 1e-12)) {
      if (failure) {
        failure->at_node = true;
        std::copy(p, p + 3, failure->node);
        failure->status = status::kTooFewForDrift;
        failure->reason = "The " + std::to_string(k) + " samples of the neighbourhood of " + place_text(p) +
                          " cannot give the linear drift: they lie in one plane or on one line. Take more samples "
                          "a node, or ordinary kriging.";
      }
      return status::kTooFewForDrift;
    }
    double mu[kMaxDrift];
    for (int i = 0; i < kMaxDrift; ++i) mu[i] = i < d ? rr[i] : 0.0;
    forward(g, d, mu);
    backward(g, d, mu);
    double rmu = 0.0;
    for (int i = 0; i < d; ++i) rmu += rr[i] * mu[i];
    variance += rmu;
    double* t = w.t.data();
    for (int m = 0; m < k; ++m) {
      double sum = wv[m];
      for (int j = 0; j < d; ++j) sum += f[static_cast<std::size_t>(j) * k + m] * mu[j];
      t[m] = sum;
    }
    backward(w.a.data(), k, t);
    estimate = 0.0;
    for (int i = 0; i < k; ++i) estimate += t[i] * s.value[static_cast<std::size_t>(idx[i])];
  }
  *est = estimate;
  *var = std::max(variance, 0.0);
  return status::kSuccess;
}

// Nodes of a global neighbourhood, in batches of columns: C0 (n x m), Y =
// L^-1 C0 by one triangular solve.
int krige_global(const KrigingSystem& s, KrigingWorkspace& w, int count, const double* xyz, double* est,
                 double* var) {
  const int n = s.n, d = s.drift;
  const int batch = std::max(1, std::min(256, static_cast<int>((1 << 20) / std::max(n, 1))));
  std::vector<double>& y = w.batch;
  y.resize(static_cast<std::size_t>(n) * batch);
  w.node_k.resize(static_cast<std::size_t>(3) * batch);
  w.node_r.resize(static_cast<std::size_t>(3) * batch);
  const double zero[3] = {0, 0, 0};
  for (int first = 0; first < count; first += batch) {
    const int m = std::min(batch, count - first);
    for (int j = 0; j < m; ++j) {
      double sp[3];
      s.to_frames(xyz + 3 * static_cast<std::size_t>(first + j), &w.node_r[3 * static_cast<std::size_t>(j)],
                  &w.node_k[3 * static_cast<std::size_t>(j)], sp);
      const double* kp = &w.node_k[3 * static_cast<std::size_t>(j)];
      double* col = y.data() + static_cast<std::size_t>(j) * n;
      w.t.resize(static_cast<std::size_t>(n));
      s.kernel.row(kp[0], kp[1], kp[2], s.kc.data(), s.kc.data() + 1, s.kc.data() + 2, n, 3, col, w.t.data());
      double e = 0.0;
      for (int i = 0; i < n; ++i) e += col[i] * s.a[static_cast<std::size_t>(i)];
      if (d > 0) {
        double f0[kMaxDrift];
        s.drift_at(&w.node_r[3 * static_cast<std::size_t>(j)], zero, f0);
        for (int q = 0; q < d; ++q) e += f0[q] * s.b[static_cast<std::size_t>(q)];
      } else {
        e += s.settings.mean;
      }
      est[first + j] = e;
    }
    const char left = 'L', lower = 'L', plain = 'N', nonunit = 'N';
    const double one = 1.0;
    dtrsm_(&left, &lower, &plain, &nonunit, &n, &m, &one, s.factor.data(), &n, y.data(), &n);
    for (int j = 0; j < m; ++j) {
      const double* col = y.data() + static_cast<std::size_t>(j) * n;
      double ww = 0.0;
      for (int i = 0; i < n; ++i) ww += col[i] * col[i];
      double v = s.kernel.total - ww;
      if (d > 0) {
        double f0[kMaxDrift], rr[kMaxDrift], mu[kMaxDrift];
        s.drift_at(&w.node_r[3 * static_cast<std::size_t>(j)], zero, f0);
        for (int q = 0; q < d; ++q) {
          const double* qc = s.q.data() + static_cast<std::size_t>(q) * n;
          double qw = 0.0;
          for (int i = 0; i < n; ++i) qw += qc[i] * col[i];
          rr[q] = f0[q] - qw;
        }
        std::copy(rr, rr + d, mu);
        forward(s.g_factor.data(), d, mu);
        backward(s.g_factor.data(), d, mu);
        for (int q = 0; q < d; ++q) v += rr[q] * mu[q];
      }
      var[first + j] = std::max(v, 0.0);
    }
  }
  return status::kSuccess;
}

}  // namespace

std::uint64_t GlobalKrigingBytes(int samples) {
  const std::uint64_t n = static_cast<std::uint64_t>(std::max(samples, 0));
  return n * n * sizeof(double);
}

int PrepareKriging(const KrigingSettings& settings, const SampleView& samples, int threads,
                   const std::atomic<int>* abort, KrigingSystemPtr* out, KrigingFailure* failure) {
  out->reset();
  KrigingFailure local;
  KrigingFailure& fail = failure ? *failure : local;
  fail = KrigingFailure{};
  auto refuse = [&](int st, const std::string& text) {
    fail.status = st;
    fail.reason = text;
    return st;
  };
  std::string reason;
  int st = ValidateModel(settings.model, &reason);
  if (st != status::kSuccess) return refuse(st, reason);
  const Neighbourhood& nb = settings.neighbourhood;
  if (!nb.global) {
    if (nb.max_samples < 1) return refuse(status::kBadNeighbourhood, "A moving neighbourhood takes at least 1 sample a node.");
    if (nb.min_samples < 0 || nb.min_samples > nb.max_samples)
      return refuse(status::kBadNeighbourhood,
                    "The least number of samples a node (" + std::to_string(nb.min_samples) +
                        ") must be from 0 to the most (" + std::to_string(nb.max_samples) + ").");
    if (nb.max_per_octant < 0) return refuse(status::kBadNeighbourhood, "The samples per octant cannot be negative.");
    if (!std::isfinite(nb.radius) && nb.radius > 0.0)
      return refuse(status::kBadNeighbourhood, "The search radius must be a finite number.");
  }
  if (settings.kind == KrigingKind::kSimple && !std::isfinite(settings.mean))
    return refuse(status::kBadModel, "The mean of simple kriging must be a finite number.");
  const int n = samples.count;
  if (n < 1) return refuse(status::kNoSamples, "There are no samples.");
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(samples.x[i]) || !std::isfinite(samples.y[i]) || !std::isfinite(samples.z[i]) ||
        !std::isfinite(samples.v[i])) {
      fail.sample_a = i;
      return refuse(status::kNonFiniteSample,
                    "Sample " + std::to_string(i + 1) + " has a coordinate or a value that is not a finite number.");
    }
  auto s = std::unique_ptr<KrigingSystem>(new (std::nothrow) KrigingSystem);
  if (!s) return refuse(status::kNoMemory, "");
  s->settings = settings;
  s->n = n;
  s->kernel.setup(settings.model);
  {
    const PreparedModel pm(settings.model);
    std::memcpy(s->search, pm.search_metric(), sizeof s->search);
  }
  try {
    s->rel.resize(static_cast<std::size_t>(3) * n);
    s->pos.resize(static_cast<std::size_t>(3) * n);
    s->value.assign(samples.v, samples.v + n);
    s->sc.resize(static_cast<std::size_t>(3) * n);
    if (!s->kernel.shared) s->kc.resize(static_cast<std::size_t>(3) * n);
  } catch (const std::bad_alloc&) {
    return refuse(status::kNoMemory, "");
  }
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  const double* axes[3] = {samples.x, samples.y, samples.z};
  for (int c = 0; c < 3; ++c) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      sum += axes[c][i];
      lo[c] = std::min(lo[c], axes[c][i]);
      hi[c] = std::max(hi[c], axes[c][i]);
    }
    s->centre[c] = sum / n;
  }
  double extent = 0.0;
  for (int c = 0; c < 3; ++c) extent = std::max(extent, hi[c] - lo[c]);
  s->drift_scale = extent > 0.0 ? 1.0 / extent : 1.0;
  for (int i = 0; i < n; ++i) {
    double p[3] = {samples.x[i], samples.y[i], samples.z[i]}, sp[3], kp[3];
    std::copy(p, p + 3, &s->pos[3 * static_cast<std::size_t>(i)]);
    s->to_frames(p, &s->rel[3 * static_cast<std::size_t>(i)], kp, sp);
    std::copy(sp, sp + 3, &s->sc[3 * static_cast<std::size_t>(i)]);
    if (!s->kernel.shared) std::copy(kp, kp + 3, &s->kc[3 * static_cast<std::size_t>(i)]);
  }
  if (s->kernel.shared) s->kc = s->sc;
  // The drift: ordinary kriging the constant, universal kriging the
  // constant and every axis along which the samples vary.
  if (settings.kind == KrigingKind::kOrdinary) s->drift = 1;
  if (settings.kind == KrigingKind::kUniversal) {
    s->drift = 1;
    for (int c = 0; c < 3; ++c)
      if (hi[c] > lo[c]) s->drift_axis[c] = true, ++s->drift;
    if (n < s->drift + 1)
      return refuse(status::kTooFewForDrift, "Universal kriging with a linear drift along " +
                                                 std::to_string(s->drift - 1) + " axes needs at least " +
                                                 std::to_string(s->drift + 1) + " samples; there are " +
                                                 std::to_string(n) + ".");
    if (!nb.global && nb.min_samples < s->drift + 1)
      return refuse(status::kTooFewForDrift,
                    "Universal kriging with a linear drift along " + std::to_string(s->drift - 1) +
                        " axes needs at least " + std::to_string(s->drift + 1) +
                        " samples a node: set the least number of samples a node to " + std::to_string(s->drift + 1) +
                        " or more.");
  }
  if (!nb.global) {
    s->radius2 = nb.radius > 0.0 ? nb.radius * nb.radius : INFINITY;
    try {
      s->tree.build(s->sc, n);
    } catch (const std::bad_alloc&) {
      return refuse(status::kNoMemory, "");
    }
    *out = KrigingSystemPtr(s.release());
    return status::kSuccess;
  }
  // Global: the covariance matrix of every sample, factorised once.
  const std::uint64_t bytes = GlobalKrigingBytes(n) + static_cast<std::uint64_t>(n) * 8 * (kMaxDrift + 2);
  if (bytes > quandor::sys::memory_budget())
    return refuse(status::kNoMemory, "The global neighbourhood of " + std::to_string(n) + " samples needs " +
                                         quandor::sys::byte_text(bytes) + " for its system, more than the memory budget of " +
                                         quandor::sys::byte_text(quandor::sys::memory_budget()) + " (" +
                                         quandor::sys::kMemoryBudgetVariable +
                                         "). A moving neighbourhood needs far less.");
  const int d = s->drift;
  try {
    s->factor.resize(static_cast<std::size_t>(n) * n);
    s->q.resize(static_cast<std::size_t>(n) * std::max(d, 1));
    s->a.resize(static_cast<std::size_t>(n));
    s->b.assign(static_cast<std::size_t>(std::max(d, 1)), 0.0);
    s->g_factor.assign(static_cast<std::size_t>(kMaxDrift * kMaxDrift), 0.0);
  } catch (const std::bad_alloc&) {
    return refuse(status::kNoMemory, "The global neighbourhood of " + std::to_string(n) + " samples needs " +
                                         quandor::sys::byte_text(bytes) + " that cannot be had.");
  }
  const int nthreads = gridding_detail::resolve_threads(threads);
  std::atomic<bool> halted{false};
  std::vector<double> column_norm(static_cast<std::size_t>(n), 0.0);
  gridding_detail::parallel_for(nthreads, n, 16, [&](std::int64_t j) {
    if ((j & 63) == 0 && stopped(abort)) halted = true;
    if (halted.load(std::memory_order_relaxed)) return;
    double* col = s->factor.data() + static_cast<std::size_t>(j) * n;
    const double* pj = s->kernel_of(static_cast<int>(j));
    std::vector<double> d2(static_cast<std::size_t>(n));
    s->kernel.row(pj[0], pj[1], pj[2], s->kc.data(), s->kc.data() + 1, s->kc.data() + 2, n, 3, col, d2.data());
    col[j] = s->kernel.total;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += std::fabs(col[i]);
    column_norm[static_cast<std::size_t>(j)] = sum;
  });
  if (halted.load() || stopped(abort)) return refuse(status::kAborted, "");
  const double anorm = *std::max_element(column_norm.begin(), column_norm.end());
  std::vector<int> all(static_cast<std::size_t>(n));
  std::iota(all.begin(), all.end(), 0);
  // The factorisation hears a stop between its tile tasks: a large global
  // system takes the longest here.
  const int info = gridding_detail::tiled_cholesky(n, s->factor.data(), n, nthreads,
                                                   [abort](double) { return !stopped(abort); });
  if (info == gridding_detail::kFactorStopped || stopped(abort)) return refuse(status::kAborted, "");
  bool singular = info != 0;
  if (!singular && n > 1) {
    // A factor can be had of a system too ill-conditioned to solve.
    std::vector<double> work(static_cast<std::size_t>(3) * n);
    std::vector<int> iwork(static_cast<std::size_t>(n));
    double rcond = 0.0;
    int cinfo = 0;
    const char lower = 'L';
    dpocon_(&lower, &n, s->factor.data(), &n, &anorm, &rcond, work.data(), iwork.data(), &cinfo);
    if (cinfo != 0 || !(rcond > DBL_EPSILON * 4.0)) singular = true;
  }
  if (singular) {
    const int fst = singular_failure(*s, all.data(), n, &fail, " of the global neighbourhood");
    return fst;
  }
  // Dual weights: zt = L^-1 z; b = G^-1 Q^T zt; a = L^-T (zt - Q b).
  const char left = 'L', lower = 'L', plain = 'N', trans = 'T', nonunit = 'N';
  const double one = 1.0;
  const int unit_cols = 1;
  std::vector<double> zt(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    zt[static_cast<std::size_t>(i)] = s->value[static_cast<std::size_t>(i)] - (d == 0 ? settings.mean : 0.0);
  dtrsm_(&left, &lower, &plain, &nonunit, &n, &unit_cols, &one, s->factor.data(), &n, zt.data(), &n);
  if (d > 0) {
    const double zero[3] = {0, 0, 0};
    double f[kMaxDrift];
    for (int i = 0; i < n; ++i) {
      s->drift_at(&s->rel[3 * static_cast<std::size_t>(i)], zero, f);
      for (int q = 0; q < d; ++q) s->q[static_cast<std::size_t>(q) * n + i] = f[q];
    }
    dtrsm_(&left, &lower, &plain, &nonunit, &n, &d, &one, s->factor.data(), &n, s->q.data(), &n);
    double* g = s->g_factor.data();
    double gmax = 0.0;
    for (int i = 0; i < d; ++i)
      for (int j = 0; j <= i; ++j) {
        double sum = 0.0;
        for (int m = 0; m < n; ++m) sum += s->q[static_cast<std::size_t>(i) * n + m] * s->q[static_cast<std::size_t>(j) * n + m];
        g[i * d + j] = sum;
        if (i == j) gmax = std::max(gmax, sum);
      }
    if (!small_cholesky(g, d, gmax * 1e-12))
      return refuse(status::kTooFewForDrift,
                    "The " + std::to_string(n) +
                        " samples cannot give the linear drift of universal kriging: they lie in one plane or on one "
                        "line. Use ordinary kriging.");
    double rhs[kMaxDrift];
    for (int q = 0; q < d; ++q) {
      double sum = 0.0;
      for (int m = 0; m < n; ++m) sum += s->q[static_cast<std::size_t>(q) * n + m] * zt[static_cast<std::size_t>(m)];
      rhs[q] = sum;
    }
    forward(g, d, rhs);
    backward(g, d, rhs);
    for (int q = 0; q < d; ++q) s->b[static_cast<std::size_t>(q)] = rhs[q];
    for (int m = 0; m < n; ++m)
      for (int q = 0; q < d; ++q) zt[static_cast<std::size_t>(m)] -= s->q[static_cast<std::size_t>(q) * n + m] * rhs[q];
  }
  dtrsm_(&left, &lower, &trans, &nonunit, &n, &unit_cols, &one, s->factor.data(), &n, zt.data(), &n);
  s->a = std::move(zt);
  *out = KrigingSystemPtr(s.release());
  return status::kSuccess;
}

KrigingWorkspacePtr MakeKrigingWorkspace(const KrigingSystem&) {
  return KrigingWorkspacePtr(new (std::nothrow) KrigingWorkspace);
}

const KrigingSettings& KrigingSystemSettings(const KrigingSystem& system) { return system.settings; }
int KrigingSampleCount(const KrigingSystem& system) { return system.n; }

int KrigeNodes(const KrigingSystem& s, KrigingWorkspace& w, int count, const double* xyz, double empty_value,
               double* estimate, double* variance, KrigingFailure* failure) {
  try {
    if (s.settings.neighbourhood.global) return krige_global(s, w, count, xyz, estimate, variance);
    for (int i = 0; i < count; ++i) {
      const int st = krige_moving(s, w, xyz + 3 * static_cast<std::size_t>(i), -1, empty_value, estimate + i,
                                  variance + i, failure);
      if (st != status::kSuccess) return st;
    }
  } catch (const std::bad_alloc&) {
    return status::kNoMemory;
  }
  return status::kSuccess;
}

namespace {

// Items 0..count-1 in blocks on `threads` threads; after each block the
// calling thread reports progress and reads the abort flag. The first
// failure (in item order) wins, whatever the thread count.
template <class Body>
int run_blocks(int threads, std::int64_t count, std::int64_t block,
               const std::function<void(std::int64_t, std::int64_t)>& progress, const std::atomic<int>* abort,
               Body body) {
  const std::int64_t blocks = (count + block - 1) / block;
  std::vector<int> results(static_cast<std::size_t>(blocks), status::kSuccess);
  std::atomic<std::int64_t> next{0}, done{0};
  std::atomic<bool> halt{false};
  auto work = [&](int t) {
    for (;;) {
      if (halt.load()) return;
      const std::int64_t b = next.fetch_add(1);
      if (b >= blocks) return;
      const std::int64_t first = b * block, end = std::min(count, first + block);
      const int st = body(t, first, end);
      results[static_cast<std::size_t>(b)] = st;
      if (st != status::kSuccess) halt = true;
      done.fetch_add(end - first);
      if (t == 0) return;  // the calling thread reports after each block
    }
  };
  threads = static_cast<int>(std::max<std::int64_t>(1, std::min<std::int64_t>(threads, blocks)));
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work, t);
    } catch (...) {
      break;
    }
  }
  bool aborted = false;
  while (next.load() < blocks && !halt.load()) {
    work(0);
    if (progress) progress(done.load(), count);
    if (stopped(abort)) {
      aborted = true;
      halt = true;
    }
  }
  for (auto& th : pool) th.join();
  for (int st : results)
    if (st != status::kSuccess) return st;
  if (aborted) return status::kAborted;
  if (progress) progress(count, count);
  return status::kSuccess;
}

}  // namespace

int KrigePoints(const KrigingSystem& system, std::int64_t count, const double* xyz, double empty_value,
                double* estimate, double* variance, int threads,
                const std::function<void(std::int64_t, std::int64_t)>& progress, const std::atomic<int>* abort,
                KrigingFailure* failure) {
  const int nthreads = gridding_detail::resolve_threads(threads);
  std::vector<KrigingWorkspacePtr> spaces;
  std::vector<KrigingFailure> failures(static_cast<std::size_t>(nthreads));
  for (int t = 0; t < nthreads; ++t) {
    spaces.push_back(MakeKrigingWorkspace(system));
    if (!spaces.back()) return status::kNoMemory;
  }
  // A global neighbourhood's triangular solves keep the BLAS on the thread
  // that calls it; a moving one calls no BLAS.
  std::unique_ptr<gridding_detail::SingleThreadedBlas> one_blas_thread;
  if (system.settings.neighbourhood.global) one_blas_thread = std::make_unique<gridding_detail::SingleThreadedBlas>();
  const std::int64_t block = 256;
  std::vector<KrigingFailure> block_failure(static_cast<std::size_t>((count + block - 1) / block));
  const int st = run_blocks(nthreads, count, block, progress, abort, [&](int t, std::int64_t first, std::int64_t end) {
    return KrigeNodes(system, *spaces[static_cast<std::size_t>(t)], static_cast<int>(end - first),
                      xyz + 3 * first, empty_value, estimate + first, variance + first,
                      &block_failure[static_cast<std::size_t>(first / block)]);
  });
  if (st != status::kSuccess && st != status::kAborted && failure) {
    for (const KrigingFailure& f : block_failure)
      if (f.status != status::kSuccess) {
        *failure = f;
        break;
      }
    failure->status = st;
  }
  return st;
}

// Leave-one-out --------------------------------------------------------------------------

int KrigingLeaveOneOut(const KrigingSystem& s, int threads,
                       const std::function<void(std::int64_t, std::int64_t)>& progress,
                       const std::atomic<int>* abort, LeaveOneOut* out, KrigingFailure* failure) {
  const int n = s.n;
  *out = LeaveOneOut{};
  out->observed = s.value;
  out->predicted.assign(static_cast<std::size_t>(n), kNaN);
  out->variance.assign(static_cast<std::size_t>(n), kNaN);
  const int nthreads = gridding_detail::resolve_threads(threads);
  if (!s.settings.neighbourhood.global) {
    std::vector<KrigingWorkspacePtr> spaces;
    for (int t = 0; t < nthreads; ++t) {
      spaces.push_back(MakeKrigingWorkspace(s));
      if (!spaces.back()) return status::kNoMemory;
    }
    const std::int64_t block = 64;
    std::vector<KrigingFailure> block_failure(static_cast<std::size_t>((n + block - 1) / block));
    const int st = run_blocks(nthreads, n, block, progress, abort, [&](int t, std::int64_t first, std::int64_t end) {
      for (std::int64_t k = first; k < end; ++k) {
        const double* p = s.pos.data() + 3 * k;
        double e = kNaN, v = kNaN;
        int status_k;
        try {
          status_k = krige_moving(s, *spaces[static_cast<std::size_t>(t)], p, static_cast<int>(k), kNaN, &e, &v,
                                  &block_failure[static_cast<std::size_t>(first / block)]);
        } catch (const std::bad_alloc&) {
          status_k = status::kNoMemory;
        }
        if (status_k != status::kSuccess) return status_k;
        out->predicted[static_cast<std::size_t>(k)] = e;
        out->variance[static_cast<std::size_t>(k)] = v;
      }
      return static_cast<int>(status::kSuccess);
    });
    if (st != status::kSuccess && st != status::kAborted && failure) {
      for (const KrigingFailure& f : block_failure)
        if (f.status != status::kSuccess) {
          *failure = f;
          break;
        }
      failure->status = st;
    }
    out->resolved = n;
    return st;
  }
  // Global: Dubrule's formulas. With K = [C F; F' 0] and K^-1 [z; 0] = [a;
  // b] (the dual weights), the residual of sample k left out is a_k /
  // (K^-1)_kk and its kriging variance 1 / (K^-1)_kk, where the top-left
  // block of K^-1 is C^-1 - C^-1 F G^-1 F' C^-1: its diagonal is the
  // squared column norms of L^-1 less the squared row norms of P = L^-T Q
  // taken in the metric of G^-1. Simple kriging: K = C, z less the mean.
  const int d = s.drift;
  std::vector<double> inv;
  try {
    inv = s.factor;
  } catch (const std::bad_alloc&) {
    return status::kNoMemory;
  }
  if (progress) progress(0, n);
  {
    const gridding_detail::SingleThreadedBlas one_blas_thread;
    // L^-1 in tiles of columns on the engine's threads: column block j of
    // L^-1 solves L X = E_j, rows from j down.
    const int tile = 256;
    const int tiles = (n + tile - 1) / tile;
    std::atomic<bool> halted{false};
    std::vector<double> diag(static_cast<std::size_t>(n), 0.0);
    gridding_detail::parallel_for(nthreads, tiles, 1, [&](std::int64_t tj) {
      if (halted.load() || stopped(abort)) {
        halted = true;
        return;
      }
      const int c0 = static_cast<int>(tj) * tile, cols = std::min(tile, n - c0), rows = n - c0;
      // X (rows x cols): the identity's columns c0.., below row c0.
      std::vector<double> x(static_cast<std::size_t>(rows) * cols, 0.0);
      for (int j = 0; j < cols; ++j) x[static_cast<std::size_t>(j) * rows + j] = 1.0;
      const char left = 'L', lower = 'L', plain = 'N', nonunit = 'N';
      const double one = 1.0;
      const double* l = s.factor.data() + static_cast<std::size_t>(c0) * n + c0;
      dtrsm_(&left, &lower, &plain, &nonunit, &rows, &cols, &one, l, &n, x.data(), &rows);
      // (C^-1)_kk = sum over i of (L^-1)_ik^2: column k of L^-1.
      for (int j = 0; j < cols; ++j) {
        double sum = 0.0;
        for (int i = 0; i < rows; ++i) sum += x[static_cast<std::size_t>(j) * rows + i] * x[static_cast<std::size_t>(j) * rows + i];
        diag[static_cast<std::size_t>(c0 + j)] = sum;
      }
    });
    if (halted.load() || stopped(abort)) return status::kAborted;
    if (d > 0) {
      // P = L^-T Q (n x d); (C^-1 F G^-1 F' C^-1)_kk = p_k' G^-1 p_k.
      std::vector<double> p(s.q.begin(), s.q.begin() + static_cast<std::ptrdiff_t>(n) * d);
      const char left = 'L', lower = 'L', trans = 'T', nonunit = 'N';
      const double one = 1.0;
      dtrsm_(&left, &lower, &trans, &nonunit, &n, &d, &one, s.factor.data(), &n, p.data(), &n);
      for (int k = 0; k < n; ++k) {
        double v[kMaxDrift];
        for (int q = 0; q < d; ++q) v[q] = p[static_cast<std::size_t>(q) * n + k];
        forward(s.g_factor.data(), d, v);
        double sum = 0.0;
        for (int q = 0; q < d; ++q) sum += v[q] * v[q];
        diag[static_cast<std::size_t>(k)] -= sum;
      }
    }
    for (int k = 0; k < n; ++k) {
      const double kk = diag[static_cast<std::size_t>(k)];
      if (!(kk > 0.0)) continue;
      const double residual = s.a[static_cast<std::size_t>(k)] / kk;
      out->predicted[static_cast<std::size_t>(k)] = s.value[static_cast<std::size_t>(k)] - residual;
      out->variance[static_cast<std::size_t>(k)] = 1.0 / kk;
      ++out->from_factorisation;
    }
  }
  (void)inv;
  if (progress) progress(n, n);
  return status::kSuccess;
}

CrossValidationSummary SummariseLeaveOneOut(const LeaveOneOut& loo, int worst_count) {
  CrossValidationSummary s;
  const int n = static_cast<int>(loo.predicted.size());
  double sum = 0.0, sum2 = 0.0, zsum = 0.0;
  int zcount = 0;
  std::vector<int> order;
  for (int k = 0; k < n; ++k) {
    const double p = loo.predicted[static_cast<std::size_t>(k)];
    const double o = k < static_cast<int>(loo.observed.size()) ? loo.observed[static_cast<std::size_t>(k)] : kNaN;
    if (std::isnan(p) || std::isnan(o)) {
      ++s.unpredicted;
      continue;
    }
    ++s.predicted;
    const double r = o - p;
    sum += r;
    sum2 += r * r;
    const double v = k < static_cast<int>(loo.variance.size()) ? loo.variance[static_cast<std::size_t>(k)] : kNaN;
    if (v > 0.0) {
      zsum += r * r / v;
      ++zcount;
    }
    order.push_back(k);
  }
  if (s.predicted > 0) {
    s.mean_error = sum / s.predicted;
    s.rms_error = std::sqrt(sum2 / s.predicted);
  }
  s.mean_standardised_squared_error = zcount > 0 ? zsum / zcount : kNaN;
  auto residual = [&](int k) { return std::fabs(loo.observed[static_cast<std::size_t>(k)] - loo.predicted[static_cast<std::size_t>(k)]); };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return residual(a) > residual(b); });
  if (static_cast<int>(order.size()) > worst_count) order.resize(static_cast<std::size_t>(std::max(worst_count, 0)));
  s.worst = order;
  return s;
}

}  // namespace geostat
