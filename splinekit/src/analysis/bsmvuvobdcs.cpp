// Moves a start pair of the surface foot search off collapsed boundaries,
// parameter boundaries and crease lines, where the iteration would stall.
#include <cmath>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/sfgrid.h"

using splinekit::RcScope;

namespace {

// Every pole of the polygon within dist_sqtol of its first pole.
bool collapsed(const splinekit::Polygon &poly, double tol) {
  double a[3], b[3];
  poly.get(0, a);
  for (long m = 1; m < poly.count; ++m) {
    poly.get(m, b);
    // tol is held against a squared distance, so the caller passes a squared tolerance. Each pole
    // is measured from the first, not from its neighbour, so a slow drift along the row still
    // counts as a real edge.
    if (splinekit::dist3_sq(a, b) > tol) return false;
  }
  return true;
}

}  // namespace

// uvpar is both input and result. Three passes run from the strongest cause to the weakest, and
// each treats u and v separately; a direction moved by one pass is left alone by the later ones,
// so shifts from different passes do not add up.
void BSmvuvobdcs(TRVbsp_surface *surf, const double *pt, int unum, const double *ucsp, int vnum,
                 const double *vcsp, double *uvpar, BSrc *rc) {
  RcScope status(rc, "BSmvuvobdcs");
  // This writes to the caller's surface, so that the tolerance call below gets null weights for a
  // non-rational surface.
  if (!surf->rational) surf->weights = nullptr;
  double knot_tol = 0.0;
  BSsfkttol2(surf->u_order, surf->v_order, surf->u_knots, surf->v_knots, surf->u_num_poles,
             surf->v_num_poles, surf->poles, surf->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  const double sqtol = BSparameters[BSTOLSQDIST];
  const long nu = surf->u_num_poles, nv = surf->v_num_poles;
  const double *w = surf->rational ? surf->weights : nullptr;
  // Per direction: range, first and last knot interval, collapsed ends.
  struct Dir {
    double s, e, first, last;
    bool deg_start, deg_end;
    int ncsp;
    const double *csp;
  } dirs[2];
  // The u index runs fastest in the pole array. With nu = 4 and nv = 3 the u start boundary is
  // poles 0, 4, 8 and the u end boundary 3, 7, 11, while the v boundaries are the runs 0 to 3 and
  // 8 to 11.
  dirs[0] = {surf->u_knots[surf->u_order - 1], surf->u_knots[nu],
             surf->u_knots[surf->u_order] - surf->u_knots[surf->u_order - 1],
             surf->u_knots[nu] - surf->u_knots[nu - 1],
             collapsed({surf->poles, w, 0, nu, nv}, sqtol),
             collapsed({surf->poles, w, nu - 1, nu, nv}, sqtol), unum, ucsp};
  dirs[1] = {surf->v_knots[surf->v_order - 1], surf->v_knots[nv],
             surf->v_knots[surf->v_order] - surf->v_knots[surf->v_order - 1],
             surf->v_knots[nv] - surf->v_knots[nv - 1],
             collapsed({surf->poles, w, 0, 1, nu}, sqtol),
             collapsed({surf->poles, w, (nv - 1) * nu, 1, nu}, sqtol), vnum, vcsp};
  bool moved[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    const Dir &d = dirs[k];
    // The window is a hundredth of the end knot interval and the move a tenth of it, so the result
    // lies well outside the window. With s = 0 and a first interval of 0.5, 0.003 is under 0.005
    // and becomes 0.053.
    if (d.deg_start && std::fabs(uvpar[k] - d.s) < d.first / 100.0) {
      uvpar[k] += d.first / 10.0;
      moved[k] = true;
    } else if (d.deg_end && std::fabs(uvpar[k] - d.e) < d.last / 100.0) {
      uvpar[k] -= d.last / 10.0;
      moved[k] = true;
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (moved[k]) continue;
    const Dir &d = dirs[k];
    // An ordinary boundary needs only a small inward step: at e = 1 with a last interval of 0.25,
    // the parameter 1 becomes 0.9975.
    if (std::fabs(uvpar[k] - d.s) < knot_tol) {
      uvpar[k] += d.first / 100.0;
      moved[k] = true;
    } else if (std::fabs(uvpar[k] - d.e) < knot_tol) {
      uvpar[k] -= d.last / 100.0;
      moved[k] = true;
    }
  }
  for (int k = 0; k < 2; ++k) {
    if (moved[k]) continue;
    const Dir &d = dirs[k];
    double step = (d.first / 100.0 + d.last / 100.0) / 2.0;
    for (int c = 0; c < d.ncsp; ++c) {
      if (!(std::fabs(d.csp[c] - uvpar[k]) < knot_tol)) continue;
      double minus = uvpar[k] - step;
      if (minus < d.s) {
        step = d.first / 100.0;
        minus = uvpar[k] - step;
      }
      double plus = uvpar[k] + step;
      if (plus > d.e) {
        step = d.last / 100.0;
        plus = uvpar[k] + step;
      }
      double pm[3], pp[3];
      // The other parameter is read as it stands now, with any shift it has already had.
      const double other = uvpar[1 - k];
      if (k == 0) {
        splinekit::surface_point(surf, minus, other, pm, status.ptr());
        if (status.failed()) return;
        splinekit::surface_point(surf, plus, other, pp, status.ptr());
      } else {
        splinekit::surface_point(surf, other, minus, pm, status.ptr());
        if (status.failed()) return;
        splinekit::surface_point(surf, other, plus, pp, status.ptr());
      }
      if (status.failed()) return;
      // The parameter goes to the side whose surface point is nearer pt; a tie goes to the plus
      // side.
      if (splinekit::dist3_sq(pp, pt) > splinekit::dist3_sq(pm, pt)) uvpar[k] -= step;
      else uvpar[k] += step;
    }
  }
}
