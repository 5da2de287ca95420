// Minimum distance between two curves with the parameters and points where
// it occurs. Curves that meet are answered by their intersections (every
// point and both ends of every overlap, at distance 0); otherwise one closest
// pair from a point, two segments, two coplanar polylines, or dense sampling
// refined by the common perpendicular, a narrowing grid search and the
// curves' cusps and open ends. Curves in two parallel planes are searched in
// one plane and evaluated again on the given curves.
#include <algorithm>
#include <cmath>
#include <vector>
#include <cstring>
#include <initializer_list>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/intersect.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;
using splinekit::copy3;

namespace {

// The four output arrays while they belong to this routine.
struct Outputs {
  double *par1 = nullptr, *par2 = nullptr;
  TRVpoint *pt1 = nullptr, *pt2 = nullptr;

  ~Outputs() { release(); }
  bool allocate(int n) {
    const int db = splinekit::alloc_bytes(n, sizeof(double)), pb = splinekit::alloc_bytes(n, sizeof(TRVpoint));
    par1 = static_cast<double *>(BSdbgalloc(db));
    par2 = par1 ? static_cast<double *>(BSdbgalloc(db)) : nullptr;
    pt1 = par2 ? static_cast<TRVpoint *>(BSdbgalloc(pb)) : nullptr;
    pt2 = pt1 ? static_cast<TRVpoint *>(BSdbgalloc(pb)) : nullptr;
    return pt2 != nullptr;
  }
  void release() {
    if (par1) BSdbgfree(par1);
    if (par2) BSdbgfree(par2);
    if (pt1) BSdbgfree(pt1);
    if (pt2) BSdbgfree(pt2);
    par1 = par2 = nullptr;
    pt1 = pt2 = nullptr;
  }
  void hand_over(double **p1, double **p2, TRVpoint **q1, TRVpoint **q2) {
    *p1 = par1;
    *p2 = par2;
    *q1 = pt1;
    *q2 = pt2;
    par1 = par2 = nullptr;
    pt1 = pt2 = nullptr;
  }
};

// A candidate closest pair.
struct Pair {
  double p1 = 0.0, p2 = 0.0;
  double q1[3] = {0.0, 0.0, 0.0}, q2[3] = {0.0, 0.0, 0.0};
  double d = 0.0;
};

// Arrays of the projected curves: a pool of 300 doubles on the stack, then
// scratch blocks.
class Pool {
 public:
  ~Pool() {
    for (int i = 0; i < used_blocks_; ++i) BSdbgsfree(blocks_[i]);
  }
  double *take(long n) {
    if (n <= 0) return local_;
    if (n <= 300 - top_) {
      double *p = local_ + top_;
      top_ += static_cast<int>(n);
      return p;
    }
    double *p = splinekit::salloc_doubles(n);
    if (p) blocks_[used_blocks_++] = p;
    return p;
  }

