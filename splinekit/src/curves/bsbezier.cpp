// Bezier pieces of B-spline curves (coordinate blocks, curve records, power
// basis of one span, the de Casteljau triangle) and the real zeros of
// polynomials in an interval and of scalar spline functions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "splinekit/internal/curveutil.h"
#include "splinekit/internal/roots.h"
#include "splinekit.h"
#include "bs_curves.h"

using namespace splinekit;
using namespace splinekit::curves;

namespace {

// The power rows of span idx (BSspnpow01 past its knot tolerance).
bool power_formBSspnpow01(RcScope &status, TRVbsp_curve *curve, int idx, double knot_tol, int *deg_ind,
                          int *num_coeffs, BSpoly pcoeffs, bool normalise = false) {
  *num_coeffs = 0;
  const int k = curve->order;
  if (idx < k - 1 || idx > curve->num_poles - 1) return status.fail(BSINARG) != 0;
  if (curve->knots[idx + 1] - curve->knots[idx] < knot_tol) {
    *deg_ind = 1;
    return true;
  }
  *deg_ind = 0;
  double poles[16 * 3], weights[16], knots[32];
  const int first = idx - k + 1;
  std::memcpy(knots, curve->knots + first, sizeof(double) * 2 * k);
  std::memcpy(poles, curve->poles + 3 * first, sizeof(double) * 3 * k);
  if (curve->rational) std::memcpy(weights, curve->weights + first, sizeof(double) * k);
  TRVbsp_curve local{};
  local.order = curve->order;
  local.rational = curve->rational;
  local.periodic = curve->periodic;
  local.non_uniform = curve->non_uniform;
  local.phy_closed = curve->phy_closed;
  local.num_poles = k;
  local.num_knots = 2 * k;
  local.poles = poles;
  local.knots = knots;
  local.weights = curve->rational ? weights : nullptr;
  if (!BScnvtomkt(status.ptr(), &local)) return false;
  BSpoly bez;
  for (int i = 0; i < k; ++i) {
    for (int c = 0; c < 3; ++c) bez[i][c] = poles[3 * i + c];
    bez[i][3] = curve->rational ? weights[i] : 1.0;
  }
  // The rows of a rational span are homogeneous: scaling them by a constant
  // leaves the span as it is, but the feet and roots found from them compare
  // their products with absolute tolerances. Scaled by a power of two (exact)
  // so that the largest weight lies in [1, 2), a span gives the same rows
  // whatever the size of its weights.
  if (normalise && curve->rational) {
    const int e = unit_weight_exponent(&bez[0][3], k, 4);
    if (e != 0)
      for (int i = 0; i < k; ++i)
        for (int c = 0; c < 4; ++c) bez[i][c] = std::ldexp(bez[i][c], -e);
  }
  const TRVshort deg = static_cast<TRVshort>(k - 1);
  if (!BScbzpr(status.ptr(), &deg, bez, pcoeffs)) return false;
  *num_coeffs = k;
  return true;
}

}  // namespace

