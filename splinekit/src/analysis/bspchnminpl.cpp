// Counts of the form 2^k - 1 per u and v interval that make every
// sub-quadrilateral of every patch planar within the chord-height tolerance.
#include <vector>

#include "splinekit/internal/kernel.h"

using splinekit::RcScope;
using splinekit::ScopedParameter;
using splinekit::ScratchArray;

namespace {

// Largest count tried: past it the refinement gives up with BSNOSTKMEMORY,
// as if the dense grid could not be had.
constexpr int kMaxCount = 255;

struct PatchGrid {
  const TRVbsp_surface *surf;
  double u0, u1, v0, v1;
  int n = 0;  // intervals per side of the dense grid
  std::vector<double> pts;
};

// Sub-quadrilaterals of one patch at counts (uins, vins): *planar 1 when every
// one is planar.
void subpchevalBSpchnminpl(int uins, int vins, PatchGrid *g, TRVshort *planar, BSrc *rc) {
  *planar = 0;
  const int n = (uins > vins ? uins : vins) + 1;
  if (n != g->n) {
    std::vector<double> us(n + 1), vs(n + 1);
    for (int i = 0; i <= n; ++i) {
      us[i] = g->u0 + (g->u1 - g->u0) * i / n;
      vs[i] = g->v0 + (g->v1 - g->v0) * i / n;
    }
    us[n] = g->u1;
    vs[n] = g->v1;
    g->pts.assign(3 * (n + 1) * (n + 1), 0.0);
    BSsfarrev0(rc, g->surf, n + 1, us.data(), n + 1, vs.data(), g->pts.data());
    if (*rc != 0) return;
    g->n = n;
  }
  const int su = n / (uins + 1), sv = n / (vins + 1);
  for (int b = 0; b <= vins; ++b)
    for (int a = 0; a <= uins; ++a) {
      double quad[12];
      const int cols[2] = {a * su, (a + 1) * su}, rows[2] = {b * sv, (b + 1) * sv};
      int q = 0;
      for (int r : rows)
        for (int c : cols)
          for (int k = 0; k < 3; ++k) quad[q++] = g->pts[3 * (r * (n + 1) + c) + k];
      int code = 0;
      double pt[3], vec[3], err = 0.0;
      BSlsqptlnpl(4, quad, nullptr, 3, &code, pt, vec, &err, rc);
      if (*rc != 0) return;
      if (code == 4) return;
    }
  *planar = 1;
}

}  // namespace

void BSpchnminpl(const TRVbsp_surface *surf, int unum, int vnum, const double *upars,
                 const double *vpars, int *u_ins, int *v_ins, BSrc *rc) {
  RcScope status(rc, "BSpchnminpl");
  const double cht = BSparameters[BSTOLCHRDHT];
  ScopedParameter slot1(BSTOLDIST, cht);
  ScopedParameter slot2(BSTOLSQDIST, cht * cht);
  for (int i = 0; i + 1 < unum; ++i) u_ins[i] = 0;
  for (int j = 0; j + 1 < vnum; ++j) v_ins[j] = 0;
  ScratchArray<double, 3000> grid(3L * unum * vnum);
  if (!grid.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  BSsfarrev0(status.ptr(), surf, unum, upars, vnum, vpars, grid.data());
  if (status.failed()) return;
  for (int j = 0; j + 1 < vnum; ++j)
    for (int i = 0; i + 1 < unum; ++i) {
      double quad[12];
      const int idx[4] = {j * unum + i, j * unum + i + 1, (j + 1) * unum + i, (j + 1) * unum + i + 1};
      for (int m = 0; m < 4; ++m)
        for (int k = 0; k < 3; ++k) quad[3 * m + k] = grid[3 * idx[m] + k];
      int code = 0;
      double pt[3], vec[3], err = 0.0;
      BSlsqptlnpl(4, quad, nullptr, 3, &code, pt, vec, &err, status.ptr());
      if (status.failed()) return;
      if (code != 4) continue;
      PatchGrid g{surf, upars[i], upars[i + 1], vpars[j], vpars[j + 1], 0, {}};
      int u = u_ins[i], v = v_ins[j];
      // The sequence of pairs: from (0, 0) it begins with (1, 0).
      int phase = 0;  // with equal counts m: 0 (2m+1, m), 1 (m, 2m+1), 2 (2m+1, 2m+1)
      bool test_current = !(u == 0 && v == 0);
      for (;;) {
        if (test_current) {
          TRVshort planar = 0;
          subpchevalBSpchnminpl(u, v, &g, &planar, status.ptr());
          if (status.failed()) return;
          if (planar) break;
        }
        test_current = true;
        if (u != v && phase == 0) {
          if (u < v) u = 2 * u + 1;
          else v = 2 * v + 1;
          if (u != v) continue;
          continue;
        }
        // Equal counts m (or the steps after them).
        const int m = u < v ? u : v;
        if (phase == 0) {
          u = 2 * m + 1;
          v = m;
          phase = 1;
        } else if (phase == 1) {
          u = (u - 1) / 2;
          v = 2 * u + 1;
          phase = 2;
        } else {
          u = v;
          phase = 0;
        }
        if (u > kMaxCount || v > kMaxCount) {
          status.fail(BSNOSTKMEMORY);
          return;
        }
      }
      u_ins[i] = u;
      v_ins[j] = v;
    }
}
