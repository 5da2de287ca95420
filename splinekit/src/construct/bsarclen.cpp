// Arc length of B-spline curves: each polynomial span becomes a polynomial
// for its squared speed (or a quotient for rational curves), integrated by
// Gauss-Legendre rules of 2, 4 and 10 nodes with halving until two successive
// rules agree.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Positive Gauss-Legendre nodes on [-1, 1] and their weights, full precision
// (the rules are used in symmetric pairs).
struct Rule {
  // Count of positive nodes: a rule evaluates 2 * half points, x and -x sharing weight[i]. The
  // weights of each rule sum to 1, so a constant integrand gives twice its value, as an interval
  // of length 2 needs.
  int half;
  double node[5], weight[5];
};
constexpr Rule kRules[3] = {
    {1, {0.57735026918962576451}, {1.0}},
    {2, {0.33998104358485626480, 0.86113631159405257522},
     {0.65214515486254614263, 0.34785484513745385737}},
    {5,
     {0.14887433898163121088, 0.43339539412924719080, 0.67940956829902440623,
      0.86506336668898451073, 0.97390652851717172008},
     {0.29552422471475287017, 0.26926671930999635509, 0.21908636251598204400,
      0.14945134915058059315, 0.06667134430868813759}},
};
constexpr int kMaxLevel = 40;
// The degrees built in measure reach 4 (d - 1) = 56 at d = 15. A higher order limit needs this
// constant and the 17-wide rows there raised together.
constexpr int kMaxDeg = 64;  // 4 (order - 1) for order 16, plus room

double horner(int deg, const double *c, double x) {
  double v = c[deg];
  for (int i = deg - 1; i >= 0; --i) v = v * x + c[i];
  return v;
}

// Integral over [-1, 1] of sqrt(S), or of sqrt(F) / w^2 when w is given.
double integrate_span(int degf, const double *f, int degw, const double *w, double tol, int level,
                      BSrc *rc) {
  // Written as a negation so that a NaN tolerance is refused along with zero and negative ones.
  if (!(tol > 0.0)) {
    *rc = BSINARG;
    return 0.0;
  }
  // Bound of |S| (or |F|) on [-1, 1]: a negative value within rounding of it
  // is a zero of the speed, not a fault of the data.
  double scale = 0.0;
  for (int i = 0; i <= degf; ++i) scale += std::fabs(f[i]);
  double prev = 0.0;
  for (const Rule &r : kRules) {
    double sum = 0.0;
    for (int i = 0; i < r.half; ++i)
      for (double x : {r.node[i], -r.node[i]}) {
        const double fv = horner(degf, f, x);
        if (fv < 0.0) {
          // Rounding around a zero of the speed: a tiny negative value is 0.
          if (fv < -1e-12 * scale) {
            *rc = BSINARG;
            return 0.0;
          }
          continue;
        }
        double v = std::sqrt(fv);
        if (w) {
          const double wv = horner(degw, w, x);
          v /= wv * wv;
        }
        sum += r.weight[i] * v;
      }
    // prev starts at 0, so the 2-node sum is returned at once when it is itself within tol;
    // otherwise 4 nodes are compared with 2, then 10 with 4.
    if (std::fabs(sum - prev) <= tol) return sum;
    prev = sum;
  }
  // The left half is tried first and an error ends the recursion, so an integrand that settles
  // nowhere costs one chain of 40 halvings, not a full tree. NaN sums end here too, because their
  // comparison with tol is false.
  if (level >= kMaxLevel) {
    *rc = BSARCLENNOCONV;
    return 0.0;
  }
  double fl[kMaxDeg + 1], fr[kMaxDeg + 1], wl[kMaxDeg + 1], wr[kMaxDeg + 1];
  BShlfcpocan(degf, f, fl, fr);
  if (w) BShlfcpocan(degw, w, wl, wr);
  // tol is passed on unchanged: the halves are averaged below, so an error of at most tol in each
  // gives at most tol in the result.
  const double a = integrate_span(degf, fl, degw, w ? wl : nullptr, tol, level + 1, rc);
  if (*rc) return 0.0;
  const double b = integrate_span(degf, fr, degw, w ? wr : nullptr, tol, level + 1, rc);
  if (*rc) return 0.0;
  // Stretching a half to [-1, 1] doubles its length, hence the factor: a constant speed of 3 gives
  // 6 for each half and 0.5 * (6 + 6) = 6 for the whole.
  return 0.5 * (a + b);
}

