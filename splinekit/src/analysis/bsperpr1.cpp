// The one perpendicular foot on a span in power form that lies nearest a
// reference point.
#include <cmath>
#include <limits>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/roots.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Index of the root whose span point is nearest q (the first of equal ones).
int nearest_root(int num_coeffs, const double (*coeffs)[4], const double *roots, int count,
                 const double *q) {
  int best = 0;
  double best_d = 0.0;
  for (int i = 0; i < count; ++i) {
    double pt[3];
    splinekit::power_point(num_coeffs, coeffs, roots[i], pt);
    const double d = splinekit::dist3_sq(pt, q);
    if (i == 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// Local u of the span point nearest q, for a span on which q's
// perpendicularity is zero within its rounding all along: every point at
// one distance from q (an arc about it), or a span so short that the
// product's coefficients (of the size of its extent squared) fall below the
// root finder's zero threshold though its feet are distinct. The middle,
// u = 0.5, unless a point of the span is nearer than it by more than a
// millionth of its distance, as sampling and a golden-section refinement of
// the distance find it; the distance is taken on the rows less q, so that
// its rounding goes with the span's extent, not with its coordinates.
double nearest_span_point(int num_coeffs, const double (*coeffs)[4], const double *q) {
  double d[16][4];
  for (int m = 0; m < num_coeffs; ++m) {
    for (int c = 0; c < 3; ++c) d[m][c] = coeffs[m][c] - coeffs[m][3] * q[c];
    d[m][3] = coeffs[m][3];
  }
  auto sq = [&](double u) {
    double acc[4] = {0.0, 0.0, 0.0, 0.0};
    for (int m = num_coeffs - 1; m >= 0; --m)
      for (int c = 0; c < 4; ++c) acc[c] = acc[c] * u + d[m][c];
    return (acc[0] * acc[0] + acc[1] * acc[1] + acc[2] * acc[2]) / (acc[3] * acc[3]);
  };
  constexpr int kSamples = 64;
  int at = 0;
  double least = HUGE_VAL;
  for (int i = 0; i <= kSamples; ++i) {
    const double v = sq(static_cast<double>(i) / kSamples);
    if (v < least) {
      least = v;
      at = i;
    }
  }
  double a = static_cast<double>(at > 0 ? at - 1 : 0) / kSamples;
  double b = static_cast<double>(at < kSamples ? at + 1 : kSamples) / kSamples;
  const splinekit::GoldenBracket gb = splinekit::golden_least(sq, a, b, 80, [](double, double) { return true; });
  const double x1 = gb.x1, f1 = gb.f1, x2 = gb.x2, f2 = gb.f2;
  double u = static_cast<double>(at) / kSamples;
  if (f1 < least) {
    u = x1;
    least = f1;
  }
  if (f2 < least) {
    u = x2;
    least = f2;
  }
  // Squared distances: a millionth of the distance is two of its square.
  return least < sq(0.5) * (1.0 - 2e-6) ? u : 0.5;
}

// Whether the span's start (at_end 0) or end (1) is a foot from point
// within rounding: the cosine of the angle between the tangent there and
// the way from point is below 1e-8 and what the rounding of the rows less
// the point (of the point's size, against the way's length) can make of it.
bool end_is_foot(int nc, const double (*coeffs)[4], const double *point, int at_end) {
  // Homogeneous point and first derivative at u = 0 or 1, less the point.
  double h[4] = {0, 0, 0, 0}, dh[4] = {0, 0, 0, 0};
  for (int m = 0; m < nc; ++m)
    for (int c = 0; c < 4; ++c) {
      const double r = c < 3 ? coeffs[m][c] - coeffs[m][3] * point[c] : coeffs[m][3];
      if (at_end == 0) {
        if (m == 0) h[c] = r;
        if (m == 1) dh[c] = r;
      } else {
        h[c] += r;
        dh[c] += m * r;
      }
    }
  double dot = 0.0, dd = 0.0, nn = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double n = dh[c] * h[3] - h[c] * dh[3];
    dot += h[c] * n;
    dd += h[c] * h[c];
    nn += n * n;
  }
  if (!(dd > 0.0) || !(nn > 0.0) || !std::isfinite(dd * nn)) return false;
  const double size = std::fabs(point[0]) + std::fabs(point[1]) + std::fabs(point[2]);
  const double rounding = 64.0 * std::numeric_limits<double>::epsilon() * size * std::fabs(h[3]) / std::sqrt(dd);
  return std::fabs(dot) / std::sqrt(dd * nn) < 1e-8 + rounding;
}

}  // namespace

TRVboolean BSperpr1(BSrc *rc, const TRVshort *num_coeffs, const double (*coeffs)[4],
                    const double *npoint, const double *qpoint, TRVshort *num_par, double *par,
                    int *side) {
  return splinekit::nearest_perpendicular_foot(rc, num_coeffs, coeffs, npoint, qpoint, num_par, par, side,
                                               nullptr);
}

TRVboolean splinekit::nearest_perpendicular_foot(BSrc *rc, const TRVshort *num_coeffs,
                                                 const double (*coeffs)[4], const double *npoint,
                                                 const double *qpoint, TRVshort *num_par, double *par,
                                                 int *side, const DoubleDouble *factor) {
  RcScope status(rc, "BSperpr1");
  *num_par = 0;
  *side = 0;
  const int nc = *num_coeffs;
  if (nc < 2) return status.fail(BSINARG);
  ScratchArray<double, 100> roots(3 * static_cast<long>(nc) - 2);  // room for the two ends
  if (!roots.ok()) return status.fail(BSNOSTKMEMORY);
  const double zero = 0.0, one = 1.0;
  TRVshort count = 0;
  if (!splinekit::perpendicular_feet(status.ptr(), num_coeffs, coeffs, &zero, &one, npoint, &count, roots.data(),
                                     factor))
    return FALSE;
  // A foot at an end of the span (a symmetric piece's middle, at a knot)
  // that the search on either side of that knot puts just beyond its
  // interval is taken from the end's perpendicularity within rounding.
  if (count >= 0)
    for (int e = 0; e < 2; ++e)
      if (end_is_foot(nc, coeffs, npoint, e)) {
        bool known = false;
        for (int i = 0; i < count && !known; ++i) known = roots[i] == static_cast<double>(e);
        if (!known) roots[count++] = e;
      }
  if (count == 0) return TRUE;
  double u = 0.0;
  if (count > 0) {
    u = roots[nearest_root(nc, coeffs, roots.data(), count, qpoint)];
  } else {
    // Every point of the span is a foot: let the reference point choose.
    TRVshort qcount = 0;
    if (!splinekit::perpendicular_feet(status.ptr(), num_coeffs, coeffs, &zero, &one, qpoint, &qcount,
                                     roots.data(), factor))
      return FALSE;
    if (qcount < 0) {
      u = nearest_span_point(nc, coeffs, qpoint);
    } else if (qcount == 0) {
      double a[3], b[3];
      splinekit::power_point(nc, coeffs, 0.0, a);
      splinekit::power_point(nc, coeffs, 1.0, b);
      u = splinekit::dist3_sq(b, qpoint) < splinekit::dist3_sq(a, qpoint) ? 1.0 : 0.0;
    } else {
      u = roots[nearest_root(nc, coeffs, roots.data(), qcount, qpoint)];
    }
  }
  *num_par = 1;
  *par = u;
  *side = u == 0.0 ? 1 : (u == 1.0 ? -1 : 0);
  return TRUE;
}
