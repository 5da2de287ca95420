// All roots of a real polynomial. Degrees 2 to 4 go to the closed forms;
// degree 1 and degrees of 5 and more are solved by the three-stage
// Jenkins-Traub method for real polynomials: a no-shift stage, a fixed-shift
// stage with a quadratic shift, and variable-shift iterations on a quadratic
// factor or on one real root, with deflation after each success. Deflation
// carries the rounding of every quotient into the roots found after it, so
// every root is finished with Newton steps on the original polynomial: a real
// root on its own, a complex pair on its quadratic factor (Bairstow's step).
#include <cmath>

#include "bs_solve.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

constexpr double kEta = 2.220446049250313e-16;   // 2^-52
constexpr double kAddErr = kEta;
constexpr double kMultErr = kEta;
constexpr double kTiny = 6.310887241768095e-30;  // 2^-97: below this counts as zero
constexpr double kBig = 3.4028234663852886e38;
constexpr double kLo = 2.842170943040401e-14;    // 2^-45
constexpr double kCosRotation = -0.069756473744125302;  // cos 94 degrees
constexpr double kSinRotation = 0.99756405025982425;    // sin 94 degrees

// The working state of one solve; the module-local routines read and write it
// through the pointer they receive.
struct Rpoly {
  double *poly = nullptr;  // current polynomial, descending powers, n + 1 entries
  double *qp = nullptr;    // quotient of poly by the shift quadratic
  double *k = nullptr;     // K polynomial, n entries
  double *qk = nullptr;    // its quotient
  double *svk = nullptr;   // saved K polynomial
  int n = 0;               // current degree
  double u = 0, v = 0;     // shift quadratic x^2 + u x + v
  double a = 0, b = 0, c = 0, d = 0;
  double a1 = 0, a3 = 0, a7 = 0, e = 0, f = 0, g = 0, h = 0;
  double szr = 0, szi = 0, lzr = 0, lzi = 0;
  double sr = 0;
  int type = 0;
};

// Roots of a x^2 + b x + c: (sr, si) the smaller or the positive-imaginary
// member, (lr, li) the other.
TRVboolean quadBSrpoly(BSrc *rc, const double *a, const double *b1, const double *c,
                       double *sr, double *si, double *lr, double *li) {
  *rc = 0;
  const double A = *a, B = *b1, C = *c;
  if (std::fabs(A) < kTiny) {
    *sr = std::fabs(B) >= kTiny ? -C / B : 0.0;
    *lr = *si = *li = 0.0;
    return TRUE;
  }
  if (std::fabs(C) < kTiny) {
    *sr = 0.0;
    *lr = -B / A;
    *si = *li = 0.0;
    return TRUE;
  }
  const double h = B / 2.0;
  double e, d;
  if (std::fabs(h) < std::fabs(C)) {
    e = h * (h / std::fabs(C)) - (C >= 0.0 ? A : -A);
    d = std::sqrt(std::fabs(e)) * std::sqrt(std::fabs(C));
  } else {
    e = 1.0 - (A / h) * (C / h);
    d = std::sqrt(std::fabs(e)) * std::fabs(h);
  }
  if (e < kTiny) {
    *sr = *lr = -h / A;
    *si = std::fabs(d / A);
    *li = -*si;
    return TRUE;
  }
  if (h >= kTiny) d = -d;
  *lr = (-h + d) / A;
  *sr = std::fabs(*lr) >= kTiny ? (C / *lr) / A : 0.0;
  *si = *li = 0.0;
  return TRUE;
}

// Synthetic division of m coefficients p by x^2 + u x + v into q; a and b
// receive the last two remainder coefficients.
TRVboolean quadsdBSrpoly(BSrc *rc, const int *m, const double *u, const double *v,
                         const double *p, double *q, double *a, double *b) {
  *rc = 0;
  *b = p[0];
  q[0] = *b;
  *a = p[1] - *u * *b;
  q[1] = *a;
  for (int i = 2; i < *m; ++i) {
    const double c = p[i] - *u * *a - *v * *b;
    q[i] = c;
    *b = *a;
    *a = c;
  }
  return TRUE;
}