// Length of a whole clamped curve; rational exactly when weights are given.
void measure(const TRVbsp_curve *curve, bool rational, double prec, double *arc, BSrc *rc) {
  *arc = 0.0;
  const int k = curve->order, d = k - 1;
  const TRVlong n = curve->num_poles;
  if (k < 2 || k > 16 || n < k) {
    *rc = BSINARG;
    return;
  }
  const double *wts = rational ? curve->weights : nullptr;
  int code = 0;
  double pt[3], vec[3], err = 0.0;
  BSlsqptlnpl(static_cast<int>(n), curve->poles, wts, 3, &code, pt, vec, &err, rc);
  if (*rc) return;
  const double *p = curve->poles;
  if (code == 1) return;
  if (code == 2) {
    const double w0 = wts ? wts[0] : 1.0, w1 = wts ? wts[n - 1] : 1.0;
    double s = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double t = p[3 * (n - 1) + c] / w1 - p[c] / w0;
      s += t * t;
    }
    *arc = std::sqrt(s);
    return;
  }
  // A planar curve is measured in two coordinates of its own plane, which saves a row in the later
  // steps. bag holds n values per coordinate, then the weights if rational.
  const int dims = code == 3 ? 2 : 3;
  const int mdim = dims + (rational ? 1 : 0);
  ScratchArray<double, 400> bag(mdim * n);
  if (!bag.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  if (dims == 2) {
    double u[3], v[3];
    BSvectnuv(vec, u, v);
    TRVbsp_curve c = *curve;
    // The copy must agree with mdim: BStrancurv writes a weight row when flag and weights are both
    // set, and that third row would run past a bag sized for two in the polynomial case.
    c.rational = rational ? 1 : 0;
    c.weights = rational ? curve->weights : nullptr;
    BStrancurv(&c, pt, u, v, bag.data());
  } else {
    for (TRVlong j = 0; j < n; ++j)
      for (int c = 0; c < 3; ++c) bag[c * n + j] = p[3 * j + c];
    if (rational) std::memcpy(bag.data() + 3 * n, wts, sizeof(double) * n);
  }
  const int nknot = static_cast<int>(n + k);
  // At most n - d spans of d poles each, plus the last end pole. A cubic with 7 poles has 11
  // knots: 11 - 6 - 1 = 4 spans and 4 * 3 + 1 = 13 poles.
  const std::int64_t maxbez = std::int64_t{nknot - 2 * d - 1} * d + 1;
  ScratchArray<double, 400> bez(mdim * std::max<std::int64_t>(maxbez, n + 1));
  if (!bez.ok()) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  int nbez = 0;
  BSbstobez(d, mdim, nknot, curve->knots, bag.data(), &nbez, bez.data(), rc);
  if (*rc) return;
  const int m = (nbez - 1) / d;
  if (m < 1) return;
  // Each span gets an equal share, so the summed error stays within prec.
  const double tol = prec / m;
  double total = 0.0;
  for (int s = 0; s < m; ++s) {
    double rows[4][17], can[4][17];
    for (int c = 0; c < mdim; ++c)
      for (int i = 0; i <= d; ++i) rows[c][i] = bez[static_cast<std::size_t>(c) * nbez + s * d + i];
    double flat[4 * 17], cflat[4 * 17];
    // BSbeztocan1 takes rows of d + 1 values laid end to end, while rows and can have a stride of
    // 17, hence the copies in and out.
    for (int c = 0; c < mdim; ++c) std::memcpy(flat + c * (d + 1), rows[c], sizeof(double) * (d + 1));
    BSbeztocan1(mdim, d, flat, cflat);
    for (int c = 0; c < mdim; ++c) std::memcpy(can[c], cflat + c * (d + 1), sizeof(double) * (d + 1));
    double der[4][17];
    for (int c = 0; c < mdim; ++c) {
      for (int i = 0; i < d; ++i) der[c][i] = (i + 1) * can[c][i + 1];
    }
    double f[kMaxDeg + 1] = {0};
    int degf;
    if (!rational) {
      degf = 2 * (d - 1);
      for (int c = 0; c < dims; ++c)
        for (int i = 0; i < d; ++i)
          for (int j = 0; j < d; ++j) f[i + j] += der[c][i] * der[c][j];
      double len = integrate_span(degf, f, 0, nullptr, tol, 0, rc);
      if (*rc) return;
      total += len;
    } else {
      // F = sum (w X' - w' X)^2; w X' - w' X has degree 2(d - 1) (the top
      // terms cancel).
      const double *w = can[dims];
      const double *wd = der[dims];
      const int dg = 2 * (d - 1);
      degf = 2 * dg;
      for (int c = 0; c < dims; ++c) {
        double g[2 * 17] = {0};
        for (int i = 0; i <= d; ++i)
          for (int j = 0; j < d; ++j) g[i + j] += w[i] * der[c][j] - can[c][i] * wd[j];
        // g also received an x^(2d - 1) term, the one that cancels; stopping at dg keeps its
        // rounding residue out of F.
        for (int i = 0; i <= dg; ++i)
          for (int j = 0; j <= dg; ++j) f[i + j] += g[i] * g[j];
      }
      double len = integrate_span(degf, f, d, w, tol, 0, rc);
      if (*rc) return;
      total += len;
    }
  }
  *arc = total;
}

}  // namespace

