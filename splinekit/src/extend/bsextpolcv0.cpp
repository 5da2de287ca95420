// A whole curve extended at its start or end to a parameter outside its
// range by continuing the end span's polynomial (polar values, BSextpolcv1).
// A rational continuation is cut where its weight function falls to twice the
// weight floor; on request the continuation is cut back at a turning point
// where it folds back on itself.
#include <cmath>

#include "bs_eval.h"
#include "bs_extend.h"
#include "bs_intersect.h"
#include "bs_knotops.h"
#include "bs_legendre.h"
#include "bs_shape.h"
#include "bsmemory.h"
#include "bsrecords.h"
#include "splinekit/internal/extend.h"
#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

constexpr double kWeightFloor = 0.002;
constexpr int kFixedPoles = 300;
constexpr int kFixedDoubles = 300;

// The working storage of up to n doubles: a fixed block while it fits there,
// a scratch block otherwise.
template <int N>
struct Work {
  double fixed[N];
  splinekit::ScratchBlock<double> heap;
  double *data = fixed;
  bool reserve(std::int64_t n) {
    if (n <= N) return true;
    if (!heap.resize(n)) return false;
    data = heap.data;
    return true;
  }
};

bool weight_below_floor(const TRVbsp_curve *cv) {
  for (TRVlong i = 0; i < cv->num_poles; ++i)
    if (cv->weights[i] < kWeightFloor) return true;
  return false;
}

void fill_header(const TRVbsp_curve *in, TRVbsp_curve *out) {
  out->order = in->order;
  out->num_poles = in->num_poles;
  out->num_knots = in->num_poles + in->order;
  out->rational = in->rational ? 1 : 0;
  out->planar = in->planar;
  // The extended curve leaves its start or end: it is neither closed nor
  // periodic any more.
  out->periodic = 0;
  out->phy_closed = 0;
  out->non_uniform = 1;
  out->num_boundaries = 0;
  out->bdrys = nullptr;
}

// Parameter where the continued weight function falls to twice the floor:
// every root in [0, 1] of the extended span's weights less 0.004 is found;
// a start extension takes the largest, an end extension the smallest.
bool weight_cut(const TRVbsp_curve *in, const TRVbsp_curve *out, bool at_start, double par_in,
                bool *found, double *cut, BSrc *rc) {
  const int k = in->order;
  double coef[16];
  const TRVlong first = at_start ? 0 : out->num_poles - k;
  for (int i = 0; i < k; ++i) coef[i] = out->weights[first + i] - 2.0 * kWeightFloor;
  const double range[2] = {0.0, 1.0};
  int num = 0;
  double roots[16];
  BSbzur1pls(k - 1, coef, range, 0.0004, &num, roots, rc);
  if (*rc != 0) return false;
  *found = num > 0;
  if (!*found) return true;
  double s = roots[0];
  for (int i = 1; i < num; ++i) s = at_start ? std::fmax(s, roots[i]) : std::fmin(s, roots[i]);
  if (at_start) {
    const double k0 = in->knots[k];
    *cut = k0 + (1.0 - s) * (par_in - k0);
  } else {
    const double k0 = in->knots[in->num_poles - 1];
    *cut = k0 + s * (par_in - k0);
  }
  return true;
}

void extend(const TRVbsp_curve *in, double par_in, TRVshort *turn, TRVbsp_curve **out,
            double *par_out, int recuts, BSrc *rc);

// The turning-point test on the extended curve held by *result.
void turning_point(const TRVbsp_curve *in, double par_in, double knot_tol, ext::OwnedCurve *result,
                   TRVshort *turn, double *par_out, BSrc *rc) {
  *turn = 0;
  TRVbsp_curve *cv = result->cv;
  double pt[3], der[3];
  if (!ext::point_and_tangent(cv, *par_out, pt, der, rc)) return;
  if (std::sqrt(der[0] * der[0] + der[1] * der[1] + der[2] * der[2]) < 1e-10) return;
  const std::int64_t np = cv->num_poles;
  Work<kFixedDoubles> points, pars, seg_a, seg_b;
  if (!points.reserve(3 * np) || !pars.reserve(np) || !seg_a.reserve(np) || !seg_b.reserve(np)) {
    *rc = BSNOSTKMEMORY;
    return;
  }
  // Room for num_poles entries in every array; the fixed blocks hold 300
  // doubles, so the points array moves to the heap beyond 100 poles.
  int n_int = 0, n_seg = 0;
  BSpl_cv_int(rc, cv, pt, der, &n_int, points.data, pars.data, &n_seg, seg_a.data, seg_b.data);
  if (*rc != 0) return;
  if (n_int != 2) return;
  double u0 = pars.data[0], u1 = pars.data[1];
  if (u0 > u1) std::swap(u0, u1);
  const double *p0 = points.data, *p1 = points.data + 3;
  const double gap = std::sqrt((p0[0] - p1[0]) * (p0[0] - p1[0]) + (p0[1] - p1[1]) * (p0[1] - p1[1]) +
                               (p0[2] - p1[2]) * (p0[2] - p1[2]));
  if (!(gap < 10.0 * BSparameters[BSTOLCHRDHT])) return;
  double t = 0.0, at[3];
  BSfndcvturn(cv, der, 0.5 * (u0 + u1), &t, at, rc);
  if (*rc == BSNOSOLUTION) {
    *rc = 0;
    return;
  }
  if (*rc != 0) return;
  if (t < u0 || t > u1) return;
  *turn = 1;
  const double lo = ext::lo_knot(in), hi = ext::hi_knot(in);
  t += t >= lo ? -knot_tol : knot_tol;
  if (t <= lo || t >= hi) {
    result->reset();
    TRVshort none = 0;
    double reached = t;
    TRVbsp_curve *again = nullptr;
    extend(in, t, &none, &again, &reached, 0, rc);
    result->cv = again;
    if (*rc == 0) *par_out = t;
    return;
  }
  // The turning point lies within the curve's own range: no extension.
  result->reset();
  if (!result->alloc(in->order, in->num_poles, in->rational, rc)) {
    *rc = BSNOMEMORY;
    return;
  }
  BScv_copy(rc, in, result->cv);
  *par_out = par_in;
}