// Divides K by the quadratic and computes the scalars of the recurrence.
TRVboolean calcscBSrpoly(BSrc *rc, Rpoly *s) {
  *rc = 0;
  const int n = s->n;
  quadsdBSrpoly(rc, &n, &s->u, &s->v, s->k, s->qk, &s->c, &s->d);
  if (std::fabs(s->c) <= 100.0 * kEta * std::fabs(s->k[n - 1]) &&
      std::fabs(s->d) <= 100.0 * kEta * std::fabs(s->k[n - 2])) {
    s->type = 3;  // the quadratic is almost a factor of K
    return TRUE;
  }
  if (std::fabs(s->d) < std::fabs(s->c)) {
    s->type = 1;
    s->e = s->a / s->c;
    s->f = s->d / s->c;
    s->g = s->u * s->e;
    s->h = s->v * s->b;
    s->a3 = s->a * s->e + (s->h / s->c + s->g) * s->b;
    s->a1 = s->b - s->a * (s->d / s->c);
    s->a7 = s->a + s->g * s->d + s->h * s->f;
    return TRUE;
  }
  s->type = 2;
  s->e = s->a / s->d;
  s->f = s->c / s->d;
  s->g = s->u * s->b;
  s->h = s->v * s->b;
  s->a3 = (s->a + s->g) * s->e + s->h * (s->b / s->d);
  s->a1 = s->b * s->f - s->a;
  s->a7 = (s->f + s->u) * s->a + s->h;
  return TRUE;
}

// The next K polynomial.
TRVboolean nextkBSrpoly(BSrc *rc, Rpoly *s) {
  *rc = 0;
  const int n = s->n;
  double *k = s->k;
  const double *qk = s->qk, *qp = s->qp;
  if (s->type == 3) {
    k[0] = k[1] = 0.0;
    for (int i = 2; i < n; ++i) k[i] = qk[i - 2];
    return TRUE;
  }
  const double temp = s->type == 1 ? s->b : s->a;
  if (std::fabs(s->a1) > 10.0 * kEta * std::fabs(temp)) {
    s->a7 /= s->a1;
    s->a3 /= s->a1;
    k[0] = qp[0];
    k[1] = qp[1] - s->a7 * qp[0];
    for (int i = 2; i < n; ++i) k[i] = s->a3 * qk[i - 2] - s->a7 * qp[i - 1] + qp[i];
  } else {
    k[0] = 0.0;
    k[1] = -s->a7 * qp[0];
    for (int i = 2; i < n; ++i) k[i] = s->a3 * qk[i - 2] - s->a7 * qp[i - 1];
  }
  return TRUE;
}

// New estimate (uu, vv) of the quadratic factor.
TRVboolean newestBSrpoly(BSrc *rc, Rpoly *s, double *uu, double *vv) {
  *rc = 0;
  if (s->type == 3) {
    *uu = *vv = 0.0;
    return TRUE;
  }
  const int n = s->n;
  const double *p = s->poly, *k = s->k;
  double a4, a5;
  if (s->type == 2) {
    a4 = (s->a + s->g) * s->f + s->h;
    a5 = (s->f + s->u) * s->c + s->v * s->d;
  } else {
    a4 = s->a + s->u * s->b + s->h * s->f;
    a5 = s->c + (s->u + s->v * s->f) * s->d;
  }
  const double b1 = -k[n - 1] / p[n];
  const double b2 = -(k[n - 2] + b1 * p[n - 1]) / p[n];
  const double c1 = s->v * b2 * s->a1;
  const double c2 = b1 * s->a7;
  const double c3 = b1 * b1 * s->a3;
  const double c4 = c1 - c2 - c3;
  const double temp = a5 + b1 * a4 - c4;
  if (std::fabs(temp) < kTiny) {
    *uu = *vv = 0.0;
    return TRUE;
  }
  *uu = s->u - (s->u * (c3 + c2) + s->v * (b1 * s->a1 + b2 * s->a7)) / temp;
  *vv = s->v * (1.0 + c4 / temp);
  return TRUE;
}

