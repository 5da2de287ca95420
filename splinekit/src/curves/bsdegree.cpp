// Degree elevation: the raised curve's knot vector gains multiplicity at every
// distinct knot; its poles come from the de Boor-Fix dual functionals applied
// to the old curve's derivatives in homogeneous form, so rational curves are
// raised exactly. The raised curve is built in work arrays and the caller's
// record changes only when everything has succeeded.
#include <cmath>
#include <cstring>

#include "splinekit/internal/curveutil.h"
#include "splinekit.h"
#include "bs_curves.h"

using namespace splinekit;
using namespace splinekit::curves;

namespace {

// Writes the raised knot vector into out (room for the count returned by
// raised_knot_count). Returns the number written, -1 on failure.
int write_raised_knots(TRVshort old_deg, int old_n, TRVshort new_deg, const double *knots,
                       double *out, BSrc *rc) {
  const int total = old_n + old_deg + 2;
  ScratchArray<double, 34> dk(total);
  ScratchArray<int, 34> mk(total);
  if (!dk.ok() || !mk.ok()) {
    *rc = BSNOSTKMEMORY;
    return -1;
  }
  const TRVshort ord = static_cast<TRVshort>(old_deg + 1);
  int num = 0;
  if (!BSgetmult(rc, &ord, &old_n, knots, &num, dk.data(), mk.data())) return -1;
  int w = 0;
  for (int i = 0; i < num; ++i)
    for (int m = 0; m < mk[i] + new_deg - old_deg; ++m) out[w++] = dk[i];
  return w;
}

}  // namespace

