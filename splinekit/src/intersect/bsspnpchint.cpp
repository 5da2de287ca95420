// The candidate span-patch pairs of a curve and a surface turned into
// points: the chord of each span against the quadrilateral of each patch's
// four grid points (BSquadln) gives a start, or a near miss does; Newton
// iteration (BScvsf_iter) refines it on the true curve and surface; where the
// curve meets the surface nearly tangentially a second solution is sought
// from the patch corners. The points are then ordered along the curve and
// duplicates removed.
#include <algorithm>
#include <cmath>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;

namespace {

// One refinement from (t, u, v). A solution within 1000 knot tolerances of
// an earlier one (not the first time) is that one again. dot is the cosine
// between the unit curve tangent and the unit surface normal there; where
// either vanishes (a cusp, a sphere's pole) the point is kept as a crossing
// (dot 1). outt holds the last iterate also when there is no solution.
void quadBSspnpchint(TRVbsp_curve *curve, TRVbsp_surface *surf, double t, double u, double v, double knot_tol1,
                     double knot_tol2, TRVboolean firsttime, double lastt, const double *lastuv, double *outt,
                     double *outuv, double *outpts, double *dot, TRVboolean *success, BSrc *rc) {
  *success = FALSE;
  TRVboolean ok = FALSE;
  BScvsf_iter(curve, surf, t, u, v, knot_tol1, knot_tol2, outt, &outuv[0], &outuv[1], outpts, &ok, rc);
  if (*rc != 0 || !ok) return;
  if (!firsttime && std::fabs(*outt - lastt) < 1000 * knot_tol1 && std::fabs(outuv[0] - lastuv[0]) < 1000 * knot_tol2 &&
      std::fabs(outuv[1] - lastuv[1]) < 1000 * knot_tol2)
    return;
  *success = TRUE;
  *dot = 1.0;
  double e[2][3];
  BScveval(curve, *outt, 1, e, rc);
  if (*rc != 0) return;
  double tangent[3], normal[3], point[3];
  splinekit::copy3(e[1], tangent);
  BSrc own = 0;
  BSsfarrevn(&own, surf, 1, &outuv[0], 1, &outuv[1], point, normal);
  if (own == BSNOSTKMEMORY || own == BSNOMEMORY) {
    *rc = own;
    return;
  }
  if (own != 0) return;
  own = 0;
  if (!BSnorvec(&own, tangent)) return;
  if (!BSnorvec(&own, normal)) return;
  *dot = splinekit::dot3(tangent, normal);
}

// Orders the results by curve parameter and drops those closer than the
// knot tolerance (1000 knot tolerances between two tangent cases) to an
// earlier one; with duplicate, also those closer than dist_tol in space.
void sortBSspnpchint(double *outptrtpr, double (*outptruvpr)[2], TRVpoint *outptrpts, double knot_tol,
                     TRVboolean duplicate, TRVboolean *tancase, int *nints, BSrc *rc) {
  *rc = 0;
  auto move = [&](int from, int to) {
    outptrtpr[to] = outptrtpr[from];
    outptruvpr[to][0] = outptruvpr[from][0];
    outptruvpr[to][1] = outptruvpr[from][1];
    splinekit::copy3(outptrpts[from], outptrpts[to]);
    tancase[to] = tancase[from];
  };
  auto swap = [&](int i, int j) {
    std::swap(outptrtpr[i], outptrtpr[j]);
    std::swap(outptruvpr[i][0], outptruvpr[j][0]);
    std::swap(outptruvpr[i][1], outptruvpr[j][1]);
    for (int c = 0; c < 3; ++c) std::swap(outptrpts[i][c], outptrpts[j][c]);
    std::swap(tancase[i], tancase[j]);
  };
  for (int i = 0; i + 1 < *nints; ++i) {
    int j = i + 1;
    while (j < *nints) {
      const double tol = tancase[i] && tancase[j] ? 1000 * knot_tol : knot_tol;
      if (outptrtpr[i] - tol > outptrtpr[j]) {
        swap(i, j);
        ++j;
      } else if (std::fabs(outptrtpr[i] - outptrtpr[j]) < tol) {
        move(*nints - 1, j);
        --*nints;
      } else {
        ++j;
      }
    }
  }
  if (!duplicate) return;
  const double dist_tol = splinekit::dist_tol();
  for (int i = 0; i + 1 < *nints; ++i) {
    int j = i + 1;
    while (j < *nints) {
      if (splinekit::dist3(outptrpts[i], outptrpts[j]) < dist_tol) {
        for (int k = j + 1; k < *nints; ++k) move(k, k - 1);
        --*nints;
      } else {
        ++j;
      }
    }
  }
}

}  // namespace