// Variable-shift iteration on a quadratic factor from (uu, vv).
TRVboolean quaditBSrpoly(BSrc *rc, Rpoly *s, const double *uu, const double *vv, int *nz) {
  *rc = 0;
  *nz = 0;
  bool tried = false;
  s->u = *uu;
  s->v = *vv;
  int j = 0;
  double relstp = 0.0, omp = 0.0;
  const int nn = s->n + 1;
  const double one = 1.0;
  for (;;) {
    quadBSrpoly(rc, &one, &s->u, &s->v, &s->szr, &s->szi, &s->lzr, &s->lzi);
    // Roots of different moduli: no pair to iterate on.
    if (std::fabs(std::fabs(s->szr) - std::fabs(s->lzr)) > 0.01 * std::fabs(s->lzr)) return TRUE;
    quadsdBSrpoly(rc, &nn, &s->u, &s->v, s->poly, s->qp, &s->a, &s->b);
    const double mp = std::fabs(s->a - s->szr * s->b) + std::fabs(s->szi * s->b);
    const double zm = std::sqrt(std::fabs(s->v));
    double ee = 2.0 * std::fabs(s->qp[0]);
    const double t = -s->szr * s->b;
    for (int i = 1; i < s->n; ++i) ee = ee * zm + std::fabs(s->qp[i]);
    ee = ee * zm + std::fabs(s->a + t);
    ee = (5.0 * kMultErr + 4.0 * kAddErr) * ee -
         (5.0 * kMultErr + 2.0 * kAddErr) * (std::fabs(s->a + t) + std::fabs(s->b) * zm) +
         2.0 * kAddErr * std::fabs(t);
    if (mp <= 20.0 * ee) {
      *nz = 2;
      return TRUE;
    }
    ++j;
    if (j > 20) return TRUE;
    if (j >= 2 && relstp <= 0.01 && mp >= omp && !tried) {
      // A cluster stalls the iteration: nudge the quadratic and retry once.
      relstp = std::sqrt(std::fmax(relstp, kEta));
      s->u -= s->u * relstp;
      s->v += s->v * relstp;
      quadsdBSrpoly(rc, &nn, &s->u, &s->v, s->poly, s->qp, &s->a, &s->b);
      for (int i = 0; i < 5; ++i) {
        calcscBSrpoly(rc, s);
        nextkBSrpoly(rc, s);
      }
      tried = true;
      j = 0;
    }
    omp = mp;
    calcscBSrpoly(rc, s);
    nextkBSrpoly(rc, s);
    calcscBSrpoly(rc, s);
    double ui, vi;
    newestBSrpoly(rc, s, &ui, &vi);
    if (std::fabs(vi) < kTiny) return TRUE;
    relstp = std::fabs((vi - s->v) / vi);
    s->u = ui;
    s->v = vi;
  }
}

