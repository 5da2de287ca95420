// The two pieces that continue a parabolic or hyperbolic arc on its own
// conic: one before its start and one after its end, each reaching nine
// tenths of the way to where the continued weight vanishes (the asymptote of
// a hyperbola, infinitely far for a parabola).
#include <cmath>

#include "bs_curves.h"
#include "bs_extend.h"
#include "splinekit/internal/extend.h"

using splinekit::RcScope;
namespace ext = splinekit::ext;

namespace {

constexpr double kReach = 0.1;

// One continuation piece of the span: right (after its end) or left.
bool piece(const double *B0, const double *B1, const double *B2, double w0, double w1, double w2,
           bool parabola, bool right, bool rational, TRVbsp_curve *out) {
  const double four_k = parabola ? 1.0 : w0 * w2 / (w1 * w1);
  const double s = std::sqrt(1.0 - four_k);
  const double den = w0 + 2.0 * w1 + w2;
  const double astar = right ? (w0 + w1 + w1 * s) / den : (w0 + w1 - w1 * s) / den;
  const double a = right ? (1.0 - kReach) * astar + kReach : (1.0 - kReach) * astar;
  const double compa = 1.0 - a;
  const double w01 = compa * w0 - a * w1;
  const double w11 = a * w2 - compa * w1;
  const double w02 = compa * w01 + a * w11;
  const double b1 = -a * w1 / w01, b2 = a * w2 / w11, b3 = a * w11 / w02;
  double B01[3], B11[3], B02[3];
  for (int c = 0; c < 3; ++c) {
    B01[c] = (1.0 - b1) * B0[c] + b1 * B1[c];
    B11[c] = (1.0 - b2) * B1[c] + b2 * B2[c];
    B02[c] = (1.0 - b3) * B01[c] + b3 * B11[c];
  }
  double m = 1.0;
  if (!parabola) {
    const double d = right ? w2 * w02 : w0 * w02;
    if (!(d > 0.0)) return false;
    m = std::fabs(right ? w11 : w01) / std::sqrt(d);
  }
  const double *P[3] = {right ? B2 : B02, right ? B11 : B01, right ? B02 : B0};
  const double W[3] = {1.0, m, 1.0};
  for (int i = 0; i < 3; ++i) {
    const double wi = rational ? W[i] : 1.0;
    for (int c = 0; c < 3; ++c) {
      out->poles[3 * i + c] = P[i][c] * wi;
      if (!std::isfinite(out->poles[3 * i + c])) return false;
    }
    if (rational) out->weights[i] = W[i];
  }
  for (int i = 0; i < 3; ++i) {
    out->knots[i] = 0.0;
    out->knots[3 + i] = 1.0;
  }
  out->order = 3;
  out->periodic = 0;
  out->non_uniform = 1;
  out->num_poles = 3;
  out->num_knots = 6;
  out->rational = rational ? 1 : 0;
  if (!rational) out->weights = nullptr;
  out->planar = 1;
  out->phy_closed = 0;
  out->num_boundaries = 0;
  out->bdrys = nullptr;
  return true;
}

}  // namespace

extern "C" TRVboolean BSphypxtnd(BSrc *rc, const TRVshort *stype, const TRVbsp_curve *P_s,
                                 TRVbsp_curve *L_s, TRVbsp_curve *R_s) {
  RcScope status(rc, "BSphypxtnd");
  if (!stype || !P_s || !L_s || !R_s || !L_s->poles || !L_s->knots || !R_s->poles ||
      !R_s->knots)
    return status.fail(BSNULL);
  if ((*stype != 6 && *stype != 7) || !ext::usable_curve(P_s) || P_s->order != 3)
    return status.fail(BSINARG);
  const bool rat = P_s->rational != 0;
  if (rat && (!L_s->weights || !R_s->weights)) return status.fail(BSNULL);
  auto *cv = const_cast<TRVbsp_curve *>(P_s);
  for (int right = 0; right < 2; ++right) {
    ext::LocalCurve<3, 6> span;
    const int j = right ? static_cast<int>(P_s->num_poles) - 1 : P_s->order - 1;
    const TRVboolean no = 0;
    if (!rat) span.cv.weights = nullptr;
    if (!BSspn_t_bz(status.ptr(), &j, cv, &span.cv, &no, &no)) return FALSE;
    double B[3][3], w[3] = {1.0, 1.0, 1.0};
    for (int i = 0; i < 3; ++i) {
      ext::cart_pole(&span.cv, i, B[i]);
      if (rat) w[i] = span.cv.weights[i];
    }
    // A hyperbola needs w0 w2 < w1^2; weights of an ellipse have no real
    // point where the continued weight vanishes.
    if (*stype == 7 && !(w[0] * w[2] / (w[1] * w[1]) < 1.0)) return status.fail(BSINARG);
    if (!piece(B[0], B[1], B[2], w[0], w[1], w[2], *stype == 6, right != 0, rat,
               right ? R_s : L_s))
      return status.fail(BSINARG);
  }
  return TRUE;
}
