// Real roots of a power-basis polynomial in an interval, checked and completed:
// the candidates of the general root finder are vetted against a certified
// isolation of the real roots, and the roots it missed are added.
#pragma once

#include <cmath>

namespace splinekit {

// The two inner points of a golden-section bracket and their values.
struct GoldenBracket {
  double x1, f1, x2, f2;
};

// Golden-section search for the least of f on [a, b]: at most `steps`
// steps, each taken while go(x1, x2) holds for the two inner points. Returns
// the last inner points; the caller takes the better one (ties as it needs).
template <class F, class Go>
GoldenBracket golden_least(F &&f, double a, double b, int steps, Go &&go) {
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double x1 = b - g * (b - a), x2 = a + g * (b - a);
  double f1 = f(x1), f2 = f(x2);
  for (int it = 0; it < steps && go(x1, x2); ++it) {
    if (f1 < f2) {
      b = x2;
      x2 = x1;
      f2 = f1;
      x1 = b - g * (b - a);
      f1 = f(x1);
    } else {
      a = x1;
      x1 = x2;
      f1 = f2;
      x2 = a + g * (b - a);
      f2 = f(x2);
    }
  }
  return {x1, f1, x2, f2};
}

// A double-double number hi + lo with |lo| at most half an ulp of hi.
struct DoubleDouble {
  double hi = 0.0, lo = 0.0;
};

// Value of the polynomial coeffs[0 .. degree] (ascending powers) at x by the
// compensated Horner scheme (as accurate as Horner's rule in twice the working
// precision), and in *err a bound of its error. The sign of the value is
// certain when |value| > *err.
double compensated_value(const double *coeffs, int degree, double x, double *err);

// Works in [end1 - 1e-12, end2 + 1e-12] on the polynomial coeffs[0 .. degree]
// (ascending powers, coeffs[degree] not zero). cand[0 .. ncand-1] are the real
// candidates of the root finder in its order. The polynomial's Bernstein form
// on the interval (converted in double-double arithmetic, so every coefficient
// is correctly rounded) is subdivided until every part is certified free of
// roots, certified to hold exactly one simple root, or too small or too close
// to zero to decide (a cluster). Then, in candidate order:
// - a candidate in (or next to) the part of a simple root is replaced by that
//   root, refined on the polynomial to the last bit; a second candidate for the
//   same simple root is a duplicate and is dropped;
// - a candidate in (or next to) a cluster is kept, pulled into the cluster;
// - a candidate in a part certified free of roots is not a root and is dropped.
// The simple roots and the clusters whose ends differ in sign that no
// candidate claimed follow in ascending order. Results go to zeros (room for
// max_zeros) and *nzero. Returns false only when the interval or the
// coefficients do not allow the check (empty interval, values not finite, an
// unresolved subdivision); the caller then keeps the candidates that pass the
// polynomial's rounding bound (vet_candidates). *no_memory is set when
// scratch space could not be had.
bool complete_real_roots(const double *coeffs, int degree, double end1, double end2,
                         const double *cand, int ncand, double *zeros, int max_zeros,
                         int *nzero, bool *no_memory);

// The same for the perpendicularity function of one span given in power form
// (num_coeffs rows x, y, z, w on the local parameter) and a point q:
// D(u) . N(u) with D = P - w q and N = P' w - P w', whose expanded power form
// loses the roots for high orders. The isolation and the refinement work on the
// two factors, formed exactly in double-double arithmetic from the rows.
// factor: what form_perpendicular_factor formed of the same rows and ends,
// or null (then it is formed here); the results are the same either way.
bool complete_perpendicular_roots(int num_coeffs, const double (*rows)[4], const double *point,
                                  double end1, double end2, const double *cand, int ncand,
                                  double *zeros, int max_zeros, int *nzero, bool *no_memory,
                                  const DoubleDouble *factor = nullptr);

// The part of the above that depends on the rows and ends alone (the factor
// N in power and in Bernstein form, and a bound of its size), for a caller
// that searches one span for the feet of many points:
// perpendicular_factor_size(num_coeffs) numbers into factor. False when the
// ends do not allow the check (factor is then not to be used).
int perpendicular_factor_size(int num_coeffs);
bool form_perpendicular_factor(int num_coeffs, const double (*rows)[4], double end1, double end2,
                               DoubleDouble *factor);

// A power-form polynomial whose coefficients all lie within this of zero is
// taken for the zero polynomial by BSpoly3 (every point a root).
constexpr double kZeroPolyCoefficient = 1e-12;

// The factors and the expanded power form of the perpendicularity function
// of one span (num_coeffs rows x, y, z, w) and a point, as BSperpr forms them:
// d (3 per row: P - w point), n (3 per power up to 2p - 1: P' w - P w') and
// b[0 .. 3p - 1], coefficients below 1e-15 in size cut to zero.
void perpendicularity_product(int num_coeffs, const double (*coeffs)[4], const double *point, double *d,
                              double *n, double *b);

// Whether BSperpr takes its feet for the expanded form b[0 .. degree] from
// the certified isolation above (the form is neither zero nor constant), so
// that every foot it gives lies where the function is zero within rounding.
bool perpendicular_roots_isolated(int degree, const double *b);

// The candidates at which the polynomial is zero within the rounding bound of
// its evaluation (Horner's rule), in their order.
int vet_candidates(const double *coeffs, int degree, const double *cand, int ncand,
                   double *zeros);

}  // namespace splinekit