// Variable-shift iteration on one real root from *sss; *iflag reports a
// cluster near the real axis (the quadratic iteration should take over).
TRVboolean realitBSrpoly(BSrc *rc, Rpoly *s, double *sss, int *nz, int *iflag) {
  *rc = 0;
  *nz = 0;
  *iflag = 0;
  double x = *sss, t = 0.0, omp = 0.0;
  int j = 0;
  const int n = s->n;
  const double *p = s->poly;
  double *qp = s->qp, *k = s->k, *qk = s->qk;
  for (;;) {
    double pv = p[0];
    qp[0] = pv;
    for (int i = 1; i <= n; ++i) {
      pv = pv * x + p[i];
      qp[i] = pv;
    }
    const double mp = std::fabs(pv), ms = std::fabs(x);
    double ee = (kMultErr / (kAddErr + kMultErr)) * std::fabs(qp[0]);
    for (int i = 1; i <= n; ++i) ee = ee * ms + std::fabs(qp[i]);
    if (mp <= 20.0 * ((kAddErr + kMultErr) * ee - kMultErr * mp)) {
      *nz = 1;
      s->szr = x;
      s->szi = 0.0;
      return TRUE;
    }
    ++j;
    if (j > 10) return TRUE;
    if (j >= 2 && std::fabs(t) <= 0.001 * std::fabs(x - t) && mp > omp) {
      *iflag = 1;
      *sss = x;
      return TRUE;
    }
    omp = mp;
    double kv = k[0];
    qk[0] = kv;
    for (int i = 1; i < n; ++i) {
      kv = kv * x + k[i];
      qk[i] = kv;
    }
    if (std::fabs(kv) > std::fabs(k[n - 1]) * 10.0 * kEta) {
      const double tt = -pv / kv;
      k[0] = qp[0];
      for (int i = 1; i < n; ++i) k[i] = tt * qk[i - 1] + qp[i];
    } else {
      k[0] = 0.0;
      for (int i = 1; i < n; ++i) k[i] = qk[i - 1];
    }
    kv = k[0];
    for (int i = 1; i < n; ++i) kv = kv * x + k[i];
    t = std::fabs(kv) > std::fabs(k[n - 1]) * 10.0 * kEta ? -pv / kv : 0.0;
    x += t;
  }
}

// Fixed-shift stage of length l2, starting the variable-shift iterations when
// the shifts settle; *nz receives the number of roots found (0, 1 or 2).
TRVboolean fxshfrBSrpoly(BSrc *rc, Rpoly *s, const int *l2, int *nz) {
  *rc = 0;
  *nz = 0;
  const int n = s->n, nn = n + 1;
  double betav = 0.25, betas = 0.25;
  double oss = s->sr, ovv = s->v, otv = 0.0, ots = 0.0;
  quadsdBSrpoly(rc, &nn, &s->u, &s->v, s->poly, s->qp, &s->a, &s->b);
  calcscBSrpoly(rc, s);
  for (int j = 1; j <= *l2; ++j) {
    double ui, vi;
    nextkBSrpoly(rc, s);
    calcscBSrpoly(rc, s);
    newestBSrpoly(rc, s, &ui, &vi);
    const double vv = vi;
    const double ss = std::fabs(s->k[n - 1]) > kTiny ? -s->poly[n] / s->k[n - 1] : 0.0;
    double tv = 1.0, ts = 1.0;
    if (j > 1 && s->type != 3) {
      if (std::fabs(vv) >= kTiny) tv = std::fabs((vv - ovv) / vv);
      if (std::fabs(ss) >= kTiny) ts = std::fabs((ss - oss) / ss);
      const double tvv = tv < otv ? tv * otv : 1.0;
      const double tss = ts < ots ? ts * ots : 1.0;
      const bool vpass = tvv < betav;
      const bool spass = tss < betas;
      if (spass || vpass) {
        const double svu = s->u, svv = s->v;
        for (int i = 0; i < n; ++i) s->svk[i] = s->k[i];
        double x = ss;
        bool vtry = false, stry = false;
        enum Step { kQuadratic, kReal, kRestore } step =
            spass && (!vpass || tss < tvv) ? kReal : kQuadratic;
        for (;;) {
          if (step == kQuadratic) {
            quaditBSrpoly(rc, s, &ui, &vi, nz);
            if (*nz > 0) return TRUE;
            vtry = true;
            betav *= 0.25;
            if (stry || !spass) {
              step = kRestore;
              continue;
            }
            for (int i = 0; i < n; ++i) s->k[i] = s->svk[i];
            step = kReal;
            continue;
          }
          if (step == kReal) {
            int iflag = 0;
            realitBSrpoly(rc, s, &x, nz, &iflag);
            if (*nz > 0) return TRUE;
            stry = true;
            betas *= 0.25;
            if (iflag) {
              ui = -(x + x);
              vi = x * x;
              step = kQuadratic;
              continue;
            }
            step = kRestore;
            continue;
          }
          // Restore the saved shift and K polynomial.
          s->u = svu;
          s->v = svv;
          for (int i = 0; i < n; ++i) s->k[i] = s->svk[i];
          if (vpass && !vtry) {
            step = kQuadratic;
            continue;
          }
          quadsdBSrpoly(rc, &nn, &s->u, &s->v, s->poly, s->qp, &s->a, &s->b);
          calcscBSrpoly(rc, s);
          break;
        }
      }
    }
    ovv = vv;
    oss = ss;
    otv = tv;
    ots = ts;
  }
  return TRUE;
}


