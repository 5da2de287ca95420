// Arc length by adaptive Simpson quadrature of the speed, with a running
// tolerance that guards against rounding error; order-2 curves by their polygon.
#include <cmath>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;

namespace {

// Speed at t; right selects the right-hand derivative at a knot where the
// derivative jumps.
double speed(const TRVbsp_curve *curve, double t, bool right, BSrc *rc) {
  double left[2][3], rgt[2][3];
  if (right) {
    const int nd = 1;
    const TRVshort eb = 0;
    TRVshort boundary = 0;
    BSrc own = 0;
    if (BScveval_b(&own, curve, &t, &nd, &eb, &boundary, left, rgt) && own == 0) {
      const double *d = boundary ? rgt[1] : left[1];
      return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    }
  }
  BScveval(curve, t, 1, left, rc);
  return std::sqrt(left[1][0] * left[1][0] + left[1][1] * left[1][1] + left[1][2] * left[1][2]);
}

// Work limit of one length measurement. Intervals shorter than basis_tol are
// accepted without further halving, so the subdivision ends, but on a long
// parameter range whose speed is too large for arclen_tol to be met in double
// arithmetic (an extension far beyond a distant pole) it would halve every
// interval down to basis_tol: billions of steps. A measurement that needs more
// steps than any reachable accuracy does, or halves one interval more than 40
// times, fails with BSARCLENNOCONV instead.
constexpr long kNquadStepsBSarclength = 1L << 20;
constexpr int kNquadDepthBSarclength = 40;

struct NquadWork {
  long steps_left = 0;
  int depth = 0;
  bool open = false;
};
thread_local NquadWork nquad_work;

// Opens the work limit for the outermost step of a measurement (the two
// halves BSarclength starts share one; a direct call of BSnquad opens its
// own) and closes it when that returns.
class NquadWorkScope {
 public:
  NquadWorkScope() : owner_(!nquad_work.open) {
    if (owner_) nquad_work = NquadWork{kNquadStepsBSarclength, 0, true};
  }
  ~NquadWorkScope() {
    if (owner_) nquad_work.open = false;
  }
  NquadWorkScope(const NquadWorkScope &) = delete;
  NquadWorkScope &operator=(const NquadWorkScope &) = delete;

 private:
  bool owner_;
};

// One level of the recursion, counted while it runs.
struct NquadLevel {
  NquadLevel() { ++nquad_work.depth; }
  ~NquadLevel() { --nquad_work.depth; }
  NquadLevel(const NquadLevel &) = delete;
  NquadLevel &operator=(const NquadLevel &) = delete;
};

}  // namespace

extern "C" double BSnquad(BSrc *rc, TRVboolean *status, const TRVbsp_curve *curve, double x,
                          double y, double z, double fx, double fy, double fz, double est,
                          double *adiff, double *scaled_tol, double *running_tol, int *round_off,
                          double *arc) {
  RcScope scope(rc, "BSnquad");
  TRVboolean own_status = 1;
  TRVboolean *st_out = status ? status : &own_status;
  *st_out = 1;
  if (!curve || !adiff || !scaled_tol || !running_tol || !round_off || !arc) {
    *st_out = 0;
    scope.fail(BSNULL);
    return 0.0;
  }
  NquadWorkScope work;
  NquadLevel level;
  if (--nquad_work.steps_left < 0 || nquad_work.depth > kNquadDepthBSarclength) {
    *st_out = 0;
    scope.fail(BSARCLENNOCONV);
    return 0.0;
  }
  const double s = 0.5 * (x + y), t = 0.5 * (y + z);
  const double fs = speed(curve, s, true, scope.ptr());
  if (scope.failed()) {
    *st_out = 0;
    return 0.0;
  }
  const double ft = speed(curve, t, false, scope.ptr());
  if (scope.failed()) {
    *st_out = 0;
    return 0.0;
  }
  const double est1 = fx + 4.0 * fs + fy, est2 = fy + 4.0 * ft + fz;
  const double diff = 2.0 * est - (est1 + est2);
  const double old = *adiff;
  const double btol = BSparameters[BSTOLBASIS];
  double &rt = *running_tol;
  const double stl = *scaled_tol;
  bool split = false;
  if (!(z - x < btol)) {
    *adiff = std::fabs(diff);
    const double ad = *adiff;
    if (ad > rt) {
      if (ad < old || z - x > btol) {
        split = true;
      } else if (ad > 2.0 * rt) {
        rt *= 2.0;
        *round_off = 1;
        split = true;
      } else {
        rt = ad;
        *round_off = 0;
      }
    } else if (*round_off == 0) {
      if (!(ad > rt / 4.0)) {
        if (ad >= stl) {
          rt = ad;
          split = true;
        } else {
          rt = stl;
          *round_off = -1;
        }
      }
    } else if (*round_off == 1) {
      if (ad == 0.0) {
        rt = old;
        *round_off = 0;
      } else if (ad >= rt / 4.0) {
        *round_off = 0;
      } else if (ad > stl) {
        rt = ad;
        *round_off = 0;
        split = true;
      } else {
        rt = stl;
        *round_off = -1;
      }
    }
  }
  double len;
  if (!split) {
    len = (z - x) * (est1 + est2) / 12.0;
    if (*round_off == -1) len += (z - x) * diff / 180.0;
  } else {
    TRVboolean s1 = 1, s2 = 1;
    double a1 = 0.0, a2 = 0.0;
    BSnquad(scope.ptr(), &s1, curve, x, s, y, fx, fs, fy, est1, adiff, scaled_tol, running_tol,
            round_off, &a1);
    if (!s1 || scope.failed()) {
      *st_out = 0;
      return 0.0;
    }
    BSnquad(scope.ptr(), &s2, curve, y, t, z, fy, ft, fz, est2, adiff, scaled_tol, running_tol,
            round_off, &a2);
    if (!s2 || scope.failed()) {
      *st_out = 0;
      return 0.0;
    }
    len = a1 + a2;
  }
  *arc = len;
  return len;
}