// Writes n values along vec_u, n along vec_v, then n weights if rational, so polbag needs room for
// 2n or 3n. The origin is scaled by the weight because poles are stored multiplied by theirs: a
// stored x of 6 with weight 2 and pt x 1 gives 6 - 2 = 4, which is 2 * (3 - 1).
extern "C" void BStrancurv(const TRVbsp_curve *curve, const double *pt, const double *vec_u,
                           const double *vec_v, double *polbag) {
  if (!curve || !pt || !vec_u || !vec_v || !polbag) return;
  const TRVlong n = curve->num_poles;
  const bool rat = curve->rational && curve->weights;
  for (TRVlong j = 0; j < n; ++j) {
    const double w = rat ? curve->weights[j] : 1.0;
    double d[3];
    for (int c = 0; c < 3; ++c) d[c] = curve->poles[3 * j + c] - w * pt[c];
    polbag[j] = d[0] * vec_u[0] + d[1] * vec_u[1] + d[2] * vec_u[2];
    polbag[n + j] = d[0] * vec_v[0] + d[1] * vec_v[1] + d[2] * vec_v[2];
    if (rat) polbag[2 * n + j] = w;
  }
}

// Takes the stored poles as a polynomial curve without looking at the rational flag, so the caller
// has to choose between this and BSarclg4ds, as open_length does.
extern "C" void BSarclg3ds(const TRVbsp_curve *curve, double prec, double *arc, BSrc *rc) {
  RcScope status(rc, "BSarclg3ds");
  if (!curve || !arc || !curve->poles || !curve->knots) {
    status.fail(BSNULL);
    return;
  }
  measure(curve, false, prec, arc, status.ptr());
}

extern "C" void BSarclg4ds(const TRVbsp_curve *curve, double prec, double *arc, BSrc *rc) {
  RcScope status(rc, "BSarclgd4d");
  if (!curve || !arc || !curve->poles || !curve->knots || !curve->weights) {
    status.fail(BSNULL);
    return;
  }
  measure(curve, true, prec, arc, status.ptr());
}