 private:
  double local_[300];
  int top_ = 0;
  double *blocks_[6] = {};
  int used_blocks_ = 0;
};

bool project(const TRVbsp_curve *cv, const double *p, double *n, Pool &pool, TRVbsp_curve *out, BSrc *rc) {
  *out = TRVbsp_curve{};
  out->poles = pool.take(3 * cv->num_poles);
  out->weights = cv->rational ? pool.take(cv->num_poles) : nullptr;
  out->knots = pool.take(cv->num_knots);
  if (!out->poles || (cv->rational && !out->weights) || !out->knots) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  const double v[3] = {n[0], n[1], n[2]};
  return BSprj_cv_pl(rc, cv, p, n, v, out) != 0;
}

// Nearest pair of two order-2 curves in one plane (or two parallel planes):
// a vertex of one and its nearest point on the other.
void ord2BSmdistcvcv(TRVbsp_curve *curve1, TRVbsp_curve *curve2, double knot_tol1, double knot_tol2, short planar,
                     double *par1, double *par2, double *pt1, double *pt2, double *dist, BSrc *rc) {
  (void)knot_tol1;
  (void)knot_tol2;
  (void)planar;
  const int n1 = static_cast<int>(curve1->num_poles), n2 = static_cast<int>(curve2->num_poles);
  const int n = n1 > n2 ? n1 : n2;
  ScratchArray<double, 100> dists(n), pars(n);
  ScratchArray<TRVpoint, 100> feet(n), v1(n1), v2(n2);
  if (!dists.ok() || !pars.ok() || !feet.ok() || !v1.ok() || !v2.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  for (int i = 0; i < n1; ++i) splinekit::cartesian_pole(curve1, i, v1[i]);
  for (int j = 0; j < n2; ++j) splinekit::cartesian_pole(curve2, j, v2[j]);
  TRVboolean all_on = FALSE;
  BSmdstptscv(n1, &v1[0][0], curve2, pars.data(), &feet[0][0], dists.data(), &all_on, rc);
  if (*rc != 0) return;
  int best = 0;
  for (int i = 1; i < n1; ++i)
    if (dists[i] < dists[best]) best = i;
  *par1 = curve1->knots[best + 1];
  *par2 = pars[best];
  copy3(v1[best], pt1);
  copy3(feet[best], pt2);
  *dist = dists[best];
  BSmdstptscv(n2, &v2[0][0], curve1, pars.data(), &feet[0][0], dists.data(), &all_on, rc);
  if (*rc != 0) return;
  for (int j = 0; j < n2; ++j)
    if (dists[j] < *dist) {
      *par1 = pars[j];
      *par2 = curve2->knots[j + 1];
      copy3(feet[j], pt1);
      copy3(v2[j], pt2);
      *dist = dists[j];
    }
}

// Parameter of a point of a single segment from its fraction along the
// segment.
double segment_par(const TRVbsp_curve *cv, double fraction) {
  return splinekit::segment_parameter(cv->knots[1], cv->knots[2], cv->rational ? cv->weights : nullptr, fraction);
}

// ---- the global check ----------------------------------------------------------------

// One Bezier piece of a curve: homogeneous poles, its parameter interval
// and the box of its Cartesian poles (which holds the piece).
struct Piece {
  int k = 0;
  double h[BS_MAX_SPAN_ORDER][4];
  double t0 = 0.0, t1 = 0.0;
  double lo[3], hi[3];
  double along_lo = 0.0, along_hi = 0.0;

  // Box of the Cartesian poles, and their extent along the unit direction n.
  void box(const double *n) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = 1e300;
      hi[c] = -1e300;
    }
    along_lo = 1e300;
    along_hi = -1e300;
    for (int i = 0; i < k; ++i) {
      double x[3];
      for (int c = 0; c < 3; ++c) {
        x[c] = h[i][c] / h[i][3];
        lo[c] = std::min(lo[c], x[c]);
        hi[c] = std::max(hi[c], x[c]);
      }
      const double a = splinekit::dot3(x, n);
      along_lo = std::min(along_lo, a);
      along_hi = std::max(along_hi, a);
    }
  }
  double size() const { return std::max(hi[0] - lo[0], std::max(hi[1] - lo[1], hi[2] - lo[2])); }
  void split(Piece &l, Piece &r, const double *n) const {
    double w[BS_MAX_SPAN_ORDER][4];
    for (int i = 0; i < k; ++i)
      for (int c = 0; c < 4; ++c) w[i][c] = h[i][c];
    l.k = r.k = k;
    for (int j = 0; j < k; ++j) {
      for (int c = 0; c < 4; ++c) {
        l.h[j][c] = w[0][c];
        r.h[k - 1 - j][c] = w[k - 1 - j][c];
      }
      for (int i = 0; i + j + 1 < k; ++i)
        for (int c = 0; c < 4; ++c) w[i][c] = 0.5 * (w[i][c] + w[i + 1][c]);
    }
    const double tm = 0.5 * (t0 + t1);
    l.t0 = t0;
    l.t1 = tm;
    r.t0 = tm;
    r.t1 = t1;
    l.box(n);
    r.box(n);
  }
};

// A lower bound of the distance between two pieces: the gap between their
// boxes, or between their extents along the direction of the closest pair
// found so far, whichever is larger.
double box_gap(const Piece &a, const Piece &b) {
  double s = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double g = std::max(0.0, std::max(a.lo[c] - b.hi[c], b.lo[c] - a.hi[c]));
    s += g * g;
  }
  const double along = std::max(0.0, std::max(a.along_lo - b.along_hi, b.along_lo - a.along_hi));
  return std::max(std::sqrt(s), along);
}

bool pieces_of(const TRVbsp_curve *cv, const double *n, std::vector<Piece> &out, BSrc *rc) {
  splinekit::BSbezier_info span;
  for (int j = cv->order - 1; j < cv->num_poles; ++j) {
    if (!(cv->knots[j + 1] > cv->knots[j])) continue;
    if (!span.extract(cv, j, rc)) return false;
    Piece p;
    p.k = cv->order;
    for (int i = 0; i < p.k; ++i) {
      for (int c = 0; c < 3; ++c) p.h[i][c] = span.poles[i][c];
      p.h[i][3] = cv->rational ? span.weights[i] : 1.0;
    }
    p.t0 = cv->knots[j];
    p.t1 = cv->knots[j + 1];
    p.box(n);
    out.push_back(p);
  }
  return true;
}

