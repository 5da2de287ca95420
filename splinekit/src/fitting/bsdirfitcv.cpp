// Curve interpolation through points, open or periodic, with optional end
// tangent directions. Planar points are fitted in their own plane so that the
// curve stays exactly planar.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "bs_fitting.h"
#include "bs_geometry.h"
#include "bs_knotops.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

// Fills a curve whose pole and knot arrays the caller has already allocated. Parameters, knots and
// spans come first, then the points are classed as coincident, planar or spatial, and that class
// decides how the poles are solved.
extern "C" void BSdirfitcv(TRVlong num_pts, const double *points, TRVshort order, int endl,
                           int endr, TRVshort periodic, double *tanl, double *tanr,
                           TRVbsp_curve *curve, BSrc *rc) {
  RcScope status(rc, "BSdirfitcv");
  if (!points || !curve || !curve->poles || !curve->knots) {
    status.fail(BSNULL);
    return;
  }
  const int n = num_pts;
  // Order 2 is a polyline and needs no system of equations. The periodic flag is cleared even when
  // the caller asked for a periodic curve.
  if (order == 2) {
    if (n < 2) {
      status.fail(BSINARG);
      return;
    }
    double nvec[3];
    BSlininter(status.ptr(), &n, points, curve, nvec);
    curve->periodic = 0;
    return;
  }
  const double dist_sqtol = BSparameters[BSTOLSQDIST];
  // A periodic string repeats its first point at the end, so the minimum of 4 points means 3
  // distinct positions.
  if (order < 3 || (!periodic && n < 3) || (periodic && n < 4)) {
    status.fail(BSINARG);
    return;
  }
  const double d = BSdistptpts(status.ptr(), points, points + 3 * (n - 1));
  if (periodic && d > dist_sqtol) {
    status.fail(BSINARG);
    return;
  }
  curve->order = order;
  curve->rational = 0;
  curve->weights = nullptr;
  curve->num_boundaries = 0;
  curve->bdrys = nullptr;
  curve->periodic = periodic ? 1 : 0;
  // An open curve counts as closed when its end points practically coincide, a far tighter test
  // than a fixed user tolerance might give. The flag makes the end poles equal at the end of this
  // function.
  curve->phy_closed = periodic ? 1 : (d < 1e-12 ? 1 : 0);

  ScratchArray<double, 100> pars(n);
  ScratchArray<int, 100> spn(n);
  if (!pars.ok() || !spn.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  // Odd orders get one more span when the curve is open. Five points give 4 spans at order 4 and 5
  // spans at order 3; with spans + order - 1 poles both cases have 7, two more than the points,
  // which leaves room for end conditions.
  const int num_seg = periodic ? n - 1 : n - 1 + order % 2;
  const TRVshort pks[3] = {0, 0, 0};
  int num_knots = 0;
  // The three zero flags ask for parameters, knots and spans to be computed here. The knots go
  // straight into the caller's curve.
  BSktsprsfft(n, points, nullptr, order, periodic, num_seg, pks, pars.data(), &num_knots,
              curve->knots, spn.data(), status.ptr());
  if (status.failed()) return;
  const int num_poles = num_knots - order;
  curve->num_knots = num_knots;
  curve->num_poles = num_poles;
  // Set as soon as interior knots exist; their spacing is not examined.
  curve->non_uniform = order < num_poles ? 1 : 0;

  int code = 0;
  double nvec[3] = {0, 0, 1};
  BSptlnplan(n, 0, points, nullptr, &code, nvec, status.ptr());
  if (status.failed()) return;
  // Coincident points have no direction or plane to work with, so the curve is built from their
  // average.
  if (code == 1) {
    double avg[3];
    if (!BSavgpts(status.ptr(), n, points, nullptr, avg)) return;
    BSptcvgen(avg, order, 0, curve, status.ptr());
    return;
  }
  int crow = 0, ccol = 0;
  BSftmatsz(0, n, num_poles, order, periodic, 2, &crow, &ccol, status.ptr());
  if (status.failed()) return;
  // A narrow periodic system is stored as a full crow by ccol matrix instead of a band. The choice
  // also sets the right-hand side: 3 columns for the full form, order + 2 for the banded periodic
  // form.
  const bool dense_periodic = periodic && ccol <= 2 * order - 1;
  const std::int64_t mat_size =
      std::max<std::int64_t>(static_cast<std::int64_t>(order) * crow,
                             dense_periodic ? static_cast<std::int64_t>(crow) * ccol : 0);
  const std::int64_t rhs_size =
      static_cast<std::int64_t>(periodic && !dense_periodic ? order + 2 : 3) * crow;
  ScratchArray<double, 10000> cmat(mat_size);
  ScratchArray<double, 300> rtsd(rhs_size);
  ScratchArray<double, 300> solm(periodic ? 3 * static_cast<std::int64_t>(ccol) : 0);
  if (!cmat.ok() || !rtsd.ok() || !solm.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  // The plane test in code covers the points alone, so the tangents have to be tested before the
  // fit is confined to that plane.
  if (code == 3 && (endl || endr)) {
    // Given tangents are normalised in the caller's array; one leaving the
    // plane makes the points spatial.
    const double dot_tol = BSparameters[BSTOLORTHOVEC];
    if (endl) {
      if (!BSnorvec(status.ptr(), tanl)) return;
      if (std::fabs(BSdotp(status.ptr(), tanl, nvec)) > dot_tol) code = 4;
    }
    if (endr && code == 3) {
      if (!BSnorvec(status.ptr(), tanr)) return;
      if (std::fabs(BSdotp(status.ptr(), tanr, nvec)) > dot_tol) code = 4;
    }
  }
  if (code != 3) {
    curve->planar = 0;
    BSfitratpts(n, points, nullptr, pars.data(), spn.data(), order, num_poles, curve->knots, 3, 3,
                periodic, 2, endl, endr, tanl, tanr, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0,
                cmat.data(), rtsd.data(), solm.data(), curve->poles, nullptr, status.ptr());
    if (status.failed()) return;
  } else {
    curve->planar = 1;
    // The average point moves to the origin and the plane normal onto z. The planar fit then works
    // on two coordinates, where rounding cannot push poles off the plane.
    double avg[3], tvec[3], mat[3][3], s = 1.0;
    const double origin[3] = {0, 0, 0}, zaxis[3] = {0, 0, 1};
    if (!BSavgpts(status.ptr(), n, points, nullptr, avg)) return;
    if (!BStrans1(status.ptr(), avg, nvec, origin, zaxis, tvec, mat, &s)) return;
    // Holds the mapped points first and a copy of the solved poles later, hence the larger of the
    // two counts.
    ScratchArray<double, 300> local(3 * static_cast<std::int64_t>(std::max(n, num_poles)));
    if (!local.ok()) {
      status.fail(BSNOSTKMEMORY);
      return;
    }
    BSptsoldtnw(tvec, mat, s, n, 0, points, nullptr, local.data(), status.ptr());
    if (status.failed()) return;
    double ltan[3] = {0, 0, 0}, rtan[3] = {0, 0, 0};
    // Tangents are directions, so they are mapped with a zero origin in place of tvec: they turn
    // with the plane but do not shift.
    if (endl && !BSptoldtnw(status.ptr(), origin, mat, &s, tanl, ltan)) return;
    if (endr && !BSptoldtnw(status.ptr(), origin, mat, &s, tanr, rtan)) return;
    BSfitratpts(n, local.data(), nullptr, pars.data(), spn.data(), order, num_poles, curve->knots,
                3, 2, periodic, 2, endl, endr, ltan, rtan, nullptr, nullptr, 0.0, 0.0, 0.0, 0.0,
                cmat.data(), rtsd.data(), solm.data(), curve->poles, nullptr, status.ptr());
    if (status.failed()) return;
    // The mapping back reads one array and writes the other, so the poles are copied aside first.
    std::memcpy(local.data(), curve->poles, sizeof(double) * 3 * num_poles);
    BSptsnwtold(tvec, mat, s, num_poles, 0, local.data(), nullptr, curve->poles, status.ptr());
    if (status.failed()) return;
  }
  // Both end poles take their mean, so the ends agree exactly and not just within 1e-12.
  if (!periodic && curve->phy_closed) {
    double *a = curve->poles, *b = curve->poles + 3 * (num_poles - 1);
    for (int c = 0; c < 3; ++c) a[c] = b[c] = (a[c] + b[c]) / 2.0;
  }
  // Has to come after the fit, because pars and spn refer to the knots as they were before this
  // call.
  if (periodic && order % 2 == 1) {
    const TRVlong np = num_poles;
    BSnorkts(status.ptr(), &order, &np, curve->knots);
  }
}
