// Real roots of a power-basis polynomial in an interval, checked against a
// certified isolation. The general root finder works on the power form, whose
// evaluation near 1 can lose every digit for the high degrees of the
// perpendicularity polynomials (coefficients of 1e11 summing to values near
// 1): it then returns points that are not roots and misses roots. The
// isolation works on the Bernstein form instead, converted in double-double
// arithmetic so that each Bernstein coefficient is the correctly rounded value
// of the polynomial the caller gave; Descartes' rule of signs on the Bernstein
// coefficients (with their rounding bounds) then says where there is no root
// and where there is exactly one, and the compensated Horner scheme refines a
// root to the last bit of what the coefficients determine.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/kernel.h"
#include "splinekit/internal/roots.h"

// The error-free transformations below need every product and every sum
// rounded on its own: no contraction into fused multiply-adds.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

namespace splinekit {
namespace {

constexpr double kU = 0x1p-53;    // unit roundoff
constexpr double kWiden = 1e-12;  // the candidates' window beyond each end
constexpr int kMaxDepth = 44;     // parts of 2^-44 of the interval are clusters

double gamma(int k) { return k * kU / (1.0 - k * kU); }

// a + b = s + e exactly.
inline void two_sum(double a, double b, double &s, double &e) {
  s = a + b;
  const double bb = s - a;
  e = (a - (s - bb)) + (b - bb);
}
// a + b = s + e exactly when |a| >= |b|.
inline void fast_two_sum(double a, double b, double &s, double &e) {
  s = a + b;
  e = b - (s - a);
}
// a * b = p + e exactly.
inline void two_prod(double a, double b, double &p, double &e) {
  p = a * b;
#if defined(FP_FAST_FMA)
  e = std::fma(a, b, -p);
#else
  // Dekker's product with Veltkamp's split into 26-bit halves.
  const double ca = 134217729.0 * a, cb = 134217729.0 * b;
  const double ah = ca - (ca - a), al = a - ah;
  const double bh = cb - (cb - b), bl = b - bh;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
#endif
}

using DD = DoubleDouble;

DD normalised(double s, double e) {
  DD r;
  fast_two_sum(s, e, r.hi, r.lo);
  return r;
}

DD dd_add(DD a, DD b) {
  double s, e, t, f;
  two_sum(a.hi, b.hi, s, e);
  two_sum(a.lo, b.lo, t, f);
  e += t;
  const DD m = normalised(s, e);
  return normalised(m.hi, m.lo + f);
}

DD dd_mul_d(DD a, double b) {
  double p, e;
  two_prod(a.hi, b, p, e);
  return normalised(p, e + a.lo * b);
}

DD dd_mul(DD a, DD b) {
  double p, e;
  two_prod(a.hi, b.hi, p, e);
  return normalised(p, e + (a.hi * b.lo + a.lo * b.hi));
}

DD dd_div_d(DD a, double b) {
  const double q1 = a.hi / b;
  double p, e, s, f;
  two_prod(q1, b, p, e);
  two_sum(a.hi, -p, s, f);
  f = f - e + a.lo;
  return normalised(q1, (s + f) / b);
}

DD dd_div(DD a, DD b) {
  const double q1 = a.hi / b.hi;
  DD r = dd_add(a, dd_mul_d(b, -q1));
  const double q2 = r.hi / b.hi;
  r = dd_add(r, dd_mul_d(b, -q2));
  const double q3 = r.hi / b.hi;
  return dd_add(normalised(q1, q2), DD{q3, 0.0});
}

// A function whose real roots are sought: its value with a bound of the
// value's error, and its slope for Newton steps (need not be exact).
class RootFunction {
 public:
  virtual ~RootFunction() = default;
  virtual double value(double x, double *err) const = 0;
  virtual double slope(double x) const = 0;
};

// The polynomial of the caller's coefficients.
class PowerPolynomial final : public RootFunction {
 public:
  PowerPolynomial(const double *a, int n) : a_(a), n_(n) {}
  double value(double x, double *err) const override { return compensated_value(a_, n_, x, err); }
  double slope(double x) const override {
    double p = a_[n_], dp = 0.0;
    for (int i = n_ - 1; i >= 0; --i) {
      dp = dp * x + p;
      p = p * x + a_[i];
    }
    return dp;
  }

