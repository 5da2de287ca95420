// Shared internals of the curve-surface routines
// (splinekit/internal/intersect.h): the surface record check and the result
// writer of points with their curve and surface parameters.
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

namespace splinekit {

namespace {

// The square of a coordinate within this bound (1e200), and even a product of three (1e300), still
// fits in a double.
constexpr double kMaxCoordinate = 1e100;

// Equal neighbours pass, so repeated knots are allowed. The caller must first make sure that count
// exceeds poles and order is at least 1, since both index the array after the loop.
BSrc check_knots(const double *knots, TRVlong count, int order, TRVlong poles) {
  for (TRVlong i = 0; i < count; ++i) {
    if (!std::isfinite(knots[i])) return BSINARG;
    if (i > 0 && knots[i] < knots[i - 1]) return BSINVKNOTS;
  }
  // The range the surface is defined on must not be empty. With order 4, 4 poles and knots 0 0 0 0
  // 1 1 1 1 this compares knots[4] = 1 with knots[3] = 0.
  if (!(knots[poles] > knots[order - 1])) return BSINVKNOTS;
  return BSSUCCESS;
}

template <class T>
T *heap_array(std::int64_t count) {
  const int bytes = alloc_bytes(count, sizeof(T));
  return bytes <= 0 ? nullptr : static_cast<T *>(BSdbgalloc(bytes));
}

}  // namespace

// The order of the tests matters: pointers come before any read, and the counts are matched to
// each other before the loops and check_knots use them as array bounds.
BSrc check_surface(const TRVbsp_surface *sf, int max_order) {
  if (!sf || !sf->poles || !sf->u_knots || !sf->v_knots || (sf->rational && !sf->weights)) return BSNULL;
  if (sf->u_order > max_order || sf->v_order > max_order) return BSOUTOFDESN;
  if (sf->u_order < 2 || sf->v_order < 2 || sf->u_num_poles < sf->u_order || sf->v_num_poles < sf->v_order ||
      sf->u_num_knots != sf->u_num_poles + sf->u_order || sf->v_num_knots != sf->v_num_poles + sf->v_order)
    return BSINARG;
  // Widened before multiplying, so that the product is formed in 64 bits.
  const std::int64_t n = static_cast<std::int64_t>(sf->u_num_poles) * sf->v_num_poles;
  // The negated comparison also rejects NaN, which fails every ordered comparison.
  for (std::int64_t i = 0; i < 3 * n; ++i)
    if (!(std::fabs(sf->poles[i]) <= kMaxCoordinate)) return BSINARG;
  if (sf->rational)
    for (std::int64_t i = 0; i < n; ++i)
      if (!std::isfinite(sf->weights[i]) || !(sf->weights[i] > 0.0)) return BSINARG;
  const BSrc u = check_knots(sf->u_knots, sf->u_num_knots, sf->u_order, sf->u_num_poles);
  if (u != BSSUCCESS) return u;
  return check_knots(sf->v_knots, sf->v_num_knots, sf->v_order, sf->v_num_poles);
}

void SurfaceResults::clear() const {
  if (nints) *nints = 0;
  if (allocpts) *allocpts = FALSE;
  if (intpoints2) *intpoints2 = nullptr;
  if (tpar2) *tpar2 = nullptr;
  if (uvpar2) *uvpar2 = nullptr;
}

// For n up to nump the caller's own arrays are used, otherwise three new ones. With n of 0 or less
// nothing is written, so the count stays as clear() left it; *nints is set only once all the
// arrays are there.
BSrc SurfaceResults::slots(int n, Slots *out) const {
  if (n <= 0) return BSSUCCESS;
  if (n <= nump) {
    *out = {intpoints1, tpar1, uvpar1};
    *nints = n;
    return BSSUCCESS;
  }
  *allocpts = TRUE;
  if ((*intpoints2 = heap_array<TRVpoint>(n)) == nullptr) return BSNOMEMORY;
  if ((*tpar2 = heap_array<double>(n)) == nullptr) return BSNOMEMORY;
  if ((*uvpar2 = heap_array<double[2]>(n)) == nullptr) return BSNOMEMORY;
  *out = {*intpoints2, *tpar2, *uvpar2};
  *nints = n;
  return BSSUCCESS;
}

BSrc SurfaceResults::write(int n, const TRVpoint *pts, const double *t, const double (*uv)[2]) const {
  if (n <= 0) return BSSUCCESS;
  Slots dst{};
  const BSrc code = slots(n, &dst);
  if (code != BSSUCCESS) return code;
  for (int i = 0; i < n; ++i) {
    copy3(pts[i], dst.pts[i]);
    dst.t[i] = t[i];
    dst.uv[i][0] = uv[i][0];
    dst.uv[i][1] = uv[i][1];
  }
  return BSSUCCESS;
}

}  // namespace splinekit
