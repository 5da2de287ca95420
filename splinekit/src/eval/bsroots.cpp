// Closed-form roots of quadratics, cubics and quartics. Multiple roots are
// detected first; in the general case the smallest root is taken from the
// reversed polynomial (whose roots are the reciprocals) and the rest follows
// by deflation, so that no root comes from subtracting nearly equal numbers.
#include <cfloat>
#include <cmath>

#include "bs_solve.h"
#include "splinekit.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;

namespace {

// The marker is a finite number, so std::isinf does not detect it. Later code recognises it by
// exact comparison with kInfinity, so it must be stored unchanged.
constexpr double kInfinity = DBL_MAX;  // a root at infinity
constexpr double kTwoPiThird = 2.0943951023931953;

bool vanishes(int degree, const double *poly, double x) {
  TRVshort inul = 0;
  BSnulpol(degree, poly, x, &inul);
  return inul != 0;
}

// Depressed cubic y^3 + p y + q of polyn (leading coefficient polyn[3]).
void pol3tpqBSrpoly3(const double *polyn, double *p, double *q, double *disc) {
  // Coefficients ascend here, with polyn[0] the constant term. The substitution is x = y - a/3,
  // and the caller adds that shift back.
  const double a = polyn[2] / polyn[3], b = polyn[1] / polyn[3], c = polyn[0] / polyn[3];
  *p = b - a * a / 3.0;
  *q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
  // Both forms equal 4p^3 + 27q^2, so a negative value means three distinct real roots. For y^3 -
  // 7y + 6, p = -7 and q = 6 give -1372 + 972 = -400, and the roots are 1, 2 and -3.
  if (std::fabs(*p) < 1.0 || std::fabs(*q) < 1.0)
    *disc = 4.0 * *p * *p * *p + 27.0 * *q * *q;
  else
    *disc = 4.0 * b * b * b - a * a * b * b + 4.0 * a * a * a * c + 27.0 * c * c -
            18.0 * a * b * c;
}

// Depressed quartic y^4 + a y^2 + b y + c (x = y - a1/4).
void pol4tpqBSrpoly4(const double *polyn, double *a, double *b, double *c, double *shift) {
  const double a1 = polyn[3] / polyn[4], b1 = polyn[2] / polyn[4], c1 = polyn[1] / polyn[4],
               d1 = polyn[0] / polyn[4];
  *a = -3.0 * a1 * a1 / 8.0 + b1;
  *b = a1 * a1 * a1 / 8.0 - a1 * b1 / 2.0 + c1;
  *c = -3.0 * a1 * a1 * a1 * a1 / 256.0 + a1 * a1 * b1 / 16.0 - a1 * c1 / 4.0 + d1;
  *shift = -a1 / 4.0;
}

// Quadratic factors (y^2 + alpha y + beta)(y^2 - alpha y + gamma) of the
// depressed quartic.
bool factpol4BSrpoly4(double a, double b, double c, double *alpha, double *beta,
                      double *gamma, BSrc *rc) {
  // Comparing coefficients gives beta + gamma = a + alpha^2, alpha (gamma - beta) = b and beta
  // gamma = c. Eliminating beta and gamma leaves this cubic in z = alpha^2: z^3 + 2a z^2 + (a^2 -
  // 4c) z - b^2 = 0.
  const double res[4] = {-b * b, a * a - 4.0 * c, 2.0 * a, 1.0};
  double rz[3], iz[3];
  BSrpoly3(res, rz, iz, rc);
  // BSrpoly3 writes rc only when it fails and does not clear it, so rc must be 0 on entry or an
  // old code is taken for a failure here.
  if (*rc != 0) return false;
  double z = -1.0;
  // Only a positive real z gives a real, nonzero alpha. The smallest one is used, and z stays at
  // -1 when there is none.
  for (int i = 0; i < 3; ++i)
    if (iz[i] == 0.0 && rz[i] > 0.0 && (z < 0.0 || rz[i] < z)) z = rz[i];
  // The product of the resolvent's roots is b^2, so in exact arithmetic having no positive root
  // means b = 0. The quartic is then a quadratic in y^2, and it splits as (y^2 - zr[0])(y^2 -
  // zr[1]) with alpha = 0.
  if (z < 0.0) {
    const double q[3] = {c, a, 1.0};
    double zr[2], zi[2];
    BSrpoly2(q, zr, zi);
    if (zi[0] != 0.0 || zi[1] != 0.0) {
      *rc = BSNOSOLUTION;
      return false;
    }
    *alpha = 0.0;
    *beta = -zr[0];
    *gamma = -zr[1];
    return true;
  }
  *alpha = std::sqrt(z);
  // For y^4 + 2y^2 + y + 2 the resolvent gives z = 1, so S = 3 and D = 1. Their signs agree, so
  // gamma = (3 + 1)/2 = 2 without cancellation and beta = 2/2 = 1, which gives (y^2 + y + 1)(y^2 -
  // y + 2).
  const double S = z + a, D = b / *alpha;
  // beta + gamma = S and gamma - beta = D; the product c divides by the larger
  // of the two, and a vanishing divisor falls back to the sum form.
  if (D * S > 0.0) {
    *gamma = (S + D) / 2.0;
    *beta = *gamma != 0.0 ? c / *gamma : (S - D) / 2.0;
  } else {
    *beta = (S - D) / 2.0;
    *gamma = *beta != 0.0 ? c / *beta : (S + D) / 2.0;
  }
  return true;
}

// Monic quadratic x^2 + b x + c.
void monic_quadratic(double b, double c, double *rz, double *iz) {
  const double q[3] = {c, b, 1.0};
  BSrpoly2(q, rz, iz);
}

// Deflation of a quartic by a real root x: root 3 and roots 0..2 of the cubic.
void solv1BSrpoly4(const double *c, double x, double *rz, double *iz, BSrc *rc) {
  rz[3] = x;
  iz[3] = 0.0;
  // p, s and r are the product, the sum and the sum of pairwise products of the other three roots.
  // For roots 1, 2, 3, 4 and x = 1 they are 24, 9 and 35 - 9 = 26, giving x^3 - 9x^2 + 26x - 24.
  // Both x and c[4] must be nonzero.
  const double p = c[0] / (c[4] * x);
  const double s = -c[3] / c[4] - x;
  const double r = c[2] / c[4] - s * x;
  const double cubic[4] = {-p, r, -s, 1.0};
  BSrpoly3(cubic, rz, iz, rc);
}

// Deflation by a complex pair x +- i y: roots 2, 3 and roots 0, 1.
void solv2BSrpoly4(const double *c, double x, double y, double *rz, double *iz) {
  rz[2] = x;
  iz[2] = std::fabs(y);
  rz[3] = x;
  iz[3] = -std::fabs(y);
  // The pair contributes x^2 + y^2 to the product of the roots and 2x to their sum. What remains
  // is the product p and the sum s of the other two, so c[1] and c[2] are not needed.
  const double p = c[0] / ((x * x + y * y) * c[4]);
  const double s = -c[3] / c[4] - 2.0 * x;
  const double q[3] = {p, -s, 1.0};
  BSrpoly2(q, rz, iz);
}

}  // namespace