void extend(const TRVbsp_curve *in, double par_in, TRVshort *turn, TRVbsp_curve **out,
            double *par_out, int recuts, BSrc *rc) {
  *rc = 0;
  *par_out = par_in;
  const bool want_turn = *turn != 0;
  *turn = 0;
  const int k = in->order;
  const TRVlong np = in->num_poles;
  double knot_tol = 0.0;
  BScvkttol2(in->order, in->knots, np, in->poles, in->rational ? in->weights : nullptr, &knot_tol, rc);
  if (*rc != 0) return;
  const double lo = ext::lo_knot(in), hi = ext::hi_knot(in);
  if (par_in > lo && par_in < hi) {
    *rc = BSINARG;
    return;
  }
  const bool at_start = par_in < lo;
  ext::OwnedCurve result;
  if (!result.alloc(in->order, np, in->rational, rc)) {
    *rc = BSNOMEMORY;
    return;
  }
  TRVbsp_curve *cv = result.cv;
  if (!in->rational) {
    BSextpolcv1(3, in->order, np, in->poles, in->knots, lo, hi, par_in, cv->poles, cv->knots, rc);
    if (*rc != 0) {
      return;
    }
    fill_header(in, cv);
  } else {
    Work<4 * kFixedPoles> hom;
    if (!hom.reserve(4 * np)) {
      *rc = BSNOSTKMEMORY;
      return;
    }
    for (TRVlong i = 0; i < np; ++i) {
      for (int c = 0; c < 3; ++c) hom.data[4 * i + c] = in->poles[3 * i + c];
      hom.data[4 * i + 3] = in->weights[i];
    }
    BSextpolcv1(4, in->order, np, hom.data, in->knots, lo, hi, par_in, hom.data, cv->knots, rc);
    if (*rc != 0) {
      return;
    }
    for (TRVlong i = 0; i < np; ++i) {
      for (int c = 0; c < 3; ++c) cv->poles[3 * i + c] = hom.data[4 * i + c];
      cv->weights[i] = hom.data[4 * i + 3];
    }
    fill_header(in, cv);
    if (weight_below_floor(cv)) {
      bool found = false;
      double cut = par_in;
      if (!weight_cut(in, cv, at_start, par_in, &found, &cut, rc)) {
        return;
      }
      if (found) {
        // The re-extension can meet a small control weight again; it is
        // repeated at most order times.
        result.reset();
        if (recuts >= k) {
          *rc = BSCONTWEIGHTLOW;
          return;
        }
        *turn = want_turn ? 1 : 0;
        extend(in, cut, turn, out, par_out, recuts + 1, rc);
        return;
      }
      // No root: split the continued span at the old end knot until every
      // control weight is above the floor.
      const double knot = at_start ? lo : hi;
      const int one = 1;
      bool low = true;
      for (int i = 0; i < k - 1 && low; ++i) {
        if (!BSadd_kt2r(rc, cv, &knot, &one, 0)) {
          return;
        }
        low = weight_below_floor(cv);
      }
      if (low) {
        *rc = BSCONTWEIGHTLOW;
        return;
      }
    }
  }
  if (want_turn) {
    turning_point(in, par_in, knot_tol, &result, turn, par_out, rc);
    if (*rc != 0) {
      return;
    }
  }
  *out = result.take();
}

}  // namespace

extern "C" void BSextpolcv0(const TRVbsp_curve *cv_in, double par_in, TRVshort *turn,
                            TRVbsp_curve **cv_out, double *par_out, BSrc *rc) {
  RcScope status(rc, "BSextpolcv0");
  if (!cv_out || !turn || !par_out) {
    status.fail(BSNULL);
    return;
  }
  *cv_out = nullptr;
  *par_out = par_in;
  if (!cv_in) {
    status.fail(BSNULL);
    return;
  }
  if (!ext::usable_curve(cv_in) || !std::isfinite(par_in)) {
    *turn = 0;
    status.fail(BSINARG);
    return;
  }
  extend(cv_in, par_in, turn, cv_out, par_out, 0, status.ptr());
}