// Closest pair near (u, v) by Newton's method on the squared distance with
// the parameters kept in their ranges (a parameter held at an end while the
// distance falls outward), steps halved until the distance does not grow.
bool refine(TRVbsp_curve *c1, TRVbsp_curve *c2, double u, double v, double kt1, double kt2, Pair *out, BSrc *rc) {
  const double lo1 = splinekit::range_start(c1), hi1 = splinekit::range_end(c1);
  const double lo2 = splinekit::range_start(c2), hi2 = splinekit::range_end(c2);
  double e1[3][3], e2[3][3];
  auto eval = [&](double x, double y, double *f) {
    BScveval(c1, x, 2, e1, rc);
    if (*rc != 0) return false;
    BScveval(c2, y, 2, e2, rc);
    if (*rc != 0) return false;
    *f = splinekit::dist3_sq(e1[0], e2[0]);
    return true;
  };
  double f = 0.0;
  if (!eval(u, v, &f)) return false;
  for (int it = 0; it < 40; ++it) {
    const double d[3] = {e1[0][0] - e2[0][0], e1[0][1] - e2[0][1], e1[0][2] - e2[0][2]};
    const double g1 = splinekit::dot3(e1[1], d), g2 = -splinekit::dot3(e2[1], d);
    const double a11 = splinekit::dot3(e1[1], e1[1]), a22 = splinekit::dot3(e2[1], e2[1]);
    const double h11 = a11 + splinekit::dot3(e1[2], d), h22 = a22 - splinekit::dot3(e2[2], d);
    const double h12 = -splinekit::dot3(e1[1], e2[1]);
    const bool fix1 = (u <= lo1 && g1 > 0.0) || (u >= hi1 && g1 < 0.0);
    const bool fix2 = (v <= lo2 && g2 > 0.0) || (v >= hi2 && g2 < 0.0);
    double du = 0.0, dv = 0.0;
    const double det = h11 * h22 - h12 * h12;
    if (fix1 && fix2) break;
    if (!fix1 && !fix2 && det > 0.0 && h11 > 0.0) {
      du = (-g1 * h22 + g2 * h12) / det;
      dv = (-g2 * h11 + g1 * h12) / det;
    } else {
      if (!fix1) du = -g1 / (h11 > 0.0 ? h11 : std::fmax(a11, 1e-300));
      if (!fix2) dv = -g2 / (h22 > 0.0 ? h22 : std::fmax(a22, 1e-300));
    }
    double nu = 0.0, nv = 0.0, nf = 0.0;
    bool better = false;
    for (int half = 0; half < 12; ++half) {
      nu = std::fmin(hi1, std::fmax(lo1, u + du));
      nv = std::fmin(hi2, std::fmax(lo2, v + dv));
      if (!eval(nu, nv, &nf)) return false;
      if (nf <= f) {
        better = true;
        break;
      }
      du *= 0.5;
      dv *= 0.5;
    }
    if (!better) {
      if (!eval(u, v, &f)) return false;
      break;
    }
    const double su = std::fabs(nu - u), sv = std::fabs(nv - v);
    u = nu;
    v = nv;
    f = nf;
    if (su < kt1 && sv < kt2) break;
  }
  out->p1 = u;
  out->p2 = v;
  copy3(e1[0], out->q1);
  copy3(e2[0], out->q2);
  out->d = std::sqrt(f);
  return true;
}

