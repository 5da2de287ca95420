// Points projected onto a surface along vectors: every point where the line
// through a point in the direction of its vector meets the surface. The
// surface is sampled at a node mesh; the problem is turned so that the
// direction is the z axis, which makes "may the line meet this piece" a test
// of the point's (x, y) against the piece's (x, y) box. Blocks of 3 x 3 mesh
// nodes are searched depth first through three levels of 3 x 3 subdivision;
// each smallest cell that still holds the point starts a Newton iteration of
// the line against the turned surface (BScvsf_iter).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "splinekit/internal/intersect.h"

using splinekit::RcScope;
using splinekit::ScratchArray;
using splinekit::ScratchBlock;

namespace {

// Which boundaries of the surface are collapsed to a point: first u, last u,
// first v, last v (all their poles within dist_sqtol of the first).
void degBSpjmptssf(const TRVbsp_surface *surf, TRVboolean *u0, TRVboolean *u1, TRVboolean *v0, TRVboolean *v1,
                   BSrc *rc) {
  *rc = 0;
  const int nu = surf->u_num_poles, nv = surf->v_num_poles;
  const double sq = splinekit::dist_sqtol();
  auto pole = [&](int i, int j, double *out) {
    const std::int64_t g = static_cast<std::int64_t>(j) * nu + i;
    const double w = surf->rational ? surf->weights[g] : 1.0;
    for (int c = 0; c < 3; ++c) out[c] = surf->poles[3 * g + c] / w;
  };
  auto collapsed = [&](bool along_v, int fixed) {
    double first[3], p[3];
    along_v ? pole(fixed, 0, first) : pole(0, fixed, first);
    const int n = along_v ? nv : nu;
    for (int k = 1; k < n; ++k) {
      along_v ? pole(fixed, k, p) : pole(k, fixed, p);
      if (splinekit::dist3_sq(first, p) > sq) return FALSE;
    }
    return TRUE;
  };
  *u0 = collapsed(true, 0);
  *u1 = collapsed(true, nu - 1);
  *v0 = collapsed(false, 0);
  *v1 = collapsed(false, nv - 1);
}

// Allowance of a mesh block given by its corner nodes (first row first): the
// largest distance of the middle node of a block edge from the middle of the
// edge's corners.
double boxinBSpjmptssf(const double *nodept1, const double *nodept2, const double *nodept3, const double *nodept4,
                       int unum) {
  const double *mids[4] = {nodept1 + 3, nodept3 + 3, nodept1 + 3 * unum, nodept2 + 3 * unum};
  const double *ends[4][2] = {{nodept1, nodept2}, {nodept3, nodept4}, {nodept1, nodept3}, {nodept2, nodept4}};
  double chrdht_dist = 0.0;
  for (int e = 0; e < 4; ++e) {
    double m[3];
    splinekit::midpoint(ends[e][0], ends[e][1], m);
    chrdht_dist = std::max(chrdht_dist, splinekit::dist3(m, mids[e]));
  }
  return chrdht_dist;
}

// Whether the point's x and y lie in the x-y ranges of four points widened
// by dist (closed).
void boxcheckBSpjmptssf(const double *ptr1, const double *ptr2, const double *ptr3, const double *ptr4,
                        const double *point, double dist, TRVboolean *inside) {
  *inside = TRUE;
  for (int c = 0; c < 2; ++c) {
    const double lo = std::min({ptr1[c], ptr2[c], ptr3[c], ptr4[c]}) - dist;
    const double hi = std::max({ptr1[c], ptr2[c], ptr3[c], ptr4[c]}) + dist;
    if (point[c] < lo || point[c] > hi) *inside = FALSE;
  }
}

// The box of four points widened by dist.
void boxBSpjmptssf(const double *pt1, const double *pt2, const double *pt3, const double *pt4, double dist, double *min,
                   double *max) {
  for (int c = 0; c < 3; ++c) {
    min[c] = std::min({pt1[c], pt2[c], pt3[c], pt4[c]}) - dist;
    max[c] = std::max({pt1[c], pt2[c], pt3[c], pt4[c]}) + dist;
  }
}

// One level of the subdivision below a block: a parameter rectangle split
// into 3 x 3 cells, its 4 x 4 grid on the working surface, the allowance of
// its boxes and the next cell to look at.
struct Level {
  double u[4], v[4];
  double pts[16][3];
  double allow;
  int next;
};

bool build_level(const TRVbsp_surface *sf, double u0, double u1, double v0, double v1, double allow, Level *lv,
                 BSrc *rc) {
  for (int i = 0; i < 4; ++i) {
    lv->u[i] = u0 + (u1 - u0) * i / 3.0;
    lv->v[i] = v0 + (v1 - v0) * i / 3.0;
  }
  lv->u[3] = u1;
  lv->v[3] = v1;
  lv->allow = allow;
  lv->next = 0;
  BSsfarrev0(rc, sf, 4, lv->u, 4, lv->v, &lv->pts[0][0]);
  return *rc == 0;
}

// The first cell from lv.next on whose widened x-y box holds the point, or -1.
int first_cell(const Level &lv, const double *point) {
  for (int c = lv.next; c < 9; ++c) {
    const int i = c % 3, j = c / 3;
    TRVboolean in = FALSE;
    boxcheckBSpjmptssf(lv.pts[4 * j + i], lv.pts[4 * j + i + 1], lv.pts[4 * (j + 1) + i], lv.pts[4 * (j + 1) + i + 1],
                       point, lv.allow, &in);
    if (in) return c;
  }
  return -1;
}

// Where the search resumes after a refinement at a level-3 cell: the
// deepest level that still has cells after the one entered (levels 3, 2,
// then 1); -1 when the block is exhausted.
int contBSpjmptssf(const Level *levels, int depth) {
  while (depth >= 0 && levels[depth].next >= 9) --depth;
  return depth;
}

// The store of results: point, (u, v) and the index of the input point.
struct Store {
  ScratchBlock<double> pts, uv;
  ScratchBlock<int> ind;
  int count = 0, room = 0;
  bool add(const double *p, double u, double v, int index) {
    if (count == room) {
      const int grown = room + 200;
      ScratchBlock<double> np, nuv;
      ScratchBlock<int> ni;
      if (!np.resize(3LL * grown) || !nuv.resize(2LL * grown) || !ni.resize(grown)) return false;
      if (count > 0) {
        std::memcpy(np.data, pts.data, sizeof(double) * 3 * count);
        std::memcpy(nuv.data, uv.data, sizeof(double) * 2 * count);
        std::memcpy(ni.data, ind.data, sizeof(int) * count);
      }
      std::swap(pts.data, np.data);
      std::swap(pts.size, np.size);
      std::swap(uv.data, nuv.data);
      std::swap(uv.size, nuv.size);
      std::swap(ind.data, ni.data);
      std::swap(ind.size, ni.size);
      room = grown;
    }
    splinekit::copy3(p, &pts[3LL * count]);
    uv[2LL * count] = u;
    uv[2LL * count + 1] = v;
    ind[count] = index;
    ++count;
    return true;
  }
};

// The results grouped by input point in input order, each group in the
// order found less the results within dist_tol (in every coordinate) of one
// kept before it; num[i] the number kept of point i. Writes into proj_pts
// and uv_par (room for osum entries) and returns the total kept.
int sortptsBSpjmptssf(int osum, const double *tpts, const double *tuvpar, const int *ind, int num_pts, int *num,
                      TRVpoint *proj_pts, double (*uv_par)[2]) {
  const double dist_tol = splinekit::dist_tol();
  int total = 0;
  for (int p = 0; p < num_pts; ++p) {
    const int first = total;
    num[p] = 0;
    for (int k = 0; k < osum; ++k) {
      if (ind[k] != p) continue;
      const double *q = tpts + 3 * k;
      bool dup = false;
      for (int m = first; m < total && !dup; ++m)
        dup = std::fabs(proj_pts[m][0] - q[0]) <= dist_tol && std::fabs(proj_pts[m][1] - q[1]) <= dist_tol &&
              std::fabs(proj_pts[m][2] - q[2]) <= dist_tol;
      if (dup) continue;
      splinekit::copy3(q, proj_pts[total]);
      uv_par[total][0] = tuvpar[2 * k];
      uv_par[total][1] = tuvpar[2 * k + 1];
      ++total;
      ++num[p];
    }
  }
  return total;
}

}  // namespace