extern "C" {

void BScbrt(double x, double *y) {
  if (x == 0.0) {
    *y = 0.0;
    return;
  }
  // The work is done on the absolute value because std::pow gives NaN for a negative base with a
  // fractional exponent. The sign is put back at the end.
  const double ax = std::fabs(x);
  double r = std::pow(ax, 1.0 / 3.0);
  double prev_dy = 0.0, prev_df = 0.0;
  // Newton steps on r^3 = ax refine the estimate from std::pow. They end on a zero correction, on
  // a change of its sign, or after 21 rounds.
  for (int step = 0; step < 21; ++step) {
    const double df = ax - r * r * r;
    const double dy = df / (3.0 * r * r);
    if (dy == 0.0) break;
    if (step > 0 && ((dy > 0.0) != (prev_dy > 0.0))) {
      // Oscillating around the root in the last bit: keep the better side.
      if (std::fabs(df) > std::fabs(prev_df)) r += dy;
      break;
    }
    r += dy;
    prev_dy = dy;
    prev_df = df;
  }
  *y = x < 0.0 ? -r : r;
}

// Square root of x + iy in polar form: the root of the modulus at half the angle. For x < 0 the
// imaginary part is not negative, so (-3, -4) gives about (-1, 2) and not (1, -2).
void BSdsqrtc(double x, double y, double *sx, double *sy) {
  if (x == 0.0 && y == 0.0) {
    *sx = *sy = 0.0;
    return;
  }
  const double r = std::sqrt(x * x + y * y);
  double ratio = y / r;
  // Rounding can push the ratio just past 1 in size, where asin would return NaN.
  if (ratio > 1.0) ratio = 1.0;
  if (ratio < -1.0) ratio = -1.0;
  double alpha = std::asin(ratio);
  // asin covers only the right half plane, so points with x < 0 are reflected to angles from pi/2
  // to 3pi/2.
  if (x < 0.0) alpha = M_PI - alpha;
  const double sr = std::sqrt(r);
  *sx = sr * std::cos(alpha / 2.0);
  *sy = sr * std::sin(alpha / 2.0);
}

void BSinvc(double x, double y, double *a, double *b) {
  // m is also 0 when both squares underflow, so a very small nonzero point takes the infinity
  // branch too.
  const double m = x * x + y * y;
  if (m == 0.0) {
    // The reciprocal of zero: a point at infinity.
    *a = kInfinity;
    *b = 0.0;
    return;
  }
  *a = x / m;
  *b = -y / m;
}

// Coefficients ascend: c0 + c1 x + c2 x^2. Both roots are always written; with a zero leading
// coefficient the infinite one comes first and the finite one second.
void BSrpoly2(const double *coeffs, double *rzero, double *izero) {
  const double c0 = coeffs[0], c1 = coeffs[1], c2 = coeffs[2];
  izero[0] = izero[1] = 0.0;
  if (c2 == 0.0) {
    rzero[0] = kInfinity;
    // Without a linear term there is no finite root either.
    rzero[1] = c1 != 0.0 ? -c0 / c1 : kInfinity;
    return;
  }
  double eps = std::fabs(c0);
  if (std::fabs(c1) < eps) eps = std::fabs(c1);
  if (std::fabs(c2) < eps) eps = std::fabs(c2);
  eps *= 1e-14;
  // v is the value of the quadratic at its vertex, which is zero for a double root. The tolerance
  // follows the smallest coefficient, so it is 0 when one of them is 0. An input such as x^2 then
  // reaches the last branch, which gives equal roots with zero imaginary parts.
  const double v = c0 - c1 * c1 / (4.0 * c2);
  if (std::fabs(v) < eps) {
    rzero[0] = rzero[1] = -c1 / (2.0 * c2);
    return;
  }
  const double delta = c1 * c1 - 4.0 * c0 * c2;
  if (delta > 0.0) {
    const double s = std::sqrt(delta);
    // The sign is chosen so that -c1 and the root of delta add up in size, and the other root
    // follows from the product c0/c2. For x^2 - 3x + 2 this gives (3 + 1)/2 = 2, then 2/2 = 1.
    rzero[0] = c1 < 0.0 ? (-c1 + s) / (2.0 * c2) : (-c1 - s) / (2.0 * c2);
    rzero[1] = rzero[0] != 0.0 ? c0 / (c2 * rzero[0]) : 0.0;
    return;
  }
  const double s = std::sqrt(-delta);
  rzero[0] = rzero[1] = -c1 / (2.0 * c2);
  izero[0] = s / (2.0 * c2);
  izero[1] = -izero[0];
}

// Solves y^3 + p y + q = 0, where delta must be 4p^3 + 27q^2. For delta >= 0 the real root is
// stored first and the pair at 1 and 2, an order BSrpoly3 relies on.
void BSrpoly3c(double p, double q, double delta, double *rzero, double *izero) {
  if (p == 0.0 && q == 0.0) {
    // y^3: a triple root at zero.
    for (int i = 0; i < 3; ++i) rzero[i] = izero[i] = 0.0;
    return;
  }
  const double disc = delta / 27.0;
  if (delta >= 0.0) {
    // Cardano's formula is worked for -|q|, and the roots change sign at the end if q > 0. The
    // early return for p = q = 0 keeps u3 from being a zero divisor.
    const double ha = std::fabs(q) / 2.0;
    const double hb = std::sqrt(disc) / 2.0;
    const double u3 = ha + hb;
    double u, v;
    BScbrt(u3, &u);
    const double v3 = -p * p * p / (27.0 * u3);
    BScbrt(v3, &v);
    double upv, umv;
    // Here u and v have the same sign, so u + v is direct and u - v comes from (u^3 - v^3)/(u^2 +
    // uv + v^2). The other branch mirrors this. For y^3 + 6y - 20, u = 2.732 and v = -0.732 give
    // 20/10 = 2 for the sum and 3.464 for the difference, so the roots are 2 and -1 +- 3i.
    if (ha - hb > 0.0) {
      upv = u + v;
      umv = std::sqrt(disc) / (u * u + u * v + v * v);
    } else {
      upv = std::fabs(q) / (u * u - u * v + v * v);
      umv = u - v;
    }
    const double s3 = std::sqrt(3.0);
    rzero[0] = upv;
    izero[0] = 0.0;
    rzero[1] = -upv / 2.0;
    izero[1] = s3 * umv / 2.0;
    rzero[2] = -upv / 2.0;
    izero[2] = -s3 * umv / 2.0;
    if (q > 0.0)
      for (int i = 0; i < 3; ++i) {
        rzero[i] = -rzero[i];
        izero[i] = -izero[i];
      }
    return;
  }
  // A negative delta implies p < 0, so r is real. The angle alpha lies between 0 and pi, and a
  // third of it gives the largest root first, then the smallest, then the middle one. For y^3 - 7y
  // + 6 the order is 2, -3, 1.
  const double ha = -q / 2.0;
  const double hb = std::sqrt(-disc) / 2.0;
  const double r = std::sqrt(-p / 3.0);
  double alpha = ha != 0.0 ? std::atan(hb / ha) : M_PI / 2.0;
  if (ha < 0.0) alpha += M_PI;
  const double phi = alpha / 3.0;
  rzero[0] = 2.0 * r * std::cos(phi);
  rzero[1] = 2.0 * r * std::cos(phi + kTwoPiThird);
  rzero[2] = 2.0 * r * std::cos(phi - kTwoPiThird);
  izero[0] = izero[1] = izero[2] = 0.0;
}

void BSrpoly3(const double *coeffs, double *rzero, double *izero, BSrc *rc) {
  const double c0 = coeffs[0], c1 = coeffs[1], c2 = coeffs[2], c3 = coeffs[3];
  if (c3 == 0.0) {
    BSrpoly2(coeffs, rzero, izero);
    rzero[2] = kInfinity;
    izero[2] = 0.0;
    return;
  }
  if (c0 == 0.0) {
    BSrpoly2(coeffs + 1, rzero, izero);
    rzero[2] = izero[2] = 0.0;
    return;
  }
  if (c1 != 0.0 && std::fabs(c0 / c1) < 1e-20) {
    // A tiny root: take it directly and deflate.
    const double r = -c0 / c1;
    rzero[2] = r;
    izero[2] = 0.0;
    // The sum and product of all three roots fix the remaining quadratic: the other two add up to
    // -c2/c3 - r and multiply to -c0/(c3 r). The later deflations in this function use the same
    // relation.
    monic_quadratic(c2 / c3 + r, -c0 / (c3 * r), rzero, izero);
    return;
  }
  double cmax = std::fmax(std::fmax(std::fabs(c0), std::fabs(c1)),
                          std::fmax(std::fabs(c2), std::fabs(c3)));
  // A constant term this small against the largest coefficient is treated as zero, so the root is
  // reported as exactly 0.
  if (std::fabs(c0) < 1e-20 * cmax) {
    BSrpoly2(coeffs + 1, rzero, izero);
    rzero[2] = izero[2] = 0.0;
    return;
  }
  const double deriv[3] = {c1, 2.0 * c2, 3.0 * c3};
  // Triple root.
  const double x0 = -c2 / (3.0 * c3);
  // A triple root can only lie at the mean of the roots, -c2/(3 c3). It is tested before the
  // double root, since it would pass that test as well.
  if (vanishes(2, deriv, x0) && vanishes(3, coeffs, x0)) {
    for (int i = 0; i < 3; ++i) {
      rzero[i] = x0;
      izero[i] = 0.0;
    }
    return;
  }
  // Double root: a real root of the derivative where the cubic vanishes.
  {
    double dr[2], di[2];
    BSrpoly2(deriv, dr, di);
    if (di[0] == 0.0 && di[1] == 0.0) {
      double xd = 0.0;
      bool found = false;
      for (int i = 0; i < 2; ++i)
        if (dr[i] != kInfinity && vanishes(3, coeffs, dr[i])) {
          xd = dr[i];
          found = true;
        }
      // The third root comes from the product of the roots divided by xd squared, so a zero
      // candidate is left to the general case.
      if (found && xd != 0.0) {
        rzero[0] = rzero[1] = xd;
        rzero[2] = -c0 / (c3 * xd * xd);
        izero[0] = izero[1] = izero[2] = 0.0;
        return;
      }
    }
  }
  // General case through the reversed cubic c0 y^3 + c1 y^2 + c2 y + c3.
  const double rev[4] = {c3, c2, c1, c0};
  double p, q, disc;
  // c0 is nonzero here because of the earlier returns, so dividing by the reversed leading
  // coefficient is defined.
  pol3tpqBSrpoly3(rev, &p, &q, &disc);
  double yr[3], yi[3];
  BSrpoly3c(p, q, disc, yr, yi);
  const double shift = -c1 / (3.0 * c0);
  for (int i = 0; i < 3; ++i) yr[i] += shift;

  if (yi[1] != 0.0) {
    const double A = std::fabs(yr[0]);
    const double B = std::hypot(yr[1], yi[1]);
    // The largest reciprocal belongs to the smallest root. If that is the real one, it is inverted
    // and divided out. Otherwise the pair is inverted, and the real root follows from the product
    // of the roots.
    if (B <= A) {
      const double x = 1.0 / yr[0];
      rzero[0] = x;
      izero[0] = 0.0;
      monic_quadratic(c2 / c3 + x, -c0 / (c3 * x), rzero + 1, izero + 1);
    } else {
      const double ar = yr[1], ai = yi[1];
      const double m = ar * ar + ai * ai;
      rzero[1] = ar / m;
      izero[1] = ai / m;
      rzero[2] = ar / m;
      izero[2] = -ai / m;
      rzero[0] = -m * c0 / c3;
      izero[0] = 0.0;
    }
    return;
  }
  // For roots 1, 2, 3 the reciprocals are 1, 1/2, 1/3, so x = 1 is taken out and x^2 - 5x + 6
  // remains. If no value compares greater than 0, as with NaN, best stays -1 and the call fails.
  int best = -1;
  double big = 0.0;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(yr[i]) > big) {
      big = std::fabs(yr[i]);
      best = i;
    }
  if (best < 0) {
    *rc = BSNOSOLUTION;
    return;
  }
  const double x = 1.0 / yr[best];
  rzero[2] = x;
  izero[2] = 0.0;
  monic_quadratic(c2 / c3 + x, -c0 / (c3 * x), rzero, izero);
}