extern "C" TRVboolean BSarclength(BSrc *rc, TRVbsp_curve *curve, const double *v, const double *w,
                                  double *arc) {
  RcScope status(rc, "BSarclength");
  if (!curve || !v || !w || !arc || !curve->poles || !curve->knots ||
      (curve->rational && !curve->weights))
    return status.fail(BSNULL);
  if (!curve->rational) curve->weights = nullptr;
  double ktol = 0.0;
  BScvkttol2(curve->order, curve->knots, curve->num_poles, curve->poles, curve->weights, &ktol,
             status.ptr());
  if (status.failed()) return FALSE;
  ScopedParameter knot_tol(BSTOLKNOT, ktol);
  if (std::fabs(*v - *w) < ktol) {
    *arc = 0.0;
    return TRUE;
  }
  TRVbsp_curve *part = nullptr;
  BSalloccv(curve->order, curve->num_poles + curve->order, curve->rational, 0, &part,
            status.ptr());
  struct Release {
    TRVbsp_curve *&p;
    ~Release() {
      BSrc own = 0;
      if (p) BSfreecv(&own, p);
    }
  } release{part};
  if (status.failed()) return FALSE;
  const TRVboolean no = 0;
  if (!BSactivsplt(status.ptr(), curve, v, w, part, &no)) return FALSE;
  double len = 0.0;
  if (part->order == 2) {
    const TRVlong n = part->num_poles;
    if (!BScumdist(status.ptr(), &n, part->poles, part->rational ? part->weights : nullptr, &len))
      return FALSE;
  } else {
    const double tv = part->knots[part->order - 1], tw = part->knots[part->num_poles];
    const double xm = 0.5 * (tv + tw), y = 0.5 * (tv + xm), z = 0.5 * (xm + tw);
    const double fv = speed(part, tv, true, status.ptr());
    const double fy = speed(part, y, false, status.ptr());
    const double fx = speed(part, xm, false, status.ptr());
    const double fz = speed(part, z, false, status.ptr());
    const double fw = speed(part, tw, false, status.ptr());
    if (status.failed()) return FALSE;
    double scaled = BSparameters[BSTOLARCLEN] * 180.0 / (tw - tv);
    double running = scaled, adiff = 0.0, a1 = 0.0, a2 = 0.0;
    int round_off = -1;
    TRVboolean s1 = 1, s2 = 1;
    NquadWorkScope work;
    BSnquad(status.ptr(), &s1, part, tv, y, xm, fv, fy, fx, fv + 4.0 * fy + fx, &adiff, &scaled,
            &running, &round_off, &a1);
    if (status.failed() || !s1) return FALSE;
    BSnquad(status.ptr(), &s2, part, xm, z, tw, fx, fz, fw, fx + 4.0 * fz + fw, &adiff, &scaled,
            &running, &round_off, &a2);
    if (status.failed() || !s2) return FALSE;
    len = a1 + a2;
  }
  *arc = std::fabs(len);
  return TRUE;
}