 private:
  const double *a_;
  int n_;
};

// Compensated Horner on double-double coefficients (hi parts exact products,
// lo parts their corrections); *err bounds the error of the result.
double dd_value(const DD *a, int n, double x, double *err) {
  double s = a[n].hi, c = a[n].lo, bound = std::fabs(a[n].hi) + std::fabs(a[n].lo);
  const double ax = std::fabs(x);
  for (int i = n - 1; i >= 0; --i) {
    double p, pi, sigma;
    two_prod(s, x, p, pi);
    two_sum(p, a[i].hi, s, sigma);
    c = c * x + (pi + sigma + a[i].lo);
    bound = bound * ax + std::fabs(a[i].hi) + std::fabs(a[i].lo);
  }
  const double r = s + c;
  const double g = gamma(2 * n + 3);
  *err = 2.0 * (kU * std::fabs(r) + g * g * bound);
  return r;
}

double dd_slope(const DD *a, int n, double x) {
  double p = a[n].hi, dp = 0.0;
  for (int i = n - 1; i >= 0; --i) {
    dp = dp * x + p;
    p = p * x + a[i].hi;
  }
  return dp;
}

// The perpendicularity function D(u) . N(u) from its two vector factors, each
// coordinate in double-double power coefficients.
class PerpendicularityFunction final : public RootFunction {
 public:
  PerpendicularityFunction(const DD *d, int dn, const DD *nn, int nn_deg)
      : d_(d), dn_(dn), n_(nn), nd_(nn_deg) {}
  double value(double x, double *err) const override {
    double g = 0.0, e = 0.0, mag = 0.0;
    for (int c = 0; c < 3; ++c) {
      double ed = 0.0, en = 0.0;
      const double dv = dd_value(d_ + c * (dn_ + 1), dn_, x, &ed);
      const double nv = dd_value(n_ + c * (nd_ + 1), nd_, x, &en);
      g += dv * nv;
      mag += std::fabs(dv * nv);
      e += std::fabs(dv) * en + std::fabs(nv) * ed + ed * en;
    }
    *err = e + 8.0 * kU * mag;
    return g;
  }
  double slope(double x) const override {
    double s = 0.0;
    for (int c = 0; c < 3; ++c) {
      const DD *d = d_ + c * (dn_ + 1), *n = n_ + c * (nd_ + 1);
      double dv = 0.0, nv = 0.0;
      for (int i = dn_; i >= 0; --i) dv = dv * x + d[i].hi;
      for (int i = nd_; i >= 0; --i) nv = nv * x + n[i].hi;
      s += dd_slope(d, dn_, x) * nv + dv * dd_slope(n, nd_, x);
    }
    return s;
  }

 private:
  const DD *d_;
  int dn_;
  const DD *n_;
  int nd_;
};

// The root in (xa, xb), where the function has the certain signs sa at xa and
// -sa at xb (its values there va and vb): Newton steps kept inside the
// bracket, bisection where they do not shrink it fast enough, down to
// neighbouring doubles or to a value that is zero within its error bound; of
// two neighbouring doubles, the one of the smaller value. In a part
// certified to hold one simple root (simple), once Newton's step rounds to
// no move at all, the root lies within half a unit in the last place of x
// (which is then an end of the bracket): the next double towards the other
// end is taken, which closes the bracket around the root, where bisection
// would halve its way there from the far end. The two end in the same pair
// of neighbouring doubles, the only one in the part whose signs differ. In a
// cluster the bracket may hold several roots, and which one the search ends
// at depends on its path: there the bisection is kept.
double refine_root(const RootFunction &f, double xa, double xb, int sa, double va, double vb, bool simple) {
  double x = 0.5 * (xa + xb), step_old = xb - xa, step = step_old;
  for (int it = 0; it < 400; ++it) {
    double err = 0.0;
    const double v = f.value(x, &err);
    if (std::fabs(v) <= err) return x;
    if ((v > 0.0 ? 1 : -1) == sa) {
      xa = x;
      va = v;
    } else {
      xb = x;
      vb = v;
    }
    const double mid = 0.5 * (xa + xb);
    if (!(mid > xa && mid < xb)) break;
    const double d = f.slope(x);
    double xn = d != 0.0 ? x - v / d : mid;
    if (simple && xn == x) {
      xn = x == xa ? std::nextafter(x, xb) : std::nextafter(x, xa);
    } else if (!(xn > xa && xn < xb) || std::fabs(xn - x) > 0.5 * step_old) {
      xn = mid;
    }
    step_old = step;
    step = std::fabs(xn - x);
    x = xn;
  }
  return std::fabs(va) <= std::fabs(vb) ? xa : xb;
}

// A part of the interval that may hold roots.
// (No member initialisers: the fixed part of the leaf table is then not
// filled at every call; a leaf is written whole, value-initialised, before it
// is read.)
struct Leaf {
  double a, b;   // in the unit parameter of the interval
  bool simple;   // certified: exactly one simple root inside
  bool has_root;
  double root;   // when has_root
  double xa, xb;
  bool claimed;
};

// A part waiting to be examined; its Bernstein coefficients are the pool row
// of its stack position.
struct Node {
  double a, b, err;
  int depth;
};

// The binomial coefficients C(n, 0 .. n) in double-double.
void binomials(int n, DD *out) {
  DD b{1.0, 0.0};
  for (int i = 0; i <= n; ++i) {
    out[i] = b;
    b = dd_div_d(dd_mul_d(b, static_cast<double>(n - i)), static_cast<double>(i + 1));
  }
}

// The rows of binomials up to degree 47, past the 44 of the perpendicularity
// products of the highest order (16), made once: the conversions and products
// below ask for them at every call.
class BinomialRows {
 public:
  static constexpr int kMaxDegree = 47;
  BinomialRows() {
    for (int n = 0; n <= kMaxDegree; ++n) binomials(n, rows_[n]);
  }
  // C(n, 0 .. n), from the table when n is in it, otherwise made into scratch.
  const DD *row(int n, DD *scratch) const {
    if (n <= kMaxDegree) return rows_[n];
    binomials(n, scratch);
    return scratch;
  }