// Value of the polynomial a (descending, n + 1 entries) at the complex point
// (x, y), and the rounding bound sum |a_i| |z|^i its relative size is judged by.
// Returns the backward error |p(z)| / bound (0 when the bound is 0).
double residual(const double *a, int n, double x, double y) {
  double pr = a[0], pi = 0.0, bound = std::fabs(a[0]);
  const double mod = std::hypot(x, y);
  for (int i = 1; i <= n; ++i) {
    const double r = pr * x - pi * y + a[i];
    pi = pr * y + pi * x;
    pr = r;
    bound = bound * mod + std::fabs(a[i]);
  }
  if (!(bound > 0.0)) return 0.0;
  return std::hypot(pr, pi) / bound;
}

// Newton steps on one real root x of a; a step is kept only while it lowers
// the backward error and moves less than half the way to the nearest other
// root estimate (so that a root of a cluster stays with its own root).
double polish_real(const double *a, int n, double x, double neighbour) {
  double be = residual(a, n, x, 0.0);
  for (int it = 0; it < 16 && be > 0.0; ++it) {
    double p = a[0], dp = 0.0;
    for (int i = 1; i <= n; ++i) {
      dp = dp * x + p;
      p = p * x + a[i];
    }
    if (dp == 0.0) break;
    const double dx = p / dp;
    if (!std::isfinite(dx) || std::fabs(dx) >= 0.5 * neighbour) break;
    const double xn = x - dx;
    const double bn = residual(a, n, xn, 0.0);
    if (!(bn < be)) break;
    x = xn;
    be = bn;
  }
  return x;
}

// Bairstow's steps on the quadratic factor x^2 + u x + v of a complex pair:
// Newton's method on the remainder of a by the factor. b and c are work
// arrays of n + 1 entries. A step is kept only while it lowers the larger
// backward error of the two roots.
void polish_pair(const double *a, int n, double *b, double *c, double *re0, double *im0,
                 double *re1, double *im1) {
  double u = -2.0 * *re0, v = *re0 * *re0 + *im0 * *im0;
  auto pair_error = [&](double sr, double si, double lr, double li) {
    return std::fmax(residual(a, n, sr, si), residual(a, n, lr, li));
  };
  double be = pair_error(*re0, *im0, *re1, *im1);
  const double one = 1.0;
  for (int it = 0; it < 16 && be > 0.0 && n >= 2; ++it) {
    b[0] = a[0];
    b[1] = a[1] - u * b[0];
    for (int k = 2; k <= n; ++k) b[k] = a[k] - u * b[k - 1] - v * b[k - 2];
    c[0] = b[0];
    c[1] = b[1] - u * c[0];
    for (int k = 2; k <= n - 1; ++k) c[k] = b[k] - u * c[k - 1] - v * c[k - 2];
    const double c3 = n >= 3 ? c[n - 3] : 0.0;
    const double det = c[n - 2] * c[n - 2] - c3 * c[n - 1];
    if (det == 0.0) break;
    const double du = (b[n - 1] * c[n - 2] - b[n] * c3) / det;
    const double dv = (b[n] * c[n - 2] - b[n - 1] * c[n - 1]) / det;
    const double un = u + du, vn = v + dv;
    if (!std::isfinite(un) || !std::isfinite(vn)) break;
    double sr, si, lr, li;
    BSrc own = 0;
    quadBSrpoly(&own, &one, &un, &vn, &sr, &si, &lr, &li);
    const double bn = pair_error(sr, si, lr, li);
    if (!(bn < be)) break;
    u = un;
    v = vn;
    be = bn;
    *re0 = sr;
    *im0 = si;
    *re1 = lr;
    *im1 = li;
  }
}

