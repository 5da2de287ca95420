// Perpendicular foot from a point on the interior of a surface: two starts
// from a node grid, moved off stalling places, each refined by Newton
// iteration; fallbacks when no foot exists.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "splinekit/internal/analysis.h"
#include "splinekit/internal/kernel.h"
#include "splinekit/internal/sfgrid.h"

using splinekit::RcScope;

namespace {

// Scans a grid of surface nodes for the one nearest to the point, keeps a second start from
// elsewhere on the grid, and refines both with BSptnorpch. The grid density comes from
// extra_nodes, so order 4 with few poles inserts 5 nodes between neighbours. Both starts are moved
// by BSmvuvobdcs before the refinement. If neither gives a foot, a surface with two poles in a
// direction gets one more try, and after that the first start itself is returned with *n 0.
int extra_nodes(TRVshort order, TRVlong poles, int many) {
  if (poles > 100) return many;
  if (order == 2) return poles > 2 ? 5 : 4;
  return 2 * order - 3;
}

}  // namespace

void BSptnorsf(TRVbsp_surface *surf, const double *pt, int *n, double *u, double *v,
               double *bpoint, double *dist, BSrc *rc) {
  RcScope status(rc, "BSptnorsf");
  *n = 0;
  if (!surf->rational) surf->weights = nullptr;
  double knot_tol = 0.0;
  BSsfkttol2(surf->u_order, surf->v_order, surf->u_knots, surf->v_knots, surf->u_num_poles,
             surf->v_num_poles, surf->poles, surf->weights, &knot_tol, status.ptr());
  if (status.failed()) return;
  const int ui = extra_nodes(surf->u_order, surf->u_num_poles, 0);
  const int vi = extra_nodes(surf->v_order, surf->v_num_poles, 1);
  // The size covers the node buffer that BSsfndpchrg uses itself, plus the two parameters it adds
  // near the ends: 4 poles with 5 insertions need 3 * 6 + 7 = 25.
  std::vector<double> up((surf->u_num_poles - 1) * static_cast<size_t>(ui + 1) + 3 + 4);
  std::vector<double> vp((surf->v_num_poles - 1) * static_cast<size_t>(vi + 1) + 3 + 4);
  std::vector<double> grid(3 * up.size() * vp.size());
  int nu = 0, nv = 0, np = 0;
  // Sets how close to each end the extra nodes lie: knot_tol 1e-6 gives 0.01 of the first and last
  // interval.
  const double ratio = std::min(1.0 / 3.0, 10000.0 * knot_tol);
  BSsfndpchrg(surf, ui, vi, 0, 0, nullptr, nullptr, 1, ratio, &nu, &nv, up.data(), vp.data(), &np,
              grid.data(), status.ptr());
  if (status.failed()) return;
  int bi = 0, bj = 0, si = 0, sj = 0;
  double best = -1.0;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const double d = splinekit::dist3_sq(&grid[3 * (j * nu + i)], pt);
      if (best < 0.0 || d < best) {
        // A dethroned best node becomes the second start only if the new best is more than two
        // grid steps away in u or v. If the best moves from (1, 1) to (5, 1), then (1, 1) is kept.
        // If that never happens, the second start is node (0, 0).
        if (best >= 0.0 && (std::abs(i - bi) > 2 || std::abs(j - bj) > 2)) {
          si = bi;
          sj = bj;
        }
        best = d;
        bi = i;
        bj = j;
      }
    }
  const double best_dist = std::sqrt(best);
  double s1[2] = {up[bi], vp[bj]}, s2[2] = {up[si], vp[sj]};
  std::vector<double> uc(surf->u_num_knots + 1), vc(surf->v_num_knots + 1);
  int nuc = 0, nvc = 0;
  BSfndsfcsp(surf, &nuc, uc.data(), &nvc, vc.data(), status.ptr());
  if (status.failed()) return;
  BSmvuvobdcs(surf, pt, nuc, uc.data(), nvc, vc.data(), s1, status.ptr());
  if (status.failed()) return;
  BSmvuvobdcs(surf, pt, nuc, uc.data(), nvc, vc.data(), s2, status.ptr());
  if (status.failed()) return;
  int n1 = 0, n2 = 0;
  double d1 = 0, d2 = 0, u1 = 0, v1 = 0, u2 = 0, v2 = 0, p1[3], p2[3];
  BSptnorpch(pt, surf, s1, &n1, &d1, &u1, &v1, p1, status.ptr());
  if (status.failed()) return;
  BSptnorpch(pt, surf, s2, &n2, &d2, &u2, &v2, p2, status.ptr());
  if (status.failed()) return;
  // The second foot replaces the first if it is the only one or the nearer one, but it must also
  // beat the best grid node.
  if (n2 && (!n1 || d2 < d1) && d2 < best_dist) {
    n1 = 1;
    d1 = d2;
    u1 = u2;
    v1 = v2;
    splinekit::copy3(p2, p1);
  }
  auto answer = [&](double uu, double vv, const double *p, double d, int found) {
    *u = uu;
    *v = vv;
    splinekit::copy3(p, bpoint);
    *dist = d;
    *n = found;
  };
  if (n1) {
    answer(u1, v1, p1, d1, 1);
    return;
  }
  const double us = surf->u_knots[surf->u_order - 1], ue = surf->u_knots[surf->u_num_poles];
  const double vs = surf->v_knots[surf->v_order - 1], ve = surf->v_knots[surf->v_num_poles];
  // The extra try starts at the middle of the direction opposite the two-pole one and keeps the
  // first start's other parameter.
  if (surf->v_num_poles == 2 || surf->u_num_poles == 2) {
    double s3[2] = {s1[0], s1[1]};
    if (surf->v_num_poles == 2) s3[0] = (us + ue) / 2.0;
    else s3[1] = (vs + ve) / 2.0;
    BSptnorpch(pt, surf, s3, &n1, &d1, &u1, &v1, p1, status.ptr());
    if (status.failed()) return;
    if (n1) {
      answer(u1, v1, p1, d1, 1);
      return;
    }
  }
  splinekit::surface_point(surf, s1[0], s1[1], p1, status.ptr());
  if (status.failed()) return;
  // The outputs are filled although no foot was found, so *n must be checked before they are taken
  // as perpendicular.
  answer(s1[0], s1[1], p1, std::sqrt(splinekit::dist3_sq(p1, pt)), 0);
}