void BSrpoly4(const double *coeffs, double *rzero, double *izero, BSrc *rc) {
  RcScope status(rc, "BSrpoly4");
  const double c0 = coeffs[0], c1 = coeffs[1], c2 = coeffs[2], c3 = coeffs[3],
               c4 = coeffs[4];
  if (c4 == 0.0) {
    BSrpoly3(coeffs, rzero, izero, status.ptr());
    rzero[3] = kInfinity;
    izero[3] = 0.0;
    return;
  }
  if (c1 == 0.0 && c3 == 0.0) {
    // Even quartic: a quadratic in z = x^2.
    const double q[3] = {c0, c2, c4};
    double zr[2], zi[2];
    BSrpoly2(q, zr, zi);
    double a, b, e, f;
    BSdsqrtc(zr[0], zi[0], &a, &b);
    BSdsqrtc(zr[1], zi[1], &e, &f);
    // Real z values each give a root and its negative. Complex z values are conjugates, so the
    // square root of the first one, with its conjugate and their negatives, supplies all four
    // roots.
    if (zi[0] == 0.0) {
      rzero[0] = a, izero[0] = b;
      rzero[1] = -a, izero[1] = -b;
      rzero[2] = e, izero[2] = f;
      rzero[3] = -e, izero[3] = -f;
    } else {
      rzero[0] = a, izero[0] = b;
      rzero[1] = a, izero[1] = -b;
      rzero[2] = -a, izero[2] = b;
      rzero[3] = -a, izero[3] = -b;
    }
    return;
  }
  if (c4 == c0 && c3 == c1) {
    // Palindromic: w = x + 1/x solves a w^2 + b w + (c - 2a).
    const double a = c0, b = c1, c = c2;
    // Dividing the quartic by x^2 and using x^2 + 1/x^2 = w^2 - 2 gives this quadratic. Each w
    // then yields two roots of x^2 - w x + 1, whose product is 1.
    const double q[3] = {c - 2.0 * a, b, a};
    double wr[2], wi[2];
    BSrpoly2(q, wr, wi);
    if (wi[0] == 0.0 && wr[0] != wr[1]) {
      monic_quadratic(-wr[0], 1.0, rzero, izero);
      monic_quadratic(-wr[1], 1.0, rzero + 2, izero + 2);
    } else if (wi[0] != 0.0) {
      double sx, sy;
      // For complex w one root is (w + sqrt(w^2 - 4))/2. Its conjugate and the reciprocals of both
      // complete the set, so either branch of the square root will do.
      BSdsqrtc(wr[0] * wr[0] - wi[0] * wi[0] - 4.0, 2.0 * wr[0] * wi[0], &sx, &sy);
      rzero[0] = (wr[0] + sx) / 2.0;
      izero[0] = (wi[0] + sy) / 2.0;
      rzero[1] = rzero[0];
      izero[1] = -izero[0];
      BSinvc(rzero[0], izero[0], &rzero[2], &izero[2]);
      BSinvc(rzero[1], izero[1], &rzero[3], &izero[3]);
    } else {
      const double w = -b / (2.0 * a);
      monic_quadratic(-w, 1.0, rzero, izero);
      rzero[2] = rzero[0], izero[2] = izero[0];
      rzero[3] = rzero[1], izero[3] = izero[1];
    }
    return;
  }
  // This must come before the general case, which divides by c0 and takes reciprocals of the
  // roots.
  if (c0 == 0.0) {
    BSrpoly3(coeffs + 1, rzero, izero, status.ptr());
    if (status.failed()) return;
    rzero[3] = izero[3] = 0.0;
    return;
  }
  const double d2[3] = {2.0 * c2, 6.0 * c3, 12.0 * c4};
  const double d1[4] = {c1, 2.0 * c2, 3.0 * c3, 4.0 * c4};
  // Quadruple root.
  {
    const double x0 = -c3 / (4.0 * c4);
    // The multiplicity tests run from four downwards, because a root of higher multiplicity also
    // satisfies the weaker tests below.
    if (vanishes(2, d2, x0) && vanishes(3, d1, x0) && vanishes(4, coeffs, x0)) {
      for (int i = 0; i < 4; ++i) {
        rzero[i] = x0;
        izero[i] = 0.0;
      }
      return;
    }
  }
  // Triple root: a real root of the second derivative.
  {
    double r2[2], i2[2];
    BSrpoly2(d2, r2, i2);
    if (i2[0] == 0.0 && i2[1] == 0.0) {
      double x0 = 0.0;
      bool found = false;
      for (int i = 0; i < 2; ++i)
        if (r2[i] != kInfinity && vanishes(3, d1, r2[i]) && vanishes(4, coeffs, r2[i])) {
          x0 = r2[i];
          found = true;
        }
      if (found && x0 != 0.0) {
        for (int i = 0; i < 3; ++i) {
          rzero[i] = x0;
          izero[i] = 0.0;
        }
        rzero[3] = c0 / (c4 * x0 * x0 * x0);
        izero[3] = 0.0;
        return;
      }
    }
  }
  // Two double roots: x^4 + ... = (x^2 + alpha x + beta)^2.
  {
    const double xnorm =
        1e-14 * std::fmax(std::fmax(std::fabs(c0), std::fabs(c1)),
                          std::fmax(std::fabs(c2), std::fabs(c3))) / std::fabs(c4);
    const double alpha = c3 / (2.0 * c4);
    if (alpha != 0.0) {
      // The cubic and linear terms fix alpha and beta, and the other two coefficients are then
      // checked. For x^4 - 6x^3 + 13x^2 - 12x + 4, alpha = -3 and beta = 2 match 4 and 9 + 4 = 13,
      // so the roots are 2, 2, 1, 1.
      const double beta = c1 / (2.0 * c4 * alpha);
      if (std::fabs(beta * beta - c0 / c4) <= xnorm &&
          std::fabs(alpha * alpha + 2.0 * beta - c2 / c4) <= xnorm) {
        double r[2], im[2];
        monic_quadratic(alpha, beta, r, im);
        rzero[0] = rzero[1] = r[0];
        izero[0] = izero[1] = im[0];
        rzero[2] = rzero[3] = r[1];
        izero[2] = izero[3] = im[1];
        return;
      }
    }
  }
  // One double root: a real root of the first derivative.
  {
    double r1[3], i1[3];
    BSrpoly3(d1, r1, i1, status.ptr());
    if (status.failed()) return;
    double x0 = 0.0;
    bool found = false;
    for (int i = 0; i < 3; ++i)
      if (i1[i] == 0.0 && r1[i] != kInfinity && vanishes(4, coeffs, r1[i])) {
        x0 = r1[i];
        found = true;
      }
    if (found && x0 != 0.0) {
      rzero[2] = rzero[3] = x0;
      izero[2] = izero[3] = 0.0;
      // Removing x0 twice leaves two roots with sum -c3/c4 - 2 x0 and product c0/(c4 x0^2), which
      // is why x0 must not be zero.
      monic_quadratic(c3 / c4 + 2.0 * x0, c0 / (c4 * x0 * x0), rzero, izero);
      return;
    }
  }
  // General case.
  double a, b, c, shift, alpha, beta, gamma;
  pol4tpqBSrpoly4(coeffs, &a, &b, &c, &shift);
  if (!factpol4BSrpoly4(a, b, c, &alpha, &beta, &gamma, status.ptr())) return;
  // The first factorisation serves only to count real roots, two for each factor with a positive
  // discriminant. The root values come from the reversed quartic factored next.
  int nreal = 0;
  if (alpha * alpha - 4.0 * beta > 0.0) nreal += 2;
  if (alpha * alpha - 4.0 * gamma > 0.0) nreal += 2;

  const double rev[5] = {c4, c3, c2, c1, c0};
  pol4tpqBSrpoly4(rev, &a, &b, &c, &shift);
  if (!factpol4BSrpoly4(a, b, c, &alpha, &beta, &gamma, status.ptr())) return;
  double yr[4], yi[4];
  monic_quadratic(alpha, beta, yr, yi);
  monic_quadratic(-alpha, gamma, yr + 2, yi + 2);
  const double yshift = -c1 / (4.0 * c0);
  for (int i = 0; i < 4; ++i) yr[i] += yshift;

  auto modulus = [&](int i) { return std::hypot(yr[i], yi[i]); };
  if (nreal == 4) {
    int best = -1;
    double big = 0.0;
    for (int i = 0; i < 4; ++i)
      if (std::fabs(yr[i]) > big) {
        big = std::fabs(yr[i]);
        best = i;
      }
    if (best < 0) {
      status.fail(BSNOSOLUTION);
      return;
    }
    solv1BSrpoly4(coeffs, 1.0 / yr[best], rzero, izero, status.ptr());
    return;
  }
  if (nreal == 0) {
    // The factors put their conjugate pairs at 0, 1 and 2, 3. Both members of a pair have the same
    // modulus, so one from each is enough to find the pair with the smallest roots.
    const int pick = modulus(0) > modulus(2) ? 0 : 2;
    if (modulus(pick) == 0.0) {
      status.fail(BSNOSOLUTION);
      return;
    }
    double xr, xi;
    BSinvc(yr[pick], yi[pick], &xr, &xi);
    solv2BSrpoly4(coeffs, xr, xi, rzero, izero);
    return;
  }
  int best = -1;
  double big = 0.0;
  for (int i = 0; i < 4; ++i)
    if (modulus(i) > big) {
      big = modulus(i);
      best = i;
    }
  if (best < 0) {
    status.fail(BSNOSOLUTION);
    return;
  }
  // With two real and two complex roots, the kind of the largest reciprocal decides the deflation:
  // a real one leaves a cubic, a complex one takes its conjugate with it and leaves a quadratic.
  if (yi[best] == 0.0) {
    solv1BSrpoly4(coeffs, 1.0 / yr[best], rzero, izero, status.ptr());
  } else {
    double xr, xi;
    BSinvc(yr[best], yi[best], &xr, &xi);
    solv2BSrpoly4(coeffs, xr, xi, rzero, izero);
  }
}

}  // extern "C"
