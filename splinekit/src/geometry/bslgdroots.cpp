// Real roots of polynomials in the Legendre basis on [-1, 1] by subdivision,
// and of Bezier polynomials on an interval through the Legendre form.
//
// Each piece of the search is a polynomial restricted to a sub-interval and
// mapped back to [-1, 1]. Since |P_i| <= 1 there, a piece whose constant term
// outweighs the sum of the others cannot vanish and is dropped; roots at the
// centre and the ends are divided out; pieces of degree 1, 2 and cubics with a
// triple root are solved directly; the rest are halved.
#include <cmath>
#include <cstring>

#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// Root of c0 + c1 x in [-1, 1] (within tol / |c1|); snapped to an end when the
// polynomial is within tol of zero there. Returns the number of roots.
int rtlgd1BSfndrtlgd1(const double *c, double tol, double *root) {
  if (c[1] == 0.0) return 0;
  double x = -c[0] / c[1];
  const double err = std::fabs(tol) / std::fabs(c[1]);
  if (!(std::fabs(x) <= 1.0 + err)) return 0;
  if (std::fabs(c[0] + c[1]) < tol) x = 1.0;
  else if (std::fabs(c[0] - c[1]) < tol) x = -1.0;
  *root = x;
  return 1;
}

// Roots at the centre 0: divides them out of c (degree *d) in place, using
// q1 and q2 (room for *d doubles each). Returns the number removed (0, 1, 2)
// with the roots in roots[].
int zeronerotBSfndrtlgd1(int *d, double *c, double tol, double *q1, double *q2, double *roots) {
  const int deg = *d;
  if (deg < 1) return 0;
  double w0 = 0.0, w1 = 0.0, w2 = 0.0;
  BSzerlgd1(deg, c, &w0);
  if (std::fabs(w0) >= tol) return 0;
  BSlgddivx0(deg, c, q1);
  BSzerlgd1(deg - 1, q1, &w1);
  if (deg >= 2) {
    BSlgddivx0(deg - 1, q1, q2);
    BSzerlgd1(deg - 2, q2, &w2);
  }
  if (std::fabs(w2) < tol || std::fabs(w1 * w1 / (4.0 * w2) - w0) >= tol) {
    std::memcpy(c, q1, sizeof(double) * static_cast<std::size_t>(deg));
    *d = deg - 1;
    roots[0] = 0.0;
    return 1;
  }
  const double a = -w1 / (2.0 * w2);
  BSlgddivxa(deg, c, a, q1);
  BSlgddivxa(deg - 1, q1, a, c);
  *d = deg - 2;
  roots[0] = roots[1] = a;
  return 2;
}

// Triple root of the cubic c0 + c1 P1 + c2 P2 + c3 P3; FALSE when it has none.
bool chklgd3BSfndrtlgd1(const double *c, double tol, double *alpha_out) {
  const double A = 5.0 * c[3] / 2.0, B = 3.0 * c[2] / 2.0, C = c[1] - 3.0 * c[3] / 2.0,
               D = c[0] - c[2] / 2.0;
  if (A == 0.0) return false;
  double alpha = -B / (3.0 * A);
  const double eps = std::fabs(tol / (3.0 * A));
  if (!(std::fabs(alpha) < 1.0 + eps)) return false;
  if (std::fabs(alpha - 1.0) < eps) alpha = 1.0;
  else if (std::fabs(alpha + 1.0) < eps) alpha = -1.0;
  const double value = ((A * alpha + B) * alpha + C) * alpha + D;
  const double slope = (3.0 * A * alpha + 2.0 * B) * alpha + C;
  if (std::fabs(value) <= tol && std::fabs(slope) <= tol) {
    *alpha_out = alpha;
    return true;
  }
  return false;
}

// Legendre form of B((x + 1) / 2), x in [-1, 1], for the Bezier polynomial B
// on [0, 1]: the right half B((1 + t) / 2) in the power basis of t, read as a
// polynomial on [-1, 1]. power holds ndeg + 1 doubles of work space.
void bezlgdBSbzur1pls(int ndeg, const double *polyb, double *polylgd, double *power, BSrc *rc) {
  BScastdbez(ndeg, polyb, polylgd);
  BSbeztocan(ndeg, polylgd, power);
  BScantlgd(ndeg, power, polylgd, rc);
}

inline bool bad_tolerance(double tol) { return !(tol > 0.0) || !std::isfinite(tol); }

}  // namespace