extern "C" void BSspnpchint(TRVbsp_curve *curve, TRVbsp_surface *surf, int num, int unum, int vnum, const double *nod,
                            const double *unod, const double *vnod, const TRVpoint *netpt1, const TRVpoint *netpt2,
                            const TRVpoint *midpt1, const TRVpoint *midpt2, int **lookup, int num_look, int look_ct,
                            double knot_tol1, double knot_tol2, int nump, TRVpoint *intpoints1, double *tpar1,
                            double (*uvpar1)[2], TRVboolean duplicate, int *nints, TRVboolean *allocpts,
                            TRVpoint **intpoints2, double **tpar2, double (**uvpar2)[2], BSrc *rc) {
  RcScope status(rc, "BSspnpchint");
  const splinekit::SurfaceResults out{nump, intpoints1, tpar1, uvpar1, nints, allocpts, intpoints2, tpar2, uvpar2};
  if (!curve || !surf || !nints || !allocpts || !nod || !unod || !vnod || !netpt1 || !netpt2 || !midpt1 ||
      !midpt2 || !lookup || (nump > 0 && (!intpoints1 || !tpar1 || !uvpar1))) {
    if (nints) *nints = 0;
    if (allocpts) *allocpts = FALSE;
    status.fail(BSNULL);
    return;
  }
  *nints = 0;
  *allocpts = FALSE;
  if (num < 2 || unum < 2 || vnum < 2 || num_look < 0 || num_look >= BS_LOOKUP_BLOCKS || look_ct < 0 ||
      look_ct > BS_LOOKUP_BLOCK) {
    status.fail(BSINARG);
    return;
  }
  const double c = BSparameters[BSTOLCHRDHT];
  splinekit::ScopedParameter chord(BSTOLCHRDHT, 50.0 * c);
  const double floor_tol = 50.0 * c;

  const std::int64_t sum = 400LL * num_look + look_ct;
  splinekit::ScratchArray<double, 400> wt(sum);
  splinekit::ScratchArray<double, 800> wuv(2 * sum);
  splinekit::ScratchArray<double, 1200> wpts(3 * sum);
  splinekit::ScratchArray<TRVboolean, 400> tan(sum);
  if (!wt.ok() || !wuv.ok() || !wpts.ok() || !tan.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  auto *uv = reinterpret_cast<double(*)[2]>(wuv.data());
  auto *pts = reinterpret_cast<TRVpoint *>(wpts.data());
  int n = 0;
  auto add = [&](double t, const double *puv, const double *p, double dot) {
    wt[n] = t;
    uv[n][0] = puv[0];
    uv[n][1] = puv[1];
    splinekit::copy3(p, pts[n]);
    tan[n] = std::fabs(dot) < 0.175 ? TRUE : FALSE;
    ++n;
  };

  for (int blk = 0; blk <= num_look; ++blk) {
    const int ints = blk < num_look ? BS_LOOKUP_BLOCK : look_ct;
    const int *block = lookup[blk];
    if (ints > 0 && !block) {
      status.fail(BSNULL);
      return;
    }
    for (int q = 0; q + 3 < ints; q += 4) {
      const int k = block[q], i = block[q + 2], j = block[q + 3];
      if (k < 0 || k + 1 >= num || i < 0 || i + 1 >= unum || j < 0 || j + 1 >= vnum) {
        status.fail(BSINARG);
        return;
      }
      const double *A = netpt1[k], *B = netpt1[k + 1];
      const TRVpoint Q[4] = {{netpt2[j * unum + i][0], netpt2[j * unum + i][1], netpt2[j * unum + i][2]},
                             {netpt2[j * unum + i + 1][0], netpt2[j * unum + i + 1][1], netpt2[j * unum + i + 1][2]},
                             {netpt2[(j + 1) * unum + i][0], netpt2[(j + 1) * unum + i][1], netpt2[(j + 1) * unum + i][2]},
                             {netpt2[(j + 1) * unum + i + 1][0], netpt2[(j + 1) * unum + i + 1][1],
                              netpt2[(j + 1) * unum + i + 1][2]}};
      double chord_mid[3], avg[3];
      splinekit::midpoint(A, B, chord_mid);
      for (int d = 0; d < 3; ++d) avg[d] = 0.25 * (Q[0][d] + Q[1][d] + Q[2][d] + Q[3][d]);
      const double h1 = splinekit::dist3(midpt1[k], chord_mid);
      const double h2 = splinekit::dist3(midpt2[j * (unum - 1) + i], avg);
      const double qtol = std::max({h1, h2, floor_tol});
      const double t_lo = nod[k], t_hi = nod[k + 1], u_lo = unod[i], u_hi = unod[i + 1], v_lo = vnod[j],
                   v_hi = vnod[j + 1];

      // The start: the chord's meeting with the quadrilateral, or a near miss.
      const TRVpoint chordpts[2] = {{A[0], A[1], A[2]}, {B[0], B[1], B[2]}};
      int hit = 0;
      double ip[3], a = 0.0, b = 0.0, s = 0.0;
      TRVshort clamped = 0;
      BSquadln(Q, chordpts, qtol, &hit, ip, &a, &b, &s, &clamped, status.ptr());
      if (status.failed()) return;
      double t0, u0, v0;
      if (hit) {
        t0 = t_lo + s * (t_hi - t_lo);
        u0 = u_lo + a * (u_hi - u_lo);
        v0 = v_lo + b * (v_hi - v_lo);
      } else {
        double cand[5][3];
        splinekit::midpoint(Q[0], Q[1], cand[0]);
        splinekit::midpoint(Q[0], Q[2], cand[1]);
        splinekit::midpoint(Q[2], Q[3], cand[2]);
        splinekit::midpoint(Q[3], Q[1], cand[3]);
        splinekit::copy3(avg, cand[4]);
        int i1 = 0, i2 = 0;
        double best = 0.0;
        BSmdstptarr(1, chord_mid, 5, &cand[0][0], &i1, &i2, &best, status.ptr());
        if (status.failed()) return;
        if (!(best < 2.0 * c)) continue;
        const double um = 0.5 * (u_lo + u_hi), vm = 0.5 * (v_lo + v_hi);
        const double starts[5][2] = {{um, v_lo}, {u_lo, vm}, {um, v_hi}, {u_hi, vm}, {um, vm}};
        t0 = 0.5 * (t_lo + t_hi);
        u0 = starts[i2][0];
        v0 = starts[i2][1];
      }
      double t1 = 0.0, uv1[2] = {0.0, 0.0}, p1[3], dot = 0.0;
      const double no_uv[2] = {0.0, 0.0};
      TRVboolean ok = FALSE;
      quadBSspnpchint(curve, surf, t0, u0, v0, knot_tol1, knot_tol2, TRUE, 0.0, no_uv, &t1, uv1, p1, &dot, &ok,
                      status.ptr());
      if (status.failed()) return;
      if (!ok) continue;
      add(t1, uv1, p1, dot);
      if (std::fabs(dot) >= 0.175) continue;
      // Near tangency: a second solution from the patch corners.
      const double corners[4][2] = {{u_lo, v_lo}, {u_lo, v_hi}, {u_hi, v_lo}, {u_hi, v_hi}};
      double last_t = t1;
      for (int m = 0; m < 4; ++m) {
        const double ts = m < 3 ? t1 : last_t;
        double t2 = 0.0, uv2[2] = {0.0, 0.0}, p2[3], dot2 = 0.0;
        TRVboolean ok2 = FALSE;
        quadBSspnpchint(curve, surf, ts, corners[m][0], corners[m][1], knot_tol1, knot_tol2, FALSE, t1, uv1, &t2, uv2,
                        p2, &dot2, &ok2, status.ptr());
        if (status.failed()) return;
        last_t = t2;
        if (ok2) {
          add(t2, uv2, p2, dot2);
          break;
        }
      }
    }
  }
  sortBSspnpchint(wt.data(), uv, pts, knot_tol1, duplicate, tan.data(), &n, status.ptr());
  if (status.failed()) return;
  const BSrc code = out.write(n, pts, wt.data(), uv);
  if (code != BSSUCCESS) status.fail(code);
}