// The pair found so far is checked over the whole of both curves: pairs of
// Bezier pieces whose boxes come closer than the current distance are
// halved (nearest boxes first) down to a hundredth of the curves' extent,
// and every such small pair is refined by Newton's method; a nearer pair
// replaces the current one. So a closest pair that the samples did not
// lead to is still found.
bool globalBSmdistcvcv(TRVbsp_curve *c1, TRVbsp_curve *c2, double kt1, double kt2, Pair *cur, BSrc *rc) {
  // Pieces of both curves in one pool (those of curve 1 first); the work
  // list holds pairs of pool indices, nearest boxes first.
  double n[3] = {cur->q2[0] - cur->q1[0], cur->q2[1] - cur->q1[1], cur->q2[2] - cur->q1[2]};
  BSrc own = 0;
  if (!BSnorvec(&own, n)) n[0] = n[1] = n[2] = 0.0;  // no direction: the boxes alone
  std::vector<Piece> pool;
  pool.reserve(1024);
  if (!pieces_of(c1, n, pool, rc)) return false;
  const size_t first_b = pool.size();
  if (!pieces_of(c2, n, pool, rc)) return false;
  if (first_b == 0 || first_b == pool.size()) return true;
  double scale = 0.0;
  for (const Piece &p : pool) scale = std::max(scale, p.size());
  const double leaf = 0.01 * scale;
  struct Work {
    double gap;
    int x, y;
  };
  auto later = [](const Work &l, const Work &r) { return l.gap > r.gap; };
  std::vector<Work> heap;
  const size_t nb = pool.size();
  for (size_t i = 0; i < first_b; ++i)
    for (size_t j = first_b; j < nb; ++j) {
      const double g = box_gap(pool[i], pool[j]);
      if (g < cur->d) heap.push_back({g, static_cast<int>(i), static_cast<int>(j)});
    }
  std::make_heap(heap.begin(), heap.end(), later);
  int budget = 20000;
  while (!heap.empty() && budget-- > 0) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const Work w = heap.back();
    heap.pop_back();
    if (!(w.gap < cur->d)) break;
    const Piece &x = pool[w.x], &y = pool[w.y];
    const bool small_x = x.size() < leaf || !(x.t1 - x.t0 > kt1);
    const bool small_y = y.size() < leaf || !(y.t1 - y.t0 > kt2);
    if (small_x && small_y) {
      Pair p;
      if (!refine(c1, c2, 0.5 * (x.t0 + x.t1), 0.5 * (y.t0 + y.t1), kt1, kt2, &p, rc)) return false;
      if (p.d < cur->d) *cur = p;
      continue;
    }
    const bool split_x = !small_x && (small_y || x.size() >= y.size());
    const int parent = split_x ? w.x : w.y;
    Piece l, r;
    pool[parent].split(l, r, n);
    pool.push_back(l);
    pool.push_back(r);
    for (int child : {static_cast<int>(pool.size()) - 2, static_cast<int>(pool.size()) - 1}) {
      const Work n = split_x ? Work{0.0, child, w.y} : Work{0.0, w.x, child};
      const double g = box_gap(pool[n.x], pool[n.y]);
      if (!(g < cur->d)) continue;
      heap.push_back({g, n.x, n.y});
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
  return true;
}

// a / b cut to an integer (at most 1000 000, the values only compared with small ones).
int whole_ratio(double a, double b) {
  const double r = a / b;
  return r < 1e6 ? static_cast<int>(r) : 1000000;
}

}  // namespace