extern "C" {

void BSnewktr(TRVshort old_deg, int old_n, TRVshort enough_memory, TRVshort new_deg,
              double **knots, int *new_n, BSrc *rc) {
  RcScope status(rc, "BSnewktr");
  if (!knots || !*knots || !new_n) {
    status.fail(BSNULL);
    return;
  }
  if (new_deg < old_deg || old_deg < 0 || old_n < old_deg) {
    status.fail(BSINARG);
    return;
  }
  // Room for every knot gaining the increase: a bound on the true count.
  const std::int64_t room = std::int64_t{old_n + old_deg + 2} * (1 + new_deg - old_deg);
  ScratchArray<double, 116> out(room);
  if (!out.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  const int written = write_raised_knots(old_deg, old_n, new_deg, *knots, out.data(), status.ptr());
  if (written < 0) return;
  if (!enough_memory) {
    double *grown = alloc_doubles(written);
    if (!grown) {
      status.fail(BSNOMEMORY);
      return;
    }
    BSdbgfree(*knots);
    *knots = grown;
  }
  std::memcpy(*knots, out.data(), sizeof(double) * written);
  *new_n = written - new_deg - 2;
}

TRVboolean BSupthedegr(BSrc *rc, TRVbsp_curve *curve, const TRVshort *deg,
                       const TRVshort *enough_memory) {
  RcScope status(rc, "BSupthedegr");
  if (!curve || !deg || !enough_memory || !curve->poles || !curve->knots) return status.fail(BSNULL);
  null_weights(curve);
  const int d_old = curve->order - 1;
  const int d = *deg;
  if (d == d_old) return TRUE;
  if (d < d_old) return status.fail(BSINARG);
  if (d > 15) return status.fail(BSOUTOFDESN);
  const bool rat = curve->rational != 0;
  const TRVlong n_old = curve->num_poles;
  const int k_old = curve->order;

  // Clamped work copy of the old curve.
  ScratchArray<double, 348> opoles(3 * n_old);
  ScratchArray<double, 116> oweights(rat ? n_old : 0);
  ScratchArray<double, 116> oknots(n_old + k_old);
  if (!opoles.ok() || !oweights.ok() || !oknots.ok()) return status.fail(BSNOSTKMEMORY);
  TRVbsp_curve old = *curve;
  old.poles = opoles.data();
  old.knots = oknots.data();
  old.weights = rat ? oweights.data() : nullptr;
  old.num_boundaries = 0;
  old.bdrys = nullptr;
  old.num_knots = n_old + k_old;
  std::memcpy(old.poles, curve->poles, sizeof(double) * 3 * n_old);
  std::memcpy(old.knots, curve->knots, sizeof(double) * (n_old + k_old));
  if (rat) std::memcpy(old.weights, curve->weights, sizeof(double) * n_old);
  if (!BScnvtomkt(status.ptr(), &old)) return FALSE;

  const int inc = d - d_old;
  const std::int64_t kroom = std::int64_t{n_old + k_old} * (1 + inc);
  ScratchArray<double, 116> nknots(kroom);
  if (!nknots.ok()) return status.fail(BSNOSTKMEMORY);
  int written = 0;
  {
    double t = 0;
    if (!knot_tolerance(&old, &t, status.ptr())) return FALSE;
    ScopedParameter knot_tol(BSTOLKNOT, t);
    written = write_raised_knots(static_cast<TRVshort>(d_old), static_cast<int>(old.num_poles - 1),
                                 static_cast<TRVshort>(d), old.knots, nknots.data(), status.ptr());
    if (written < 0) return FALSE;
  }
  const int n_new = written - d - 2;  // last pole index
  const int np_new = n_new + 1;
  ScratchArray<double, 348> npoles(3 * std::int64_t{np_new});
  ScratchArray<double, 116> nweights(np_new);
  if (!npoles.ok() || !nweights.ok()) return status.fail(BSNOSTKMEMORY);

  double fact_ratio[16];  // (d - r)! / d!
  fact_ratio[0] = 1.0;
  for (int r = 1; r <= d; ++r) fact_ratio[r] = fact_ratio[r - 1] / (d - r + 1);
  const TRVshort oorder = old.order;
  const TRVlong on = old.num_poles;
  const TRVshort orat = old.rational;
  const int nd = d;
  const TRVshort dsh = static_cast<TRVshort>(d);
  for (int i = 1; i <= n_new; ++i) {
    // The dual functional of pole i - 1 is exact at any point of the pole's
    // support; the middle of the non-empty span nearest the centre of the
    // knots t[i] .. t[i + d - 1] keeps the Taylor terms smallest (the
    // right end of the support loses digits at high degrees).
    double tau = nknots[i + d];
    {
      const double centre = 0.5 * (nknots[i] + nknots[i + d - 1]);
      double best = -1;
      for (int l = i - 1; l <= i + d - 1; ++l) {
        if (!(nknots[l + 1] > nknots[l])) continue;
        const double mid = 0.5 * (nknots[l] + nknots[l + 1]);
        const double dist = std::fabs(mid - centre);
        if (best < 0 || dist < best) {
          best = dist;
          tau = mid;
        }
      }
    }
    int l = 0;
    if (!BSfindspn(status.ptr(), &oorder, &on, old.knots, &tau, &l)) return FALSE;
    double der[16][4];
    if (!BSbspl(status.ptr(), reinterpret_cast<const double(*)[3]>(old.poles), old.weights, old.knots,
                &oorder, &orat, &l, &nd, &tau, der))
      return FALSE;
    double delta[16], sym[16 * 16];
    for (int j = 0; j < d; ++j) delta[j] = nknots[i + j] - tau;
    if (!BSgensym(status.ptr(), &dsh, delta, sym)) return FALSE;
    const double *e = sym + d * (d + 1);
    double acc[4] = {0, 0, 0, 0};
    for (int r = 0; r <= d; ++r)
      for (int c = 0; c < 4; ++c) acc[c] += fact_ratio[r] * e[r] * der[r][c];
    std::memcpy(npoles.data() + 3 * (i - 1), acc, sizeof(double) * 3);
    nweights[i - 1] = acc[3];
  }
  std::memcpy(npoles.data() + 3 * n_new, old.poles + 3 * (on - 1), sizeof(double) * 3);
  nweights[n_new] = rat ? old.weights[on - 1] : 1.0;
  std::memcpy(npoles.data(), old.poles, sizeof(double) * 3);
  nweights[0] = rat ? old.weights[0] : 1.0;

  // Commit: new arrays first (a failure leaves the curve as it was).
  if (!*enough_memory) {
    double *p = alloc_doubles(3 * std::int64_t{np_new});
    double *k = alloc_doubles(written);
    double *w = rat ? alloc_doubles(np_new) : nullptr;
    if (!p || !k || (rat && !w)) {
      if (p) BSdbgfree(p);
      if (k) BSdbgfree(k);
      if (w) BSdbgfree(w);
      return status.fail(BSNOMEMORY);
    }
    BSdbgfree(curve->poles);
    BSdbgfree(curve->knots);
    if (rat && curve->weights) BSdbgfree(curve->weights);
    curve->poles = p;
    curve->knots = k;
    if (rat) curve->weights = w;
  }
  std::memcpy(curve->poles, npoles.data(), sizeof(double) * 3 * np_new);
  std::memcpy(curve->knots, nknots.data(), sizeof(double) * written);
  if (rat) std::memcpy(curve->weights, nweights.data(), sizeof(double) * np_new);
  curve->order = static_cast<TRVshort>(d + 1);
  curve->num_poles = np_new;
  curve->num_knots = written;
  curve->non_uniform = 1;
  curve->periodic = 0;
  return TRUE;
}

TRVboolean BSupthe_deg(BSrc *rc, TRVbsp_curve *curve, const TRVshort *deg) {
  RcScope status(rc, "BSupthe_deg");
  const TRVshort enough = 0;
  return BSupthedegr(status.ptr(), curve, deg, &enough);
}

}  // extern "C"