// Finishes the roots rzero/izero[0 .. n-1] of the polynomial a (descending,
// n + 1 entries) in place. b and c are work arrays of n + 1 entries.
void polish_roots(const double *a, int n, double *rzero, double *izero, double *b, double *c) {
  for (int i = 0; i < n; ++i) {
    if (izero[i] != 0.0) {
      if (izero[i] > 0.0 && i + 1 < n && izero[i + 1] == -izero[i]) {
        polish_pair(a, n, b, c, &rzero[i], &izero[i], &rzero[i + 1], &izero[i + 1]);
        ++i;
      }
      continue;
    }
    double neighbour = HUGE_VAL;
    for (int j = 0; j < n; ++j)
      if (j != i) neighbour = std::fmin(neighbour, std::hypot(rzero[j] - rzero[i], izero[j]));
    rzero[i] = polish_real(a, n, rzero[i], neighbour);
  }
}

}  // namespace

extern "C" {

TRVboolean BSrpoly(BSrc *rc, const double *coeffs, const TRVshort *degree, double *rzero,
                   double *izero) {
  RcScope status(rc, "BSrpoly");
  const int D = *degree;
  if (D < 1) return status.fail(BSINARG);
  if (D == 2) {
    BSrpoly2(coeffs, rzero, izero);
    return TRUE;
  }
  if (D == 3) {
    BSrpoly3(coeffs, rzero, izero, status.ptr());
    return status.ok() ? TRUE : FALSE;
  }
  if (D == 4) {
    BSrpoly4(coeffs, rzero, izero, status.ptr());
    return status.ok() ? TRUE : FALSE;
  }
  if (std::fabs(coeffs[D]) < kTiny) return status.fail(BSINARG);

  // Zero roots first.
  int start = 0;
  int n = D;
  while (n > 0 && std::fabs(coeffs[start]) < kTiny) {
    rzero[start] = izero[start] = 0.0;
    ++start;
    --n;
  }
  if (n == 0) return TRUE;

  ScratchArray<double, 100> poly(n + 1), qp(n + 1), k(n + 1), qk(n + 1), pt(n + 1),
      temp(n + 1), svk(n + 1);
  if (!poly.ok() || !qp.ok() || !k.ok() || !qk.ok() || !pt.ok() || !temp.ok() || !svk.ok())
    return status.fail(BSNOSTKMEMORY);
  for (int j = 0; j <= n; ++j) poly[j] = coeffs[D - j];

  Rpoly s;
  s.poly = poly.data();
  s.qp = qp.data();
  s.k = k.data();
  s.qk = qk.data();
  s.svk = svk.data();

  // The shift point turns by 94 degrees between attempts, across deflations.
  double xx = 0.70710678118654752, yy = -0.70710678118654752;

  const int n0 = n;
  for (;;) {
    if (n == 1) {
      rzero[D - 1] = -poly[1] / poly[0];
      izero[D - 1] = 0.0;
      break;
    }
    if (n == 2) {
      BSrc own = 0;
      quadBSrpoly(&own, &poly[0], &poly[1], &poly[2], &rzero[D - 2], &izero[D - 2],
                  &rzero[D - 1], &izero[D - 1]);
      break;
    }

    // Scale by a power of two so that the coefficients neither underflow nor
    // overflow; the roots do not change.
    double maxc = 0.0, minc = kBig;
    for (int i = 0; i <= n; ++i) {
      const double x = std::fabs(poly[i]);
      if (x > maxc) maxc = x;
      if (x >= kTiny && x < minc) minc = x;
    }
    double scale = kLo / minc;
    bool rescale;
    if (scale > 1.0) {
      rescale = kBig / scale >= maxc;
    } else {
      rescale = maxc >= 10.0;
      if (rescale && scale < kTiny) scale = kTiny;
    }
    if (rescale) {
      const int l = static_cast<int>(std::log(scale) / std::log(2.0) + 0.5);
      BSrc own = 0;
      const double factor = BSpower(&own, 2.0, l);
      if (factor != 1.0)
        for (int i = 0; i <= n; ++i) poly[i] *= factor;
    }

    // Lower bound of the root moduli from the Cauchy polynomial.
    for (int i = 0; i <= n; ++i) pt[i] = std::fabs(poly[i]);
    pt[n] = -pt[n];
    double x = std::exp((std::log(-pt[n]) - std::log(pt[0])) / n);
    if (std::fabs(pt[n - 1]) >= kTiny) {
      const double xm = -pt[n] / pt[n - 1];
      if (xm < x) x = xm;
    }
    for (;;) {
      const double xm = x * 0.1;
      double ff = pt[0];
      for (int i = 1; i <= n; ++i) ff = ff * xm + pt[i];
      if (!(ff > 0.0)) break;  // also ends on a NaN from overflowing coefficients
      x = xm;
    }
    double dx = x;
    while (std::fabs(dx / x) > 0.005) {
      double ff = pt[0], df = ff;
      for (int i = 1; i < n; ++i) {
        ff = ff * x + pt[i];
        df = df * x + ff;
      }
      ff = ff * x + pt[n];
      dx = ff / df;
      x -= dx;
    }
    const double bnd = x;

    // Stage 1: K polynomials without shift, from the derivative.
    s.n = n;
    for (int i = 1; i < n; ++i) k[i] = (n - i) * poly[i] / n;
    k[0] = poly[0];
    const double aa = poly[n], bb = poly[n - 1];
    bool zerok = std::fabs(k[n - 1]) < kTiny;
    for (int jj = 0; jj < 5; ++jj) {
      if (!zerok) {
        const double t = -aa / k[n - 1];
        for (int j = n - 1; j >= 1; --j) k[j] = t * k[j - 1] + poly[j];
        k[0] = poly[0];
        zerok = std::fabs(k[n - 1]) <= 10.0 * kEta * std::fabs(bb);
      } else {
        for (int j = n - 1; j >= 1; --j) k[j] = k[j - 1];
        k[0] = 0.0;
        zerok = std::fabs(k[n - 1]) < kTiny;
      }
    }
    for (int i = 0; i < n; ++i) temp[i] = k[i];

    // Stages 2 and 3 with up to twenty shifts.
    bool found = false;
    for (int cnt = 1; cnt <= 20; ++cnt) {
      const double xxx = kCosRotation * xx - kSinRotation * yy;
      yy = kSinRotation * xx + kCosRotation * yy;
      xx = xxx;
      s.sr = bnd * xx;
      s.u = -2.0 * s.sr;
      s.v = bnd;
      int nz = 0;
      const int l2 = 20 * cnt;
      fxshfrBSrpoly(status.ptr(), &s, &l2, &nz);
      if (nz == 0) {
        for (int i = 0; i < n; ++i) k[i] = temp[i];
        continue;
      }
      const int j = D - n;
      rzero[j] = s.szr;
      izero[j] = s.szi;
      if (nz == 2) {
        rzero[j + 1] = s.lzr;
        izero[j + 1] = s.lzi;
      }
      n -= nz;
      for (int i = 0; i <= n; ++i) poly[i] = qp[i];
      found = true;
      break;
    }
    if (!found) return status.fail(BSNOSOLUTION);
  }

  // Newton steps on the original polynomial (without its zero roots); the
  // working arrays are free again and serve as its copy and the work arrays.
  for (int j = 0; j <= n0; ++j) poly[j] = coeffs[D - j];
  polish_roots(poly.data(), n0, rzero + start, izero + start, qp.data(), qk.data());
  return TRUE;
}

}  // extern "C"