extern "C" void BSmdistcvcv(TRVbsp_curve *curve1, TRVbsp_curve *curve2, int *num, double **par1, double **par2,
                            TRVpoint **pt1, TRVpoint **pt2, double *dist, BSrc *rc) {
  RcScope status(rc, "BSmdistcvcv");
  Outputs outs;
  // On any failure the caller's pointers are left NULL (the arrays are freed).
  struct Finish {
    RcScope &status;
    Outputs &outs;
    double **p1, **p2;
    TRVpoint **q1, **q2;
    ~Finish() {
      if (!p1 || !p2 || !q1 || !q2) return;
      if (status.ok()) {
        outs.hand_over(p1, p2, q1, q2);
      } else {
        outs.release();
        *p1 = *p2 = nullptr;
        *q1 = *q2 = nullptr;
      }
    }
  } finish{status, outs, par1, par2, pt1, pt2};
  if (!num || !par1 || !par2 || !pt1 || !pt2 || !dist) {
    status.fail(BSNULL);
    return;
  }
  *num = 0;
  *dist = 0.0;
  for (const TRVbsp_curve *cv : {curve1, curve2}) {
    const BSrc code = splinekit::check_curve(cv, BS_MAX_SPAN_ORDER);
    if (code != BSSUCCESS) {
      status.fail(code);
      return;
    }
  }
  splinekit::null_weights(curve1);
  splinekit::null_weights(curve2);
  const double dist_tol = splinekit::dist_tol();
  const double dot_tol = BSparameters[BSTOLORTHOVEC];
  const double chrdht_tol = BSparameters[BSTOLCHRDHT];

  // 1. Curves that are single points.
  TRVboolean deg1 = FALSE, deg2 = FALSE;
  BStstcvdegn(curve1, &deg1, status.ptr());
  if (status.failed()) return;
  BStstcvdegn(curve2, &deg2, status.ptr());
  if (status.failed()) return;
  if (deg1 || deg2) {
    if (!outs.allocate(1)) {
      status.fail(BSNOMEMORY);
      return;
    }
    double a[3], b[3];
    if (deg1 && !BSavgpts(status.ptr(), curve1->num_poles, curve1->poles, curve1->weights, a)) return;
    if (deg2 && !BSavgpts(status.ptr(), curve2->num_poles, curve2->poles, curve2->weights, b)) return;
    if (deg1 && deg2) {
      outs.par1[0] = splinekit::range_middle(curve1);
      outs.par2[0] = splinekit::range_middle(curve2);
      copy3(a, outs.pt1[0]);
      copy3(b, outs.pt2[0]);
      *dist = std::sqrt(splinekit::dist3_sq(a, b));
      *num = 1;
      return;
    }
    TRVbsp_curve *other = deg1 ? curve2 : curve1;
    const double *p = deg1 ? a : b;
    TRVshort k = 0, n = 0;
    double *pars = nullptr, *ints = nullptr, d = 0.0;
    BSmdistptcv(other, p, &k, &n, &pars, &d, &ints, status.ptr());
    double op = splinekit::range_start(other);
    if (status.ok()) op = n > 0 ? pars[0] : (k > 0 ? ints[0] : op);
    if (pars) BSdbgfree(pars);
    if (ints) BSdbgfree(ints);
    if (status.failed()) return;
    double q[3];
    splinekit::curve_point(other, op, q, status.ptr());
    if (status.failed()) return;
    *dist = d;
    *num = 1;
    if (deg1) {
      outs.par1[0] = splinekit::range_middle(curve1);
      outs.par2[0] = op;
      copy3(a, outs.pt1[0]);
      copy3(q, outs.pt2[0]);
    } else {
      outs.par1[0] = op;
      outs.par2[0] = splinekit::range_middle(curve2);
      copy3(q, outs.pt1[0]);
      copy3(b, outs.pt2[0]);
    }
    return;
  }

  // 2. Planarity: one plane (1), two parallel planes (2) or neither (0).
  int code1 = 0, code2 = 0;
  double tpt1[3], tpt2[3], N1[3], N2[3], err = 0.0;
  BSlsqptlnpl(static_cast<int>(curve1->num_poles), curve1->poles, curve1->weights, 3, &code1, tpt1, N1, &err,
              status.ptr());
  if (status.failed()) return;
  BSlsqptlnpl(static_cast<int>(curve2->num_poles), curve2->poles, curve2->weights, 3, &code2, tpt2, N2, &err,
              status.ptr());
  if (status.failed()) return;
  short planar = 0;
  const bool flat1 = code1 == 2 || code1 == 3, flat2 = code2 == 2 || code2 == 3;
  if (flat1 && flat2 && !(code1 == 2 && code2 == 2)) {
    const double gap[3] = {tpt1[0] - tpt2[0], tpt1[1] - tpt2[1], tpt1[2] - tpt2[2]};
    if (code1 == 3 && code2 == 3) {
      if (!(std::fabs(std::fabs(splinekit::dot3(N1, N2)) - 1.0) > dot_tol))
        planar = std::fabs(splinekit::dot3(gap, N2)) > dot_tol ? 2 : 1;
    } else {
      TRVbsp_curve *line = code1 == 2 ? curve1 : curve2;
      const double *nb = code1 == 2 ? N2 : N1;
      double dir[3], a[3], b[3];
      splinekit::cartesian_pole(line, 0, a);
      splinekit::cartesian_pole(line, 1, b);
      for (int c = 0; c < 3; ++c) dir[c] = a[c] - b[c];
      BSrc own = 0;
      // A line whose first two vertices coincide keeps its fitted direction.
      if (!BSnorvec(&own, dir)) copy3(code1 == 2 ? N1 : N2, dir);
      if (std::fabs(splinekit::dot3(dir, nb)) < dot_tol)
        planar = std::fabs(splinekit::dot3(gap, nb)) > dot_tol ? 2 : 1;
    }
  }

  // 3. Two parallel planes: both curves projected onto one of them.
  Pool pool;
  TRVbsp_curve proj1{}, proj2{};
  TRVbsp_curve *pc1 = curve1, *pc2 = curve2;
  if (planar == 2) {
    const bool onto1 = code1 != 2;
    double n[3];
    copy3(onto1 ? N1 : N2, n);
    const double *p = onto1 ? tpt1 : tpt2;
    if (!project(curve1, p, n, pool, &proj1, status.ptr())) return;
    if (!project(curve2, p, n, pool, &proj2, status.ptr())) return;
    pc1 = &proj1;
    pc2 = &proj2;
  }
  // Points found on the projected curves are evaluated on the given ones.
  auto reevaluate = [&](double p1, double p2, double *q1, double *q2, double *d) {
    splinekit::curve_point(curve1, p1, q1, status.ptr());
    if (status.failed()) return false;
    splinekit::curve_point(curve2, p2, q2, status.ptr());
    if (status.failed()) return false;
    *d = std::sqrt(splinekit::dist3_sq(q1, q2));
    return true;
  };

  // 4. Crossings and overlaps.
  {
    int n_int = 0, nover = 0;
    TRVboolean pa = FALSE, oa = FALSE;
    TRVpoint *xpts = nullptr, *xend = nullptr;
    double *xp0 = nullptr, *xp1 = nullptr, *xo0 = nullptr, *xo1 = nullptr;
    splinekit::cvcvint_runs(pc1, pc2, TRUE, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &n_int, &nover, &pa, &oa,
              &xpts, &xp0, &xp1, &xend, &xo0, &xo1, false, status.ptr());
    bool done = false;
    if (status.ok() && (n_int > 0 || nover > 0)) {
      const int total = planar == 2 ? 1 : n_int + 2 * nover;
      if (!outs.allocate(total)) {
        status.fail(BSNOMEMORY);
      } else {
        int k = 0;
        for (int i = 0; i < n_int && k < total; ++i, ++k) {
          outs.par1[k] = xp0[i];
          outs.par2[k] = xp1[i];
          copy3(xpts[i], outs.pt1[k]);
          copy3(xpts[i], outs.pt2[k]);
        }
        for (int i = 0; i < 2 * nover && k < total; ++i, ++k) {
          outs.par1[k] = xo0[i];
          outs.par2[k] = xo1[i];
          copy3(xend[i], outs.pt1[k]);
          copy3(xend[i], outs.pt2[k]);
        }
        *dist = 0.0;
        *num = total;
        if (planar == 2) reevaluate(outs.par1[0], outs.par2[0], outs.pt1[0], outs.pt2[0], dist);
        done = true;
      }
    }
    for (void *p : {static_cast<void *>(xpts), static_cast<void *>(xp0), static_cast<void *>(xp1),
                    static_cast<void *>(xend), static_cast<void *>(xo0), static_cast<void *>(xo1)})
      if (p) BSdbgfree(p);
    if (status.failed() || done) return;
  }

  // 5. No contact: one closest pair.
  *num = 0;
  if (!outs.allocate(1)) {
    status.fail(BSNOMEMORY);
    return;
  }
  Pair cur;
  auto put = [&](const Pair &p) {
    outs.par1[0] = p.p1;
    outs.par2[0] = p.p2;
    copy3(p.q1, outs.pt1[0]);
    copy3(p.q2, outs.pt2[0]);
    *dist = p.d;
    *num = 1;
  };

  // 6. Two single segments.
  if (curve1->order == 2 && curve1->num_poles == 2 && curve2->order == 2 && curve2->num_poles == 2) {
    double a0[3], a1[3], b0[3], b1[3], f1 = 0.0, f2 = 0.0;
    splinekit::cartesian_pole(curve1, 0, a0);
    splinekit::cartesian_pole(curve1, 1, a1);
    splinekit::cartesian_pole(curve2, 0, b0);
    splinekit::cartesian_pole(curve2, 1, b1);
    BSdlsegs2(a0, a1, b0, b1, &cur.d, cur.q1, cur.q2, &f1, &f2, status.ptr());
    if (status.failed()) return;
    cur.p1 = segment_par(curve1, f1);
    cur.p2 = segment_par(curve2, f2);
    put(cur);
    return;
  }

  // 7. Knot tolerances.
  const double kt1 = splinekit::knot_tolerance(pc1, status.ptr());
  if (status.failed()) return;
  const double kt2 = splinekit::knot_tolerance(pc2, status.ptr());
  if (status.failed()) return;

  // 8. Coplanar polylines.
  if (pc1->order == 2 && pc2->order == 2) {
    if (code1 == 2 && code2 == 2) {
      double four[12], nvec[3];
      splinekit::cartesian_pole(pc1, 0, four);
      splinekit::cartesian_pole(pc1, 1, four + 3);
      splinekit::cartesian_pole(pc2, 0, four + 6);
      splinekit::cartesian_pole(pc2, 1, four + 9);
      int code = 0;
      BSplanar2(4, four, nullptr, &code, nvec, status.ptr());
      if (status.failed()) return;
      planar = code == 3 ? 1 : 0;
    }
    if (planar != 0) {
      ord2BSmdistcvcv(pc1, pc2, kt1, kt2, planar, &cur.p1, &cur.p2, cur.q1, cur.q2, &cur.d, status.ptr());
      if (status.failed()) return;
      if (planar == 2 && !reevaluate(cur.p1, cur.p2, cur.q1, cur.q2, &cur.d)) return;
      put(cur);
      return;
    }
  }

  // 9. Sample density: about as many samples on each curve.
  const int o1 = pc1->order, o2 = pc2->order;
  const int np1 = static_cast<int>(pc1->num_poles), np2 = static_cast<int>(pc2->num_poles);
  const int c1 = (o1 + np1 - 1) * 3, c2 = (o2 + np2 - 1) * 3, m = c1 > c2 ? c1 : c2;
  int insert1 = c1 == m ? 2 : m / (o1 + np1 - 1) - 1;
  int insert2 = c2 == m ? 2 : m / (o2 + np2 - 1) - 1;
  if (o1 == 2 && ((insert1 < 6 && np1 < 10) || insert1 > 10)) insert1 = 6;
  if (o2 == 2 && ((insert2 < 6 && np2 < 10) || insert2 > 10)) insert2 = 6;
  double avg1 = 0.0, avg2 = 0.0;
  BSavgdispts(np1, pc1->poles, pc1->weights, &avg1, status.ptr());
  if (status.failed()) return;
  BSavgdispts(np2, pc2->poles, pc2->weights, &avg2, status.ptr());
  if (status.failed()) return;
  if (avg1 < 100.0 * chrdht_tol) insert1 = avg1 < 10.0 * chrdht_tol ? 0 : 1;
  if (avg2 < 100.0 * chrdht_tol) insert2 = avg2 < 10.0 * chrdht_tol ? 0 : 1;
  if (o2 == 2 && avg1 > 0.0) {
    const int r = whole_ratio(avg2, avg1);
    if (r >= 6 && np2 < 50) insert2 += (r / 2 < 12 ? r / 2 : 12);
  }
  if (o1 == 2 && avg2 > 0.0) {
    const int r = whole_ratio(avg1, avg2);
    if (r >= 6 && np1 < 50) insert1 += (r / 2 < 12 ? r / 2 : 12);
  }

  // 10. Closest pair of the samples.
  const long size1 = static_cast<long>(insert1 + 1) * (np1 - 1) + 1, size2 = static_cast<long>(insert2 + 1) * (np2 - 1) + 1;
  ScratchArray<double, 0> vals1(size1), vals2(size2), pts1(3 * size1), pts2(3 * size2);
  if (!vals1.ok() || !vals2.ok() || !pts1.ok() || !pts2.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int nv1 = 0, nv2 = 0;
  BScvnodpts(pc1, insert1, &nv1, vals1.data(), pts1.data(), status.ptr());
  if (status.failed()) return;
  BScvnodpts(pc2, insert2, &nv2, vals2.data(), pts2.data(), status.ptr());
  if (status.failed()) return;
  int ind1 = 0, ind2 = 0;
  BSmdstptarr(nv1, pts1.data(), nv2, pts2.data(), &ind1, &ind2, &cur.d, status.ptr());
  if (status.failed()) return;
  cur.p1 = vals1[ind1];
  cur.p2 = vals2[ind2];
  copy3(pts1.data() + 3 * ind1, cur.q1);
  copy3(pts2.data() + 3 * ind2, cur.q2);
  if (cur.d < dist_tol) {
    if (planar == 2 && !reevaluate(cur.p1, cur.p2, cur.q1, cur.q2, &cur.d)) return;
    put(cur);
    return;
  }

  // 11. Cusps near the best sample and open ends.
  bool p1bool = false, p2bool = false, close1 = false, close2 = false;
  double close1par = 0.0, close2par = 0.0;
  if (o1 < np1 || o2 < np2) {
    const int room = (np1 - o1 > np2 - o2 ? np1 - o1 : np2 - o2) + 1;
    ScratchArray<double, 0> cusps(room);
    if (!cusps.ok()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    auto scan = [&](TRVbsp_curve *cv, double par, double kt, bool *at, bool *close, double *close_par) {
      int nc = 0;
      BSfndcvcsp(cv, &nc, cusps.data(), status.ptr());
      if (status.failed() || nc == 0) return;
      *close = true;
      double best = 0.0;
      for (int i = 0; i < nc; ++i) {
        const double gap = std::fabs(par - cusps[i]);
        if (gap < kt) {
          *at = true;
          *close = false;
          return;
        }
        if (i == 0 || gap < best) {
          best = gap;
          *close_par = cusps[i];
        }
      }
    };
    if (o1 < np1) scan(pc1, cur.p1, kt1, &p1bool, &close1, &close1par);
    if (status.failed()) return;
    if (o2 < np2) scan(pc2, cur.p2, kt2, &p2bool, &close2, &close2par);
    if (status.failed()) return;
  }
  auto at_end = [](const TRVbsp_curve *cv, double par, double kt) {
    return std::fabs(par - splinekit::range_start(cv)) < kt || std::fabs(par - splinekit::range_end(cv)) < kt;
  };
  if (!pc1->phy_closed && !p1bool && at_end(pc1, cur.p1, kt1)) p1bool = true;
  if (!pc2->phy_closed && !p2bool && at_end(pc2, cur.p2, kt2)) p2bool = true;

  // 12. The best sample pair, kept.
  const Pair saved = cur;

  // Narrowing grid search around the samples, then the cusps near them.
  auto neighbour_search = [&]() {
    double neig1[2], neig2[2];
    BSfndneighb(cur.p1, nv1, vals1.data(), ind1, kt1, pc1->phy_closed, neig1, status.ptr());
    BSfndneighb(cur.p2, nv2, vals2.data(), ind2, kt2, pc2->phy_closed, neig2, status.ptr());
    BSmdstccgtc(pc1, pc2, neig1, neig2, kt1, kt2, &cur.p1, &cur.p2, cur.q1, cur.q2, &cur.d, status.ptr());
    if (status.failed()) return false;
    for (int side = 0; side < 2; ++side) {
      if (!(side == 0 ? close1 : close2)) continue;
      TRVbsp_curve *from = side == 0 ? pc1 : pc2, *onto = side == 0 ? pc2 : pc1;
      const double cp = side == 0 ? close1par : close2par;
      double p[3], fp = 0.0, foot[3], d = 0.0;
      splinekit::curve_point(from, cp, p, status.ptr());
      if (status.failed()) return false;
      BSmdstptcv(onto, p, &fp, foot, &d, status.ptr());
      if (status.failed()) return false;
      if (d < cur.d) {
        cur.d = d;
        if (side == 0) {
          cur.p1 = cp;
          cur.p2 = fp;
          copy3(p, cur.q1);
          copy3(foot, cur.q2);
        } else {
          cur.p1 = fp;
          cur.p2 = cp;
          copy3(foot, cur.q1);
          copy3(p, cur.q2);
        }
      }
    }
    return true;
  };

  // 13. The common perpendicular by Newton iteration.
  {
    double lp[12], lk[4], tp1 = 0.0, tp2 = 0.0;
    TRVbsp_curve line1{};
    line1.poles = lp;
    line1.knots = lk;
    BSrc nrc = 0;
    BSlnn2cvs(&nrc, pc1, pc2, cur.q1, cur.q2, &line1, &tp1, &tp2);
    if (nrc == 0) {
      const double d2 = std::sqrt(splinekit::dist3_sq(lp, lp + 3));
      if (cur.d > d2) {
        cur.p1 = tp1;
        cur.p2 = tp2;
        copy3(lp, cur.q1);
        copy3(lp + 3, cur.q2);
        cur.d = d2;
      } else if (!neighbour_search()) {
        return;
      }
    } else if (nrc == BSNOSTARTPAR || nrc == BSNOSOLUTION) {
      if (!neighbour_search()) return;
      if (cur.d > saved.d) cur = saved;
    } else {
      status.fail(nrc);
      return;
    }
  }

  // 15. A best sample at a cusp or an open end stands or improves by its
  // projection onto the other curve.
  if (p1bool && !p2bool) {
    double fp = 0.0, foot[3], d = 0.0;
    BSmdstptcv(pc2, saved.q1, &fp, foot, &d, status.ptr());
    if (status.failed()) return;
    if (d < cur.d) {
      cur.p1 = saved.p1;
      cur.p2 = fp;
      copy3(saved.q1, cur.q1);
      copy3(foot, cur.q2);
      cur.d = d;
    }
  } else if (p2bool && !p1bool) {
    double fp = 0.0, foot[3], d = 0.0;
    BSmdstptcv(pc1, saved.q2, &fp, foot, &d, status.ptr());
    if (status.failed()) return;
    if (d < cur.d) {
      cur.p1 = fp;
      cur.p2 = saved.p2;
      copy3(foot, cur.q1);
      copy3(saved.q2, cur.q2);
      cur.d = d;
    }
  } else if (p1bool && p2bool && cur.d > saved.d) {
    cur = saved;
  }

  // Over the whole of both curves, nothing nearer.
  if (!globalBSmdistcvcv(pc1, pc2, kt1, kt2, &cur, status.ptr())) return;

  // 16. Back on the given curves.
  if (planar == 2 && !reevaluate(cur.p1, cur.p2, cur.q1, cur.q2, &cur.d)) return;
  put(cur);
}