namespace {

// Length of the open curve between a <= b (parameters inside its range).
double open_length(TRVbsp_curve *curve, double a, double b, double ktol, BSrc *rc) {
  if (!(b - a > ktol)) return 0.0;
  const int k = curve->order;
  const TRVlong n = curve->num_poles;
  const double lo = curve->knots[k - 1], hi = curve->knots[n];
  const bool rat = curve->rational != 0;
  const TRVlong cap = n + k;
  TRVbsp_curve t1{}, t2{}, t3{};
  auto release = [&]() {
    // Freeing reports into its own code, so it cannot replace the error that led here.
    BSrc own = 0;
    if (t1.poles) BSstfrecvfl(&own, &t1);
    if (t2.poles) BSstfrecvfl(&own, &t2);
    if (t3.poles) BSstfrecvfl(&own, &t3);
  };
  if (!BSstallcvfl(cap, rat, cap + k, &t1, rc) || !BSstallcvfl(cap, rat, cap + k, &t2, rc) ||
      !BSstallcvfl(cap, rat, cap + k, &t3, rc)) {
    release();
    return 0.0;
  }
  const TRVboolean planar = curve->planar;
  const TRVbsp_curve *part = curve;
  // Cut out [a, b]; a split at an end of the range is skipped.
  if (a - lo > ktol) {
    if (!BScvsplit(rc, curve, &a, &t1, &t2, &planar)) {
      release();
      return 0.0;
    }
    part = &t2;
  }
  // A piece that the split finds empty (within its own knot tolerance) has no length.
  if (part->num_poles == 0) {
    release();
    return 0.0;
  }
  if (hi - b > ktol) {
    TRVbsp_curve *src = const_cast<TRVbsp_curve *>(part);
    // t2 may be the input here, so the outputs are t3, which is kept, and t1, whose earlier
    // contents, the part before a, are no longer needed.
    if (!BScvsplit(rc, src, &b, &t3, &t1, &planar)) {
      release();
      return 0.0;
    }
    part = &t3;
  }
  if (part->num_poles == 0) {
    release();
    return 0.0;
  }
  double len = 0.0;
  const double prec = BSparameters[BSTOLARCLEN];
  if (rat) BSarclg4ds(part, prec, &len, rc);
  else BSarclg3ds(part, prec, &len, rc);
  release();
  return len;
}

}  // namespace

extern "C" double BSarclen(BSrc *rc, TRVboolean *status_out, TRVbsp_curve *curve,
                           const double *start, const double *endp, const double *dir,
                           double *arc) {
  RcScope status(rc, "BSarclen");
  TRVboolean own_status = 1;
  TRVboolean *st = status_out ? status_out : &own_status;
  *st = 1;
  if (!curve || !start || !endp || !dir || !arc || !curve->poles || !curve->knots ||
      (curve->rational && !curve->weights)) {
    *st = 0;
    status.fail(BSNULL);
    return 0.0;
  }
  if (!curve->rational) curve->weights = nullptr;
  double ktol = 0.0;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles, curve->weights, &ktol,
             status.ptr());
  if (status.failed()) {
    *st = 0;
    return 0.0;
  }
  const double ts = std::min(*start, *endp), te = std::max(*start, *endp);
  double len = 0.0;
  if (curve->phy_closed) {
    // open_length expects an open curve, so the flag is cleared while it runs and set again on
    // success and failure alike.
    curve->phy_closed = 0;
    const double a = curve->knots[curve->order - 1], b = curve->knots[curve->num_poles];
    const double d = *dir;
    // dir is a parameter on the wanted arc. Outside [ts, te] that arc passes the seam and is
    // measured in two pieces: on a range of 0 to 10 with ends 2 and 7, dir 8 gives [0, 2] plus [7,
    // 10], while dir 5 gives [2, 7]. A dir equal to an end or beyond the range selects the inner
    // piece.
    if ((a <= d && d < ts) || (te < d && d <= b)) {
      len = open_length(curve, a, ts, ktol, status.ptr());
      if (status.ok()) len += open_length(curve, te, b, ktol, status.ptr());
    } else {
      len = open_length(curve, ts, te, ktol, status.ptr());
    }
    curve->phy_closed = 1;
  } else {
    len = open_length(curve, ts, te, ktol, status.ptr());
  }
  // On failure *arc keeps its old value; *st and the error code tell a failed call from a zero
  // length.
  if (status.failed()) {
    *st = 0;
    return 0.0;
  }
  *arc = len;
  return len;
}