extern "C" {

void BSrtlgd2(const double *polylgd, double tol, int *num_sol, double *sol) {
  *num_sol = 0;
  const double c0 = polylgd[0], c1 = polylgd[1], c2 = polylgd[2];
  if (c2 == 0.0) {  // no quadratic term: the linear case
    double x = 0.0;
    if (rtlgd1BSfndrtlgd1(polylgd, tol, &x)) {
      sol[0] = x;
      *num_sol = 1;
    }
    return;
  }
  const double A = 1.5 * c2, B = c1, C = c0 - 0.5 * c2;
  const double delta = B * B - 4.0 * A * C;
  const double eps = 4.0 * std::fabs(A) * tol;
  const double p1 = c0 + c1 + c2, pm1 = c0 - c1 + c2;
  auto put = [&](double x) { sol[(*num_sol)++] = x; };
  if (delta < -eps) return;
  if (std::fabs(delta) < eps) {
    if (std::fabs(p1) <= tol) {
      put(1.0);
      put(1.0);
    } else if (std::fabs(pm1) <= tol) {
      put(-1.0);
      put(-1.0);
    } else {
      const double x = -B / (2.0 * A);
      if (std::fabs(x) <= 1.0) {
        put(x);
        put(x);
      }
    }
    return;
  }
  const bool at_minus = std::fabs(pm1) < tol, at_plus = std::fabs(p1) < tol;
  const double ca = C / A;
  if (at_minus && at_plus) {
    put(-1.0);
    put(1.0);
  } else if (at_minus) {
    put(-1.0);
    if (std::fabs(ca) < 1.0) put(-ca);
  } else if (at_plus) {
    if (std::fabs(ca) < 1.0) put(ca);
    put(1.0);
  } else {
    const double root = std::sqrt(delta);
    double x, y;
    if (B > 0.0) {
      y = (-B - root) / (2.0 * A);
      x = C / (A * y);
    } else {
      x = (-B + root) / (2.0 * A);
      y = C / (A * x);
    }
    if (std::fabs(x) < 1.0) put(x);
    if (std::fabs(y) < 1.0) put(y);
  }
}

void BSfndrtlgd1(int ndeg, const double *polylgd, double tol, int *num_sol, double *sol,
                 BSrc *rc) {
  RcScope status(rc, "BSfndrtlgd1");
  *num_sol = 0;
  if (ndeg < 0 || ndeg > BS_LGD_MAX_DEGREE_AT0 || bad_tolerance(tol)) {
    status.fail(BSINARG);
    return;
  }
  const int n1 = ndeg + 1;
  const int capacity = 4 * ndeg + 128;
  // Block 1: the records and their coefficient arrays. Block 2: a scratch
  // polynomial, two quotients for the centre roots, and the local roots.
  const int rec_bytes = static_cast<int>(sizeof(BSpolylgd)) * capacity;
  const int coeff_bytes = static_cast<int>(sizeof(double)) * capacity * n1;
  char *records_block = static_cast<char *>(BSdbgalloc(rec_bytes + coeff_bytes));
  double *scratch = splinekit::alloc_doubles(4 * static_cast<std::int64_t>(n1) + 4);
  if (records_block == nullptr || scratch == nullptr) {
    if (records_block) BSdbgfree(records_block);
    if (scratch) BSdbgfree(scratch);
    status.fail(BSNOMEMORY);
    return;
  }
  auto *stack = reinterpret_cast<BSpolylgd *>(records_block);
  auto *coeffs = reinterpret_cast<double *>(records_block + rec_bytes);
  for (int r = 0; r < capacity; ++r) stack[r].coeff = coeffs + static_cast<std::ptrdiff_t>(r) * n1;
  double *tmp = scratch, *q1 = scratch + n1, *q2 = q1 + n1, *local = q2 + n1;

  auto finish = [&]() {
    BSdbgfree(records_block);
    BSdbgfree(scratch);
  };

  int trunc = 0;
  TRVboolean may_vanish = FALSE;
  BStrunclgd(ndeg, polylgd, tol, &trunc);
  if (trunc == -1) {
    *num_sol = -1;
    finish();
    return;
  }
  BSboxlgd1(ndeg, polylgd, tol, &may_vanish);
  if (!may_vanish) {
    finish();
    return;
  }
  BStrunclgd(ndeg, polylgd, 10.0 * tol, &trunc);
  if (trunc == -1) {
    status.fail(BSLEGNOISOL);
    finish();
    return;
  }

  int top = 1;
  stack[0].deg = ndeg;
  std::memcpy(stack[0].coeff, polylgd, sizeof(double) * static_cast<std::size_t>(n1));
  stack[0].intval[0] = -1.0;
  stack[0].intval[1] = 1.0;
  const double tolw = tol / 32.0;
  int count = 0;

  // Appends local roots of the record rec mapped to the global interval.
  auto append = [&](const BSpolylgd &rec, const double *roots, int k) {
    const double umin = rec.intval[0], umax = rec.intval[1];
    for (int i = 0; i < k; ++i) {
      double x = (umax - umin) * roots[i] / 2.0 + (umax + umin) / 2.0;
      if (x < -1.0) x = -1.0;
      if (x > 1.0) x = 1.0;
      sol[count++] = x;
    }
  };

  while (top > 0 && status.ok()) {
    BSpolylgd &rec = stack[top - 1];
    double *c = rec.coeff;
    int d = 0;
    BStrunclgd(rec.deg, c, tolw, &d);
    if (d == -1) {
      status.fail(BSNOSOLUTION);
      break;
    }
    rec.deg = d;
    BSboxlgd1(d, c, tol, &may_vanish);
    if (!may_vanish || d == 0) {
      // A constant above tol / 32 in magnitude has no root: the dropped
      // coefficients sum to less than that.
      --top;
      continue;
    }
    const int removed = zeronerotBSfndrtlgd1(&rec.deg, c, tol, q1, q2, local);
    if (removed > 0) {
      if (count + removed > ndeg) {
        status.fail(BSLEGNOISOL);
        break;
      }
      append(rec, local, removed);
      if (rec.deg == 0) --top;
      continue;
    }
    double at_minus = 0.0, at_plus = 0.0;
    for (int i = 0; i <= d; ++i) {
      at_plus += c[i];
      at_minus += (i % 2 == 0) ? c[i] : -c[i];
    }
    const bool whole = rec.intval[0] == -1.0 && rec.intval[1] == 1.0;
    if (std::fabs(at_minus) < tol || std::fabs(at_plus) < tol) {
      if (!whole || count + 1 > ndeg) {
        status.fail(BSLEGNOISOL);
        break;
      }
      const double end = std::fabs(at_minus) < tol ? -1.0 : 1.0;
      sol[count++] = end;
      BSlgddivxa(d, c, end, tmp);
      std::memcpy(c, tmp, sizeof(double) * static_cast<std::size_t>(d));
      rec.deg = d - 1;
      if (rec.deg == 0) --top;
      continue;
    }
    int k = -1;
    if (d == 1) {
      k = rtlgd1BSfndrtlgd1(c, tol, local);
    } else if (d == 2) {
      BSrtlgd2(c, tol, &k, local);
    } else if (d == 3) {
      double alpha = 0.0;
      if (chklgd3BSfndrtlgd1(c, tol, &alpha)) {
        local[0] = local[1] = local[2] = alpha;
        k = 3;
      }
    }
    if (k >= 0) {
      for (int i = 0; i < k; ++i)
        if ((local[i] == 1.0 && rec.intval[1] != 1.0) ||
            (local[i] == -1.0 && rec.intval[0] != -1.0))
          status.fail(BSLEGNOISOL);
      if (status.ok() && count + k > ndeg) status.fail(BSLEGNOISOL);
      if (status.failed()) break;
      append(rec, local, k);
      --top;
      continue;
    }
    // Halve: the right half stays in place, the left half goes on top.
    if (top >= capacity) {
      status.fail(BSNOMEMORY);
      break;
    }
    BSpolylgd &left = stack[top];
    BShlfcpolgd(d, c, left.coeff, tmp, status.ptr());
    if (status.failed()) break;
    std::memcpy(c, tmp, sizeof(double) * static_cast<std::size_t>(d + 1));
    const double mid = (rec.intval[0] + rec.intval[1]) / 2.0;
    left.deg = d;
    left.intval[0] = rec.intval[0];
    left.intval[1] = mid;
    rec.intval[0] = mid;
    ++top;
  }

  // Ascending order (exchange sort, only when needed).
  bool sorted = true;
  for (int i = 1; i < count; ++i)
    if (sol[i] < sol[i - 1]) sorted = false;
  if (!sorted)
    for (int i = 0; i < count; ++i)
      for (int j = i + 1; j < count; ++j)
        if (sol[j] < sol[i]) {
          const double x = sol[i];
          sol[i] = sol[j];
          sol[j] = x;
        }
  *num_sol = count;
  finish();
}

void BSbzur1pls(int ndeg, const double *polyb, const double *intval, double tol, int *num_sol,
                double *sol, BSrc *rc) {
  RcScope status(rc, "BSbzur1pls");
  *num_sol = 0;
  if (ndeg < 0 || ndeg > BS_LGD_MAX_DEGREE_AT0 || bad_tolerance(tol)) {
    status.fail(BSINARG);
    return;
  }
  const int n1 = ndeg + 1;
  double *work = splinekit::alloc_doubles(2 * static_cast<std::int64_t>(n1));
  if (work == nullptr) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  double *lgd = work;
  bezlgdBSbzur1pls(ndeg, polyb, lgd, work + n1, status.ptr());
  if (status.ok()) BSfndrtlgd1(ndeg, lgd, tol, num_sol, sol, status.ptr());
  const double a = intval[0], b = intval[1];
  for (int i = 0; i < *num_sol; ++i) sol[i] = (b - a) * sol[i] / 2.0 + (b + a) / 2.0;
  BSdbgfree(work);
}

}  // extern "C"