extern "C" {

void BSbstobez(int ndeg, int mdim, int nknot, const double *tt, const double *polbag, int *nbez,
               double *bezpnt, BSrc *rc) {
  RcScope status(rc, "BSbstobez");
  if (!tt || !polbag || !nbez || !bezpnt) {
    status.fail(BSNULL);
    return;
  }
  const int npole = nknot - ndeg - 1;
  if (ndeg < 1 || mdim < 1 || npole < ndeg + 1) {
    status.fail(BSINARG);
    return;
  }
  // Each span yields ndeg points, plus the last one.
  const std::int64_t maxbez = std::int64_t{nknot - 2 * ndeg - 1} * ndeg + 1;
  const std::int64_t maxknot = maxbez + ndeg + 1;
  double *work = salloc_doubles(maxbez * mdim + maxknot);
  if (!work) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  double *kn = work + maxbez * mdim;
  for (int c = 0; c < mdim; ++c) std::memcpy(work + c * maxbez, polbag + std::int64_t{c} * npole, sizeof(double) * npole);
  std::memcpy(kn, tt, sizeof(double) * nknot);
  std::int64_t n = npole, nk = nknot;
  constexpr double same = 1e-10;
  // Walk the interior distinct knots, raising each to multiplicity ndeg by
  // single insertions (Boehm).
  std::int64_t r = ndeg + 1;
  while (r < n) {
    const double u = kn[r];
    std::int64_t s = 1;
    while (r + s < n && std::fabs(kn[r + s] - u) <= same) ++s;
    for (std::int64_t ins = s; ins < ndeg; ++ins) {
      // u sits at kn[r .. r + ins - 1]; span index of the insertion:
      // kn[span] <= u < kn[span + 1] with span = r + ins - 1.
      const std::int64_t span = r + ins - 1;
      for (int c = 0; c < mdim; ++c) {
        double *P = work + c * maxbez;
        for (std::int64_t i = n; i > span - ins; --i) P[i] = P[i - 1];
        for (std::int64_t i = span - ins; i >= span - ndeg + 1; --i) {
          const double a = (u - kn[i]) / (kn[i + ndeg] - kn[i]);
          P[i] = a * P[i] + (1 - a) * P[i - 1];
        }
      }
      for (std::int64_t i = nk; i > r; --i) kn[i] = kn[i - 1];
      kn[r] = u;
      ++n;
      ++nk;
    }
    r += std::max<std::int64_t>(s, ndeg);
  }
  *nbez = static_cast<int>(n);
  for (int c = 0; c < mdim; ++c) std::memcpy(bezpnt + std::int64_t{c} * n, work + c * maxbez, sizeof(double) * n);
  BSdbgsfree(work);
}

TRVboolean BSspn_t_bz(BSrc *rc, const int *j, TRVbsp_curve *bspline, TRVbsp_curve *bezier,
                      const TRVboolean *planar, const TRVboolean *closed) {
  RcScope status(rc, "BSspn_t_bz");
  if (!BSextrcvspn(status.ptr(), j, bspline, bezier, planar, closed)) return FALSE;
  return BScnvtomkt(status.ptr(), bezier);
}

TRVboolean BScvtobz(BSrc *rc, TRVbsp_curve *curve, int *nb, TRVbsp_curve *bezier) {
  RcScope status(rc, "BScvtobz");
  if (!curve || !nb || !bezier) return status.fail(BSNULL);
  null_weights(curve);
  int count = 0;
  const TRVboolean yes = 1;
  for (int i = curve->order - 1; i <= curve->num_poles - 1; ++i) {
    if (!(curve->knots[i + 1] > curve->knots[i])) continue;
    if (!BSspn_t_bz(status.ptr(), &i, curve, &bezier[count], &yes, &yes)) return FALSE;
    ++count;
  }
  *nb = count;
  return TRUE;
}

TRVboolean BSspnpow01(BSrc *rc, TRVbsp_curve *curve, const int *index, int *deg_ind,
                      int *num_coeffs, BSpoly pcoeffs) {
  RcScope status(rc, "BSspnpow01");
  if (!curve || !index || !deg_ind || !num_coeffs || !pcoeffs) return status.fail(BSNULL);
  *num_coeffs = 0;
  null_weights(curve);
  if (curve->order > 16) return status.fail(BSOUTOFDESN);
  double t = 0;
  if (!knot_tolerance(curve, &t, status.ptr())) return FALSE;
  return power_formBSspnpow01(status, curve, *index, t, deg_ind, num_coeffs, pcoeffs) ? TRUE : FALSE;
}

TRVboolean BSdcastelj(BSrc *rc, TRVbsp_curve *curve, const double *u, double bpoints[16][16][3],
                      double bweights[16][16]) {
  RcScope status(rc, "BSdcastelj");
  if (!curve || !u || !bpoints || !bweights) return status.fail(BSNULL);
  const int k = curve->order;
  if (k < 2 || k != curve->num_poles) return status.fail(BSINARG);
  if (k > 16) return status.fail(BSOUTOFDESN);
  null_weights(curve);
  double t = 0;
  if (!knot_tolerance(curve, &t, status.ptr())) return FALSE;
  const bool rat = curve->rational != 0;
  for (int i = 0; i < k; ++i) {
    for (int c = 0; c < 3; ++c) bpoints[i][0][c] = curve->poles[3 * i + c];
    if (rat) bweights[i][0] = curve->weights[i];
  }
  const double u1 = (*u - curve->knots[k - 1]) / (curve->knots[k] - curve->knots[k - 1]);
  for (int i = 1; i < k; ++i)
    for (int j = i; j < k; ++j) {
      for (int c = 0; c < 3; ++c)
        bpoints[j][i][c] = (1 - u1) * bpoints[j - 1][i - 1][c] + u1 * bpoints[j][i - 1][c];
      if (rat) {
        bweights[j][i] = (1 - u1) * bweights[j - 1][i - 1] + u1 * bweights[j][i - 1];
        if (bweights[j][i] < t) return status.fail(BSNOSOLUTION);
      }
    }
  return TRUE;
}

TRVboolean BSpoly2(BSrc *rc, const TRVshort *degree, const double *coeffs, const double *end1,
                   const double *end2, TRVshort *num_zero, double *zeros) {
  RcScope status(rc, "BSpoly2");
  if (!degree || !coeffs || !end1 || !end2 || !num_zero || !zeros) return status.fail(BSNULL);
  *num_zero = 0;
  const int d = *degree;
  ScratchArray<double, 100> re(d), im(d);
  if (!re.ok() || !im.ok()) return status.fail(BSNOSTKMEMORY);
  if (!BSrpoly(status.ptr(), coeffs, degree, re.data(), im.data())) return FALSE;
  constexpr double coeff_tol = 1e-12, izero_tol = 1e-6;
  // The real roots in the interval, in the root finder's order: candidates.
  ScratchArray<double, 100> cand(d);
  if (!cand.ok()) return status.fail(BSNOSTKMEMORY);
  int ncand = 0;
  for (int i = 0; i < d; ++i) {
    const double x = re[i], y = std::fabs(im[i]);
    if (!(y < izero_tol || y < std::fabs(x) / 1e7)) continue;
    if (!(*end1 - coeff_tol <= x && x <= *end2 + coeff_tol)) continue;
    cand[ncand++] = x;
  }
  // On a badly conditioned power form the root finder may return points that
  // are not roots and miss roots: the candidates are checked against an
  // isolation of the real roots by the Bernstein form, which also supplies the
  // roots they missed. Where the isolation cannot decide, a candidate is kept
  // when the polynomial vanishes there within its rounding bound.
  int count = 0;
  bool no_memory = false;
  if (!splinekit::complete_real_roots(coeffs, d, *end1, *end2, cand.data(), ncand, zeros, d,
                                      &count, &no_memory)) {
    if (no_memory) return status.fail(BSNOSTKMEMORY);
    count = splinekit::vet_candidates(coeffs, d, cand.data(), ncand, zeros);
  }
  for (int i = 0; i < count; ++i)
    zeros[i] = zeros[i] < *end1 ? *end1 : (zeros[i] > *end2 ? *end2 : zeros[i]);
  *num_zero = static_cast<TRVshort>(count);
  return TRUE;
}

TRVboolean BSpoly3(BSrc *rc, const TRVshort *degree, const double *coeffs, const double *end1,
                   const double *end2, TRVshort *num_zero, double *zeros) {
  RcScope status(rc, "BSpoly3");
  if (!degree || !coeffs || !num_zero) return status.fail(BSNULL);
  int top = -1;
  for (int i = *degree; i >= 0; --i)
    if (std::fabs(coeffs[i]) > splinekit::kZeroPolyCoefficient) {
      top = i;
      break;
    }
  if (top < 0) {
    *num_zero = -1;
    return TRUE;
  }
  if (top == 0) {
    *num_zero = 0;
    return TRUE;
  }
  const TRVshort d = static_cast<TRVshort>(top);
  return BSpoly2(status.ptr(), &d, coeffs, end1, end2, num_zero, zeros);
}

TRVboolean BSbzeroes(BSrc *rc, const TRVshort *m, const int *n, double *coeff, const int *k,
                     const double *knots, int *num_zeros, double *zeros, int *izi, double *isin,
                     double *ein) {
  RcScope status(rc, "BSbzeroes");
  if (!m || !n || !coeff || !k || !knots || !num_zeros || !zeros || !izi || !isin || !ein)
    return status.fail(BSNULL);
  *num_zeros = 0;
  *izi = 0;
  const int deg = *m;
  if (deg < 1 || deg > 15) return status.fail(BSOUTOFDESN);
  if (*k < deg) return status.fail(BSINARG);
  const double dist_tol = BSparameters[BSTOLDIST], par_tol = BSparameters[BSTOLPARAM];
  auto scan = [&](int from, int to, double *minval) {
    *minval = 10 * dist_tol;
    bool change = false;
    for (int i = from; i <= to; ++i) {
      *minval = std::min(*minval, std::fabs(coeff[i]));
      if (i > from && coeff[i - 1] * coeff[i] <= 0) change = true;
    }
    return change;
  };
  for (int i = 0; i <= *k; ++i)
    if (std::fabs(coeff[i]) < 1e-12) coeff[i] = 0.0;
  double minval = 0;
  if (!scan(0, *k, &minval) && minval > dist_tol) return TRUE;
  const int np = *k + 1;
  ScratchArray<double, 300> poles(3 * std::int64_t{np});
  if (!poles.ok()) return status.fail(BSNOSTKMEMORY);
  for (int i = 0; i < np; ++i) poles[3 * i] = poles[3 * i + 1] = poles[3 * i + 2] = coeff[i];
  TRVbsp_curve cv{};
  cv.order = static_cast<TRVshort>(deg + 1);
  cv.num_poles = np;
  cv.num_knots = np + deg + 1;
  cv.poles = poles.data();
  cv.knots = const_cast<double *>(knots);  // read only: span power coefficients
  cv.non_uniform = 1;
  int last_zero_span = -1;  // span index of the last vanishing span of a chain
  double knot_tol = 0.0;
  bool have_knot_tol = false;
  const double lo = -par_tol, hi = 1 + par_tol;
  for (int i = 0; i < *n; ++i) {
    const int index = deg + i;
    // Empty or too short spans continue a chain of vanishing spans.
    auto skip = [&] {
      if (last_zero_span == i - 1 && last_zero_span >= 0) last_zero_span = i;
    };
    if (!(knots[index] < knots[index + 1])) {
      skip();
      continue;
    }
    if (!scan(i, i + deg, &minval) && minval >= dist_tol) continue;
    int deg_ind = 0, ncoef = 0;
    BSpoly pc;
    // BSspnpow01 of the span; the knot tolerance, which depends on the
    // whole function alone, is measured once, at the first span needed.
    if (!have_knot_tol) {
      RcScope inner(status.ptr(), "BSspnpow01");
      if (!knot_tolerance(&cv, &knot_tol, inner.ptr())) return FALSE;
      have_knot_tol = true;
    }
    if (!span_power_form(&cv, index, knot_tol, &deg_ind, &ncoef, pc, status.ptr())) return FALSE;
    if (deg_ind == 1) {
      skip();
      continue;
    }
    double c[16];
    for (int j = 0; j <= deg; ++j) c[j] = std::fabs(pc[j][0]) < 1e-8 ? 0.0 : pc[j][0];
    TRVshort nz = 0;
    double roots[16];
    if (!BSpoly3(status.ptr(), m, c, &lo, &hi, &nz, roots)) return FALSE;
    if (nz == -1) {
      if (last_zero_span == i - 1 && i > 0 && *izi > 0) {
        ein[*izi - 1] = knots[index + 1];
      } else {
        isin[*izi] = knots[index];
        ein[*izi] = knots[index + 1];
        ++*izi;
      }
      last_zero_span = i;
      continue;
    }
    const double a = knots[index], b = knots[index + 1];
    for (int j = 0; j < nz; ++j) {
      const double r = std::clamp(roots[j], 0.0, 1.0);
      double tz = a + (b - a) * r;
      if (std::fabs(tz - b) < par_tol) tz = b;
      else if (std::fabs(tz - a) < par_tol) tz = a;
      zeros[(*num_zeros)++] = tz;
    }
  }
  return TRUE;
}

}  // extern "C"

