// Closure of surfaces: testing each direction from the geometry of its
// boundaries, and making the ends of a direction marked closed coincide.
#include <cmath>
#include <cstring>

#include "bs_construct.h"
#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScratchArray;

namespace {

// Node parameters of one direction, cut to the parameter range when the
// direction is periodic.
bool nodes(const TRVbsp_surface *s, bool u, ScratchArray<double, 100> &vals, int *first,
           int *last, BSrc *rc) {
  const TRVshort k = u ? s->u_order : s->v_order;
  const TRVlong nk = u ? s->u_num_knots : s->v_num_knots;
  const TRVlong n = u ? s->u_num_poles : s->v_num_poles;
  const double *kn = u ? s->u_knots : s->v_knots;
  int count = 0;
  // Fills vals and sets count; on an error first and last are not touched.
  BSnodevals(k, nk, kn, 0, &count, vals.data(), rc);
  if (*rc) return false;
  *first = 0;
  *last = count - 1;
  if (u ? s->u_periodic : s->v_periodic) {
    // The parameter range runs from knot k - 1 to knot n. Nodes of a periodic direction may fall
    // outside it, and those are trimmed from both ends by moving first and last, while vals itself
    // stays unchanged.
    const double lo = kn[k - 1], hi = kn[n];
    while (*first < count && vals[*first] < lo) ++*first;
    while (*last >= 0 && vals[*last] > hi) --*last;
  }
  return true;
}

// Whether the boundaries at the two ends of one direction coincide at the
// node parameters of the other direction.
bool closed_in(const TRVbsp_surface *s, bool u, TRVboolean *flag, BSrc *rc) {
  const TRVlong other = u ? s->v_num_poles : s->u_num_poles;
  ScratchArray<double, 100> vals(other + 16);
  if (!vals.ok()) {
    *rc = BSNOSTKMEMORY;
    return false;
  }
  int first = 0, last = -1;
  // The samples run along the boundary, so the nodes are those of the direction that is not being
  // tested.
  if (!nodes(s, !u, vals, &first, &last, rc)) return false;
  const TRVshort k = u ? s->u_order : s->v_order;
  const TRVlong n = u ? s->u_num_poles : s->v_num_poles;
  const double *kn = u ? s->u_knots : s->v_knots;
  const double lo = kn[k - 1], hi = kn[n];
  // The tolerance is a squared distance, matching d below, which is compared without a square
  // root.
  const double tol = BSparameters[BSTOLSQDIST];
  TRVboolean result = 1;
  // The first gap settles the answer and ends the loop. An evaluation error returns before flag is
  // written, so the old closure mark survives it.
  for (int i = first; i <= last && result; ++i) {
    double a[1][3], b[1][3];
    if (u) {
      BSsfeval(s, lo, vals[i], 0, a, rc);
      if (!*rc) BSsfeval(s, hi, vals[i], 0, b, rc);
    } else {
      BSsfeval(s, vals[i], lo, 0, a, rc);
      if (!*rc) BSsfeval(s, vals[i], hi, 0, b, rc);
    }
    if (*rc) return false;
    double d = 0.0;
    for (int c = 0; c < 3; ++c) d += (a[0][c] - b[0][c]) * (a[0][c] - b[0][c]);
    if (d > tol) result = 0;
  }
  *flag = result;
  return true;
}

// Moves two poles to their common midpoint. The mean is taken of the points, not of the stored
// weighted poles, and each pole keeps its own weight: a stored 2 of weight 1 and a stored 8 of
// weight 2 are the points 2 and 4, the mean is 3, and 3 and 6 are written back.
void mean_ends(TRVbsp_surface *s, TRVlong a, TRVlong b) {
  const bool rat = s->rational && s->weights;
  const double wa = rat ? s->weights[a] : 1.0, wb = rat ? s->weights[b] : 1.0;
  for (int c = 0; c < 3; ++c) {
    const double m = 0.5 * (s->poles[3 * a + c] / wa + s->poles[3 * b + c] / wb);
    s->poles[3 * a + c] = m * wa;
    s->poles[3 * b + c] = m * wb;
  }
}

}  // namespace

extern "C" void BSsftstclsd(TRVbsp_surface *surf, BSrc *rc) {
  RcScope status(rc, "BSsftstclsd");
  if (!surf || !surf->poles || !surf->u_knots || !surf->v_knots) {
    status.fail(BSNULL);
    return;
  }
  if (!surf->rational) surf->weights = nullptr;
  // An error in u ends the test, leaving the v mark as it was.
  if (!closed_in(surf, true, &surf->u_phy_closed, status.ptr())) return;
  closed_in(surf, false, &surf->v_phy_closed, status.ptr());
}

extern "C" void BSsfsetclsd(TRVbsp_surface *surf, BSrc *rc) {
  RcScope status(rc, "BSsfsetclsd");
  if (!surf || !surf->poles || !surf->u_knots || !surf->v_knots) {
    status.fail(BSNULL);
    return;
  }
  if (surf->u_phy_closed && !surf->u_periodic) {
    // The ends are converted first, because averaging the end poles closes the surface only if
    // those poles lie on its boundary.
    BSscnvtmekt(1, 1, 0, 0, surf, status.ptr());
    if (status.failed()) return;
    // The pole count is read after the conversion, which works on the surface in place. Row j
    // starts at j * nu, so the pair is the first and last pole of that row.
    const TRVlong nu = surf->u_num_poles;
    for (TRVlong j = 0; j < surf->v_num_poles; ++j) mean_ends(surf, j * nu, j * nu + nu - 1);
  }
  if (surf->v_phy_closed && !surf->v_periodic) {
    BSscnvtmekt(0, 0, 1, 1, surf, status.ptr());
    if (status.failed()) return;
    const TRVlong nu = surf->u_num_poles, nv = surf->v_num_poles;
    // In v the pair is one column's pole in the first and the last row.
    for (TRVlong i = 0; i < nu; ++i) mean_ends(surf, i, (nv - 1) * nu + i);
  }
}