extern "C" void BSpjmptssf(TRVbsp_surface *surf, int num_pts, const TRVpoint *pts, int num_vec, const TRVpoint *vecs,
                           const double *urng, const double *vrng, TRVboolean bi_directional, int given_mem,
                           TRVpoint *proj_pts, double (*uv_par)[2], TRVboolean *had_t_alloc, int *num,
                           TRVpoint **proj_pts2, double (**uv_par2)[2], BSrc *rc) {
  RcScope status(rc, "BSpjmptssf");
  if (had_t_alloc) *had_t_alloc = FALSE;
  if (proj_pts2) *proj_pts2 = nullptr;
  if (uv_par2) *uv_par2 = nullptr;
  if (!surf || !had_t_alloc || !num || !proj_pts2 || !uv_par2 || (num_pts > 0 && (!pts || !vecs)) ||
      (given_mem > 0 && (!proj_pts || !uv_par))) {
    status.fail(BSNULL);
    return;
  }
  for (int i = 0; i < num_pts; ++i) num[i] = 0;
  if (num_pts <= 0) return;
  if (num_vec != 1 && num_vec != num_pts) {
    status.fail(BSINARG);
    return;
  }
  splinekit::null_weights(surf);
  const BSrc bad = splinekit::check_surface(surf, BS_MAX_SPAN_ORDER);
  if (bad != BSSUCCESS) {
    status.fail(bad);
    return;
  }
  const double dist_tol = splinekit::dist_tol(), zero_tol = BSparameters[BSTOLCLOSETOZERO];
  const double knot_tol2 = splinekit::knot_tolerance(surf, status.ptr()) / 10.0;
  if (status.failed()) return;
  if (!splinekit::valid_range(urng, splinekit::u_start(surf), splinekit::u_end(surf), 10 * knot_tol2) ||
      !splinekit::valid_range(vrng, splinekit::v_start(surf), splinekit::v_end(surf), 10 * knot_tol2)) {
    status.fail(BSINARG);
    return;
  }

  // The node mesh, at least 3 x 3.
  const int ux = surf->u_order == 3 ? 2 : 1, vx = surf->v_order == 3 ? 2 : 1;
  const std::int64_t ucap = surf->u_num_poles + (surf->u_num_poles - 1LL) * ux + 3;
  const std::int64_t vcap = surf->v_num_poles + (surf->v_num_poles - 1LL) * vx + 3;
  ScratchArray<double, 200> uvals(ucap), vvals(vcap);
  ScratchArray<double, 600> mesh(3 * ucap * vcap), local(3 * ucap * vcap);
  if (!uvals.ok() || !vvals.ok() || !mesh.ok() || !local.ok()) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  int unum = 0, vnum = 0, npts = 0;
  BSsfnodptrg(surf, ux, vx, TRUE, urng, vrng, &unum, &vnum, uvals.data(), vvals.data(), &npts, mesh.data(),
              status.ptr());
  if (status.failed()) return;
  if (unum < 3 || vnum < 3) {
    if (unum == 2) {
      uvals[2] = uvals[1];
      uvals[1] = 0.5 * (uvals[0] + uvals[2]);
      unum = 3;
    }
    if (vnum == 2) {
      vvals[2] = vvals[1];
      vvals[1] = 0.5 * (vvals[0] + vvals[2]);
      vnum = 3;
    }
    BSsfarrev0(status.ptr(), surf, unum, uvals.data(), vnum, vvals.data(), mesh.data());
    if (status.failed()) return;
  }
  TRVboolean deg_u0 = FALSE, deg_u1 = FALSE, deg_v0 = FALSE, deg_v1 = FALSE;
  degBSpjmptssf(surf, &deg_u0, &deg_u1, &deg_v0, &deg_v1, status.ptr());
  const double ua = splinekit::u_start(surf), ub = splinekit::u_end(surf);
  const double va = splinekit::v_start(surf), vb = splinekit::v_end(surf);
  const int order = (surf->u_order + surf->v_order) / 2;

  // The turned surface, made once when a direction is not the z axis.
  splinekit::ScratchBlock<double> tpts;
  if (!tpts.resize(3LL * num_pts)) {
    status.fail(BSNOSTKMEMORY);
    return;
  }
  TRVbsp_surface turned{};
  bool have_turned = false;
  struct ReleaseTurned {
    TRVbsp_surface *sf;
    bool *have;
    ~ReleaseTurned() {
      if (!*have) return;
      BSrc own = 0;
      BSstfresffl(&own, sf);
    }
  } release_turned{&turned, &have_turned};

  Store store;
  double line_poles[6], line_knots[4];
  TRVbsp_curve line{};
  line.poles = line_poles;
  line.knots = line_knots;
  const int passes = num_vec == 1 ? 1 : num_pts;
  for (int pass = 0; pass < passes; ++pass) {
    const int first_pt = num_vec == 1 ? 0 : pass, count = num_vec == 1 ? num_pts : 1;
    double dir[3];
    splinekit::copy3(vecs[pass], dir);
    if (!BSnorvec(status.ptr(), dir)) return;
    const bool along_z = std::fabs(dir[0]) <= zero_tol && std::fabs(dir[1]) <= zero_tol &&
                         std::fabs(std::fabs(dir[2]) - 1.0) <= zero_tol;
    double mat[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const double origin[3] = {0.0, 0.0, 0.0}, one = 1.0;
    TRVbsp_surface target = *surf;  // the working surface
    const double *wmesh = mesh.data();
    double wdir[3];
    splinekit::copy3(dir, wdir);
    if (along_z) {
      for (int k = 0; k < count; ++k) splinekit::copy3(pts[first_pt + k], &tpts[3LL * k]);
    } else {
      BStrans2(dir, 1, mat, status.ptr());
      if (status.failed()) return;
      if (!have_turned) {
        have_turned = true;  // arrays made by a failing call are released too
        if (!BSstallsffl(surf->u_num_poles, surf->v_num_poles, surf->rational, surf->u_num_knots, surf->v_num_knots,
                         &turned, status.ptr()))
          return;
        turned.num_boundaries = 0;
      }
      // The turned copy is written through a record that shares its arrays,
      // so that `turned` keeps them for the release.
      TRVbsp_surface source = *surf;
      source.num_boundaries = 0;
      source.bdrys = nullptr;
      target = turned;
      BSsfoton(origin, mat, &one, &source, &target, status.ptr());
      if (status.failed()) return;
      BSptsoldtnw(origin, mat, 1.0, static_cast<TRVlong>(unum) * vnum, 0, mesh.data(), nullptr, local.data(),
                  status.ptr());
      if (status.failed()) return;
      BSptsoldtnw(origin, mat, 1.0, count, 0, pts[first_pt], nullptr, tpts.data, status.ptr());
      if (status.failed()) return;
      wmesh = local.data();
      wdir[0] = 0.0;
      wdir[1] = 0.0;
      wdir[2] = 1.0;
    }
    {
      TRVbsp_surface *wsf = &target;
      const int ublocks = unum - 1, vblocks = vnum - 1;  // intervals
      for (int bj = 0;; bj += 2) {
        if (bj + 2 > vblocks) bj = vblocks - 2;
        for (int bi = 0;; bi += 2) {
          if (bi + 2 > ublocks) bi = ublocks - 2;
          const double *c1 = wmesh + 3 * (static_cast<std::int64_t>(bj) * unum + bi);
          const double *c2 = c1 + 6, *c3 = c1 + 6LL * unum, *c4 = c3 + 6;
          const double a = std::max(boxinBSpjmptssf(c1, c2, c3, c4, unum), 2.0 * dist_tol);
          Level levels[3];
          bool built = false;
          for (int k = 0; k < count; ++k) {
            const double *p = &tpts[3LL * k];
            TRVboolean in = FALSE;
            boxcheckBSpjmptssf(c1, c2, c3, c4, p, a, &in);
            if (!in) continue;
            if (!built && !build_level(wsf, uvals[bi], uvals[bi + 2], vvals[bj], vvals[bj + 2], a / 7.0, &levels[0],
                                       status.ptr()))
              return;
            built = true;
            levels[0].next = 0;
            const int index = first_pt + k;
            int found = 0, depth = 0;
            while (depth >= 0 && found < order) {
              Level &lv = levels[depth];
              const int cell = first_cell(lv, p);
              if (cell < 0) {
                lv.next = 9;
                depth = contBSpjmptssf(levels, depth);
                continue;
              }
              lv.next = cell + 1;
              const int ci = cell % 3, cj = cell / 3;
              if (depth < 2) {
                if (!build_level(wsf, lv.u[ci], lv.u[ci + 1], lv.v[cj], lv.v[cj + 1], lv.allow / 6.0,
                                 &levels[depth + 1], status.ptr()))
                  return;
                ++depth;
                continue;
              }
              // A level-3 cell: the line across its box, and Newton.
              double bmin[3], bmax[3];
              boxBSpjmptssf(lv.pts[4 * cj + ci], lv.pts[4 * cj + ci + 1], lv.pts[4 * (cj + 1) + ci],
                            lv.pts[4 * (cj + 1) + ci + 1], lv.allow, bmin, bmax);
              BSmklnintbx(p, wdir, bmin, bmax, TRUE, &line, status.ptr());
              if (status.failed()) return;
              double e0[3], e1[3];
              splinekit::sub3(line_poles, p, e0);
              splinekit::sub3(line_poles + 3, p, e1);
              const bool end0_behind = splinekit::dot3(e0, wdir) < -dist_tol;
              const bool end1_behind = splinekit::dot3(e1, wdir) < -dist_tol;
              if (!bi_directional && end0_behind && end1_behind) {
                depth = contBSpjmptssf(levels, depth);
                continue;
              }
              const double cu0 = lv.u[ci], cu1 = lv.u[ci + 1], cv0 = lv.v[cj], cv1 = lv.v[cj + 1];
              const bool u_edge = (std::fabs(cu0 - ua) < knot_tol2 && !deg_u0) || (std::fabs(cu0 - ub) < knot_tol2 && !deg_u1);
              const bool v_edge = (std::fabs(cv0 - va) < knot_tol2 && !deg_v0) || (std::fabs(cv0 - vb) < knot_tol2 && !deg_v1);
              const double su = u_edge ? cu0 : 0.5 * (cu0 + cu1), sv = v_edge ? cv0 : 0.5 * (cv0 + cv1);
              const double line_tol = splinekit::knot_tolerance(&line, status.ptr());
              if (status.failed()) return;
              double t = 0.0, u = 0.0, v = 0.0, q[3];
              TRVboolean ok = FALSE;
              {
                splinekit::ScopedParameter tenth(BSTOLDIST, dist_tol / 10.0);
                BScvsf_iter(&line, wsf, 0.5, su, sv, line_tol, knot_tol2, &t, &u, &v, q, &ok, status.ptr());
              }
              if (status.failed()) return;
              if (ok) {
                double off[3];
                splinekit::sub3(q, p, off);
                const bool behind = !bi_directional && (end0_behind || end1_behind) && splinekit::dot3(off, wdir) < -dist_tol;
                if (!behind) {
                  double back[3];
                  if (along_z) {
                    splinekit::copy3(q, back);
                  } else if (!BSptnwtold(status.ptr(), origin, mat, &one, q, back)) {
                    return;
                  }
                  const bool repeat = store.count > 0 && store.ind[store.count - 1] == index && num[index] > 0 &&
                                      splinekit::dist3(&store.pts[3LL * (store.count - 1)], back) < dist_tol;
                  if (!repeat) {
                    if (!store.add(back, u, v, index)) {
                      status.fail(BSNOSTKMEMORY);
                      return;
                    }
                    ++num[index];
                    ++found;
                  }
                }
              }
              depth = contBSpjmptssf(levels, depth);
            }
          }
          if (bi + 2 >= ublocks) break;
        }
        if (bj + 2 >= vblocks) break;
      }
    }
  }

  // The results, grouped and de-duplicated.
  for (int i = 0; i < num_pts; ++i) num[i] = 0;
  if (store.count == 0) return;
  if (store.count <= given_mem) {
    sortptsBSpjmptssf(store.count, store.pts.data, store.uv.data, store.ind.data, num_pts, num, proj_pts, uv_par);
    return;
  }
  *had_t_alloc = TRUE;
  const int n = store.count;
  *proj_pts2 = static_cast<TRVpoint *>(BSdbgalloc(splinekit::alloc_bytes(n, sizeof(TRVpoint))));
  if (!*proj_pts2) {
    status.fail(BSNOMEMORY);
    return;
  }
  *uv_par2 = static_cast<double(*)[2]>(BSdbgalloc(splinekit::alloc_bytes(n, sizeof(double[2]))));
  if (!*uv_par2) {
    status.fail(BSNOMEMORY);
    return;
  }
  const int kept = sortptsBSpjmptssf(n, store.pts.data, store.uv.data, store.ind.data, num_pts, num, *proj_pts2, *uv_par2);
  if (kept <= given_mem) {
    for (int i = 0; i < kept; ++i) {
      splinekit::copy3((*proj_pts2)[i], proj_pts[i]);
      uv_par[i][0] = (*uv_par2)[i][0];
      uv_par[i][1] = (*uv_par2)[i][1];
    }
    BSdbgfree(*proj_pts2);
    BSdbgfree(*uv_par2);
    *proj_pts2 = nullptr;
    *uv_par2 = nullptr;
    *had_t_alloc = FALSE;
  }
}