 private:
  DD rows_[kMaxDegree + 1][kMaxDegree + 1];
};

const BinomialRows &binomial_rows() {
  static const BinomialRows rows;
  return rows;
}

// c[0 .. n] (power coefficients, in place) become the Bernstein coefficients
// on [lo, lo + h]: the Taylor shift to lo, the scaling to the unit interval,
// then b_j = sum_i C(j,i)/C(n,i) c_i as c_i / C(n,i) summed by the Pascal
// recurrence (additions only). binom holds C(n, 0 .. n).
void power_to_bernstein(DD *c, int n, double lo, double h, const DD *binom) {
  if (lo != 0.0)
    for (int i = 0; i < n; ++i)
      for (int j = n - 1; j >= i; --j) c[j] = dd_add(c[j], dd_mul_d(c[j + 1], lo));
  if (h != 1.0) {
    DD hp{1.0, 0.0};
    for (int i = 1; i <= n; ++i) {
      hp = dd_mul_d(hp, h);
      c[i] = dd_mul(c[i], hp);
    }
  }
  for (int i = 0; i <= n; ++i) c[i] = dd_div(c[i], binom[i]);
  for (int k = 1; k <= n; ++k)
    for (int i = n; i >= k; --i) c[i] = dd_add(c[i], c[i - 1]);
}

enum class Outcome { kDone, kUndecided, kNoMemory };

// The isolation and the completion of the candidates for the function f on
// [lo, hi] (interval parameter s = (x - lo) / (hi - lo)), given its Bernstein
// coefficients bern[0 .. n] with the bound err0 of their errors. See
// complete_real_roots for what happens to the candidates.
Outcome complete_roots(const double *bern, int n, double err0, double lo, double hi,
                       const RootFunction &f, const double *cand, int ncand, double *zeros,
                       int max_zeros, int *nzero) {
  *nzero = 0;
  const double h = hi - lo;
  // The pool holds one row of coefficients per part on the stack (depth-first,
  // so at most kMaxDepth + 1 rows), plus one work row.
  const int row = n + 1;
  ScratchArray<double, 2304> pool(static_cast<std::int64_t>(row) * (kMaxDepth + 3));
  const int max_leaves = 4 * (n + 1) + 16;
  ScratchArray<Leaf, 200> leaves(max_leaves);
  if (!pool.ok() || !leaves.ok()) return Outcome::kNoMemory;
  double *work = pool.data() + static_cast<std::ptrdiff_t>(row) * (kMaxDepth + 2);
  for (int j = 0; j <= n; ++j) {
    if (!std::isfinite(bern[j])) return Outcome::kUndecided;
    pool[j] = bern[j];
  }
  int num_leaves = 0;
  Node stack[kMaxDepth + 2];
  int top = 0;
  stack[0] = Node{0.0, 1.0, err0, 0};
  long budget = 200L * (n + 1) + 2000;
  while (top >= 0) {
    if (--budget < 0) return Outcome::kUndecided;
    const Node node = stack[top];
    double *b = pool.data() + static_cast<std::ptrdiff_t>(row) * top;
    double m = 0.0;
    int npos = 0, nneg = 0, var = 0, last = 0;
    for (int j = 0; j <= n; ++j) {
      m = std::max(m, std::fabs(b[j]));
      const int s = b[j] > node.err ? 1 : (b[j] < -node.err ? -1 : 0);
      if (s > 0) ++npos;
      if (s < 0) ++nneg;
      if (s != 0) {
        if (last != 0 && s != last) ++var;
        last = s;
      }
    }
    const int nunc = row - npos - nneg;
    if (nunc == 0 && (npos == 0 || nneg == 0)) {  // one sign throughout: no root
      --top;
      continue;
    }
    const bool noise = npos == 0 && nneg == 0;
    const bool simple = nunc == 0 && var == 1;
    if (noise || simple || node.depth >= kMaxDepth) {
      if (num_leaves >= max_leaves) return Outcome::kUndecided;
      Leaf leaf{};
      leaf.a = node.a;
      leaf.b = node.b;
      leaf.simple = simple;
      leaves[num_leaves++] = leaf;
      --top;
      continue;
    }
    // De Casteljau at the middle: the left half goes on top of the stack (it
    // is examined first, so the parts come out in ascending order), the right
    // half takes the parent's row.
    double *left = b + row;
    for (int j = 0; j <= n; ++j) work[j] = b[j];
    left[0] = work[0];
    for (int r = 1; r <= n; ++r) {
      for (int i = 0; i <= n - r; ++i) work[i] = (work[i] + work[i + 1]) * 0.5;
      left[r] = work[0];
      b[n - r] = work[n - r];
    }
    const double mid = 0.5 * (node.a + node.b);
    const double err = node.err + n * 2.0 * kU * m;
    stack[top] = Node{mid, node.b, err, node.depth + 1};
    stack[top + 1] = Node{node.a, mid, err, node.depth + 1};
    ++top;
  }

  // Neighbouring clusters are one cluster.
  int kept = 0;
  for (int i = 0; i < num_leaves; ++i) {
    if (kept > 0 && !leaves[i].simple && !leaves[kept - 1].simple &&
        leaves[kept - 1].b == leaves[i].a) {
      leaves[kept - 1].b = leaves[i].b;
      continue;
    }
    leaves[kept++] = leaves[i];
  }
  num_leaves = kept;

  // The root of every part that surely holds one.
  auto to_x = [&](double s) { return s == 0.0 ? lo : (s == 1.0 ? hi : lo + h * s); };
  for (int i = 0; i < num_leaves; ++i) {
    Leaf &leaf = leaves[i];
    leaf.xa = to_x(leaf.a);
    leaf.xb = to_x(leaf.b);
    double ea = 0.0, eb = 0.0;
    const double va = f.value(leaf.xa, &ea);
    const double vb = f.value(leaf.xb, &eb);
    const int sa = std::fabs(va) > ea ? (va > 0.0 ? 1 : -1) : 0;
    const int sb = std::fabs(vb) > eb ? (vb > 0.0 ? 1 : -1) : 0;
    if (sa != 0 && sb != 0 && sa != sb) {
      leaf.has_root = true;
      leaf.root = refine_root(f, leaf.xa, leaf.xb, sa, va, vb, leaf.simple);
    } else if (sa == 0 || sb == 0) {
      // Zero within its rounding at an end: the root is there.
      leaf.has_root = true;
      leaf.root = sa == 0 ? leaf.xa : leaf.xb;
    } else if (leaf.simple) {
      // The Bernstein signs were certain; the ends' values disagree only at the
      // level of their rounding: the root lies in the part.
      leaf.has_root = true;
      leaf.root = 0.5 * (leaf.xa + leaf.xb);
    }
  }

  // The candidates in their order: each goes to the nearest part that may hold
  // a root, when one lies close enough (the root finder's own inaccuracy on an
  // ill-conditioned power form reaches a few 1e-5 of the interval).
  const double reach = 1e-3 * h;
  int count = 0;
  for (int i = 0; i < ncand && count < max_zeros; ++i) {
    const double x = cand[i];
    int best = -1;
    double best_d = 0.0;
    for (int j = 0; j < num_leaves; ++j) {
      const double d =
          x < leaves[j].xa ? leaves[j].xa - x : (x > leaves[j].xb ? x - leaves[j].xb : 0.0);
      if (best < 0 || d < best_d) {
        best = j;
        best_d = d;
      }
    }
    if (best < 0 || best_d > reach) continue;  // no root there: not a root
    Leaf &leaf = leaves[best];
    if (leaf.simple) {
      if (leaf.claimed) continue;  // a second report of one simple root
      zeros[count++] = leaf.root;
    } else if (!leaf.claimed && leaf.has_root) {
      zeros[count++] = leaf.root;
    } else {
      zeros[count++] = std::clamp(x, leaf.xa, leaf.xb);
    }
    leaf.claimed = true;
  }
  // The roots the candidates missed, in ascending order.
  for (int j = 0; j < num_leaves && count < max_zeros; ++j)
    if (!leaves[j].claimed && leaves[j].has_root) zeros[count++] = leaves[j].root;
  *nzero = count;
  return Outcome::kDone;
}

// The bound of the errors of Bernstein coefficients rounded once from their
// double-double values (largest magnitude big), with a margin for the
// double-double arithmetic on terms up to sabs.
double rounding_bound(double big, int n, double sabs) {
  return kU * big + 8.0 * (n + 1.0) * (n + 1.0) * kU * kU * sabs;
}

}  // namespace

double compensated_value(const double *coeffs, int degree, double x, double *err) {
  double s = coeffs[degree], c = 0.0, bound = std::fabs(coeffs[degree]);
  const double ax = std::fabs(x);
  for (int i = degree - 1; i >= 0; --i) {
    double p, pi, sigma;
    two_prod(s, x, p, pi);
    two_sum(p, coeffs[i], s, sigma);
    c = c * x + (pi + sigma);
    bound = bound * ax + std::fabs(coeffs[i]);
  }
  const double r = s + c;
  const double g = gamma(2 * degree + 2);
  // |result - p(x)| <= u |p(x)| + gamma_2n^2 sum |a_i| |x|^i, with margin for
  // the rounding of the bound itself.
  *err = 2.0 * (kU * std::fabs(r) + g * g * bound);
  return r;
}

int vet_candidates(const double *coeffs, int degree, const double *cand, int ncand,
                   double *zeros) {
  int kept = 0;
  const double g = gamma(2 * degree + 2);
  for (int i = 0; i < ncand; ++i) {
    const double x = cand[i], ax = std::fabs(x);
    double p = coeffs[degree], bound = std::fabs(coeffs[degree]);
    for (int j = degree - 1; j >= 0; --j) {
      p = p * x + coeffs[j];
      bound = bound * ax + std::fabs(coeffs[j]);
    }
    if (std::fabs(p) <= 2.0 * g * bound) zeros[kept++] = x;
  }
  return kept;
}

bool complete_real_roots(const double *coeffs, int degree, double end1, double end2,
                         const double *cand, int ncand, double *zeros, int max_zeros,
                         int *nzero, bool *no_memory) {
  *nzero = 0;
  *no_memory = false;
  const int n = degree;
  const double lo = end1 - kWiden, hi = end2 + kWiden, h = hi - lo;
  if (n < 1 || !(h > 0.0) || !std::isfinite(h) || !std::isfinite(lo) || !std::isfinite(hi))
    return false;
  for (int i = 0; i <= n; ++i)
    if (!std::isfinite(coeffs[i])) return false;
  if (coeffs[n] == 0.0) return false;
  ScratchArray<DD, 64> c(n + 1);
  ScratchArray<DD, 1> scratch(n > BinomialRows::kMaxDegree ? n + 1 : 1);
  ScratchArray<double, 64> bern(n + 1);
  if (!c.ok() || !scratch.ok() || !bern.ok()) {
    *no_memory = true;
    return false;
  }
  const double reach = std::max(std::fabs(lo), std::fabs(hi));
  double sabs = 0.0, big = 0.0;
  for (int i = n; i >= 0; --i) {
    c[i] = DD{coeffs[i], 0.0};
    sabs = sabs * reach + std::fabs(coeffs[i]);
  }
  power_to_bernstein(c.data(), n, lo, h, binomial_rows().row(n, scratch.data()));
  for (int j = 0; j <= n; ++j) {
    bern[j] = c[j].hi;
    big = std::max(big, std::fabs(bern[j]));
  }
  const PowerPolynomial f(coeffs, n);
  const Outcome out = complete_roots(bern.data(), n, rounding_bound(big, n, sabs), lo, hi, f,
                                     cand, ncand, zeros, max_zeros, nzero);
  *no_memory = out == Outcome::kNoMemory;
  return out == Outcome::kDone;
}

namespace {

// The factor N = P' w - P w' of the perpendicularity function, per
// coordinate exactly as a double-double sum of exact products in power form
// (into npow, 3 rows of nd + 1), the same in Bernstein form on [lo, lo + h]
// with each coefficient times C(nd, j) (into nq), and the bound of its size
// on the interval reaching |x| <= reach (into sn, 3). scratch has room for
// the binomial row of degree nd when the table does not reach it.
void form_factor(int p, const double (*rows)[4], double lo, double h, double reach, DD *npow, DD *nq,
                 double *sn, DD *scratch) {
  const int nd = 2 * p - 1;
  const DD *bq = binomial_rows().row(nd, scratch);
  for (int c = 0; c < 3; ++c) {
    DD *nn = npow + c * (nd + 1), *q = nq + c * (nd + 1);
    for (int k = 0; k <= nd; ++k) {
      DD acc{0.0, 0.0};
      const int jlo = k - p > 0 ? k - p : 0, jhi = p - 1 < k ? p - 1 : k;
      for (int j = jlo; j <= jhi; ++j) {
        double a, ea, b, eb;
        two_prod(rows[j + 1][c], rows[k - j][3], a, ea);
        two_prod(rows[k - j][c], rows[j + 1][3], b, eb);
        const DD term = dd_add(DD{a, ea}, DD{-b, -eb});
        acc = dd_add(acc, dd_mul_d(term, static_cast<double>(j + 1)));
      }
      nn[k] = acc;
    }
    double sum = 0.0;
    for (int k = nd; k >= 0; --k) sum = sum * reach + std::fabs(nn[k].hi);
    sn[c] = sum;
    for (int k = 0; k <= nd; ++k) q[k] = nn[k];
    power_to_bernstein(q, nd, lo, h, bq);
    for (int j = 0; j <= nd; ++j) q[j] = dd_mul(q[j], bq[j]);
  }
}

// Where the parts of a formed factor lie (nd the degree of N): its power
// form, then its scaled Bernstein form (3 rows of nd + 1 each), then the
// three size bounds (in hi).
int factor_scaled_at(int nd) { return 3 * (nd + 1); }
int factor_bounds_at(int nd) { return 6 * (nd + 1); }

// The interval complete_perpendicular_roots works on: [end1, end2] widened
// by the candidates' window to [lo, hi], h = hi - lo; false when it is empty
// or not finite.
bool perpendicular_window(double end1, double end2, double *lo, double *hi, double *h, double *reach) {
  *lo = end1 - kWiden;
  *hi = end2 + kWiden;
  *h = *hi - *lo;
  *reach = std::max(std::fabs(*lo), std::fabs(*hi));
  return *h > 0.0 && std::isfinite(*h) && std::isfinite(*lo) && std::isfinite(*hi);
}

}  // namespace

int perpendicular_factor_size(int num_coeffs) { return factor_bounds_at(2 * (num_coeffs - 1) - 1) + 3; }

bool form_perpendicular_factor(int num_coeffs, const double (*rows)[4], double end1, double end2,
                               DoubleDouble *factor) {
  const int p = num_coeffs - 1, nd = 2 * p - 1;
  double lo = 0.0, hi = 0.0, h = 0.0, reach = 0.0;
  if (p < 1 || !perpendicular_window(end1, end2, &lo, &hi, &h, &reach)) return false;
  ScratchArray<DD, 1> scratch(nd > BinomialRows::kMaxDegree ? nd + 1 : 1);
  if (!scratch.ok()) return false;
  double sn[3];
  form_factor(p, rows, lo, h, reach, factor, factor + factor_scaled_at(nd), sn, scratch.data());
  for (int c = 0; c < 3; ++c) factor[factor_bounds_at(nd) + c] = DD{sn[c], 0.0};
  return true;
}

bool complete_perpendicular_roots(int num_coeffs, const double (*rows)[4], const double *point,
                                  double end1, double end2, const double *cand, int ncand,
                                  double *zeros, int max_zeros, int *nzero, bool *no_memory,
                                  const DoubleDouble *factor) {
  *nzero = 0;
  *no_memory = false;
  const int p = num_coeffs - 1, nd = 2 * p - 1, n = 3 * p - 1;
  double lo = 0.0, hi = 0.0, h = 0.0, reach = 0.0;
  if (p < 1 || !perpendicular_window(end1, end2, &lo, &hi, &h, &reach)) return false;
  for (int m = 0; m <= p; ++m)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(rows[m][c])) return false;
  for (int c = 0; c < 3; ++c)
    if (!std::isfinite(point[c])) return false;
  // D = P - w q and N = P' w - P w' per coordinate, exactly as double-double
  // sums of exact products, in power form (for the evaluation) and in
  // Bernstein form on [lo, hi] (for the isolation). N depends on the rows
  // alone: a caller may hand it in formed (factor).
  const bool own = factor == nullptr;
  ScratchArray<DD, 96> dpow(3 * (p + 1)), dbern(3 * (p + 1)), bprod(n + 1), cp(p + 1), cn(n + 1),
      npow(own ? 3 * (nd + 1) : 1), nq(own ? 3 * (nd + 1) : 1), cq(own ? nd + 1 : 1);
  ScratchArray<double, 64> bern(n + 1);
  if (!dpow.ok() || !npow.ok() || !dbern.ok() || !bprod.ok() || !cp.ok() || !cn.ok() || !nq.ok() ||
      !cq.ok() || !bern.ok()) {
    *no_memory = true;
    return false;
  }
  double sn[3];
  const DD *nfac = nullptr, *nscaled = nullptr;
  if (own) {
    form_factor(p, rows, lo, h, reach, npow.data(), nq.data(), sn, cq.data());
    nfac = npow.data();
    nscaled = nq.data();
  } else {
    nfac = factor;
    nscaled = factor + factor_scaled_at(nd);
    for (int c = 0; c < 3; ++c) sn[c] = factor[factor_bounds_at(nd) + c].hi;
  }
  double sabs = 0.0;
  for (int c = 0; c < 3; ++c) {
    DD *d = dpow.data() + c * (p + 1);
    double sd = 0.0;
    for (int m = 0; m <= p; ++m) {
      double pr, e;
      two_prod(rows[m][3], point[c], pr, e);
      d[m] = dd_add(DD{rows[m][c], 0.0}, DD{-pr, -e});
    }
    for (int m = p; m >= 0; --m) sd = sd * reach + std::fabs(d[m].hi);
    sabs += sd * sn[c];
    for (int m = 0; m <= p; ++m) dbern[c * (p + 1) + m] = d[m];
  }
  const BinomialRows &rows_of = binomial_rows();
  const DD *bp = rows_of.row(p, cp.data()), *bn = rows_of.row(n, cn.data());
  for (int c = 0; c < 3; ++c) power_to_bernstein(dbern.data() + c * (p + 1), p, lo, h, bp);
  // The product in Bernstein form: B_k = sum over i + j = k of
  // C(p,i) C(nd,j) / C(n,k) D_i . N_j.
  for (int k = 0; k <= n; ++k) bprod[k] = DD{0.0, 0.0};
  for (int c = 0; c < 3; ++c) {
    const DD *q = nscaled + c * (nd + 1);
    for (int i = 0; i <= p; ++i) {
      const DD di = dd_mul(dbern[c * (p + 1) + i], bp[i]);
      for (int j = 0; j <= nd; ++j) bprod[i + j] = dd_add(bprod[i + j], dd_mul(di, q[j]));
    }
  }
  double big = 0.0;
  for (int k = 0; k <= n; ++k) {
    bern[k] = dd_div(bprod[k], bn[k]).hi;
    big = std::max(big, std::fabs(bern[k]));
  }
  const PerpendicularityFunction f(dpow.data(), p, nfac, nd);
  const Outcome out = complete_roots(bern.data(), n, rounding_bound(big, n, sabs), lo, hi, f,
                                     cand, ncand, zeros, max_zeros, nzero);
  *no_memory = out == Outcome::kNoMemory;
  return out == Outcome::kDone;
}

}  // namespace splinekit