namespace splinekit::curves {

bool span_power_form(TRVbsp_curve *curve, int idx, double knot_tol, int *deg_ind, int *num_coeffs,
                     BSpoly pcoeffs, BSrc *rc) {
  RcScope status(rc, "BSspnpow01");
  return power_formBSspnpow01(status, curve, idx, knot_tol, deg_ind, num_coeffs, pcoeffs, true);
}

void span_bezier(const TRVbsp_curve *cv, int s, int rows, double (*q)[4]) {
  // Each blossom by de Boor's recurrence on the span's poles: the first j
  // levels of pole j (at the end knot e) are those of pole j - 1 and one
  // more, so they are carried from pole to pole and only the levels at the
  // start knot a are run for each.
  const int p = cv->order - 1;
  const double *U = cv->knots;
  const double a = U[s], e = U[s + 1];
  double pre[16][4];
  for (int i = 0; i <= p; ++i) {
    const TRVlong g = s - p + i;
    const double w = cv->rational ? cv->weights[g] : 1.0;
    pre[i][0] = cv->poles[3 * g];
    pre[i][1] = cv->poles[3 * g + 1];
    pre[i][2] = cv->poles[3 * g + 2];
    pre[i][3] = w;
  }
  auto level = [&](double (*d)[4], int r, double x) {
    for (int i = p; i >= r; --i) {
      const int g = s - p + i;
      const double al = (x - U[g]) / (U[g + p + 1 - r] - U[g]);
      for (int c = 0; c < rows; ++c) d[i][c] = (1.0 - al) * d[i - 1][c] + al * d[i][c];
    }
  };
  for (int j = 0; j <= p; ++j) {
    if (j > 0) level(pre, j, e);
    double d[16][4];
    for (int i = j; i <= p; ++i)
      for (int c = 0; c < rows; ++c) d[i][c] = pre[i][c];
    for (int r = j + 1; r <= p; ++r) level(d, r, a);
    for (int c = 0; c < rows; ++c) q[j][c] = d[p][c];
  }
}

}  // namespace splinekit::curves
